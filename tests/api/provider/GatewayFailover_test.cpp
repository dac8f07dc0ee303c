// Logins over a gateway list with a gateway that ends the connection before
// it answers the login, against the stand-in counter: the login goes on at
// the next gateway and the user sees one on_login and no on_disconnect. The
// first gateway tried is drawn at random, so every check holds whatever the
// start. Each scenario runs in a forked child (one provider each).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "counter/StandInCounter.h"
#include "support/ForkedScenario.h"
#include "support/TestPeer.h"
#include "support/WaitUntil.h"
#include "trv_api.h"

namespace {

using counter::AccountKind;
using counter::Reply;
using counter::StandInCounter;

constexpr int kRequestTimeout = 20;
const char* const kNoScenario = "the scenario's gateways or log directory could not be made";
const char* const kClosedText = "gateway closed the connection before the login completed";

bool scratch_log_directory() {
    char tmpl[] = "/tmp/trv_gateway_failover_test.XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) return false;
    setenv("TRV_FILE_PATH", dir, 1);
    return true;
}

// How the bad gateway ends the connection.
enum class Ending { EndOfStreamAtAccept, ResetAtAccept, EndOfStreamAtLoginRequest };

// A gateway that ends every connection before answering the login: at once
// after the accept (a listener of our own), or when the login request comes
// (a stand-in counter scripted to close).
class BadGateway {
public:
    explicit BadGateway(Ending ending) : ending_(ending), counter_() {}
    ~BadGateway() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        listener_.close_fd();
    }

    bool start() {
        if (ending_ == Ending::EndOfStreamAtLoginRequest) {
            counter_.script(1030, Reply::close(), -1);
            return counter_.start();
        }
        if (!listener_.open()) return false;
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                const int fd = listener_.accept_one(50);
                if (fd < 0) continue;
                if (ending_ == Ending::ResetAtAccept) {
                    linger l{1, 0};
                    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                }
                close(fd);
                accepted_.fetch_add(1);
            }
        });
        return true;
    }
    uint16_t port() const {
        return ending_ == Ending::EndOfStreamAtLoginRequest ? counter_.port() : ntohs(listener_.addr.sin_port);
    }
    // Connections it ended so far.
    size_t ended() const {
        if (ending_ != Ending::EndOfStreamAtLoginRequest) return accepted_.load();
        return counter_.logins().size();
    }

private:
    Ending ending_;
    StandInCounter counter_;
    testpeer::Listener listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> accepted_{0};
};

class Spi : public nq::TRVTradeSpi {
public:
    void on_login(uint64_t session_id, uint64_t request_id, const nq::trv_error_info_t* error) override {
        if (error == nullptr) {
            session = session_id;
        } else {
            failures.fetch_add(1);
            last_error = *error;
        }
        last_request = request_id;
        logins.fetch_add(1);
    }
    void on_disconnect(uint64_t) override { disconnects.fetch_add(1); }
    std::atomic<uint64_t> session{0}, last_request{0};
    std::atomic<int> logins{0}, failures{0}, disconnects{0};
    nq::trv_error_info_t last_error{};
};

nq::TRVTradeApi* trade_api(const std::vector<uint16_t>& ports, Spi* spi) {
    nq::TRVTradeApi* api = nq::TRVTradeApi::create();
    nq::TRVTradeConfig config;
    EXPECT_TRUE(config.set_local_addr("127.0.0.1", "127.0.0.1"));
    for (uint16_t port : ports) EXPECT_TRUE(config.add_agw_addr("127.0.0.1", port));
    EXPECT_TRUE(api->initialize(&config, spi)) << nq::TRVTradeApi::get_last_error().error_msg;
    return api;
}

struct FailoverCase {
    const char* name;
    Ending ending;
};

void PrintTo(const FailoverCase& c, std::ostream* os) { *os << c.name; }

class GatewayFailover : public ::testing::TestWithParam<FailoverCase> {};

