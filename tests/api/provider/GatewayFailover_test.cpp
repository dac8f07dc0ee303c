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

INSTANTIATE_TEST_SUITE_P(Endings, GatewayFailover,
                         ::testing::Values(FailoverCase{"end_of_stream_at_accept", Ending::EndOfStreamAtAccept},
                                           FailoverCase{"reset_at_accept", Ending::ResetAtAccept},
                                           FailoverCase{"end_of_stream_at_login_request",
                                                        Ending::EndOfStreamAtLoginRequest}),
                         [](const ::testing::TestParamInfo<FailoverCase>& info) { return info.param.name; });

}  // namespace
