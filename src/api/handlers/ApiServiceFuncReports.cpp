/*
 * Forwards pushed trade reports to their TRVTradeSpi callbacks. These are order end, order
 * response, cancel response, trade report and two kinds of order error. Each body is a descriptor
 * at offset 0 followed by the record at PushedBody::kDescSize. The static_asserts tie each code's
 * table body length to that exact layout. The report filter code has an empty callback: it only
 * enters the filter. Registration binds each code's handler.
 */
#include "api/handlers/ApiServiceFuncReports.h"

#include "api/handlers/RecordTexts.h"
#include "framework/CallbackGuard.h"

namespace nq { namespace api {

namespace {

// The descriptor is the first bytes of every pushed body.
const nq::trv_msg_desc_t* desc_of(const nq::Message* message) {
    return reinterpret_cast<const nq::trv_msg_desc_t*>(message->body_);
}

// The record with its texts terminated in the worker's copy.
template <class Record>
const Record* record_of(nq::Message* message) {
    // The record starts right after the descriptor.
    auto* record = reinterpret_cast<Record*>(message->body_ + PushedBody::kDescSize);
    // terminate writes into the message's own bytes, so the record's texts are terminated before
    // the callback reads them.
    RecordTexts::terminate(record);
    return record;
}

// If the message table's length for a code ever differs from descriptor plus record, the build
// fails. So a body that passed the length check holds the whole record.
static_assert(body_length(ORDER_END_PUSH) == PushedBody::kDescSize + sizeof(nq::trv_order_end_t), "2307 body");
static_assert(body_length(ORDER_RESPONSE_PUSH) == PushedBody::kDescSize + sizeof(nq::trv_order_response_t),
              "2308 body");
static_assert(body_length(CANCEL_RESPONSE_PUSH) == PushedBody::kDescSize + sizeof(nq::trv_cancel_response_t),
              "2309 body");
static_assert(body_length(TRADE_REPORT_PUSH) == PushedBody::kDescSize + sizeof(nq::trv_trade_report_t), "2310 body");
static_assert(body_length(ORDER_ERROR_PUSH) == PushedBody::kDescSize + sizeof(nq::trv_order_error_response_t),
              "2311 body");
// Both order-error codes carry the same record type.
static_assert(body_length(ORDER_ERROR2_PUSH) == PushedBody::kDescSize + sizeof(nq::trv_order_error_response_t),
              "2312 body");

}  // namespace

void ApiServiceFunc<ORDER_END_PUSH>::report_call_back(KApiSession* session, nq::Message* message) {
    // The guard is declared in the condition, so the callback runs only when a trade callback is
    // set.
    if (CallbackGuard<nq::TRVTradeSpi> spi{session->trade_spi})
        spi->on_order_end(session->session_id(), desc_of(message), record_of<nq::trv_order_end_t>(message));
}

void ApiServiceFunc<ORDER_RESPONSE_PUSH>::report_call_back(KApiSession* session, nq::Message* message) {
    if (CallbackGuard<nq::TRVTradeSpi> spi{session->trade_spi})
        spi->on_order_response(session->session_id(), desc_of(message), record_of<nq::trv_order_response_t>(message));
}

void ApiServiceFunc<CANCEL_RESPONSE_PUSH>::report_call_back(KApiSession* session, nq::Message* message) {
    if (CallbackGuard<nq::TRVTradeSpi> spi{session->trade_spi})
        spi->on_cancel_response(session->session_id(), desc_of(message), record_of<nq::trv_cancel_response_t>(message));
}

void ApiServiceFunc<TRADE_REPORT_PUSH>::report_call_back(KApiSession* session, nq::Message* message) {
    if (CallbackGuard<nq::TRVTradeSpi> spi{session->trade_spi})
        spi->on_trade_report(session->session_id(), desc_of(message), record_of<nq::trv_trade_report_t>(message));
}

void ApiServiceFunc<ORDER_ERROR_PUSH>::report_call_back(KApiSession* session, nq::Message* message) {
    if (CallbackGuard<nq::TRVTradeSpi> spi{session->trade_spi})
        spi->on_order_error_response(session->session_id(), desc_of(message),
                                     record_of<nq::trv_order_error_response_t>(message));
}

// This code reaches the same callback as ORDER_ERROR_PUSH.
void ApiServiceFunc<ORDER_ERROR2_PUSH>::report_call_back(KApiSession* session, nq::Message* message) {
    if (CallbackGuard<nq::TRVTradeSpi> spi{session->trade_spi})
        spi->on_order_error_response(session->session_id(), desc_of(message),
                                     record_of<nq::trv_order_error_response_t>(message));
}

// Only enters the filter, so a later copy of the report is a repeat.
void ApiServiceFunc<ORDER_REPORT_FILTER_PUSH>::report_call_back(KApiSession*, nq::Message*) {}

// Each registration binds a code to its handler. The filter code is registered too, so its copies
// are seen.
TRV_REGISTER_SERVICE_FUNC(ORDER_END_PUSH);
TRV_REGISTER_SERVICE_FUNC(ORDER_RESPONSE_PUSH);
TRV_REGISTER_SERVICE_FUNC(CANCEL_RESPONSE_PUSH);
TRV_REGISTER_SERVICE_FUNC(TRADE_REPORT_PUSH);
TRV_REGISTER_SERVICE_FUNC(ORDER_ERROR_PUSH);
TRV_REGISTER_SERVICE_FUNC(ORDER_ERROR2_PUSH);
TRV_REGISTER_SERVICE_FUNC(ORDER_REPORT_FILTER_PUSH);

}}  // namespace nq::api
