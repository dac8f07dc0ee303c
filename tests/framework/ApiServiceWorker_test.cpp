#include "framework/ApiServiceWorker.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "framework/Message.h"
#include "support/OneCore.h"
#include "support/ThreadStats.h"

namespace {

using nq::Message;
using nq::MessageHeader;
using nq::api::ApiServiceWorker;

bool wait_until(const std::function<bool()>& cond, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

uint64_t read_u64(const unsigned char* p, unsigned off) {
    uint64_t v;
    std::memcpy(&v, p + off, 8);
    return v;
}

// A frame built from byte offsets: word 8 holds code (bits 0-13) and length
// (bits 14-33); the body carries `id` in its first 8 bytes when there is room.
std::vector<unsigned char> make_frame(uint32_t code, uint32_t length, uint64_t id) {
    std::vector<unsigned char> f(length < 64 ? 64 : length);
    const uint64_t word = (uint64_t(code) & 0x3fff) | (uint64_t(length) << 14);
    std::memcpy(&f[8], &word, 8);
    std::memcpy(&f[16], &id, 8);  // session-id position, used as a marker
    for (size_t i = 64; i < f.size(); ++i) f[i] = static_cast<unsigned char>(i * 7 + id);
    if (f.size() >= 72) std::memcpy(&f[64], &id, 8);
    return f;
}

// Frees of queued copies are counted: the test executable is linked with
// --wrap=free, so every free() of the library's objects passes here. A copy
// is known by its frame word and its owner field (bytes 48..55).
constexpr uint32_t kCountedCode = 0x2bad;
std::atomic<const void*> g_counted_owner{nullptr};
std::atomic<int> g_copies_freed{0};

}  // namespace

extern "C" void __real_free(void* p);
extern "C" void __wrap_free(void* p) {
    const void* owner = g_counted_owner.load(std::memory_order_acquire);
    if (p != nullptr && owner != nullptr && malloc_usable_size(p) >= 64) {
        const auto* c = static_cast<const unsigned char*>(p);
        const uint64_t word = (uint64_t(kCountedCode) & 0x3fff) | (uint64_t(128) << 14);
        if (read_u64(c, 8) == word && read_u64(c, 48) == reinterpret_cast<uint64_t>(owner)) g_copies_freed.fetch_add(1);
    }
    __real_free(p);
}

namespace {

Message contiguous(std::vector<unsigned char>& f) {
    return Message{reinterpret_cast<MessageHeader*>(f.data()), f.data() + 64, f.data()};
}

struct Seen {
    uint64_t id;
    uint64_t owner;
    bool views_ok;
};

class Recorder : public ApiServiceWorker {
public:
    explicit Recorder(const char* name = "recorder") : ApiServiceWorker(name) {}
    void do_one_task(Message* msg) override {
        auto* copy = reinterpret_cast<unsigned char*>(msg->header_);
        const bool views_ok = msg->frame_ == copy && msg->body_ == copy + 64;
        {
            std::lock_guard<std::mutex> g(mu);
            seen.push_back({read_u64(copy, 16), read_u64(copy, 48), views_ok});
        }
        if (keep_copies) {
            set_copy_owner(copy, nullptr);  // handed on: the worker must not free it
            std::lock_guard<std::mutex> g(mu);
            kept.push_back(copy);
        }
        done.fetch_add(1);
    }
    std::vector<Seen> snapshot() {
        std::lock_guard<std::mutex> g(mu);
        return seen;
    }
    std::mutex mu;
    std::vector<Seen> seen;
    std::vector<unsigned char*> kept;
    std::atomic<bool> keep_copies{false};
    std::atomic<int> done{0};
};

// What a watching worker watches: an epoll instance over one end of a
// socket pair, as the receiver's is over the gateway connections. With
// traffic(), a thread plays peer and receiver: it writes a byte, waits a
// gap, reads what came and ends a round.
class ReceiverStandIn {
public:
    ReceiverStandIn() {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_) != 0) return;
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;  // level-triggered, as the receiver's
        if (epoll_ >= 0) epoll_ctl(epoll_, EPOLL_CTL_ADD, pair_[1], &ev);
    }
    ~ReceiverStandIn() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : {pair_[0], pair_[1], epoll_})
            if (fd >= 0) close(fd);
    }
    bool ok() const { return epoll_ >= 0; }
    int epoll_fd() const { return epoll_; }
    bool send_byte() { return write(pair_[0], "x", 1) == 1; }
    void read_all() {
        char buf[256];
        while (recv(pair_[1], buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        rounds.fetch_add(1, std::memory_order_release);
    }
    void traffic() {
        thread_ = std::thread([this] {
            const long gaps_us[] = {0, 3, 30, 60, 200};
            for (int i = 0; !stop_.load(); ++i) {
                send_byte();
                std::this_thread::sleep_for(std::chrono::microseconds(gaps_us[i % 5]));
                read_all();
            }
        });
    }
    std::atomic<uint64_t> rounds{0};

private:
    int pair_[2] = {-1, -1};
    int epoll_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The ways an idle worker sleeps: on its futex word, or also on the
// receiver's readiness, quiet (only wake() can wake it) or with bytes
// arriving all the while.
enum class Sleep { kFutex, kWatchingQuiet, kWatchingTraffic };

const char* sleep_name(Sleep s) {
    return s == Sleep::kFutex ? "futex" : s == Sleep::kWatchingQuiet ? "watching_quiet" : "watching_with_traffic";
}

void PrintTo(Sleep s, std::ostream* os) { *os << sleep_name(s); }

class IdleSleep : public ::testing::TestWithParam<Sleep> {
protected:
    // Makes `w` watch the stand-in when the case says so.
    void prepare(ApiServiceWorker& w) {
        if (GetParam() == Sleep::kFutex) return;
        ASSERT_TRUE(receiver_.ok());
        ASSERT_TRUE(w.watch_receiver(receiver_.epoll_fd(), &receiver_.rounds));
        if (GetParam() == Sleep::kWatchingTraffic) receiver_.traffic();
    }
    ReceiverStandIn receiver_;
};

INSTANTIATE_TEST_SUITE_P(ApiServiceWorker, IdleSleep,
                         ::testing::Values(Sleep::kFutex, Sleep::kWatchingQuiet, Sleep::kWatchingTraffic),
                         [](const ::testing::TestParamInfo<Sleep>& i) { return std::string(sleep_name(i.param)); });

void stop_and_wait(ApiServiceWorker& w) {
    w.stop();
    ASSERT_TRUE(wait_until([&] { return !w.is_alive(); }));
}

TEST(ApiServiceWorker, InitializeCreatesTwoLargeQueues) {
    Recorder w;
    EXPECT_EQ(w.normal_queue_, nullptr);
    EXPECT_EQ(w.urgent_queue_, nullptr);
    ASSERT_TRUE(w.initialize());
    ASSERT_NE(w.normal_queue_, nullptr);
    ASSERT_NE(w.urgent_queue_, nullptr);
    EXPECT_NE(w.normal_queue_, w.urgent_queue_);
    EXPECT_EQ(w.normal_queue_->capacity(), 1u << 20);
    EXPECT_EQ(w.urgent_queue_->capacity(), 1u << 20);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w.normal_queue_) % 64, 0u);
}

