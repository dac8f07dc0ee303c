/*
 * Implements the base handler's shared checks. body_size turns the frame length into a body
 * length, and check_body, read_page, error_of and give_caller_id all measure against it. Sessions
 * are looked up by the header's session id through the framework's message IO. The request-ring
 * tests share one rule, open_no_lock, and run under ring->mutex. That way a plain check
 * (request_open) and a check-and-finish (end_open_request) agree on when a request is still open.
 */
#include "api/handlers/KApiServiceFuncBase.h"

#include <cstring>

#include "api/messages/ApiBodyHead.h"
#include "api/messages/ApiErrorBody.h"
#include "api/provider/KApiFramework.h"
#include "api/provider/KApiMessageIO.h"
#include "api/requests/KApiRequestManager.h"
#include "framework/MutexGuard.h"
#include "log/Log.h"

namespace nq { namespace api {

// These defaults do nothing, so an error reply, time-out or page for a code whose handler does not
// override them is consumed without reaching the user.
void KApiServiceFuncBase::error_func(KApiSession*, nq::Message*, request_info_t*) {}

void KApiServiceFuncBase::timeout_func(KApiSession*, request_info_t*, nq::trv_error_info_t*) {}

void KApiServiceFuncBase::query_call_back(KApiSession*, uint64_t, const KApiDataList*, const request_info_t*) {}

uint32_t KApiServiceFuncBase::body_size(const nq::Message* message) {
    // A message without header or body counts as empty, so check_body then fails for any nonzero
    // need.
    if (message == nullptr || message->header_ == nullptr || message->body_ == nullptr) return 0;
    const uint32_t length = frame_length(message->header_);
    // A frame length equal to or below the header size yields 0 rather than wrapping the unsigned
    // subtraction.
    return length > kFrameHeaderSize ? length - kFrameHeaderSize : 0;
}

bool KApiServiceFuncBase::read_page(const nq::Message* message, unsigned count_at, unsigned size_at, uint64_t head_size,
                                    uint64_t row_size, PageRows* page) {
    const unsigned char* body = message->body_;
    // The page is filled before the fit test, so the caller has values for its log line even on
    // false; the rows must not be read then.
    page->rows = body + head_size;
    page->count = load_le<uint32_t>(body, count_at);
    page->item_size = load_le<uint32_t>(body, size_at);
    page->body_size = body_size(message);
    // Count and size are read as 32-bit fields, so their 64-bit product cannot wrap. Example: 3
    // rows of 40 bytes after a 20-byte head in a 140-byte body fit exactly (120 <= 120) when
    // row_size is at most 40.
    return items_fit(page->count, page->item_size, row_size, head_size, page->body_size);
}

bool KApiServiceFuncBase::check_body(const nq::Message* message, uint64_t need) {
    const uint32_t size = body_size(message);
    if (size >= need) return true;
    // The header may be missing when body_size returned 0 for that reason, so the log line then
    // shows code and session id as 0.
    const void* header = message != nullptr ? message->header_ : nullptr;
    LOG_WARN(
        "message dropped, body too short: { service_code = %u, session_id = %lu, body_size = %u, "
        "expected = %lu }",
        header != nullptr ? frame_service_code(header) : 0u, header != nullptr ? frame_session_id(header) : 0ul, size,
        need);
    return false;
}

void KApiServiceFuncBase::copy_error(const unsigned char* record, nq::trv_error_info_t* out) {
    // The whole record is copied from the body; the caller must already know the body holds it, as
    // error_of checks.
    std::memcpy(out, record, sizeof *out);
    out->error_msg[sizeof out->error_msg - 1] = '\0';
}

bool KApiServiceFuncBase::error_of(const nq::Message* message, nq::trv_error_info_t* out) {
    // Zeroed first so that on a short body the caller still holds a defined, empty record.
    std::memset(out, 0, sizeof *out);
    if (!check_body(message, sizeof(api_error_body_t))) return false;
    copy_error(message->body_ + offsetof(api_error_body_t, error), out);
    return true;
}

ApiSession<2ul>* KApiServiceFuncBase::acquire_session(const nq::Message* message) const {
    if (framework_ == nullptr || framework_->api_message_io_ == nullptr || message == nullptr ||
        message->header_ == nullptr)
        return nullptr;
    return framework_->api_message_io_->acquire_api_session(frame_session_id(message->header_));
}

ApiSession<2ul>* KApiServiceFuncBase::lost_session(const nq::Message* message) const {
    if (framework_ == nullptr || framework_->api_message_io_ == nullptr || message == nullptr ||
        message->header_ == nullptr)
        return nullptr;
    return framework_->api_message_io_->lost_api_session(frame_session_id(message->header_));
}

KApiRequestManager* KApiServiceFuncBase::request_manager() const {
    return framework_ != nullptr ? framework_->request_manager_ : nullptr;
}

namespace {

// request_open with the ring's lock held; `warn`: log why an answer is not
// taken.
bool open_no_lock(KApiRequestManager* ring, uint64_t seq, uint64_t session_id, uint32_t code, bool warn) {
    if (ring->is_timeout_or_finished_no_lock(seq)) return false;
    // The slot is found by masking the sequence number, and it is only read after the ring says
    // the request is neither timed out nor finished.
    const request_info_t* entry = ring->slots[seq & ring->mask];
    if (entry->session_id != session_id) {
        if (warn)
            LOG_WARN("answer dropped, its request was sent on another session: { session_id = %lu, request_seq = %lu }",
                     session_id, seq);
        return false;
    }
    // Code 0 skips the awaited-code test; end_open_request always passes 0.
    if (code == 0 || entry->desire_response == code) return true;
    if (warn)
        LOG_WARN(
            "answer dropped, its request awaits another answer: { session_id = %lu, request_seq = %lu, service_code = "
            "%u, desire_response = %u }",
            session_id, seq, code, entry->desire_response);
    return false;
}

}  // namespace

bool KApiServiceFuncBase::request_open(KApiRequestManager* ring, uint64_t seq, uint64_t session_id, uint32_t code) {
    // The lock covers the slot read, so the slot cannot be reused between the open test and the
    // comparisons.
    MutexGuard lock(&ring->mutex);
    return open_no_lock(ring, seq, session_id, code, true);
}

bool KApiServiceFuncBase::end_open_request(KApiRequestManager* ring, uint64_t seq, uint64_t session_id, bool warn,
                                           uint64_t* request_id) {
    if (ring == nullptr) return false;
    // One look and one mark under one lock: of an answer, a time-out and a
    // loss that meet, exactly one ends the request.
    MutexGuard lock(&ring->mutex);
    if (!open_no_lock(ring, seq, session_id, 0, warn)) return false;
    if (request_id != nullptr) *request_id = ring->slots[seq & ring->mask]->request_id;
    // The result is that of marking the slot finished, taken under the same lock as the open test.
    return ring->set_finished_no_lock(seq);
}

void KApiServiceFuncBase::give_caller_id(nq::Message* message, const request_info_t& info) {
    // A body too short for the 8-byte id at kRequestIdAt is left unchanged rather than written
    // past its end.
    if (message != nullptr && message->body_ != nullptr && body_size(message) >= kRequestIdAt + sizeof(uint64_t))
        store_le<uint64_t>(message->body_, kRequestIdAt, info.request_id);
}

}}  // namespace nq::api
