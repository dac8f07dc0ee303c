// Order entry: orders, cancels and resends as they reach the order node by
// UDP and the gateway by TCP, every refusal with its text, the order store,
// the order timer, custom sequences and concurrent senders.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TradeSessionFixture.h"
#include "api/security/OrderXid.h"
#include "api/security/SecurityCode.h"
#include "framework/ApiTimerManager.h"
#include "support/RunTogether.h"
#include "support/SampleOrder.h"

namespace {

using namespace trv_test;
using nq::api::make_xid;

// Each successful insert or cancel on a freshly authorised session takes the token's counter,
// which starts at 1, so the first request returns this xid.
constexpr uint64_t kFirstXid = 0x50000106;  // token 5, sequence 1

// Reads the 8 bytes at offset off through testpeer::get_u64; used for TCP frame fields such as the
// time stamp at 32 and the body's flags word at 64.
uint64_t u64_at(const Bytes& b, size_t off) { return testpeer::get_u64(b.data(), off); }

// Wall-clock nanoseconds since the epoch. Reading it just before and just after a send gives
// bounds that the frame's time stamp must fall between.
uint64_t realtime_ns() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// The sample order the tests edit. Expected bodies elsewhere use quantity 300, price 123400, side
// 1 and order type 2, so this is what sh_limit_buy is expected to produce.
nq::trv_order_insert_info_t sh_order(const char* code = "600000") { return trv_test::sh_limit_buy(123400, 300, code); }

// Appends v's raw bytes in host byte order with no padding between fields, so a run of put calls
// lays out a wire image field by field.
template <class T>
void put(Bytes* b, T v) {
    const size_t at = b->size();
    b->resize(at + sizeof v);
    std::memcpy(b->data() + at, &v, sizeof v);
}

// The 56-byte order body as the counter reads it.
Bytes order_body(uint64_t flags, uint64_t xid, uint64_t auth_id, uint32_t digits, uint32_t index, int64_t quantity,
                 int64_t price, uint8_t side, uint8_t order_type) {
    // Fields in counter order: flags at 0, xid at 8, authorisation id at 16, packed digits at 24,
    // security index at 28, quantity at 32, price at 40, side at 48 and order type at 49.
    Bytes b;
    put(&b, flags);
    put(&b, xid);
    put(&b, auth_id);
    put(&b, digits);
    put(&b, index);
    put(&b, quantity);
    put(&b, price);
    put(&b, side);
    put(&b, order_type);
    // The fields fill 50 bytes; the last 6 of the 56-byte body are zero.
    b.resize(56, 0);
    return b;
}

// Builds the UDP image: a 6-byte head of 8999, the body length and the message code, then the
// body. A 56-byte order body gives 62 bytes and a 32-byte cancel body gives 38.
Bytes datagram(uint16_t code, const Bytes& body) {
    Bytes d;
    put(&d, uint16_t(8999));
    put(&d, uint16_t(body.size()));
    put(&d, code);
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

// Adds nothing. TradeSessionFixture supplies api_, sessions, authorisation, the UDP order-node and
// TCP peer sockets, and the last error type and text.
class Orders : public TradeSessionFixture {};

TEST_F(Orders, FirstOrderOfTokenFiveLeavesByUdpAndTcpExactToTheByte) {
    TradeSession t = open_session();
    ASSERT_NE(t.id, 0u);
    authorise(&t);
    nq::trv_order_insert_info_t o = sh_order();
    // The stamp written into the TCP frame must fall between before and after.
    const uint64_t before = realtime_ns();
    const uint64_t xid = api_->insert_order(t.id, &o, 0);
    const uint64_t after = realtime_ns();
    // On failure, the streamed last_message shows which refusal was hit instead of the xid.
    ASSERT_EQ(xid, kFirstXid) << last_message();
    EXPECT_EQ(nq::api::xid_sequence(xid), 1u);

    // "600000" keyed with two trailing spaces; digits are the low nibbles.
    const uint32_t digits = 0x6;  // low nibbles of "600000  ", first character lowest
    // Checks that the library's packing agrees with the expected digits before they are built into
    // the expected body.
    ASSERT_EQ(nq::api::pack_security_key(nq::api::pad_security_code("600000")), digits);
    // Index 0x1234 is what the SH map gives "600000"; the next test's table expects the same
    // value.
    const Bytes body = order_body(0, kFirstXid, kAuthId, digits, 0x1234, 300, 123400, 1, 2);
    Bytes d;
    ASSERT_TRUE(recv_datagram(&d));
    // The whole datagram must match byte for byte, head and body.
    EXPECT_EQ(d, datagram(1283, body));
    ASSERT_EQ(d.size(), 62u);
    // A fixed head, checked on its own so that a wrong head is caught even if datagram() builds it
    // the same wrong way.
    const unsigned char head[6] = {0x27, 0x23, 0x38, 0x00, 0x03, 0x05};
    EXPECT_EQ(0, std::memcmp(d.data(), head, 6));

    Bytes f;
    // The gateway copy is a 120-byte frame: a 64-byte header followed by the same 56-byte body.
    ASSERT_TRUE(read_frame(t.peer, &f));
    ASSERT_EQ(f.size(), 120u);
    EXPECT_EQ(testpeer::code_of(f.data()), 1283u);
    EXPECT_EQ(testpeer::length_of(f.data()), 120u);
    EXPECT_EQ(testpeer::session_of(f.data()), t.id);
    const uint64_t stamp = u64_at(f, 32);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    // Outside bytes 8 to 23, which hold the code, length and session, and the stamp at 32 to 39,
    // every header byte must be zero.
    for (size_t i = 0; i < 64; ++i) {
        if ((i >= 8 && i < 24) || (i >= 32 && i < 40)) continue;
        EXPECT_EQ(f[i], 0) << "header byte " << i;
    }
    EXPECT_TRUE(std::equal(body.begin(), body.end(), f.begin() + 64));

    // Kept for report matching and resend, framed as it was sent.
    nq::api::KApiOrder* stored = api_->business_->get_api_order(xid);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(nq::frame_service_code(stored->storage_), 1283u);
    EXPECT_EQ(nq::frame_length(stored->storage_), 120u);
    // The stored stamp equals the one on the wire; a resend sends it again, as a later test
    // checks.
    EXPECT_EQ(nq::frame_time_stamp(stored->storage_), stamp);
    EXPECT_EQ(0, std::memcmp(stored->storage_ + 64, body.data(), 56));
}

// The message code comes from the exchange and business type; the security
// index from that exchange's map; 6-, 7- and 8-character codes are padded as
// the map keys them, and an unknown code is sent with index 0.
TEST_F(Orders, CodeAndSecurityIndexFollowExchangeBusinessTypeAndPadding) {
    TradeSession t = open_session();
    authorise(&t);
    struct Case {
        const char* code;
        nq::ExchangeIndex exchange;
        nq::BusinessType business;
        uint16_t msg;
        uint32_t index;
    } cases[] = {
        {"600000", nq::ExchangeIndex::SH, nq::BusinessType::CASH, 1283, 0x1234},
        {"1234567", nq::ExchangeIndex::SH, nq::BusinessType::BOND_MATCH, 1284, 0x2345},
        {"12345678", nq::ExchangeIndex::SH, nq::BusinessType::PLEDGE_STYLE_REPO, 1285, 0x3456},
        {"000001", nq::ExchangeIndex::SZ, nq::BusinessType::CASH, 1286, 0x77},
        {"600000", nq::ExchangeIndex::SZ, nq::BusinessType::BOND_MATCH, 1287, 0},
        {"000001", nq::ExchangeIndex::SZ, nq::BusinessType::PLEDGE_STYLE_REPO, 1288, 0x77},
    };
    // Every successful insert takes the token's next sequence, so the expected xids run 1, 2, 3
    // and so on.
    uint64_t seq = 1;
    for (const Case& c : cases) {
        nq::trv_order_insert_info_t o = sh_order(c.code);
        o.exchange_index = c.exchange;
        o.business_type = c.business;
        // The sample's code, exchange and business type are overwritten per case. The SZ "600000"
        // case is not in that map and must go out with index 0.
        const uint64_t xid = api_->insert_order(t.id, &o, 0);
        ASSERT_EQ(xid, make_xid(kTokenId, seq)) << c.code << ": " << last_message();
        ++seq;
        Bytes d;
        ASSERT_TRUE(recv_datagram(&d));
        ASSERT_EQ(d.size(), 62u);
        // The message code is at bytes 4 and 5 of the head. Shifting the first 8 bytes right by 32
        // leaves it together with the first two flag bytes of the body, which are zero here.
        EXPECT_EQ(testpeer::get_u64(d.data(), 0) >> 32, c.msg) << c.code;
        char padded[9] = {};
        // "%-8.8s" pads with spaces on the right and cuts at 8, as the map keys codes. For
        // example, "1234567" becomes "1234567 ".
        std::snprintf(padded, sizeof padded, "%-8.8s", c.code);
        uint64_t key;
        std::memcpy(&key, padded, 8);
        uint32_t digits, index;
        // The body starts after the 6-byte head, so the digits are at 6 + 24 and the index at 6 +
        // 28.
        std::memcpy(&digits, d.data() + 6 + 24, 4);
        std::memcpy(&index, d.data() + 6 + 28, 4);
        // pack_security_key_portable is the reference packing that the sent digits are compared
        // against.
        EXPECT_EQ(digits, nq::api::pack_security_key_portable(key)) << c.code;
        EXPECT_EQ(index, c.index) << c.code;
        Bytes f;
        ASSERT_TRUE(read_frame(t.peer, &f));
        EXPECT_EQ(testpeer::code_of(f.data()), c.msg);
    }
}

// Every refusal: its error type and text, whether it used up a sequence of
// the token, and that nothing left by UDP or TCP.
TEST_F(Orders, RefusalsCarryTheirTypeAndTextAndSendNothing) {
    TradeSession t = open_session();
    authorise(&t);
    // A second authorised session whose token, id 9, is used below with the first session to get
    // the "belongs to another session" refusal.
    TradeSession other = open_session(nq::ApiType::TRADE, "acc002");
    const uint64_t others_token = add_auth(other.id, 9, 0x99, 3);
    // A quote session exists, but insert_order refuses it with the same 307 "get session failed"
    // as an unknown id.
    TradeSession quote = open_session(nq::ApiType::QUOTE, "q");
    TradeSession broker = open_session(nq::ApiType::TRADE, "broker");
    session(broker.id)->login_account_type = 1;  // authorises others only
    // Opened but never authorised, so it has no token to send on.
    TradeSession tokenless = open_session(nq::ApiType::TRADE, "fresh");

    const uint64_t stale = t.id ^ (uint64_t(1) << 16);  // same slot, another connection
    struct Case {
        const char* name;
        uint64_t session;
        uint64_t trade_token;
        // A null edit leaves the sample order unchanged.
        std::function<void(nq::trv_order_insert_info_t*)> edit;
        bool null_order;
        uint64_t type;
        std::string text;
        // True where the refusal comes after the xid was taken; only the two invalid business-type
        // cases use a sequence.
        bool uses_sequence;
    };
    // Formats ids in decimal, as they appear inside the error texts.
    auto id = [](uint64_t v) { return std::to_string(v); };
    const std::vector<Case> cases = {
        {"unknown session", 0x12345, 0, nullptr, false, 307,
         "send order error, get session failed: { session_id = 74565, trade_token: 0 }", false},
        {"stale session id", stale, 0, nullptr, false, 307,
         "send order error, get session failed: { session_id = " + id(stale) + ", trade_token: 0 }", false},
        {"quote session", quote.id, 0, nullptr, false, 307,
         "send order error, get session failed: { session_id = " + id(quote.id) + ", trade_token: 0 }", false},
        {"null order", t.id, 0, nullptr, true, 308,
         "send order error, order info is null: { session_id = " + id(t.id) + ", trade_token: 0 }", false},
        {"unknown trade token", t.id, 0x7777, nullptr, false, 308,
         "send order error, get auth failed: { session_id = " + id(t.id) + ", trade_token: 30583 }", false},
        {"trade token of another session", t.id, others_token, nullptr, false, 308,
         "send order error, trade token belongs to another session: { session_id = " + id(t.id) +
             ", trade_token: " + id(others_token) + " }",
         false},
        {"not a trade account", broker.id, 0, nullptr, false, 308,
         "send order error, not trade account, can't send order: { session_id = " + id(broker.id) +
             ", trade_token: 0 }",
         false},
        {"no token yet", tokenless.id, 0, nullptr, false, 308,
         "send order error, invalid token: { session_id = " + id(tokenless.id) + ", trade_token: 0 }", false},
        {"exchange 0", t.id, 0, [](nq::trv_order_insert_info_t* o) { o->exchange_index = nq::ExchangeIndex::INIT; },
         false, 308,
         "send order error, invalid exchange index: { session_id = " + id(t.id) +
             ", trade_token: 0, exchange_index = 0 }",
         false},
        {"exchange 3", t.id, 0,
         [](nq::trv_order_insert_info_t* o) { o->exchange_index = static_cast<nq::ExchangeIndex>(3); }, false, 308,
         "send order error, invalid exchange index: { session_id = " + id(t.id) +
             ", trade_token: 0, exchange_index = 3 }",
         false},
        {"ETF on SH", t.id, 0, [](nq::trv_order_insert_info_t* o) { o->business_type = nq::BusinessType::ETF; }, false,
         308, "send order error, invalid order info: { session_id = " + id(t.id) + ", trade_token: 0 }", true},
        {"business type 200", t.id, 0,
         [](nq::trv_order_insert_info_t* o) { o->business_type = static_cast<nq::BusinessType>(200); }, false, 308,
         "send order error, invalid order info: { session_id = " + id(t.id) + ", trade_token: 0 }", true},
    };
    for (const Case& c : cases) {
        nq::trv_order_insert_info_t o = sh_order();
        if (c.edit) c.edit(&o);
        // Read just before the call, so the difference measures only this case's use of t's token.
        const uint64_t seq_before = t.token->order_sequence_.load();
        // Every refusal returns 0 instead of an xid. null_order passes nullptr so the check on a
        // null pointer is reached.
        EXPECT_EQ(api_->insert_order(c.session, c.null_order ? nullptr : &o, c.trade_token), 0u) << c.name;
        EXPECT_EQ(last_type(), c.type) << c.name;
        EXPECT_EQ(last_message(), c.text) << c.name;
        EXPECT_EQ(t.token->order_sequence_.load() - seq_before, c.uses_sequence ? 1u : 0u) << c.name;
    }
    // Checked after all cases: even the refusals that used up a sequence sent nothing by either
    // path.
    EXPECT_TRUE(no_datagram());
    EXPECT_TRUE(no_frame(t.peer));
    EXPECT_TRUE(log_has("send order error, trade token belongs to another session"));

    // A token's last sequence is 0xfffff; after it every order fails.
    t.token->order_sequence_.store(0xfffff);
    nq::trv_order_insert_info_t o = sh_order();
    // The last sequence still succeeds and gives the highest xid the token can have.
    EXPECT_EQ(api_->insert_order(t.id, &o, 0), make_xid(kTokenId, 0xfffff));
    EXPECT_EQ(api_->insert_order(t.id, &o, 0), 0u);
    EXPECT_EQ(last_type(), 308u);
    EXPECT_EQ(last_message(),
              "send order error, get xid failed, out of range: { session_id = " + id(t.id) + ", trade_token: 0 }");
    // The refused request still advanced the counter, from 0x100000 to 0x100001, so the counter
    // keeps moving past the limit.
    EXPECT_EQ(t.token->order_sequence_.load(), 0x100001u);
}

// Fields no counter can mean: each is refused with 308 and a text naming the
// field and its value, before a sequence of the token is taken, and nothing
// leaves by UDP or TCP. A code whose bytes are not digits would otherwise go
// out as another security (the packing keeps the low four bits of each
// byte: "60000a" as "600001", "ABCDEF" as "123456", a 9-byte code as its
// first 8).
TEST_F(Orders, FieldsNoCounterCanMeanAreRefusedAndNothingLeaves) {
    TradeSession t = open_session();
    authorise(&t);
    // Common prefix of every text below; each case appends its own field and value.
    const std::string head = "{ session_id = " + std::to_string(t.id) + ", trade_token: 0, ";
    // Copies exactly n raw bytes, so a case can place embedded NULs, a 9th byte or non-ASCII bytes
    // that a string literal alone would end early.
    auto code = [](const char* bytes, size_t n) {
        return [=](nq::trv_order_insert_info_t* o) { std::memcpy(o->security_code, bytes, n); };
    };
    // Every code case shares this text. The texts show that bytes outside printable ASCII, and the
    // quote and backslash, are written as \xNN, and that a leading NUL reads as an empty code.
    const std::string bad_code = "send order error, invalid security_code, 1 to 8 digits expected: " + head;
    struct Case {
        std::function<void(nq::trv_order_insert_info_t*)> edit;
        std::string text;
    };
    // A leading or trailing space is refused, although the packer itself pads with spaces; only
    // digits are accepted.
    const std::vector<Case> cases = {
        {code("60000a\0", 7), bad_code + "security_code = \"60000a\" }"},
        {code("ABCDEF\0", 7), bad_code + "security_code = \"ABCDEF\" }"},
        {code(" 60000\0", 7), bad_code + "security_code = \" 60000\" }"},
        {code("600000 \0", 8), bad_code + "security_code = \"600000 \" }"},
        {code("\0"
              "600000",
              7),
         bad_code + "security_code = \"\" }"},
        {code("600000123", 9), bad_code + "security_code = \"600000123\" }"},
        {code("60000\x80\0", 7), bad_code + "security_code = \"60000\\x80\" }"},
        {code("6000\"\\\0", 7), bad_code + "security_code = \"6000\\x22\\x5c\" }"},
        {[](nq::trv_order_insert_info_t* o) { o->side = static_cast<nq::Side>(0); },
         "send order error, invalid side: " + head + "side = 0 }"},
        {[](nq::trv_order_insert_info_t* o) { o->side = static_cast<nq::Side>(77); },
         "send order error, invalid side: " + head + "side = 77 }"},
        {[](nq::trv_order_insert_info_t* o) { o->side = static_cast<nq::Side>(255); },
         "send order error, invalid side: " + head + "side = 255 }"},
        {[](nq::trv_order_insert_info_t* o) { o->order_type = static_cast<nq::OrderType>(8); },
         "send order error, invalid order_type: " + head + "order_type = 8 }"},
        {[](nq::trv_order_insert_info_t* o) { o->order_type = static_cast<nq::OrderType>(200); },
         "send order error, invalid order_type: " + head + "order_type = 200 }"},
        {[](nq::trv_order_insert_info_t* o) { o->quantity = 0; },
         "send order error, invalid quantity: " + head + "quantity = 0 }"},
        {[](nq::trv_order_insert_info_t* o) { o->quantity = -300; },
         "send order error, invalid quantity: " + head + "quantity = -300 }"},
        {[](nq::trv_order_insert_info_t* o) { o->quantity = INT64_MIN; },
         "send order error, invalid quantity: " + head + "quantity = " + std::to_string(INT64_MIN) + " }"},
        {[](nq::trv_order_insert_info_t* o) { o->price = -1; },
         "send order error, invalid price: " + head + "price = -1 }"},
        {[](nq::trv_order_insert_info_t* o) { o->price = INT64_MIN; },
         "send order error, invalid price: " + head + "price = " + std::to_string(INT64_MIN) + " }"},
    };
    // Each case starts from a fresh sample, so only one field is wrong at a time.
    for (const Case& c : cases) {
        nq::trv_order_insert_info_t o = sh_order();
        c.edit(&o);
        EXPECT_EQ(api_->insert_order(t.id, &o, 0), 0u) << c.text;
        EXPECT_EQ(last_type(), 308u) << c.text;
        EXPECT_EQ(last_message(), c.text);
    }
    // Still 1: every field check comes before a sequence is taken, unlike the business-type
    // refusals of the test above.
    EXPECT_EQ(t.token->order_sequence_.load(), 1u);
    EXPECT_TRUE(no_datagram());
    EXPECT_TRUE(no_frame(t.peer));
    // Refusals are also written to the log, not just kept as the last message.
    EXPECT_TRUE(log_has("send order error, invalid price"));
}

// What the checks let through leaves exactly as it did: codes of 1 to 8
// digits (what follows the terminator unread), every side and order type,
// price 0 and the widest quantity.
TEST_F(Orders, EveryMeaningfulOrderStillLeavesByteForByte) {
    TradeSession t = open_session();
    authorise(&t);
    struct Case {
        // Exactly 9 bytes, copied whole into security_code, so the third case can carry 'Z' and
        // '9' after its terminator.
        const char code[9];
        uint8_t side;
        uint8_t order_type;
        int64_t price;
        int64_t quantity;
        uint32_t index;
    } cases[] = {
        {"1", 1, 0, 0, 1, 0},
        {"12345", 2, 1, 1, 100, 0},
        {{'6', '0', '0', '0', '0', '0', 0, 'Z', '9'}, 1, 2, 123400, 300, 0x1234},
        {"1234567", 2, 5, 99, 1, 0x2345},
        {"12345678", 1, 7, INT64_MAX, INT64_MAX, 0x3456},
    };
    uint64_t seq = 1;
    for (const Case& c : cases) {
        nq::trv_order_insert_info_t o = sh_order();
        // The whole array is copied, bytes after the terminator included. The expected digits
        // below come from c.code through snprintf, which stops at the NUL.
        std::memcpy(o.security_code, c.code, sizeof o.security_code);
        o.side = static_cast<nq::Side>(c.side);
        o.order_type = static_cast<nq::OrderType>(c.order_type);
        o.price = c.price;
        o.quantity = c.quantity;
        const uint64_t xid = api_->insert_order(t.id, &o, 0);
        ASSERT_EQ(xid, make_xid(kTokenId, seq)) << c.code << ": " << last_message();
        ++seq;
        char padded[9] = {};
        std::snprintf(padded, sizeof padded, "%-8.8s", c.code);
        uint64_t key;
        std::memcpy(&key, padded, 8);
        // The expected body is built independently from the case's own fields, so any rewrite on
        // the way out would show.
        const Bytes body = order_body(0, xid, kAuthId, nq::api::pack_security_key_portable(key), c.index, c.quantity,
                                      c.price, c.side, c.order_type);
        Bytes d;
        ASSERT_TRUE(recv_datagram(&d));
        EXPECT_EQ(d, datagram(1283, body)) << c.code;
        Bytes f;
        ASSERT_TRUE(read_frame(t.peer, &f));
        // The TCP copy carries the same body after its 64-byte header.
        EXPECT_TRUE(f.size() == 120 && std::equal(body.begin(), body.end(), f.begin() + 64)) << c.code;
    }
}

// A session id whose slot was taken by a newer connection is refused; the
// newer connection's own id works.
TEST_F(Orders, ClosedSessionIdIsRefusedWhenItsSlotHoldsANewerLogin) {
    TradeSession first = open_session();
    authorise(&first);
    // Closing the first connection frees its slot for the next login.
    api_->framework_->close_session(first.id, true);
    TradeSession second = open_session();
    // The low 16 bits of a session id are the slot; the rest tell connections in that slot apart.
    ASSERT_EQ(second.id & 0xffff, first.id & 0xffff) << "the slot is reused";
    ASSERT_NE(second.id, first.id);
    // Authorised with token id 6, so the newer session's first xid is make_xid(6, 1).
    authorise(&second, 6);
    nq::trv_order_insert_info_t o = sh_order();
    // The order sequence is 0 and the origin xid is 42.
    nq::trv_cancel_order_info_t c{0, 42};
    EXPECT_EQ(api_->insert_order(first.id, &o, 0), 0u);
    EXPECT_EQ(last_type(), 307u);
    EXPECT_EQ(api_->cancel_order(first.id, &c, 0), 0u);
    EXPECT_EQ(last_type(), 307u);
    // Even with a valid trade token of the newer session, the stale id fails on the session check
    // first, with 307.
    EXPECT_EQ(api_->insert_order(first.id, &o, second.trade_token), 0u);
    EXPECT_EQ(last_type(), 307u);
    EXPECT_TRUE(no_datagram());
    // The newer id works, and its token's counter has not moved after three refused requests.
    EXPECT_EQ(api_->insert_order(second.id, &o, 0), make_xid(6, 1));
}

// An authorised account's own token (trade_token given) is used with that
// record's authorisation id.
TEST_F(Orders, GivenTradeTokenSendsWithItsOwnTokenAndAuthId) {
    TradeSession t = open_session();
    authorise(&t);
    // add_auth returns the trade token of a new authorisation record, here token id 12 with
    // authorisation id 0xabcdef.
    const uint64_t client = add_auth(t.id, 12, 0xabcdef, 21);
    nq::trv_order_insert_info_t o = sh_order();
    const uint64_t xid = api_->insert_order(t.id, &o, client);
    // The given token has its own counter starting at 1, so its first xid is make_xid(12, 1).
    ASSERT_EQ(xid, make_xid(12, 1)) << last_message();
    EXPECT_EQ(nq::api::xid_token_id(xid), 12u);
    Bytes d;
    ASSERT_TRUE(recv_datagram(&d));
    // The authorisation id at body offset 16 is the given record's, not the session's own kAuthId.
    EXPECT_EQ(testpeer::get_u64(d.data(), 6 + 16), 0xabcdefu);
    // The session's own token did not move.
    EXPECT_EQ(t.token->order_sequence_.load(), 1u);
}

// The order is in the store before its datagram leaves: a report handled
// the moment the order node sees the datagram is matched to it.
TEST_F(Orders, OrderIsStoredBeforeItsDatagramLeaves) {
    TradeSession t = open_session();
    authorise(&t);
    constexpr int kOrders = 200;
    std::atomic<int> matched{0}, missing{0};
    // Plays the order node: each datagram is answered at once with a report, before the sending
    // thread can have done anything after the send.
    std::thread node([&] {
        for (int i = 0; i < kOrders; ++i) {
            Bytes d;
            // A missing datagram ends the thread early, so matched falls short of kOrders and the
            // test fails.
            if (!recv_datagram(&d)) return;
            const uint64_t xid = testpeer::get_u64(d.data(), 6 + 8);
            // The xid in the first 8 bytes makes each report id distinct.
            char report_id[32] = {};
            std::memcpy(report_id, &xid, 8);
            // As a report handler would: accepted and the order marked.
            if (api_->business_->add_order_report(report_id, xid) && api_->business_->get_api_order(xid) != nullptr &&
                api_->business_->get_api_order(xid)->reported())
                ++matched;
            else
                ++missing;
        }
    });
    for (int i = 0; i < kOrders; ++i) {
        nq::trv_order_insert_info_t o = sh_order();
        ASSERT_NE(api_->insert_order(t.id, &o, 0), 0u) << last_message();
    }
    node.join();
    EXPECT_EQ(matched.load(), kOrders);
    EXPECT_EQ(missing.load(), 0);
}

// The order timer is armed with {xid, session id} on the order-timeout queue.
TEST_F(Orders, OrderAndCancelArmTheirTimerOnQueueTwo) {
    TradeSession t = open_session();
    authorise(&t);
    nq::trv_order_insert_info_t o = sh_order();
    const uint64_t xid = api_->insert_order(t.id, &o, 0);
    // A cancel of the order just sent arms a second timer on the same queue.
    nq::trv_cancel_order_info_t c{0, xid};
    const uint64_t cancel = api_->cancel_order(t.id, &c, 0);
    ASSERT_NE(cancel, 0u);
    nq::api::ApiTimerManager* timers = api_->timer_manager_;
    std::vector<std::pair<uint64_t, uint64_t>> armed;
    // Held while walking the queues so that their lists cannot change under the walk.
    pthread_mutex_lock(&timers->mutex_);
    for (auto& q : timers->queues_) {
        if (q.id_.load() != nq::api::KApiTradeContext::kOrderTimerQueue) continue;
        // The fixture's default order timeout gives this interval.
        EXPECT_EQ(q.interval_ms_, 30000u);
        for (auto* n = q.head_.load(); n != nullptr; n = n->next_.load()) {
            uint64_t data[2];
            // Each node's first 16 bytes hold two u64 values: the request's xid, then its session
            // id.
            std::memcpy(data, n->data_, 16);
            armed.emplace_back(data[0], data[1]);
        }
    }
    pthread_mutex_unlock(&timers->mutex_);
    // Listed in arming order: the order's timer first, then the cancel's.
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {{xid, t.id}, {cancel, t.id}};
    EXPECT_EQ(armed, expected);
}

TEST_F(Orders, CancelLeavesAs1289WithItsOwnXidAndNoTimeStamp) {
    TradeSession t = open_session();
    authorise(&t);
    // The origin xid is not checked against the store; the cancel goes out and gets its own xid
    // from the token's counter.
    nq::trv_cancel_order_info_t c{0, 0x123456789ull};  // never sent: sent anyway
    const uint64_t xid = api_->cancel_order(t.id, &c, 0);
    ASSERT_EQ(xid, kFirstXid) << last_message();
    // The cancel body is 32 bytes: zero flags, the cancel's own xid, the authorisation id and the
    // origin xid. The datagram is 38 bytes and the frame 96.
    Bytes body;
    put(&body, uint64_t(0));
    put(&body, kFirstXid);
    put(&body, kAuthId);
    put(&body, uint64_t(0x123456789ull));
    Bytes d;
    ASSERT_TRUE(recv_datagram(&d));
    EXPECT_EQ(d, datagram(1289, body));
    Bytes f;
    ASSERT_TRUE(read_frame(t.peer, &f));
    ASSERT_EQ(f.size(), 96u);
    EXPECT_EQ(testpeer::code_of(f.data()), 1289u);
    // Unlike an order, a cancel's frame carries time stamp 0, and the stored copy keeps the 0.
    EXPECT_EQ(u64_at(f, 32), 0u);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), f.begin() + 64));
    nq::api::KApiOrder* stored = api_->business_->get_api_order(xid);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(nq::frame_service_code(stored->storage_), 1289u);
    EXPECT_EQ(nq::frame_time_stamp(stored->storage_), 0u);
}