TEST(ApiServiceWorker, DupMessageCopiesTheFrame) {
    struct Case {
        const char* what;
        uint32_t length;
        bool split;  // header and body apart, no contiguous frame
    } cases[] = {
        {"contiguous", 200, false},         {"split", 200, true},
        {"header only", 64, false},         {"split header only", 64, true},
        {"largest length", 0xfffff, false},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> f = make_frame(77, c.length, 5);
        Message m = contiguous(f);
        std::vector<unsigned char> header(f.begin(), f.begin() + 64), body(f.begin() + 64, f.end());
        if (c.split) m = Message{reinterpret_cast<MessageHeader*>(header.data()), body.data(), nullptr};
        unsigned char* copy = ApiServiceWorker::dup_message(&m);
        ASSERT_NE(copy, nullptr) << c.what;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u) << c.what;
        EXPECT_EQ(std::memcmp(copy, f.data(), c.length), 0) << c.what;
        ApiServiceWorker::free_message(copy);
    }
}

TEST(ApiServiceWorker, DupMessageRefusesInvalidInput) {
    for (uint32_t length : {0u, 1u, 63u}) {
        std::vector<unsigned char> f = make_frame(77, length, 1);
        Message m = contiguous(f);
        EXPECT_EQ(ApiServiceWorker::dup_message(&m), nullptr) << length;
        Message split{reinterpret_cast<MessageHeader*>(f.data()), f.data() + 64, nullptr};
        EXPECT_EQ(ApiServiceWorker::dup_message(&split), nullptr) << length;
    }
    EXPECT_EQ(ApiServiceWorker::dup_message(nullptr), nullptr);
    Message empty{nullptr, nullptr, nullptr};
    EXPECT_EQ(ApiServiceWorker::dup_message(&empty), nullptr);
    std::vector<unsigned char> f = make_frame(77, 100, 1);
    Message no_body{reinterpret_cast<MessageHeader*>(f.data()), nullptr, nullptr};
    EXPECT_EQ(ApiServiceWorker::dup_message(&no_body), nullptr);
}

