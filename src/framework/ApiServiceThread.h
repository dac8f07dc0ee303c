// Named service thread with a process-wide registry.
#pragma once
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "log/MonoClock.h"

namespace nq { namespace api {

class ApiServiceThread {
public:
    explicit ApiServiceThread(const char* name);
    // Leaves the registry. The owner destroys a thread object only once
    // is_alive() is false (or it was never started).
    virtual ~ApiServiceThread();
    virtual void work_proc() = 0;

    // Starts the thread and returns once it has stored its tid. False when the
    // thread is still running (stopping included) or cannot be created. The
    // caller sleeps until the new thread wakes it, instead of polling every
    // microsecond: a poller under SCHED_FIFO on the only core that the new
    // thread may use would never let it run. The thread starts with every
    // asynchronous signal blocked (the starter's mask is left alone), so that
    // a program's signals reach the program's own threads.
    bool start();
    // Sets the stop flag and ends an idle sleep (idle_sleep) at once.
    void stop();
    bool continue_work() const;
    // False once the thread has made its last access to this object.
    bool is_alive() const;
    void rebind_cpu_core(int core);
    void bind_cpu_core() const;
    const char* name() const { return name_; }

    // Starts every registered thread; one still stopping is awaited first.
    static void start_service();
    static void stop_service();

    // Idle sleep that producers end early. The thread announces it
    // (announce_idle), looks for work a last time, and only then sleeps
    // (idle_sleep); a producer makes its work visible first and then calls
    // wake(). All four steps are sequentially consistent, so either the
    // thread sees the work or the producer sees the announcement: no wake-up
    // is lost. wake() costs one load and no system call while the thread is
    // awake.
    void announce_idle() { sleeping_.store(1); }
    // Sleeps until wake() or stop(), or at most timeout_ns when above 0;
    // returns at once when the announcement was taken back meanwhile. Ends
    // the announcement.
    void idle_sleep(long timeout_ns);
    void cancel_idle() { sleeping_.store(0, std::memory_order_relaxed); }
    // Sleeps, when idle, also until the epoll instance `epoll_fd` reports
    // readiness it had not reported before (bytes reaching a socket it
    // watches); idle_sleep then returns with woke_on_readiness() true. wake()
    // then writes to an eventfd instead of the futex word. False, with
    // nothing changed, when the descriptors cannot be made. Call before the
    // thread starts.
    bool watch_readiness(int epoll_fd);
    bool woke_on_readiness() const { return woke_on_readiness_; }
    void wake() {
        if (sleeping_.load() == 0) return;
        wake_sleeper();
    }
    // Departure: a thread given a core of its own polls for work without a pause and
    // never sleeps while it runs (the loops that support it: "msg_receiver"
    // and the workers). Bound to its core it keeps the normal policy
    // (SCHED_OTHER) instead of SCHED_FIFO 60: a real-time thread that never
    // sleeps is stopped by the kernel's real-time throttling for 50 ms of
    // every second by default, and would starve anything else on its core.
    // A binding that fails (a core outside the process's cpuset, offline)
    // turns spinning off: an unbound spinner would take a core others need.
    // Set before the thread starts (or rebind afterwards).
    void set_spin(bool spin) { spin_.store(spin, std::memory_order_relaxed); }
    bool spins() const { return spin_.load(std::memory_order_relaxed); }

    // The stop flag, read in the order of the idle hand-shake above.
    bool stop_requested() const { return stop_.load() != 0; }

    // Paces a loop of fixed rounds on the monotonic clock: sleeps until
    // *due + period_ms and moves *due there (*due zero: from now). An early
    // wake (a signal, a spurious return) sleeps again, so no round starts
    // before its time; a round that overran starts the next at once and the
    // schedule restarts from now, so that no burst of rounds catches up.
    static void wait_next_round(timespec* due, long period_ms);

    // The loop of a thread of fixed rounds: round() until the thread is told
    // to stop, each round started on absolute deadlines period_ms apart (see
    // wait_next_round), so that an early wake starts no extra round.
    template <class Round>
    void run_rounds(long period_ms, Round round) {
        timespec due{0, 0};
        while (continue_work()) {
            round();
            wait_next_round(&due, period_ms);
        }
    }
    // The same loop with a pause of pause_ns after each round instead of a
    // schedule: a round that overran is not made up for.
    template <class Round>
    void run_paused(long pause_ns, Round round) {
        while (continue_work()) {
            round();
            nq::log::MonoClock::sleep_ns(pause_ns);
        }
    }

    std::atomic<int> tid_;
    pthread_t handle_;
    char* name_;
    std::atomic<unsigned char> stop_;
    std::atomic<int> bound_core_;
    ApiServiceThread* next_;
    std::atomic<bool> alive_;
    // Mutable: a binding that fails turns spinning off (apply_binding).
    mutable std::atomic<bool> spin_;
    // 1 while the thread has announced an idle sleep (futex word). On a cache
    // line of its own: producers read it once per task. The pads are never
    // read; they only keep other fields off that line (alignas would need
    // every allocation of a thread object to be 64-byte aligned).
    [[maybe_unused]] char pad_before_sleeping_[64];
    std::atomic<uint32_t> sleeping_;
    [[maybe_unused]] char pad_after_sleeping_[60];

    // The idle sleep on readiness (watch_readiness): an epoll instance of
    // the thread's own over the eventfd of wake() and the watched instance;
    // -1 while the futex word serves.
    int idle_epoll_ = -1;
    int wake_fd_ = -1;
    bool woke_on_readiness_ = false;

    static ApiServiceThread* head_;
    static pthread_mutex_t os_mutex_;

private:
    static void* thread_main(void* arg);
    void wake_sleeper();
    void apply_binding() const;
    void sleep_on_readiness(long timeout_ns);
};

}}  // namespace nq::api
