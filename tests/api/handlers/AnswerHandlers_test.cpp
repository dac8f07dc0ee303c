// Answers to requests and queries: paged answers as result lists with
// is_last set on the last page, the paged order query, single answers, error
// replies and timeouts as the same callbacks with the error, and every body
// and row count checked against the frame.
#include <gtest/gtest.h>

#include <cstddef>

#include "HandlerHarness.h"
#include "api/business/KApiBusiness.h"
#include "api/handlers/KApiServiceFuncBase.h"
#include "api/messages/TQueryRequest.h"
#include "api/messages/TRequest.h"
#include "api/requests/KApiRequestManager.h"
#include "support/TestPeer.h"

namespace {

using namespace handlers_test;
using nq::api::KApiRequestManager;
using nq::api::KApiServiceFuncBase;
using nq::api::request_info_t;

// Looks up the service function registered for an answer code and downcasts it, so the helpers
// below can call that handler's error and timeout entry points directly. The dynamic_cast yields
// null if the entry is not a KApiServiceFuncBase.
KApiServiceFuncBase* handler_of(uint32_t code) {
    return dynamic_cast<KApiServiceFuncBase*>(nq::ServiceFunc::service_func_[code]);
}

// The common head every answer echoes: session 0, request id 8, request
// sequence 16.
Body answer_body(size_t size, uint64_t session, uint64_t request_id, uint64_t seq) {
    // Every answer body starts from zeroes of the given size, and put returns the Body so the
    // callers can chain further fields. The three head fields alone need 24 bytes.
    Body b(size);
    b.put<uint64_t>(0, session).put<uint64_t>(8, request_id).put<uint64_t>(16, seq);
    return b;
}

// 1042: sub-table count at 57, end points from 61.
Bytes table_info(uint64_t session, uint64_t request_id, uint64_t seq, std::vector<uint32_t> ends) {
    // 125 bytes hold exactly 16 end points: the sixteenth sits at 61 + 4 * 15 = 121 and ends at
    // 125. Each end point is the position at which its sub-table ends: {2, 1} is a first sub-table
    // of two rows and a second of one.
    Body b = answer_body(125, session, request_id, seq);
    b.put<uint32_t>(57, static_cast<uint32_t>(ends.size()));
    // The count at 57 is the full list size, but no more than 16 end points are written, so the
    // body never grows past 125 bytes.
    for (size_t i = 0; i < ends.size() && i < 16; ++i) b.put<uint32_t>(61 + 4 * i, ends[i]);
    return b.bytes;
}

// A page: table index 57, the position it was asked from 63 (its rows
// follow on from there), result count 71, result reference 75, size per item
// 79, rows from 84, each row byte = its row's mark.
Bytes page(uint64_t session, uint64_t request_id, uint64_t seq, uint16_t table, uint32_t count, uint32_t reference,
           uint32_t item_size, unsigned char mark, size_t rows_in_body = SIZE_MAX) {
    // By default the body holds as many rows as the head claims. A smaller rows_in_body builds a
    // page whose count promises rows the body does not carry.
    const size_t rows = rows_in_body == SIZE_MAX ? count : rows_in_body;
    // Rows start at 84. For example, 3 rows of item size 40 give a body of 84 + 120 = 204 bytes.
    Body b = answer_body(84 + rows * item_size, session, request_id, seq);
    // The asked-from position is the reference minus this page's count, held at 0 so it cannot
    // underflow. Reference 2 with count 1 gives 1; reference 3 with count 3 gives 0; a count of
    // 0xffffffff with reference 2 also gives 0.
    b.put<uint16_t>(57, table).put<uint32_t>(63, reference >= count ? reference - count : 0);
    b.put<uint32_t>(71, count).put<uint32_t>(75, reference).put<uint32_t>(79, item_size);
    // Row r is filled with mark + r, wrapping at 256, so a test can tell rows and pages apart by
    // their first byte.
    for (size_t r = 0; r < rows; ++r) b.fill(84 + r * item_size, item_size, static_cast<unsigned char>(mark + r));
    return b.bytes;
}

// 1029: service code 57, error code type 61, code 69, text 77 (256 bytes,
// by default 256 'x' without a terminator).
Bytes error_reply(uint64_t session, uint64_t request_id, uint64_t seq, uint32_t code, const char* text = nullptr) {
    // 333 = 77 + 256, so the text field runs to the end of the body. The error code type 5 and
    // code 6 written here are the values the tests expect back in the callbacks.
    Body b = answer_body(333, session, request_id, seq);
    b.put<uint32_t>(57, code).put<uint64_t>(61, 5).put<uint64_t>(69, 6).fill(77, 256, 'x');
    // A given text is copied with its terminator over the start of the 'x' fill. The bytes after
    // it stay 'x'.
    if (text != nullptr) b.copy(77, text, std::strlen(text) + 1);
    return b.bytes;
}

// Sends real requests through the request manager, then feeds answer frames or drives the error
// and timeout paths by hand. Every callback of all three sessions lands in one shared event log.
class Answers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(harness_.api(), nullptr);
        // The request manager is a ring of slots indexed by request sequence. Its sequence numbers
        // are what every answer body must echo at offset 16.
        ring_ = harness_.api()->framework_->request_manager_;
        ASSERT_NE(ring_, nullptr);
        // The trade and privileged sessions share one recording callback object, and the quote
        // session uses its own. Each peer int receives the test's end of that session's
        // connection, which later tests read frames from.
        trade_ = harness_.open_session(nq::ApiType::TRADE, &spi_, nullptr, &trade_peer_);
        privileged_ = harness_.open_session(nq::ApiType::PRIVILEGE, &spi_, nullptr, &privileged_peer_);
        quote_ = harness_.open_session(nq::ApiType::QUOTE, nullptr, &qspi_, &quote_peer_);
        ASSERT_NE(trade_, 0u);
        ASSERT_NE(privileged_, 0u);
        ASSERT_NE(quote_, 0u);
    }

