// Every request and order ends exactly once with its true outcome at the
// edges of its life, end to end through the trading facade and the stand-in
// counter on loopback: a logout with requests open, a resend of an order
// that was never answered, a paged query whose pages each come late, a page
// that comes twice, a counter that echoes another request id, an answer that
// arrives in pieces around its time-out. Request and order time-outs are
// 1 s. Each TEST is its own process (one provider).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CounterTradeFixture.h"
#include "counter/CounterWire.h"
#include "counter/StandInCounter.h"
#include "support/EventLog.h"
#include "support/ScratchFilePath.h"
#include "support/WaitUntil.h"
#include "trv_api.h"

namespace {

using counter::Bytes;
using counter::Reply;
using counter::StandInCounter;

constexpr int kWaitS = 20;
constexpr uint32_t kPositionQuery = 1476, kAssetQuery = 1477, kDataTableRequest = 1041;
constexpr size_t kRequestIdAt = 8;  // body offset of the request id in every head

int64_t now_ms() { return StandInCounter::clock_ms(); }
void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

enum class Kind { Assets, Positions, Subscription, OrderAnswer, OrderTimeout, Disconnect, Report };

struct Event {
    Kind kind;
    uint64_t id;  // request id, or xid
    bool is_last;
    size_t rows;
    uint64_t first_row;  // u64 at offset 0 of the first row
    uint64_t error_type;
    std::string error_text;
    int64_t at_ms;
};

class Spi : public nq::TRVTradeSpi, public trv_test::EventLog<Event> {
public:
    void on_login(uint64_t session_id, uint64_t, const nq::trv_error_info_t* error) override {
        login_session = error == nullptr ? session_id : 0;
        logins++;
    }
    void on_query_assets(uint64_t, uint64_t request_id, const nq::TRVAssetList* list, bool is_last,
                         const nq::trv_error_info_t* error) override {
        record(Kind::Assets, request_id, list, is_last, error);
    }
    void on_query_positions(uint64_t, uint64_t request_id, const nq::TRVPositionList* list, bool is_last,
                            const nq::trv_error_info_t* error) override {
        record(Kind::Positions, request_id, list, is_last, error);
    }
    void on_subscribe_trade_message(uint64_t, uint64_t request_id, uint64_t, uint64_t,
                                    const nq::trv_error_info_t* error) override {
        add(Event{Kind::Subscription, request_id, true, 0, 0, error != nullptr ? error->error_code_type : 0,
                  error != nullptr ? error->error_msg : "", now_ms()});
    }
    void on_order_response(uint64_t, const nq::trv_msg_desc_t*, const nq::trv_order_response_t* r) override {
        add(Event{Kind::OrderAnswer, r->xid, true, 0, 0, 0, "", now_ms()});
    }
    void on_order_timeout(uint64_t, uint64_t xid) override {
        add(Event{Kind::OrderTimeout, xid, true, 0, 0, 0, "", now_ms()});
    }
    void on_disconnect(uint64_t session_id) override {
        add(Event{Kind::Disconnect, session_id, true, 0, 0, 0, "", now_ms()});
    }
    void on_trade_report(uint64_t, const nq::trv_msg_desc_t*, const nq::trv_trade_report_t*) override {
        reports++;
        if (const int ms = report_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    std::atomic<uint64_t> login_session{0};
    std::atomic<int> logins{0};
    std::atomic<uint64_t> reports{0};
    std::atomic<int> report_ms{0};  // each trade report callback takes this long

private:
    template <class List>
    void record(Kind kind, uint64_t request_id, const List* list, bool is_last, const nq::trv_error_info_t* error) {
        Event e{kind, request_id, is_last, 0, 0, 0, "", now_ms()};
        if (list != nullptr) {
            e.rows = static_cast<size_t>(list->data_count());
            if (e.rows != 0) std::memcpy(&e.first_row, list->get(0), sizeof e.first_row);
        }
        if (error != nullptr) {
            e.error_type = error->error_code_type;
            e.error_text = error->error_msg;
        }
        add(e);
    }
};

class OutcomeEdges : public trv_test::CounterTradeFixture {
protected:
    counter::CounterOptions options() override {
        counter::CounterOptions options;
        options.max_page_rows = 2;
        return options;
    }
    void environment() override {
        log_dir_ = trv_test::scratch_file_directory("trv_outcome_edges");
        ASSERT_FALSE(log_dir_.empty());
        setenv("TRV_REQUEST_TIMEOUT", "1", 1);
    }
    nq::TRVTradeSpi* callback() override { return &spi_; }
    uint64_t login_result() override {
        return spi_.logins.load() == 0 ? 0 : spi_.login_session.load() != 0 ? spi_.login_session.load() : kLoginFailed;
    }

    // The rows of the position table: `rows` rows in one sub-table.
    void positions(uint32_t rows) {
        counter_->set_table(kPositionQuery, StandInCounter::default_table(kPositionQuery, rows, 1));
    }
    // Frames of `code` the counter has received from the library.
    size_t received(uint32_t code) {
        size_t n = 0;
        for (uint32_t c : counter_->codes(counter_session_)) n += c == code;
        return n;
    }
    // Waits for the last call of query `id` (callbacks of `kind`).
    bool query_ended(Kind kind, uint64_t id) {
        return trv_test::wait_until(
            [&] {
                const std::vector<Event> calls = spi_.of(kind, id);
                return !calls.empty() && calls.back().is_last;
            },
            kWaitS);
    }
    std::string log() { return trv_test::read_library_logs(log_dir_); }
    std::string last_error() { return trade_->get_last_error().error_msg; }

    std::string log_dir_;
    Spi spi_;
};

// A logout with an unanswered asset query, a position query between its
// pages and an unanswered order: each query ends at once, once, with 307
// naming the logout (no 311 later), the order with its own time-out, and
// nothing else comes.
TEST_F(OutcomeEdges, LogoutEndsEveryOpenRequestOnce) {
    positions(3);
    counter_->script(kDataTableRequest, Reply::withhold(), 1, kAssetQuery);
    counter_->script(kPositionQuery, Reply::answer(), 1);
    counter_->script(kPositionQuery, Reply::withhold(), 1);
    counter::OrderReplies never;
    never.when = counter::OrderReplies::When::Never;
    counter_->set_order_replies(never);

    ASSERT_TRUE(trade_->query_assets(session_, 21)) << last_error();
    ASSERT_TRUE(trade_->query_positions(session_, 22, "")) << last_error();
    const uint64_t xid = insert();
    ASSERT_NE(xid, 0u) << last_error();
    ASSERT_TRUE(trv_test::wait_until([&] { return received(kPositionQuery) == 2 && received(kAssetQuery) == 0; }));
    ASSERT_TRUE(trv_test::wait_until([&] { return spi_.of(Kind::Positions, 22).size() == 1; }));
    ASSERT_TRUE(counter_->wait_frame(1283, kWaitS * 1000));

    const int64_t out = now_ms();
    ASSERT_TRUE(trade_->logout(session_)) << last_error();
    const std::string text = "session logged out: { session_id = " + std::to_string(session_) + " }";
    ASSERT_TRUE(trv_test::wait_until(
        [&] { return spi_.of(Kind::Assets, 21).size() == 1 && spi_.of(Kind::Positions, 22).size() == 2; }, kWaitS));
    EXPECT_LT(now_ms() - out, 900) << "the ends waited for the time-out";
    ASSERT_TRUE(trv_test::wait_until([&] { return spi_.count(Kind::OrderTimeout) == 1; }, kWaitS));
    sleep_ms(1500);  // past the request time-out again

    const std::vector<Event> assets = spi_.of(Kind::Assets, 21);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_TRUE(assets[0].is_last);
    EXPECT_EQ(assets[0].rows, 0u);
    EXPECT_EQ(assets[0].error_type, 307u);
    EXPECT_EQ(assets[0].error_text, text);
    const std::vector<Event> pages = spi_.of(Kind::Positions, 22);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].error_type, 0u);
    EXPECT_EQ(pages[0].rows, 2u);
    EXPECT_FALSE(pages[0].is_last);
    EXPECT_TRUE(pages[1].is_last);
    EXPECT_EQ(pages[1].error_type, 307u);
    EXPECT_EQ(pages[1].error_text, text);
    ASSERT_EQ(spi_.of(Kind::OrderTimeout, xid).size(), 1u);
    EXPECT_EQ(spi_.events().size(), 4u);
    EXPECT_EQ(spi_.count(Kind::Disconnect), 0u);
}

struct ResendCase {
    const char* name;
    bool answered;  // the counter answers the resend
};

class ResentOrder : public OutcomeEdges, public ::testing::WithParamInterface<ResendCase> {};

// An order never answered times out; resent, it is timed again: it ends with
// the answer to the resend, or with a second on_order_timeout a whole order
// time-out after the resend. Nothing comes twice.
TEST_P(ResentOrder, EndsWithItsAnswerOrASecondTimeOut) {
    counter::OrderReplies never;
    never.when = counter::OrderReplies::When::Never;
    counter_->set_order_replies(never);
    const uint64_t xid = insert();
    ASSERT_NE(xid, 0u) << last_error();
    ASSERT_TRUE(trv_test::wait_until([&] { return spi_.of(Kind::OrderTimeout, xid).size() == 1; }, kWaitS));

    const int64_t resent = now_ms();
    ASSERT_TRUE(trade_->resend_order_request(session_, xid)) << last_error();
    if (GetParam().answered) {
        ASSERT_TRUE(counter_->wait_until([&] { return counter_->datagrams(1283).size() == 2; }, kWaitS * 1000));
        ASSERT_NE(counter_->push_report(counter_session_, 2308, "ANSWER-TO-RESEND", xid), 0u);
        ASSERT_TRUE(trv_test::wait_until([&] { return spi_.of(Kind::OrderAnswer, xid).size() == 1; }, kWaitS));
        sleep_ms(2000);  // past the resend's time-out
        EXPECT_EQ(spi_.of(Kind::OrderTimeout, xid).size(), 1u) << "the answered resend timed out too";
    } else {
        ASSERT_TRUE(trv_test::wait_until([&] { return spi_.of(Kind::OrderTimeout, xid).size() == 2; }, kWaitS))
            << "the resend never ended";
        EXPECT_GE(spi_.of(Kind::OrderTimeout, xid)[1].at_ms - resent, 1000) << "before the order time-out";
        sleep_ms(1500);
        EXPECT_EQ(spi_.of(Kind::OrderTimeout, xid).size(), 2u);
        EXPECT_EQ(spi_.of(Kind::OrderAnswer, xid).size(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Resends, ResentOrder,
                         ::testing::Values(ResendCase{"never_answered", false}, ResendCase{"answered", true}),
                         [](const ::testing::TestParamInfo<ResendCase>& info) { return info.param.name; });

// Six positions, two a page, each page answered 0.6 s after it is asked:
// with a 1 s request time-out the query still runs to its last page, since
// each page has the whole time-out.
TEST_F(OutcomeEdges, EachPageHasTheWholeTimeOut) {
    positions(6);
    counter_->script(kPositionQuery, Reply::delay(600), -1);
    const int64_t asked = now_ms();
    ASSERT_TRUE(trade_->query_positions(session_, 31, "")) << last_error();
    ASSERT_TRUE(query_ended(Kind::Positions, 31));
    sleep_ms(1200);  // a time-out would have come by now
    const std::vector<Event> pages = spi_.of(Kind::Positions, 31);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].error_type, 0u) << "page " << i << ": " << pages[i].error_text;
        EXPECT_EQ(pages[i].rows, 2u) << "page " << i;
        EXPECT_EQ(pages[i].first_row, 2 * i + 1) << "page " << i;
        EXPECT_EQ(pages[i].is_last, i == 2) << "page " << i;
    }
    EXPECT_GE(pages.back().at_ms - asked, 1800);
}

// Three positions, two a page, the first page answered twice: the second copy
// answers no page the query waits for, so it is dropped (WARN), and the
// query goes on to its true last page.
TEST_F(OutcomeEdges, APageThatComesTwiceIsDroppedAndTheQueryGoesOn) {
    positions(3);
    counter_->script(kPositionQuery, Reply::duplicate(), 1);
    ASSERT_TRUE(trade_->query_positions(session_, 41, "")) << last_error();
    ASSERT_TRUE(query_ended(Kind::Positions, 41));
    sleep_ms(1500);  // past the time-out: nothing more comes
    const std::vector<Event> pages = spi_.of(Kind::Positions, 41);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].rows, 2u);
    EXPECT_EQ(pages[0].first_row, 1u);
    EXPECT_FALSE(pages[0].is_last);
    EXPECT_EQ(pages[1].rows, 1u);
    EXPECT_EQ(pages[1].first_row, 3u);
    EXPECT_TRUE(pages[1].is_last);
    for (const Event& e : pages) EXPECT_EQ(e.error_type, 0u) << e.error_text;
    EXPECT_NE(log().find("query page dropped, not the page the query waits for"), std::string::npos);
}

