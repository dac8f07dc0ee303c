// The TCP transport: a table of sessions, one epoll instance, and the
// receiver, sender and heartbeat threads that serve all sessions.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "framework/Message.h"
#include "framework/TcpAnswerWait.h"
#include "framework/TcpSession.h"

namespace nq { namespace api {

class Framework;
class ApiMessageSender;
class ApiMessageReceiver;

// (time(NULL) XOR getpid()) & 0xfffffff, computed once per process.
uint64_t session_startup_tag();

class TcpMessageIO {
public:
    static constexpr unsigned long kSlotCount = 65536;  // slot 0 is never used
    static constexpr uint64_t kMaxOpenCounter = 0xffffe;
    static constexpr uint32_t kHeartbeatLength = kFrameHeaderSize + kHeartbeatBodyLength;
    // The receiver's epoll wait per round when it sleeps between frames.
    static constexpr int kEpollWaitMs = 1;

    explicit TcpMessageIO(Framework* framework);
    virtual ~TcpMessageIO();
    virtual void on_disconnect(unsigned long session_id, unsigned char type);
    virtual TcpSession* create_session_object() = 0;
    virtual void on_open_session(unsigned long session_id);
    virtual void on_close_session(TcpSession* session);
    // A lost session's end reached its worker, before the slot is freed and
    // on_disconnect: what the session still holds can be ended here (the
    // session's object still answers to its id). Empty default.
    virtual void on_lost(unsigned long session_id, unsigned char type);

    // The epoll descriptor is never 0-2 (FdFloor).
    bool initialize();
    // hold_end: the loss of the new session is not reported (its end is
    // taken up but not queued) until release_end(id): the opener first puts
    // in place what the report of a loss needs.
    unsigned long open_session(int socket, unsigned char type, bool hold_end = false);
    void release_end(unsigned long id);
    // The object in the slot that `id` names, or null (slot 0, or a slot not
    // filled yet); every lookup by id starts here. Objects are never freed.
    TcpSession* slot_session(unsigned long id) const {
        const unsigned long slot = session_slot(id);
        return slot != 0 ? sessions_[slot].load(std::memory_order_acquire) : nullptr;
    }
    // The session of exactly this id with a reference taken, or null when it
    // is not alive or its slot now holds a newer session; the caller
    // releases it. Inline: the receiver takes one per readable session.
    TcpSession* acquire_session(unsigned long id) {
        TcpSession* s = slot_session(id);
        if (s == nullptr || !s->acquire()) return nullptr;
        if (s->session_id() != id) {
            s->release();
            return nullptr;
        }
        return s;
    }
    // The same lookup without a reference: the session of exactly this id
    // while it is alive, or null. For a caller that touches neither its
    // socket nor its ring: the object stays valid, but the session may die
    // just after.
    TcpSession* live_session(unsigned long id) const {
        TcpSession* s = slot_session(id);
        return s != nullptr && s->session_id() == id && s->is_alive() ? s : nullptr;
    }
    void close_session(unsigned long id, bool wait);
    // The sockets of every dead session are closed now, or by the release of
    // their last reference: for a stop, after which no heartbeat thread may
    // be left to close them.
    void close_dead_sockets();
    // The last reference of a session marked by the stop path went.
    void close_released(TcpSession* session);
    void post_message(unsigned long id, Message* message);
    // Queues a frame already copied into a block of
    // ApiServiceWorker::alloc_copy (contiguous, its length in the header), so
    // that posting copies and allocates nothing more; the block is the
    // sender's from here on.
    void post_copy(unsigned long id, unsigned char* copy);
    void send_message(const Message* message);