TEST_F(Orders, CancelRefusalsCarryTheirTypeAndText) {
    TradeSession t = open_session();
    authorise(&t);
    TradeSession broker = open_session(nq::ApiType::TRADE, "broker");
    session(broker.id)->login_account_type = 1;
    const std::string sid = std::to_string(t.id);
    nq::trv_cancel_order_info_t c{0, 0};
    // An all-zero request is refused on the origin xid first.
    EXPECT_EQ(api_->cancel_order(t.id, &c, 0), 0u);
    EXPECT_EQ(last_type(), 308u);
    EXPECT_EQ(last_message(), "send cancel order error, invalid origin_xid, please set origin_xid: { session_id = " +
                                  sid + ", origin_xid: 0, trade_token: 0 }");
    EXPECT_EQ(api_->cancel_order(t.id, nullptr, 0), 0u);
    EXPECT_EQ(last_type(), 308u);
    EXPECT_EQ(last_message(),
              "send cancel order error, cancel order info is null: { session_id = " + sid + ", trade_token: 0 }");
    c.origin_xid = 99;
    // An unknown session is 307; the other cancel refusals are 308.
    EXPECT_EQ(api_->cancel_order(77, &c, 0), 0u);
    EXPECT_EQ(last_type(), 307u);
    EXPECT_EQ(last_message(),
              "send cancel order error, get session failed: { session_id = 77, origin_xid: 99, trade_token: 0 }");
    // Token 0x55 matches no authorisation; this text, unlike the session one, has no origin_xid.
    EXPECT_EQ(api_->cancel_order(t.id, &c, 0x55), 0u);
    EXPECT_EQ(last_message(),
              "send cancel order error, get auth failed: { session_id = " + sid + ", trade_token: 85 }");
    EXPECT_EQ(api_->cancel_order(broker.id, &c, 0), 0u);
    EXPECT_EQ(last_message(), "send cancel order error, not trade account, can't send cancel order: { session_id = " +
                                  std::to_string(broker.id) + ", trade_token: 0 }");
    const uint64_t brokers_client = add_auth(broker.id, 9, 0x99, 3);
    EXPECT_EQ(api_->cancel_order(t.id, &c, brokers_client), 0u);
    EXPECT_EQ(last_type(), 308u);
    EXPECT_EQ(last_message(), "send cancel order error, trade token belongs to another session: { session_id = " + sid +
                                  ", trade_token: " + std::to_string(brokers_client) + " }");
    // A token is accepted on the session it belongs to, even where that session could not cancel
    // with its own token.
    EXPECT_NE(api_->cancel_order(broker.id, &c, brokers_client), 0u) << "on its own session it is used";
    Bytes sent;
    // Drains the broker's datagram and frame so that the later no_datagram check sees only what
    // follows.
    ASSERT_TRUE(recv_datagram(&sent));
    ASSERT_TRUE(read_frame(broker.peer, &sent));
    // None of t's refused cancels took a sequence, and the broker's cancel used token 9's counter.
    EXPECT_EQ(t.token->order_sequence_.load(), 1u);
    // Exhausted counter: the cancel text is "get xid failed", without the "out of range" of the
    // order text.
    t.token->order_sequence_.store(0x100000);
    EXPECT_EQ(api_->cancel_order(t.id, &c, 0), 0u);
    EXPECT_EQ(last_message(),
              "send cancel order error, get xid failed: { session_id = " + sid + ", origin_xid: 99, trade_token: 0 }");
    EXPECT_TRUE(no_datagram());
    EXPECT_TRUE(no_frame(t.peer));
}

