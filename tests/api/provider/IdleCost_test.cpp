// What a logged-in, idle process costs: the library's queue workers (the
// three "msg_handler" workers, "mio_sender" and "delay_sender") sleep until a
// producer wakes them instead of polling their queues. Counted from /proc
// (context switches and time on a CPU per thread) over a few idle seconds,
// with bounds far above what sleeping workers cost and far below what
// polling ones did. Each TEST is its own process (one provider each).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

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

TEST(IdleCost, IdleQueueWorkersWakeRarelyAndCostAlmostNothing) {
    ASSERT_TRUE(trv_test::use_scratch_file_path("trv_idle_cost_test"));
    counter::StandInCounter counter;
    counter.add_account({"alice", counter::AccountKind::Normal, 11, 22, ""});
    ASSERT_TRUE(counter.start());
    static LoginSpi* spi = new LoginSpi;  // outlives the test: callbacks may still come
    nq::TRVTradeApi* trade = nq::TRVTradeApi::create();
    ASSERT_NE(trade, nullptr);
    nq::TRVTradeConfig config;
    ASSERT_TRUE(config.set_local_addr("127.0.0.1", "127.0.0.1"));
    ASSERT_TRUE(config.add_agw_addr("127.0.0.1", counter.port()));
    ASSERT_TRUE(trade->initialize(&config, spi));
    ASSERT_TRUE(trade->login(1, 3, "alice", "pw", "key"));
    ASSERT_TRUE(trv_test::wait_until([&] { return spi->logins.load() > 0; }, 20));
    ASSERT_NE(spi->session.load(), 0u);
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

}  // namespace