    // One round of the receiver; returns the number of epoll events served.
    // Departure: the receiver never waits for a handler worker's queue. A
    // frame whose worker has no room stays in its session's ring and the
    // session is held back: its socket leaves epoll, so that TCP's window
    // pushes back on the peer, and every round first tries its frames
    // again; once they are all handed on, the socket is read again. Other
    // sessions are read as usual; no frame is lost or reordered. A lost
    // session held back that its user closes meanwhile loses its frames, as
    // any closed session does, and its end still frees the slot (unreported).
    // wait_ms: the epoll wait of the round. Departure: 0 (a polling round
    // that never sleeps) for a receiver that spins on a core of its own.
    int epoll_receive_proc(int wait_ms = kEpollWaitMs);
    // Gives back the references of the sessions held back and forgets the
    // lost ones waiting for the workers (the receiver ends).
    void release_held();
    // 1 while an answer to a request or order of session `id` (its look at
    // the session: `look`, kept by the caller between looks) may still wait
    // unread in the session: by the rule of TcpAnswerWait (its time-out not
    // yet due in the session's live time, the session held back, not read
    // live for the settle time since, or not read empty since, with nothing
    // unread, a partial frame included), or while a lost session's end has
    // not yet been reported. 0 once nothing waits (the workers' queues are
    // the caller's to wait for), or when there is no such session; the look
    // has then begun.
    int answer_backlog(unsigned long id, TcpAnswerWait::Look* look);
    // The live clock of session `id` now (TcpAnswerWait::ReadLog::live_ms),
    // or the cached monotonic clock when there is no such session: what a
    // time-out armed now is due against.
    uint64_t live_clock(unsigned long id) const;
    // The worker reached the end of a lost session: what it still holds ends
    // (on_lost), the slot is freed when nobody holds the session (else by a
    // later sweep), then the loss is reported (on_disconnect), all on the
    // worker's thread.
    void end_session(unsigned long id, unsigned char type);
    // One pass of the sweep over every session. Departure: with end_worker_
    // set, a lost session is not freed and reported here but queued to end
    // on that worker (end_session), behind its frames; a full queue puts
    // that off to a later pass. Nor is the socket of a dead session closed
    // before the receiver has taken its end up (end_awaits_receiver): a
    // session that died on another thread just before the sweep still has
    // what is left in its socket read and handed on.
    void heartbeat_check_proc();

    unsigned long alloc_session(unsigned long counter, int socket, unsigned char type);
    bool add_into_epoll(int socket, unsigned long id);

    int epoll_fd_;
    // Rounds of the receiver that served events, counted once what they
    // read is handed on (a worker watching the receiver's readiness polls
    // until it moves).
    std::atomic<uint64_t> rounds_;
    std::atomic<uint64_t> open_counter_;
    std::atomic<TcpSession*> sessions_[kSlotCount];
    ApiMessageSender* sender_;
    ApiMessageReceiver* receiver_;
    Framework* framework_;
    pthread_mutex_t mutex_;
    // Slots 1..slot_high_ - 1 hold objects (they are filled in order).
    std::atomic<unsigned long> slot_high_;
    // The handler worker (1..) that a lost session's end is queued on,
    // behind the frames of the session already queued there: the worker
    // frees the slot and reports the loss (end_session) when it gets there,
    // so that on_disconnect follows every frame of the session that was
    // received. 0: the sweep frees and reports at once.
    unsigned long end_worker_;

    // Sessions held back by the receiver, each with a reference it holds
    // (receiver only).
    unsigned long held_count_;
    TcpSession* held_[kSlotCount];
    // Counts sessions marked dead (TcpSession::mark_dead); the receiver
    // looks for the lost ones when it changes.
    std::atomic<uint64_t> deaths_;
    uint64_t deaths_seen_;
    // Lost sessions whose frames are all handed on, waiting for the workers
    // to handle them before their end is queued (receiver only; no
    // reference: the slot stays theirs until the loss is reported).
    unsigned long ending_count_;
    TcpSession* ending_[kSlotCount];
    // Cleared when the receiver ends: nothing takes up a loss any more.
    std::atomic<unsigned char> receiving_;

private:
    void sweep_session(TcpSession* session);
    // The session is dead and the receiver will take its end up (it has not
    // yet): under the table mutex.
    bool end_awaits_receiver(const TcpSession* session) const;
    // Hands on the complete frames in the session's ring; false when a
    // worker had no room (the frame stays in the ring).
    bool hand_on(TcpSession* session, unsigned long id);
    void hold_back(TcpSession* session);
    void resume_held();
    // The sweep's step for a lost session whose end goes through a worker:
    // true when handled (the caller unlocks and returns).
    bool queue_end(TcpSession* session, unsigned long id);
    // Departure: a lost session is ended by the receiver as soon as it is
    // seen dead (end of stream, reset, receive or send failure, silence), not
    // at the sweep: what is left in its socket is read and handed on, the
    // workers handle every frame of it, then its end is queued on
    // end_worker_. claim_end marks the session as taken up (table mutex);
    // with take_ref a reference is taken on the dead session too.
    bool claim_end(TcpSession* session, unsigned long id, bool take_ref);
    // The caller's reference passes on.
    void take_up_end(TcpSession* session, unsigned long id);
    void take_up_deaths();
    // Reads a dead session's socket to its end and hands the frames on;
    // false when a worker had no room.
    bool drain(TcpSession* session, unsigned long id);
    void wait_for_workers(TcpSession* session);
    void advance_ends();
};

}}  // namespace nq::api
