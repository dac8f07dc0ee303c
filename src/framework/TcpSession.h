// One TCP connection to a gateway: socket, state flags, reference count,
// heartbeat times and the receive ring that frames are cut from.
#pragma once
#include <sys/socket.h>

#include <atomic>
#include <cstdint>

#include "framework/TcpAnswerWait.h"

namespace nq { namespace api {

class TcpMessageIO;

// Its times (attach, last receive, close, send progress) are monotonic
// milliseconds (ApiLocalTime::mono_ms): heartbeats and silence are measured
// on a clock that a step of the host's clock does not move.
class TcpSession {
public:
    static constexpr uint64_t kRingSize = 256 * 1024;
    // Bytes in front of the ring; a frame that wraps is made contiguous there,
    // which also bounds the frame length.
    static constexpr uint64_t kGuardSize = 64 * 1024;
    static constexpr uint64_t kMaxFrameLength = kGuardSize;
    static constexpr uint64_t kHeartbeatTimeoutMs = 5000;
    // Longest single wait of the sender for room in a full socket buffer.
    static constexpr int kSendWaitMs = 100;
    // Longest wait of one connection attempt.
    static constexpr long kConnectTimeoutMs = 3000;

    explicit TcpSession(TcpMessageIO* io);
    virtual ~TcpSession();

    bool initialize();
    void attach(int socket);
    // The object takes a new connection of the transport: its id first, then
    // its type, then attach (alive last), so that a thread that sees it alive
    // also sees its id. Under the table mutex.
    void assign(unsigned long id, unsigned char type, int socket);
    // A connection that could not be registered gives its slot back: the id
    // goes first, so that a stale lookup fails on it and never reaches the
    // socket, which the caller closes itself. Under the table mutex.
    void abandon();
    // The user closes the session: it is marked closed by the user (so that
    // its loss is not reported) and dead. Under the table mutex.
    void close_by_user();
    bool acquire();
    // Drops a reference; the last one of a dead session marked by
    // close_socket_when_released() closes its socket. Never called under the
    // transport's table mutex.
    void release();
    // Closes the socket of a dead session that nobody holds, and starts the
    // one-second wait before the slot is freed. Under the table mutex.
    void disconnect();
    // For the stop path: the socket of this dead session is closed now when
    // nobody holds it, else by the release of its last reference (the
    // heartbeat thread that would close it may be gone). Under the table
    // mutex.
    void close_socket_when_released();
    bool is_disconnect() const;
    void free_session();
    // Dead (-1), heartbeat due (1) or neither (0). Departure: the silence
    // clock does not run while the receiver holds the session back (it
    // does not read the socket, so it cannot see the peer's heartbeats);
    // when the session is read again, its clock starts afresh.
    int check_heartbeat() const;

    // Marks the session dead and, once per connection, takes its socket out of
    // epoll and shuts it down so that nobody waits on it any more. The caller
    // must hold a reference or the transport's table mutex (the socket is then
    // guaranteed to be open).
    void mark_dead();

    // Reads what the socket holds into the ring: the free part that
    // receive_room gives, then received. (The two are also how bytes reach
    // the ring without a socket.)
    long receive_data();
    unsigned char* receive_room(uint64_t* room);
    void received(uint64_t count);
    long tcp_recv(unsigned char* buffer, unsigned long size);
    unsigned char* get_message();
    // Puts back the frame of `length` bytes that get_message returned last,
    // so that the next get_message returns it again (the receiver could not
    // hand it on). Receiver only.
    void unget_message(uint64_t length) { read_count_ -= length; }
    // Publishes how far the receiver has handed the stream on (receiver
    // only, after each round of hand-offs).
    void note_handed() { handed_.store(read_count_, std::memory_order_release); }
    // True when nothing that reached this host is left unread or not handed
    // on: the socket holds no byte and every byte read into the ring has
    // been handed on. False also when the receiver was reading meanwhile.
    // The caller holds a reference.
    bool nothing_unread() const;
    // One read and its hand-offs are done (receiver only; after
    // receive_data and a complete hand_on): the read log learns whether the
    // socket was read empty with every byte handed on, a partial frame in
    // the ring counting as unread.
    void note_read() { read_log_.read(last_read_ms_, read_empty_, write_count_ == read_count_); }
    long send_data(const void* buffer, unsigned long size);
    // Writes all bytes; a peer that takes none of them for longer than the
    // heartbeat time-out, or a session that dies meanwhile, ends the session.
    long tcp_send(const void* buffer, unsigned long size);

