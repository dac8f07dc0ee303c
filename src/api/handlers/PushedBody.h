// Layout shared by every pushed trade message: a 17-byte descriptor, then
// the record of its code; the reports carry their id and order id at fixed
// places.
#pragma once
#include <cstddef>
#include <cstdint>

#include "trv_api.h"

namespace nq { namespace api {

struct PushedBody {
    static constexpr uint32_t kDescSize = sizeof(nq::trv_msg_desc_t);  // 17
    static constexpr uint32_t kIsRebuildOffset = offsetof(nq::trv_msg_desc_t, is_rebuild);
    static constexpr uint32_t kReportIdOffset = 18;  // 32 bytes, binary
    static constexpr uint32_t kXidOffset = 50;
};

// Fixed head of the raw report (2339): the descriptor and the report's own
// fields; the exchange's report, report_size bytes, follows it.
struct __attribute__((packed)) raw_report_head_t {
    unsigned char desc[PushedBody::kDescSize];
    uint8_t client_id;
    unsigned char report_id[32];
    uint64_t xid;
    unsigned char reserved[8];  // not read
    uint8_t exchange_index;
    uint16_t platform_type;
    uint16_t gateway_index;
    uint32_t report_size;
};
static_assert(sizeof(raw_report_head_t) == 75, "raw report head");
static_assert(offsetof(raw_report_head_t, report_id) == PushedBody::kReportIdOffset, "raw report layout");
static_assert(offsetof(raw_report_head_t, xid) == PushedBody::kXidOffset, "raw report layout");
static_assert(offsetof(raw_report_head_t, exchange_index) == 66, "raw report layout");
static_assert(offsetof(raw_report_head_t, report_size) == 71, "raw report layout");

}}  // namespace nq::api