public:
    template <uint32_t REQ>
    uint64_t send_query(uint64_t session, uint64_t request_id, nq::api::TQueryRequest<REQ>&& query) {
        // The request id is written little-endian at body offset 8 before sending. The sequence is
        // read from offset 16 only after the send, so it is the one the request went out with.
        nq::store_le<uint64_t>(query.body(), 8, request_id);
        EXPECT_TRUE(ring_->send_query_request(session, &query));
        return nq::load_le<uint64_t>(query.body(), 16);
    }
    template <uint32_t REQ>
    uint64_t send_query(uint64_t session, uint64_t request_id) {
        // Sends a default-constructed query. For 1475 this is the unpaged order query.
        return send_query(session, request_id, nq::api::TQueryRequest<REQ>());
    }
    template <uint32_t REQ>
    uint64_t send_request(uint64_t session, uint64_t request_id) {
        nq::api::TRequest<REQ> request;
        // Single requests carry their id and sequence in a typed head rather than in raw body
        // offsets.
        request.head()->request_id = request_id;
        EXPECT_TRUE(ring_->send_request(session, &request));
        return request.head()->request_seq;
    }

    // What the 1029 handler does with an error reply to `seq`.
    void reply_error(uint64_t session, uint64_t request_id, uint64_t seq, uint32_t code, const char* text = nullptr) {
        // The frame must stay alive until the handler returns, because the message refers to its
        // bytes.
        FrameCopy frame(1029, session, error_reply(session, request_id, seq, code, text));
        nq::Message m = frame.message();
        // on_error takes the request's info out of the ring by sequence. The assertion keeps this
        // helper from being used on a request that already timed out.
        request_info_t info = ring_->on_error(seq);
        ASSERT_EQ(info.timed_out, 0);
        nq::api::TcpSession* tcp = harness_.api()->framework_->message_io_->acquire_session(session);
        // The handler is chosen by the answer code the request awaits, not by 1029, just as the
        // 1029 handler would dispatch. The session is held acquired around the call and released
        // before the request info.
        handler_of(code)->error_func(nq::api::KApiSession::from(tcp), &m, &info);
        tcp->release();
        KApiRequestManager::release(info);
    }
    // What the request-timeout path does when the timer of `seq` fires.
    void time_out(uint64_t session, uint64_t seq, uint32_t code) {
        // The slot is found by masking the sequence. With a mask of 7, for example, sequence 13
        // would map to slot 5.
        request_info_t info = ring_->on_timeout(ring_->slots[seq & ring_->mask]);
        nq::trv_error_info_t error{};
        // 311 and "timeout" are the values the timeout tests look for. strcpy fits, since the
        // message is eight bytes with its terminator.
        error.error_code_type = 311;
        std::strcpy(error.error_msg, "timeout");
        nq::api::TcpSession* tcp = harness_.api()->framework_->message_io_->acquire_session(session);
        handler_of(code)->timeout_func(nq::api::KApiSession::from(tcp), &info, &error);
        tcp->release();
        KApiRequestManager::release(info);
    }

protected:
    Harness harness_;
    // The log is declared before both recording callback objects, which take its address when they
    // are constructed.
    EventLog log_;
    RecordingSpi spi_{&log_};
    RecordingQuoteSpi qspi_{&log_};
    KApiRequestManager* ring_ = nullptr;
    uint64_t trade_ = 0, privileged_ = 0, quote_ = 0;
    // -1 until SetUp opens the sessions and fills in each peer.
    int trade_peer_ = -1, privileged_peer_ = -1, quote_peer_ = -1;
};