// A counter that echoes request id 999 in its answers: the query's pages, an
// error reply and a single answer reach the callbacks with the ids the
// caller gave.
TEST_F(OutcomeEdges, CallbacksCarryTheCallersRequestId) {
    positions(3);
    counter_->script(kDataTableRequest, Reply::with_u64(kRequestIdAt, 999), 1, kAssetQuery);
    counter_->script(kAssetQuery, Reply::with_u64(kRequestIdAt, 999), -1);
    Reply refused = Reply::error(309, 4, "refused");
    refused.edit = [](Bytes& frame) { counter::wire::put_u64(frame, counter::wire::kHeaderSize + kRequestIdAt, 999); };
    counter_->script(kDataTableRequest, refused, 1, kPositionQuery);
    counter_->script(1050, Reply::with_u64(kRequestIdAt, 999), 1);

    ASSERT_TRUE(trade_->query_assets(session_, 8)) << last_error();
    ASSERT_TRUE(trade_->query_positions(session_, 9, "")) << last_error();
    ASSERT_TRUE(trade_->subscribe_trade_message(session_, 10, 0x3, nq::TradeResumeType::QUICK, 0)) << last_error();
    ASSERT_TRUE(query_ended(Kind::Assets, 8));
    ASSERT_TRUE(query_ended(Kind::Positions, 9));
    ASSERT_TRUE(trv_test::wait_until([&] { return spi_.of(Kind::Subscription, 10).size() == 1; }, kWaitS));
    sleep_ms(1500);
    for (const Event& e : spi_.events()) EXPECT_NE(e.id, 999u) << "a callback carried the echoed id";
    const std::vector<Event> refusal = spi_.of(Kind::Positions, 9);
    ASSERT_EQ(refusal.size(), 1u);
    EXPECT_EQ(refusal[0].error_type, 309u);
    EXPECT_EQ(spi_.of(Kind::Subscription, 10).at(0).error_type, 0u);
    EXPECT_GE(spi_.of(Kind::Assets, 8).size(), 1u);
}

// The answer of an order arrives in three pieces: 40 bytes at once, 40 more
// 1.3 s later (after its 1 s time-out) and the rest at 1.7 s. The partial
// frame in the library's ring is an answer that reached the host: the order
// ends with the answer, never with a time-out.
TEST_F(OutcomeEdges, AnAnswerInPiecesAroundItsTimeOutIsNotTakenForNone) {
    counter::OrderReplies split;
    split.trade = false;
    split.pieces = {{40, 1300}, {80, 1700}};
    counter_->set_order_replies(split);
    const uint64_t xid = insert();
    ASSERT_NE(xid, 0u) << last_error();
    ASSERT_TRUE(trv_test::wait_until([&] { return spi_.of(Kind::OrderAnswer, xid).size() == 1; }, kWaitS));
    sleep_ms(1500);
    EXPECT_EQ(spi_.of(Kind::OrderTimeout, xid).size(), 0u) << "timed out with its answer half read";
    EXPECT_EQ(spi_.of(Kind::OrderAnswer, xid).size(), 1u);
}

}  // namespace
