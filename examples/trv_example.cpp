// Example trading program: creates the trading, market-data and privileged
// facades, initialises each with a configuration on loopback, prints the
// library version and the trading day, stops the three APIs and shows the
// log the library wrote.
//
// Given a gateway port (trv_example PORT, e.g. of the stand-in counter
// trv_counter), it also logs in on the trading API, which authorises the
// account and receives its trade token, queries assets and positions, sends
// an order and a cancel of it, queries the orders and trades back, submits a
// fund transfer and waits for its pushed outcome, prints each callback as it
// arrives, and logs out. It then logs in on the market-data API, subscribes
// to the channels the counter announces, decodes a few of the datagrams that
// arrive, unsubscribes and logs out.
//
// The log directory comes from TRV_FILE_PATH (default: the working
// directory); the log level from TRV_LOG_LEVEL.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "trv_api.h"

namespace {

// A null error pointer is how the callbacks signal success (on_login treats it that way), so it
// prints as "none"; otherwise the library's own message text is printed.
const char* error_text(const nq::trv_error_info_t* e) { return e != nullptr ? e->error_msg : "none"; }

// The exchange's order status and execution type of the reports are
// characters ('0' new, ...); the order table's status is a number.
const char* status_text(nq::ExOrdStatus s) {
    // The switch has no default, so any status character not listed falls through to the "unknown"
    // return below.
    switch (s) {
        case nq::ORD_STATUS_NEW: return "new";
        case nq::ORD_STATUS_PARTIAL_FILLED: return "partially filled";
        case nq::ORD_STATUS_FILLED: return "filled";
        case nq::ORD_STATUS_CANCELLED: return "cancelled";
        case nq::ORD_STATUS_REJECT: return "rejected";
    }
    return "unknown";
}
// Any execution type not listed here also falls through to "unknown".
const char* exec_type_text(nq::ExExecType t) {
    switch (t) {
        case nq::EXEC_TYPE_NEW: return "new";
        case nq::EXEC_TYPE_CANCELED: return "cancelled";
        case nq::EXEC_TYPE_REJECT: return "rejected";
        case nq::EXEC_TYPE_TRADE: return "trade";
    }
    return "unknown";
}
// Any value other than BUY or SELL prints "?".
const char* side_text(nq::Side s) { return s == nq::Side::BUY ? "buy" : s == nq::Side::SELL ? "sell" : "?"; }
// The name is looked up by the enum's numeric value, so the table's order must match the
// enumerators' values.
const char* status_text(nq::FundTransStatus s) {
    static const char* const kNames[] = {"doing", "success", "fail", "exception"};
    const unsigned n = static_cast<unsigned>(s);
    // Casting to unsigned turns a negative value into a very large one, so it fails the bound
    // check just as a value of 4 or more does, and both give "unknown".
    return n < sizeof kNames / sizeof kNames[0] ? kNames[n] : "unknown";
}
const char* status_text(nq::OrderStatus s) {
    // The seven names are indexed by numeric value: 6 gives "rejected", while 7 or more gives
    // "unknown".
    static const char* const kNames[] = {"init",       "all traded",    "part traded", "part cancelled",
                                         "not traded", "all cancelled", "rejected"};
    const unsigned n = static_cast<unsigned>(s);
    return n < sizeof kNames / sizeof kNames[0] ? kNames[n] : "unknown";
}

// Prints every trade callback and keeps, under one mutex, a running count of callbacks that finish
// something. The main thread blocks in wait_events on that count while the library's threads call
// in.
class ExampleTradeSpi : public nq::TRVTradeSpi {
public:
    // Only prints; it changes neither the session nor the event count, so a waiter sees a lost
    // session only as a timeout.
    void on_disconnect(uint64_t session_id) override { std::printf("trade session %" PRIu64 " lost\n", session_id); }
    void on_login(uint64_t session_id, uint64_t request_id, const nq::trv_error_info_t* error) override {
        std::printf("on_login: session %" PRIu64 ", request %" PRIu64 ", error: %s\n", session_id, request_id,
                    error_text(error));
        std::lock_guard<std::mutex> lock(mutex_);
        // A failed login stores 0, which trade_session checks after its wait to tell a refused
        // login from a successful one.
        session_ = error == nullptr ? session_id : 0;
        // The login is the first event, which is why trade_session starts its expected count at 1.
        ++events_;
        changed_.notify_all();
    }
    void on_query_assets(uint64_t, uint64_t request_id, const nq::TRVAssetList* assets, bool is_last,
                         const nq::trv_error_info_t* error) override {
        // A null list counts as zero rows. A query may arrive over several calls, and only the
        // call with is_last (or an error) counts as the query's one event.
        const size_t rows = assets != nullptr ? assets->data_count() : 0;
        for (size_t i = 0; i < rows; ++i)
            std::printf("on_query_assets: request %" PRIu64 ", account %" PRIu64 ", available %" PRId64 "\n",
                        request_id, assets->get(static_cast<int>(i))->account_index,
                        static_cast<int64_t>(assets->get(static_cast<int>(i))->available_amount));
        // An error also ends the query, so a refused query still satisfies the one event
        // trade_session expects for it.
        if (is_last || error != nullptr) end_query("on_query_assets", request_id, error);
    }
    void on_query_positions(uint64_t, uint64_t request_id, const nq::TRVPositionList* positions, bool is_last,
                            const nq::trv_error_info_t* error) override {
        const size_t rows = positions != nullptr ? positions->data_count() : 0;
        // The %.8s precision caps the read at 8 characters, so a code that fills its field without
        // a terminator still prints safely.
        for (size_t i = 0; i < rows; ++i)
            std::printf("on_query_positions: request %" PRIu64 ", account %" PRIu64 ", code %.8s\n", request_id,
                        positions->get(static_cast<int>(i))->account_index,
                        positions->get(static_cast<int>(i))->security_code);
        if (is_last || error != nullptr) end_query("on_query_positions", request_id, error);
    }