// Every paged answer code: its callback, with the rows of the page stepped
// by the counter's row size (here larger than the record), each as it came
// but for the last byte of every text field, which is the terminator.
TEST_F(Answers, EachQueryCodeDeliversItsRowsThroughItsList) {
    struct Case {
        uint32_t code;
        // Selects which of the three fixture sessions the query is sent on.
        char session;  // t trade, p privileged, q quote
        size_t row;
        const char* callback;
        std::function<uint64_t(Answers*, uint64_t, uint64_t)> send;
        // Each offset marks a byte that the handler overwrites with a terminator.
        std::vector<size_t> text_ends;  // offset of each text field's last byte
    };
// The offset of a field's last byte. A field at offset 10 of size 16 gives 25.
#define END(T, f) (offsetof(nq::T, f) + sizeof(nq::T::f) - 1)
// A captureless lambda wrapping send_query for one request code, stored as the case's send
// function.
#define Q(REQ) [](Answers* a, uint64_t s, uint64_t r) { return a->send_query<REQ>(s, r); }
    const Case cases[] = {
        {1038,
         'q',
         sizeof(nq::trv_static_quote_full_info_t),
         "on_query_static_quote_info",
         Q(1037),
         {END(trv_static_quote_full_info_t, security_code), END(trv_static_quote_full_info_t, security_name),
          END(trv_static_quote_full_info_t, security_status), END(trv_static_quote_full_info_t, underlying_code)}},
        {1049,
         't',
         sizeof(nq::trv_trade_account_info_t),
         "on_query_trade_account_info",
         Q(1048),
         {END(trv_trade_account_info_t, account_name), END(trv_trade_account_info_t, fund_account_name)}},
        {1056, 'q', sizeof(nq::trv_level1_quote_t), "on_query_all_level1_quote", Q(1055), {}},
        {1987,
         't',
         sizeof(nq::trv_order_info_t),
         "on_query_orders",
         Q(1475),
         {END(trv_order_info_t, cl_order_id), END(trv_order_info_t, origin_cl_order_id),
          END(trv_order_info_t, security_code),
          offsetof(nq::trv_order_info_t, error_info) + sizeof(nq::trv_error_info_t) - 1}},
        {1988,
         't',
         sizeof(nq::trv_position_info_t),
         "on_query_positions",
         Q(1476),
         {END(trv_position_info_t, security_code)}},
        {1989, 't', sizeof(nq::trv_asset_info_t), "on_query_assets", Q(1477), {}},
        {1990, 't', sizeof(nq::trv_trade_report_t), "on_query_trades", Q(1478), {END(trv_trade_report_t, exec_id)}},
        {1991, 't', sizeof(nq::trv_init_asset_info_t), "on_query_init_assets", Q(1479), {}},
        {1992,
         't',
         sizeof(nq::trv_init_position_info_t),
         "on_query_init_positions",
         Q(1480),
         {END(trv_init_position_info_t, security_code)}},
        {2058,
         'p',
         sizeof(nq::trv_brief_position_t),
         "on_query_brief_positions",
         Q(1546),
         {END(trv_brief_position_t, security_code)}},
        {2059, 'p', sizeof(nq::trv_brief_asset_t), "on_query_brief_assets", Q(1547), {}},
    };
#undef Q
#undef END
    // Incremented before each send, so the cases use ids 501, 502 and so on, and no answer can
    // match an earlier case's request.
    uint64_t request_id = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        log_.clear();
        // 'q' selects the quote session, 'p' the privileged session, and anything else the trade
        // session.
        const uint64_t s = c.session == 'q' ? quote_ : c.session == 'p' ? privileged_ : trade_;
        const uint64_t seq = c.send(this, s, ++request_id);
        // One sub-table ending at 3 means three rows in all, so the single page below completes
        // the query.
        deliver(1042, s, table_info(s, request_id, seq, {3}));
        // Count 3 and reference 3 put the page at position 0. The item size is the record plus 8
        // bytes, and the rows are marked 0x40, 0x41 and 0x42.
        deliver(c.code, s, page(s, request_id, seq, 0, 3, 3, static_cast<uint32_t>(c.row + 8), 0x40));
        auto events = log_.events();
        ASSERT_EQ(events.size(), 1u);
        const Event& e = events[0];
        EXPECT_EQ(e.name, c.callback);
        EXPECT_EQ(e.session_id, s);
        EXPECT_EQ(e.request_id, request_id);
        EXPECT_TRUE(e.is_last);
        EXPECT_FALSE(e.has_error);
        ASSERT_EQ(e.rows.size(), 3u);
        for (size_t r = 0; r < 3; ++r) {
            // Only the record's bytes reach the user, not the 8 extra bytes of each item.
            Bytes want(c.row, static_cast<unsigned char>(0x40 + r));
            for (size_t end : c.text_ends) want[end] = 0;
            EXPECT_EQ(e.rows[r], want);
        }
    }
}

