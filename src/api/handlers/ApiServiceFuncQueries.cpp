/*
 * Delivers query answers, error replies and time-outs to the user's query callbacks. One macro
 * gives each query code query_call_back, error_func and timeout_func, all passing to a deliver
 * function: answer_orders for orders, otherwise a lambda calling answer with a list type, callback
 * slot and callback. answer wraps rows in that list type with their texts terminated, or passes a
 * null list with an error. It marks the call last on an error or when the request is finished.
 * Paged order queries, those whose kept request has a non-zero req_count, go instead to
 * on_query_orders_by_page with the page counters and reference.
 */
#include "api/handlers/ApiServiceFuncQueries.h"

#include "framework/CallbackGuard.h"

#include "api/handlers/KApiResultList.h"
#include "api/handlers/RecordTexts.h"
#include "api/messages/ApiBodyHead.h"
#include "api/messages/QueryRequest.h"

namespace nq { namespace api {

namespace {

// A null info or request counts as unpaged; only a non-zero req_count marks a page query.
bool is_paged(const request_info_t* info) {
    return info != nullptr && info->request != nullptr && info->request->status.req_count != 0;
}

// One call of a query callback: the rows of a page (error null), or no list
// and is_last with an error. A paged query (query_orders_by_page) reports
// through the order query's own page callback only.
template <class List, class Spi, class Interface>
void answer(std::atomic<Spi*>& slot, KApiSession* session, uint64_t request_id, const KApiDataList* rows,
            const request_info_t* info, const nq::trv_error_info_t* error,
            void (Spi::*callback)(uint64_t, uint64_t, const Interface*, bool, const nq::trv_error_info_t*)) {
    // A paged request gets no callback here, whatever the query code; answer_orders reports paged
    // order queries itself.
    if (is_paged(info)) return;
    CallbackGuard<Spi> spi{slot};
    if (!spi) return;
    RecordTexts::terminate_rows<typename List::Row>(rows);
    const List list(rows);
    // An error always makes the call last. Otherwise the request's finished flag decides, so rows
    // with finished 0 give false, and a null info gives false.
    const bool is_last = error != nullptr || (info != nullptr && info->finished != 0);
    (spi.get()->*callback)(session->session_id(), request_id, error != nullptr ? nullptr : &list, is_last, error);
}

// The order query, paged or not.
void answer_orders(KApiSession* session, uint64_t request_id, const KApiDataList* rows, const request_info_t* info,
                   const nq::trv_error_info_t* error) {
    // Unpaged order queries take the common path to on_query_orders.
    if (!is_paged(info)) {
        answer<KApiOrderList>(session->trade_spi, session, request_id, rows, info, error,
                              &nq::TRVTradeSpi::on_query_orders);
        return;
    }
    CallbackGuard<nq::TRVTradeSpi> spi{session->trade_spi};
    if (!spi) return;
    const query_request_status_t& status = info->request->status;
    // A paged error still reports the request's page counters, with a null list and reference and
    // is_last true.
    if (error != nullptr) {
        spi->on_query_orders_by_page(session->session_id(), request_id, nullptr, status.req_count, status.rsp_count,
                                     nullptr, true, error);
        return;
    }
    // Rows are terminated only on the success path, since the error branch passes no list.
    RecordTexts::terminate_rows<nq::trv_order_info_t>(rows);
    const KApiOrderList list(rows);
    // The callback gets a pointer to a local copy of the reference, not to the kept request's
    // status.
    const nq::trv_page_query_reference_t reference = status.reference;
    spi->on_query_orders_by_page(session->session_id(), request_id, &list, status.req_count, status.rsp_count,
                                 &reference, info->finished != 0, nullptr);
}

}  // namespace

// Error replies carry the failed request's head; the error record is copied
// with its text terminated, so the user may print it.
#define TRV_QUERY_ANSWER(N, DELIVER)                                                                                \
    void ApiServiceFunc<N>::query_call_back(KApiSession* session, uint64_t request_id, const KApiDataList* list,    \
                                            const request_info_t* info) {                                           \
        DELIVER(session, request_id, list, info, nullptr);                                                          \
    }                                                                                                               \
    void ApiServiceFunc<N>::error_func(KApiSession* session, nq::Message* message, request_info_t* info) {          \
        nq::trv_error_info_t error;                                                                                 \
        if (session == nullptr || !error_of(message, &error)) return;                                               \
        DELIVER(session, load_le<uint64_t>(message->body_, kRequestIdAt), nullptr, info, &error);                   \
    }                                                                                                               \
    void ApiServiceFunc<N>::timeout_func(KApiSession* session, request_info_t* info, nq::trv_error_info_t* error) { \
        if (session == nullptr || info == nullptr) return;                                                          \
        DELIVER(session, info->request_id, nullptr, info, error);                                                   \
    }                                                                                                               \
    TRV_REGISTER_SERVICE_FUNC(N)

// Builds a captureless lambda with answer_orders' signature, so TRV_QUERY_ANSWER calls either
// deliver function the same way. The slot names which callback object of the session answers.
#define TRV_DELIVER(List, slot, callback)                                                                           \
    [](KApiSession* s, uint64_t r, const KApiDataList* l, const request_info_t* i, const nq::trv_error_info_t* e) { \
        answer<List>(s->slot, s, r, l, i, e, callback);                                                             \
    }

namespace {
// Quote queries answer through quote_spi, brief queries through privilege_spi, and the others
// through trade_spi.
const auto deliver_static_quotes =
    TRV_DELIVER(KApiStaticQuoteList, quote_spi, &nq::TRVQuoteSpi::on_query_static_quote_info);
const auto deliver_trade_accounts =
    TRV_DELIVER(KApiTradeAccountInfoList, trade_spi, &nq::TRVTradeSpi::on_query_trade_account_info);
const auto deliver_level1_quotes =
    TRV_DELIVER(KApiLevel1QuoteList, quote_spi, &nq::TRVQuoteSpi::on_query_all_level1_quote);
const auto deliver_positions = TRV_DELIVER(KApiPositionList, trade_spi, &nq::TRVTradeSpi::on_query_positions);
const auto deliver_assets = TRV_DELIVER(KApiAssetList, trade_spi, &nq::TRVTradeSpi::on_query_assets);
const auto deliver_trades = TRV_DELIVER(KApiTradeReportList, trade_spi, &nq::TRVTradeSpi::on_query_trades);
const auto deliver_init_assets = TRV_DELIVER(KApiInitAssetList, trade_spi, &nq::TRVTradeSpi::on_query_init_assets);
const auto deliver_init_positions =
    TRV_DELIVER(KApiInitPositionList, trade_spi, &nq::TRVTradeSpi::on_query_init_positions);
const auto deliver_brief_positions =
    TRV_DELIVER(KApiBriefPositionList, privilege_spi, &nq::TRVPrivilegeSpi::on_query_brief_positions);
const auto deliver_brief_assets =
    TRV_DELIVER(KApiBriefAssetList, privilege_spi, &nq::TRVPrivilegeSpi::on_query_brief_assets);
}  // namespace

// Each expansion gives the code its three entry points and its registration. Answers pass their
// rows with no error; error replies pass their own request id and error; time-outs pass the
// request id kept in info and the given error.
TRV_QUERY_ANSWER(STATIC_QUOTE_QUERY_RSP, deliver_static_quotes);
TRV_QUERY_ANSWER(TRADE_ACCOUNT_QUERY_RSP, deliver_trade_accounts);
TRV_QUERY_ANSWER(ALL_LEVEL1_QUOTE_QUERY_RSP, deliver_level1_quotes);
// The order query alone goes through answer_orders, for its paged form.
TRV_QUERY_ANSWER(ORDER_QUERY_RSP, answer_orders);
TRV_QUERY_ANSWER(POSITION_QUERY_RSP, deliver_positions);
TRV_QUERY_ANSWER(ASSET_QUERY_RSP, deliver_assets);
TRV_QUERY_ANSWER(TRADE_QUERY_RSP, deliver_trades);
TRV_QUERY_ANSWER(INIT_ASSET_QUERY_RSP, deliver_init_assets);
TRV_QUERY_ANSWER(INIT_POSITION_QUERY_RSP, deliver_init_positions);
TRV_QUERY_ANSWER(BRIEF_POSITION_QUERY_RSP, deliver_brief_positions);
TRV_QUERY_ANSWER(BRIEF_ASSET_QUERY_RSP, deliver_brief_assets);

#undef TRV_QUERY_ANSWER
#undef TRV_DELIVER

}}  // namespace nq::api
