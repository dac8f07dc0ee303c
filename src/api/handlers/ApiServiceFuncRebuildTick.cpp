/*
 * Both rebuild answers find their session through answer_session and require the full fixed-size
 * body. They settle the tracked request through end_open_request and reach the session's quote
 * callback. The error answer and the time-out share report_error, so both end in the same error
 * callback.
 */
#include "api/handlers/ApiServiceFuncRebuildTick.h"

#include "framework/CallbackGuard.h"

#include "api/provider/ApiSessionGuard.h"
#include "log/Log.h"

namespace nq { namespace api {

namespace {

// This path is shared by a 1053 error answer and by the request's time-out.
void report_error(KApiSession* session, uint64_t request_id, nq::trv_error_info_t* error) {
    CallbackGuard<nq::TRVQuoteSpi> spi{session->quote_spi};
    if (spi) spi->on_request_rebuild_tick_quote_error(session->session_id(), request_id, error);
}

}  // namespace

void ApiServiceFunc<REBUILD_TICK_QUOTE_ERR_RSP>::service_func(nq::Message* message) {
    ApiSessionGuard<2ul> guard(acquire_session(message));
    ApiSession<2ul>* session = answer_session(guard.get(), message);
    if (session == nullptr || !check_body(message, sizeof(MessageBody<REBUILD_TICK_QUOTE_ERR_RSP>))) return;
    const auto* body = reinterpret_cast<const MessageBody<REBUILD_TICK_QUOTE_ERR_RSP>*>(message->body_);
    uint64_t request_id = 0;  // the caller's, whatever the counter echoed
    // The true argument makes the call's result matter. A 1053 whose sequence no longer names an
    // open request of this session is dropped. So a rebuild already ended by a tick or a time-out
    // is not reported twice.
    if (!end_open_request(request_manager(), body->head.request_seq, session->session_id(), true, &request_id)) {
        LOG_WARN(
            "rebuild tick quote answer dropped, its request has ended: { session_id = %lu, request_id = %lu, "
            "request_seq = %lu, result = %u }",
            session->session_id(), (unsigned long)body->head.request_id, (unsigned long)body->head.request_seq,
            unsigned(body->result));
        return;
    }
    // Only result 0 is a failure. Any other result has still ended the request, but it is not
    // reported.
    if (body->result != 0) return;
    nq::trv_error_info_t error;
    // copy_error reads the error at its byte offset in the body rather than through the packed
    // struct.
    copy_error(message->body_ + offsetof(MessageBody<REBUILD_TICK_QUOTE_ERR_RSP>, error), &error);
    report_error(session, request_id, &error);
}

// Called when the request times out or its session is lost. info->request_id is the caller's id.
void ApiServiceFunc<REBUILD_TICK_QUOTE_ERR_RSP>::timeout_func(KApiSession* session, request_info_t* info,
                                                              nq::trv_error_info_t* error) {
    if (session != nullptr && info != nullptr && error != nullptr) report_error(session, info->request_id, error);
}

void ApiServiceFunc<REBUILD_TICK_QUOTE_RSP>::service_func(nq::Message* message) {
    ApiSessionGuard<2ul> guard(acquire_session(message));
    ApiSession<2ul>* session = answer_session(guard.get(), message);
    if (session == nullptr || !check_body(message, sizeof(MessageBody<REBUILD_TICK_QUOTE_RSP>))) return;
    const auto* body = reinterpret_cast<const MessageBody<REBUILD_TICK_QUOTE_RSP>*>(message->body_);
    // The first tick ends its request; every tick is delivered, also one
    // that comes after its request ended (with the id the counter echoed:
    // the request's own is known only while it is open).
    uint64_t request_id = body->head.request_id;
    // The result is ignored because the tick is delivered either way. request_id keeps the echoed
    // id unless the request was still open.
    end_open_request(request_manager(), body->head.request_seq, session->session_id(), false, &request_id);
    CallbackGuard<nq::TRVQuoteSpi> spi{session->quote_spi};
    if (!spi) return;
    spi->on_rebuild_tick_quote(session->session_id(), request_id, body->exchange_index, body->msg_type, &body->tick);
}

TRV_REGISTER_SERVICE_FUNC(REBUILD_TICK_QUOTE_ERR_RSP);
TRV_REGISTER_SERVICE_FUNC(REBUILD_TICK_QUOTE_RSP);

}}  // namespace nq::api
