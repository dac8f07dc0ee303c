// A paged query of code REQ (also its table code), answered by the code the
// message table pairs with it. Adds no data to QueryRequest, so the ring's
// copy of it is a complete query.
#pragma once
#include <cstdint>

#include "api/messages/ApiBodyHead.h"
#include "api/messages/QueryRequest.h"
#include "api/messages/RequestBody.h"
#include "api/messages/ServiceCode.h"
#include "framework/Message.h"

namespace nq { namespace api {

template <uint32_t REQ>
class TQueryRequest : public QueryRequest {
public:
    static constexpr uint32_t kAnswerCode = paired_response_code(REQ);
    static constexpr uint32_t kBodyLength = body_length(REQ);
    static constexpr uint32_t kFrameLength = kFrameHeaderSize + kBodyLength;
    static_assert(kBodyLength >= sizeof(api_query_request_head_t) && kBodyLength <= kBodyCapacity,
                  "common head and paging block fit the body store");
    static_assert(REQ <= kMaxServiceCode, "14-bit service codes");
    static_assert(kAnswerCode != NO_SERVICE_CODE, "a query waits for its pages");

    TQueryRequest() : QueryRequest(REQ) { init(); }
    TQueryRequest(uint32_t req_count, const nq::trv_page_query_reference_t* reference)
        : QueryRequest(REQ, req_count, reference) {
        init();
    }

    api_body_head_t* head() { return reinterpret_cast<api_body_head_t*>(body_); }
    unsigned char* body() { return body_; }

private:
    void init() {
        desire_response = kAnswerCode;
        set_frame_code_length(header_, REQ, kFrameLength);
    }
};

}}  // namespace nq::api
