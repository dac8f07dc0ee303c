// Outcomes end to end, the facades logged in to the stand-in counter on
// loopback: orders across a counter restarted on the same port (the same
// token id given again, report ids numbered from 1 again), business numbers
// of two tokens whose codes collide, and the ends of the requests that used
// to end without a word (a fund transfer refused, unanswered or lost with
// its session; a tick rebuild likewise). Each TEST is its own process.
//
// Absence is shown without waiting on the clock: request timers fire in the
// order they were armed, and so do order timers, so a later request or
// order left unanswered on purpose (a sentinel) ends only after every
// earlier timer has fired.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "counter/StandInCounter.h"
#include "support/EventLog.h"
#include "support/ScratchFilePath.h"
#include "support/WaitUntil.h"
#include "trv_api.h"

namespace {

using counter::Reply;
using counter::StandInCounter;

constexpr uint64_t kCodeSpan = 56800235584ull;  // 62^6: ids this far apart share a token code

enum class Kind { Login, Disconnect, Response, OrderError, Timeout, Transfer, Query, Rebuild, Tick };

struct Event {
    Event(Kind k, uint64_t s = 0, uint64_t i = 0) : kind(k), session(s), id(i) {}
    Kind kind;
    uint64_t session;
    uint64_t id;  // request id, or xid
    bool failed = false;
    nq::trv_error_info_t error{};
    // Fund-transfer results: the record's fields and the descriptor's.
    std::string biz_no;
    nq::FundTransStatus status = nq::FundTransStatus::DOING;
    uint64_t desc_sequence = 0, desc_account = 0, account = 0;
    int64_t amount = 0;
    bool cluster = false;
};

// Records every callback, in the order they came, from any thread.
class Recorder : public nq::TRVTradeSpi, public nq::TRVQuoteSpi, public trv_test::EventLog<Event> {
public:
    static Event with_error(Kind kind, uint64_t session, uint64_t id, const nq::trv_error_info_t* error) {
        Event e{kind, session, id};
        e.failed = error != nullptr;
        if (error != nullptr) e.error = *error;
        return e;
    }
    template <class Result>
    static Event transfer(uint64_t session, const nq::trv_msg_desc_t* desc, const Result* r, bool cluster) {
        Event e{Kind::Transfer, session};
        e.biz_no = std::string(r->biz_no, strnlen(r->biz_no, sizeof r->biz_no));
        e.status = r->status;
        e.failed = r->status == nq::FundTransStatus::FAIL;
        e.error = r->error_info;
        e.desc_sequence = desc->sequence;
        e.desc_account = desc->account_index;
        e.account = r->account_index;
        e.amount = r->amount;
        e.cluster = cluster;
        return e;
    }

