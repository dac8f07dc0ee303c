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

namespace {

constexpr int kEpollBatch = 32;

}  // namespace

uint64_t session_startup_tag() {
    static const uint64_t tag = (static_cast<uint64_t>(time(nullptr)) ^ static_cast<uint64_t>(getpid())) & 0xfffffff;
    return tag;
}

TcpMessageIO::TcpMessageIO(Framework* framework)
    : epoll_fd_(-1), rounds_(0), open_counter_(1), sender_(nullptr), receiver_(nullptr), framework_(framework),
      slot_high_(1), end_worker_(0), held_count_(0), deaths_(0), deaths_seen_(0), ending_count_(0), receiving_(1) {
    for (auto& slot : sessions_) slot.store(nullptr, std::memory_order_relaxed);
    pthread_mutex_init(&mutex_, nullptr);
}

TcpMessageIO::~TcpMessageIO() {}

void TcpMessageIO::on_disconnect(unsigned long, unsigned char) {}
void TcpMessageIO::on_open_session(unsigned long) {}
void TcpMessageIO::on_close_session(TcpSession*) {}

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
    const uint64_t counter = open_counter_.fetch_add(1, std::memory_order_relaxed);
    if (counter > kMaxOpenCounter) {
        // Ids must never repeat within a process, so no more sessions.
        LOG_ERROR("open session fail, session counter exhausted: { socket = %d }", socket);
        close(socket);
        return 0;
    }
    pthread_mutex_lock(&mutex_);
    const unsigned long id = alloc_session(counter, socket, type);
    if (id == 0) {
        pthread_mutex_unlock(&mutex_);
        LOG_ERROR("open session fail, no session slot: { socket = %d }", socket);
        close(socket);
        return 0;
    }
    TcpSession* s = slot_session(id);  // filled by alloc_session
    s->end_held_.store(hold_end ? 1 : 0, std::memory_order_release);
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
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, socket, &ev) != 0) {
        LOG_ERROR("add into epoll fail(%s): { session_id = %lu, socket = %d }", strerror(errno), id, socket);
        return false;
    }
    return true;
}

TcpSession* TcpMessageIO::acquire_session(unsigned long id) {
    TcpSession* s = slot_session(id);
    if (s == nullptr || !s->acquire()) return nullptr;
    if (s->session_id() != id) {
        s->release();
        return nullptr;
    }
    return s;
}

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

void TcpMessageIO::release_end(unsigned long id) {
    TcpSession* s = slot_session(id);
    if (s == nullptr) return;
    pthread_mutex_lock(&mutex_);
    if (s->session_id() == id) s->end_held_.store(0, std::memory_order_release);
    pthread_mutex_unlock(&mutex_);
}

void TcpMessageIO::close_dead_sockets() {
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

void TcpMessageIO::post_message(unsigned long id, Message* message) {
    if (message == nullptr || message->header_ == nullptr) return;
    set_frame_session_id(message->header_, id);
    if (sender_ != nullptr) sender_->add_task(message);
}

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
    unsigned char* hdr = message->frame_ != nullptr ? message->frame_ : message->header_->bytes;
    const uint32_t length = frame_length(hdr);
    if (length < kFrameHeaderSize) return;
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
    if (!s->is_alive()) s->mark_dead();
    s->release();
}

