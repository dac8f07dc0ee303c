// The trading facade logged in to the stand-in counter on loopback as the
// normal account "alice" (its own authorisation and trade token), for the
// end-to-end scenarios. One provider per process, so one fixture per TEST.
// The test's callback object (callback()) receives every callback and tells
// the fixture how its login ended (login_result()).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "counter/StandInCounter.h"
#include "support/WaitUntil.h"
#include "trv_api.h"

namespace trv_test {

class CounterTradeFixture : public ::testing::Test {
protected:
    virtual counter::CounterOptions options() { return counter::CounterOptions(); }
    virtual uint16_t order_timeout() { return 1; }
    // Before the provider is made: the scenario's environment (log
    // directory and level, request timeout).
    virtual void environment() = 0;
    virtual nq::TRVTradeSpi* callback() = 0;
    // The login's session once on_login came (kLoginFailed when it failed), 0
    // before.
    virtual uint64_t login_result() = 0;
    static constexpr uint64_t kLoginFailed = ~0ull;

    void SetUp() override {
        environment();
        counter_.reset(new counter::StandInCounter(options()));
        counter_->add_account({"alice", counter::AccountKind::Normal, 11, 22, ""});
        ASSERT_TRUE(counter_->start());
        trade_ = nq::TRVTradeApi::create();
        ASSERT_NE(trade_, nullptr);
        ASSERT_TRUE(config_.set_local_addr("127.0.0.1", "127.0.0.1"));
        ASSERT_TRUE(config_.add_agw_addr("127.0.0.1", counter_->port()));
        config_.set_trading_day(20240102);
        config_.set_order_timeout(order_timeout());
        ASSERT_TRUE(trade_->initialize(&config_, callback()));
        ASSERT_TRUE(trade_->login(1, 3, "alice", "pw", "key", nullptr));
        ASSERT_TRUE(wait_until([&] { return login_result() != 0; }, 15.0));
        ASSERT_NE(login_result(), kLoginFailed);
        session_ = login_result();
        counter_session_ = counter_->logins().at(0).session;
    }

    void TearDown() override {
        // The callback object goes with the fixture: stop first, so that a
        // session that ends now cannot reach it afterwards.
        if (trade_ != nullptr) trade_->stop();
    }

    // A limit order to sell 200 of `code` at 10.1 in Shanghai.
    uint64_t insert(const char* code = "600000") {
        nq::trv_order_insert_info_t o{};
        o.price = 101000;
        o.quantity = 200;
        std::snprintf(o.security_code, sizeof o.security_code, "%s", code);
        o.exchange_index = nq::ExchangeIndex::SH;
        o.order_type = nq::OrderType::LIMIT_PRICE;
        o.side = nq::Side::SELL;
        o.business_type = nq::BusinessType::CASH;
        return trade_->insert_order(session_, &o, 0);
    }

    std::unique_ptr<counter::StandInCounter> counter_;
    nq::TRVTradeConfig config_;
    nq::TRVTradeApi* trade_ = nullptr;
    uint64_t session_ = 0;
    uint64_t counter_session_ = 0;  // the counter's number of the session
};

}  // namespace trv_test