    // Trading callbacks.
    void on_login(uint64_t session_id, uint64_t request_id, const nq::trv_error_info_t* error) override {
        add(with_error(Kind::Login, session_id, request_id, error));
    }
    void on_disconnect(uint64_t session_id) override { add(Event{Kind::Disconnect, session_id, session_id}); }
    void on_order_response(uint64_t session_id, const nq::trv_msg_desc_t*, const nq::trv_order_response_t* r) override {
        add(Event{Kind::Response, session_id, r->xid});
    }
    void on_order_error_response(uint64_t session_id, const nq::trv_msg_desc_t*,
                                 const nq::trv_order_error_response_t* r) override {
        add(Event{Kind::OrderError, session_id, r->xid});
    }
    void on_order_timeout(uint64_t session_id, uint64_t xid) override { add(Event{Kind::Timeout, session_id, xid}); }
    void on_counter_fund_transfer_result(uint64_t session_id, const nq::trv_msg_desc_t* desc,
                                         const nq::trv_counter_fund_transfer_result_t* r) override {
        add(transfer(session_id, desc, r, false));
    }
    void on_cluster_fund_transfer_result(uint64_t session_id, const nq::trv_msg_desc_t* desc,
                                         const nq::trv_cluster_fund_transfer_result_t* r) override {
        add(transfer(session_id, desc, r, true));
    }
    void on_query_assets(uint64_t session_id, uint64_t request_id, const nq::TRVAssetList*, bool,
                         const nq::trv_error_info_t* error) override {
        add(with_error(Kind::Query, session_id, request_id, error));
    }
    // Market-data callbacks (the quote facade's on_login and on_disconnect
    // are recorded alike).
    void on_request_rebuild_tick_quote_error(uint64_t session_id, uint64_t request_id,
                                             const nq::trv_error_info_t* error) override {
        add(with_error(Kind::Rebuild, session_id, request_id, error));
    }
    void on_rebuild_tick_quote(uint64_t session_id, uint64_t request_id, nq::ExchangeIndex, nq::QuoteMsgType,
                               const nq::trv_tick_quote_union_t*) override {
        add(Event{Kind::Tick, session_id, request_id});
    }
    void on_query_level1_quote(uint64_t session_id, uint64_t request_id, const nq::trv_level1_quote_t*,
                               const nq::trv_error_info_t* error) override {
        add(with_error(Kind::Query, session_id, request_id, error));
    }
};

class CounterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(trv_test::use_scratch_file_path("trv_restart_outcomes"));
        setenv("TRV_LOG_LEVEL", "DEBUG", 1);
        setenv("TRV_REQUEST_TIMEOUT", "1", 1);
        start_counter(counter::CounterOptions());
    }
    void TearDown() override {
        // The callback object goes with the fixture: stop first.
        if (trade_ != nullptr) trade_->stop();
        if (quote_ != nullptr) quote_->stop();
    }

    // A counter on the port of the one before (any port the first time).
    void start_counter(counter::CounterOptions options) {
        options.port = port_;
        counter_.reset(new StandInCounter(options));
        counter_->add_account({"alice", counter::AccountKind::Normal, 11, 22, ""});
        counter_->add_account({"bob", counter::AccountKind::Normal, 12, 23, ""});
        counter_->add_account({"md", counter::AccountKind::Normal, 31, 0, ""});
        ASSERT_TRUE(counter_->start());
        port_ = counter_->port();
    }
    // The counter killed: its sockets closed at once, its state gone.
    void kill_counter() {
        counter_->stop();
        counter_.reset();
    }

    nq::TRVTradeApi* trade() {
        if (trade_ == nullptr) {
            trade_ = nq::TRVTradeApi::create();
            EXPECT_TRUE(trade_config_.set_local_addr("127.0.0.1", "127.0.0.1"));
            EXPECT_TRUE(trade_config_.add_agw_addr("127.0.0.1", port_));
            trade_config_.set_trading_day(20240102);
            trade_config_.set_order_timeout(1);
            EXPECT_TRUE(trade_->initialize(&trade_config_, static_cast<nq::TRVTradeSpi*>(&spi_)));
        }
        return trade_;
    }
    nq::TRVQuoteApi* quote() {
        if (quote_ == nullptr) {
            quote_ = nq::TRVQuoteApi::create();
            EXPECT_TRUE(quote_config_.set_local_addr("127.0.0.1", "127.0.0.1"));
            EXPECT_TRUE(quote_config_.add_agw_addr("127.0.0.1", port_));
            quote_config_.set_use_level2(true);
            EXPECT_TRUE(quote_->initialize(&quote_config_, static_cast<nq::TRVQuoteSpi*>(&spi_)));
        }
        return quote_;
    }
    // A trading login of `account`; its session, 0 when it failed.
    uint64_t login(uint64_t request_id, const char* account) {
        if (!trade()->login(request_id, 3, account, "pw", "key", nullptr)) return 0;
        return wait_login(request_id);
    }
    uint64_t login_quote(uint64_t request_id) {
        if (!quote()->login(request_id, 4, "md", "pw", "key")) return 0;
        return wait_login(request_id);
    }
    uint64_t wait_login(uint64_t request_id) {
        if (!trv_test::wait_until([&] { return !spi_.of(Kind::Login, request_id).empty(); })) return 0;
        const Event e = spi_.of(Kind::Login, request_id).front();
        return e.failed ? 0 : e.session;
    }
    // The counter's session of the library's latest login.
    uint64_t counter_session() { return counter_->logins().back().session; }

    uint64_t insert(uint64_t session) {
        nq::trv_order_insert_info_t o{};
        o.price = 101000;
        o.quantity = 200;
        std::strncpy(o.security_code, "600000", sizeof o.security_code);
        o.exchange_index = nq::ExchangeIndex::SH;
        o.order_type = nq::OrderType::LIMIT_PRICE;
        o.side = nq::Side::BUY;
        o.business_type = nq::BusinessType::CASH;
        const uint64_t xid = trade()->insert_order(session, &o, 0);
        EXPECT_NE(xid, 0u) << nq::TRVTradeApi::get_last_error().error_msg;
        return xid;
    }
    // An order the counter leaves unanswered, whose time-out comes only after
    // the timers of every order sent before it have fired.
    void drain_order_timers(uint64_t session) {
        counter::OrderReplies never;
        never.when = counter::OrderReplies::When::Never;
        counter_->set_order_replies(never);
        const uint64_t sentinel = insert(session);
        ASSERT_TRUE(trv_test::wait_until([&] { return !spi_.of(Kind::Timeout, sentinel).empty(); }));
        counter_->set_order_replies(counter::OrderReplies());
    }
    // The same for requests: an asset query whose data-table answer is
    // withheld ends at its time-out, after every request sent before it.
    void drain_request_timers(uint64_t session, uint64_t request_id) {
        counter_->script(1041, Reply::withhold());
        ASSERT_TRUE(trade()->query_assets(session, request_id, 0));
        ASSERT_TRUE(trv_test::wait_until([&] { return !spi_.of(Kind::Query, request_id).empty(); }));
        EXPECT_EQ(spi_.of(Kind::Query, request_id).front().error.error_code_type, 311u);
    }

    // One object for both facades: the on_login and on_disconnect above
    // override those of both interfaces.
    Recorder spi_;
    std::unique_ptr<StandInCounter> counter_;
    uint16_t port_ = 0;
    nq::TRVTradeConfig trade_config_;
    nq::TRVQuoteConfig quote_config_;
    nq::TRVTradeApi* trade_ = nullptr;
    nq::TRVQuoteApi* quote_ = nullptr;
};

