// A creation made once, which every other caller waits for. The caller that
// moves the flag from kNone to kBuilding builds and then settles it; the
// others sleep in the kernel until it leaves kBuilding rather than spin: the
// builder may need their core (a spinning waiter under SCHED_FIFO on the
// builder's only core would keep it from ever finishing). What a settled
// state means beyond kDone (a failure kept, kNone handing the creation to a
// waiter) is the owner's.
#pragma once
#include <atomic>

#include "framework/WordWait.h"

namespace nq { namespace api {

class OnceFlag {
public:
    enum : int { kNone = 0, kBuilding = 1, kDone = 2 };
    // A waiter looks at the flag again at least this often, whatever wakes it.
    static constexpr long kWaitNs = 1000000;

    // Constant-initialised, so that a creation works from any static
    // initialiser of the user program.
    constexpr OnceFlag() : state_(kNone) {}

    // Acquire: a caller that reads a settled state also sees what the builder
    // stored before settling it.
    int state() const { return state_.load(std::memory_order_acquire); }
    // True for the one caller that moves the flag from kNone to kBuilding.
    bool claim() {
        int expected = kNone;
        return state_.compare_exchange_strong(expected, kBuilding);
    }
    // The builder's outcome, published with release to every caller that
    // reads it with state(), and every waiter woken.
    void settle(int state) {
        state_.store(state, std::memory_order_release);
        wake_word_waiters(state_);
    }
    // Returns once the flag has left kBuilding, or after kWaitNs; the caller
    // looks at it again.
    void wait_while_building() const { wait_word_change(state_, kBuilding, kWaitNs); }

    // For a fork hook, on the child's only thread: no ordering, nobody to wake.
    int state_in_child() const { return state_.load(std::memory_order_relaxed); }
    void set_in_child(int state) { state_.store(state, std::memory_order_relaxed); }

private:
    std::atomic<int> state_;
};

}}  // namespace nq::api
