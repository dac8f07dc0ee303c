// The TCP transport's table of sessions: sessions opened, looked up, closed
// and sent on, and what a time-out asks of a session by its id.
#include "framework/TcpMessageIO.h"

#include <errno.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <new>

#include "framework/AllocMem.h"
#include "framework/ApiHeartBeatThread.h"
#include "framework/ApiLocalTime.h"
#include "framework/ApiMessageReceiver.h"
#include "framework/ApiMessageSender.h"
#include "framework/Framework.h"
#include "framework/TcpSession.h"
#include "log/FdFloor.h"
#include "log/Log.h"
#include "log/MonoClock.h"

namespace nq { namespace api {

// The tag is a function-local static, so it is computed on the first call and every later call in
// the process returns the same value; alloc_session mixes it into every session id together with
// the slot and the open counter.
uint64_t session_startup_tag() {
    static const uint64_t tag = (static_cast<uint64_t>(time(nullptr)) ^ static_cast<uint64_t>(getpid())) & 0xfffffff;
    return tag;
}

// open_counter_ and slot_high_ start at 1 because slot 0 never holds a session; receiving_ stays 1
// until release_held clears it.
TcpMessageIO::TcpMessageIO(Framework* framework)
    : epoll_fd_(-1), rounds_(0), open_counter_(1), sender_(nullptr), receiver_(nullptr), framework_(framework),
      slot_high_(1), end_worker_(0), held_count_(0), deaths_(0), deaths_seen_(0), ending_count_(0), receiving_(1) {
    // Every slot starts null, so slot_session returns null for any id that names a slot not yet
    // filled.
    for (auto& slot : sessions_) slot.store(nullptr, std::memory_order_relaxed);
    pthread_mutex_init(&mutex_, nullptr);
}

TcpMessageIO::~TcpMessageIO() {}

void TcpMessageIO::on_disconnect(unsigned long, unsigned char) {}
void TcpMessageIO::on_open_session(unsigned long) {}
void TcpMessageIO::on_close_session(TcpSession*) {}

// Each step makes its object only when it is still missing, so a call after a partial failure
// picks up where it stopped; sender_->initialize() runs on every call.
bool TcpMessageIO::initialize() {
    if (epoll_fd_ < 0) {
        epoll_fd_ = nq::log::FdFloor::raise(epoll_create1(EPOLL_CLOEXEC));
        if (epoll_fd_ < 0) {
            LOG_ERROR("create epoll fail(%s).", strerror(errno));
            return false;
        }
    }
    if (sender_ == nullptr) {
        sender_ = make_object<ApiMessageSender>(this);
        if (sender_ == nullptr) return false;
    }
    if (!sender_->initialize()) return false;
    if (receiver_ == nullptr) {
        receiver_ = make_object<ApiMessageReceiver>(this);
        if (receiver_ == nullptr) return false;
        // Reached through the thread registry only.
        if (make_object<ApiHeartBeatThread>(this) == nullptr) return false;
    }
    return true;
}

unsigned long TcpMessageIO::open_session(int socket, unsigned char type, bool hold_end) {
    // The counter is taken before the check, so a failed open still uses up a value; once it
    // passes kMaxOpenCounter, every later open fails as well, because the counter only grows.
    const uint64_t counter = open_counter_.fetch_add(1, std::memory_order_relaxed);
    if (counter > kMaxOpenCounter) {
        // Ids must never repeat within a process, so no more sessions.
        LOG_ERROR("open session fail, session counter exhausted: { socket = %d }", socket);
        close(socket);
        return 0;
    }
    // The mutex is held across slot allocation, the epoll add and on_open_session, so
    // close_session, release_end and the sweep never see a half-opened session.
    pthread_mutex_lock(&mutex_);
    const unsigned long id = alloc_session(counter, socket, type);
    if (id == 0) {
        pthread_mutex_unlock(&mutex_);
        LOG_ERROR("open session fail, no session slot: { socket = %d }", socket);
        close(socket);
        return 0;
    }
    TcpSession* s = slot_session(id);  // filled by alloc_session
    // end_held_ is set before the socket enters epoll, so the receiver cannot queue this session's
    // end before the opener calls release_end.
    s->end_held_.store(hold_end ? 1 : 0, std::memory_order_release);
    // On every failure path the caller gets 0 and the socket is closed by this function.
    if (!add_into_epoll(socket, id)) {
        // The slot goes back before the socket goes.
        s->abandon();
        pthread_mutex_unlock(&mutex_);
        close(socket);
        return 0;
    }
    on_open_session(id);
    pthread_mutex_unlock(&mutex_);
    return id;
}

// This is a first-fit scan that must run under mutex_. A slot is busy while its session_id is
// nonzero. Slots are filled in order, so reaching a null slot means every slot below it is taken,
// and a new object is created there.
unsigned long TcpMessageIO::alloc_session(unsigned long counter, int socket, unsigned char type) {
    for (unsigned long slot = 1; slot < kSlotCount; ++slot) {
        TcpSession* s = sessions_[slot].load(std::memory_order_acquire);
        bool reused = false;
        if (s == nullptr) {
            s = create_session_object();
            if (s == nullptr) return 0;
            sessions_[slot].store(s, std::memory_order_release);
            slot_high_.store(slot + 1, std::memory_order_release);
        } else if (s->session_id() != 0) {
            continue;
        } else {
            reused = true;
        }
        // The counter differs on every open, so a reused slot gets a new id; the session_id() ==
        // id checks elsewhere rely on this to reject stale ids.
        const unsigned long id = make_session_id(slot, counter, session_startup_tag());
        s->assign(id, type, socket);
        if (reused) LOG_TRACE("alloc_session: { session_id = %lu, index = %lu }", id, slot);
        return id;
    }
    return 0;
}

bool TcpMessageIO::add_into_epoll(int socket, unsigned long id) {
    epoll_event ev;
    std::memset(&ev, 0, sizeof(ev));
    // The watch is level-triggered, and the id travels in data.u64. An event that arrives after
    // the slot was reused fails acquire_session's id check.
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, socket, &ev) != 0) {
        LOG_ERROR("add into epoll fail(%s): { session_id = %lu, socket = %d }", strerror(errno), id, socket);
        return false;
    }
    return true;
}

