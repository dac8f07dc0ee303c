// Service thread fed by an urgent and a normal task queue of message copies.
#pragma once
#include <atomic>
#include <cstdint>

#include "framework/ApiServiceThread.h"
#include "framework/ApiTaskQueue.h"
#include "framework/Message.h"

namespace nq { namespace api {

class ApiServiceWorker : public ApiServiceThread {
public:
    explicit ApiServiceWorker(const char* name);
    // Frees the queues and the copies still queued on them.
    ~ApiServiceWorker() override;
    void work_proc() override;
    virtual unsigned char* get_first_task();
    // A task that keeps the copy beyond the call must first write another
    // owner into the header's owner word (set_copy_owner); the worker then
    // leaves the copy alone.
    virtual void do_one_task(Message* msg) = 0;
    // One task of the loop: the copy that get_first_task gave is run, freed
    // (unless the task took it) and counted as handled. The loop's own
    // step; a test that drives the worker on its own thread calls it too.
    void run_task(unsigned char* copy);

    bool initialize();
    void add_task(const Message* msg);
    // Never waits: true when a copy of msg was queued (or dropped for want
    // of memory, as add_task drops it), false when the normal queue has no
    // room, and nothing was queued. The room is checked before the copy is
    // made, so a full queue costs no allocation.
    // Departure: the copy (the receiver's way in) is made in a block of the
    // FramePool when the frame fits one and the pool has one free, and only
    // otherwise allocated, so that receiving allocates nothing in the steady
    // state; the bytes are the same, the worker frees it the same way
    // (free_message gives a pool block back), and it is the worker's until
    // then.
    bool try_add_task(const Message* msg);
    // The same for a copy made by alloc_copy: false (the copy stays the
    // caller's) when there is no room.
    bool try_add_copy(unsigned char* copy);
    // Tasks ever queued on the normal queue, and those of them whose task
    // has ended; any thread. A task queued when tickets() was t has ended
    // once handled() >= t.
    uint64_t tickets() const { return normal_queue_ != nullptr ? normal_queue_->tickets() : 0; }
    uint64_t handled() const { return handled_.load(std::memory_order_acquire); }
    void add_urgent_task(const Message* msg);
    // Contiguous copy of the frame (length from header word 8); null when the
    // length is below 64 or memory runs out.
    static unsigned char* dup_message(const Message* msg);
    // Releases a copy: a FramePool block goes back to the pool, any other
    // block to the allocator.
    static void free_message(unsigned char* copy);
    // A zero-filled block for a copy of `length` bytes that add_copy queues
    // (the same allocation dup_message makes); null without memory.
    static unsigned char* alloc_copy(unsigned long length);
    // Queues a copy made by alloc_copy and filled by the caller, on the
    // normal queue; the worker frees it after its task.
    void add_copy(unsigned char* copy);

    static constexpr unsigned long kQueueSlots = 1ul << 20;
    // Slots of the queues that initialize() makes: kQueueSlots. A test may
    // set a smaller number before the workers are initialised, to fill a
    // queue in reasonable time.
    static unsigned long queue_slots_;
    static void* copy_owner(const unsigned char* copy);
    static void set_copy_owner(unsigned char* copy, const void* owner);

    // Every way into the queues above wakes the worker when it sleeps (see
    // ApiServiceThread::wake): a task is handled at once, whenever it comes.
    // Producers that push straight onto a queue call wake() themselves.

    // Queues a copy like add_copy but never makes a system call, for paths
    // that must not (an order's TCP copy): a sleeping worker is woken by
    // the next round of "timer" (about 100 µs; wake_deferred), or at the
    // end of its bounded sleep once that thread has stopped. Only workers
    // that accept_deferred() registered are woken so; any other is woken at
    // once, as by add_copy.
    void add_copy_deferred(unsigned char* copy);
    // Registers the worker for wake_deferred (at most kMaxDeferred workers;
    // false when full). The destructor takes it out again; a registered
    // worker is destroyed only once "timer" no longer runs.
    bool accept_deferred();
    // Wakes every registered worker that sleeps while a task waits; any
    // thread, no system call unless one does. Called by "timer" each round.
    static void wake_deferred();
    static constexpr int kMaxDeferred = 4;

    // Departure: an idle worker does not poll every 100 us (about 10,000
    // wake-ups a second per worker, most of a core for an idle process); it
    // sleeps until a producer or stop() wakes it, bounded by idle_sleep_ns_.
    // Idle behaviour: after a task the worker polls its queues for this long
    // before it sleeps, so that a burst is handled without a sleep between
    // frames; then it sleeps until woken, or at most idle_sleep_ns_ (a bound
    // long enough to cost nothing; 0: no bound). A test may change it before
    // the worker starts.
    static constexpr long kSpinAfterTaskNs = 50000;
    // Departure: the poll gives its core away (sched_yield) every 16 pauses,
    // about a microsecond, so that a thread of the same real-time priority
    // on that core (the receiver, in a process pinned to one core) is not
    // held up for the whole poll.
    static constexpr uint32_t kYieldMask = 15;  // one poll in 16 yields
    static constexpr long kIdleSleepNs = 100000000;
    static long idle_sleep_ns_;

    // Departure: a head start for a worker that sleeps when idle. Its
    // wake-up then runs alongside the receiver's instead of after it: idle,
    // it wakes also when the receiver's epoll instance (`epoll_fd`) reports
    // new bytes, and polls its queues until the receiver has ended a round
    // since (`rounds` moved: what the round read is handed on), at most
    // kSpinAfterTaskNs, then sleeps again. The receiver still wakes it for
    // every task it queues. False, with nothing changed, when the
    // descriptors cannot be made. Call before the worker starts.
    bool watch_receiver(int epoll_fd, const std::atomic<uint64_t>* rounds);

    // A worker given a core of its own (set_spin) polls its queues without
    // pause and never sleeps.

    ApiTaskQueue* normal_queue_;
    ApiTaskQueue* urgent_queue_;

private:
    // dup_message; with pooled, in a FramePool block when one is free.
    static unsigned char* copy_frame(const Message* msg, bool pooled);
    void queue_copy(ApiTaskQueue* queue, const Message* msg);
    // Queues a copy made by the caller on the normal queue without waking
    // the worker; false (the copy freed) when there is no queue.
    bool push_copy(unsigned char* copy);
    bool queues_empty() const;
    // True while a task is queued or being queued; any thread.
    bool has_pending() const;
    void sleep_until_woken();

    // Registered for wake_deferred.
    std::atomic<bool> deferred_;
    // The receiver's rounds (watch_receiver), or null.
    const std::atomic<uint64_t>* receiver_rounds_;

    // Read position of the normal queue after the last task ended (written
    // by the worker only).
    std::atomic<uint64_t> handled_;
};

}}  // namespace nq::api
