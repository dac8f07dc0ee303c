// The stand-in counter's book: the orders and cancels it took and the trades
// it made, per trade account; the reports that tell each step of an order's
// life; the rows of the order and trade tables (queries 1475 and 1478). Every
// record is built at the documented byte offsets (CounterWire.h), never from
// the library's structs.
//
// An order's life:
//   - refused when it has no quantity, names a security the counter does not
//     list, or has a negative price or an amount (price times quantity) that
//     does not fit 64 bits: an order error 2311 (type 308 and the reason),
//     status rejected;
//   - otherwise accepted: an order response 2308 (status and execution type
//     new, all of it left open), and then traded as the fill says: wholly (a
//     trade report 2310, filled), partly (a trade report, partially filled,
//     the rest left open) or not at all;
//   - a cancel of an open order cancels what is left: a cancel response 2309
//     naming the order and the quantity cancelled (status and execution type
//     cancelled);
//   - a cancel of an order that is filled, cancelled, refused or unknown to
//     the account is refused: an order error 2311 naming the order, flagged as
//     a cancel, with the reason;
//   - with order ends, a 2307 follows the report that finished the order
//     (filled, cancelled or refused).
// Not thread-safe: the counter calls it under its own lock.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "counter/CounterWire.h"

namespace counter {

// One report to push: its code and its record (the descriptor goes in front).
struct BookReport {
    uint32_t code = 0;
    Bytes record;
};

// Who sent an order or cancel, and its number at the counter.
struct BookContext {
    uint64_t account_index = 0;  // the trade account its authorisation names
    uint8_t client_id = 0;       // the order source the login chose
    uint32_t trading_day = 0;    // the date of every time the counter writes
    uint64_t number = 0;         // its report ids and exchange contract number
};

// How much of an accepted order trades at once.
struct BookFill {
    bool trade = true;           // false: nothing trades, the order stays open
    int64_t trade_quantity = 0;  // at most this much trades (0: all of it); the rest stays open
    bool order_end = false;      // an order end 2307 once the order is finished
};

// A security the counter lists: its code without padding and its exchange.
struct BookSecurity {
    std::string code;
    uint8_t exchange = 0;
};

class OrderBook {
public:
    // The error records of the refusals (the order error's type, code and text).
    struct Refusal {
        uint64_t type;
        uint64_t code;
        const char* text;
    };
    static const Refusal kNoQuantity, kUnknownSecurity, kInvalidPrice, kUnknownOrder, kOrderFilled, kOrderCancelled,
        kOrderRefused;

    // A new order; `security` is the listed security its index names (null:
    // none). Returns the reports in the order they go.
    std::vector<BookReport> add_order(const wire::OrderRequest& order, const BookSecurity* security,
                                      const BookContext& context, const BookFill& fill);
    // A cancel of `cancel.origin_xid`, an order of the same account.
    std::vector<BookReport> cancel(const wire::OrderRequest& cancel, const BookContext& context, bool order_end);

    // One account's order table (orders and cancels, in arrival order) and
    // trade table (trade reports, in trade order).
    std::vector<Bytes> order_rows(uint64_t account_index) const;
    std::vector<Bytes> trade_rows(uint64_t account_index) const;
    // Whether a row of the table of `query_code` (1475 or 1478) is one the
    // query asks for.
    static bool wanted(uint32_t query_code, const wire::OrderQuery& query, const Bytes& row);

    // Forgets the finished orders, every cancel and the trades of finished
    // orders (long runs); open orders stay, so their cancels still find them.
    void forget_finished();
    size_t size() const { return entries_.size(); }

    // YYYYMMDDHHMMSSsss: the trading day with the wall clock's time of day.
    static int64_t report_time(uint32_t trading_day);
    // "CNTR-" kind "-" and 16 hex digits of the number: kinds ORD (order
    // response), TRD (trade), CXL (cancel response), ERR (refusal), END.
    static std::string report_id(const char* kind, uint64_t number);

private:
    struct Entry {
        uint64_t account_index = 0, xid = 0, origin_xid = 0, number = 0, origin_number = 0;
        bool is_cancel = false;
        uint8_t client_id = 0, status = 0, exchange = 0, order_type = 0, side = 0, business_type = 0;
        std::string security_code;
        int64_t price = 0, quantity = 0, amount = 0, traded_quantity = 0, traded_amount = 0, leaves = 0, cancelled = 0;
        uint32_t trade_count = 0;
        int64_t insert_time = 0, trade_time = 0, cancel_time = 0, update_time = 0;
        const Refusal* refusal = nullptr;
    };
    struct Trade {
        uint64_t account_index;
        uint64_t xid;
        Bytes record;
    };

    static bool finished(const Entry& e);
    static Bytes row_of(const Entry& e);
    static Bytes refusal_record(const Entry& e, uint64_t report_number);
    static Bytes end_record(uint64_t xid, uint64_t report_number, uint8_t client_id, int64_t time);
    void keep(const Entry& e);

    std::vector<Entry> entries_;
    std::unordered_map<uint64_t, size_t> orders_;  // xid of an order -> its entry
    std::vector<Trade> trades_;
};

}  // namespace counter