    // Each order response counts one event; trade_session expects two per accepted order, this one
    // and the trade report.
    void on_order_response(uint64_t, const nq::trv_msg_desc_t* desc, const nq::trv_order_response_t* r) override {
        std::printf("on_order_response: xid %" PRIu64 ", sequence %" PRIu64
                    ", status '%c' (%s), exec type '%c' (%s), %s %" PRId64 " of %.9s at %" PRId64 ", %" PRId64
                    " open\n",
                    r->xid, desc->sequence, r->ord_status, status_text(r->ord_status), r->exec_type,
                    exec_type_text(r->exec_type), side_text(r->side), static_cast<int64_t>(r->quantity),
                    r->security_code, static_cast<int64_t>(r->price), static_cast<int64_t>(r->leaves_quantity));
        // Counting happens after printing, so the waiting thread wakes only once the line is out.
        count_event();
    }
    // The trade report is the second of the two events that trade_session waits for after
    // insert_order.
    void on_trade_report(uint64_t, const nq::trv_msg_desc_t* desc, const nq::trv_trade_report_t* r) override {
        std::printf("on_trade_report: xid %" PRIu64 ", sequence %" PRIu64
                    ", status '%c' (%s), exec type '%c' (%s), %" PRId64 " traded at %" PRId64 ", %" PRId64 " open\n",
                    r->xid, desc->sequence, r->ord_status, status_text(r->ord_status), r->exec_type,
                    exec_type_text(r->exec_type), static_cast<int64_t>(r->quantity), static_cast<int64_t>(r->price),
                    static_cast<int64_t>(r->leaves_quantity));
        count_event();
    }
    // This is the one event trade_session expects after a successful cancel_order.
    void on_cancel_response(uint64_t, const nq::trv_msg_desc_t* desc, const nq::trv_cancel_response_t* r) override {
        std::printf("on_cancel_response: xid %" PRIu64 " cancels %" PRIu64 ", sequence %" PRIu64
                    ", status '%c' (%s), exec type '%c' (%s), %" PRId64 " cancelled\n",
                    r->xid, r->origin_xid, desc->sequence, r->ord_status, status_text(r->ord_status), r->exec_type,
                    exec_type_text(r->exec_type), static_cast<int64_t>(r->cancel_quantity));
        count_event();
    }
    void on_order_error_response(uint64_t, const nq::trv_msg_desc_t*,
                                 const nq::trv_order_error_response_t* r) override {
        // The flag tells a refused cancel from a refused order. Either way one event is counted,
        // so a refusal satisfies the wait that a normal response would have.
        if (r->is_cancel_flag != 0)
            std::printf("on_order_error_response: cancel %" PRIu64 " of %" PRIu64 " refused: [%" PRIu64 "] %s\n",
                        r->xid, r->origin_xid, r->error_info.error_code_type, r->error_info.error_msg);
        else
            std::printf("on_order_error_response: order %" PRIu64 " refused: [%" PRIu64 "] %s\n", r->xid,
                        r->error_info.error_code_type, r->error_info.error_msg);
        count_event();
    }
    // Once the order is filled, cancelled or refused (not counted: a counter
    // may not send it).
    void on_order_end(uint64_t, const nq::trv_msg_desc_t* desc, const nq::trv_order_end_t* r) override {
        std::printf("on_order_end: xid %" PRIu64 ", sequence %" PRIu64 "\n", r->xid, desc->sequence);
    }
    // Only printed, never counted: trade_session expects a single event per transfer, and that
    // event is the result callback below.
    void on_counter_fund_transfer_request(uint64_t, const nq::trv_msg_desc_t*,
                                          const nq::trv_counter_fund_transfer_request_t* r) override {
        std::printf("on_counter_fund_transfer_request: biz_no %.20s, amount %" PRId64 "\n", r->biz_no,
                    static_cast<int64_t>(r->amount));
    }
    // The one counted event for a fund transfer; its status is a numeric enum, printed both as a
    // number and as a name.
    void on_counter_fund_transfer_result(uint64_t, const nq::trv_msg_desc_t*,
                                         const nq::trv_counter_fund_transfer_result_t* r) override {
        std::printf("on_counter_fund_transfer_result: biz_no %.20s, status %d (%s)\n", r->biz_no,
                    static_cast<int>(r->status), status_text(r->status));
        count_event();
    }
    // Not counted, so an order that times out leaves trade_session waiting for its responses until
    // that wait's limit.
    void on_order_timeout(uint64_t session_id, uint64_t xid) override {
        std::printf("on_order_timeout: session %" PRIu64 ", xid %" PRIu64 "\n", session_id, xid);
    }
    void on_query_orders(uint64_t, uint64_t request_id, const nq::TRVOrderList* orders, bool is_last,
                         const nq::trv_error_info_t* error) override {
        const size_t rows = orders != nullptr ? orders->data_count() : 0;
        for (size_t i = 0; i < rows; ++i) {
            const nq::trv_order_info_t* o = orders->get(static_cast<int>(i));
            // Rows with the cancel flag are cancels, which refer to their order through
            // origin_xid; every other row is an order, shown with its traded, cancelled and open
            // quantities.
            if (o->is_cancel_flag != 0)
                std::printf("on_query_orders: request %" PRIu64 ", cancel %" PRIu64 " of %" PRIu64
                            ": status %d (%s), %" PRId64 " cancelled\n",
                            request_id, o->xid, o->origin_xid, static_cast<int>(o->order_status),
                            status_text(o->order_status), static_cast<int64_t>(o->cancel_quantity));
            else
                std::printf("on_query_orders: request %" PRIu64 ", order %" PRIu64 ", %s %" PRId64
                            " of %.9s: status %d (%s), %" PRId64 " traded, %" PRId64 " cancelled, %" PRId64 " open\n",
                            request_id, o->xid, side_text(o->side), static_cast<int64_t>(o->order_quantity),
                            o->security_code, static_cast<int>(o->order_status), status_text(o->order_status),
                            static_cast<int64_t>(o->trade_quantity), static_cast<int64_t>(o->cancel_quantity),
                            static_cast<int64_t>(o->leaves_quantity));
        }
        if (is_last || error != nullptr) end_query("on_query_orders", request_id, error);
    }
    void on_query_trades(uint64_t, uint64_t request_id, const nq::TRVTradeReportList* trades, bool is_last,
                         const nq::trv_error_info_t* error) override {
        const size_t rows = trades != nullptr ? trades->data_count() : 0;
        for (size_t i = 0; i < rows; ++i) {
            // The %.17s precision keeps the read of the execution id within 17 characters.
            const nq::trv_trade_report_t* t = trades->get(static_cast<int>(i));
            std::printf("on_query_trades: request %" PRIu64 ", xid %" PRIu64 ", execution %.17s: %" PRId64
                        " at %" PRId64 ", amount %" PRId64 "\n",
                        request_id, t->xid, t->exec_id, static_cast<int64_t>(t->quantity),
                        static_cast<int64_t>(t->price), static_cast<int64_t>(t->amount));
        }
        // One event per query, counted as for the other queries.
        if (is_last || error != nullptr) end_query("on_query_trades", request_id, error);
    }