// The name of a case of a table of cases: its `name`.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ---------------------------------------------------------------- restart

struct RestartCase {
    const char* name;
    uint64_t token_after;         // token id the restarted counter gives the new login
    uint64_t first_report_after;  // its first report id
};

class CounterRestart : public CounterFixture, public ::testing::WithParamInterface<RestartCase> {};

// The counter is killed with an order in flight and started again on the
// same port; the program logs in again and goes on trading. Every order ends
// once, as the counter handled it: the answered ones with their response,
// the one in flight at the kill with its time-out after on_disconnect; no
// order id is handed out twice.
TEST_P(CounterRestart, EveryOrderEndsOnceAsTheCounterHandledIt) {
    const RestartCase& c = GetParam();
    const uint64_t first = login(1, "alice");
    ASSERT_NE(first, 0u);
    std::vector<uint64_t> answered;
    for (int i = 0; i < 3; ++i) answered.push_back(insert(first));
    ASSERT_TRUE(trv_test::wait_until([&] { return spi_.of(Kind::Response).size() == 3; }));
    counter::OrderReplies never;
    never.when = counter::OrderReplies::When::Never;
    counter_->set_order_replies(never);
    const uint64_t in_flight = insert(first);
    ASSERT_TRUE(counter_->wait_frame(1283, 10000, nullptr, 0, counter_session()));

    kill_counter();
    ASSERT_TRUE(trv_test::wait_until([&] { return !spi_.of(Kind::Disconnect, first).empty(); }));
    counter::CounterOptions again;
    again.first_token_id = c.token_after;
    again.first_report_id = c.first_report_after;
    start_counter(again);
    const uint64_t second = login(2, "alice");
    ASSERT_NE(second, 0u);
    ASSERT_EQ(counter_->tokens_of(counter_session()), std::vector<uint64_t>{c.token_after});
    for (int i = 0; i < 3; ++i) answered.push_back(insert(second));
    // Their answers first (the counter answers as it stands when an order
    // reaches it); a bound only, the checks below say what is missing.
    trv_test::wait_until([&] { return spi_.of(Kind::Response).size() == 6; });
    drain_order_timers(second);

    std::set<uint64_t> xids(answered.begin(), answered.end());
    xids.insert(in_flight);
    EXPECT_EQ(xids.size(), answered.size() + 1) << "an order id was handed out twice";
    for (uint64_t xid : answered) {
        EXPECT_EQ(spi_.of(Kind::Response, xid).size(), 1u) << std::hex << xid;
        EXPECT_EQ(spi_.of(Kind::Timeout, xid).size(), 0u) << std::hex << xid;
        EXPECT_EQ(spi_.of(Kind::OrderError, xid).size(), 0u) << std::hex << xid;
    }
    EXPECT_EQ(spi_.of(Kind::Response, in_flight).size(), 0u);
    ASSERT_EQ(spi_.of(Kind::Timeout, in_flight).size(), 1u);
    EXPECT_GT(spi_.position(Kind::Timeout, in_flight), spi_.position(Kind::Disconnect, first));
}

