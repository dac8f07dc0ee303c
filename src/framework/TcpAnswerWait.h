// The rule by which the time-out of a request or an order is given: never
// while an answer that reached this host before it may still wait unread in
// its session.
//
// - Its clock counts the session's live time only: while the receiver holds
//   the session back it reads nothing of it, and the counter, stopped by the
//   closed window, sends nothing either. A time-out armed for t ms is due once
//   its session has been live for t ms since.
// - Once due, it is given only when the session has been read live for
//   kSettleMs since its last hold (after a hold the counter refills the
//   reopened window in bursts, so a read that comes back empty at once says
//   nothing of what it still has to send) and then, after the look began,
//   was read empty with every byte read handed on, a partial frame included,
//   or is found holding nothing unread.
//
// ReadLog is a session's side: the receiver writes it, any thread reads it
// without a lock. Look is a request's or an order's side: it lives in the
// data of its timer. may_wait() applies the rule; the library's timers and
// the tests' scripted sequences call the same code.
#pragma once
#include <atomic>
#include <cstdint>

namespace nq { namespace api {

class TcpAnswerWait {
public:
    // How long a session is read live after a hold before an empty read
    // counts.
    static constexpr uint64_t kSettleMs = 300;

    // What the receiver has done with one session: its live clock (time
    // without hold time), when it was last let go after a hold, when it was
    // last read empty with nothing left unread. Times are monotonic ms.
    class ReadLog {
    public:
        ReadLog() : live_(0), resumed_(0), drained_(0) {}

        // A connection attaches: live from `now`, nothing read yet. Before
        // the session can be reached by any other thread.
        void start(uint64_t now);
        // The receiver holds the session back from `now` (it was not held).
        void hold(uint64_t now);
        // The receiver reads the session again from `now` (it was held).
        void resume(uint64_t now);
        // One read of the socket that began at `read_at`: `read_empty` when
        // it came back with less than it had room for (the socket had no
        // more), `all_handed` when every byte read so far has been handed on
        // (no frame, not even part of one, waits in the ring).
        void read(uint64_t read_at, bool read_empty, bool all_handed) {
            if (read_empty && all_handed) drained_.store(read_at, std::memory_order_release);
        }

        // The live clock at `now`: `now` less every hold so far; it stands
        // still while the session is held.
        uint64_t live_ms(uint64_t now) const;
        bool held() const { return (live_.load(std::memory_order_acquire) & kHeld) != 0; }

    private:
        friend class TcpAnswerWait;
        static constexpr uint64_t kHeld = 1ull << 63;
        // Not held: the time held so far (live clock = now - it). Held: the
        // live clock when the hold began, with kHeld set. One word, so that a
        // reader needs one load.
        std::atomic<uint64_t> live_;
        std::atomic<uint64_t> resumed_;  // when the last hold ended (or the connection attached)
        std::atomic<uint64_t> drained_;  // when the last read that came back empty, all handed on, began
    };

    // A request's or an order's look at its session, in its timer's data.
    // Until the time-out is due, began is 0 and word[0] holds the live clock
    // at which it is due; from then on began is 1 + when the look began, and
    // both words are the caller's (the tickets of the workers it then waits
    // for; 0 until taken).
    struct Look {
        uint64_t began;
        uint64_t word[2];
    };
    static Look due_at(uint64_t due_live) { return Look{0, {due_live, 0}}; }

    // True while an answer to the request or order of `look` may still wait
    // unread in a session whose log is `log`, at monotonic `now`. Asks
    // nothing_unread(context) (is nothing left unread in the socket or the
    // ring at this moment?) only when the log alone does not decide.
    static bool may_wait(const ReadLog& log, Look* look, uint64_t now, bool (*nothing_unread)(void*), void* context);
    // The time-out is due (its look has begun) and nothing holds the caller's
    // words yet: for a session that is gone, where there is nothing to look at.
    static void begin(Look* look, uint64_t now);
};

}}  // namespace nq::api