// The lookup happens without the lock and the id is checked again under it. With wait, and only
// when the session was found, the caller polls every 100000 ns until the slot's id changes,
// meaning the session has been freed or reused.
void TcpMessageIO::close_session(unsigned long id, bool wait) {
    TcpSession* s = slot_session(id);
    if (s == nullptr) return;
    bool found = false;
    pthread_mutex_lock(&mutex_);
    // A stale id must leave the slot's newer session alone.
    if (s->session_id() == id) {
        s->close_by_user();
        found = true;
    }
    pthread_mutex_unlock(&mutex_);
    if (!wait || !found) return;
    while (s->session_id() == id) nq::log::MonoClock::sleep_ns(100000);
}

// Clearing end_held_ lets advance_ends post a lost session's end; a stale id leaves the slot's
// newer session alone.
void TcpMessageIO::release_end(unsigned long id) {
    TcpSession* s = slot_session(id);
    if (s == nullptr) return;
    pthread_mutex_lock(&mutex_);
    if (s->session_id() == id) s->end_held_.store(0, std::memory_order_release);
    pthread_mutex_unlock(&mutex_);
}

void TcpMessageIO::close_dead_sockets() {
    // slot_high_ is read before the lock, so a slot filled after this load is not visited in this
    // pass.
    const unsigned long high = slot_high_.load(std::memory_order_acquire);
    pthread_mutex_lock(&mutex_);
    for (unsigned long slot = 1; slot < high && slot < kSlotCount; ++slot) {
        TcpSession* s = sessions_[slot].load(std::memory_order_acquire);
        if (s != nullptr && s->session_id() != 0 && s->socket_ >= 0) s->close_socket_when_released();
    }
    pthread_mutex_unlock(&mutex_);
}

void TcpMessageIO::close_released(TcpSession* s) {
    pthread_mutex_lock(&mutex_);
    if (!s->is_alive()) s->disconnect();
    pthread_mutex_unlock(&mutex_);
}

// Without a header or a sender nothing is sent; the id is stamped into the header before the
// message is queued.
void TcpMessageIO::post_message(unsigned long id, Message* message) {
    if (message == nullptr || message->header_ == nullptr) return;
    set_frame_session_id(message->header_, id);
    if (sender_ != nullptr) sender_->add_task(message);
}

