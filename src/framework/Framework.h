// Base of the library's framework: the TCP transport, up to seven
// "msg_handler" workers, and the two-step routing of incoming frames.
#pragma once
#include <sys/socket.h>

#include <cstdint>

#include "framework/Message.h"

namespace nq { namespace api {

class TcpMessageIO;
class MessageHandler;

class Framework {
public:
    static constexpr unsigned long kMaxHandlers = 7;
    // Default time of all connection attempts of one open_session.
    static constexpr unsigned long kConnectBudgetMs = 10000;

    Framework();
    virtual ~Framework();
    virtual void post_message(unsigned long session_id, Message* message);
    // Posts a frame built in a block of ApiServiceWorker::alloc_copy; the
    // block is given away (freed when there is no transport).
    void post_copy(unsigned long session_id, unsigned char* copy);
    virtual bool initialize();
    virtual TcpMessageIO* create_message_io() = 0;
    // Handler index 1..count for a frame, 0 to drop it (on "msg_receiver").
    virtual unsigned long get_message_handler(Message* message) = 0;

    // addresses: count IPv4 socket addresses of 16 bytes each, tried in turn
    // from a random one (gateway_start) until one connects. The attempts take
    // at most budget_ms together: each gets an equal share of what is left (at
    // most TcpSession::kConnectTimeoutMs, but the last address all that is
    // left), and one that has not connected by then fails like a refused one
    // and the next address is tried.
    unsigned long open_session(unsigned long count, const sockaddr* addresses, const sockaddr* local,
                               unsigned char type, unsigned long budget_ms = kConnectBudgetMs);
    // The same over `tries` addresses from index `first` on (wrapping at
    // count); the index of the address connected goes to *connected (when
    // given). A login that loses its gateway goes on from the next one.
    // With hold_end the loss of the session is reported only after
    // TcpMessageIO::release_end.
    unsigned long open_session_from(unsigned long count, const sockaddr* addresses, const sockaddr* local,
                                    unsigned char type, unsigned long budget_ms, unsigned long first,
                                    unsigned long tries, unsigned long* connected, bool hold_end = false);
    // The gateway tried first among count (0 for count 0): every one equally
    // likely, drawn from the kernel's random source, so that the clients of
    // one list spread over its gateways.
    static unsigned long gateway_start(unsigned long count);
    void close_session(unsigned long session_id, bool wait);
    // Hands a frame to its handler worker (or drops it). False only when
    // that worker's queue has no room: nothing was queued, and the caller
    // (the receiver) keeps the frame; it never waits for the worker.
    bool dispatch_message(Message* message);
    // Queues the end of lost session `id` on handler worker `index`, behind
    // what is queued there; the worker then calls the transport's
    // end_session. Never waits: false when the queue has no room (or there
    // is no such worker, or no memory).
    bool post_session_end(unsigned long index, unsigned long id, unsigned char type);
    // Header word (kHeaderSessionEndMarkAt, Message.h) of a session-end
    // frame; such a frame (service code kNoServiceCode, which the receiver never
    // queues) is made only by post_session_end.
    static constexpr uint64_t kSessionEndMark = 0x646e652d6e6f6973ull;
    static constexpr unsigned kSessionEndMarkAt = kHeaderSessionEndMarkAt;
    static constexpr unsigned kSessionEndTypeAt = kHeaderSessionEndTypeAt;
    // The tickets of every handler worker now (index 1..count of t, which
    // holds kMaxHandlers + 1); and whether each worker but `except` has
    // handled every task queued before its ticket in t.
    void take_tickets(uint64_t* t) const;
    bool handled_since(const uint64_t* t, unsigned long except) const;
    void process_message(Message* message);
    void message_handler_bind_cpu_core(int index, int core);

    TcpMessageIO* message_io_;
    unsigned long handler_count_;
    MessageHandler* handlers_[kMaxHandlers + 1];
};

}}  // namespace nq::api
