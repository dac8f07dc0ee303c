// Order id (xid): token id << 28 | order sequence << 8 | check byte, where the
// check byte is the low byte of token id + sequence. Sequences run from 1 to
// 0xfffff per token. Kept beside the trade tokens: the order store, the order
// path and the facades all read it.
#pragma once
#include <cstdint>

namespace nq { namespace api {

constexpr uint64_t kMaxOrderSequence = 0xfffff;
constexpr unsigned kXidTokenShift = 28;
// A token id takes the top 36 bits of an xid; a wider one cannot number
// orders.
constexpr uint64_t kMaxTokenId = ~uint64_t(0) >> kXidTokenShift;

constexpr uint64_t make_xid(uint64_t token_id, uint64_t sequence) {
    return token_id << kXidTokenShift | sequence << 8 | ((token_id + sequence) & 0xff);
}
constexpr uint64_t xid_sequence(uint64_t xid) { return (xid >> 8) & kMaxOrderSequence; }
constexpr uint64_t xid_token_id(uint64_t xid) { return xid >> kXidTokenShift; }

static_assert(make_xid(5, 1) == 0x50000106, "first order of token 5");
static_assert(kMaxTokenId == (uint64_t(1) << 36) - 1, "36-bit token ids");
static_assert(xid_token_id(make_xid(kMaxTokenId, kMaxOrderSequence)) == kMaxTokenId, "the widest token id survives");

}}  // namespace nq::api