int TcpMessageIO::epoll_receive_proc(int wait_ms) {
    if (held_count_ != 0) resume_held();
    const uint64_t deaths = deaths_.load(std::memory_order_acquire);
    if (deaths != deaths_seen_) {
        deaths_seen_ = deaths;
        take_up_deaths();
    }
    if (ending_count_ != 0) advance_ends();
    epoll_event events[kEpollBatch];
    const int n = epoll_wait(epoll_fd_, events, kEpollBatch, wait_ms);
    for (int i = 0; i < n; ++i) {
        const unsigned long id = events[i].data.u64;
        TcpSession* s = acquire_session(id);
        if (s == nullptr) continue;
        s->receive_data();
        if (!hand_on(s, id)) {
            hold_back(s);  // with this reference
            continue;
        }
        // End of stream, receive error or a broken frame: stop watching the
        // socket now instead of spinning on it until the sweep closes it,
        // and end the session behind what it received.
        if (!s->is_alive()) {
            take_up_end(s, id);
            continue;
        }
        s->note_read();
        s->release();
    }
    // One receiver writes it: a plain store, no locked instruction per round.
    if (n > 0) rounds_.store(rounds_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return n > 0 ? n : 0;
}

bool TcpMessageIO::hand_on(TcpSession* s, unsigned long id) {
    while (unsigned char* frame = s->get_message()) {
        set_frame_session_id(frame, id);
        Message m;
        m.header_ = reinterpret_cast<MessageHeader*>(frame);
        m.body_ = frame + kFrameHeaderSize;
        m.frame_ = frame;
        if (framework_ != nullptr && !framework_->dispatch_message(&m)) {
            s->unget_message(frame_length(frame));
            s->note_handed();
            return false;
        }
    }
    s->note_handed();
    return true;
}

// The frames already read stay in the ring (it takes no more bytes while
// they wait), and the socket is left unread: what the peer sends then waits
// in the kernel's buffers, and a full window stops the peer. Nothing grows.
void TcpMessageIO::hold_back(TcpSession* s) {
    s->held_back_.store(1, std::memory_order_release);
    s->read_log_.hold(ApiLocalTime::mono_ms());
    // Level-triggered: left in epoll, the socket would be reported at every
    // round. A dead session is out already.
    if (s->retired_.load(std::memory_order_acquire) == 0) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, s->socket_, nullptr);
    held_[held_count_++] = s;
}

void TcpMessageIO::resume_held() {
    unsigned long kept = 0;
    const unsigned long count = held_count_;
    for (unsigned long i = 0; i < count; ++i) {
        TcpSession* s = held_[i];
        const unsigned long id = s->session_id();  // fixed while the reference is held
        // Frames received before a loss are handed on (with what is left in
        // the socket); a session that its user closed is not: its frames go
        // with it.
        const bool closed = __atomic_load_n(&s->closed_by_user_, __ATOMIC_RELAXED) != 0;
        const bool alive = s->is_alive();
        if (!closed && !(alive ? hand_on(s, id) : drain(s, id))) {
            held_[kept++] = s;
            continue;
        }
        // The silence clock starts afresh: the peer could not be heard
        // while the session was held back. So does the live clock of its
        // requests and orders (TcpAnswerWait).
        const uint64_t now = ApiLocalTime::mono_ms();
        s->last_recv_time_.store(now, std::memory_order_relaxed);
        s->read_log_.resume(now);
        s->held_back_.store(0, std::memory_order_release);
        // An end under way goes on when the user closed the session meanwhile
        // (nothing is reported then): it is what frees the slot.
        const bool begun = s->end_begun_.load(std::memory_order_relaxed) != 0;
        if (!alive && (begun || (!closed && claim_end(s, id, false)))) {
            wait_for_workers(s);  // with this reference
            continue;
        }
        if (s->is_alive()) {
            epoll_event ev;
            std::memset(&ev, 0, sizeof(ev));
            ev.events = EPOLLIN;
            ev.data.u64 = id;
            if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, s->socket_, &ev) != 0 && errno != EEXIST) {
                LOG_ERROR("add into epoll fail(%s): { session_id = %lu }", strerror(errno), id);
                s->mark_dead();
            } else if (!s->is_alive()) {
                // Marked dead meanwhile, its socket perhaps taken out before
                // it was put back: out again.
                epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, s->socket_, nullptr);
            }
        } else {
            s->mark_dead();
        }
        s->release();
    }
    // Sessions held during this pass (take_up_end) were appended behind.
    for (unsigned long i = count; i < held_count_; ++i) held_[kept++] = held_[i];
    held_count_ = kept;
}

void TcpMessageIO::release_held() {
    receiving_.store(0, std::memory_order_release);
    for (unsigned long i = 0; i < held_count_; ++i) {
        held_[i]->read_log_.resume(ApiLocalTime::mono_ms());
        held_[i]->held_back_.store(0, std::memory_order_release);
        held_[i]->release();
    }
    held_count_ = 0;
    ending_count_ = 0;
}