    // Waits until `count` callbacks ended something (login, queries,
    // reports), at most `seconds`.
    bool wait_events(int count, int seconds) {
        // The predicate compares against the running total, which is never reset. Callers must
        // therefore pass a cumulative count, not the number of new events. It returns false on
        // timeout.
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return events_ >= count; });
    }
    uint64_t session() {
        // Locked because on_login writes the session from a library thread.
        std::lock_guard<std::mutex> lock(mutex_);
        return session_;
    }

private:
    // Shared end of every query: one line for its outcome, then one counted event.
    void end_query(const char* what, uint64_t request_id, const nq::trv_error_info_t* error) {
        std::printf("%s: request %" PRIu64 " done, error: %s\n", what, request_id, error_text(error));
        count_event();
    }
    void count_event() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counting and notifying under the lock means a waiter cannot miss the increment between
        // checking the predicate and sleeping.
        ++events_;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    // The cumulative number of finished callbacks since the program started.
    int events_ = 0;
    uint64_t session_ = 0;
};

// Tracks the market-data login's outcome and counts every datagram delivered to on_quote. Two
// receiver threads may call on_quote at once, so all shared state is behind one mutex.
class ExampleQuoteSpi : public nq::TRVQuoteSpi {
public:
    void on_disconnect(uint64_t session_id) override { std::printf("quote session %" PRIu64 " lost\n", session_id); }
    void on_login(uint64_t session_id, uint64_t request_id, const nq::trv_error_info_t* error) override {
        std::printf("quote on_login: session %" PRIu64 ", request %" PRIu64 ", error: %s\n", session_id, request_id,
                    error_text(error));
        std::lock_guard<std::mutex> lock(mutex_);
        session_ = error == nullptr ? session_id : 0;
        // Set on failure as well as success, so wait_login returns as soon as any answer arrives;
        // session_ then tells which answer it was.
        login_done_ = true;
        changed_.notify_all();
    }
    // Runs on the library's receiver threads: decode the payload and print
    // the first few records.
    void on_quote(nq::QuoteMCType mc_type, const void* data, uint32_t len) override {
        char line[160];
        // The line stays empty when no record matches a known type. The datagram is then counted
        // but not printed.
        line[0] = '\0';
        // Level-1 channels go through the TRV decoder; every other channel goes through the MQR
        // decoder.
        if (mc_type == nq::TRV_SSE_L1 || mc_type == nq::TRV_SZSE_L1) {
            nq::TRVQuoteDecoder decoder(mc_type, data, len);
            // Each matching record overwrites the line, so only the last match in a datagram is
            // printed.
            while (nq::TRVQuoteItem* item = decoder.get_next()) {
                if (item->data_type == nq::SSE_L1_SNAPSHOT)
                    std::snprintf(line, sizeof line, "level 1 SSE snapshot %.9s, last %" PRIu64,
                                  item->data.sse_l1_snapshot->security_code,
                                  static_cast<uint64_t>(item->data.sse_l1_snapshot->last_px));
                else if (item->data_type == nq::SZSE_L1_SNAPSHOT)
                    std::snprintf(line, sizeof line, "level 1 SZSE snapshot %.9s, last %" PRIu64,
                                  item->data.szse_l1_snapshot->security_code,
                                  static_cast<uint64_t>(item->data.szse_l1_snapshot->last_px));
            }
        } else {
            nq::mqr::MQRQuoteDecoder decoder(mc_type, data, len);
            while (nq::mqr::MQRQuoteItem* item = decoder.get_next()) {
                // The test is on the channel type, not the record's type, so every record on the
                // tick channel is read as a tick.
                if (mc_type == nq::DVS_SSE_L2_STOCK_TICK)
                    std::snprintf(line, sizeof line, "level 2 SSE tick %.8s, price %u, quantity %" PRIu64,
                                  item->data.sse_lev2_tick_merge->m_symbol,
                                  static_cast<unsigned>(item->data.sse_lev2_tick_merge->m_price),
                                  static_cast<uint64_t>(item->data.sse_lev2_tick_merge->m_quantity));
                else
                    std::snprintf(line, sizeof line, "level 2 record of type %u", unsigned(item->data_type));
            }
        }
        // The lock is taken only after decoding, so the two receiver threads do not serialise on
        // the decode itself.
        std::lock_guard<std::mutex> lock(mutex_);
        // Slot 0 is for SSE level 1 and slot 1 for every other channel, each capped at 3 lines:
        // for example, a fourth tick line is skipped but still counted.
        if (line[0] != '\0' && printed_[mc_type == nq::TRV_SSE_L1 ? 0 : 1] < 3) {
            ++printed_[mc_type == nq::TRV_SSE_L1 ? 0 : 1];
            std::printf("on_quote: channel %u, %u bytes: %s\n", unsigned(mc_type), len, line);
        }
        // Counts every datagram, printed or not; wait_quotes waits on this total.
        ++quotes_;
        changed_.notify_all();
    }