TEST_F(Answers, AQueryOverThreePagesEndsWithIsLastOnTheLastPage) {
    const uint64_t seq = send_query<1477>(trade_, 7);
    // Two sub-tables: the first ends at 2 and the second at 1, so there are three rows and three
    // one-row pages. Only the page that ends the second sub-table is last.
    deliver(1042, trade_, table_info(trade_, 7, seq, {2, 1}));
    deliver(1989, trade_, page(trade_, 7, seq, 0, 1, 1, sizeof(nq::trv_asset_info_t), 1));
    // Reference 2 with count 1 gives position 1, the second row of sub-table 0.
    deliver(1989, trade_, page(trade_, 7, seq, 0, 1, 2, sizeof(nq::trv_asset_info_t), 2));
    // Table index 1 and reference 1 give position 0 of the second sub-table.
    deliver(1989, trade_, page(trade_, 7, seq, 1, 1, 1, sizeof(nq::trv_asset_info_t), 3));
    auto events = log_.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FALSE(events[0].is_last);
    EXPECT_FALSE(events[1].is_last);
    EXPECT_TRUE(events[2].is_last);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(events[i].rows.size(), 1u);
        // The marks 1, 2 and 3 put each page's order in its first row byte.
        EXPECT_EQ(events[i].rows[0][0], i + 1);
    }
}

TEST_F(Answers, AnEmptyTableGivesOneEmptyLastCallback) {
    const uint64_t seq = send_query<1476>(trade_, 8);
    // With no sub-tables there is nothing to page, so the table information alone ends the query.
    deliver(1042, trade_, table_info(trade_, 8, seq, {}));
    // The request is already finished, so the repeat reaches no callback.
    deliver(1042, trade_, table_info(trade_, 8, seq, {}));  // a repeat changes nothing
    auto events = log_.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "on_query_positions");
    EXPECT_EQ(events[0].request_id, 8u);
    EXPECT_TRUE(events[0].has_list);
    EXPECT_TRUE(events[0].rows.empty());
    EXPECT_TRUE(events[0].is_last);
    // Sub-tables that are all empty end the same way.
    const uint64_t seq2 = send_query<1476>(trade_, 9);
    // Two sub-tables that both end at 0 hold no rows and end the query at once.
    deliver(1042, trade_, table_info(trade_, 9, seq2, {0, 0}));
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_TRUE(log_.events()[1].is_last);
}

TEST_F(Answers, APagedOrderQueryReportsCountsAndAReferenceThatContinues) {
    // A paged order query asking for 2 rows with no reference to continue from. The table holds 5
    // rows.
    const uint64_t seq = send_query(trade_, 10, nq::api::TQueryRequest<1475>(2, nullptr));
    deliver(1042, trade_, table_info(trade_, 10, seq, {5}));
    // The page brings exactly the 2 rows asked for. That ends the query as last even though 3 rows
    // remain.
    deliver(1987, trade_, page(trade_, 10, seq, 0, 2, 2, sizeof(nq::trv_order_info_t), 1));
    auto events = log_.events();
    ASSERT_EQ(events.size(), 1u);
    const Event& e = events[0];
    EXPECT_EQ(e.name, "on_query_orders_by_page");
    EXPECT_EQ(e.a, 2u);  // req_count
    EXPECT_EQ(e.b, 2u);  // rsp_count
    EXPECT_TRUE(e.is_last);
    ASSERT_TRUE(e.has_reference);
    // The reference records the one sub-table, its end at 5, and the position 2 where the next
    // query should continue.
    EXPECT_EQ(e.reference.sub_table_num, 1u);
    EXPECT_EQ(e.reference.sub_table_end_points[0], 5u);
    EXPECT_EQ(e.reference.positions[0], 2u);
    EXPECT_EQ(e.rows.size(), 2u);

    // The reference handed over starts the next query after the last row:
    // no table information, a page from position 2.
    testpeer::Bytes frame;
    // Drains any frames already waiting on the trade peer, 200 at a time until none comes, so the
    // next read is the new query.
    while (testpeer::read_frame(trade_peer_, &frame, 200)) {
    }
    // Sending with the reference from the last callback continues from position 2.
    send_query(trade_, 11, nq::api::TQueryRequest<1475>(2, &e.reference));
    ASSERT_TRUE(testpeer::read_frame(trade_peer_, &frame, 20000));
    EXPECT_EQ(testpeer::code_of(frame.data()), 1475u);
    // The frame carries 64 bytes before the query body. The body's position field at 63 holds 2.
    EXPECT_EQ(nq::load_le<uint32_t>(frame.data() + 64, 63), 2u);

    // An unpaged order query never reports by page.
    log_.clear();
    // The same request code sent unpaged is reported through the plain order callback.
    const uint64_t seq3 = send_query<1475>(trade_, 12);
    deliver(1042, trade_, table_info(trade_, 12, seq3, {1}));
    deliver(1987, trade_, page(trade_, 12, seq3, 0, 1, 1, sizeof(nq::trv_order_info_t), 1));
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_.events()[0].name, "on_query_orders");
}