// With the datagram refused by the network, the order still goes by TCP,
// is stored and its xid returned.
TEST_F(Orders, FailedUdpSendStillPostsTheTcpCopy) {
    TradeSession t = open_session();
    authorise(&t);
    t.token->fon_address.sin_port = 0;  // the kernel refuses port 0
    nq::trv_order_insert_info_t o = sh_order();
    const uint64_t xid = api_->insert_order(t.id, &o, 0);
    ASSERT_EQ(xid, kFirstXid);
    Bytes f;
    ASSERT_TRUE(read_frame(t.peer, &f));
    EXPECT_EQ(testpeer::code_of(f.data()), 1283u);
    // The order is stored even though its datagram was refused, so reports and resends can still
    // find it.
    EXPECT_NE(api_->business_->get_api_order(xid), nullptr);
    // The failed UDP send is only logged; the call still returns the xid.
    EXPECT_TRUE(log_has("send order to fon failed: { session_id = " + std::to_string(t.id)));
}

// A thread that finds no send buffer left fails with its own error and a
// log line, and sends nothing.
TEST_F(Orders, NoSendBufferLeftIsAnErrorOfItsOwn) {
    TradeSession t = open_session();
    authorise(&t);
    api_->init_local_send();  // this thread keeps the buffer it took before
    nq::api::KApiUdpSender* sender = api_->trade_context_.load()->udp_sender_;
    // Marks every buffer as handed out, so a thread claiming a buffer for the first time finds
    // none.
    sender->next_buf_index_.store(nq::api::KApiUdpSender::kBufferCount);  // every buffer handed out
    uint64_t insert = 1, cancel = 1;
    bool resend = true;
    std::string insert_text, cancel_text, resend_text;
    uint64_t insert_type = 0;
    // A new thread has no buffer of its own, and its first insert and cancel both hit the
    // exhausted pool.
    std::thread late([&] {
        nq::trv_order_insert_info_t o = sh_order();
        insert = api_->insert_order(t.id, &o, 0);
        insert_type = last_type();
        insert_text = last_message();
        nq::trv_cancel_order_info_t c{0, 42};
        cancel = api_->cancel_order(t.id, &c, 0);
        cancel_text = last_message();
    });
    late.join();
    EXPECT_EQ(insert, 0u);
    EXPECT_EQ(insert_type, 309u);
    // The text carries kFirstXid, so the xid was taken before the buffer was found missing. The
    // cancel text below has no xid.
    EXPECT_EQ(insert_text, "send order error, no send buffer for this thread: { session_id = " + std::to_string(t.id) +
                               ", trade_token: 0, xid: " + std::to_string(kFirstXid) + " }");
    EXPECT_EQ(cancel, 0u);
    EXPECT_EQ(cancel_text, "send cancel order error, no send buffer for this thread: { session_id = " +
                               std::to_string(t.id) + ", origin_xid: 42, trade_token: 0 }");
    EXPECT_TRUE(no_datagram());
    EXPECT_TRUE(no_frame(t.peer));
    EXPECT_TRUE(log_has("send order error, no send buffer for this thread"));

    // A resend from such a thread fails the same way.
    nq::trv_order_insert_info_t o = sh_order();
    // The main thread still has its buffer, so this order goes out and gives an xid to resend.
    const uint64_t xid = api_->insert_order(t.id, &o, 0);
    ASSERT_NE(xid, 0u) << last_message();
    Bytes d;
    ASSERT_TRUE(recv_datagram(&d));
    std::thread late_resend([&] {
        // The resend from another new thread fails on the buffer as well, and returns false
        // instead of sending.
        resend = api_->resend_order_request(t.id, xid);
        resend_text = last_message();
    });
    late_resend.join();
    EXPECT_FALSE(resend);
    EXPECT_EQ(resend_text, "resend order error: no send buffer for this thread: { session_id = " +
                               std::to_string(t.id) + ", xid: " + std::to_string(xid) + " }");
}