    // A connected socket (blocking, close-on-exec), or -1 with the failure
    // logged. An attempt that has not completed within timeout_ms (0 or
    // less: kConnectTimeoutMs) fails like a refused one, "socket connect
    // fail(Connection timed out).", instead of waiting for the kernel's own
    // time-out, which is minutes for a gateway that drops the attempt. The
    // socket is never 0-2 (FdFloor).
    static int tcp_connect(const sockaddr* remote, const sockaddr* local, long timeout_ms = kConnectTimeoutMs);

    // Keeps the slot, and so this object with its id, from being freed (not
    // the session from being closed or its socket from closing) while ends
    // that must still reach it are under way: the requests of a logout.
    // Taken by a thread that holds a reference or a hold already.
    void hold_slot() { slot_holds_.fetch_add(1, std::memory_order_acq_rel); }
    void let_slot_go() { slot_holds_.fetch_sub(1, std::memory_order_acq_rel); }
    bool slot_held() const { return slot_holds_.load(std::memory_order_acquire) != 0; }

    bool is_alive() const { return alive_.load(std::memory_order_acquire) != 0; }
    uint64_t session_id() const { return session_id_.load(std::memory_order_acquire); }

    int socket_;
    unsigned char type_;
    std::atomic<unsigned char> alive_;
    unsigned char closed_by_user_;
    std::atomic<uint64_t> session_id_;
    std::atomic<int64_t> ref_count_;
    std::atomic<uint64_t> last_recv_time_;
    uint64_t attach_time_;
    uint64_t close_time_;
    uint64_t heartbeat_timeout_;
    uint64_t read_count_;
    uint64_t write_count_;
    // May be lowered before initialize() (never below the largest frame a peer
    // is expected to send); frames longer than the ring are treated as broken.
    uint64_t ring_size_;
    unsigned char* ring_;
    TcpMessageIO* io_;
    // Set once the socket has been taken out of epoll and shut down.
    std::atomic<unsigned char> retired_;
    // Set when the peer sent a frame length outside the protocol.
    unsigned char broken_;
    // Set by close_socket_when_released(); cleared when a connection attaches.
    std::atomic<unsigned char> close_on_release_;
    // Set by the receiver while it holds the session back: the worker its
    // next frame goes to has no room, so its socket is out of epoll and its
    // frames wait in the ring and in the socket.
    std::atomic<unsigned char> held_back_;
    // The end of this lost session is queued behind its frames on a handler
    // worker; the slot is freed and the loss reported when the worker
    // reaches it (under the table mutex; cleared when a connection attaches).
    unsigned char end_queued_;
    // on_close_session has run for this connection (table mutex).
    unsigned char close_reported_;
    // Set when the peer ended the live connection (end of stream, reset);
    // not for a heartbeat time-out or our own close. Cleared at attach.
    std::atomic<unsigned char> peer_closed_;
    // Odd while the receiver reads the socket into the ring; with
    // received_ and handed_, lets another thread see without a lock that
    // nothing is left unread (nothing_unread).
    std::atomic<uint64_t> recv_seq_;
    std::atomic<uint64_t> received_;  // write_count_ as last published
    std::atomic<uint64_t> handed_;    // read_count_ after the last hand-off
    // The last receive_data ended because the socket had no more (receiver
    // only), and when it read (cached monotonic ms).
    bool read_empty_;
    uint64_t last_read_ms_;
    // What the receiver has done with the session (live clock, holds, empty
    // reads), by which the time-outs of its requests and orders are judged.
    TcpAnswerWait::ReadLog read_log_;
    // The receiver has taken up the end of this lost session (table mutex):
    // what was left in its socket is read and handed on, the workers are
    // waited for, then its end is queued. Written under the mutex, read by
    // the receiver without it.
    std::atomic<unsigned char> end_begun_;
    // Set by an opener that lets the loss be reported only once it is ready
    // (TcpMessageIO::open_session, release_end).
    std::atomic<unsigned char> end_held_;
    // The end worker has taken up the report of the loss; the sweep may free
    // the slot (table mutex).
    unsigned char loss_reported_;
    // Tickets of each handler worker when the last frame of this lost
    // session was handed on (receiver only).
    uint64_t end_tickets_[8];
    // Holds on the slot (hold_slot); the slot is freed only at 0.
    std::atomic<uint32_t> slot_holds_;
};

}}  // namespace nq::api
