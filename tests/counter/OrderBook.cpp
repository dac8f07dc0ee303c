/*
 * Simulates the counter's order handling for tests: add_order and cancel turn parsed requests into
 * Entry rows plus the report records the counter would push (2308, 2309, 2310, 2311, 2307).
 * order_rows, trade_rows and wanted serve the order and trade tables of queries. entries_ holds
 * every order and cancel in arrival order, orders_ maps an order's xid to its index in entries_,
 * and trades_ keeps each trade report record. keep is the only place entries are appended, and
 * forget_finished rebuilds orders_ whenever it compacts entries_, so the indices stay valid.
 * Refused requests are kept too, so they show up in the order table.
 */
#include "counter/OrderBook.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace counter {

using namespace wire;

// Each refusal carries error type 308 with its own code and text; these land in 2311 records and
// in the error fields of order rows.
const OrderBook::Refusal OrderBook::kNoQuantity{308, 11, "invalid order quantity"};
const OrderBook::Refusal OrderBook::kUnknownSecurity{308, 12, "security not found"};
const OrderBook::Refusal OrderBook::kInvalidPrice{308, 13, "invalid order price"};
const OrderBook::Refusal OrderBook::kUnknownOrder{308, 21, "order to cancel not found"};
const OrderBook::Refusal OrderBook::kOrderFilled{308, 22, "order already filled"};
const OrderBook::Refusal OrderBook::kOrderCancelled{308, 23, "order already cancelled"};
const OrderBook::Refusal OrderBook::kOrderRefused{308, 24, "order was refused"};

namespace {

// The record every order report begins with: client id, report id, xid.
Bytes report_head(size_t size, const std::string& report_id, uint64_t xid, uint8_t client_id) {
    Bytes r(size, 0);
    r[report::kClientId] = client_id;
    put_text(r, report::kReportId, report_id, report::kReportIdSize);
    put_u64(r, report::kXid, xid);
    return r;
}

}  // namespace

// Trading day times 10^9 plus HHMMSSmmm of local time: day 5 at 09:30:15.250 gives 5 * 10^9 +
// 93015250 = 5093015250. The time of day stays below 10^9, so it never spills into the day part.
int64_t OrderBook::report_time(uint32_t trading_day) {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    const int64_t time_of_day =
        ((int64_t(local.tm_hour) * 100 + local.tm_min) * 100 + local.tm_sec) * 1000 + int64_t(now.tv_usec / 1000);
    return int64_t(trading_day) * 1000000000 + time_of_day;
}

// Kind plus the number as 16 hex digits: number 42 with "ORD" gives CNTR-ORD-000000000000002a, 25
// characters, within the 32-byte report id field.
std::string OrderBook::report_id(const char* kind, uint64_t number) {
    char id[40];
    std::snprintf(id, sizeof id, "CNTR-%s-%016llx", kind, static_cast<unsigned long long>(number));
    return id;
}

// A cancel row counts as finished from the start, so it is never listed as unfinished and
// forget_finished always drops it.
bool OrderBook::finished(const Entry& e) {
    return e.is_cancel || e.status == order_status::kAllTraded || e.status == order_status::kPartCancelled ||
           e.status == order_status::kAllCancelled || e.status == order_status::kRejected;
}

// Only orders are indexed, by the position they are about to take; a repeated xid then maps to the
// newest entry, and cancels are reachable only by scanning entries_.
void OrderBook::keep(const Entry& e) {
    if (!e.is_cancel) orders_[e.xid] = entries_.size();
    entries_.push_back(e);
}

// Needs e.refusal set; the transact time is the entry's update time.
Bytes OrderBook::refusal_record(const Entry& e, uint64_t report_number) {
    Bytes r = report_head(order_error::kSize, report_id("ERR", report_number), e.xid, e.client_id);
    put_u64(r, order_error::kOriginXid, e.origin_xid);
    r[order_error::kIsCancel] = e.is_cancel ? 1 : 0;
    put_u64(r, order_error::kErrorType, e.refusal->type);
    put_u64(r, order_error::kErrorCode, e.refusal->code);
    put_text(r, order_error::kErrorText, e.refusal->text, kErrorMsgSize);
    put_u64(r, order_error::kTransactTime, uint64_t(e.update_time));
    return r;
}

Bytes OrderBook::end_record(uint64_t xid, uint64_t report_number, uint8_t client_id, int64_t time) {
    Bytes r = report_head(order_end::kSize, report_id("END", report_number), xid, client_id);
    put_u64(r, order_end::kTransactTime, uint64_t(time));
    return r;
}