TEST_F(Orders, ResendCarriesFlagBitTwoAndItsNumberAndStopsAfter1023) {
    TradeSession t = open_session();
    authorise(&t);
    nq::trv_order_insert_info_t o = sh_order();
    const uint64_t xid = api_->insert_order(t.id, &o, 0);
    Bytes first, f;
    ASSERT_TRUE(recv_datagram(&first));
    ASSERT_TRUE(read_frame(t.peer, &f));
    const uint64_t stamp = u64_at(f, 32);

    ASSERT_TRUE(api_->resend_order_request(t.id, xid)) << last_message();
    Bytes d;
    ASSERT_TRUE(recv_datagram(&d));
    // A resend sets flag bit 2 and puts its resend number in the 10 bits from bit 54; the first
    // resend is number 1.
    const uint64_t flags1 = 4ull | (1ull << 54);
    EXPECT_EQ(testpeer::get_u64(d.data(), 6), flags1);
    // Byte 14 is where the flags word ends (6 head bytes plus 8), so everything after it must
    // equal the first send.
    EXPECT_TRUE(std::equal(first.begin() + 14, first.end(), d.begin() + 14)) << "only the flags word differs";
    ASSERT_TRUE(read_frame(t.peer, &f));
    EXPECT_EQ(f.size(), 120u);
    EXPECT_EQ(testpeer::code_of(f.data()), 1283u);
    EXPECT_EQ(u64_at(f, 32), stamp) << "the stored time stamp goes again";
    EXPECT_EQ(u64_at(f, 64), flags1);
    // The stored order keeps the latest flags, so the next resend numbers on from it.
    EXPECT_EQ(api_->business_->get_api_order(xid)->flags(), flags1);

    // The 10-bit field holds at most 1023, so numbers 2 to 1023 all succeed.
    for (uint64_t n = 2; n <= 1023; ++n) ASSERT_TRUE(api_->resend_order_request(t.id, xid)) << n;
    EXPECT_EQ(api_->business_->get_api_order(xid)->flags(), 4ull | (1023ull << 54));
    // A 1024th resend would not fit in the field and is refused with 308.
    EXPECT_FALSE(api_->resend_order_request(t.id, xid));
    EXPECT_EQ(last_type(), 308u);
    EXPECT_EQ(last_message(), "resend order error, order resend too many times, no more than 1023: { session_id = " +
                                  std::to_string(t.id) + ", xid: " + std::to_string(xid) + ", resend_num: 1024 }");

    // A new order from the same thread starts with a clean flags word.
    while (recv_datagram(&d, 100)) {
    }
    const uint64_t next = api_->insert_order(t.id, &o, 0);
    ASSERT_NE(next, 0u);
    ASSERT_TRUE(recv_datagram(&d));
    EXPECT_EQ(testpeer::get_u64(d.data(), 6 + 8), next);
    // Zero flags show that this thread's send buffer does not carry the resend bits into the next
    // order.
    EXPECT_EQ(testpeer::get_u64(d.data(), 6), 0u);
}