    bool wait_login(int seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        // False both on timeout and on a login answer that carried an error.
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return login_done_; }) && session_ != 0;
    }
    bool wait_quotes(int count, int seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return quotes_ >= count; });
    }
    uint64_t session() {
        std::lock_guard<std::mutex> lock(mutex_);
        return session_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool login_done_ = false;
    uint64_t session_ = 0;
    int quotes_ = 0;
    int printed_[2] = {0, 0};
};

// The privileged facade is only initialised and stopped here, so only a lost session is reported.
class ExamplePrivilegeSpi : public nq::TRVPrivilegeSpi {
public:
    void on_disconnect(uint64_t session_id) override {
        std::printf("privileged session %" PRIu64 " lost\n", session_id);
    }
};

// Always reads TRVTradeApi's static last error, whichever facade failed. It always returns 1, so
// main can return its result directly.
int fail(const char* what) {
    const nq::trv_error_info_t e = nq::TRVTradeApi::get_last_error();
    std::fprintf(stderr, "%s failed: [%" PRIu64 "] %s\n", what, e.error_code_type, e.error_msg);
    return 1;
}

// The counter's gateways would listen here; nothing is contacted before a login.
constexpr uint16_t kGatewayPort = 6001;

// Log in, let the library authorise the account and fetch its trade token,
// query, log out. False when the login does not succeed.
bool trade_session(nq::TRVTradeApi* trade, ExampleTradeSpi& spi) {
    // A true return only means the request went out; the outcome arrives later through on_login.
    if (!trade->login(1, 1, "demo", "demo-password", "demo-key")) {
        fail("login");
        return false;
    }
    // The session is checked after the wait because a refused login also counts as an event.
    if (!spi.wait_events(1, 15) || spi.session() == 0) {
        std::fprintf(stderr, "login did not succeed\n");
        return false;
    }
    const uint64_t session = spi.session();
    // A normal account's login ends once its own trade token has arrived.
    std::printf("logged in: session %" PRIu64 ", trading day %u, trade account %" PRIu64 "\n", session,
                trade->get_trading_day(), trade->get_account_index(session));
    const nq::TRVInitPositionList* init_positions = trade->get_init_positions(session);
    // A null list prints as 0 positions.
    std::printf("start-of-day positions: %zu\n", init_positions != nullptr ? init_positions->data_count() : 0);

    // Starts at 1 for the login already counted. Only requests that were accepted add to it, so
    // the wait does not hold out for answers that will never come.
    int expected = 1;
    if (trade->query_assets(session, 2))
        ++expected;
    else
        fail("query_assets");
    if (trade->query_positions(session, 3, ""))
        ++expected;
    else
        fail("query_positions");
    // The result is ignored: after a timeout the session simply goes on.
    spi.wait_events(expected, 10);

    // An order (answered by the counter with an order response and a trade
    // report) and a cancel of what is left of it (answered with a cancel
    // response; a filled order's cancel is refused).
    nq::trv_order_insert_info_t order{};
    order.price = 105000;  // 10.50
    order.quantity = 300;
    std::snprintf(order.security_code, sizeof order.security_code, "%s", "600000");
    order.exchange_index = nq::ExchangeIndex::SH;
    order.order_type = nq::OrderType::LIMIT_PRICE;
    order.side = nq::Side::BUY;
    order.business_type = nq::BusinessType::CASH;
    const uint64_t xid = trade->insert_order(session, &order);
    // An xid of 0 means the order was not sent; then nothing is added to the expected count and no
    // cancel is tried.
    if (xid != 0) {
        std::printf("insert_order: xid %" PRIu64 ", order sequence %" PRIu64 "\n", xid,
                    nq::TRVTradeApi::get_order_sequence(xid));
        // Two events are expected: the order response and the trade report. A counter that sends
        // only one leaves this wait running for its full 10 seconds.
        expected += 2;
        spi.wait_events(expected, 10);
        nq::trv_cancel_order_info_t cancel{};
        // Only the original xid is set, so the cancel applies to whatever of the order is still
        // open.
        cancel.origin_xid = xid;
        const uint64_t cancel_xid = trade->cancel_order(session, &cancel);
        if (cancel_xid != 0) {
            std::printf("cancel_order: xid %" PRIu64 " cancels %" PRIu64 "\n", cancel_xid, xid);
            ++expected;
        } else {
            fail("cancel_order");
        }
        spi.wait_events(expected, 10);
    } else {
        fail("insert_order");
    }

    nq::trv_order_query_param_t orders{};  // every order of the day
    if (trade->query_orders(session, 5, &orders))
        ++expected;
    else
        fail("query_orders");
    if (trade->query_trades(session, 6, 0))
        ++expected;
    else
        fail("query_trades");
    spi.wait_events(expected, 10);

    // A fund transfer into this counter; its outcome is pushed later.
    char biz_no[20] = {};
    // The one event expected is the pushed transfer result; the request push is not counted.
    if (trade->submit_counter_fund_transfer_request(session, 7, nq::FundTransSide::IN, 5000000, biz_no)) {
        std::printf("fund transfer submitted: business number %.20s\n", biz_no);
        ++expected;
    } else {
        fail("submit_counter_fund_transfer_request");
    }
    spi.wait_events(expected, 10);

    // Logout is attempted even after timeouts above, and only its own failure makes the session
    // count as failed.
    if (!trade->logout(session)) {
        fail("logout");
        return false;
    }
    std::printf("logged out: session %" PRIu64 "\n", session);
    return true;
}

