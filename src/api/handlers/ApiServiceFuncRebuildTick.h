// Handlers of the answers to a level-2 tick rebuild: 1053 reports a failed
// rebuild, each 1054 carries one rebuilt tick. Departure: the rebuild is a
// tracked request (it waits for 1053): its first answer, 1053 or 1054, ends
// it; unanswered it ends at its time-out through
// on_request_rebuild_tick_quote_error with 311 "timeout", and with 307
// "session lost: ..." when its session is lost first (before
// on_disconnect) or "session logged out: ..." when it is logged out. A 1053
// that finds its request ended is dropped (WARN); ticks are always
// delivered.
#pragma once
#include <cstdint>

#include "api/handlers/ApiServiceFunc.h"
#include "api/handlers/KApiRequestRspServiceFunc.h"
#include "api/handlers/KApiServiceFuncBase.h"
#include "api/messages/ApiBodyHead.h"
#include "api/messages/MessageBody.h"
#include "trv_api.h"

namespace nq {

template <>
struct __attribute__((packed)) MessageBody<REBUILD_TICK_QUOTE_ERR_RSP> {
    api::api_body_head_t head;
    uint8_t result;  // 0: the rebuild failed
    trv_error_info_t error;
};
template <>
struct __attribute__((packed)) MessageBody<REBUILD_TICK_QUOTE_RSP> {
    api::api_body_head_t head;
    ExchangeIndex exchange_index;
    QuoteMsgType msg_type;
    trv_tick_quote_union_t tick;
};

static_assert(sizeof(MessageBody<REBUILD_TICK_QUOTE_ERR_RSP>) == body_length(REBUILD_TICK_QUOTE_ERR_RSP), "1053 body");
static_assert(sizeof(MessageBody<REBUILD_TICK_QUOTE_RSP>) == body_length(REBUILD_TICK_QUOTE_RSP), "1054 body");

namespace api {

template <>
class ApiServiceFunc<REBUILD_TICK_QUOTE_ERR_RSP> final : public KApiRequestRspServiceFunc<REBUILD_TICK_QUOTE_ERR_RSP> {
public:
    void service_func(nq::Message* message) override;
    void timeout_func(KApiSession* session, request_info_t* info, nq::trv_error_info_t* error) override;
};

template <>
class ApiServiceFunc<REBUILD_TICK_QUOTE_RSP> final : public KApiServiceFuncBase {
public:
    ApiServiceFunc() : KApiServiceFuncBase(REBUILD_TICK_QUOTE_RSP) {}
    void service_func(nq::Message* message) override;
};

}  // namespace api
}  // namespace nq
