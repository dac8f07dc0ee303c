// The TCP transport's sweep ("mio_heartbeat"): the heartbeats and the
// liveness limit of every session, and a dead session's socket closed, its
// end queued, or its slot freed.
#include <cstring>

#include "framework/Framework.h"
#include "framework/TcpMessageIO.h"
#include "framework/TcpSession.h"
#include "log/Log.h"

namespace nq { namespace api {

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

}}  // namespace nq::api
