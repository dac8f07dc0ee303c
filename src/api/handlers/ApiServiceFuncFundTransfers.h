// Handlers of the fund-transfer submit answers 1859, 1860 and 2053-2057.
// A transfer's outcome reaches the user through the pushed transfer
// messages; an error reply is logged. Departure: a user's transfer (1347,
// 1348) that brings no pushed result, because the counter refused it (1029),
// its request timed out (311) or its session was lost or logged out (307),
// ends with its result all the same: on_counter_fund_transfer_result or
// on_cluster_fund_transfer_result with status FAIL, the transfer's record
// and that error, under a descriptor of sequence 0 (no pushed message has
// it), once per transfer.
#pragma once
#include "api/handlers/ApiServiceFunc.h"
#include "api/handlers/KApiRequestRspServiceFunc.h"
#include "api/messages/ApiBodyHead.h"
#include "api/messages/MessageBody.h"

namespace nq {

#define TRV_HEAD_ONLY_BODY(N)                       \
    template <>                                     \
    struct __attribute__((packed)) MessageBody<N> { \
        api::api_body_head_t head;                  \
    }

TRV_HEAD_ONLY_BODY(COUNTER_FUND_TRANSFER_RSP);
TRV_HEAD_ONLY_BODY(CLUSTER_FUND_TRANSFER_RSP);
TRV_HEAD_ONLY_BODY(FUND_TRANSFER_EXEC_RSP);
TRV_HEAD_ONLY_BODY(PRIV_COUNTER_FUND_TRANSFER_REQUEST_RSP);
TRV_HEAD_ONLY_BODY(PRIV_COUNTER_FUND_TRANSFER_RESULT_RSP);
TRV_HEAD_ONLY_BODY(PRIV_CLUSTER_FUND_TRANSFER_REQUEST_RSP);
TRV_HEAD_ONLY_BODY(PRIV_CLUSTER_FUND_TRANSFER_RESULT_RSP);

#undef TRV_HEAD_ONLY_BODY

namespace api {

#define TRV_FUND_TRANSFER_SERVICE_FUNC(N)                                                           \
    template <>                                                                                     \
    class ApiServiceFunc<N> final : public KApiRequestRspServiceFunc<N> {                           \
    public:                                                                                         \
        void error_func(KApiSession* session, nq::Message* message, request_info_t* info) override; \
    }

TRV_FUND_TRANSFER_SERVICE_FUNC(FUND_TRANSFER_EXEC_RSP);
TRV_FUND_TRANSFER_SERVICE_FUNC(PRIV_COUNTER_FUND_TRANSFER_REQUEST_RSP);
TRV_FUND_TRANSFER_SERVICE_FUNC(PRIV_COUNTER_FUND_TRANSFER_RESULT_RSP);
TRV_FUND_TRANSFER_SERVICE_FUNC(PRIV_CLUSTER_FUND_TRANSFER_REQUEST_RSP);
TRV_FUND_TRANSFER_SERVICE_FUNC(PRIV_CLUSTER_FUND_TRANSFER_RESULT_RSP);

#undef TRV_FUND_TRANSFER_SERVICE_FUNC

// The answer to a user's transfer: its acceptance drops the kept record (the
// result is pushed); its refusal, time-out and loss end it with its result.
#define TRV_USER_TRANSFER_SERVICE_FUNC(N)                                                                    \
    template <>                                                                                              \
    class ApiServiceFunc<N> final : public KApiRequestRspServiceFunc<N> {                                    \
    public:                                                                                                  \
        void request_call_back(KApiSession* session, nq::MessageBody<N>* body) override;                     \
        void error_func(KApiSession* session, nq::Message* message, request_info_t* info) override;          \
        void timeout_func(KApiSession* session, request_info_t* info, nq::trv_error_info_t* error) override; \
    }

TRV_USER_TRANSFER_SERVICE_FUNC(COUNTER_FUND_TRANSFER_RSP);
TRV_USER_TRANSFER_SERVICE_FUNC(CLUSTER_FUND_TRANSFER_RSP);

#undef TRV_USER_TRANSFER_SERVICE_FUNC

}  // namespace api
}  // namespace nq