TEST(ApiServiceWorker, RunsPrivateCopiesUrgentFirst) {
    Recorder w;
    ASSERT_TRUE(w.initialize());
    std::vector<unsigned char> f = make_frame(10, 80, 1);
    Message m = contiguous(f);
    w.add_task(&m);
    // The caller's buffer may change at once: the worker runs its own copy.
    f = make_frame(10, 80, 2);
    m = contiguous(f);
    w.add_task(&m);
    f = make_frame(10, 80, 3);
    m = contiguous(f);
    w.add_urgent_task(&m);
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(wait_until([&] { return w.done.load() == 3; }));
    const std::vector<Seen> seen = w.snapshot();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].id, 3u);
    EXPECT_EQ(seen[1].id, 1u);
    EXPECT_EQ(seen[2].id, 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.owner, reinterpret_cast<uintptr_t>(&w));  // header bytes 48..55
        EXPECT_TRUE(s.views_ok);
    }
    stop_and_wait(w);
}

// Copies still owned by the worker are freed after the task; handed-on copies
// are left to their new owner (ASan reports a double free, LSan a leak).
TEST(ApiServiceWorker, FreesOnlyCopiesItStillOwns) {
    Recorder w;
    ASSERT_TRUE(w.initialize());
    ASSERT_TRUE(w.start());
    std::vector<unsigned char> f = make_frame(10, 96, 1);
    Message m = contiguous(f);
    w.add_task(&m);
    ASSERT_TRUE(wait_until([&] { return w.done.load() == 1; }));
    w.keep_copies.store(true);
    f = make_frame(10, 96, 2);
    m = contiguous(f);
    w.add_task(&m);
    ASSERT_TRUE(wait_until([&] { return w.done.load() == 2; }));
    stop_and_wait(w);
    ASSERT_EQ(w.kept.size(), 1u);
    EXPECT_EQ(read_u64(w.kept[0], 16), 2u);
    EXPECT_EQ(read_u64(w.kept[0], 48), 0u);
    ApiServiceWorker::free_message(w.kept[0]);
}