TEST_F(Orders, ResendRefusals) {
    TradeSession t = open_session();
    authorise(&t);
    TradeSession other = open_session(nq::ApiType::TRADE, "acc002");
    authorise(&other, 8);
    nq::trv_order_insert_info_t o = sh_order();
    const uint64_t xid = api_->insert_order(t.id, &o, 0);
    const std::string sid = std::to_string(t.id), sx = std::to_string(xid);

    // Flipping bit 16 keeps the slot but names another connection, so the session lookup fails
    // with 307.
    EXPECT_FALSE(api_->resend_order_request(t.id ^ (1ull << 16), xid));
    EXPECT_EQ(last_type(), 307u);
    EXPECT_EQ(last_message(), "resend order error: get session failed: { session_id = " +
                                  std::to_string(t.id ^ (1ull << 16)) + ", xid: " + sx + " }");
    // Another authorised session cannot resend t's order; the text names the session that owns the
    // token.
    EXPECT_FALSE(api_->resend_order_request(other.id, xid));
    EXPECT_EQ(last_type(), 308u);
    EXPECT_EQ(last_message(), "resend order error: session_id not match: { session_id = " + std::to_string(other.id) +
                                  ", token_session_id = " + sid + ", xid: " + sx + " }");
    // The token part of the xid is looked up first; token 99 has no record.
    const uint64_t unknown_token = make_xid(99, 1);
    EXPECT_FALSE(api_->resend_order_request(t.id, unknown_token));
    EXPECT_EQ(last_message(), "resend order error: no trade token: { session_id = " + sid +
                                  ", xid: " + std::to_string(unknown_token) + " }");
    // A valid token but a sequence never used: no stored order.
    const uint64_t never_sent = make_xid(kTokenId, 500);
    EXPECT_FALSE(api_->resend_order_request(t.id, never_sent));
    EXPECT_EQ(last_message(), "resend order error: order is not exist: { session_id = " + sid +
                                  ", xid: " + std::to_string(never_sent) + " }");
    // The report id only needs to be accepted; once a report is in, the order cannot be resent.
    char report_id[32] = {1};
    ASSERT_TRUE(api_->business_->add_order_report(report_id, xid));
    EXPECT_FALSE(api_->resend_order_request(t.id, xid));
    EXPECT_EQ(last_type(), 308u);
    EXPECT_EQ(last_message(),
              "resend order error, order can't resend, has got report: { session_id = " + sid + ", xid: " + sx + " }");
    Bytes d;
    // Only the original order's datagram was sent; none of the refused resends got out.
    ASSERT_TRUE(recv_datagram(&d));  // the order itself
    EXPECT_TRUE(no_datagram());
}

