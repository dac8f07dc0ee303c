// The library as a trading firm deploys it, against the stand-in counter: a
// process pinned to one core with real-time rights, a gateway list with a
// host that drops connection attempts, a program that forks. Each TEST is its
// own process (one provider each); scenarios that could hang run in a forked
// child that is killed at a generous deadline.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "counter/StandInCounter.h"
#include "support/BlackHole.h"
#include "support/ForkedScenario.h"
#include "support/OneCore.h"
#include "support/SampleOrder.h"
#include "support/ScratchFilePath.h"
#include "support/WaitUntil.h"
#include "trv_api.h"

namespace {

using counter::AccountKind;
using counter::StandInCounter;

bool wait_for(const std::function<bool()>& done, double seconds = 20) { return trv_test::wait_until(done, seconds); }

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

class TradeSpi : public nq::TRVTradeSpi {
public:
    void on_login(uint64_t session_id, uint64_t, const nq::trv_error_info_t* error) override {
        if (error == nullptr)
            session = session_id;
        else
            login_failures.fetch_add(1);
        logins.fetch_add(1);
    }
    void on_disconnect(uint64_t) override { disconnects.fetch_add(1); }
    void on_query_assets(uint64_t, uint64_t request_id, const nq::TRVAssetList*, bool is_last,
                         const nq::trv_error_info_t* error) override {
        if (is_last && error == nullptr) answered_query = request_id;
    }
    void on_order_response(uint64_t, const nq::trv_msg_desc_t*, const nq::trv_order_response_t* r) override {
        answered_order = r->xid;
    }
    std::atomic<uint64_t> session{0};
    std::atomic<int> logins{0}, login_failures{0}, disconnects{0};
    std::atomic<uint64_t> answered_query{0}, answered_order{0};
};

class QuoteSpi : public nq::TRVQuoteSpi {
public:
    void on_login(uint64_t session_id, uint64_t, const nq::trv_error_info_t* error) override {
        if (error == nullptr) session = session_id;
        logins.fetch_add(1);
    }
    std::atomic<uint64_t> session{0};
    std::atomic<int> logins{0};
};

nq::trv_order_insert_info_t an_order() { return trv_test::sh_limit_buy(101000, 200); }

// ---- one core, real-time rights ----------------------------------------------

// Pinned to one core with the right to SCHED_FIFO, the creating thread is
// raised to SCHED_FIFO 21 and then starts every service thread: create()
// returns, and a login, an order and a stop follow as on many cores.
TEST(OneCore, StartUpLoginOrderAndStop) {
    trv_test::run_forked_scenario(
        [] {
            if (trv_test::scratch_file_directory("trv_deployment_test").empty()) return false;
            StandInCounter counter;  // its thread is not pinned: only the library's side is
            counter.add_account({"alice", AccountKind::Normal, 11, 22, ""});
            if (!counter.start()) return false;
            if (!trv_test::pin_to_one_core(0)) return false;
            nq::TRVTradeApi* api = nq::TRVTradeApi::create();
            EXPECT_NE(api, nullptr);
            if (api == nullptr) return true;
            nq::TRVTradeConfig config;
            EXPECT_TRUE(config.set_local_addr("127.0.0.1", "127.0.0.1"));
            EXPECT_TRUE(config.add_agw_addr("127.0.0.1", counter.port()));
            static TradeSpi spi;
            EXPECT_TRUE(api->initialize(&config, &spi)) << nq::TRVTradeApi::get_last_error().error_msg;
            EXPECT_TRUE(api->login(1, 3, "alice", "pw", "key"));
            EXPECT_TRUE(wait_for([] { return spi.logins.load() == 1; }));
            EXPECT_NE(spi.session.load(), 0u);
            nq::trv_order_insert_info_t order = an_order();
            const uint64_t xid = api->insert_order(spi.session.load(), &order);
            EXPECT_NE(xid, 0u) << nq::TRVTradeApi::get_last_error().error_msg;
            EXPECT_TRUE(wait_for([&] { return spi.answered_order.load() == xid; }));
            api->stop();
            return true;
        },
        trv_test::kNoRealtimeRight, 60);
}

// ---- a gateway that drops connection attempts ---------------------------------

// Only such gateways: the login fails within its request timeout, as for a
// refused connection; meanwhile a login of another API and stops are not held
// up, since no lock is held while waiting on the network.
TEST(DroppedConnection, LoginFailsInTimeAndHoldsUpNothingElse) {
    trv_test::BlackHole hole;
    if (!hole.open()) GTEST_SKIP() << trv_test::kNoBlackHole;
    trv_test::run_forked_scenario(
        [&hole] {
            const std::string dir = trv_test::scratch_file_directory("trv_deployment_test");
            if (dir.empty()) return false;
            setenv("TRV_REQUEST_TIMEOUT", "12", 1);
            StandInCounter counter;
            counter.add_account({"md", AccountKind::Normal, 31, 0, ""});
            if (!counter.start()) return false;

            nq::TRVTradeApi* trade = nq::TRVTradeApi::create();
            nq::TRVTradeConfig trade_config;
            EXPECT_TRUE(trade_config.set_local_addr("127.0.0.1", "127.0.0.1"));
            char host[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &hole.addr.sin_addr, host, sizeof host);
            for (int i = 0; i < 4; ++i) EXPECT_TRUE(trade_config.add_agw_addr(host, ntohs(hole.addr.sin_port)));
            static TradeSpi trade_spi;
            EXPECT_TRUE(trade->initialize(&trade_config, &trade_spi));
            nq::TRVQuoteApi* quote = nq::TRVQuoteApi::create();
            nq::TRVQuoteConfig quote_config;
            EXPECT_TRUE(quote_config.set_local_addr("127.0.0.1", "127.0.0.1"));
            EXPECT_TRUE(quote_config.add_agw_addr("127.0.0.1", counter.port()));
            static QuoteSpi quote_spi;
            EXPECT_TRUE(quote->initialize(&quote_config, &quote_spi));

            std::atomic<bool> login_returned{false};
            bool login_result = true;
            nq::trv_error_info_t login_error{};
            double login_took = 0;
            std::thread login([&] {
                const auto start = std::chrono::steady_clock::now();
                login_result = trade->login(1, 3, "alice", "pw", "key");
                login_error = nq::TRVTradeApi::get_last_error();
                login_took = trv_test::seconds_since(start);
                login_returned = true;
            });
            // The trading login is connecting: its attempt waits beside the
            // hole's own.
            EXPECT_TRUE(wait_for([&hole] { return hole.pending_attempts() >= 2; }, 6));

            // Failure bounds far below the 12 s the trading login connects for.
            auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(quote->login(1, 4, "md", "pw", "key"));
            EXPECT_LT(trv_test::seconds_since(start), 6.0) << "a login of another API waited for the connection";
            EXPECT_TRUE(wait_for([] { return quote_spi.logins.load() == 1; }, 6));
            EXPECT_NE(quote_spi.session.load(), 0u);
            start = std::chrono::steady_clock::now();
            quote->stop();
            EXPECT_LT(trv_test::seconds_since(start), 6.0) << "a stop of another API waited for the connection";
            start = std::chrono::steady_clock::now();
            trade->stop();
            EXPECT_LT(trv_test::seconds_since(start), 6.0) << "the stop waited for the connection";
            EXPECT_FALSE(login_returned.load()) << "the attempts were not made";

            EXPECT_TRUE(wait_for([&] { return login_returned.load(); }, 12 + 10)) << "login outlasted its timeout";
            login.join();
            EXPECT_FALSE(login_result);
            EXPECT_EQ(login_error.error_code_type, 304u);
            EXPECT_STREQ(login_error.error_msg,
                         "connect to AGW failed: { request_id = 1, account_name = alice, client_id = 3 }");
            EXPECT_LT(login_took, 12 + 3.0);
            EXPECT_EQ(trade_spi.logins.load(), 0) << "a login that returned false reports nothing";
            EXPECT_TRUE(wait_for(
                [&] {
                    return count_of(trv_test::read_library_logs(dir),
                                    "[ERROR] socket connect fail(Connection timed out).") >= 4;
                },
                5))
                << trv_test::read_library_logs(dir);
            return true;
        },
        "the scenario's counter or log directory could not be made", 60);
}

// A list with such a gateway and a working one: whatever the start, the login
// reaches the working gateway and ends with on_login within the request
// timeout.
TEST(DroppedConnection, LoginPassesOverTheGatewayWithinTheRequestTimeout) {
    trv_test::BlackHole hole;
    if (!hole.open()) GTEST_SKIP() << trv_test::kNoBlackHole;
    trv_test::run_forked_scenario(
        [&hole] {
            if (trv_test::scratch_file_directory("trv_deployment_test").empty()) return false;
            setenv("TRV_REQUEST_TIMEOUT", "4", 1);
            StandInCounter counter;
            counter.add_account({"alice", AccountKind::Normal, 11, 22, ""});
            if (!counter.start()) return false;
            nq::TRVTradeApi* trade = nq::TRVTradeApi::create();
            nq::TRVTradeConfig config;
            EXPECT_TRUE(config.set_local_addr("127.0.0.1", "127.0.0.1"));
            char host[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &hole.addr.sin_addr, host, sizeof host);
            EXPECT_TRUE(config.add_agw_addr(host, ntohs(hole.addr.sin_port)));
            EXPECT_TRUE(config.add_agw_addr("127.0.0.1", counter.port()));
            static TradeSpi spi;
            EXPECT_TRUE(trade->initialize(&config, &spi));
            for (int round = 1; round <= 6; ++round) {
                SCOPED_TRACE(round);
                const auto start = std::chrono::steady_clock::now();
                EXPECT_TRUE(trade->login(round, 3, "alice", "pw", "key"))
                    << nq::TRVTradeApi::get_last_error().error_msg;
                EXPECT_TRUE(wait_for([&] { return spi.logins.load() == round; }, 4 + 3));
                EXPECT_LT(trv_test::seconds_since(start), 4 + 3.0);
                EXPECT_EQ(spi.login_failures.load(), 0);
                EXPECT_TRUE(trade->logout(spi.session.load()));
            }
            trade->stop();
            return true;
        },
        "the scenario's counter or log directory could not be made", 60);
}

// ---- fork ----------------------------------------------------------------------

constexpr int kRefusedCalls = 20000;
constexpr uint64_t kParentIds = 1000000;  // session ids of the parent's refused calls
constexpr uint64_t kChildIds = 3000000;   // ... and of the child's

TradeSpi g_fork_spi;
nq::TRVTradeApi* g_fork_api = nullptr;
int g_in_fork_child = 0;

// A child of a logged-in program logs out, stops (from an atexit handler as
// well) and makes many calls: every call is refused, and the parent's session
// and log are untouched: its next query and order are answered, and every
// line it logged meanwhile is in its file.
TEST(Fork, ChildLeavesTheParentsSessionAndLogAlone) {
    const std::string dir = trv_test::scratch_file_directory("trv_deployment_test");
    ASSERT_FALSE(dir.empty());
    StandInCounter counter;
    counter.add_account({"alice", AccountKind::Normal, 11, 22, ""});
    ASSERT_TRUE(counter.start());
    g_fork_api = nq::TRVTradeApi::create();
    nq::TRVTradeConfig config;
    ASSERT_TRUE(config.set_local_addr("127.0.0.1", "127.0.0.1"));
    ASSERT_TRUE(config.add_agw_addr("127.0.0.1", counter.port()));
    ASSERT_TRUE(g_fork_api->initialize(&config, &g_fork_spi));
    ASSERT_TRUE(g_fork_api->login(1, 3, "alice", "pw", "key"));
    ASSERT_TRUE(wait_for([] { return g_fork_spi.logins.load() == 1; }));
    const uint64_t session = g_fork_spi.session.load();
    ASSERT_NE(session, 0u);

    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        g_in_fork_child = 1;
        std::atexit([] { g_fork_api->stop(); });
        int failures = 0;
        const auto refused = [&](bool result) {
            const nq::trv_error_info_t e = nq::TRVTradeApi::get_last_error();
            if (result || e.error_code_type != 304 ||
                std::strstr(e.error_msg, "api not available in a forked child process") == nullptr) {
                if (++failures <= 5)
                    std::printf("child: not refused as expected: %d %lu %s\n", int(result),
                                (unsigned long)e.error_code_type, e.error_msg);
            }
        };
        refused(g_fork_api->logout(session));
        for (int i = 0; i < kRefusedCalls; ++i) refused(g_fork_api->query_assets(kChildIds + i, 1));
        nq::trv_order_insert_info_t order = an_order();
        refused(g_fork_api->insert_order(session, &order) != 0);
        g_fork_api->stop();
        refused(false);
        std::fflush(nullptr);
        std::exit(failures == 0 ? 0 : 1);  // the atexit stop runs too
    }
    // The parent's own refused calls, logged while the child runs, by the
    // thread that forked: the child's copy of it has the same log block.
    for (int i = 0; i < kRefusedCalls; ++i) g_fork_api->query_assets(kParentIds + i, 1);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the child did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "the child died with signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a call in the child was not refused (see its output)";

