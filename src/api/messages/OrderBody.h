// The order datagram: a 6-byte prefix, then the body of a new order (56
// bytes, codes 1283-1288) or of a cancel (32 bytes, 1289). The order path
// builds the body in place in its packet buffer and the order store keeps it
// as sent; both take every offset from here. All fields little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

#include "api/messages/ServiceCode.h"

namespace nq { namespace api {

// The first two bytes of every order datagram.
constexpr uint16_t kOrderDatagramMagic = 8999;

// Head of every order datagram.
struct __attribute__((packed)) udp_order_prefix_t {
    uint16_t magic;        // kOrderDatagramMagic
    uint16_t body_length;  // bytes of body that follow
    uint16_t service_code;
};
static_assert(sizeof(udp_order_prefix_t) == 6, "datagram prefix is 6 bytes");

// Body of a new order.
struct __attribute__((packed)) api_order_body_t {
    uint64_t flags;           // 0; a resend's flag and number
    uint64_t xid;             // the order id
    uint64_t auth_id;         // authorisation id of the trade token
    uint32_t security_key;    // the security code packed (pack_security_key)
    uint32_t security_index;  // index in the exchange's security map; 0 when unknown
    int64_t quantity;
    int64_t price;
    uint8_t side;
    uint8_t order_type;
    uint8_t reserved[6];  // zero
};

// Body of a cancel: flags, xid and authorisation id as in an order, then the
// order it cancels.
struct __attribute__((packed)) api_cancel_body_t {
    uint64_t flags;
    uint64_t xid;
    uint64_t auth_id;
    uint64_t origin_xid;
};

static_assert(sizeof(api_order_body_t) == body_length(ORDER_SH_CASH), "order body");
static_assert(sizeof(api_cancel_body_t) == body_length(CANCEL_ORDER), "cancel body");
static_assert(sizeof(udp_order_prefix_t) + sizeof(api_order_body_t) == 62, "one order datagram is 62 bytes");
static_assert(offsetof(api_order_body_t, xid) == 8 && offsetof(api_cancel_body_t, xid) == 8, "xid at 8 in both");
static_assert(offsetof(api_order_body_t, auth_id) == offsetof(api_cancel_body_t, auth_id), "auth id alike");
static_assert(offsetof(api_order_body_t, security_key) == 24, "order body layout");
static_assert(offsetof(api_order_body_t, security_index) == 28, "order body layout");
static_assert(offsetof(api_order_body_t, quantity) == 32, "order body layout");
static_assert(offsetof(api_order_body_t, price) == 40, "order body layout");
static_assert(offsetof(api_order_body_t, side) == 48, "order body layout");
static_assert(offsetof(api_order_body_t, order_type) == 49, "order body layout");
static_assert(offsetof(api_order_body_t, reserved) == 50, "order body layout");
static_assert(offsetof(api_cancel_body_t, origin_xid) == 24, "cancel body layout");

// Where an order's or a cancel's flags and xid lie: the order store and the
// resend read them in either body.
constexpr unsigned kOrderFlagsAt = offsetof(api_order_body_t, flags);
constexpr unsigned kOrderXidAt = offsetof(api_order_body_t, xid);

}}  // namespace nq::api