// Tasks arrive with gaps that end inside the poll after a task, just after it
// and well into the idle sleep, each followed by wake() as the receiver does,
// from two producers: every task runs once, in order per producer, whichever
// state the worker is in (polling, falling asleep, asleep).
TEST_P(IdleSleep, WakeDuringEveryIdleStateLosesNothing) {
    Recorder w;
    ASSERT_TRUE(w.initialize());
    w.wake();  // never started: nothing to wake, nothing happens
    prepare(w);
    ASSERT_TRUE(w.start());
    constexpr int kPerProducer = 300;
    const long gaps_us[] = {0, 5, 45, 55, 80, 120, 250};
    auto produce = [&w, &gaps_us](uint64_t base) {
        for (int i = 0; i < kPerProducer; ++i) {
            std::vector<unsigned char> f = make_frame(10, 72, base + uint64_t(i));
            Message m = contiguous(f);
            w.add_task(&m);
            w.wake();
            std::this_thread::sleep_for(std::chrono::microseconds(gaps_us[(i * 7 + base) % 7]));
        }
    };
    std::thread a(produce, 1000), b(produce, 5000);
    a.join();
    b.join();
    ASSERT_TRUE(wait_until([&] { return w.done.load() == 2 * kPerProducer; }));
    stop_and_wait(w);
    uint64_t next_a = 1000, next_b = 5000;
    for (const Seen& s : w.snapshot()) {
        if (s.id < 5000) {
            EXPECT_EQ(s.id, next_a++);
        } else {
            EXPECT_EQ(s.id, next_b++);
        }
    }
    EXPECT_EQ(next_a, 1000u + kPerProducer);
    EXPECT_EQ(next_b, 5000u + kPerProducer);
    w.wake();  // stopped: harmless
}

// The idle sleep unbounded: a task that found the worker falling asleep and
// did not wake it would never run. Two producers queue one task at a time
// through every way in (add_task, add_urgent_task, try_add_task, add_copy),
// without calling wake() themselves, and await it before the next; the gaps
// end in the poll after a task, around its end and in the sleep. Every task
// runs, and stop() ends the sleeping worker.
TEST_P(IdleSleep, EveryWayInWakesASleepingWorker) {
    ApiServiceWorker::idle_sleep_ns_ = 0;
    Recorder w;
    ASSERT_TRUE(w.initialize());
    prepare(w);
    ASSERT_TRUE(w.start());
    constexpr int kPerProducer = 1500;
    std::atomic<int> done_by[2] = {{0}, {0}};
    std::atomic<bool> failed{false};
    auto produce = [&](int who) {
        const long gaps_ns[] = {0, 2000, 20000, 48000, 52000, 70000, 300000};
        for (int i = 0; i < kPerProducer && !failed.load(); ++i) {
            const int before = w.done.load();
            std::vector<unsigned char> f = make_frame(10, 72, uint64_t(who) << 32 | uint64_t(i));
            Message m = contiguous(f);
            switch ((i + who) % 4) {
                case 0: w.add_task(&m); break;
                case 1: w.add_urgent_task(&m); break;
                case 2:
                    // False (nothing queued) when the other producer took
                    // the slot in between: room is a hint with two.
                    while (!w.try_add_task(&m)) std::this_thread::yield();
                    break;
                default: {
                    unsigned char* copy = ApiServiceWorker::alloc_copy(72);
                    ASSERT_NE(copy, nullptr);
                    std::memcpy(copy, f.data(), 72);
                    w.add_copy(copy);
                }
            }
            // Awaited by spinning, so that the wait itself adds no sleep.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (w.done.load() <= before) {
                if (std::chrono::steady_clock::now() > deadline) {
                    failed = true;
                    ADD_FAILURE() << "task " << i << " of producer " << who << " never ran";
                    return;
                }
                std::this_thread::yield();
            }
            done_by[who].fetch_add(1);
            const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(gaps_ns[(i * 5 + who) % 7]);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
    };
    std::thread a(produce, 0), b(produce, 1);
    a.join();
    b.join();
    ASSERT_FALSE(failed.load());
    EXPECT_EQ(done_by[0].load() + done_by[1].load(), 2 * kPerProducer);
    ASSERT_TRUE(wait_until([&] { return w.done.load() == 2 * kPerProducer; }));
    stop_and_wait(w);
}

