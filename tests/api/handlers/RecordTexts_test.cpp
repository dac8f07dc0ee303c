// Counter texts that fill their whole char array reach every callback
// terminated: each callback below measures its record's text fields with
// strlen while it runs (under the address sanitizer a text without its NUL
// reads past the message copy), and each text comes cut to one character
// less than its array.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "HandlerHarness.h"
#include "api/messages/TQueryRequest.h"
#include "api/requests/KApiRequestManager.h"
#include "counter/CounterWire.h"
#include "counter/StandInCounter.h"

namespace {

using namespace handlers_test;

// "name=length" of each text, in field order.
class Lengths {
public:
    // Each call appends one "name=length" pair, comma-separated after the first, and returns *this
    // so calls chain. std::strlen stops only at a NUL, so an unterminated text is measured past
    // its array. For example, ("cl_order_id", "AB") then ("exec_id", "123") gives
    // "cl_order_id=2,exec_id=3".
    Lengths& operator()(const char* name, const char* text) {
        if (!out_.empty()) out_ += ',';
        out_ += name;
        out_ += '=';
        out_ += std::to_string(std::strlen(text));
        return *this;
    }
    std::string str() const { return out_; }

private:
    std::string out_;
};

// Each overload lists the text fields of one record type in declaration order. The expected
// strings in push_cases and the query cases must follow that same order and spelling.
std::string texts(const nq::trv_order_response_t* r) { return Lengths()("security_code", r->security_code).str(); }
std::string texts(const nq::trv_trade_report_t* r) { return Lengths()("exec_id", r->exec_id).str(); }
std::string texts(const nq::trv_order_error_response_t* r) {
    return Lengths()("error_msg", r->error_info.error_msg).str();
}
std::string texts(const nq::trv_order_info_t* r) {
    return Lengths()("cl_order_id", r->cl_order_id)("origin_cl_order_id", r->origin_cl_order_id)(
               "security_code", r->security_code)("error_msg", r->error_info.error_msg)
        .str();
}
std::string texts(const nq::trv_order_book_insert_t* r) {
    return Lengths()("cl_order_id", r->cl_order_id)("origin_cl_order_id", r->origin_cl_order_id)("security_code",
                                                                                                 r->security_code)
        .str();
}
// Only the union member that report_type selects is measured; any other report type logs just the
// two ids. The two 2372 push cases differ only in the byte that report_type() writes, and they
// expect security_code and exec_id respectively.
std::string texts(const nq::trv_order_book_update_t* r) {
    Lengths l;
    l("cl_order_id", r->cl_order_id)("origin_cl_order_id", r->origin_cl_order_id);
    if (r->report_type == nq::TradeReportType::ORDER_RESPONSE)
        l("security_code", r->report.order_response.security_code);
    if (r->report_type == nq::TradeReportType::TRADE_REPORT) l("exec_id", r->report.trade_report.exec_id);
    return l.str();
}
std::string texts(const nq::trv_order_book_error_t* r) {
    return Lengths()("cl_order_id", r->cl_order_id)("origin_cl_order_id", r->origin_cl_order_id)(
               "error_msg", r->order_error.error_info.error_msg)
        .str();
}
std::string texts(const nq::trv_position_info_t* r) { return Lengths()("security_code", r->security_code).str(); }
std::string texts(const nq::trv_init_position_info_t* r) { return Lengths()("security_code", r->security_code).str(); }
std::string texts(const nq::trv_brief_position_t* r) { return Lengths()("security_code", r->security_code).str(); }
std::string texts(const nq::trv_trade_account_info_t* r) {
    return Lengths()("account_name", r->account_name)("fund_account_name", r->fund_account_name).str();
}
std::string texts(const nq::trv_counter_fund_transfer_request_t* r) { return Lengths()("biz_no", r->biz_no).str(); }
std::string texts(const nq::trv_cluster_fund_transfer_request_t* r) { return Lengths()("biz_no", r->biz_no).str(); }
std::string texts(const nq::trv_counter_fund_transfer_result_t* r) {
    return Lengths()("biz_no", r->biz_no)("error_msg", r->error_info.error_msg).str();
}
std::string texts(const nq::trv_cluster_fund_transfer_result_t* r) {
    return Lengths()("biz_no", r->biz_no)("error_msg", r->error_info.error_msg).str();
}
std::string texts(const nq::trv_fund_transfer_exec_result_t* r) {
    return Lengths()("biz_no", r->biz_no)("error_msg", r->error_info.error_msg).str();
}
std::string texts(const nq::trv_internal_token_info_t* r) {
    return Lengths()("terminal_info", r->terminal_info)("terminal_info_auto", r->terminal_info_auto)("api_version",
                                                                                                     r->api_version)
        .str();
}
std::string texts(const nq::trv_internal_quote_login_info_t* r) { return Lengths()("client_ip", r->client_ip).str(); }
std::string texts(const nq::trv_static_quote_full_info_t* r) {
    return Lengths()("security_code", r->security_code)("security_name", r->security_name)(
               "security_status", r->security_status)("underlying_code", r->underlying_code)
        .str();
}

// The lengths string travels as the event's byte data; only_call turns it back into a string.
void add(EventLog* log, const char* name, std::string lengths) {
    Event e;
    e.name = name;
    e.data.assign(lengths.begin(), lengths.end());
    log->add(e);
}

// A record with texts logs their lengths; one without has nothing to show.
template <class Record>
auto add_texts(EventLog* log, const char* name, const Record* record, int) -> decltype(texts(record), void()) {
    // The literal 0 passed by callers prefers this int overload, which exists only when
    // texts(record) compiles. For a record type with no texts overload, the long overload below is
    // chosen and nothing is logged, so only_call then finds no event.
    add(log, name, texts(record));
}
// Fallback for records without text fields: it logs no event.
template <class Record>
void add_texts(EventLog*, const char*, const Record*, long) {}

template <class List>
std::string rows(const List* list) {
    // Row texts are joined with ';'. A null list or zero rows yields "", so two rows of
    // "exec_id=16" give "exec_id=16;exec_id=16".
    std::string out;
    for (size_t i = 0; list != nullptr && i < list->data_count(); ++i)
        out += (i ? ";" : "") + texts(list->get(static_cast<int>(i)));
    return out;
}

// Measures the texts of what it gets while the call runs.
class TextSpi : public nq::TRVPrivilegeSpi {
public:
    // The log is borrowed, not owned; the fixture declares log_ before the SPIs so it outlives
    // them.
    explicit TextSpi(EventLog* log) : log_(log) {}

// Expanded once per (callback, record) pair in TRV_PUSHED_CALLBACKS; #fn makes the event name
// equal the callback's own name, which PushCase::callback is compared against.
#define PUSHED(fn, Record) \
    void fn(uint64_t, const nq::trv_msg_desc_t*, const Record* record) override { add_texts(log_, #fn, record, 0); }
    TRV_PUSHED_CALLBACKS(PUSHED)
#undef PUSHED

#define QUERY(fn, List)                                                                             \
    void fn(uint64_t, uint64_t, const nq::List* list, bool, const nq::trv_error_info_t*) override { \
        add(log_, #fn, rows(list));                                                                 \
    }
    QUERY(on_query_positions, TRVPositionList)
    QUERY(on_query_orders, TRVOrderList)
    QUERY(on_query_trades, TRVTradeReportList)
    QUERY(on_query_init_positions, TRVInitPositionList)
    QUERY(on_query_trade_account_info, TRVTradeAccountInfoList)
    QUERY(on_query_brief_positions, TRVBriefPositionList)
#undef QUERY

    void on_query_orders_by_page(uint64_t, uint64_t, const nq::TRVOrderList* list, uint64_t, uint64_t,
                                 const nq::trv_page_query_reference_t*, bool, const nq::trv_error_info_t*) override {
        // Paged order queries log under their own name, separate from on_query_orders.
        add(log_, "on_query_orders_by_page", rows(list));
    }

private:
    EventLog* log_;
};

// Only the static quote query is overridden; it is the one quote answer the query cases use.
class TextQuoteSpi : public nq::TRVQuoteSpi {
public:
    explicit TextQuoteSpi(EventLog* log) : log_(log) {}
    void on_query_static_quote_info(uint64_t, uint64_t, const nq::TRVStaticQuoteList* list, bool,
                                    const nq::trv_error_info_t*) override {
        add(log_, "on_query_static_quote_info", rows(list));
    }

private:
    EventLog* log_;
};

class TextsThroughCounter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(harness_.api(), nullptr);
        counter_.reset(new counter::StandInCounter());
        ASSERT_TRUE(counter_->start());
        nq::api::KApi* api = harness_.api();
        const sockaddr_in addr = counter_->address();
        session_ = api->framework_->open_session(1, reinterpret_cast<const sockaddr*>(&addr), nullptr,
                                                 static_cast<unsigned char>(nq::ApiType::PRIVILEGE));
        // An id of 0 means open_session failed.
        ASSERT_NE(session_, 0u);
        nq::api::TcpSession* tcp = api->framework_->message_io_->acquire_session(session_);
        auto* s = nq::api::KApiSession::from(tcp);
        s->api_type = static_cast<uint8_t>(nq::ApiType::PRIVILEGE);
        // The same TextSpi fills both the trade and the privilege slot, so a push lands in spi_
        // whichever slot the handler reads.
        s->trade_spi.store(&spi_);
        s->privilege_spi.store(&spi_);
        s->quote_spi.store(&quote_spi_);
        // Balances acquire_session above; the KApiSession pointer s is not used after this.
        tcp->release();
        ASSERT_TRUE(counter_->wait_sessions(1, 20000));
        peer_ = counter_->sessions().back();
    }

    // The one call that an answer or push made, with its text lengths.
    std::string only_call(const std::string& name) {
        // Waits for one event, then checks that exactly one arrived under the expected name. On no
        // event it returns "", so the caller's EXPECT_EQ fails with a readable diff rather than
        // indexing an empty vector.
        EXPECT_TRUE(log_.wait_for(1));
        const std::vector<Event> events = log_.events();
        EXPECT_EQ(events.size(), 1u);
        if (events.empty()) return "";
        EXPECT_EQ(events[0].name, name);
        return std::string(events[0].data.begin(), events[0].data.end());
    }

    // Members are destroyed in reverse order, so counter_ goes before the SPIs and log_, and
    // harness_ goes last.
    Harness harness_;
    EventLog log_;
    TextSpi spi_{&log_};
    TextQuoteSpi quote_spi_{&log_};
    std::unique_ptr<counter::StandInCounter> counter_;
    uint64_t session_ = 0;
    uint64_t peer_ = 0;
};

// A record of `size` bytes whose every byte is a text character.
counter::Bytes full_of_text(size_t size) { return counter::Bytes(size, 'x'); }

// One pushed record: the service code to push, the record's byte size, the callback it should
// reach and the lengths that callback should log.
struct PushCase {
    uint32_t code;
    size_t size;
    const char* callback;
    std::string lengths;
    // Left null when every byte may stay 'x'.
    std::function<void(counter::Bytes&)> shape;  // bytes that must mean something
};

// Order reports are filtered by their id: each case its own.
std::function<void(counter::Bytes&)> report_id(char c) {
    // Bytes 1 to 32 become the case's letter. The four report cases use 'a' to 'd', so no case
    // repeats an id an earlier case already sent.
    return [c](counter::Bytes& r) { std::memset(r.data() + 1, c, 32); };
}
std::function<void(counter::Bytes&)> report_type(uint8_t t) {
    // Overwrites the single byte that selects which report an order-book update carries; see
    // texts(trv_order_book_update_t).
    return [t](counter::Bytes& r) { r[125] = t; };
}

// Shared by both error-response codes, 2311 and 2312, which reach the same callback.
const char* const kError = "error_msg=255";

// Each expected length is one less than its field's array. For example, an error_msg cut to 255
// characters implies a 256-byte array with its NUL in the final byte.
std::vector<PushCase> push_cases() {
    return {
        {2308, sizeof(nq::trv_order_response_t), "on_order_response", "security_code=8", report_id('a')},
        {2310, sizeof(nq::trv_trade_report_t), "on_trade_report", "exec_id=16", report_id('b')},
        {2311, sizeof(nq::trv_order_error_response_t), "on_order_error_response", kError, report_id('c')},
        {2312, sizeof(nq::trv_order_error_response_t), "on_order_error_response", kError, report_id('d')},
        {2371, sizeof(nq::trv_order_book_insert_t), "on_order_book_insert",
         "cl_order_id=10,origin_cl_order_id=10,security_code=8", nullptr},
        {2372, sizeof(nq::trv_order_book_update_t), "on_order_book_update",
         "cl_order_id=10,origin_cl_order_id=10,security_code=8", report_type(1)},
        {2372, sizeof(nq::trv_order_book_update_t), "on_order_book_update",
         "cl_order_id=10,origin_cl_order_id=10,exec_id=16", report_type(3)},
        {2373, sizeof(nq::trv_order_book_error_t), "on_order_book_error",
         "cl_order_id=10,origin_cl_order_id=10,error_msg=255", nullptr},
        {2404, sizeof(nq::trv_position_info_t), "on_position", "security_code=8", nullptr},
        {2435, sizeof(nq::trv_fund_transfer_exec_result_t), "on_fund_transfer_exec_result", "biz_no=19,error_msg=255",
         nullptr},
        {2436, sizeof(nq::trv_counter_fund_transfer_request_t), "on_counter_fund_transfer_request", "biz_no=19",
         nullptr},
        {2437, sizeof(nq::trv_counter_fund_transfer_result_t), "on_counter_fund_transfer_result",
         "biz_no=19,error_msg=255", nullptr},
        {2438, sizeof(nq::trv_cluster_fund_transfer_request_t), "on_cluster_fund_transfer_request", "biz_no=19",
         nullptr},
        {2439, sizeof(nq::trv_cluster_fund_transfer_result_t), "on_cluster_fund_transfer_result",
         "biz_no=19,error_msg=255", nullptr},
        {2467, sizeof(nq::trv_internal_token_info_t), "on_token",
         "terminal_info=256,terminal_info_auto=256,api_version=24", nullptr},
        {2468, sizeof(nq::trv_internal_quote_login_info_t), "on_quote_login_info", "client_ip=45", nullptr},
    };
}

// log_ is cleared before each push so only_call sees only that push's event. SCOPED_TRACE tags any
// failure with the callback and code. A push that returns 0 stops the whole test via ASSERT, so
// later cases do not run.
TEST_F(TextsThroughCounter, PushedRecordsReachTheirCallbacksWithEveryTextTerminated) {
    for (const PushCase& c : push_cases()) {
        SCOPED_TRACE(std::string(c.callback) + " " + std::to_string(c.code));
        log_.clear();
        counter::Bytes record = full_of_text(c.size);
        if (c.shape) c.shape(record);
        ASSERT_NE(counter_->push(peer_, c.code, record), 0u);
        EXPECT_EQ(only_call(c.callback), c.lengths);
    }
}

// One query: the counter answers request code `table` with rows of row_size bytes, all 'x', and
// every row should log `lengths`.
struct QueryCase {
    uint32_t table;  // the request code, whose table the counter answers from
    size_t row_size;
    const char* callback;
    std::string lengths;  // of one row
    // Sends the query with the given request id; returns false if the manager did not send it.
    std::function<bool(nq::api::KApiRequestManager*, uint64_t, uint64_t)> send;
};

// The lambda captures nothing, so Q is fixed per instantiation. It writes the request id
// little-endian at body offset 8 of a fresh TQueryRequest<Q>.
template <uint32_t Q>
QueryCase query_case(size_t row_size, const char* callback, std::string lengths) {
    return {Q, row_size, callback, std::move(lengths),
            [](nq::api::KApiRequestManager* ring, uint64_t session, uint64_t id) {
                nq::api::TQueryRequest<Q> query;
                nq::store_le<uint64_t>(query.body(), 8, id);
                return ring->send_query_request(session, &query);
            }};
}

TEST_F(TextsThroughCounter, QueryRowsReachTheirCallbacksWithEveryTextTerminated) {
    const std::vector<QueryCase> cases = {
        query_case<1475>(sizeof(nq::trv_order_info_t), "on_query_orders",
                         "cl_order_id=10,origin_cl_order_id=10,security_code=8,error_msg=255"),
        query_case<1476>(sizeof(nq::trv_position_info_t), "on_query_positions", "security_code=8"),
        query_case<1478>(sizeof(nq::trv_trade_report_t), "on_query_trades", "exec_id=16"),
        query_case<1480>(sizeof(nq::trv_init_position_info_t), "on_query_init_positions", "security_code=8"),
        query_case<1048>(sizeof(nq::trv_trade_account_info_t), "on_query_trade_account_info",
                         "account_name=64,fund_account_name=14"),
        query_case<1546>(sizeof(nq::trv_brief_position_t), "on_query_brief_positions", "security_code=8"),
        query_case<1037>(sizeof(nq::trv_static_quote_full_info_t), "on_query_static_quote_info",
                         "security_code=8,security_name=40,security_status=8,underlying_code=8"),
    };
    // The request manager of the harness's own API, which query_case's lambdas send through.
    nq::api::KApiRequestManager* ring = harness_.api()->framework_->request_manager_;
    // Pre-incremented per case, so the ids run 101, 102, and so on, and no two cases share one.
    uint64_t id = 100;
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.callback);
        log_.clear();
        // Two rows: the first one's texts run into the second, the last
        // one's off the end of the message.
        counter::CounterTable table;
        // One sub-table holding two identical rows. set_table installs it for this case's request
        // code, so the answer carries exactly these two rows.
        table.item_size = static_cast<uint32_t>(c.row_size);
        table.sub_tables.push_back({full_of_text(c.row_size), full_of_text(c.row_size)});
        counter_->set_table(c.table, table);
        // Sent on session_, the fixture's connection, whose slots hold TextSpi and TextQuoteSpi.
        ASSERT_TRUE(c.send(ring, session_, ++id));
        // Two rows, so the one row's lengths appear twice, joined by rows()'s ';'.
        EXPECT_EQ(only_call(c.callback), c.lengths + ";" + c.lengths);
    }
}

}  // namespace
