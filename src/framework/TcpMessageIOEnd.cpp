// The TCP transport: the end of a lost session, taken up by the receiver,
// read to its end, queued on the end worker once the workers have handled
// its frames, and ended there.
#include "framework/Framework.h"
#include "framework/TcpMessageIO.h"
#include "framework/TcpSession.h"
#include "log/Log.h"

namespace nq { namespace api {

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
