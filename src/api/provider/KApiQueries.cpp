// KApi: paged queries, the trade-message subscription and its replay, and the
// fund trade account index request. Each builds its request on the caller's
// stack and hands it to the request ring, which keeps what it needs; the
// answers come later through the handlers of the response codes.
#include <time.h>

#include <cstddef>
#include <cstring>

#include "api/business/KApiBusiness.h"
#include "api/business/KApiLoginAccountManager.h"
#include "api/messages/RequestBody.h"
#include "api/messages/ServiceCode.h"
#include "api/messages/TQueryRequest.h"
#include "api/messages/TRequest.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiFramework.h"
#include "api/provider/KApiSession.h"
#include "api/provider/KApiSessionRef.h"
#include "api/provider/SessionRequestHead.h"
#include "api/requests/KApiRequestManager.h"
#include "framework/LastApiError.h"
#include "log/Log.h"
#include "log/MonoClock.h"

namespace nq { namespace api {

namespace {

using OrderQuery = TQueryRequest<ORDER_QUERY_REQ>;

using OrderQueryBody = MessageBody<ORDER_QUERY_REQ>;
// Bytes in the fund account field of the index request, terminator included;
// query_fund_trade_account_index accepts only names shorter than this, so at least one byte of the
// field stays unused by the copied characters.
constexpr unsigned kFundAccountSize = sizeof(MessageBody<FUND_TRADE_ACCOUNT_INDEX_REQ>::fund_account);

// Mask bits the counter knows for a subscription (SUBSCRIBE_TRADE_MESSAGE_REQ)
// and a replay (REBUILD_TRADE_MESSAGE_REQ).
constexpr uint64_t kReportBits = 0x3;
constexpr uint64_t kRawReportBits = 0xc;
constexpr uint64_t kLiveStreamBit = 0x200;  // subscriptions only
constexpr uint64_t kOrderBookBits = 0x270;
constexpr uint64_t kPrivilegeBits = 0x180;  // subscriptions of privileged sessions

// Milliseconds that subscribe_trade_message sleeps on the calling thread after the ring takes a
// subscription; a refused subscription returns without the pause.
constexpr long kSubscribePauseMs = 100;

// Sets the report bits of a mask from the message type alone; both subscription_mask and
// replay_mask start from it, so the two requests agree on report bits. A type with neither REPORT
// nor RAW_REPORT gives 0.
uint64_t report_bits(trade_message_type_t type) {
    uint64_t m = 0;
    if (type & TradeMessageType::REPORT) m |= kReportBits;
    if (type & TradeMessageType::RAW_REPORT) m |= kRawReportBits;
    return m;
}

// Builds the subscription mask from the report bits plus extras. The live stream bit is added only
// when some report bit is set. Example: REPORT alone on a normal session gives 0x3 | 0x200 =
// 0x203; adding ORDER_BOOK gives 0x273; on a privileged session that becomes 0x3f3.
uint64_t subscription_mask(trade_message_type_t type, uint8_t api_type) {
    uint64_t m = report_bits(type);
    if (m != 0) m |= kLiveStreamBit;
    if (type & TradeMessageType::ORDER_BOOK) m |= kOrderBookBits;
    if (api_type == static_cast<uint8_t>(nq::ApiType::PRIVILEGE)) m |= kPrivilegeBits;
    return m;
}

// Replay mask: the same report and order book bits as a subscription, but never kLiveStreamBit on
// its own and never the privilege bits. Example: REPORT alone gives 0x3, REPORT with ORDER_BOOK
// gives 0x273.
uint64_t replay_mask(trade_message_type_t type) {
    uint64_t m = report_bits(type);
    if (type & TradeMessageType::ORDER_BOOK) m |= kOrderBookBits;
    return m;
}

// An 8-byte code field: the first characters of code (at most 8), then
// spaces; an empty or null code is 8 spaces, which means all securities.
void put_code_field(unsigned char* field, const char* code) {
    // Spaces go in first so a short code comes out padded. Example: "ABC" is written as the three
    // letters followed by five spaces.
    std::memset(field, ' ', kRequestCodeFieldSize);
    if (code == nullptr) return;
    // Stops at the terminator or at the field's end, whichever comes first, so a longer code would
    // be cut; callers run code_fits or code_fits_field before this to refuse such codes.
    for (unsigned i = 0; i < kRequestCodeFieldSize && code[i] != '\0'; ++i)
        field[i] = static_cast<unsigned char>(code[i]);
}

// A null framework gives no ring. send_query and send_plain then return false, and callers report
// that the same way as a ring refusal.
KApiRequestManager* ring(const KApiFramework* framework) {
    return framework != nullptr ? framework->request_manager_ : nullptr;
}

// True only when a ring exists and takes the query; false otherwise, with no error set here,
// because the caller picks the error text.
bool send_query(const KApiFramework* framework, uint64_t session_id, QueryRequest* query) {
    KApiRequestManager* r = ring(framework);
    return r != nullptr && r->send_query_request(session_id, query);
}

// Same as send_query, for requests that go through the ring's plain request path rather than its
// query path.
bool send_plain(const KApiFramework* framework, uint64_t session_id, Request* request) {
    KApiRequestManager* r = ring(framework);
    return r != nullptr && r->send_request(session_id, request);
}

// Refusal texts of a query. Each takes (session_id, request_id); the ring's
// refusal then takes the query's extra arguments, if it has any.
struct QueryRefusalTexts {
    // Format for a missing session, filled with (session_id, request_id).
    const char* no_session;
    // Format for a ring refusal: (session_id, request_id), then any Extra arguments of
    // send_session_query.
    const char* too_fast;
    // Read only by send_position_query through code_fits; other queries leave it null.
    const char* long_code = nullptr;  // queries that carry a security code
};

// False, with last error 309 set from `text` (session_id, request_id), for a
// code longer than the 8 characters of its field: cut there it would ask
// for another security. At most 9 bytes are read.
bool code_fits(const char* code, const char* text, uint64_t session_id, uint64_t request_id) {
    // A null code passes, since put_code_field turns it into the all-securities field. Otherwise
    // strnlen stops at 9, so "12345678" (8) passes and "123456789" (9 or more) is refused.
    if (code == nullptr || strnlen(code, kRequestCodeFieldSize + 1) <= kRequestCodeFieldSize) return true;
    set_last_error(kErrorRefused, 0, text, session_id, request_id);
    return false;
}

// A query of type Query on the caller's session: `build(query, session)`
// writes its fields, the ring takes it. False, with the last error set, when
// the session is gone or the ring refuses.
template <typename Query, typename Build, typename... Extra>
bool send_session_query(KApiFramework* framework, uint64_t session_id, uint64_t request_id,
                        const QueryRefusalTexts& texts, Build build, Extra... extra) {
    // The reference is held until the query has been handed to the ring. A failed lookup sets the
    // error and builds nothing.
    KApiSessionRef s(framework, session_id);
    if (!s) {
        set_last_error(kErrorNoSession, 0, texts.no_session, session_id, request_id);
        return false;
    }
    // Built on this stack frame and passed by pointer; the ring keeps what it needs before
    // send_query returns, so q may end with this call.
    Query q;
    build(q, *s.get());
    if (!send_query(framework, session_id, &q)) {
        // Extra arguments reach only the refusal text. Example: query_trade_account_info passes
        // account_index here to fill its third %lu.
        set_last_error(kErrorRefused, 0, texts.too_fast, session_id, request_id, extra...);
        return false;
    }
    return true;
}

// A query whose head names `account_index` (see fill_session_head);
// `own(body)` writes the query's own fields after the head.
template <typename Query, typename Own, typename... Extra>
bool send_account_query(KApiFramework* framework, const KApiBusiness* business, uint64_t session_id,
                        uint64_t request_id, uint64_t account_index, const QueryRefusalTexts& texts, Own own,
                        Extra... extra) {
    // Captures by reference; this is safe because send_session_query calls build before it
    // returns. The head is written before the body fields.
    auto build = [&](Query& q, const KApiSession& s) {
        fill_session_head(q.head(), business, &s, session_id, request_id, account_index);
        own(q.body());
    };
    return send_session_query<Query>(framework, session_id, request_id, texts, build, extra...);
}

// A query with no fields of its own.
constexpr auto kNoOwnFields = [](unsigned char*) {};

// A position query (positions, start-of-day positions, brief positions): its
// own fields are the exchange, then the code field.
template <typename Query>
bool send_position_query(KApiFramework* framework, const KApiBusiness* business, uint64_t session_id,
                         uint64_t request_id, uint64_t account_index, nq::ExchangeIndex exchange_index,
                         const char* security_code, const QueryRefusalTexts& texts) {
    // Checked before the session lookup, so an overlong code is reported as such even when the
    // session is also gone.
    if (!code_fits(security_code, texts.long_code, session_id, request_id)) return false;
    return send_account_query<Query>(
        framework, business, session_id, request_id, account_index, texts, [&](unsigned char* body) {
            // The exchange index is written as a single byte at its body offset.
            body[offsetof(api_position_query_body_t, exchange_index)] = static_cast<unsigned char>(exchange_index);
            // Null or empty security_code becomes eight spaces here, meaning all securities.
            put_code_field(body + offsetof(api_position_query_body_t, security_code), security_code);
        });
}

// The code of an order query's filter: a char[9] field, terminated within it.
bool code_fits_field(const char (&code)[nq::CONST_STR_SECURITY_CODE_LEN], uint64_t session_id, uint64_t request_id) {
    // The filter's code must end inside its 9-byte array: length 8 or less passes, and 9
    // unterminated bytes are refused without reading past the array.
    if (strnlen(code, sizeof code) < sizeof code) return true;
    set_last_error(kErrorRefused, 0,
                   "query orders error, security_code longer than 8 characters: { session_id = %lu, request_id = "
                   "%lu }",
                   session_id, request_id);
    return false;
}

}  // namespace

// Takes no account argument: the head names the session's own login_account_index, read from the
// session while the reference is held.
bool KApi::query_security_info(uint64_t session_id, uint64_t request_id) {
    using Query = TQueryRequest<SECURITY_INFO_QUERY_REQ>;
    // The only query in this group that fills the head itself rather than through
    // send_account_query; it writes no body fields.
    auto build = [&](Query& q, const KApiSession& s) {
        fill_session_head(q.head(), business_, &s, session_id, request_id, s.login_account_index);
    };
    static const QueryRefusalTexts kRefusals = {
        "query security info error, get session failed: { session_id = %lu, request_id = %lu }",
        "query security info error, request too fast: { session_id = %lu, request_id = %lu }",
    };
    if (!send_session_query<Query>(framework_, session_id, request_id, kRefusals, build)) return false;
    LOG_TRACE("query security info request: { session_id = %lu, request_id = %lu }", session_id, request_id);
    return true;
}

// Head account index is fixed at 0 and there are no own fields.
bool KApi::query_static_quote_info(uint64_t session_id, uint64_t request_id) {
    using Query = TQueryRequest<STATIC_QUOTE_QUERY_REQ>;
    static const QueryRefusalTexts kRefusals = {
        "query static quote info error, get session failed: { session_id = %lu, request_id = %lu }",
        "query static quote info error, request too fast: { session_id = %lu, request_id = %lu }",
    };
    if (!send_account_query<Query>(framework_, business_, session_id, request_id, 0, kRefusals, kNoOwnFields))
        return false;
    LOG_TRACE("query static quote info request: { session_id = %lu, request_id = %lu }", session_id, request_id);
    return true;
}

// account_index goes both into the head and, as the Extra argument, into the refusal text, which
// has a third %lu for it.
bool KApi::query_trade_account_info(uint64_t session_id, uint64_t request_id, uint64_t account_index) {
    using Query = TQueryRequest<TRADE_ACCOUNT_QUERY_REQ>;
    static const QueryRefusalTexts kRefusals = {
        "query trade account info error, get session failed: { session_id = %lu, request_id = %lu }",
        "query trade account info error, request too fast: { session_id = %lu, request_id = %lu, "
        "account_index = %lu }",
    };
    if (!send_account_query<Query>(framework_, business_, session_id, request_id, account_index, kRefusals,
                                   kNoOwnFields, account_index))
        return false;
    LOG_TRACE("query trade account info request: { session_id = %lu, request_id = %lu, account_index = %lu }",
              session_id, request_id, account_index);
    return true;
}

// Checks the session first, then a null param, then the code length, so a call with no session
// reports the session even when param is null. Each body field is written at its offset in the
// order-query body.
bool KApi::query_orders(uint64_t session_id, uint64_t request_id, const nq::trv_order_query_param_t* param,
                        uint64_t account_index) {
    KApiSessionRef s(framework_, session_id);
    if (!s) {
        set_last_error(kErrorNoSession, 0,
                       "query orders error, get session failed: { session_id = %lu, request_id = %lu }", session_id,
                       request_id);
        return false;
    }
    if (param == nullptr) {
        set_last_error(kErrorRefused, 0,
                       "query orders error, order_query_param is null: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    if (!code_fits_field(param->security_code, session_id, request_id)) return false;
    // Built without a page count or reference, unlike query_orders_by_page.
    OrderQuery q;
    fill_session_head(q.head(), business_, s.get(), session_id, request_id, account_index);
    unsigned char* body = q.body();
    // Multi-byte fields are stored little-endian through store_le, whatever the host byte order.
    store_le<uint64_t>(body, offsetof(OrderQueryBody, xid), param->xid);
    // Safe to copy after code_fits_field: the code is known to end within 8 characters, so nothing
    // is cut.
    put_code_field(body + offsetof(OrderQueryBody, security_code), param->security_code);
    store_le<int64_t>(body, offsetof(OrderQueryBody, begin_time), param->begin_time);
    store_le<int64_t>(body, offsetof(OrderQueryBody, end_time), param->end_time);
    // query_unfinished is stored as one byte.
    body[offsetof(OrderQueryBody, query_unfinished)] = param->query_unfinished;
    if (!send_query(framework_, session_id, &q)) {
        set_last_error(kErrorRefused, 0, "query orders error, request too fast: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    LOG_TRACE("query orders request: { session_id = %lu, request_id = %lu }", session_id, request_id);
    return true;
}

// Paged variant of query_orders. request_count and reference go to the OrderQuery constructor; the
// code field is set to all securities, and no other filter field is written here.
bool KApi::query_orders_by_page(uint64_t session_id, uint64_t request_id, uint32_t request_count,
                                const nq::trv_page_query_reference_t* reference, uint64_t account_index) {
    KApiSessionRef s(framework_, session_id);
    if (!s) {
        set_last_error(kErrorNoSession, 0,
                       "query orders by page error, get session failed: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    // Checked before request_count, so a null reference is reported first even when the count is
    // also too small.
    if (reference == nullptr) {
        set_last_error(kErrorRefused, 0,
                       "query orders by page error, query_reference is null: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    // A page size of 0 would silently turn into a query of every order.
    if (request_count < static_cast<uint32_t>(PAGE_REQ_COUNT_MIN)) {
        set_last_error(kErrorRefused, 0,
                       "query orders by page error, request_count below the minimum: { session_id = %lu, "
                       "request_id = %lu, request_count = %u, min_request_count = %d }",
                       session_id, request_id, request_count, PAGE_REQ_COUNT_MIN);
        return false;
    }
    // The page count and reference are passed to the constructor rather than written as body
    // fields by this method.
    OrderQuery q(request_count, reference);
    fill_session_head(q.head(), business_, s.get(), session_id, request_id, account_index);
    // A null code writes eight spaces: every security.
    put_code_field(q.body() + offsetof(OrderQueryBody, security_code), nullptr);
    if (!send_query(framework_, session_id, &q)) {
        // "query orders error" without "by page": the system's own text.
        set_last_error(kErrorRefused, 0,
                       "query orders error, request too fast: { session_id = %lu, request_id = %lu, request_count = "
                       "%d, account_index = %lu }",
                       session_id, request_id, static_cast<int>(request_count), account_index);
        // A refused page leaves no claim behind; the caller may call again with the same
        // arguments.
        return false;
    }
    LOG_TRACE(
        "query orders by page request: { session_id = %lu, request_id = %lu, request_count = %d, account_index = "
        "%lu }",
        session_id, request_id, static_cast<int>(request_count), account_index);
    return true;
}

// Thin wrapper: send_position_query refuses a code of 9 or more characters, then fills the
// exchange and code after the head.
bool KApi::query_positions(uint64_t session_id, uint64_t request_id, const char* security_code,
                           nq::ExchangeIndex exchange_index, uint64_t account_index) {
    using Query = TQueryRequest<POSITION_QUERY_REQ>;
    static const QueryRefusalTexts kRefusals = {
        "query positions error, get session failed: { session_id = %lu, request_id = %lu }",
        "query positions error, request too fast: { session_id = %lu, request_id = %lu }",
        "query positions error, security_code longer than 8 characters: { session_id = %lu, request_id = %lu }",
    };
    if (!send_position_query<Query>(framework_, business_, session_id, request_id, account_index, exchange_index,
                                    security_code, kRefusals))
        return false;
    LOG_TRACE("query positions request: { session_id = %lu, request_id = %lu }", session_id, request_id);
    return true;
}

// Account-scoped query with no body fields; only the head carries account_index.
bool KApi::query_assets(uint64_t session_id, uint64_t request_id, uint64_t account_index) {
    using Query = TQueryRequest<ASSET_QUERY_REQ>;
    static const QueryRefusalTexts kRefusals = {
        "query assets error, get session failed: { session_id = %lu, request_id = %lu }",
        "query assets error, request too fast: { session_id = %lu, request_id = %lu }",
    };
    if (!send_account_query<Query>(framework_, business_, session_id, request_id, account_index, kRefusals,
                                   kNoOwnFields))
        return false;
    LOG_TRACE("query asset request: { session_id = %lu, request_id = %lu }", session_id, request_id);
    return true;
}

// The xid is the query's only own field, stored little-endian after the head. It appears in the
// trace log but not in the refusal texts.
bool KApi::query_trades(uint64_t session_id, uint64_t request_id, uint64_t xid, uint64_t account_index) {
    using Query = TQueryRequest<TRADE_QUERY_REQ>;
    auto own = [&](unsigned char* body) { store_le<uint64_t>(body, offsetof(MessageBody<TRADE_QUERY_REQ>, xid), xid); };
    static const QueryRefusalTexts kRefusals = {
        "query trades error, get session failed: { session_id = %lu, request_id = %lu }",
        "query trades error, request too fast: { session_id = %lu, request_id = %lu }",
    };
    if (!send_account_query<Query>(framework_, business_, session_id, request_id, account_index, kRefusals, own))
        return false;
    LOG_TRACE("query trades request: { session_id = %lu, request_id = %lu, xid = %lu }", session_id, request_id, xid);
    return true;
}

// Same path as query_assets, with its own request type and texts.
bool KApi::query_init_assets(uint64_t session_id, uint64_t request_id, uint64_t account_index) {
    using Query = TQueryRequest<INIT_ASSET_QUERY_REQ>;
    static const QueryRefusalTexts kRefusals = {
        "query init assets error, get session failed: { session_id = %lu, request_id = %lu }",
        "query init assets error, request too fast: { session_id = %lu, request_id = %lu }",
    };
    if (!send_account_query<Query>(framework_, business_, session_id, request_id, account_index, kRefusals,
                                   kNoOwnFields))
        return false;
    LOG_TRACE("query init asset request: { session_id = %lu, request_id = %lu}", session_id, request_id);
    return true;
}

// Start-of-day counterpart of query_positions, with the same code and exchange rules.
bool KApi::query_init_positions(uint64_t session_id, uint64_t request_id, const char* security_code,
                                nq::ExchangeIndex exchange_index, uint64_t account_index) {
    using Query = TQueryRequest<INIT_POSITION_QUERY_REQ>;
    static const QueryRefusalTexts kRefusals = {
        "query init positions error, get session failed: { session_id = %lu, request_id = %lu }",
        "query init positions error, request too fast: { session_id = %lu, request_id = %lu }",
        "query init positions error, security_code longer than 8 characters: { session_id = %lu, request_id = %lu }",
    };
    if (!send_position_query<Query>(framework_, business_, session_id, request_id, account_index, exchange_index,
                                    security_code, kRefusals))
        return false;
    LOG_TRACE("query init positions request: { session_id = %lu, request_id = %lu}", session_id, request_id);
    return true;
}

// Brief counterpart of query_positions, with the same code and exchange rules.
bool KApi::query_brief_positions(uint64_t session_id, uint64_t request_id, const char* security_code,
                                 nq::ExchangeIndex exchange_index, uint64_t account_index) {
    using Query = TQueryRequest<BRIEF_POSITION_QUERY_REQ>;
    static const QueryRefusalTexts kRefusals = {
        "query brief positions error, get session failed: { session_id = %lu, request_id = %lu }",
        "query brief positions error, request too fast: { session_id = %lu, request_id = %lu }",
        "query brief positions error, security_code longer than 8 characters: { session_id = %lu, request_id = %lu }",
    };
    if (!send_position_query<Query>(framework_, business_, session_id, request_id, account_index, exchange_index,
                                    security_code, kRefusals))
        return false;
    LOG_TRACE("query brief positions request: { session_id = %lu, request_id = %lu }", session_id, request_id);
    return true;
}

// Brief counterpart of query_assets: no body fields.
bool KApi::query_brief_assets(uint64_t session_id, uint64_t request_id, uint64_t account_index) {
    using Query = TQueryRequest<BRIEF_ASSET_QUERY_REQ>;
    static const QueryRefusalTexts kRefusals = {
        "query brief assets error, get session failed: { session_id = %lu, request_id = %lu }",
        "query brief assets error, request too fast: { session_id = %lu, request_id = %lu }",
    };
    if (!send_account_query<Query>(framework_, business_, session_id, request_id, account_index, kRefusals,
                                   kNoOwnFields))
        return false;
    LOG_TRACE("query brief asset request: { session_id = %lu, request_id = %lu }", session_id, request_id);
    return true;
}

// Order of steps: find the session, claim the login account for this subscription, record the
// claim on the session, check again that the session is still alive, then build and send. Any
// failure after the claim gives the account back, so it is never left claimed by a session that is
// not subscribing.
bool KApi::subscribe_trade_message(uint64_t session_id, uint64_t request_id, nq::trade_message_type_t type,
                                   nq::TradeResumeType resume_type, uint64_t start_sequence) {
    KApiSessionRef s(framework_, session_id);
    if (!s) {
        set_last_error(kErrorNoSession, 0, "subscribe error, get session failed: { session_id = %lu }", session_id);
        return false;
    }
    // Without a login account manager there is no way to claim the account, so the call stops
    // before building anything.
    KApiLoginAccountManager* accounts = business_ != nullptr ? business_->login_account_mgr_ : nullptr;
    if (accounts == nullptr) {
        set_last_error(kErrorRefused, 0, "login account manager not initialized");
        return false;
    }
    // Null here means the account refused the claim; the error text reports it as a repeated
    // subscription on one account.
    KApiLoginAccount* account = accounts->try_begin_subscribe_trade(s->account_name, session_id);
    if (account == nullptr) {
        set_last_error(kErrorRefused, 0,
                       "repeat subscribe in one account is not allowed: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    // The session's close gives the account back. The reference held here
    // keeps the close from completing before the store; should the session
    // be gone all the same, the account is taken back at once rather than
    // left claimed by nobody.
    s->subscribe_account.store(account, std::memory_order_seq_cst);
    // The session may have been closed, or may now carry a different id, between the lookup and
    // the store.
    if (!s->is_alive() || s->session_id() != session_id) {
        // The exchange clears the slot atomically. Only the path that finds the account still
        // there passes it to on_subscribe_trade_failed.
        if (KApiLoginAccount* held = s->subscribe_account.exchange(nullptr))
            accounts->on_subscribe_trade_failed(held, session_id);
        set_last_error(kErrorNoSession, 0, "subscribe error, get session failed: { session_id = %lu }", session_id);
        return false;
    }

    // Computed only after the claim succeeds. The privilege bits depend on the session's api_type,
    // read under the held reference.
    const uint64_t mask = subscription_mask(type, s->api_type);
    TRequest<SUBSCRIBE_TRADE_MESSAGE_REQ> r;
    // Account index 0 in the head; the account is named by the session.
    fill_session_head(r.head(), business_, s.get(), session_id, request_id, 0);
    using Body = MessageBody<SUBSCRIBE_TRADE_MESSAGE_REQ>;
    store_le<uint64_t>(r.body(), offsetof(Body, mask), mask);
    // resume_type is written as a single byte; start_sequence follows it little-endian.
    r.body()[offsetof(Body, resume_type)] = static_cast<unsigned char>(resume_type);
    store_le<uint64_t>(r.body(), offsetof(Body, start_sequence), start_sequence);
    if (!send_plain(framework_, session_id, &r)) {
        // Nothing was asked for: the account is free again and the session
        // no longer holds it.
        KApiLoginAccount* held = account;
        // Clears the session's slot only if it still holds this account; held is overwritten with
        // the current value when it does not.
        s->subscribe_account.compare_exchange_strong(held, nullptr, std::memory_order_acq_rel);
        accounts->on_subscribe_trade_failed(account, session_id);
        set_last_error(kErrorRefused, 0, "subscribe trade message error, request too fast: { session_id = %lu }",
                       session_id);
        return false;
    }
    // Blocks the caller for kSubscribePauseMs before returning true.
    nq::log::MonoClock::sleep_ms(kSubscribePauseMs);
    LOG_INFO(
        "subscribe trade message request: { session_id = %lu, api_sub_msg_type = %d, resume_type = %d, "
        "start_sequence = %lu }",
        session_id, static_cast<int>(mask), static_cast<int>(resume_type), start_sequence);
    return true;
}

// Replay of a sequence range. Unlike a subscription it claims no account, adds neither the live
// stream nor the privilege bits, takes account_index for the head, and returns without a pause.
bool KApi::rebuild_trade_message(uint64_t session_id, uint64_t request_id, nq::trade_message_type_t type,
                                 uint64_t start_sequence, uint64_t end_sequence, uint64_t account_index) {
    KApiSessionRef s(framework_, session_id);
    if (!s) {
        set_last_error(kErrorNoSession, 0, "rebuild trade message error, get session failed: { session_id = %lu }",
                       session_id);
        return false;
    }
    // Example: a type with REPORT and ORDER_BOOK gives 0x273 here, the same value a normal
    // session's subscription would send.
    const uint64_t mask = replay_mask(type);
    TRequest<REBUILD_TRADE_MESSAGE_REQ> r;
    fill_session_head(r.head(), business_, s.get(), session_id, request_id, account_index);
    using Body = MessageBody<REBUILD_TRADE_MESSAGE_REQ>;
    store_le<uint64_t>(r.body(), offsetof(Body, mask), mask);
    // start_sequence and end_sequence are sent as given, with no check of their order.
    store_le<uint64_t>(r.body(), offsetof(Body, start_sequence), start_sequence);
    store_le<uint64_t>(r.body(), offsetof(Body, end_sequence), end_sequence);
    if (!send_plain(framework_, session_id, &r)) {
        set_last_error(kErrorRefused, 0, "rebuild trade message error, request too fast: { session_id = %lu }",
                       session_id);
        return false;
    }
    LOG_INFO(
        "rebuild trade message request: { session_id = %lu, api_sub_msg_type = %d, start_sequence = %lu, "
        "end_sequence = %lu }",
        session_id, static_cast<int>(mask), start_sequence, end_sequence);
    return true;
}

// Checks the session first, then the name's presence and length. It copies only the name's
// characters after the head, with account index 0.
bool KApi::query_fund_trade_account_index(uint64_t session_id, uint64_t request_id, const char* fund_account) {
    KApiSessionRef s(framework_, session_id);
    if (!s) {
        set_last_error(kErrorNoSession, 0,
                       "query account index error, get session failed: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    // The field holds 14 characters and the terminator; a cut name would ask
    // for another account.
    const size_t name_length = fund_account != nullptr ? strnlen(fund_account, kFundAccountSize) : 0;
    // strnlen stops at kFundAccountSize, so a result equal to it means the name does not fit with
    // its terminator. Example: 14 characters pass, while 15 or more, or a null name, are refused.
    if (fund_account == nullptr || name_length >= kFundAccountSize) {
        set_last_error(kErrorRefused, 0,
                       "query account index error, fund account missing or longer than 14 characters: { session_id "
                       "= %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    TRequest<FUND_TRADE_ACCOUNT_INDEX_REQ> r;
    fill_session_head(r.head(), business_, s.get(), session_id, request_id, 0);
    // Copies name_length characters; the terminator is not copied.
    std::memcpy(r.body() + offsetof(MessageBody<FUND_TRADE_ACCOUNT_INDEX_REQ>, fund_account), fund_account,
                name_length);
    // On refusal nothing is held, so the caller may retry.
    if (!send_plain(framework_, session_id, &r)) {
        set_last_error(kErrorRefused, 0,
                       "query account index error, request too fast: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    LOG_TRACE("query account index request: { session_id = %lu, request_id = %lu }", session_id, request_id);
    return true;
}

}}  // namespace nq::api