TEST_F(Answers, ErrorsAndTimeoutsOfPagedOrderQueriesKeepTheirCounts) {
    const uint64_t seq = send_query(trade_, 13, nq::api::TQueryRequest<1475>(4, nullptr));
    // Sub-tables end at 2 and at 5. The first page of 2 rows neither meets the requested 4 nor
    // finishes the tables, so it is not last.
    deliver(1042, trade_, table_info(trade_, 13, seq, {2, 5}));
    deliver(1987, trade_, page(trade_, 13, seq, 0, 2, 2, sizeof(nq::trv_order_info_t), 1));
    // The error is handled by the 1987 handler, as its 1029 reply would be.
    reply_error(trade_, 13, seq, 1987);
    auto events = log_.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].is_last);
    const Event& e = events[1];
    EXPECT_EQ(e.name, "on_query_orders_by_page");
    EXPECT_FALSE(e.has_list);
    EXPECT_FALSE(e.has_reference);
    EXPECT_TRUE(e.is_last);
    // a keeps the requested count of 4, and b keeps the 2 rows delivered before the error.
    EXPECT_EQ(e.a, 4u);
    EXPECT_EQ(e.b, 2u);
    EXPECT_EQ(e.error.error_code_type, 5u);

    const uint64_t seq2 = send_query(trade_, 14, nq::api::TQueryRequest<1475>(4, nullptr));
    // The query is timed out before any answer, so its callback carries the timeout error under
    // request id 14.
    time_out(trade_, seq2, 1987);
    ASSERT_EQ(log_.size(), 3u);
    EXPECT_EQ(log_.events()[2].error.error_code_type, 311u);
    EXPECT_EQ(log_.events()[2].request_id, 14u);
}

TEST_F(Answers, AnErrorReplyReachesTheQueryCallbackWithATerminatedText) {
    const uint64_t seq = send_query<1476>(trade_, 15);
    // The default reply text is 256 'x' with no terminator.
    reply_error(trade_, 15, seq, 1988);
    auto events = log_.events();
    ASSERT_EQ(events.size(), 1u);
    const Event& e = events[0];
    EXPECT_EQ(e.name, "on_query_positions");
    EXPECT_EQ(e.request_id, 15u);
    EXPECT_FALSE(e.has_list);
    EXPECT_TRUE(e.is_last);
    ASSERT_TRUE(e.has_error);
    EXPECT_EQ(e.error.error_code_type, 5u);
    EXPECT_EQ(e.error.error_code, 6u);
    // The last byte is replaced by a terminator, leaving 255 'x'.
    EXPECT_EQ(std::string(e.error.error_msg), std::string(255, 'x'));
    // A page after the error is not delivered as a success.
    deliver(1042, trade_, table_info(trade_, 15, seq, {}));
    EXPECT_EQ(log_.size(), 1u);
}

TEST_F(Answers, PagesAfterATimeoutAreDropped) {
    const uint64_t seq = send_query<1477>(trade_, 16);
    deliver(1042, trade_, table_info(trade_, 16, seq, {2}));
    deliver(1989, trade_, page(trade_, 16, seq, 0, 1, 1, sizeof(nq::trv_asset_info_t), 1));
    // The timeout callback ends the query as last after one page of two.
    time_out(trade_, seq, 1989);
    // This page arrives after the request ended and produces no callback.
    deliver(1989, trade_, page(trade_, 16, seq, 0, 1, 2, sizeof(nq::trv_asset_info_t), 2));
    auto events = log_.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].is_last);
    EXPECT_TRUE(events[1].is_last);
    EXPECT_EQ(events[1].error.error_code_type, 311u);
    EXPECT_EQ(std::string(events[1].error.error_msg), "timeout");
}

TEST_F(Answers, PagesWhoseRowsDoNotFitAreDroppedAndTheQueryGoesOn) {
    const size_t row = sizeof(nq::trv_position_info_t);
    const uint64_t seq = send_query<1476>(trade_, 17);
    deliver(1042, trade_, table_info(trade_, 17, seq, {2}));
    // The head claims 2 rows, but the body holds only 1.
    deliver(1988, trade_, page(trade_, 17, seq, 0, 2, 2, row, 1, 1));                    // one row missing
    // A count and an item size of 0xffffffff with no rows in the body. Their product far exceeds
    // the body, which is just the 84-byte head.
    deliver(1988, trade_, page(trade_, 17, seq, 0, 0xffffffffu, 2, 0xffffffffu, 1, 0));  // huge count
    // Items one byte smaller than the record cannot hold a row.
    deliver(1988, trade_, page(trade_, 17, seq, 0, 2, 2, row - 1, 1));                   // rows too small
    // 83 bytes is one short of the 84-byte page head.
    deliver(1988, trade_, Bytes(83, 0));                                                 // head cut short
    EXPECT_EQ(log_.size(), 0u);
    EXPECT_TRUE(harness_.log_contains("query page dropped, rows do not fit"));
    // Nothing was counted: the whole page still completes the query.
    deliver(1988, trade_, page(trade_, 17, seq, 0, 2, 2, row, 1));
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_.events()[0].rows.size(), 2u);
    EXPECT_TRUE(log_.events()[0].is_last);
}

