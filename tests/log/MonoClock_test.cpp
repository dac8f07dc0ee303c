/*
 * Checks MonoClock against CLOCK_MONOTONIC read directly. Every reading must lie between two
 * kernel reads. The deadline helpers must carry nanoseconds into seconds and compare by (sec,
 * nsec). The sleep helpers must sleep at least the time asked for, even when a SIGALRM handler
 * interrupts them.
 */
#include "log/MonoClock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <cstdint>
#include <functional>

namespace {

using nq::log::MonoClock;

// This is the reference reading. The 64-bit product cannot overflow for any realistic uptime.
uint64_t kernel_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

TEST(MonoClock, ReadsFallBetweenTwoKernelReads) {
    const uint64_t before = kernel_ns();
    const uint64_t ns = MonoClock::ns();
    const uint64_t ms = MonoClock::ms();
    const timespec now = MonoClock::now();
    const uint64_t coarse = MonoClock::coarse_ms();
    const uint64_t after = kernel_ns();
    EXPECT_LE(before, ns);
    EXPECT_LE(ns, after);
    // Milliseconds are checked against the floor of each kernel read, so rounding within a
    // millisecond cannot fail the test.
    EXPECT_LE(before / 1000000, ms);
    EXPECT_LE(ms, after / 1000000);
    const uint64_t now_ns = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    EXPECT_LE(before, now_ns);
    EXPECT_LE(now_ns, after);
    // The coarse clock lags by up to a tick; a generous bound.
    EXPECT_LE(coarse, after / 1000000);
    // The coarse clock may trail a whole second behind before it counts as wrong.
    EXPECT_GE(coarse + 1000, before / 1000000);
}

// Deadlines moved on carry into the seconds; the order is (sec, nsec).
TEST(MonoClock, DeadlineArithmetic) {
    struct Case {
        timespec from;
        uint64_t ms;
        long ns;
        timespec want;
    };
    // Worked case: 5.5 s + 2750 ms = 8.25 s, giving {8, 250000000}. Likewise {5, 100} + 999999900
    // ns lands exactly on {6, 0}.
    const Case cases[] = {
        {{5, 0}, 0, 0, {5, 0}},
        {{5, 998999999}, 1, 0, {5, 999999999}},
        {{5, 999000000}, 1, 0, {6, 0}},
        {{5, 500000000}, 2750, 0, {8, 250000000}},
        {{5, 995000000}, 0, 10000000, {6, 5000000}},
        {{5, 100}, 0, 999999900, {6, 0}},
    };
    for (const Case& c : cases) {
        // A nonzero ns picks after_ns and otherwise after_ms, so the all-zero case tests after_ms
        // with 0.
        const timespec got = c.ns != 0 ? MonoClock::after_ns(c.from, c.ns) : MonoClock::after_ms(c.from, c.ms);
        EXPECT_EQ(c.want.tv_sec, got.tv_sec)
            << c.from.tv_sec << "." << c.from.tv_nsec << " + " << c.ms << " ms " << c.ns;
        EXPECT_EQ(c.want.tv_nsec, got.tv_nsec)
            << c.from.tv_sec << "." << c.from.tv_nsec << " + " << c.ms << " ms " << c.ns;
    }
    EXPECT_TRUE(MonoClock::earlier({5, 999999999}, {6, 0}));
    EXPECT_TRUE(MonoClock::earlier({6, 1}, {6, 2}));
    // The order is strict, so equal times are not earlier.
    EXPECT_FALSE(MonoClock::earlier({6, 2}, {6, 2}));
    EXPECT_FALSE(MonoClock::earlier({7, 0}, {6, 999999999}));
}

// A deadline in the past returns at once; one ahead is slept to.
TEST(MonoClock, SleepUntilADeadline) {
    const uint64_t start = kernel_ns();
    MonoClock::sleep_until(MonoClock::after_ms(MonoClock::now(), 50));
    EXPECT_GE(kernel_ns() - start, 50u * 1000000u);
    // {0, 0} is long past; the test only finishes if this returns at once.
    MonoClock::sleep_until(timespec{0, 0});
}

// Declared volatile sig_atomic_t so the handler's writes are seen by the test's reads.
volatile sig_atomic_t g_wakes = 0;
void count_wake(int) { g_wakes = g_wakes + 1; }

// A signal handled on the sleeping thread (no SA_RESTART) ends nanosleep
// early with EINTR: the helpers sleep on for the rest.
TEST(MonoClock, SleepsOutlastASignalsWake) {
    struct Case {
        const char* name;
        std::function<void()> sleep;
    };
    const Case cases[] = {
        {"sleep_ms", [] { MonoClock::sleep_ms(200); }},
        {"sleep_ns", [] { MonoClock::sleep_ns(200 * 1000000L); }},
        {"sleep_until", [] { MonoClock::sleep_until(MonoClock::after_ms(MonoClock::now(), 200)); }},
    };
    // sa_flags stays zero, so without SA_RESTART the interrupted nanosleep returns with EINTR.
    struct sigaction sa {};
    sa.sa_handler = &count_wake;
    sigemptyset(&sa.sa_mask);
    struct sigaction old {};
    ASSERT_EQ(0, sigaction(SIGALRM, &sa, &old));
    for (const Case& c : cases) {
        g_wakes = 0;
        // Firing every 20 ms, the timer lands about ten signals inside each 200 ms sleep.
        itimerval every_20ms{{0, 20000}, {0, 20000}};
        ASSERT_EQ(0, setitimer(ITIMER_REAL, &every_20ms, nullptr));
        const uint64_t start = kernel_ns();
        c.sleep();
        const uint64_t slept = kernel_ns() - start;
        itimerval off{};
        // The timer is stopped before the checks and before the old handler returns. Otherwise a
        // late SIGALRM could reach a default action, which ends the process.
        setitimer(ITIMER_REAL, &off, nullptr);
        // A wake count above zero proves the sleep was interrupted. The duration check then proves
        // the helper slept on for the rest.
        EXPECT_GT(g_wakes, 0) << c.name;
        EXPECT_GE(slept, 200u * 1000000u) << c.name;
    }
    sigaction(SIGALRM, &old, nullptr);
}

}  // namespace
