// Handler of the notice 1033: start-of-day positions of an authorisation,
// appended to its list.
#pragma once
#include "api/handlers/ApiServiceFunc.h"
#include "api/handlers/KApiServiceFuncBase.h"
#include "api/messages/MessageBody.h"
#include "api/messages/ServiceCode.h"

namespace nq {

template <>
struct __attribute__((packed)) MessageBody<INIT_POSITION_NOTICE> : api_notice_rows_head_t {};
static_assert(sizeof(MessageBody<INIT_POSITION_NOTICE>) == 65, "1033 body head");

namespace api {

template <>
class ApiServiceFunc<INIT_POSITION_NOTICE> final : public KApiServiceFuncBase {
public:
    static constexpr uint32_t kHeadSize = sizeof(MessageBody<INIT_POSITION_NOTICE>);  // items start here
    static constexpr uint32_t kRowSize = sizeof(nq::trv_init_position_info_t);

    ApiServiceFunc() : KApiServiceFuncBase(INIT_POSITION_NOTICE) {}
    // The items must lie inside the body, each at least one row long.
    void service_func(nq::Message* message) override;
};

}  // namespace api
}  // namespace nq