std::vector<BookReport> OrderBook::add_order(const OrderRequest& order, const BookSecurity* security,
                                             const BookContext& context, const BookFill& fill) {
    Entry e;
    e.account_index = context.account_index;
    e.xid = order.xid;
    e.number = context.number;
    e.client_id = context.client_id;
    e.exchange = order.exchange();
    e.order_type = order.order_type;
    e.side = order.side;
    e.business_type = order.business_type();
    if (security != nullptr) e.security_code = security->code;
    e.price = order.price;
    e.quantity = order.quantity;
    e.insert_time = e.update_time = report_time(context.trading_day);

    // Whatever a peer sends: an amount that does not fit is refused, never computed.
    const bool priced = order.price >= 0 && !__builtin_mul_overflow(order.price, order.quantity, &e.amount);
    // A negative price or an overflowing product both leave the amount 0 and send the order to
    // refusal.
    if (!priced) e.amount = 0;

    std::vector<BookReport> out;
    // Checks run in order: a non-positive quantity wins over an unknown security, which wins over
    // a bad price, so a zero-quantity order for an unknown security is refused as kNoQuantity.
    if (order.quantity <= 0 || security == nullptr || !priced) {
        e.status = order_status::kRejected;
        e.refusal = order.quantity <= 0 ? &kNoQuantity : security == nullptr ? &kUnknownSecurity : &kInvalidPrice;
        // The refused order is still kept, so the order table shows it with status kRejected and
        // its error fields.
        keep(e);
        out.push_back({2311, refusal_record(e, context.number)});
        if (fill.order_end) out.push_back({2307, end_record(e.xid, context.number, e.client_id, e.update_time)});
        return out;
    }

    e.status = order_status::kNotTraded;
    e.leaves = e.quantity;
    Bytes rsp = report_head(order_response::kSize, report_id("ORD", context.number), e.xid, e.client_id);
    rsp[order_response::kOrdStatus] = ord_status::kNew;
    rsp[order_response::kExecType] = exec_type::kNew;
    put_text(rsp, order_response::kSecurityCode, e.security_code, kSecurityCodeSize);
    rsp[order_response::kExchange] = e.exchange;
    put_u64(rsp, order_response::kPrice, uint64_t(e.price));
    put_u64(rsp, order_response::kQuantity, uint64_t(e.quantity));
    rsp[order_response::kSide] = e.side;
    put_u64(rsp, order_response::kLeavesQuantity, uint64_t(e.leaves));
    put_u64(rsp, order_response::kTransactTime, uint64_t(e.insert_time));
    out.push_back({2308, rsp});

    if (fill.trade) {
        // A positive trade_quantity caps the fill, otherwise the whole order trades: quantity 300
        // with trade_quantity 100 trades 100, leaves 200 and becomes kPartTraded with ord status
        // '1'.
        const int64_t traded = fill.trade_quantity > 0 ? std::min(e.quantity, fill.trade_quantity) : e.quantity;
        e.traded_quantity = traded;
        // traded never exceeds quantity and the price is non-negative here, so this stays within
        // the amount checked above.
        e.traded_amount = traded * e.price;
        e.trade_count = 1;
        e.leaves -= traded;
        e.trade_time = e.update_time = report_time(context.trading_day);
        e.status = e.leaves == 0 ? order_status::kAllTraded : order_status::kPartTraded;
        Bytes trd = report_head(trade_report::kSize, report_id("TRD", context.number), e.xid, e.client_id);
        trd[trade_report::kOrdStatus] = e.leaves == 0 ? ord_status::kFilled : ord_status::kPartiallyFilled;
        trd[trade_report::kExecType] = exec_type::kTrade;
        char exec_id[trade_report::kExecIdSize];
        // 16 hex digits plus NUL fill the 17-byte exec id exactly.
        std::snprintf(exec_id, sizeof exec_id, "%016llx", static_cast<unsigned long long>(context.number));
        put_text(trd, trade_report::kExecId, exec_id, trade_report::kExecIdSize);
        put_u64(trd, trade_report::kPrice, uint64_t(e.price));
        put_u64(trd, trade_report::kQuantity, uint64_t(traded));
        put_u64(trd, trade_report::kLeavesQuantity, uint64_t(e.leaves));
        put_u64(trd, trade_report::kOrderQuantity, uint64_t(e.quantity));
        put_u64(trd, trade_report::kTransactTime, uint64_t(e.trade_time));
        put_u64(trd, trade_report::kAmount, uint64_t(e.traded_amount));
        // The same record is stored for the trade table (1478), so its rows match what was pushed.
        trades_.push_back({e.account_index, e.xid, trd});
        out.push_back({2310, trd});
    }
    // Kept only after the fill so the stored entry carries traded quantity, leaves and status.
    keep(e);
    // An order end follows only when the order finished here, that is, traded in full; a partial
    // fill or an untraded order gets none.
    if (finished(e) && fill.order_end)
        out.push_back({2307, end_record(e.xid, context.number, e.client_id, e.update_time)});
    return out;
}