// Concurrent resends of one order each send their own number, every number
// once; no resend mixes another's flags into its datagram or TCP copy.
TEST_F(Orders, ConcurrentResendsEachSendTheirOwnNumber) {
    TradeSession t = open_session();
    authorise(&t);
    nq::trv_order_insert_info_t o = sh_order();
    const uint64_t xid = api_->insert_order(t.id, &o, 0);
    Bytes d, f;
    ASSERT_TRUE(recv_datagram(&d));
    ASSERT_TRUE(read_frame(t.peer, &f));
    // 160 resends in total stays within the 1023 limit, so every one must succeed.
    constexpr int kThreads = 8, kEach = 20;
    std::atomic<int> ok{0};
    // run_together starts kThreads threads that each resend the same xid kEach times.
    run_together(kThreads, [&](int) {
        for (int i = 0; i < kEach; ++i) ok += api_->resend_order_request(t.id, xid) ? 1 : 0;
    });
    ASSERT_EQ(ok.load(), kThreads * kEach);
    std::set<uint64_t> udp_numbers, tcp_numbers;
    for (int i = 0; i < kThreads * kEach; ++i) {
        ASSERT_TRUE(recv_datagram(&d)) << i;
        const uint64_t flags = testpeer::get_u64(d.data(), 6);
        // Masking out the 10-bit number at bits 54 to 63 must leave only flag bit 2, with no other
        // bits mixed in.
        EXPECT_EQ(flags & ~(0x3ffull << 54), 4u);
        udp_numbers.insert(flags >> 54);
        ASSERT_TRUE(read_frame(t.peer, &f)) << i;
        const uint64_t tcp_flags = u64_at(f, 64);
        EXPECT_EQ(tcp_flags & ~(0x3ffull << 54), 4u);
        tcp_numbers.insert(tcp_flags >> 54);
    }
    // 160 distinct numbers from 1 up to 160 means each number from 1 to 160 was sent exactly once
    // by each path.
    EXPECT_EQ(udp_numbers.size(), size_t(kThreads * kEach));
    EXPECT_EQ(tcp_numbers.size(), size_t(kThreads * kEach));
    EXPECT_EQ(*udp_numbers.begin(), 1u);
    EXPECT_EQ(*udp_numbers.rbegin(), uint64_t(kThreads * kEach));
}