INSTANTIATE_TEST_SUITE_P(Restart, CounterRestart,
                         ::testing::Values(RestartCase{"SameTokenIdReportIdsGoingOn", 5, 1000},
                                           RestartCase{"NewTokenIdReportIdsFromOne", 6, 1},
                                           RestartCase{"SameTokenIdReportIdsFromOne", 5, 1}),
                         case_name<RestartCase>);

// ---------------------------------------------------------------- token codes

using TokenCodes = CounterFixture;

// Token ids 5 and 62^6 + 5 have one 6-character code ("000005"): their
// transfers still get business numbers of their own, and each number names
// the session and token that made it.
TEST_F(TokenCodes, TransfersOfTokensWhoseCodesCollideKeepTheirNumbersApart) {
    const uint64_t a = login(1, "alice");
    ASSERT_NE(a, 0u);
    counter_->set_next_token_id(kCodeSpan + 5);
    const uint64_t b = login(2, "bob");
    ASSERT_NE(b, 0u);
    ASSERT_EQ(counter_->tokens_of(counter_session()), std::vector<uint64_t>{kCodeSpan + 5});

    char biz_a[20] = {}, biz_b[20] = {};
    ASSERT_TRUE(trade()->submit_counter_fund_transfer_request(a, 11, nq::FundTransSide::IN, 10000, biz_a));
    ASSERT_TRUE(trade()->submit_counter_fund_transfer_request(b, 12, nq::FundTransSide::IN, 20000, biz_b));
    EXPECT_STREQ(biz_a, "202401020000050001");
    EXPECT_STREQ(biz_b, "202401020000050002") << "two transfers share a business number";
    uint64_t session = 0, token_a = 0, token_b = 0;
    trade()->get_biz_sender(biz_a, session, token_a);
    EXPECT_EQ(session, a);
    trade()->get_biz_sender(biz_b, session, token_b);
    EXPECT_EQ(session, b);
    EXPECT_NE(token_a, 0u);
    EXPECT_NE(token_b, 0u);
    EXPECT_NE(token_a, token_b);
    // Both outcomes are pushed with their own numbers.
    ASSERT_TRUE(trv_test::wait_until([&] { return spi_.of(Kind::Transfer).size() == 2; }));
    for (const Event& e : spi_.of(Kind::Transfer)) {
        EXPECT_EQ(e.status, nq::FundTransStatus::SUCCESS);
        EXPECT_EQ(e.biz_no, e.session == a ? biz_a : biz_b);
    }
    // A number of that code that this process did not make could be either
    // token's: it names none.
    char other[] = "202401020000050009";
    session = token_a = 1;
    trade()->get_biz_sender(other, session, token_a);
    EXPECT_EQ(session, 0u);
    EXPECT_EQ(token_a, 0u);
    EXPECT_EQ(nq::TRVTradeApi::get_last_error().error_code_type, 308u);
}

// ---------------------------------------------------------------- transfers

enum class Fate { Refused, Unanswered, Lost, LoggedOut };

struct TransferCase {
    const char* name;
    bool cluster;
    Fate fate;
};

class TransferEnd : public CounterFixture, public ::testing::WithParamInterface<TransferCase> {};