    // The parent's session is whole.
    ASSERT_TRUE(g_fork_api->query_assets(session, 77)) << nq::TRVTradeApi::get_last_error().error_msg;
    EXPECT_TRUE(wait_for([] { return g_fork_spi.answered_query.load() == 77; })) << "the query was not answered";
    nq::trv_order_insert_info_t order = an_order();
    const uint64_t xid = g_fork_api->insert_order(session, &order);
    ASSERT_NE(xid, 0u) << nq::TRVTradeApi::get_last_error().error_msg;
    EXPECT_TRUE(wait_for([&] { return g_fork_spi.answered_order.load() == xid; })) << "the order was not answered";
    EXPECT_EQ(g_fork_spi.disconnects.load(), 0);

    // The parent's log holds each of its lines once, and none of the child's;
    // the lines its repeat limit left out are counted in its reports.
    const std::string head = "query assets error, get session failed: { session_id = ";
    std::map<uint64_t, int> lines;  // session id -> lines naming it
    size_t parents = 0;             // the parent's lines written or left out
    const auto read_lines = [&] {
        lines.clear();
        const std::string log = trv_test::read_library_logs(dir);
        for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1))
            ++lines[std::strtoull(log.c_str() + at + head.size(), nullptr, 10)];
        parents = trv_test::lines_left_out(log, "query assets error, get session failed: {");
        for (const auto& line : lines) parents += line.first >= kParentIds && line.first < kChildIds;
        return log;
    };
    EXPECT_TRUE(wait_for([&] {
        read_lines();
        return parents >= size_t(kRefusedCalls);
    })) << "lines of the parent lost: "
        << parents << " of " << kRefusedCalls << " written or counted";
    const std::string log = read_lines();
    size_t doubled = 0, child = 0;
    for (const auto& line : lines) {
        doubled += line.first >= kParentIds && line.first < kChildIds && line.second != 1;
        child += line.first >= kChildIds;
    }
    EXPECT_EQ(parents, size_t(kRefusedCalls)) << "lines of the parent lost or counted twice";
    EXPECT_EQ(doubled, 0u) << "lines of the parent doubled";
    EXPECT_EQ(child, 0u) << "the child wrote into the parent's log";
    EXPECT_EQ(count_of(log, "forked child"), 0u) << "the child wrote into the parent's log";
    g_fork_api->stop();
}

}  // namespace

// The leak check of the ASan build, at the forked child's exit: what the
// parent's threads hold (the counter's, the library's) is not the child's
// leak, since those threads are not in the child.
extern "C" __attribute__((visibility("default"), used)) int __lsan_is_turned_off() { return g_in_fork_child; }