// The block belongs to this transport from here on, so without a sender it is freed here.
void TcpMessageIO::post_copy(unsigned long id, unsigned char* copy) {
    if (copy == nullptr) return;
    set_frame_session_id(copy, id);
    // An order's TCP copy: no system call on the order path (see
    // add_copy_deferred).
    if (sender_ != nullptr)
        sender_->add_copy_deferred(copy);
    else
        ApiServiceWorker::free_message(copy);
}

void TcpMessageIO::send_message(const Message* message) {
    // The contiguous frame is used when present, else the separate header. A frame whose header
    // claims less than kFrameHeaderSize bytes is dropped.
    unsigned char* hdr = message->frame_ != nullptr ? message->frame_ : message->header_->bytes;
    const uint32_t length = frame_length(hdr);
    if (length < kFrameHeaderSize) return;
    // The reference keeps the socket open until release() below.
    TcpSession* s = acquire_session(frame_session_id(hdr));
    if (s == nullptr) return;
    // The owner word of a queued copy is local only: it goes out as zero and
    // is put back for the worker afterwards.
    const uint64_t owner = header_word(hdr, kHeaderOwnerAt);
    set_header_word(hdr, kHeaderOwnerAt, 0);
    if (message->frame_ != nullptr) {
        s->send_data(message->frame_, length);
    } else if (s->send_data(hdr, kFrameHeaderSize) == static_cast<long>(kFrameHeaderSize) &&
               length > kFrameHeaderSize) {
        s->send_data(message->body_, length - kFrameHeaderSize);
    }
    set_header_word(hdr, kHeaderOwnerAt, owner);
    // A send that left the session dead marks it, so the receiver can take up its end.
    if (!s->is_alive()) s->mark_dead();
    s->release();
}

namespace {

struct UnreadProbe {
    TcpMessageIO* io;
    unsigned long id;
};

// Whether session probe->id holds nothing unread at this moment (socket and
// ring); false while it cannot be held (dying).
bool nothing_unread_now(void* context) {
    const UnreadProbe* probe = static_cast<const UnreadProbe*>(context);
    TcpSession* s = probe->io->acquire_session(probe->id);
    if (s == nullptr) return false;
    const bool idle = s->nothing_unread();
    s->release();
    return idle;
}

}  // namespace

// The order of checks matters. First, a dead session whose loss the receiver will still report
// keeps the wait at 1. Next, a missing, replaced or dead session begins the look and returns 0.
// Otherwise TcpAnswerWait decides.
int TcpMessageIO::answer_backlog(unsigned long id, TcpAnswerWait::Look* look) {
    const uint64_t now = ApiLocalTime::mono_ms();
    TcpSession* s = slot_session(id);
    if (s != nullptr && s->session_id() == id && !s->is_alive()) {
        pthread_mutex_lock(&mutex_);
        // These fields are checked again under the mutex, because end_session and the receiver
        // change them under it.
        const bool ending = s->session_id() == id && end_worker_ != 0 &&
                            __atomic_load_n(&s->closed_by_user_, __ATOMIC_RELAXED) == 0 && s->loss_reported_ == 0 &&
                            receiving_.load(std::memory_order_acquire) != 0;
        pthread_mutex_unlock(&mutex_);
        if (ending) return 1;
    }
    if (s == nullptr || s->session_id() != id || !s->is_alive()) {
        TcpAnswerWait::begin(look, now);
        return 0;
    }
    UnreadProbe probe{this, id};
    // The probe lives on this stack frame; may_wait calls it only within this call.
    return TcpAnswerWait::may_wait(s->read_log_, look, now, &nothing_unread_now, &probe) ? 1 : 0;
}

uint64_t TcpMessageIO::live_clock(unsigned long id) const {
    const uint64_t now = ApiLocalTime::mono_ms();
    const TcpSession* s = slot_session(id);
    // For an unknown id the plain clock is returned: a time-out armed at 5000 for 300 ms is due at
    // 5300 monotonic.
    return s != nullptr && s->session_id() == id ? s->read_log_.live_ms(now) : now;
}

}}  // namespace nq::api