// Single answers: the fields at their offsets, once per request.
TEST_F(Answers, SingleAnswersCarryTheirFields) {
    uint64_t seq = send_request<1050>(trade_, 20);
    // 73 = 57 + two 8-byte fields at 57 and 65, reported as a and b.
    deliver(1051, trade_, answer_body(73, trade_, 20, seq).put<uint64_t>(57, 100).put<uint64_t>(65, 200).bytes);
    seq = send_request<1413>(trade_, 21);
    deliver(1925, trade_, answer_body(73, trade_, 21, seq).put<uint64_t>(57, 300).put<uint64_t>(65, 400).bytes);
    seq = send_request<1539>(privileged_, 22);
    // 58 bytes hold the one flag byte at 57.
    deliver(2051, privileged_, answer_body(58, privileged_, 22, seq).put<uint8_t>(57, 1).bytes);
    seq = send_request<1540>(privileged_, 23);
    deliver(2052, privileged_, answer_body(65, privileged_, 23, seq).put<uint64_t>(57, 900).bytes);
    seq = send_request<1039>(quote_, 24);
    // 485 = 57 + 428. The FrameCopy is kept so the record pointer can be checked against its body.
    FrameCopy quote(1040, quote_, answer_body(485, quote_, 24, seq).fill(57, 428, 0x33).bytes);
    deliver(quote);
    auto events = log_.events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].name, "on_subscribe_trade_message");
    EXPECT_EQ(events[0].request_id, 20u);
    EXPECT_EQ(events[0].a, 100u);
    EXPECT_EQ(events[0].b, 200u);
    EXPECT_EQ(events[1].name, "on_rebuild_trade_message");
    EXPECT_EQ(events[1].a, 300u);
    EXPECT_EQ(events[1].b, 400u);
    EXPECT_EQ(events[2].name, "on_dump_final_file");
    EXPECT_EQ(events[2].a, 1u);
    EXPECT_EQ(events[3].name, "on_unbind_user_tgw");
    EXPECT_EQ(events[3].a, 900u);
    EXPECT_EQ(events[4].name, "on_query_level1_quote");
    // The quote callback receives a pointer into the received frame's body at 57, not a copy.
    EXPECT_EQ(events[4].record, quote.body() + 57);
    for (const Event& e : events) EXPECT_FALSE(e.has_error);
}

TEST_F(Answers, SingleAnswerErrorsAndTimeoutsReachTheSameCallback) {
    struct Case {
        uint32_t code;
        uint64_t session;
        const char* callback;
        // A pointer to a member template instantiation, called through this->*.
        uint64_t (Answers::*send)(uint64_t, uint64_t);
    };
    const Case cases[] = {
        {1051, trade_, "on_subscribe_trade_message", &Answers::send_request<1050>},
        {1925, trade_, "on_rebuild_trade_message", &Answers::send_request<1413>},
        {2051, privileged_, "on_dump_final_file", &Answers::send_request<1539>},
        {2052, privileged_, "on_unbind_user_tgw", &Answers::send_request<1540>},
        {1040, quote_, "on_query_level1_quote", &Answers::send_request<1039>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        log_.clear();
        // Request 30 ends through the error reply, and request 31 ends through the timeout path.
        const uint64_t seq = (this->*c.send)(c.session, 30);
        reply_error(c.session, 30, seq, c.code);
        const uint64_t seq2 = (this->*c.send)(c.session, 31);
        time_out(c.session, seq2, c.code);
        // An answer after the timeout is dropped.
        deliver(c.code, c.session, answer_body(485, c.session, 31, seq2).bytes);
        auto events = log_.events();
        ASSERT_EQ(events.size(), 2u);
        for (const Event& e : events) {
            EXPECT_EQ(e.name, c.callback);
            EXPECT_EQ(e.a, 0u);
            EXPECT_EQ(e.b, 0u);
            // On errors the callbacks carry no fields and no record.
            EXPECT_EQ(e.record, nullptr);
        }
        EXPECT_EQ(events[0].request_id, 30u);
        EXPECT_EQ(events[0].error.error_code_type, 5u);
        EXPECT_EQ(std::string(events[0].error.error_msg), std::string(255, 'x'));
        EXPECT_EQ(events[1].request_id, 31u);
        EXPECT_EQ(events[1].error.error_code_type, 311u);
    }
}

TEST_F(Answers, TheSubscriptionAccountLearnsTheOutcomeFirst) {
    nq::api::KApiLoginAccountManager* accounts = harness_.api()->business_->login_account_mgr_;
    auto subscribe = [&](const char* name) {
        nq::api::TcpSession* tcp = harness_.api()->framework_->message_io_->acquire_session(trade_);
        auto* s = nq::api::KApiSession::from(tcp);
        // Marks the session's subscription account as in progress, before the subscribe request is
        // sent.
        s->subscribe_account = accounts->try_begin_subscribe_trade(name, trade_);
        nq::api::KApiLoginAccount* account = s->subscribe_account;
        tcp->release();
        return account;
    };
    nq::api::KApiLoginAccount* ok = subscribe("sub-ok");
    ASSERT_NE(ok, nullptr);
    uint64_t seq = send_request<1050>(trade_, 40);
    deliver(1051, trade_, answer_body(73, trade_, 40, seq).bytes);
    // A successful 1051 answer moves the account to kDone.
    EXPECT_EQ(ok->state.load(), nq::api::KApiLoginAccount::kDone);

    nq::api::KApiLoginAccount* late = subscribe("sub-late");
    ASSERT_NE(late, nullptr);
    seq = send_request<1050>(trade_, 41);
    time_out(trade_, seq, 1051);
    // A timed-out subscription returns the account to kIdle, and the user's callback still
    // receives the timeout error.
    EXPECT_EQ(late->state.load(), nq::api::KApiLoginAccount::kIdle);
    EXPECT_EQ(log_.events().back().error.error_code_type, 311u);
}

TEST_F(Answers, RepeatedAnswersReachTheUserOnce) {
    const uint64_t seq = send_request<1050>(trade_, 45);
    const Bytes answer = answer_body(73, trade_, 45, seq).put<uint64_t>(57, 1).bytes;
    deliver(1051, trade_, answer);
    // The first answer ended the request, so the same answer again reaches no callback.
    deliver(1051, trade_, answer);
    const uint64_t seq2 = send_query<1477>(trade_, 46);
    deliver(1042, trade_, table_info(trade_, 46, seq2, {1}));
    const Bytes last = page(trade_, 46, seq2, 0, 1, 1, sizeof(nq::trv_asset_info_t), 1);
    deliver(1989, trade_, last);
    // The repeated last page and the table information after it reach no callback, so the query
    // reports once.
    deliver(1989, trade_, last);
    deliver(1042, trade_, table_info(trade_, 46, seq2, {}));
    auto events = log_.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "on_subscribe_trade_message");
    EXPECT_EQ(events[1].name, "on_query_assets");
    EXPECT_EQ(events[1].rows.size(), 1u);
}

