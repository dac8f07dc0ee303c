#include <gtest/gtest.h>

#include <memory>

#include "api/mdata/QuoteDecoderCase.h"

namespace {

using namespace quote_test;

// One fixed-size feed record: message type in byte 8, the rest filler.
Bytes rec(size_t size, uint8_t type) {
    Bytes b = fill(size, 0x5A);
    b[8] = type;
    return b;
}

struct Channel {
    uint16_t mc_type;
    size_t size;
    uint8_t first, second;  // type bytes of two consecutive records
};

// Record size and kinds of every level-2 channel.
const Channel kChannels[] = {
    {101, 440, 39, 39}, {102, 72, 62, 62}, {103, 80, 33, 33}, {104, 424, 60, 60}, {105, 96, 61, 61},
    {106, 376, 21, 21}, {107, 72, 23, 24}, {108, 96, 22, 22}, {109, 400, 80, 80}, {110, 72, 81, 82},
};

std::vector<Case> cases() {
    std::vector<Case> v;
    for (const Channel& ch : kChannels) {
        const std::string n = std::to_string(ch.mc_type);
        v.push_back({"two records on " + n,
                     ch.mc_type,
                     cat({rec(ch.size, ch.first), rec(ch.size, ch.second)}),
                     false,
                     {{ch.first, 0}, {ch.second, ch.size}, {kNull, 0}},
                     0});
        Bytes short_record = rec(ch.size, ch.first);
        short_record.pop_back();
        v.push_back({"truncated record on " + n,
                     ch.mc_type,
                     short_record,
                     false,
                     {{kNull, 0}, {kNull, 0}},
                     static_cast<uint32_t>(ch.size - 1)});
    }
    const std::vector<Case> more = {
        {"a single-kind channel names its own kind, whatever byte 8 says",
         101,
         rec(440, 7),
         false,
         {{39, 0}, {kNull, 0}},
         0},
        {"1000 bytes of 440-byte snapshots",
         101,
         cat({rec(440, 39), rec(440, 39), fill(120, 0)}),
         false,
         {{39, 0}, {39, 440}, {kNull, 0}, {kNull, 0}},
         120},
        {"107 stops at a type it does not carry",
         107,
         cat({rec(72, 23), rec(72, 25), rec(72, 24)}),
         false,
         {{23, 0}, {kNull, 0}, {kNull, 0}},
         144},
        {"107 refuses the bond tick types", 107, rec(72, 81), false, {{kNull, 0}}, 72},
        {"110 takes Q and R only",
         110,
         cat({rec(72, 'Q'), rec(72, 'R'), rec(72, 23)}),
         false,
         {{81, 0}, {82, 72}, {kNull, 0}, {kNull, 0}},
         72},
        {"110 refuses the stock tick types", 110, rec(72, 24), false, {{kNull, 0}}, 72},
        {"null payload", 101, rec(440, 39), true, {{kNull, 0}}, 440},
        {"empty payload", 102, Bytes(), false, {{kNull, 0}}, 0},
    };
    v.insert(v.end(), more.begin(), more.end());
    for (uint16_t mc : {0, 1, 2, 100, 111, 0xFFFF})
        v.push_back(
            {"unsupported channel " + std::to_string(mc), mc, rec(440, 39), false, {{kNull, 0}, {kNull, 0}}, 440});
    return v;
}

TEST(MQRQuoteDecoder, CaseTable) {
    for (const Case& c : cases()) run_case<nq::mqr::MQRQuoteDecoder, nq::mqr::MQRQuoteItem>(c);
}

volatile unsigned read_sink;

// What a program does with an item: picks the union member by data_type, as
// the header says, and reads the whole record (0 for a type of no member).
template <class T>
size_t read_whole(const T* record) {
    const volatile unsigned char* p = reinterpret_cast<const volatile unsigned char*>(record);
    unsigned sum = 0;
    for (size_t i = 0; i < sizeof(T); ++i) sum += p[i];
    read_sink = sum;
    return sizeof(T);
}

size_t read_by_type(const nq::mqr::MQRQuoteItem& it) {
    switch (it.data_type) {
        case SSE_LEV2_SNAP_MSG_TYPE: return read_whole(it.data.sse_lev2_snap);
        case SSE_LEV2_TICK_MERGE_MSG_TYPE: return read_whole(it.data.sse_lev2_tick_merge);
        case SSE_LEV2_IDX_MSG_TYPE: return read_whole(it.data.sse_lev2_idx);
        case SSE_LEV2_BOND_SNAP_MSG_TYPE: return read_whole(it.data.sse_lev2_bond_snap);
        case SSE_LEV2_BOND_TICK_MSG_TYPE: return read_whole(it.data.sse_lev2_bond_tick);
        case SZE_LEV2_SNAP_MSG_TYPE: return read_whole(it.data.sze_lev2_snap);
        case SZE_LEV2_ORDER_MSG_TYPE: return read_whole(it.data.sze_lev2_order);
        case SZE_LEV2_EXE_MSG_TYPE: return read_whole(it.data.sze_lev2_exe);
        case SZE_LEV2_IDX_MSG_TYPE: return read_whole(it.data.sze_lev2_idx);
        case SZE_LEV2_BOND_SNAP_MSG_TYPE: return read_whole(it.data.sze_lev2_bond_snap);
        case SZE_LEV2_BOND_ORDER_MSG_TYPE: return read_whole(it.data.sze_lev2_bond_order);
        case SZE_LEV2_BOND_EXE_MSG_TYPE: return read_whole(it.data.sze_lev2_bond_exe);
        default: return 0;
    }
}

// A record whose type byte names another kind (the largest, a 440-byte
// snapshot, or a 424-byte bond snapshot on the snapshot channel itself), alone
// in a heap block of exactly its size: the item names the channel's own kind,
// so a program that reads the member data_type names stays inside the record
// (under AddressSanitizer a read past the block ends the test).
TEST(MQRQuoteDecoder, AMislabelledRecordIsHandedOutAsItsChannelsKind) {
    struct Single {
        uint16_t mc_type;
        size_t size;
        uint8_t kind;
    };
    const Single channels[] = {{101, 440, 39}, {102, 72, 62},  {103, 80, 33}, {104, 424, 60},
                               {105, 96, 61},  {106, 376, 21}, {108, 96, 22}, {109, 400, 80}};
    for (const Single& ch : channels) {
        for (uint8_t label : {uint8_t(ch.mc_type == 101 ? 60 : 39), uint8_t(0), uint8_t(ch.kind + 100)}) {
            SCOPED_TRACE("channel " + std::to_string(ch.mc_type) + ", type byte " + std::to_string(label));
            std::unique_ptr<uint8_t[]> payload(new uint8_t[ch.size]);
            std::memset(payload.get(), 0x5A, ch.size);
            payload[8] = label;
            nq::mqr::MQRQuoteDecoder d(static_cast<nq::QuoteMCType>(ch.mc_type), payload.get(),
                                       static_cast<uint32_t>(ch.size));
            nq::mqr::MQRQuoteItem* it = d.get_next();
            ASSERT_NE(it, nullptr);
            EXPECT_EQ(it->data_type, ch.kind);
            EXPECT_EQ(read_by_type(*it), ch.size);
            EXPECT_EQ(d.get_next(), nullptr);
        }
    }
}

TEST(MQRQuoteDecoder, ItemPointsAtTheRecordItNames) {
    Bytes p = cat({rec(72, 23), rec(72, 24)});
    p[72 + 71] = 'F';  // trade type, the last byte of the execution record
    nq::mqr::MQRQuoteDecoder d(nq::DVS_SZSE_L2_STOCK_TICK, p.data(), static_cast<uint32_t>(p.size()));
    nq::mqr::MQRQuoteItem* it = d.get_next();
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->data.sze_lev2_order->m_head.m_message_type, SZE_LEV2_ORDER_MSG_TYPE);
    it = d.get_next();
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->data_type, SZE_LEV2_EXE_MSG_TYPE);
    EXPECT_EQ(it->data.sze_lev2_exe->m_trade_type, 'F');
}

}  // namespace