// A user transfer whose pushed result cannot come ends with its result all
// the same, once: status FAIL, its business number and record, the
// counter's error (refused), 311 (unanswered) or 307 (its session lost,
// before on_disconnect, or logged out), under a descriptor of sequence 0.
TEST_P(TransferEnd, EndsOnceWithItsResult) {
    const TransferCase& c = GetParam();
    const uint32_t code = c.cluster ? 1348 : 1347;
    const uint64_t session = login(1, "alice");
    ASSERT_NE(session, 0u);
    switch (c.fate) {
        case Fate::Refused: counter_->script(code, Reply::error(1234, 56, "insufficient funds")); break;
        case Fate::Unanswered: counter_->script(code, Reply::withhold()); break;
        case Fate::Lost: counter_->script(code, Reply::close()); break;
        case Fate::LoggedOut: counter_->script(code, Reply::withhold()); break;
    }
    char biz_no[20] = {};
    ASSERT_TRUE(
        c.cluster ? trade()->submit_cluster_fund_transfer_request(session, 21, 30000, biz_no)
                  : trade()->submit_counter_fund_transfer_request(session, 21, nq::FundTransSide::OUT, 30000, biz_no));
    if (c.fate == Fate::LoggedOut) {
        ASSERT_TRUE(trade()->logout(session));
    }
    ASSERT_TRUE(trv_test::wait_until([&] { return !spi_.of(Kind::Transfer).empty(); }));
    if (c.fate == Fate::LoggedOut) {
        const uint64_t again = login(2, "alice");
        ASSERT_NE(again, 0u);
        drain_request_timers(again, 99);
    } else if (c.fate == Fate::Lost) {
        ASSERT_TRUE(trv_test::wait_until([&] { return !spi_.of(Kind::Disconnect, session).empty(); }));
        EXPECT_LT(spi_.position(Kind::Transfer, 0), spi_.position(Kind::Disconnect, session));
        // Every timer armed before this login's requests has fired once the
        // new session's sentinel has.
        const uint64_t again = login(2, "alice");
        ASSERT_NE(again, 0u);
        drain_request_timers(again, 99);
    } else {
        drain_request_timers(session, 99);
    }
    const std::vector<Event> results = spi_.of(Kind::Transfer);
    ASSERT_EQ(results.size(), 1u);
    const Event& r = results[0];
    EXPECT_EQ(r.session, session);
    EXPECT_EQ(r.cluster, c.cluster);
    EXPECT_EQ(r.status, nq::FundTransStatus::FAIL);
    EXPECT_EQ(r.biz_no, std::string(biz_no));
    EXPECT_EQ(r.amount, 30000);
    EXPECT_EQ(r.desc_sequence, 0u) << "made by the library, not pushed";
    EXPECT_EQ(r.desc_account, r.account);
    switch (c.fate) {
        case Fate::Refused:
            EXPECT_EQ(r.error.error_code_type, 1234u);
            EXPECT_EQ(r.error.error_code, 56u);
            EXPECT_STREQ(r.error.error_msg, "insufficient funds");
            break;
        case Fate::Unanswered:
            EXPECT_EQ(r.error.error_code_type, 311u);
            EXPECT_STREQ(r.error.error_msg, "timeout");
            break;
        case Fate::Lost:
            EXPECT_EQ(r.error.error_code_type, 307u);
            EXPECT_EQ(std::string(r.error.error_msg), "session lost: { session_id = " + std::to_string(session) + " }");
            break;
        case Fate::LoggedOut:
            EXPECT_EQ(r.error.error_code_type, 307u);
            EXPECT_EQ(std::string(r.error.error_msg),
                      "session logged out: { session_id = " + std::to_string(session) + " }");
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransferEnd,
                         ::testing::Values(TransferCase{"CounterRefused", false, Fate::Refused},
                                           TransferCase{"ClusterRefused", true, Fate::Refused},
                                           TransferCase{"CounterUnanswered", false, Fate::Unanswered},
                                           TransferCase{"CounterLostWithItsSession", false, Fate::Lost},
                                           TransferCase{"ClusterLostWithItsSession", true, Fate::Lost},
                                           TransferCase{"CounterLoggedOut", false, Fate::LoggedOut},
                                           TransferCase{"ClusterLoggedOut", true, Fate::LoggedOut}),
                         case_name<TransferCase>);

using AcceptedTransfer = CounterFixture;

// An accepted transfer ends with its pushed result only: no result of the
// library's own follows, at its time-out or later.
TEST_F(AcceptedTransfer, EndsWithItsPushedResultOnly) {
    const uint64_t session = login(1, "alice");
    ASSERT_NE(session, 0u);
    char biz_no[20] = {};
    ASSERT_TRUE(trade()->submit_counter_fund_transfer_request(session, 21, nq::FundTransSide::IN, 30000, biz_no));
    drain_request_timers(session, 99);
    const std::vector<Event> results = spi_.of(Kind::Transfer);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, nq::FundTransStatus::SUCCESS);
    EXPECT_NE(results[0].desc_sequence, 0u);
    EXPECT_EQ(results[0].biz_no, std::string(biz_no));
}

// ---------------------------------------------------------------- tick rebuild

enum class RebuildFate { Refused, Ticks, Unanswered, Lost, LoggedOut };

