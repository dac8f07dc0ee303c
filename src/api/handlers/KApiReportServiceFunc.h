// Handlers of the pushed order reports: each report is delivered once per
// process, keyed on its report id and order id; replayed copies are always
// delivered.
#pragma once
#include <cstdint>

#include "api/business/KApiBusiness.h"
#include "api/handlers/KApiServiceFuncBase.h"
#include "api/handlers/PushedBody.h"
#include "api/messages/ServiceCode.h"
#include "api/provider/ApiSessionGuard.h"
#include "log/Log.h"

namespace nq { namespace api {

// Offers a live (not replayed) report to the order-report filter, or to the
// raw-report one: true when it is new. A repeat (the same report id for the
// same order) is dropped with a WARN line naming the session, the code, the
// order and the count of repeats dropped so far; the log writes at most 100
// such lines a second and counts the ones it leaves out.
inline bool offer_report(KApiBusiness* business, const nq::Message* message, bool raw) {
    const unsigned char* body = message->body_;
    const uint64_t xid = load_le<uint64_t>(body, PushedBody::kXidOffset);
    const unsigned char* id = body + PushedBody::kReportIdOffset;
    if (raw ? business->add_order_raw_report(id, xid) : business->add_order_report(id, xid)) return true;
    LOG_WARN("report dropped as a repeat: { session_id = %lu, service_code = %u, xid = %lu, repeats_dropped = %lu }",
             (unsigned long)frame_session_id(message->header_), frame_service_code(message->header_),
             (unsigned long)xid, (unsigned long)business->duplicate_reports());
    return false;
}

template <uint32_t N>
class KApiReportServiceFunc : public KApiServiceFuncBase {
public:
    // The full body the counter sends: descriptor and record; a report
    // without a record of its own (2313) needs its id and xid.
    static constexpr uint32_t kBodySize = body_length(N) != 0 ? body_length(N) : PushedBody::kXidOffset + 8;
    static_assert(kBodySize >= PushedBody::kXidOffset + 8, "a report holds its id and xid");

    // The codes that end an order: its acceptance or its refusal.
    static constexpr bool kIsAnswer = N == ORDER_RESPONSE_PUSH || N == ORDER_ERROR_PUSH || N == ORDER_ERROR2_PUSH;

    KApiReportServiceFunc() : KApiServiceFuncBase(N) {}

    void service_func(nq::Message* message) override {
        ApiSessionGuard<2ul> guard(acquire_session(message));
        ApiSession<2ul>* session = guard.get();
        // Departure: a message received before its session was lost still
        // reaches the session's callback object, with the session's id.
        if (session == nullptr) session = lost_session(message);
        if (session == nullptr || !check_body(message, kBodySize)) return;
        const unsigned char* body = message->body_;
        if (body[PushedBody::kIsRebuildOffset] == 0 && !offer_report(business_, message, false)) return;
        if (kIsAnswer && body[PushedBody::kIsRebuildOffset] == 0 &&
            business_->order_timed_out(load_le<uint64_t>(body, PushedBody::kXidOffset)))
            // The counter answered after the order's time-out: the answer is
            // still delivered, so that the outcome is not lost.
            LOG_WARN("order answer after its timeout: { session_id = %lu, xid = %lu }",
                     (unsigned long)frame_session_id(message->header_),
                     (unsigned long)load_le<uint64_t>(body, PushedBody::kXidOffset));
        report_call_back(session, message);
    }

    virtual void report_call_back(KApiSession* session, nq::Message* message) = 0;
};

}}  // namespace nq::api