TEST_F(Answers, AnswersOnAnotherSessionDoNotCompleteTheRequest) {
    const uint64_t seq = send_request<1050>(trade_, 47);
    // The sequence belongs to a request sent on the trade session. Answers carrying it on the
    // privileged session are dropped and logged.
    deliver(1051, privileged_, answer_body(73, privileged_, 47, seq).bytes);
    const uint64_t seq2 = send_query<1477>(trade_, 48);
    deliver(1042, privileged_, table_info(privileged_, 48, seq2, {}));
    deliver(1989, privileged_, page(privileged_, 48, seq2, 0, 1, 1, sizeof(nq::trv_asset_info_t), 1));
    EXPECT_EQ(log_.size(), 0u);
    EXPECT_TRUE(harness_.log_contains("answer dropped, its request was sent on another session"));
    // The dropped answers left the requests open, so answers on the right session still complete
    // them.
    deliver(1051, trade_, answer_body(73, trade_, 47, seq).bytes);
    deliver(1042, trade_, table_info(trade_, 48, seq2, {}));
    auto events = log_.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].session_id, trade_);
    EXPECT_EQ(events[1].name, "on_query_assets");
    EXPECT_EQ(events[1].session_id, trade_);
}

TEST_F(Answers, ShortSingleAnswersAreDroppedAndLeaveTheRequestOpen) {
    const uint64_t seq = send_request<1050>(trade_, 50);
    // 72 is one short of the 73 bytes the answer needs.
    deliver(1051, trade_, answer_body(72, trade_, 50, seq).bytes);
    deliver(1051, trade_, Bytes(10, 0));
    const uint64_t seq2 = send_request<1039>(quote_, 51);
    // 484 is one short of the quote answer's 485 bytes.
    deliver(1040, quote_, answer_body(484, quote_, 51, seq2).bytes);
    EXPECT_EQ(log_.size(), 0u);
    // Neither short answer ended request 50, so this full one completes it.
    deliver(1051, trade_, answer_body(73, trade_, 50, seq).put<uint64_t>(57, 1).bytes);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_.events()[0].a, 1u);
}

