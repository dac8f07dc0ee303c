// A program's mistakes at the facades get a clear error and send nothing:
// credentials that are null or longer than their field (never cut, never
// read past the field), callback objects that are null, the start-of-day
// look-ups on sessions that are not the caller's, a quote thread bound to a
// core the host does not have. The three facades are logged in side by side
// to the stand-in counter, which shows what reached it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ThreeFacades.h"
#include "counter/StandInCounter.h"
#include "support/ScratchFilePath.h"
#include "support/WaitUntil.h"
#include "trv_api.h"

namespace {

using counter::AccountKind;
using counter::StandInCounter;
using facade_test::ThreeFacades;
using facade_test::wait_for;

std::string last_message() { return nq::TRVTradeApi::get_last_error().error_msg; }
uint64_t last_type() { return nq::TRVTradeApi::get_last_error().error_code_type; }

// Text of n characters in a heap block of exactly n bytes, without a
// terminator: a read past the field is a read past the block.
std::unique_ptr<char[]> unterminated(size_t n, char c) {
    std::unique_ptr<char[]> text(new char[n]);
    std::fill(text.get(), text.get() + n, c);
    return text;
}

// A call the library must refuse, its error type and its whole text.
struct Refusal {
    std::function<bool()> call;
    uint64_t type;
    std::string text;
};

void expect_refused(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(last_type(), c.type);
        EXPECT_EQ(last_message(), c.text);
    }
}

class FacadeBadInput : public ThreeFacades {
protected:
    FacadeBadInput() : ThreeFacades("trv_facade_bad_input") {}
    // A proxy account, which authorises others with auth_trade.
    void add_accounts() override { counter_.add_account({"broker", AccountKind::Proxy, 14, 25, ""}); }

    // What the counter has seen: its logins, and the frames of its last
    // login's session (heartbeats left out).
    size_t logins_seen() const { return counter_.logins().size(); }
    size_t last_session_frames() const { return counter_.codes(counter_.logins().back().session).size(); }
};

// Null or over-long account names, passwords and keys, on every way that
// sends them: refused (305 for logins, 309 for an authorisation) with a text
// naming the field, and nothing reaches the counter. A name cut to its field
// would log in as another account.
TEST_F(FacadeBadInput, CredentialsThatDoNotFitTheirFieldAreRefusedNotCut) {
    const std::string a65(65, 'a'), a100k(100000, 'a'), p129(129, 'p'), k256(256, 'k');
    // A proxy account, which authorises others with auth_trade.
    ASSERT_TRUE(trade_->login(4, 1, "broker", "pw", "key", nullptr));
    ASSERT_TRUE(wait_for([&] { return trade_spi_.ends.logins.load() == 2; }));
    const uint64_t s = trade_spi_.ends.session;
    const std::string in_login = ": { request_id = 9, client_id = 4 }";
    const std::string in_privileged_login = ": { request_id = 9, client_id = 0 }";
    const std::string in_auth = ": { session_id = " + std::to_string(s) + ", request_id = 9 }";
    const std::vector<Refusal> cases = {
        {[&] { return trade_->login(9, 4, nullptr, "pw", "key"); }, 305,
         "login error, account_name is null" + in_login},
        {[&] { return trade_->login(9, 4, "trader", nullptr, "key"); }, 305,
         "login error, password is null" + in_login},
        {[&] { return trade_->login(9, 4, "trader", "pw", nullptr); }, 305, "login error, pub_key is null" + in_login},
        {[&] { return trade_->login(9, 4, a65.c_str(), "pw", "key"); }, 305,
         "login error, account_name longer than 64 characters" + in_login},
        {[&] { return trade_->login(9, 4, a100k.c_str(), "pw", "key"); }, 305,
         "login error, account_name longer than 64 characters" + in_login},
        {[&] { return trade_->login(9, 4, "trader", p129.c_str(), "key"); }, 305,
         "login error, password longer than 128 characters" + in_login},
        {[&] { return trade_->login(9, 4, "trader", "pw", k256.c_str()); }, 305,
         "login error, pub_key longer than 255 characters" + in_login},
        {[&] { return quote_->login(9, 4, a65.c_str(), "pw", "key"); }, 305,
         "login error, account_name longer than 64 characters" + in_login},
        {[&] { return quote_->login(9, 4, "watcher", nullptr, "key"); }, 305,
         "login error, password is null" + in_login},
        {[&] { return privilege_->login(9, a65.c_str(), "pw", "key"); }, 305,
         "login error, account_name longer than 64 characters" + in_privileged_login},
        {[&] { return privilege_->login(9, "admin", "pw", nullptr); }, 305,
         "login error, pub_key is null" + in_privileged_login},
        {[&] { return trade_->auth_trade(s, 9, nullptr, "pw", "key"); }, 309,
         "auth error, account_name is null" + in_auth},
        {[&] { return trade_->auth_trade(s, 9, "client", nullptr, "key"); }, 309,
         "auth error, password is null" + in_auth},
        {[&] { return trade_->auth_trade(s, 9, a100k.c_str(), "pw", "key"); }, 309,
         "auth error, account_name longer than 64 characters" + in_auth},
        {[&] { return trade_->auth_trade(s, 9, "client", p129.c_str(), "key"); }, 309,
         "auth error, password longer than 128 characters" + in_auth},
    };
    const size_t logins = logins_seen();
    const size_t frames = last_session_frames();
    expect_refused(cases);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(logins_seen(), logins);
    EXPECT_EQ(last_session_frames(), frames);
    EXPECT_EQ(counter_.sessions().size(), 4u);
}

