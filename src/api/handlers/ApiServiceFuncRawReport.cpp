/*
 * Forwards a raw-report push to the session's trade callback. It passes the descriptor, the fields
 * of the raw report head and the report bytes.
 */
#include "api/handlers/ApiServiceFuncRawReport.h"

#include <cstddef>

#include "api/handlers/PushedBody.h"
#include "framework/CallbackGuard.h"

namespace nq { namespace api {

// The family has checked that the body holds the report it announces.
void ApiServiceFunc<RAW_REPORT_PUSH>::raw_report_call_back(KApiSession* session, nq::Message* message) {
    // With no trade callback set, the report is dropped.
    CallbackGuard<nq::TRVTradeSpi> spi{session->trade_spi};
    if (!spi) return;
    unsigned char* body = message->body_;
    using Head = raw_report_head_t;
    // Multi-byte fields are read with load_le, which takes them from fixed offsets. The report
    // text starts at kHeadSize, and its length is read from kReportSizeOffset.
    spi->on_raw_report(
        session->session_id(), reinterpret_cast<const nq::trv_msg_desc_t*>(body), body[offsetof(Head, client_id)],
        load_le<uint64_t>(body, PushedBody::kXidOffset), reinterpret_cast<char*>(body + PushedBody::kReportIdOffset),
        static_cast<nq::ExchangeIndex>(body[offsetof(Head, exchange_index)]),
        load_le<uint16_t>(body, offsetof(Head, platform_type)), load_le<uint16_t>(body, offsetof(Head, gateway_index)),
        load_le<uint32_t>(body, kReportSizeOffset), reinterpret_cast<char*>(body + kHeadSize));
}

TRV_REGISTER_SERVICE_FUNC(RAW_REPORT_PUSH);

}}  // namespace nq::api
