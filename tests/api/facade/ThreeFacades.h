// The three facades of one process, each with its callback object, logged in
// side by side to the stand-in counter: "trader" on the trading facade,
// "watcher" on the market-data facade, "admin" on the privileged facade. A
// test fixture derives from it, names its log directory and may add
// accounts of its own before the counter starts.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <functional>

#include "counter/StandInCounter.h"
#include "support/ScratchFilePath.h"
#include "support/WaitUntil.h"
#include "trv_api.h"

namespace facade_test {

inline bool wait_for(const std::function<bool()>& done) { return trv_test::wait_until(done, 15.0); }

// One API's logins and disconnects, and its last logged-in session.
struct Ends {
    std::atomic<uint64_t> session{0};
    std::atomic<int> logins{0};
    std::atomic<int> disconnects{0};
};

template <typename Spi>
struct EndsSpi : Spi {
    Ends ends;
    void on_login(uint64_t session_id, uint64_t, const nq::trv_error_info_t* error) override {
        if (error == nullptr) ends.session = session_id;
        ++ends.logins;
    }
    void on_disconnect(uint64_t) override { ++ends.disconnects; }
};

class ThreeFacades : public ::testing::Test {
protected:
    // scratch: the name of the log directory the test makes for itself.
    explicit ThreeFacades(const char* scratch) : scratch_(scratch) {}

    // Accounts of the test's own, added before the counter starts.
    virtual void add_accounts() {}

    void SetUp() override {
        ASSERT_TRUE(trv_test::use_scratch_file_path(scratch_));
        setenv("TRV_LOG_LEVEL", "DEBUG", 1);
        counter_.add_account({"trader", counter::AccountKind::Normal, 11, 22, ""});
        counter_.add_account({"admin", counter::AccountKind::Privileged, 12, 23, ""});
        counter_.add_account({"watcher", counter::AccountKind::Normal, 13, 24, ""});
        add_accounts();
        ASSERT_TRUE(counter_.start());
        trade_ = nq::TRVTradeApi::create();
        quote_ = nq::TRVQuoteApi::create();
        privilege_ = nq::TRVPrivilege::create();
        for (auto* c : {&trade_config_, static_cast<nq::TRVTradeConfig*>(&privilege_config_)}) {
            ASSERT_TRUE(c->set_local_addr("127.0.0.1", "127.0.0.1"));
            ASSERT_TRUE(c->add_agw_addr("127.0.0.1", counter_.port()));
        }
        ASSERT_TRUE(quote_config_.set_local_addr("127.0.0.1", "127.0.0.1"));
        ASSERT_TRUE(quote_config_.add_agw_addr("127.0.0.1", counter_.port()));
        ASSERT_TRUE(trade_->initialize(&trade_config_, &trade_spi_));
        ASSERT_TRUE(quote_->initialize(&quote_config_, &quote_spi_));
        ASSERT_TRUE(privilege_->initialize(&privilege_config_, &privilege_spi_));
        ASSERT_TRUE(trade_->login(1, 1, "trader", "pw", "key", nullptr));
        ASSERT_TRUE(wait_for([&] { return trade_spi_.ends.logins.load() == 1; }));
        ASSERT_TRUE(quote_->login(2, 2, "watcher", "pw", "key", nullptr));
        ASSERT_TRUE(wait_for([&] { return quote_spi_.ends.logins.load() == 1; }));
        ASSERT_TRUE(privilege_->login(3, "admin", "pw", "key"));
        ASSERT_TRUE(wait_for([&] { return privilege_spi_.ends.logins.load() == 1; }));
        ASSERT_NE(trade_spi_.ends.session.load(), 0u) << "a login failed";
        ASSERT_NE(quote_spi_.ends.session.load(), 0u) << "a login failed";
        ASSERT_NE(privilege_spi_.ends.session.load(), 0u) << "a login failed";
    }

    // The answers to what a test sent may still be on their way: the callback
    // objects, members of this fixture, must outlive them.
    void TearDown() override {
        if (privilege_ != nullptr) privilege_->stop();
        if (quote_ != nullptr) quote_->stop();
        if (trade_ != nullptr) trade_->stop();
    }

    counter::StandInCounter counter_;
    nq::TRVTradeApi* trade_ = nullptr;
    nq::TRVQuoteApi* quote_ = nullptr;
    nq::TRVPrivilege* privilege_ = nullptr;
    nq::TRVTradeConfig trade_config_;
    nq::TRVQuoteConfig quote_config_;
    nq::TRVPrivilegeConfig privilege_config_;
    EndsSpi<nq::TRVTradeSpi> trade_spi_;
    EndsSpi<nq::TRVQuoteSpi> quote_spi_;
    EndsSpi<nq::TRVPrivilegeSpi> privilege_spi_;

private:
    const char* scratch_;
};

}  // namespace facade_test