// A deferred copy (an order's TCP copy) makes no system call: a sleeping
// worker that registered for it runs it only once wake_deferred() comes (the
// "timer" thread's round); one that did not register is woken at once.
TEST(ApiServiceWorker, DeferredCopyWaitsForTheKickOnlyWhenRegistered) {
    ApiServiceWorker::idle_sleep_ns_ = 0;
    Recorder lazy("lazy"), eager("eager");
    ASSERT_TRUE(lazy.initialize());
    ASSERT_TRUE(eager.initialize());
    ASSERT_TRUE(lazy.accept_deferred());
    ASSERT_TRUE(lazy.start());
    ASSERT_TRUE(eager.start());
    for (Recorder* w : {&lazy, &eager}) {
        ASSERT_TRUE(wait_until([w] { return w->sleeping_.load() != 0; }));
        unsigned char* copy = ApiServiceWorker::alloc_copy(72);
        ASSERT_NE(copy, nullptr);
        std::vector<unsigned char> f = make_frame(10, 72, 1);
        std::memcpy(copy, f.data(), 72);
        w->add_copy_deferred(copy);
    }
    ASSERT_TRUE(wait_until([&] { return eager.done.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(lazy.done.load(), 0) << "woken without the kick";
    ApiServiceWorker::wake_deferred();
    EXPECT_TRUE(wait_until([&] { return lazy.done.load() == 1; }));
    stop_and_wait(lazy);
    stop_and_wait(eager);
}

// A spinning worker never sleeps: over an idle spell it is not switched out
// of its own accord (a sleeping one would be, at least at every bounded
// sleep), and it still runs every task.
TEST(ApiServiceWorker, SpinningWorkerNeverSleeps) {
    ApiServiceWorker::idle_sleep_ns_ = 1000000;  // 1 ms: a sleeper switches 100 times in the spell
    Recorder w;
    ASSERT_TRUE(w.initialize());
    w.set_spin(true);
    ASSERT_TRUE(w.start());
    auto voluntary = [&w] { return trv_test::voluntary_switches(w.tid_.load()); };
    std::vector<unsigned char> f = make_frame(10, 72, 1);
    Message m = contiguous(f);
    w.add_task(&m);
    ASSERT_TRUE(wait_until([&] { return w.done.load() == 1; }));
    const long before = voluntary();
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(voluntary() - before, 5) << "a spinning worker slept";
    EXPECT_EQ(w.sleeping_.load(), 0u);
    w.add_task(&m);
    EXPECT_TRUE(wait_until([&] { return w.done.load() == 2; }));
    stop_and_wait(w);
}

// A worker told to spin on a core the process cannot have (here one the
// host lacks) stays unbound, and an unbound spinner would take a core
// others need: it sleeps when idle instead, and still runs every task.
TEST(ApiServiceWorker, SpinnerWhoseCoreCannotBeHadSleepsWhenIdle) {
    const long host = sysconf(_SC_NPROCESSORS_CONF);
    if (host >= 1023) GTEST_SKIP() << "no core number left that the host lacks";
    ApiServiceWorker::idle_sleep_ns_ = 1000000;  // 1 ms: a sleeper switches 100 times in the spell
    Recorder w;
    ASSERT_TRUE(w.initialize());
    w.set_spin(true);
    w.rebind_cpu_core(1023);
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(wait_until([&] { return !w.spins(); })) << "still spinning unbound";
    const long before = trv_test::voluntary_switches(w.tid_.load());
    ASSERT_GE(before, 0);
    // A sleeper switches 20 times in about 20 ms; a busy host may take longer
    // to run it again each time, so the bound is generous. A spinner makes
    // no switch of its own however long it is given.
    EXPECT_TRUE(wait_until([&] { return trv_test::voluntary_switches(w.tid_.load()) - before >= 20; }))
        << "an unbound worker kept spinning";
    std::vector<unsigned char> f = make_frame(10, 72, 1);
    Message m = contiguous(f);
    w.add_task(&m);
    EXPECT_TRUE(wait_until([&] { return w.done.load() == 1; }));
    stop_and_wait(w);
}

// A worker watching the receiver wakes when new bytes reach a watched
// socket, before any task is queued, and sleeps again once the receiver's
// round has ended or the poll has run out; bytes that stay unread wake it
// once, not at every sleep (a worker woken at every sleep would take a core).
// Unwatched, the same bytes leave it asleep.
TEST(ApiServiceWorker, WatchingWorkerWakesOnceForNewBytesBeforeTheirTask) {
    ApiServiceWorker::idle_sleep_ns_ = 0;  // unbounded: every wake has a cause
    struct Case {
        bool watching;
        const char* name;
    };
    for (const Case c : {Case{true, "watching"}, Case{false, "not watching"}}) {
        SCOPED_TRACE(c.name);
        ReceiverStandIn receiver;
        ASSERT_TRUE(receiver.ok());
        Recorder w;
        ASSERT_TRUE(w.initialize());
        if (c.watching) {
            ASSERT_TRUE(w.watch_receiver(receiver.epoll_fd(), &receiver.rounds));
        }
        ASSERT_TRUE(w.start());
        const int tid = w.tid_.load();
        ASSERT_TRUE(wait_until([&] { return w.sleeping_.load() != 0 && trv_test::voluntary_switches(tid) > 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long asleep = trv_test::voluntary_switches(tid);
        ASSERT_TRUE(receiver.send_byte());
        // Woken, it polls (no round ends here) and then sleeps again: one
        // more switch.
        const bool woke = wait_until([&] { return trv_test::voluntary_switches(tid) > asleep; },
                                     std::chrono::seconds(c.watching ? 20 : 1));
        EXPECT_EQ(woke, c.watching);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long after = trv_test::voluntary_switches(tid);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_LE(trv_test::voluntary_switches(tid) - after, 2) << "unread bytes keep waking the worker";
        EXPECT_EQ(w.done.load(), 0);
        // The task the receiver queues for the bytes still wakes it.
        std::vector<unsigned char> f = make_frame(10, 72, 1);
        Message m = contiguous(f);
        w.add_task(&m);
        receiver.read_all();
        EXPECT_TRUE(wait_until([&] { return w.done.load() == 1; }));
        stop_and_wait(w);
    }
}

// Its task's last step makes a thread of its own core runnable (writes to
// that thread's pipe).
class Waker : public ApiServiceWorker {
public:
    Waker() : ApiServiceWorker("waker") {}
    void do_one_task(Message*) override {
        const ssize_t n = write(pipe_out, "x", 1);
        (void)n;
    }
    int pipe_out = -1;
};

// A worker that shares its core with a thread of the same real-time
// priority (a process pinned to one core, where every library thread runs
// under SCHED_FIFO 21; or the receiver and the report worker given one core
// together) lets that thread run during its poll after a task. A SCHED_FIFO
// thread that only spins keeps its core until it sleeps: the receiver, woken
// by the next frame, waited out the whole poll before it could read it.
// The neighbour notes whether the worker had announced its sleep when it
// got the core. Other processes' real-time threads on that core can delay it
// past the poll, so a few rounds are run; a worker that never gives its core
// away lets it in during none of them.
TEST(ApiServiceWorker, PollAfterATaskLetsAThreadOfItsCoreRun) {
    if (!trv_test::can_go_realtime()) GTEST_SKIP() << "real-time scheduling not permitted";
    ApiServiceWorker::idle_sleep_ns_ = 0;  // unbounded: the worker sleeps only when idle
    const int core = sched_getcpu();
    ASSERT_GE(core, 0);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    Waker w;
    ASSERT_TRUE(w.initialize());
    w.pipe_out = pipe_fds[1];
    w.rebind_cpu_core(core);  // SCHED_FIFO 60 there
    ASSERT_TRUE(w.start());
    constexpr int kRounds = 10;
    std::atomic<int> rounds_read{0}, ran_during_poll{0};
    std::atomic<bool> ready{false};
    std::thread neighbour([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        sched_param fifo{};
        fifo.sched_priority = 60;
        if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0 ||
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) != 0)
            return;
        ready = true;
        char c;
        for (int i = 0; i < kRounds && read(pipe_fds[0], &c, 1) == 1; ++i) {
            if (w.sleeping_.load() == 0) ran_during_poll.fetch_add(1);
            rounds_read.fetch_add(1);
        }
    });
    ASSERT_TRUE(wait_until([&] { return ready.load(); }));
    std::vector<unsigned char> f = make_frame(10, 72, 1);
    Message m = contiguous(f);
    for (int i = 0; i < kRounds; ++i) {
        // Both asleep: the worker in its idle sleep, the neighbour in read.
        ASSERT_TRUE(wait_until([&] { return w.sleeping_.load() != 0 && rounds_read.load() == i; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        w.add_task(&m);
    }
    ASSERT_TRUE(wait_until([&] { return rounds_read.load() == kRounds; }));
    neighbour.join();
    EXPECT_GT(ran_during_poll.load(), 0) << "in none of " << kRounds
                                         << " rounds did the neighbour run before the worker's poll ended";
    stop_and_wait(w);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST(ApiServiceWorker, UninitialisedWorkerDropsTasksSafely) {
    Recorder w;
    std::vector<unsigned char> f = make_frame(10, 80, 1);
    Message m = contiguous(f);
    w.add_task(&m);
    w.add_urgent_task(&m);
    EXPECT_EQ(w.get_first_task(), nullptr);
}

TEST(ApiServiceWorker, InvalidFrameIsNotQueued) {
    Recorder w;
    ASSERT_TRUE(w.initialize());
    std::vector<unsigned char> f = make_frame(10, 40, 1);
    Message m = contiguous(f);
    w.add_task(&m);
    EXPECT_EQ(w.get_first_task(), nullptr);
}

TEST(ApiServiceWorker, DestroyingAWorkerFreesQueuedCopies) {
    auto* w = new Recorder;
    ASSERT_TRUE(w->initialize());
    for (uint64_t i = 0; i < 100; ++i) {
        std::vector<unsigned char> f = make_frame(kCountedCode, 128, i);
        Message m = contiguous(f);
        (i % 2 ? w->add_task(&m) : w->add_urgent_task(&m));
    }
    g_counted_owner.store(static_cast<ApiServiceWorker*>(w));
    delete w;
    g_counted_owner.store(nullptr);
    EXPECT_EQ(g_copies_freed.load(), 100);
}

TEST(ApiServiceWorker, ManyProducersEachTaskRunsOnceInProducerOrder) {
    constexpr int kProducers = 6;
    constexpr uint64_t kPerProducer = 5000;
    Recorder w;
    ASSERT_TRUE(w.initialize());
    ASSERT_TRUE(w.start());
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&w, p] {
            for (uint64_t i = 1; i <= kPerProducer; ++i) {
                std::vector<unsigned char> f = make_frame(10, 72, (uint64_t(p) << 32) | i);
                Message m = contiguous(f);
                w.add_task(&m);
            }
        });
    }
    for (auto& t : producers) t.join();
    ASSERT_TRUE(wait_until([&] { return w.done.load() == int(kProducers * kPerProducer); }));
    stop_and_wait(w);
    std::vector<uint64_t> last(kProducers, 0);
    for (const Seen& s : w.seen) {
        const uint64_t p = s.id >> 32, i = s.id & 0xffffffffu;
        ASSERT_LT(p, uint64_t(kProducers));
        ASSERT_EQ(i, last[p] + 1);
        last[p] = i;
    }
}

}  // namespace