TEST_F(Answers, FundTransferAnswersReachNoCallbackAndTheirErrorsAreLogged) {
    const uint32_t codes[] = {1859, 1860, 2053, 2054, 2055, 2056, 2057};
    for (uint32_t code : codes) {
        nq::api::TRequest<1347> request;  // any request waiting for an answer
        // Makes the ring expect this code as the answer, so the handler for the code is the one
        // that sees it.
        request.desire_response = code;
        request.head()->request_id = 60;
        ASSERT_TRUE(ring_->send_request(privileged_, &request));
        deliver(code, privileged_, answer_body(57, privileged_, 60, request.head()->request_seq).bytes);
        // The error reply carries request id 61 and the text "refused", and the logged line
        // reports those values.
        reply_error(privileged_, 61, request.head()->request_seq, code, "refused");
        // Runs after the answer and the error reply, which both already concern the same sequence.
        // Neither this nor them reaches a user callback.
        time_out(privileged_, request.head()->request_seq, code);
    }
    EXPECT_EQ(log_.size(), 0u);
    // Each of the five label prefixes must appear in the log, followed by the same error summary.
    const std::string text = "submit error: { error_code_type = 5, error_code = 6, error_msg = refused, session_id = " +
                             std::to_string(privileged_) + ", request_id = 61 }";
    for (const char* what : {"counter fund trans request ", "cluster fund trans request ", "counter fund trans result ",
                             "cluster fund trans result ", "fund trans exec request "})
        EXPECT_TRUE(harness_.log_contains(what + text)) << what;
}

// A tick rebuild is a tracked request: its first answer, 1053 or 1054,
// ends it; a refusal (1053, result 0) reaches its callback once, a later one
// none; ticks are always delivered; unanswered it ends at its time-out
// through the refusal's callback, with the error of the time-out.
TEST_F(Answers, RebuildTickAnswers) {
    // Five rebuild requests with ids 70 to 73 and 75. Ids 74 and 76 appear only on answers below.
    const uint64_t done = send_request<1052>(quote_, 70), refused = send_request<1052>(quote_, 71),
                   cut = send_request<1052>(quote_, 72), ticked = send_request<1052>(quote_, 73),
                   silent = send_request<1052>(quote_, 75);
    // 1053: result flag 57, error record 58 (text unterminated).
    deliver(1053, quote_, answer_body(330, quote_, 70, done).put<uint8_t>(57, 1).bytes);
    // Request 70 has already ended, so this answer is dropped and logged, as checked at the end.
    deliver(1053, quote_, answer_body(330, quote_, 70, done).put<uint64_t>(58, 9).bytes);  // after its end
    // Result 0 is a refusal with error type 7. 330 = 74 + 256, so the 'y' text runs unterminated
    // to the end of the body.
    deliver(1053, quote_, answer_body(330, quote_, 71, refused).put<uint64_t>(58, 7).fill(74, 256, 'y').bytes);
    // Only the first refusal reaches the callback.
    deliver(1053, quote_, answer_body(330, quote_, 71, refused).put<uint64_t>(58, 8).bytes);  // a second refusal
    // One byte short, so request 72 is left open.
    deliver(1053, quote_, answer_body(329, quote_, 72, cut).bytes);                           // short
    // 1054: exchange 57, message type 58, tick 59.
    FrameCopy tick(1054, quote_, answer_body(129, quote_, 73, ticked).put<uint8_t>(57, 2).put<uint8_t>(58, 3).bytes);
    deliver(tick);
    // A second tick of the same request is delivered too, even though the first ended the request.
    deliver(1054, quote_, answer_body(129, quote_, 73, ticked).bytes);       // more ticks of it
    // 128 is one short of the 129-byte tick answer, so it is dropped.
    deliver(1054, quote_, answer_body(128, quote_, 74, ticked).bytes);       // short
    // Its sequence matches no request, and it is still delivered under request id 76.
    deliver(1054, quote_, answer_body(129, quote_, 76, ticked + 99).bytes);  // no request of it: still delivered
    // peek reads a slot's state without ending it. Request 72's short answer finished nothing.
    for (uint64_t seq : {done, refused, ticked}) EXPECT_EQ(ring_->peek(seq).finished, 1) << "ended by its answer";
    EXPECT_EQ(ring_->peek(cut).finished, 0);
    // A request that was never answered ends through the refusal callback with the 311 timeout
    // error.
    time_out(quote_, silent, 1053);
    auto events = log_.events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].name, "on_request_rebuild_tick_quote_error");
    EXPECT_EQ(events[0].request_id, 71u);
    EXPECT_EQ(events[0].error.error_code_type, 7u);
    EXPECT_EQ(std::string(events[0].error.error_msg), std::string(255, 'y'));
    EXPECT_EQ(events[1].name, "on_rebuild_tick_quote");
    EXPECT_EQ(events[1].request_id, 73u);
    EXPECT_EQ(events[1].a, 2u);
    EXPECT_EQ(events[1].b, 3u);
    EXPECT_EQ(events[1].record, tick.body() + 59);
    EXPECT_EQ(events[2].request_id, 73u);
    EXPECT_EQ(events[3].name, "on_rebuild_tick_quote");
    EXPECT_EQ(events[3].request_id, 76u);
    EXPECT_EQ(events[4].name, "on_request_rebuild_tick_quote_error");
    EXPECT_EQ(events[4].request_id, 75u);
    EXPECT_EQ(events[4].error.error_code_type, 311u);
    EXPECT_TRUE(harness_.log_contains("rebuild tick quote answer dropped, its request has ended: { session_id = " +
                                      std::to_string(quote_) + ", request_id = 70"));
}

}  // namespace
