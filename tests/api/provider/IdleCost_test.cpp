// What a logged-in, idle process costs: the library's queue workers (the
// three "msg_handler" workers, "mio_sender" and "delay_sender") sleep until a
// producer wakes them instead of polling their queues. Counted from /proc
// (context switches and time on a CPU per thread) over a few idle seconds,
// with bounds far above what sleeping workers cost and far below what
// polling ones did. Each TEST is its own process (one provider each).
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "counter/StandInCounter.h"
#include "support/ScratchFilePath.h"
#include "support/ThreadStats.h"
#include "support/WaitUntil.h"
#include "trv_api.h"

namespace {

class LoginSpi : public nq::TRVTradeSpi {
public:
    void on_login(uint64_t session_id, uint64_t, const nq::trv_error_info_t* error) override {
        if (error == nullptr) session = session_id;
        ++logins;
    }
    std::atomic<uint64_t> session{0};
    std::atomic<int> logins{0};
};

// The library brought up and logged in to `counter` with one trading
// session, which then idles.
void log_in(counter::StandInCounter& counter, nq::TRVTradeApi** trade) {
    ASSERT_TRUE(trv_test::use_scratch_file_path("trv_idle_cost_test"));
    counter.add_account({"alice", counter::AccountKind::Normal, 11, 22, ""});
    ASSERT_TRUE(counter.start());
    static LoginSpi* spi = new LoginSpi;  // outlives the test: callbacks may still come
    *trade = nq::TRVTradeApi::create();
    ASSERT_NE(*trade, nullptr);
    static nq::TRVTradeConfig config;
    ASSERT_TRUE(config.set_local_addr("127.0.0.1", "127.0.0.1"));
    ASSERT_TRUE(config.add_agw_addr("127.0.0.1", counter.port()));
    ASSERT_TRUE((*trade)->initialize(&config, spi));
    ASSERT_TRUE((*trade)->login(1, 3, "alice", "pw", "key"));
    ASSERT_TRUE(trv_test::wait_until([&] { return spi->logins.load() > 0; }, 20));
    ASSERT_NE(spi->session.load(), 0u);
}

TEST(IdleCost, IdleQueueWorkersWakeRarelyAndCostAlmostNothing) {
    counter::StandInCounter counter;
    nq::TRVTradeApi* trade = nullptr;
    log_in(counter, &trade);
    if (HasFatalFailure()) return;
    // Past the login's own traffic and the poll that follows each task.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    constexpr double kSeconds = 3;
    const auto before = trv_test::read_thread_stats();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    const auto after = trv_test::read_thread_stats();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto cost = trv_test::cost_between(before, after);

    int threads = 0;
    uint64_t switches = 0, cpu_ns = 0;
    for (const char* name : {"msg_handler", "mio_sender", "delay_sender"}) {
        auto it = cost.find(name);
        ASSERT_NE(it, cost.end()) << name;
        threads += it->second.threads;
        switches += it->second.switches;
        cpu_ns += it->second.cpu_ns;
        std::printf("%-13s threads %d, wake-ups %.0f/s, cpu %.3f %%\n", name, it->second.threads,
                    double(it->second.switches) / wall, 100.0 * double(it->second.cpu_ns) / (wall * 1e9));
    }
    EXPECT_EQ(threads, 5);
    // Sleeping workers: about 10 bounded sleeps a second each plus a
    // heartbeat's write; polling ones woke about 10,000 times a second each.
    EXPECT_LE(double(switches) / wall, 400.0);
    // A tenth of a core would be a worker that polls; sanitizers included.
    EXPECT_LE(double(cpu_ns) / (wall * 1e9), 0.10);
    trade->stop();
}

// TRV_RECEIVER_CPU_CORE and TRV_REPORT_CPU_CORE: "msg_receiver" and one
// "msg_handler" (the report worker) are bound to the two cores, keep the
// normal policy there, and spin: while the process idles they do not wait
// of their own accord, where a sleeping receiver would about 1000 times a
// second. The same when the program keeps its own threads, the creating one
// included, off those cores, as a program giving cores away does.
class GivenCores : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(IdleCost, GivenCores, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& i) {
    return i.param ? "program_kept_off_them" : "program_on_every_core";
});

TEST_P(GivenCores, TheReceiverAndTheReportWorkerSpinOnThem) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) cores.push_back(c);
    if (cores.size() < (GetParam() ? 3u : 2u)) GTEST_SKIP() << "too few cores";
    const int receiver_core = cores[cores.size() - 2], report_core = cores.back();
    setenv("TRV_RECEIVER_CPU_CORE", std::to_string(receiver_core).c_str(), 1);
    setenv("TRV_REPORT_CPU_CORE", std::to_string(report_core).c_str(), 1);
    if (GetParam()) {
        cpu_set_t own = allowed;
        CPU_CLR(receiver_core, &own);
        CPU_CLR(report_core, &own);
        ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
    }
    counter::StandInCounter counter;
    nq::TRVTradeApi* trade = nullptr;
    log_in(counter, &trade);
    if (HasFatalFailure()) return;

    // The threads bound to each core, by name.
    auto bound_to = [](int tid) {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(tid, sizeof set, &set) != 0 || CPU_COUNT(&set) != 1) return -1;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) return c;
        return -1;
    };
    const auto before = trv_test::read_thread_stats();
    int receiver_tid = 0, report_tid = 0;
    for (const auto& kv : before) {
        if (kv.second.name == "msg_receiver" && bound_to(kv.first) == receiver_core) receiver_tid = kv.first;
        if (kv.second.name == "msg_handler" && bound_to(kv.first) == report_core) {
            EXPECT_EQ(report_tid, 0) << "one report worker";
            report_tid = kv.first;
        }
    }
    ASSERT_NE(receiver_tid, 0) << "msg_receiver not bound to core " << receiver_core;
    ASSERT_NE(report_tid, 0) << "no msg_handler bound to core " << report_core;
    EXPECT_EQ(sched_getscheduler(receiver_tid), SCHED_OTHER);
    EXPECT_EQ(sched_getscheduler(report_tid), SCHED_OTHER);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto after = trv_test::read_thread_stats();
    for (int tid : {receiver_tid, report_tid}) {
        const uint64_t waits = after.at(tid).voluntary - before.at(tid).voluntary;
        EXPECT_LE(waits, 20u) << before.at(tid).name << " waited " << waits << " times in a second";
    }
    trade->stop();
}

}  // namespace