struct RebuildCase {
    const char* name;
    RebuildFate fate;
};

class RebuildEnd : public CounterFixture, public ::testing::WithParamInterface<RebuildCase> {};

// A tick rebuild ends once: with the counter's refusal, with its ticks (no
// error after them), with 311 at its time-out, or with 307 when its session
// is lost first (before on_disconnect) or logged out.
TEST_P(RebuildEnd, EndsOnce) {
    const RebuildCase& c = GetParam();
    const uint64_t session = login_quote(1);
    ASSERT_NE(session, 0u);
    switch (c.fate) {
        case RebuildFate::Refused: break;  // no ticks: the counter refuses with 1053
        case RebuildFate::Ticks:
            counter_->set_rebuild_ticks(1, nq::SSE_L2_TICK, {counter::Bytes(70, 1), counter::Bytes(70, 2)});
            break;
        case RebuildFate::Unanswered: counter_->script(1052, Reply::withhold()); break;
        case RebuildFate::Lost: counter_->script(1052, Reply::close()); break;
        case RebuildFate::LoggedOut: counter_->script(1052, Reply::withhold()); break;
    }
    nq::trv_rebuild_tick_quote_req_t req{};
    req.exchange_index = nq::ExchangeIndex::SH;
    req.channel_no = 1;
    req.begin_sequence = 10;
    req.end_sequence = 20;
    ASSERT_TRUE(quote()->request_rebuild_tick_quote(session, 7, &req));
    uint64_t live = session;
    if (c.fate == RebuildFate::Lost) {
        ASSERT_TRUE(trv_test::wait_until([&] { return !spi_.of(Kind::Disconnect, session).empty(); }));
        live = login_quote(2);
        ASSERT_NE(live, 0u);
    } else if (c.fate == RebuildFate::LoggedOut) {
        ASSERT_TRUE(quote()->logout(session));
        ASSERT_TRUE(trv_test::wait_until([&] { return !spi_.of(Kind::Rebuild, 7).empty(); }));
        live = login_quote(2);
        ASSERT_NE(live, 0u);
    }
    // A level-1 query left unanswered ends after every earlier request timer.
    counter_->script(1039, Reply::withhold());
    ASSERT_TRUE(quote()->query_level1_quote(live, 99, nq::ExchangeIndex::SH, "600000"));
    ASSERT_TRUE(trv_test::wait_until([&] { return !spi_.of(Kind::Query, 99).empty(); }));

    const std::vector<Event> errors = spi_.of(Kind::Rebuild, 7);
    if (c.fate == RebuildFate::Ticks) {
        EXPECT_EQ(spi_.of(Kind::Tick, 7).size(), 2u);
        EXPECT_EQ(errors.size(), 0u) << errors.front().error.error_msg;
        return;
    }
    ASSERT_EQ(errors.size(), 1u);
    switch (c.fate) {
        case RebuildFate::Refused:
            EXPECT_EQ(errors[0].error.error_code_type, 310u);
            EXPECT_STREQ(errors[0].error.error_msg, "no tick data");
            break;
        case RebuildFate::Unanswered:
            EXPECT_EQ(errors[0].error.error_code_type, 311u);
            EXPECT_STREQ(errors[0].error.error_msg, "timeout");
            break;
        case RebuildFate::Lost:
            EXPECT_EQ(errors[0].error.error_code_type, 307u);
            EXPECT_LT(spi_.position(Kind::Rebuild, 7), spi_.position(Kind::Disconnect, session));
            break;
        case RebuildFate::LoggedOut:
            EXPECT_EQ(errors[0].error.error_code_type, 307u);
            EXPECT_EQ(std::string(errors[0].error.error_msg),
                      "session logged out: { session_id = " + std::to_string(session) + " }");
            break;
        case RebuildFate::Ticks: break;
    }
}

INSTANTIATE_TEST_SUITE_P(Rebuild, RebuildEnd,
                         ::testing::Values(RebuildCase{"Refused", RebuildFate::Refused},
                                           RebuildCase{"AnsweredWithTicks", RebuildFate::Ticks},
                                           RebuildCase{"Unanswered", RebuildFate::Unanswered},
                                           RebuildCase{"LostWithItsSession", RebuildFate::Lost},
                                           RebuildCase{"LoggedOut", RebuildFate::LoggedOut}),
                         case_name<RebuildCase>);

}  // namespace
