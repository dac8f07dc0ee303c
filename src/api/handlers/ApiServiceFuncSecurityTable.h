// Handler of the security table 1036, the paged answer that fills the
// security-code maps during the first login of the process.
#pragma once
#include "api/handlers/ApiServiceFunc.h"
#include "api/handlers/KApiQueryRspServiceFunc.h"
#include "api/messages/ServiceCode.h"

namespace nq { namespace api {

// A row of the security table, as far as the maps read it.
struct __attribute__((packed)) security_table_row_t {
    uint32_t security_index;
    uint8_t reserved;  // not read
    uint8_t exchange_index;
    char security_code[8];
};
static_assert(sizeof(security_table_row_t) == 14, "security table row");

template <>
struct QueryRowSize<SECURITY_INFO_QUERY_RSP> {
    static constexpr uint64_t kSize = sizeof(security_table_row_t);
};

template <>
class ApiServiceFunc<SECURITY_INFO_QUERY_RSP> final : public KApiQueryRspServiceFunc<SECURITY_INFO_QUERY_RSP> {
public:
    void query_call_back(KApiSession* session, uint64_t request_id, const KApiDataList* list,
                         const request_info_t* info) override;
};

}}  // namespace nq::api