// [bad, healthy]: every login ends in one successful on_login on the healthy
// gateway, well within the request timeout, and no on_disconnect is seen.
TEST_P(GatewayFailover, LoginGoesOnAtTheHealthyGateway) {
    const Ending ending = GetParam().ending;
    trv_test::run_forked_scenario(
        [ending] {
            if (!scratch_log_directory()) return false;
            setenv("TRV_REQUEST_TIMEOUT", std::to_string(kRequestTimeout).c_str(), 1);
            BadGateway bad(ending);
            StandInCounter healthy;
            healthy.add_account({"alice", AccountKind::Normal, 11, 22, ""});
            if (!bad.start() || !healthy.start()) return false;
            static Spi spi;
            nq::TRVTradeApi* api = trade_api({bad.port(), healthy.port()}, &spi);
            constexpr int kRounds = 8;
            for (int round = 1; round <= kRounds; ++round) {
                SCOPED_TRACE(round);
                const auto start = std::chrono::steady_clock::now();
                EXPECT_TRUE(api->login(round, 3, "alice", "pw", "key")) << nq::TRVTradeApi::get_last_error().error_msg;
                EXPECT_TRUE(trv_test::wait_until([&] { return spi.logins.load() >= round; }, kRequestTimeout + 10));
                EXPECT_LT(trv_test::seconds_since(start), double(kRequestTimeout));
                EXPECT_EQ(spi.logins.load(), round);
                EXPECT_EQ(spi.failures.load(), 0) << spi.last_error.error_msg;
                EXPECT_EQ(spi.last_request.load(), uint64_t(round));
                EXPECT_TRUE(api->logout(spi.session.load()));
            }
            EXPECT_EQ(healthy.logins().size(), size_t(kRounds));
            std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // past the sweeps of the lost sessions
            EXPECT_EQ(spi.disconnects.load(), 0);
            EXPECT_EQ(spi.logins.load(), kRounds);
            api->stop();
            return true;
        },
        kNoScenario, 8 * (kRequestTimeout + 10));
}

// [bad, bad]: one on_login with the error that says the gateway closed the
// connection, after both were tried, and no on_disconnect.
TEST_P(GatewayFailover, AllGatewaysClosingEndTheLoginWithOneError) {
    const Ending ending = GetParam().ending;
    trv_test::run_forked_scenario(
        [ending] {
            if (!scratch_log_directory()) return false;
            setenv("TRV_REQUEST_TIMEOUT", std::to_string(kRequestTimeout).c_str(), 1);
            BadGateway first(ending);
            BadGateway second(Ending::EndOfStreamAtLoginRequest);
            if (!first.start() || !second.start()) return false;
            static Spi spi;
            nq::TRVTradeApi* api = trade_api({first.port(), second.port()}, &spi);
            const auto start = std::chrono::steady_clock::now();
            // Both gateways may be seen closed before the call returns (a
            // slow host): the call then fails with the same error.
            const bool started = api->login(7, 3, "alice", "pw", "key");
            nq::trv_error_info_t error = nq::TRVTradeApi::get_last_error();
            if (started) {
                EXPECT_TRUE(trv_test::wait_until([&] { return spi.logins.load() >= 1; }, kRequestTimeout + 10));
                error = spi.last_error;
                EXPECT_EQ(spi.last_request.load(), 7u);
            }
            EXPECT_LT(trv_test::seconds_since(start), double(kRequestTimeout));
            std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // past the sweeps of the lost sessions
            EXPECT_EQ(spi.logins.load(), started ? 1 : 0);
            EXPECT_EQ(spi.failures.load(), started ? 1 : 0);
            EXPECT_EQ(error.error_code_type, 304u);
            EXPECT_STREQ(error.error_msg, kClosedText);
            EXPECT_EQ(spi.disconnects.load(), 0);
            EXPECT_EQ(first.ended(), 1u);
            EXPECT_EQ(second.ended(), 1u);
            api->stop();
            return true;
        },
        kNoScenario, 2 * (kRequestTimeout + 10));
}