bool TcpMessageIO::claim_end(TcpSession* s, unsigned long id, bool take_ref) {
    if (end_worker_ == 0 || framework_ == nullptr) return false;
    pthread_mutex_lock(&mutex_);
    const bool ok = s->session_id() == id && !s->is_alive() &&
                    __atomic_load_n(&s->closed_by_user_, __ATOMIC_RELAXED) == 0 &&
                    s->end_begun_.load(std::memory_order_relaxed) == 0 && s->end_queued_ == 0;
    if (ok) {
        s->end_begun_.store(1, std::memory_order_relaxed);
        // Under the mutex: the sweep closes a socket only when nobody holds
        // the session, so the socket stays open for the last reads.
        if (take_ref) s->ref_count_.fetch_add(1, std::memory_order_seq_cst);
    }
    pthread_mutex_unlock(&mutex_);
    return ok;
}

void TcpMessageIO::take_up_end(TcpSession* s, unsigned long id) {
    s->mark_dead();
    if (!claim_end(s, id, false)) {
        s->release();
        return;
    }
    if (!drain(s, id)) {
        hold_back(s);
        return;
    }
    wait_for_workers(s);
}

void TcpMessageIO::take_up_deaths() {
    const unsigned long high = slot_high_.load(std::memory_order_acquire);
    for (unsigned long slot = 1; slot < high && slot < kSlotCount; ++slot) {
        TcpSession* s = sessions_[slot].load(std::memory_order_acquire);
        if (s == nullptr || s->is_alive() || s->end_begun_.load(std::memory_order_relaxed) != 0 ||
            s->held_back_.load(std::memory_order_acquire))
            continue;
        const unsigned long id = s->session_id();
        if (id == 0 || !claim_end(s, id, true)) continue;
        if (!drain(s, id)) {
            hold_back(s);
            continue;
        }
        wait_for_workers(s);
    }
}

bool TcpMessageIO::drain(TcpSession* s, unsigned long id) {
    for (;;) {
        if (!hand_on(s, id)) return false;
        if (s->socket_ < 0 || s->broken_ != 0 || s->receive_data() <= 0) return true;
    }
}

void TcpMessageIO::wait_for_workers(TcpSession* s) {
    framework_->take_tickets(s->end_tickets_);
    ending_[ending_count_++] = s;
    // Its socket is read to the end: the sweep may close it. The slot stays
    // the session's until its loss is reported (end_begun_).
    s->release();
}