// Log in for market data, receive the channels the counter announces on two
// receiver threads (level 1 and a level-2 tick channel), decode a few
// datagrams, unsubscribe and log out.
bool quote_session(nq::TRVQuoteApi* quote, ExampleQuoteSpi& spi) {
    if (!quote->login(11, 2, "demo", "demo-password", "demo-key")) {
        fail("quote login");
        return false;
    }
    // Waits for any login answer, then requires a nonzero session.
    if (!spi.wait_login(15)) {
        std::fprintf(stderr, "quote login did not succeed\n");
        return false;
    }
    const uint64_t session = spi.session();
    // Two receiver threads, one channel each: SSE level 1 on the first and the level-2 tick
    // channel on the second.
    nq::quote_thread_t threads[2] = {};
    threads[0].cpu_affinity = -1;
    threads[0].mc_count = 1;
    threads[0].mc_types[0] = nq::TRV_SSE_L1;
    threads[1].cpu_affinity = -1;
    threads[1].mc_count = 1;
    threads[1].mc_types[0] = nq::DVS_SSE_L2_STOCK_TICK;
    // The channel table arrives with the login answer; give it a moment.
    bool subscribed = false;
    // Up to 50 tries with 100 ms between them, so subscribing is retried for about 5 seconds
    // before giving up.
    for (int i = 0; i < 50 && !subscribed; ++i) {
        subscribed = quote->subscribe_quote(session, 2, threads);
        if (!subscribed) usleep(100 * 1000);
    }
    if (!subscribed) {
        fail("subscribe_quote");
    } else {
        std::printf("subscribed: session %" PRIu64 ", 2 receiver threads\n", session);
        // Six datagrams across both channels are awaited; falling short only warns and does not
        // fail the session.
        if (!spi.wait_quotes(6, 15)) std::fprintf(stderr, "fewer quotes than expected arrived\n");
        if (quote->unsubscribe_quote(session))
            std::printf("unsubscribed\n");
        else
            fail("unsubscribe_quote");
    }
    // Logout happens even when the subscription failed, so the session is always closed.
    if (!quote->logout(session)) {
        fail("quote logout");
        return false;
    }
    std::printf("quote logged out: session %" PRIu64 "\n", session);
    // A failed subscription makes the result false even after a clean logout, so main exits with
    // 1.
    return subscribed;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument parses as 0, and values above 65535 wrap in the cast: for example,
    // 65537 becomes 1.
    const uint16_t gateway_port = argc > 1 ? static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 10)) : 0;
    // A port of 0 falls back to the default, but gateway_port stays 0, so main then skips both
    // sessions.
    const uint16_t port = gateway_port != 0 ? gateway_port : kGatewayPort;
    nq::TRVTradeApi* trade = nq::TRVTradeApi::create();
    nq::TRVQuoteApi* quote = nq::TRVQuoteApi::create();
    nq::TRVPrivilege* privilege = nq::TRVPrivilege::create();
    // On failure here the message comes from the trade API's last error, as in every other fail
    // call.
    if (trade == nullptr || quote == nullptr || privilege == nullptr) return fail("create");

    nq::TRVTradeConfig trade_config;
    // The trade, quote and privileged facades all get the same local address and the same gateway
    // endpoint.
    if (!trade_config.set_local_addr("127.0.0.1", "127.0.0.1") || !trade_config.add_agw_addr("127.0.0.1", port))
        return fail("trade configuration");
    trade_config.set_order_timeout(10);

    nq::TRVQuoteConfig quote_config;
    if (!quote_config.set_local_addr("127.0.0.1", "127.0.0.1") || !quote_config.add_agw_addr("127.0.0.1", port))
        return fail("quote configuration");
    quote_config.set_use_level2(true);

    nq::TRVPrivilegeConfig privilege_config;
    if (!privilege_config.set_local_addr("127.0.0.1", "127.0.0.1") || !privilege_config.add_agw_addr("127.0.0.1", port))
        return fail("privilege configuration");

    // The callback objects must outlive the APIs that use them.
    static ExampleTradeSpi trade_spi;
    static ExampleQuoteSpi quote_spi;
    static ExamplePrivilegeSpi privilege_spi;
    if (!trade->initialize(&trade_config, &trade_spi)) return fail("trade initialize");
    if (!quote->initialize(&quote_config, &quote_spi)) return fail("quote initialize");
    if (!privilege->initialize(&privilege_config, &privilege_spi)) return fail("privilege initialize");

    std::printf("api version: %s\n", nq::TRVTradeApi::get_api_version());
    // The counter names the trading day in its login answer; until a login
    // the library does not know it.
    const unsigned trading_day = trade->get_trading_day();
    // A trading day of 0 means it is not yet known.
    if (trading_day == 0)
        std::printf("trading day: not known yet (the counter gives it at login)\n");
    else
        std::printf("trading day: %u\n", trading_day);
    // With no port given, no session runs and the result counts as success. The && runs the quote
    // session only if the trade session succeeded.
    const bool session_ok = gateway_port == 0 || (trade_session(trade, trade_spi) && quote_session(quote, quote_spi));

    privilege->stop();
    // The APIs are stopped in reverse order of creation, with trade last.
    quote->stop();
    trade->stop();  // the last one stops the library's service threads
    std::printf("all APIs stopped\n");

    const char* dir = getenv("TRV_FILE_PATH");
    // An unset or empty variable both fall back to the working directory.
    if (dir == nullptr || dir[0] == '\0') dir = ".";
    const time_t now = time(nullptr);
    struct tm day;
    localtime_r(&now, &day);
    char path[1024];
    // The name carries the local date as an eight-digit number, year*10000 + month*100 + day.
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
    std::snprintf(path, sizeof path, "%s/tarvel_%d.log", dir,
                  (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday);
    usleep(100 * 1000);  // the logger writes on its own thread
    std::printf("log written to %s\n", path);
    // A missing or unreadable log file is skipped without any message.
    if (FILE* f = std::fopen(path, "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) std::fputs(line, stdout);
        std::fclose(f);
    }
    // The exit code reflects only the sessions; set-up failures have already returned 1 earlier.
    return session_ok ? 0 : 1;
}