// [closing, refused, refused]: the gateways left after the one that closed
// refuse the connection; the login ends with one on_login carrying the error
// (304), long before the request timeout, and no on_disconnect.
TEST(GatewayFailoverRefused, RemainingGatewaysRefusingEndTheLoginWithTheError) {
    trv_test::run_forked_scenario(
        [] {
            if (!scratch_log_directory()) return false;
            setenv("TRV_REQUEST_TIMEOUT", std::to_string(kRequestTimeout).c_str(), 1);
            BadGateway bad(Ending::EndOfStreamAtAccept);
            if (!bad.start()) return false;
            const uint16_t refused = ntohs(testpeer::refused_address().sin_port);
            static Spi spi;
            nq::TRVTradeApi* api = trade_api({bad.port(), refused, refused}, &spi);
            const auto start = std::chrono::steady_clock::now();
            // Every gateway may be seen closed or refusing before the call
            // returns (the one that closes is reached first, or at once): the
            // call then fails with the same error and no on_login comes.
            const bool started = api->login(9, 3, "alice", "pw", "key");
            nq::trv_error_info_t error = nq::TRVTradeApi::get_last_error();
            if (started) {
                EXPECT_TRUE(trv_test::wait_until([&] { return spi.logins.load() >= 1; }, kRequestTimeout + 10));
                error = spi.last_error;
                EXPECT_EQ(spi.last_request.load(), 9u);
            }
            EXPECT_LT(trv_test::seconds_since(start), double(kRequestTimeout) / 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(spi.logins.load(), started ? 1 : 0);
            EXPECT_EQ(spi.failures.load(), started ? 1 : 0);
            EXPECT_EQ(error.error_code_type, 304u) << error.error_msg;
            EXPECT_EQ(spi.disconnects.load(), 0);
            EXPECT_EQ(bad.ended(), 1u);
            api->stop();
            return true;
        },
        kNoScenario, kRequestTimeout + 30);
}

// stop() while a login is still connecting (its gateway's accept queue is
// full, so the handshake never completes): stop returns without waiting for
// the attempt, and the login then fails without on_login.
TEST(GatewayFailoverRefused, StopWhileALoginConnects) {
    trv_test::run_forked_scenario(
        [] {
            if (!scratch_log_directory()) return false;
            setenv("TRV_REQUEST_TIMEOUT", "4", 1);
            testpeer::Listener full;
            if (!full.open() || listen(full.fd, 0) != 0) return false;
            // Fill the accept queue: further handshakes are dropped.
            int fillers[3];
            for (int& f : fillers) {
                f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                connect(f, reinterpret_cast<const sockaddr*>(&full.addr), sizeof full.addr);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            static Spi spi;
            nq::TRVTradeApi* api = trade_api({ntohs(full.addr.sin_port)}, &spi);
            std::atomic<bool> returned{false};
            std::atomic<bool> result{true};
            std::thread login([&] {
                result = api->login(5, 3, "alice", "pw", "key");
                returned = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(returned.load()) << "the login did not wait for its connection";
            const auto start = std::chrono::steady_clock::now();
            api->stop();
            EXPECT_LT(trv_test::seconds_since(start), 3.0) << "stop waited for the connection attempt";
            EXPECT_TRUE(trv_test::wait_until([&] { return returned.load(); }, 30.0));
            login.join();
            EXPECT_FALSE(result.load());
            EXPECT_EQ(spi.logins.load(), 0);
            EXPECT_EQ(spi.disconnects.load(), 0);
            for (int f : fillers) close(f);
            return true;
        },
        kNoScenario, 60);
}

INSTANTIATE_TEST_SUITE_P(Endings, GatewayFailover,
                         ::testing::Values(FailoverCase{"end_of_stream_at_accept", Ending::EndOfStreamAtAccept},
                                           FailoverCase{"reset_at_accept", Ending::ResetAtAccept},
                                           FailoverCase{"end_of_stream_at_login_request",
                                                        Ending::EndOfStreamAtLoginRequest}),
                         [](const ::testing::TestParamInfo<FailoverCase>& info) { return info.param.name; });

}  // namespace
