// The TCP transport's receiver round: the sessions epoll reports are read
// and their frames handed on to the workers, and a session whose worker has
// no room is held back until there is.
#include <errno.h>
#include <sys/epoll.h>

#include <cstring>

#include "framework/ApiLocalTime.h"
#include "framework/Framework.h"
#include "framework/TcpMessageIO.h"
#include "framework/TcpSession.h"
#include "log/Log.h"

namespace nq { namespace api {

namespace {

constexpr int kEpollBatch = 32;

}  // namespace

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

}}  // namespace nq::api
