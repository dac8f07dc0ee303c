// The monotonic clock (an arbitrary start, never stepped): the clock of every
// interval, deadline and pause in the library, so that a step of the host's
// clock neither fires them early nor holds them back. Inline, since some
// reads sit on hot loops: each is the bare clock_gettime.
#pragma once
#include <errno.h>
#include <time.h>

#include <cstdint>

namespace nq { namespace log {

class MonoClock {
public:
    // CLOCK_MONOTONIC now, for deadlines given to clock_nanosleep.
    static timespec now() {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts;
    }
    static uint64_t ns() { return to_ns(now()); }
    static uint64_t ms() { return to_ms(now()); }
    // CLOCK_MONOTONIC_COARSE: a few ms coarse, but cheaper, for a loop that
    // reads the clock on every pass and needs no finer step.
    static uint64_t coarse_ms() {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return to_ms(ts);
    }

    // Sleeps the whole interval: a signal's wake sleeps on for the rest.
    static void sleep_ms(long ms) { sleep_for(timespec{ms / 1000, (ms % 1000) * 1000000L}); }
    static void sleep_ns(long ns) { sleep_for(timespec{ns / 1000000000L, ns % 1000000000L}); }
    // Sleeps until `due` (a reading of now() moved on), likewise through a
    // signal's wake: a schedule of absolute deadlines does not drift.
    static void sleep_until(const timespec& due) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
    }

    // `t` moved on by `ms` milliseconds, or by `ns` nanoseconds (below a
    // second).
    static timespec after_ms(timespec t, uint64_t ms) {
        t.tv_sec += static_cast<time_t>(ms / 1000);
        t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
        return carried(t);
    }
    static timespec after_ns(timespec t, long ns) {
        t.tv_nsec += ns;
        return carried(t);
    }
    static bool earlier(const timespec& a, const timespec& b) {
        return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
    }

private:
    static uint64_t to_ns(const timespec& ts) {
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
    }
    static uint64_t to_ms(const timespec& ts) {
        return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
    }
    static timespec carried(timespec t) {
        if (t.tv_nsec >= 1000000000L) {
            t.tv_sec += 1;
            t.tv_nsec -= 1000000000L;
        }
        return t;
    }
    static void sleep_for(timespec ts) {
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
};

}}  // namespace nq::log