std::vector<BookReport> OrderBook::cancel(const OrderRequest& cancel, const BookContext& context, bool order_end) {
    Entry c;
    c.is_cancel = true;
    c.account_index = context.account_index;
    c.xid = cancel.xid;
    c.origin_xid = cancel.origin_xid;
    c.number = context.number;
    c.client_id = context.client_id;
    c.insert_time = c.update_time = report_time(context.trading_day);

    // An order of another account is treated as unknown, so one account cannot cancel another's
    // order.
    auto it = orders_.find(cancel.origin_xid);
    Entry* o = it != orders_.end() && entries_[it->second].account_index == context.account_index
                   ? &entries_[it->second]
                   : nullptr;
    // Copying the order's fields gives the cancel's own row the security, side and price of what
    // it cancels.
    if (o != nullptr) {
        c.origin_number = o->number;
        c.security_code = o->security_code;
        c.exchange = o->exchange;
        c.order_type = o->order_type;
        c.side = o->side;
        c.business_type = o->business_type;
        c.price = o->price;
    }
    std::vector<BookReport> out;
    // Refused cancels never get an order end, whatever order_end says.
    if (o == nullptr || finished(*o)) {
        c.status = order_status::kRejected;
        // The remaining finished statuses, kPartCancelled and kAllCancelled, both map to
        // kOrderCancelled.
        c.refusal = o == nullptr                            ? &kUnknownOrder
                    : o->status == order_status::kAllTraded ? &kOrderFilled
                    : o->status == order_status::kRejected  ? &kOrderRefused
                                                            : &kOrderCancelled;
        keep(c);
        out.push_back({2311, refusal_record(c, context.number)});
        return out;
    }

    // Everything not yet traded is cancelled: an order of 300 that traded 100 cancels 200 and
    // becomes kPartCancelled; with nothing traded it becomes kAllCancelled.
    o->cancelled = o->leaves;
    o->leaves = 0;
    o->cancel_time = o->update_time = c.update_time;
    o->status = o->traded_quantity > 0 ? order_status::kPartCancelled : order_status::kAllCancelled;
    // The cancel's own row: what it cancelled, with the status it gave the order.
    c.status = o->status;
    c.quantity = c.cancelled = o->cancelled;
    c.amount = c.price * c.quantity;  // within the order's own amount
    c.cancel_time = c.update_time;
    // o points into entries_ and this push_back may reallocate, so o must not be used after
    // keep(c).
    keep(c);

    Bytes rsp = report_head(cancel_response::kSize, report_id("CXL", context.number), c.xid, c.client_id);
    put_u64(rsp, cancel_response::kOriginXid, c.origin_xid);
    rsp[cancel_response::kOrdStatus] = ord_status::kCancelled;
    rsp[cancel_response::kExecType] = exec_type::kCancelled;
    put_u64(rsp, cancel_response::kCancelQuantity, uint64_t(c.cancelled));
    put_u64(rsp, cancel_response::kTransactTime, uint64_t(c.update_time));
    out.push_back({2309, rsp});
    // The order end names the cancelled order's xid, not the cancel's own.
    if (order_end) out.push_back({2307, end_record(c.origin_xid, context.number, c.client_id, c.update_time)});
    return out;
}