// Many threads sending on one token: every xid once, every order stored.
TEST_F(Orders, ConcurrentSendersGetDistinctXidsAndAllAreStored) {
    TradeSession t = open_session();
    authorise(&t);
    constexpr int kThreads = 8, kEach = 50;
    std::vector<std::vector<uint64_t>> xids(kThreads);
    run_together(kThreads, [&](int i) {
        // Each thread claims its own send buffer before it starts sending.
        api_->init_local_send();
        for (int k = 0; k < kEach; ++k) {
            nq::trv_order_insert_info_t o = sh_order();
            // Every fifth request is a cancel of origin 1, so orders and cancels share the token's
            // counter.
            if (k % 5 == 4) {
                nq::trv_cancel_order_info_t c{0, 1};
                xids[i].push_back(api_->cancel_order(t.id, &c, 0));
            } else {
                xids[i].push_back(api_->insert_order(t.id, &o, 0));
            }
        }
    });
    std::set<uint64_t> all;
    for (auto& v : xids)
        for (uint64_t x : v) {
            EXPECT_NE(x, 0u);
            all.insert(x);
            EXPECT_NE(api_->business_->get_api_order(x), nullptr);
        }
    // 8 threads times 50 requests gives 400 xids, all different and all found in the store.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    // The counter starts at 1 and each of the 400 requests took one, so it ends at 401.
    EXPECT_EQ(t.token->order_sequence_.load(), uint64_t(kThreads * kEach + 1));
}