// Credentials that fill their field without a terminator are read no
// further than the field (the sanitizer build sees any byte past it).
TEST_F(FacadeBadInput, UnterminatedCredentialsAreNeverReadPastTheirField) {
    const auto account = unterminated(65, 'w');
    const auto password = unterminated(129, 'p');
    const auto key = unterminated(256, 'k');
    EXPECT_FALSE(quote_->login(5, 2, account.get(), "pw", "key"));
    EXPECT_EQ(last_message(), "login error, account_name longer than 64 characters: { request_id = 5, client_id = 2 }");
    EXPECT_FALSE(trade_->login(6, 1, "trader", password.get(), "key"));
    EXPECT_EQ(last_message(), "login error, password longer than 128 characters: { request_id = 6, client_id = 1 }");
    EXPECT_FALSE(trade_->login(7, 1, "trader", "pw", key.get()));
    EXPECT_EQ(last_message(), "login error, pub_key longer than 255 characters: { request_id = 7, client_id = 1 }");
    ASSERT_TRUE(trade_->login(4, 1, "broker", "pw", "key", nullptr));
    ASSERT_TRUE(wait_for([&] { return trade_spi_.ends.logins.load() == 2; }));
    EXPECT_FALSE(trade_->auth_trade(trade_spi_.ends.session, 8, account.get(), "pw", "key"));
    EXPECT_EQ(last_type(), 309u);
    EXPECT_EQ(last_message(), "auth error, account_name longer than 64 characters: { session_id = " +
                                  std::to_string(trade_spi_.ends.session) + ", request_id = 8 }");
}

// A security code longer than the 8 characters its query field holds is
// refused, not cut to another security's code, and nothing is sent.
TEST_F(FacadeBadInput, QueryCodesLongerThanTheirFieldAreRefusedNotCut) {
    const uint64_t s = trade_spi_.ends.session;
    const uint64_t p = privilege_spi_.ends.session;
    const uint64_t q = quote_spi_.ends.session;
    nq::trv_order_query_param_t param{};
    std::memcpy(param.security_code, "600000123", sizeof param.security_code);  // no terminator
    auto text = [](const char* op, uint64_t session, uint64_t request) {
        return std::string(op) +
               " error, security_code longer than 8 characters: { session_id = " + std::to_string(session) +
               ", request_id = " + std::to_string(request) + " }";
    };
    const std::vector<Refusal> cases = {
        {[&] { return trade_->query_positions(s, 21, "600000123"); }, 309, text("query positions", s, 21)},
        {[&] { return trade_->query_init_positions(s, 22, "6000001234", nq::ExchangeIndex::SH); }, 309,
         text("query init positions", s, 22)},
        {[&] { return trade_->query_orders(s, 23, &param); }, 309, text("query orders", s, 23)},
        {[&] { return privilege_->query_brief_positions(p, 24, "600000123", nq::ExchangeIndex::SH); }, 309,
         text("query brief positions", p, 24)},
        {[&] { return quote_->query_level1_quote(q, 25, nq::ExchangeIndex::SH, "600000123"); }, 310,
         text("query l1 quote", q, 25)},
    };
    auto all_frames = [&] {
        size_t n = 0;
        for (const auto& login : counter_.logins()) n += counter_.codes(login.session).size();
        return n;
    };
    const size_t frames = all_frames();
    expect_refused(cases);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(all_frames(), frames);
    // An 8-character code still goes.
    EXPECT_TRUE(trade_->query_positions(s, 26, "60000012")) << last_message();
    EXPECT_TRUE(wait_for([&] { return all_frames() > frames; }));
}

