/*
 * Ends user fund transfers that bring no pushed result, and logs the error replies of every
 * transfer submit answer. A transfer's record is kept in business_->pending_transfers_ under its
 * request sequence, and take removes it. So of acceptance (request_call_back), refusal
 * (error_func) and time-out (timeout_func), only the first to arrive finds it. Acceptance discards
 * the record; refusal and time-out rebuild a result from it and pass it, status FAIL, to the
 * session's trading callback object. The other submit answers call end_transfer too, which acts
 * only when a record is kept under that request's sequence.
 */
#include "api/handlers/ApiServiceFuncFundTransfers.h"

#include <cstring>

#include "api/business/KApiBusiness.h"
#include "api/business/KApiPendingTransfers.h"
#include "api/messages/ApiBodyHead.h"
#include "framework/ApiLocalTime.h"
#include "framework/CallbackGuard.h"
#include "log/Log.h"

namespace nq { namespace api {

namespace {

// The fields of one error log line, gathered by read_error.
struct ErrorLine {
    nq::trv_error_info_t error;
    uint64_t session_id;
    uint64_t request_id;
};

// The error of the reply with its text terminated; false when too short.
bool read_error(KApiSession* session, nq::Message* message, ErrorLine* line) {
    if (session == nullptr || !KApiServiceFuncBase::error_of(message, &line->error)) return false;
    line->session_id = session->session_id();
    // The request id comes from the head the reply echoes, not from the kept request info.
    line->request_id = load_le<uint64_t>(message->body_, kRequestIdAt);
    return true;
}

// The result of a transfer that ends without its pushed result: the
// request's record, the time now, status FAIL and `error`, under a
// descriptor of sequence 0, to the session's trading callback object.
template <class Request, class Result, class Spi>
void report_failed(KApiSession* session, const KApiPendingTransfers::Transfer& t, const nq::trv_error_info_t& error,
                   void (Spi::*callback)(uint64_t, const nq::trv_msg_desc_t*, const Result*)) {
    Result result;
    // Fields past the request's stay zero unless they are set below.
    std::memset(&result, 0, sizeof result);
    // Rejects, at compile time, a request type larger than the kept record buffer.
    static_assert(sizeof(Request) <= sizeof t.record, "the request record is kept whole");
    std::memcpy(&result, t.record, sizeof(Request));  // a result starts with its request's fields
    result.result_time = int64_t(ApiLocalTime::date_time_ms());
    result.status = nq::FundTransStatus::FAIL;
    result.error_info = error;
    nq::trv_msg_desc_t desc;
    // Only the account index is filled in; every other descriptor field stays zero.
    std::memset(&desc, 0, sizeof desc);
    desc.account_index = result.account_index;
    // With no trading callback object set, the failure goes unreported, though its record is
    // already taken.
    CallbackGuard<nq::TRVTradeSpi> spi{session->trade_spi};
    if (spi) (spi.get()->*callback)(session->session_id(), &desc, &result);
}

// Ends the transfer of request `seq` with `error` once: nothing when its
// record is gone (ended already, or never kept).
void end_transfer(KApiBusiness* business, KApiSession* session, uint64_t seq, const nq::trv_error_info_t& error) {
    KApiPendingTransfers::Transfer t;
    // take removes the record, so of a refusal and a time-out of one request, only the first
    // reports.
    if (business == nullptr || session == nullptr || !business->pending_transfers_.take(seq, &t)) return;
    LOG_DEBUG(
        "fund transfer ended without its result: { session_id = %lu, request_seq = %lu, code = %u, "
        "error_code_type = %lu }",
        session->session_id(), seq, t.code, (unsigned long)error.error_code_type);
    // Any kept code other than the counter transfer's is reported with the cluster types.
    if (t.code == COUNTER_FUND_TRANSFER_REQ)
        report_failed<nq::trv_counter_fund_transfer_request_t>(session, t, error,
                                                               &nq::TRVTradeSpi::on_counter_fund_transfer_result);
    else
        report_failed<nq::trv_cluster_fund_transfer_request_t>(session, t, error,
                                                               &nq::TRVTradeSpi::on_cluster_fund_transfer_result);
}

}  // namespace

// Acceptance drops the record, since the result will be pushed. A time-out ends the transfer with
// the error it is given. request_call_back does nothing when business_ is null, and timeout_func
// nothing when info or error is null.
#define TRV_USER_TRANSFER_ENDS(N)                                                                                   \
    void ApiServiceFunc<N>::request_call_back(KApiSession*, nq::MessageBody<N>* body) {                             \
        KApiPendingTransfers::Transfer t;                                                                           \
        if (business_ != nullptr) business_->pending_transfers_.take(body->head.request_seq, &t);                   \
    }                                                                                                               \
    void ApiServiceFunc<N>::timeout_func(KApiSession* session, request_info_t* info, nq::trv_error_info_t* error) { \
        if (info != nullptr && error != nullptr) end_transfer(business_, session, info->request_seq, *error);       \
    }

// Only the two user transfers get these, matching their declarations.
TRV_USER_TRANSFER_ENDS(COUNTER_FUND_TRANSFER_RSP)
TRV_USER_TRANSFER_ENDS(CLUSTER_FUND_TRANSFER_RSP)

#undef TRV_USER_TRANSFER_ENDS

#define TRV_FUND_TRANSFER_ERROR(N, TEXT)                                                                           \
    void ApiServiceFunc<N>::error_func(KApiSession* session, nq::Message* message, request_info_t* info) {         \
        ErrorLine l;                                                                                               \
        if (!read_error(session, message, &l)) return;                                                             \
        LOG_WARN(TEXT                                                                                              \
                 " submit error: { error_code_type = %lu, error_code = %lu, error_msg = %s, "                      \
                 "session_id = %lu, request_id = %lu }",                                                           \
                 l.error.error_code_type, l.error.error_code, nq::log::peer_text(l.error.error_msg), l.session_id, \
                 l.request_id);                                                                                    \
        if (info != nullptr) end_transfer(business_, session, info->request_seq, l.error);                         \
    }                                                                                                              \
    TRV_REGISTER_SERVICE_FUNC(N)

TRV_FUND_TRANSFER_ERROR(COUNTER_FUND_TRANSFER_RSP, "counter fund trans request");
// Each expansion defines error_func and registers the handler. The text only starts its log line,
// so the request and result answers of one kind share it.
TRV_FUND_TRANSFER_ERROR(PRIV_COUNTER_FUND_TRANSFER_REQUEST_RSP, "counter fund trans request");
TRV_FUND_TRANSFER_ERROR(CLUSTER_FUND_TRANSFER_RSP, "cluster fund trans request");
TRV_FUND_TRANSFER_ERROR(PRIV_CLUSTER_FUND_TRANSFER_REQUEST_RSP, "cluster fund trans request");
TRV_FUND_TRANSFER_ERROR(PRIV_COUNTER_FUND_TRANSFER_RESULT_RSP, "counter fund trans result");
TRV_FUND_TRANSFER_ERROR(PRIV_CLUSTER_FUND_TRANSFER_RESULT_RSP, "cluster fund trans result");
TRV_FUND_TRANSFER_ERROR(FUND_TRANSFER_EXEC_RSP, "fund trans exec request");

#undef TRV_FUND_TRANSFER_ERROR

}}  // namespace nq::api