// The end is queued once every worker has handled what the session had
// queued on it: its answers (and their requests) are settled before the end
// worker ends its open requests and reports the loss.
void TcpMessageIO::advance_ends() {
    unsigned long kept = 0;
    for (unsigned long i = 0; i < ending_count_; ++i) {
        TcpSession* s = ending_[i];
        if (s->end_held_.load(std::memory_order_acquire) != 0 ||
            !framework_->handled_since(s->end_tickets_, end_worker_) ||
            !framework_->post_session_end(end_worker_, s->session_id(), s->type_)) {
            ending_[kept++] = s;
            continue;
        }
    }
    ending_count_ = kept;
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

int TcpMessageIO::answer_backlog(unsigned long id, TcpAnswerWait::Look* look) {
    const uint64_t now = ApiLocalTime::mono_ms();
    TcpSession* s = slot_session(id);
    if (s != nullptr && s->session_id() == id && !s->is_alive()) {
        pthread_mutex_lock(&mutex_);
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
    return TcpAnswerWait::may_wait(s->read_log_, look, now, &nothing_unread_now, &probe) ? 1 : 0;
}

uint64_t TcpMessageIO::live_clock(unsigned long id) const {
    const uint64_t now = ApiLocalTime::mono_ms();
    const TcpSession* s = slot_session(id);
    return s != nullptr && s->session_id() == id ? s->read_log_.live_ms(now) : now;
}

void TcpMessageIO::heartbeat_check_proc() {
    const unsigned long high = slot_high_.load(std::memory_order_acquire);
    for (unsigned long slot = 1; slot < high && slot < kSlotCount; ++slot) {
        TcpSession* s = sessions_[slot].load(std::memory_order_acquire);
        if (s != nullptr) sweep_session(s);
    }
}

void TcpMessageIO::sweep_session(TcpSession* s) {
    pthread_mutex_lock(&mutex_);
    const unsigned long id = s->session_id();
    if (id == 0) {
        pthread_mutex_unlock(&mutex_);
        return;
    }
    if (s->is_disconnect()) {
        if (s->slot_held()) {
            // Ends that must still reach the session's object: freed later.
            pthread_mutex_unlock(&mutex_);
            return;
        }
        if (s->end_begun_.load(std::memory_order_relaxed) != 0 || s->end_queued_ != 0) {
            // Its end is under way on a worker: freed once reported.
            if (s->loss_reported_ != 0) {
                if (s->close_reported_ == 0) on_close_session(s);
                s->free_session();
            }
            pthread_mutex_unlock(&mutex_);
            return;
        }
        if (queue_end(s, id)) {
            pthread_mutex_unlock(&mutex_);
            return;
        }
        const bool report = s->closed_by_user_ == 0;
        const unsigned char type = s->type_;
        if (s->close_reported_ == 0) on_close_session(s);
        LOG_TRACE("session close: { session_id = %lu }", id);
        s->free_session();
        pthread_mutex_unlock(&mutex_);
        if (report) on_disconnect(id, type);
        return;
    }
    if (s->is_alive()) {
        const int state = s->check_heartbeat();
        if (state < 0) {
            LOG_WARN("session heartbeat timeout: { session_id = %lu }", id);
            s->mark_dead();
        } else if (state > 0) {
            unsigned char frame[kHeartbeatLength];
            std::memset(frame, 0, sizeof(frame));
            set_frame_code_length(frame, kHeartbeatCode, kHeartbeatLength);
            Message m;
            m.header_ = reinterpret_cast<MessageHeader*>(frame);
            m.body_ = frame + kFrameHeaderSize;
            m.frame_ = frame;
            post_message(id, &m);
        }
    } else {
        s->mark_dead();
        // A death the receiver has yet to take up (one on another thread,
        // just before this sweep): its socket stays open until the receiver
        // has read what is left in it.
        if (!end_awaits_receiver(s)) s->disconnect();
    }
    pthread_mutex_unlock(&mutex_);
}

bool TcpMessageIO::end_awaits_receiver(const TcpSession* s) const {
    return end_worker_ != 0 && framework_ != nullptr && receiving_.load(std::memory_order_acquire) != 0 &&
           __atomic_load_n(&s->closed_by_user_, __ATOMIC_RELAXED) == 0 &&
           s->end_begun_.load(std::memory_order_relaxed) == 0 && s->end_queued_ == 0;
}

bool TcpMessageIO::queue_end(TcpSession* s, unsigned long id) {
    if (end_worker_ == 0 || framework_ == nullptr || s->closed_by_user_ != 0) return false;
    if (s->end_held_.load(std::memory_order_acquire) != 0) return true;  // its opener lets go first
    if (s->close_reported_ == 0) {
        on_close_session(s);
        LOG_TRACE("session close: { session_id = %lu }", id);
        s->close_reported_ = 1;
    }
    // The sweep never waits for a worker: with its queue full, the end is
    // queued at a later sweep.
    if (framework_->post_session_end(end_worker_, id, s->type_)) s->end_queued_ = 1;
    return true;
}

void TcpMessageIO::end_session(unsigned long id, unsigned char type) {
    TcpSession* s = slot_session(id);
    if (s == nullptr) return;
    pthread_mutex_lock(&mutex_);
    const bool ours = s->session_id() == id &&
                      (s->end_queued_ != 0 || s->end_begun_.load(std::memory_order_relaxed) != 0) &&
                      s->loss_reported_ == 0;
    // A session its user closed meanwhile is not reported.
    const bool report = ours && s->closed_by_user_ == 0;
    if (ours && s->close_reported_ == 0) {
        on_close_session(s);
        LOG_TRACE("session close: { session_id = %lu }", id);
        s->close_reported_ = 1;
    }
    pthread_mutex_unlock(&mutex_);
    if (!ours) return;
    if (report) on_lost(id, type);
    pthread_mutex_lock(&mutex_);
    s->loss_reported_ = 1;
    // Nobody holds the session any more (every worker is past its frames):
    // its socket goes now and the slot serves the next session at once;
    // else the sweep frees it once the socket is closed.
    s->disconnect();
    if (s->socket_ < 0 && !s->slot_held()) s->free_session();
    pthread_mutex_unlock(&mutex_);
    if (report) on_disconnect(id, type);
}

void TcpMessageIO::on_lost(unsigned long, unsigned char) {}

}}  // namespace nq::api