// The start-of-day look-ups fail as get_account_index does: null with 307
// for an unknown, stale, foreign or stopped session and for a trade token
// that is not the session's.
TEST_F(FacadeBadInput, StartOfDayLookUpsOnSessionsNotTheCallersSet307) {
    const uint64_t s = trade_spi_.ends.session;
    ASSERT_NE(trade_->get_init_assets(s), nullptr) << last_message();
    ASSERT_NE(trade_->get_init_positions(s), nullptr) << last_message();
    const uint64_t stale = s ^ (uint64_t(1) << 16);
    const uint64_t quote = quote_spi_.ends.session;
    const uint64_t privileged = privilege_spi_.ends.session;
    auto text = [](const char* what, const char* why, uint64_t session, uint64_t token) {
        return std::string("get init ") + what + " error, " + why + ": { session_id = " + std::to_string(session) +
               ", trade_token = " + std::to_string(token) + " }";
    };
    struct Case {
        nq::TRVTradeApi* facade;
        uint64_t session;
        uint64_t token;
        const char* why;
    };
    const Case cases[] = {
        {trade_, 12345, 0, "get session failed"},
        {trade_, stale, 0, "get session failed"},
        {trade_, quote, 0, "get session failed"},
        {trade_, privileged, 0, "get session failed"},
        {trade_, s, 999, "invalid trade_token"},
        {privilege_, privileged, 0, "no trade_token of the session's own account"},
    };
    for (const Case& c : cases) {
        for (const char* what : {"assets", "positions"}) {
            SCOPED_TRACE(text(what, c.why, c.session, c.token));
            const bool found = std::string(what) == "assets"
                                   ? c.facade->get_init_assets(c.session, c.token) != nullptr
                                   : c.facade->get_init_positions(c.session, c.token) != nullptr;
            EXPECT_FALSE(found);
            EXPECT_EQ(last_type(), 307u);
            EXPECT_EQ(last_message(), text(what, c.why, c.session, c.token));
        }
    }
    trade_->stop();
    EXPECT_EQ(trade_->get_init_assets(s), nullptr);
    EXPECT_EQ(last_message(), text("assets", "get session failed", s, 0));
    EXPECT_EQ(trade_->get_init_positions(s), nullptr);
    EXPECT_EQ(last_message(), text("positions", "get session failed", s, 0));
}

// A quote thread bound to a core the host does not have is refused before
// any thread starts.
TEST_F(FacadeBadInput, QuoteThreadOnACoreTheHostDoesNotHaveIsRefused) {
    nq::quote_thread_t thread{};
    thread.mc_count = 0;
    for (int core : {100000, -2}) {
        thread.cpu_affinity = core;
        EXPECT_FALSE(quote_->subscribe_quote(quote_spi_.ends.session, 1, &thread, nq::RX_MODE_SOCKET)) << core;
        EXPECT_EQ(last_type(), 310u);
        EXPECT_EQ(last_message().rfind("subscribe quote error, invalid cpu_affinity: { thread = 0, cpu_affinity = " +
                                           std::to_string(core) + ", processors = ",
                                       0),
                  0u)
            << last_message();
    }
    EXPECT_FALSE(quote_->unsubscribe_quote(quote_spi_.ends.session));
    EXPECT_EQ(last_message(), "quote not subscribed");
}

// A null callback object would lose every answer of its interface: each
// initialize refuses it (301), and the interface can still be initialised.
TEST(FacadeInitialize, NullCallbackObjectIsRefusedOnEveryInterface) {
    ASSERT_TRUE(trv_test::use_scratch_file_path("trv_facade_null_spi"));
    nq::TRVTradeConfig trade_config;
    nq::TRVQuoteConfig quote_config;
    nq::TRVPrivilegeConfig privilege_config;
    ASSERT_TRUE(trade_config.set_local_addr("127.0.0.1", "127.0.0.1"));
    ASSERT_TRUE(quote_config.set_local_addr("127.0.0.1", "127.0.0.1"));
    ASSERT_TRUE(privilege_config.set_local_addr("127.0.0.1", "127.0.0.1"));
    nq::TRVTradeApi* trade = nq::TRVTradeApi::create();
    nq::TRVQuoteApi* quote = nq::TRVQuoteApi::create();
    nq::TRVPrivilege* privilege = nq::TRVPrivilege::create();
    EXPECT_FALSE(trade->initialize(&trade_config, nullptr));
    EXPECT_EQ(last_type(), 301u);
    EXPECT_EQ(last_message(), "trade spi is null");
    EXPECT_FALSE(quote->initialize(&quote_config, nullptr));
    EXPECT_EQ(last_type(), 301u);
    EXPECT_EQ(last_message(), "quote spi is null");
    EXPECT_FALSE(privilege->initialize(&privilege_config, nullptr));
    EXPECT_EQ(last_type(), 301u);
    EXPECT_EQ(last_message(), "privilege spi is null");
    static nq::TRVTradeSpi trade_spi;
    static nq::TRVQuoteSpi quote_spi;
    static nq::TRVPrivilegeSpi privilege_spi;
    EXPECT_TRUE(trade->initialize(&trade_config, &trade_spi)) << last_message();
    EXPECT_TRUE(quote->initialize(&quote_config, &quote_spi)) << last_message();
    EXPECT_TRUE(privilege->initialize(&privilege_config, &privilege_spi)) << last_message();
    privilege->stop();
    quote->stop();
    trade->stop();
}

}  // namespace