Bytes OrderBook::row_of(const Entry& e) {
    Bytes r(order_row::kSize, 0);
    char contract[order_row::kClOrderIdSize];
    r[order_row::kClientId] = e.client_id;
    put_u64(r, order_row::kAccountIndex, e.account_index);
    put_u64(r, order_row::kXid, e.xid);
    put_u64(r, order_row::kOriginXid, e.origin_xid);
    r[order_row::kOrderStatus] = e.status;
    r[order_row::kIsCancel] = e.is_cancel ? 1 : 0;
    // The contract number is the entry number's last ten decimal digits, zero-padded: 42 gives
    // "0000000042", which with its NUL fills the 11-byte field.
    std::snprintf(contract, sizeof contract, "%010llu", static_cast<unsigned long long>(e.number % 10000000000ull));
    put_text(r, order_row::kClOrderId, contract, order_row::kClOrderIdSize);
    // Only a cancel that matched an order has an origin number; a refused cancel of an unknown
    // order leaves this field zero.
    if (e.is_cancel && e.origin_number != 0) {
        std::snprintf(contract, sizeof contract, "%010llu",
                      static_cast<unsigned long long>(e.origin_number % 10000000000ull));
        put_text(r, order_row::kOriginClOrderId, contract, order_row::kClOrderIdSize);
    }
    put_text(r, order_row::kSecurityCode, e.security_code, kSecurityCodeSize);
    r[order_row::kExchange] = e.exchange;
    r[order_row::kOrderType] = e.order_type;
    r[order_row::kSide] = e.side;
    r[order_row::kBusinessType] = e.business_type;
    put_u64(r, order_row::kOrderPrice, uint64_t(e.price));
    put_u64(r, order_row::kOrderQuantity, uint64_t(e.quantity));
    put_u64(r, order_row::kOrderAmount, uint64_t(e.amount));
    put_u64(r, order_row::kInsertTime, uint64_t(e.insert_time));
    put_u64(r, order_row::kTradeQuantity, uint64_t(e.traded_quantity));
    put_u64(r, order_row::kTradeAmount, uint64_t(e.traded_amount));
    put_u32(r, order_row::kTradeCount, e.trade_count);
    put_u64(r, order_row::kLeavesQuantity, uint64_t(e.leaves));
    put_u64(r, order_row::kCancelQuantity, uint64_t(e.cancelled));
    put_u64(r, order_row::kTradeTime, uint64_t(e.trade_time));
    put_u64(r, order_row::kCancelTime, uint64_t(e.cancel_time));
    put_u64(r, order_row::kUpdateTime, uint64_t(e.update_time));
    // Error fields are filled only for refused entries.
    if (e.refusal != nullptr) {
        put_u64(r, order_row::kErrorType, e.refusal->type);
        put_u64(r, order_row::kErrorCode, e.refusal->code);
        put_text(r, order_row::kErrorText, e.refusal->text, kErrorMsgSize);
    }
    return r;
}

// Rows come in arrival order, orders and cancels mixed, each built fresh from the entry's current
// state.
std::vector<Bytes> OrderBook::order_rows(uint64_t account_index) const {
    std::vector<Bytes> rows;
    for (const Entry& e : entries_)
        if (e.account_index == account_index) rows.push_back(row_of(e));
    return rows;
}

std::vector<Bytes> OrderBook::trade_rows(uint64_t account_index) const {
    std::vector<Bytes> rows;
    for (const Trade& t : trades_)
        if (t.account_index == account_index) rows.push_back(t.record);
    return rows;
}

// Reads the row bytes rather than entries, so it filters any row built by row_of or stored in
// trades_.
bool OrderBook::wanted(uint32_t query_code, const OrderQuery& query, const Bytes& row) {
    // A trade query filters only by the xid at 33 of the trade record; xid 0 keeps every trade.
    if (query_code == 1478)
        return row.size() >= trade_report::kSize && (query.xid == 0 || get_u64(row.data(), report::kXid) == query.xid);
    if (row.size() < order_row::kSize) return false;
    const unsigned char* p = row.data();
    // A non-zero xid selects that row alone and skips every other filter.
    if (query.xid != 0) return get_u64(p, order_row::kXid) == query.xid;
    // The stored code is read up to its NUL and compared with the trimmed query code, so an empty
    // query code matches any security.
    if (!query.security_code.empty() && get_text(p, order_row::kSecurityCode, kSecurityCodeSize) != query.security_code)
        return false;
    const int64_t inserted = int64_t(get_u64(p, order_row::kInsertTime));
    // Both bounds are inclusive, and a 0 bound is open.
    if ((query.begin_time != 0 && inserted < query.begin_time) || (query.end_time != 0 && inserted > query.end_time))
        return false;
    if (!query.unfinished_only) return true;
    const uint8_t status = p[order_row::kOrderStatus];
    // Unfinished means an order, not a cancel, that is still kInit, kNotTraded or kPartTraded.
    return p[order_row::kIsCancel] == 0 &&
           (status == order_status::kInit || status == order_status::kNotTraded || status == order_status::kPartTraded);
}

// Compacts entries_ to the unfinished orders and renumbers orders_ to their new positions. Cancels
// and finished orders are dropped, and trades stay only for orders still open, that is, partly
// traded ones.
void OrderBook::forget_finished() {
    std::vector<Entry> open;
    orders_.clear();
    for (Entry& e : entries_)
        if (!finished(e)) {
            orders_[e.xid] = open.size();
            open.push_back(std::move(e));
        }
    entries_.swap(open);
    // Runs after orders_ is rebuilt, since it decides which trades stay by looking up their xid
    // there.
    trades_.erase(
        std::remove_if(trades_.begin(), trades_.end(), [&](const Trade& t) { return orders_.count(t.xid) == 0; }),
        trades_.end());
}

}  // namespace counter
