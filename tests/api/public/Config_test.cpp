// Configuration classes: defaults and the exact bytes the setters write, read
// back at the offsets the Python module uses; every refusal's last error.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <string>

#include "trv_api.h"

using namespace nq;

namespace {

// Offsets of the two configuration layouts.
// `second` names set_local_addr's second parameter, `side` what local
// address 1 serves.
struct TradeLayout {
    using Config = TRVTradeConfig;
    // Trade layout: 568 bytes in all, with the trading day as a u64 at 0, local addresses 0 and 1
    // as 16 bytes each at 8 and 24, the gateway count as a u64 at 40 and 16-byte gateway entries
    // from 48; 32 entries end at 48 + 32*16 = 560, where the trade-only fields begin.
    static constexpr size_t kSize = 568, kLocal0 = 8, kLocal1 = 24, kCount = 40, kList = 48;
    static constexpr const char* second = "trade";
    static constexpr const char* side = "the order path";
};
struct PrivilegeLayout {
    using Config = TRVPrivilegeConfig;
    // Same numbers as TradeLayout: TRVPrivilegeConfig derives from TRVTradeConfig and starts with
    // the same default bytes, as the PublicHeader and DefaultsAndSwitches tests check.
    static constexpr size_t kSize = 568, kLocal0 = 8, kLocal1 = 24, kCount = 40, kList = 48;
    static constexpr const char* second = "trade";
    static constexpr const char* side = "the order path";
};
struct QuoteLayout {
    using Config = TRVQuoteConfig;
    // Quote layout keeps the addresses at 8 and 24 but moves the count to 56 and the list to 64,
    // leaving bytes 40..55 reserved; 64 + 32*16 = 576 is where the level-2 flag byte sits, inside
    // a 584-byte object.
    static constexpr size_t kSize = 584, kLocal0 = 8, kLocal1 = 24, kCount = 56, kList = 64;
    static constexpr const char* second = "quote";
    static constexpr const char* side = "the market-data receivers";
};

// Raw view of the object's own storage, so tests check bytes at fixed offsets instead of trusting
// the accessors; the pointer is valid only while c lives.
template <typename Config>
const unsigned char* bytes_of(const Config& c) {
    return reinterpret_cast<const unsigned char*>(&c);
}

// memcpy reads a u64 at any offset without an aligned load; the value comes back in host byte
// order.
uint64_t u64_at(const unsigned char* p, size_t off) {
    uint64_t v;
    std::memcpy(&v, p + off, 8);
    return v;
}

// 16 bytes of an IPv4 socket address as the wire and the kernel hold it.
void expect_addr(const unsigned char* p, const char* dotted, uint16_t port, const char* what) {
    // Expected image of a 16-byte IPv4 socket address: family in bytes 0..1, port big-endian in
    // 2..3, address in 4..7, and 8..15 zero. For example, port 0x1234 gives bytes 0x12 0x34.
    unsigned char expected[16];
    std::memset(expected, 0, sizeof(expected));
    uint16_t family = AF_INET;
    std::memcpy(expected, &family, 2);  // host order, as the kernel reads it
    expected[2] = static_cast<unsigned char>(port >> 8);
    expected[3] = static_cast<unsigned char>(port & 0xff);
    // ASSERT in a void helper only leaves the helper; every dotted string the tests pass here
    // parses, so inet_pton returns 1.
    ASSERT_EQ(inet_pton(AF_INET, dotted, expected + 4), 1);
    // All 16 bytes are compared, so the trailing padding must be zero as well.
    EXPECT_EQ(0, std::memcmp(p, expected, 16)) << what << " " << dotted << ":" << port;
}

// Returns true for n == 0.
bool all_zero(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Typed suite: each TYPED_TEST below runs once for each of the three layouts, with TypeParam
// naming the layout struct.
template <typename L>
class ConfigAddrTest : public ::testing::Test {};
using Layouts = ::testing::Types<TradeLayout, PrivilegeLayout, QuoteLayout>;
TYPED_TEST_SUITE(ConfigAddrTest, Layouts);

TYPED_TEST(ConfigAddrTest, DefaultHasNoAddresses) {
    typename TypeParam::Config c;
    // Checks the size first, so every offset used below lies inside the object.
    ASSERT_EQ(sizeof(c), TypeParam::kSize);
    EXPECT_EQ(c.agw_count(), 0u);
    EXPECT_EQ(c.trading_day(), 0u);
    // Only the first 560 bytes: for trade and privilege, byte 560 already holds the default order
    // timeout; for quote the whole object is zero anyway.
    EXPECT_TRUE(all_zero(bytes_of(c), 560));
    sockaddr a = c.get_local_addr(0);
    EXPECT_TRUE(all_zero(reinterpret_cast<unsigned char*>(&a), sizeof(a)));
    // agw_addrs points into the object itself at kList, not at a separate buffer.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(c.agw_addrs()),
              const_cast<unsigned char*>(bytes_of(c)) + TypeParam::kList);
}

TYPED_TEST(ConfigAddrTest, TradingDayAtOffsetZero) {
    typename TypeParam::Config c;
    c.set_trading_day(20240105);
    // set_trading_day stores the value as a u64 at offset 0.
    EXPECT_EQ(u64_at(bytes_of(c), 0), 20240105u);
    EXPECT_EQ(c.trading_day(), 20240105u);
}

// One set_local_addr call and the two 16-byte slots expected afterwards.
struct LocalCase {
    const char* first;
    const char* second;
    bool ok;
    const char* addr0;  // expected afterwards; null: unchanged (all zero)
    // null: slot 1 stays all zero.
    const char* addr1;
};

// A null second address copies the first into slot 1. A bad second still leaves the first written.
// A null or bad first writes nothing. Short forms ("127.1"), out-of-range octets, surrounding
// spaces and the empty string are refused.
const LocalCase kLocalCases[] = {
    {"10.1.2.3", "10.1.2.4", true, "10.1.2.3", "10.1.2.4"},
    {"10.1.2.3", nullptr, true, "10.1.2.3", "10.1.2.3"},
    {"0.0.0.0", "0.0.0.0", true, "0.0.0.0", "0.0.0.0"},
    {"255.255.255.255", "192.168.0.1", true, "255.255.255.255", "192.168.0.1"},
    {"10.1.2.3", "bad", false, "10.1.2.3", nullptr},  // first already set
    {"10.1.2.3", "127.1", false, "10.1.2.3", nullptr},
    {nullptr, "10.1.2.4", false, nullptr, nullptr},
    {"127.1", "10.1.2.4", false, nullptr, nullptr},
    {"1.2.3.256", nullptr, false, nullptr, nullptr},
    {" 1.2.3.4", nullptr, false, nullptr, nullptr},
    {"1.2.3.4 ", nullptr, false, nullptr, nullptr},
    {"", nullptr, false, nullptr, nullptr},
};

TYPED_TEST(ConfigAddrTest, SetLocalAddr) {
    for (const LocalCase& t : kLocalCases) {
        // A fresh config for each case, so one case's writes never show in the next.
        typename TypeParam::Config c;
        std::string what = std::string(t.first ? t.first : "(null)") + " / " + (t.second ? t.second : "(null)");
        EXPECT_EQ(c.set_local_addr(t.first, t.second), t.ok) << what;
        const unsigned char* b = bytes_of(c);
        if (t.addr0) {
            // Local addresses always carry port 0.
            expect_addr(b + TypeParam::kLocal0, t.addr0, 0, what.c_str());
        } else {
            EXPECT_TRUE(all_zero(b + TypeParam::kLocal0, 16)) << what;
        }
        if (t.addr1) {
            expect_addr(b + TypeParam::kLocal1, t.addr1, 0, what.c_str());
        } else {
            EXPECT_TRUE(all_zero(b + TypeParam::kLocal1, 16)) << what;
        }
        // get_local_addr returns the same 16 bytes.
        for (uint64_t i = 0; i < 2; ++i) {
            sockaddr a = c.get_local_addr(i);
            // get_local_addr(0) and (1) return exactly the bytes stored at kLocal0 and kLocal1.
            EXPECT_EQ(0, std::memcmp(&a, b + (i == 0 ? TypeParam::kLocal0 : TypeParam::kLocal1), 16)) << what;
        }
    }
}

TYPED_TEST(ConfigAddrTest, RefusedSecondAddressKeepsEarlierOne) {
    typename TypeParam::Config c;
    ASSERT_TRUE(c.set_local_addr("10.0.0.1", "10.0.0.2"));
    EXPECT_FALSE(c.set_local_addr("10.0.0.3", "x"));
    expect_addr(bytes_of(c) + TypeParam::kLocal0, "10.0.0.3", 0, "addr0");
    expect_addr(bytes_of(c) + TypeParam::kLocal1, "10.0.0.2", 0, "addr1");
    // A null first address is refused before any write, so both slots keep their values.
    EXPECT_FALSE(c.set_local_addr(nullptr, nullptr));
    expect_addr(bytes_of(c) + TypeParam::kLocal0, "10.0.0.3", 0, "addr0 after null");
}

TYPED_TEST(ConfigAddrTest, GetLocalAddrOutsideZeroAndOneIsAllZero) {
    typename TypeParam::Config c;
    ASSERT_TRUE(c.set_local_addr("10.0.0.1", "10.0.0.2"));
    // Fills the bytes after the two slots, so an index that read past slot 1 would return non-zero
    // bytes.
    ASSERT_TRUE(c.add_agw_addr("10.9.9.9", 9000));  // the bytes right after the local addresses
    // 2 and 3 lie just past the slots; 1<<40 and the maximum u64 would overflow an index-times-16
    // offset, and they must also give zeros.
    for (uint64_t index : {uint64_t(2), uint64_t(3), uint64_t(1) << 40, ~uint64_t(0)}) {
        sockaddr a = c.get_local_addr(index);
        EXPECT_TRUE(all_zero(reinterpret_cast<unsigned char*>(&a), sizeof(a))) << index;
    }
}

TYPED_TEST(ConfigAddrTest, AddAgwAddrWritesEntriesInOrder) {
    typename TypeParam::Config c;
    const unsigned char* b = bytes_of(c);
    EXPECT_TRUE(c.add_agw_addr("192.168.1.10", 0x1234));
    EXPECT_TRUE(c.add_agw_addr("0.0.0.0", 80));
    EXPECT_TRUE(c.add_agw_addr(nullptr, 4321));           // broadcast entry, port not used
    EXPECT_TRUE(c.add_agw_addr("192.168.1.10", 0x1234));  // duplicates allowed
    // Each refused call leaves the count unchanged: of the nine calls here only four are accepted.
    EXPECT_FALSE(c.add_agw_addr("192.168.1", 1));
    EXPECT_FALSE(c.add_agw_addr("127.1", 1));
    EXPECT_FALSE(c.add_agw_addr("::1", 1));
    EXPECT_FALSE(c.add_agw_addr("10.0.0.1", 0));  // no gateway listens on port 0
    EXPECT_FALSE(c.add_agw_addr("0.0.0.0", 0));
    ASSERT_EQ(c.agw_count(), 4u);
    // The count accessor and the raw u64 at kCount agree.
    EXPECT_EQ(u64_at(b, TypeParam::kCount), 4u);
    expect_addr(b + TypeParam::kList, "192.168.1.10", 0x1234, "agw 0");
    EXPECT_EQ(b[TypeParam::kList + 2], 0x12);  // network byte order
    EXPECT_EQ(b[TypeParam::kList + 3], 0x34);
    expect_addr(b + TypeParam::kList + 16, "0.0.0.0", 80, "agw 1");
    expect_addr(b + TypeParam::kList + 32, "255.255.255.255", 0, "agw 2");
    expect_addr(b + TypeParam::kList + 48, "192.168.1.10", 0x1234, "agw 3");
    // The fifth entry is still zero: the refused calls wrote nothing.
    EXPECT_TRUE(all_zero(b + TypeParam::kList + 64, 16));
}

TYPED_TEST(ConfigAddrTest, ThirtyThirdGatewayIsRefused) {
    typename TypeParam::Config c;
    // Fills all 32 entries; for trade the list then ends at byte 560.
    for (int i = 0; i < 32; ++i) {
        std::string ip = "10.0.0." + std::to_string(i + 1);
        ASSERT_TRUE(c.add_agw_addr(ip.c_str(), static_cast<uint16_t>(1000 + i))) << i;
    }
    // Snapshot of the whole object, taken to prove the refusals below change no byte.
    unsigned char before[TypeParam::kSize];
    std::memcpy(before, bytes_of(c), sizeof(before));
    EXPECT_FALSE(c.add_agw_addr("10.0.1.1", 1));
    // A full list is refused even for a null ip, which would otherwise become a broadcast entry.
    EXPECT_FALSE(c.add_agw_addr(nullptr, 1));
    EXPECT_EQ(c.agw_count(), 32u);
    EXPECT_EQ(0, std::memcmp(before, bytes_of(c), sizeof(before)));
    expect_addr(bytes_of(c) + TypeParam::kList + 31 * 16, "10.0.0.32", 1031, "last");
}

// Every refusal sets the calling thread's last error (301) with a text naming
// the argument, its value and the rule; `$2` in a text stands for the second
// parameter's name, `$S` for what local address 1 serves.
struct RefusalCase {
    const char* what;
    int gateways_before;  // gateways added first (32: a full list)
    // Which call the case makes; GET_LOCAL has no bool result, and the refusal shows only in the
    // last error.
    enum { LOCAL, GATEWAY, GET_LOCAL } call;
    const char* first;
    const char* second;
    uint16_t port;
    // Used only by GET_LOCAL.
    uint64_t index;
    const char* text;
};

// Each text quotes the refused values; a null ip shows as "(null)". The two `$2` cases expect
// "trade" or "quote" depending on the layout.
const RefusalCase kRefusals[] = {
    {"null agw", 0, RefusalCase::LOCAL, nullptr, "10.0.0.1", 0, 0,
     "set_local_addr error, agw is null: a dotted IPv4 address is needed"},
    {"agw not IPv4", 0, RefusalCase::LOCAL, "not-an-ip", nullptr, 0, 0,
     "set_local_addr error, agw is not a dotted IPv4 address (four numbers 0 to 255, or 0.0.0.0 for any): "
     "{ agw = \"not-an-ip\" }"},
    {"second not IPv4", 0, RefusalCase::LOCAL, "10.0.0.1", "127.1", 0, 0,
     "set_local_addr error, $2 is not a dotted IPv4 address (four numbers 0 to 255, or 0.0.0.0 for any; agw was "
     "set): { $2 = \"127.1\" }"},
    {"gateway not IPv4", 0, RefusalCase::GATEWAY, "gateway.example", nullptr, 9000, 0,
     "add_agw_addr error, ip_addr is not a dotted IPv4 address (four numbers 0 to 255): { ip_addr = "
     "\"gateway.example\", port = 9000 }"},
    {"gateway port 0", 0, RefusalCase::GATEWAY, "10.0.0.1", nullptr, 0, 0,
     "add_agw_addr error, port is 0, no gateway listens there (1 to 65535): { ip_addr = \"10.0.0.1\", port = 0 }"},
    {"33rd gateway", 32, RefusalCase::GATEWAY, "10.0.1.1", nullptr, 9001, 0,
     "add_agw_addr error, the gateway list is full, it holds at most 32 addresses: { ip_addr = \"10.0.1.1\", "
     "port = 9001 }"},
    {"33rd null gateway", 32, RefusalCase::GATEWAY, nullptr, nullptr, 9001, 0,
     "add_agw_addr error, the gateway list is full, it holds at most 32 addresses: { ip_addr = \"(null)\", "
     "port = 9001 }"},
    {"local address 2", 0, RefusalCase::GET_LOCAL, nullptr, nullptr, 0, 2,
     "get_local_addr error, index is neither 0 (the gateway side) nor 1 ($S), the address returned is all zero: "
     "{ index = 2 }"},
};

// Each find starts over from the beginning; the loop ends because the replacement texts contain no
// "$".
std::string expand(std::string text, const char* second, const char* side) {
    for (size_t at; (at = text.find("$2")) != std::string::npos;) text.replace(at, 2, second);
    for (size_t at; (at = text.find("$S")) != std::string::npos;) text.replace(at, 2, side);
    return text;
}

TYPED_TEST(ConfigAddrTest, EveryRefusalSaysWhichArgumentBrokeWhichRule) {
    for (const RefusalCase& t : kRefusals) {
        typename TypeParam::Config c;
        for (int i = 0; i < t.gateways_before; ++i) {
            // Prefills the list, so the "33rd" cases meet a full list.
            ASSERT_TRUE(c.add_agw_addr(("10.0.0." + std::to_string(i + 1)).c_str(), 9000)) << t.what;
        }
        // The texts differ from case to case: one left by the case before fails too.
        if (t.call == RefusalCase::LOCAL) {
            EXPECT_FALSE(c.set_local_addr(t.first, t.second)) << t.what;
        } else if (t.call == RefusalCase::GATEWAY) {
            EXPECT_FALSE(c.add_agw_addr(t.first, t.port)) << t.what;
        } else {
            // get_local_addr refuses by returning zeros and setting the last error.
            sockaddr a = c.get_local_addr(t.index);
            EXPECT_TRUE(all_zero(reinterpret_cast<unsigned char*>(&a), sizeof(a))) << t.what;
        }
        // The thread's last error is read through TRVTradeApi, for the quote config too.
        const trv_error_info_t e = TRVTradeApi::get_last_error();
        EXPECT_EQ(e.error_code_type, 301u) << t.what;
        // The category is carried by error_code_type 301, with error_code 0.
        EXPECT_EQ(e.error_code, 0u) << t.what;
        EXPECT_EQ(std::string(e.error_msg), expand(t.text, TypeParam::second, TypeParam::side)) << t.what;
    }
}

// A call that succeeds leaves the last error as it was.
TYPED_TEST(ConfigAddrTest, AcceptedCallsLeaveTheLastErrorAlone) {
    typename TypeParam::Config c;
    // A refusal first, so there is a 301 error whose text can be watched.
    EXPECT_FALSE(c.add_agw_addr("earlier", 1));
    const trv_error_info_t before = TRVTradeApi::get_last_error();
    EXPECT_TRUE(c.set_local_addr("10.0.0.1", nullptr));
    EXPECT_TRUE(c.add_agw_addr("10.0.0.2", 9000));
    // Index 1 is valid, so this call must not touch the error either.
    c.get_local_addr(1);
    const trv_error_info_t e = TRVTradeApi::get_last_error();
    EXPECT_EQ(e.error_code_type, 301u);
    // The text is unchanged after three accepted calls.
    EXPECT_STREQ(e.error_msg, before.error_msg);
}

TEST(TradeConfig, DefaultsAndSwitches) {
    TRVTradeConfig c;
    const unsigned char* b = bytes_of(c);
    EXPECT_EQ(c.order_timeout(), 10);
    EXPECT_FALSE(c.is_order_seq_self_define());
    uint16_t timeout;
    // The order timeout is a u16 at 560, default 10; the self-defined-sequence flag is a byte at
    // 562, and 563..567 are zero.
    std::memcpy(&timeout, b + 560, 2);
    EXPECT_EQ(timeout, 10);
    // Six bytes, 562 through 567, including the flag, which is false by default.
    EXPECT_TRUE(all_zero(b + 562, 568 - 562));
    c.set_order_timeout(30);
    c.set_order_seq_self_define(true);
    std::memcpy(&timeout, b + 560, 2);
    EXPECT_EQ(timeout, 30);
    // true is stored as the byte 1.
    EXPECT_EQ(b[562], 1);
    EXPECT_EQ(c.order_timeout(), 30);
    EXPECT_TRUE(c.is_order_seq_self_define());

    TRVPrivilegeConfig p;
    EXPECT_EQ(p.order_timeout(), 10);
    TRVTradeConfig plain;
    // A privilege config defaults to the same 568 bytes as a trade config.
    EXPECT_EQ(0, std::memcmp(&p, &plain, sizeof(plain)));  // the same default bytes
}

TEST(QuoteConfig, DefaultsAndLevel2) {
    TRVQuoteConfig c;
    const unsigned char* b = bytes_of(c);
    EXPECT_FALSE(c.use_level2());
    // A default quote config is zero in all 584 bytes.
    EXPECT_TRUE(all_zero(b, sizeof(c)));
    c.set_use_level2(true);
    // The level-2 flag is the byte right after the 32-entry list (64 + 512 = 576).
    EXPECT_EQ(b[576], 1);
    EXPECT_TRUE(c.use_level2());
    // Setting the flag leaves the reserved bytes 40..55 between the local addresses and the count
    // untouched.
    EXPECT_TRUE(all_zero(b + 40, 16));  // reserved bytes stay zero
}

// Configurations are copied whole by initialize.
TEST(TradeConfig, CopyKeepsEveryByte) {
    TRVTradeConfig c;
    c.set_trading_day(20240105);
    ASSERT_TRUE(c.set_local_addr("10.0.0.1", "10.0.0.2"));
    ASSERT_TRUE(c.add_agw_addr("10.0.0.3", 7000));
    c.set_order_timeout(3);
    // Copy construction must reproduce every byte, including list entries and the trade-only
    // fields.
    TRVTradeConfig copy = c;
    EXPECT_EQ(0, std::memcmp(&copy, &c, sizeof(c)));
}

}  // namespace