// An authorisation withdrawn and made again while orders are built on it:
// every order that leaves carries its own token's authorisation id, never 0
// and never the id of the record that took the slot next.
TEST_F(Orders, ReauthorisationDuringSendsNeverPairsATokenWithAnotherAuthId) {
    TradeSession t = open_session();
    authorise(&t);
    constexpr uint64_t kAuth[2] = {0xA1A1, 0xB2B2};
    constexpr uint64_t kToken[2] = {6, 7};
    // Holds the trade token of the live authorisation. The flipper replaces it while the main loop
    // reads it.
    std::atomic<uint64_t> current{add_auth(t.id, kToken[0], kAuth[0], 9)};
    std::atomic<bool> done{false};
    std::atomic<long> sent{0}, mismatched{0}, datagrams{0};

    // Keeps reading the gateway socket so that TCP copies cannot back up while orders are sent.
    std::thread drain_tcp([&] {
        Bytes frame;
        while (!done.load()) read_frame(t.peer, &frame, 50);
    });
    std::thread order_node([&] {
        Bytes d;
        // Waits longer while sending goes on and briefly once done is set, so the thread ends soon
        // after the last datagram.
        while (recv_datagram(&d, done.load() ? 200 : 1000)) {
            // Counts only 62-byte datagrams, skipping those whose code at bytes 4 and 5 is 1286.
            if (d.size() != 62 || (d[4] | d[5] << 8) == 1286) continue;
            ++datagrams;
            const uint64_t xid = u64_at(d, 6 + 8), auth = u64_at(d, 6 + 16);
            // The token id sits in the xid bits from bit 28 up.
            const uint64_t token = xid >> 28;
            // A datagram is counted as mismatched if its token is one of the two and its
            // authorisation id is not that token's, so an id of 0 counts too.
            if ((token == kToken[0] && auth != kAuth[0]) || (token == kToken[1] && auth != kAuth[1])) ++mismatched;
        }
    });
    // Alternates between the two records: it closes the current authorisation, then adds the other
    // token with its id. Orders built on a closed token are refused and not counted as sent.
    std::thread flipper([&] {
        for (int generation = 1; !done.load(); ++generation) {
            api_->business_->auth_mgr_->close_auth(current.load());
            current = add_auth(t.id, kToken[generation % 2], kAuth[generation % 2], 9);
        }
    });
    api_->init_local_send();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // Stops after 1.5 seconds or 60000 accepted orders, whichever comes first.
    while (std::chrono::steady_clock::now() < end && sent.load() < 60000) {
        nq::trv_order_insert_info_t o = sh_order();
        if (api_->insert_order(t.id, &o, current.load()) != 0) ++sent;
    }
    // Stops the flipper, then lets both reader threads finish before their counts are read.
    done = true;
    flipper.join();
    drain_tcp.join();
    order_node.join();
    EXPECT_GT(sent.load(), 0);
    EXPECT_EQ(mismatched.load(), 0) << "of " << datagrams.load() << " orders";
}

class CustomSequence : public TradeSessionFixture {
protected:
    // With caller-defined sequences enabled, a nonzero order_sequence in the request is used as
    // the xid's sequence instead of the token's counter.
    void configure(nq::TRVTradeConfig* config) override {
        config->set_order_timeout(30);
        config->set_order_seq_self_define(true);
    }
};

TEST_F(CustomSequence, CallersSequenceWithinBoundsAndZeroFallsBackToTheToken) {
    TradeSession t = open_session();
    authorise(&t);
    const std::string sid = std::to_string(t.id);
    nq::trv_order_insert_info_t o = sh_order();
    // 0xfffff is the highest sequence a caller may give.
    o.order_sequence = 0xfffff;
    EXPECT_EQ(api_->insert_order(t.id, &o, 0), make_xid(kTokenId, 0xfffff));
    o.order_sequence = 0x100000;
    EXPECT_EQ(api_->insert_order(t.id, &o, 0), 0u);
    EXPECT_EQ(last_type(), 308u);
    EXPECT_EQ(last_message(), "send order error, order_sequence out of range: { session_id = " + sid +
                                  ", trade_token: 0, order_sequence: 1048576 }");
    // A caller-given sequence, accepted or refused, does not touch the token's counter.
    EXPECT_EQ(t.token->order_sequence_.load(), 1u) << "the token's counter is not used";
    // Sequence 0 falls back to the counter, which then moves from 1 to 2.
    o.order_sequence = 0;
    EXPECT_EQ(api_->insert_order(t.id, &o, 0), make_xid(kTokenId, 1));
    EXPECT_EQ(t.token->order_sequence_.load(), 2u);
    o.order_sequence = 77;
    EXPECT_EQ(api_->insert_order(t.id, &o, 0), make_xid(kTokenId, 77));

    // A repeated sequence repeats the xid: sent again, but the first stays stored.
    nq::api::KApiOrder* first = api_->business_->get_api_order(make_xid(kTokenId, 77));
    o.price = 999;
    const uint64_t dup = api_->insert_order(t.id, &o, 0);
    EXPECT_EQ(dup, make_xid(kTokenId, 77));
    EXPECT_EQ(api_->business_->get_api_order(dup), first);
    // Body offset 40 is the price: the stored copy still has 123400, not the 999 sent with the
    // repeat.
    EXPECT_EQ(testpeer::get_u64(first->storage_, 64 + 40), 123400u);

    // The first field is the cancel's own sequence: 0x100000 is refused, with origin xid 5.
    nq::trv_cancel_order_info_t c{0x100000, 5};
    EXPECT_EQ(api_->cancel_order(t.id, &c, 0), 0u);
    EXPECT_EQ(last_message(), "send cancel order error, order_sequence out of range: { session_id = " + sid +
                                  ", origin_xid: 5, trade_token: 0 }");
    // An accepted custom sequence gives the cancel its xid directly.
    c.order_sequence = 9;
    EXPECT_EQ(api_->cancel_order(t.id, &c, 0), make_xid(kTokenId, 9));

    // The automatic counter running out in custom mode reports the sequence text.
    t.token->order_sequence_.store(0x100000);
    o.order_sequence = 0;
    EXPECT_EQ(api_->insert_order(t.id, &o, 0), 0u);
    EXPECT_EQ(last_message(), "send order error, order_sequence out of range: { session_id = " + sid +
                                  ", trade_token: 0, order_sequence: 0 }");
}

}  // namespace
