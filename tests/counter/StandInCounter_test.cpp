// The stand-in counter against a client written from the message offsets:
// the login chains, paging, scripting, pushes, orders, quotes and transfers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <limits>
#include <thread>

#include "counter/CounterClient.h"
#include "counter/QuoteFeeder.h"
#include "counter/StandInCounter.h"
#include "trv_api.h"

using namespace counter;
using namespace counter::wire;

namespace {

// Builds a QuoteChannel for the channel-table tests. Provider and type are copied as given, the
// port is put into network order with htons, and the group text is parsed into sin_addr,
// defaulting to loopback. The tests then compare these sockaddr bytes directly with the bytes the
// counter sends.
QuoteChannel channel(uint16_t provider, uint16_t type, uint16_t port, const char* group = "127.0.0.1") {
    QuoteChannel c;
    c.mc_provider = provider;
    c.mc_type = type;
    c.group.sin_family = AF_INET;
    c.group.sin_port = htons(port);
    inet_pton(AF_INET, group, &c.group.sin_addr);
    return c;
}

// The four readers take an offset counted from the end of the frame header, so u64(f, 57) reads
// the eight bytes at kHeaderSize + 57; nothing here checks that f is that long.
uint64_t u64(const Bytes& f, size_t body_off) { return get_u64(f.data(), kHeaderSize + body_off); }
uint32_t u32(const Bytes& f, size_t body_off) { return get_u32(f.data(), kHeaderSize + body_off); }
uint16_t u16(const Bytes& f, size_t body_off) { return get_u16(f.data(), kHeaderSize + body_off); }
uint8_t u8(const Bytes& f, size_t body_off) { return f[kHeaderSize + body_off]; }

// One fixed time goes into every login and authorisation body, so a recorded login frame can be
// rebuilt byte for byte with frame() and compared, as the login chain test does.
constexpr uint64_t kTime = 0x0123456789abcdefULL;

// A heartbeat already on its way when the counter fell silent is read and
// dropped; anything else would be a fault.
void drain_heartbeats(CounterClient& client) {
    // With the last argument false, next() hands heartbeats back instead of skipping them. The
    // loop ends once 300 ms pass with nothing, so after set_silent no stale heartbeat is left to
    // trip a later "nothing arrives" check.
    Bytes f;
    while (client.next(&f, 300, false)) EXPECT_EQ(code_of(f), 2u);
}

// An order body (56 bytes) as the library writes it: xid 8, security index
// 28, quantity 32, price 40, side 48, order type 49.
Bytes order_body(uint64_t xid, uint32_t security_index, uint64_t quantity, uint64_t price = 105000, uint8_t side = 1,
                 uint64_t auth_id = 0) {
    // Bytes 0 to 7 stay zero here; the orders test later writes the resend flag and count into
    // them. Offset 16 carries the authorisation id, which lets an order be placed under another
    // account's authorisation.
    Bytes order(56, 0);
    put_u64(order, 8, xid);
    put_u64(order, 16, auth_id);
    put_u32(order, 28, security_index);
    put_u64(order, 32, quantity);
    put_u64(order, 40, price);
    order[48] = side;
    order[49] = 2;  // limit price
    return order;
}

// A cancel body (32 bytes): its own xid 8, the order's 24.
Bytes cancel_body(uint64_t xid, uint64_t origin_xid) {
    // Every other byte stays zero; the order to cancel is named only by the xid at 24.
    Bytes cancel(32, 0);
    put_u64(cancel, 8, xid);
    put_u64(cancel, 24, origin_xid);
    return cancel;
}

// The datagram of an order or cancel: magic, body length, code, body.
Bytes order_datagram(uint16_t code, const Bytes& body) {
    // The six-byte prefix holds magic 8999, the body length cut to 16 bits, and the code; the body
    // follows. A 56-byte order body gives a 62-byte datagram, the same shape as the heartbeat
    // datagram built by hand in the login chain test.
    Bytes dgram(6, 0);
    put_u16(dgram, 0, 8999);
    put_u16(dgram, 2, uint16_t(body.size()));
    put_u16(dgram, 4, code);
    dgram.insert(dgram.end(), body.begin(), body.end());
    return dgram;
}

// Packs the token id into bits 28 and up, the sequence into bits 8 to 27, and a check byte of
// token plus sequence below them. For token 5 and sequence 1: 0x50000000 + 0x100 + 6 = 0x50000106.
// Because the check byte grows with the sequence, xid_of(t, n) + 0x101 equals xid_of(t, n + 1)
// while that byte stays below 0xff; the orders test relies on this. The skip test reads the
// sequence back as (xid >> 8) & 0xfffff.
uint64_t xid_of(uint64_t token, uint64_t sequence) { return token << 28 | sequence << 8 | ((token + sequence) & 0xff); }

// Each test gets its own counter and one connected client. `head` holds the request header fields
// that the helpers fill in as a chain goes on, and every later request body is built from it.
struct CounterTest : ::testing::Test {
    StandInCounter counter;
    CounterClient client;
    HeadFields head;

    // Taking the options in the constructor lets CounterTestWith and CounterRestartedTest start
    // the same fixture with other options; gtest builds the plain fixture with the defaults.
    explicit CounterTest(CounterOptions o = CounterOptions()) : counter(o) {}
    void SetUp() override {
        ASSERT_TRUE(counter.start());
        ASSERT_TRUE(client.connect_to(counter.address()));
        // Waiting for the accepted session makes session 1 exist before any test names it; without
        // the wait, a call such as counter.send(1, ...) could race the accept.
        ASSERT_TRUE(counter.wait_sessions(1, 3000));
    }
    // Sends a request and returns the next non-heartbeat frame.
    Bytes ask(uint32_t code, const Bytes& body) {
        // ask uses EXPECT rather than ASSERT, so a missing answer is counted as a failure. The
        // caller then goes on with the frame as next left it, and its own checks on the code fail
        // too.
        Bytes f;
        EXPECT_TRUE(client.send(code, body));
        EXPECT_TRUE(client.next(&f)) << "no answer to " << code;
        return f;
    }
    // Logs in, authorises and asks for a trade token, keeping the
    // authorisation id in `head`; the token id, 0 when a step failed.
    uint64_t authorised_token(const std::string& account) {
        // Walks the chain 1030 to 1031, 1046 to 1047, then 1411 to 1923. Any other answer code
        // returns 0, which callers catch with ASSERT_NE.
        if (code_of(login(account)) != 1031u) return 0;
        Bytes f = ask(1046, auth_body(head, account, "pw", kTime));
        if (code_of(f) != 1047u) return 0;
        // The authorisation id from 1047 goes into `head`, so the 1411 token request and every
        // request built from `head` after it carry it.
        head.auth_id = u64(f, 57);
        // Authorisation is followed by the 1032 and 1033 notices. They have to be read off here,
        // otherwise the ask for 1411 would take 1032 as its answer.
        EXPECT_TRUE(client.next(&f));  // 1032
        EXPECT_TRUE(client.next(&f));  // 1033
        f = ask(1411, request_body(head, 57));
        // The token id sits at 65 of the 1923 answer; with default options the first one is 5.
        return code_of(f) == 1923u ? u64(f, 65) : 0;
    }
    // Logs in and keeps the login account index and type in `head`.
    Bytes login(const std::string& account, uint8_t api_type = 1, const std::string& password = "pw") {
        // The request id and sequence are fixed so that the answers' echoes at 8 and 16 can be
        // checked against 77 and 3.
        head.request_id = 77;
        head.request_seq = 3;
        // Client id 9 is recorded with the login and comes back as byte 0 of every order report
        // record on this session.
        Bytes f = ask(1030, login_body(head, api_type, account, password, kTime, 9));
        // Only a successful login fills in the account index (57) and the account type (69); a
        // refused one leaves `head` as it was.
        if (code_of(f) == 1031) {
            head.login_account_index = u64(f, 57);
            head.account_type = u8(f, 69);
        }
        return f;
    }
};

// The chain runs on one session in the library's order: login, the security table info and a page,
// authorisation with its two notices, the token, and a datagram to the token's node. Then the
// recorded requests are checked in full.
TEST_F(CounterTest, NormalLoginChainAnswersEveryStepFromTheOffsets) {
    counter.add_account({"alice", AccountKind::Normal, 11, 22, "secret"});
    const Bytes r1031 = login("alice", 1, "secret");
    ASSERT_EQ(code_of(r1031), 1031u);
    EXPECT_EQ(length_of(r1031), r1031.size());
    EXPECT_EQ(u64(r1031, 8), 77u);  // request id echoed
    EXPECT_EQ(u64(r1031, 16), 3u);  // request sequence echoed
    // The account's first number (11) comes back as the login account index. Its second (22) is
    // the trading account, answered at 65 of 1047 and at 57 of 1923 below.
    EXPECT_EQ(u64(r1031, 57), 11u);
    EXPECT_EQ(u32(r1031, 65), 20240102u);
    EXPECT_EQ(u8(r1031, 69), 0u);
    EXPECT_EQ(u64(r1031, 74), 7u);

    const LoginRecord rec = counter.login_of(1);
    EXPECT_EQ(rec.account, "alice");
    EXPECT_EQ(rec.password, "secret");
    EXPECT_EQ(rec.api_type, 1);
    EXPECT_EQ(rec.client_id, 9);
    EXPECT_EQ(rec.trading_day, 20240102u);

    // Security table: 1041 -> 1042, then one page -> 1036.
    head.request_seq = 4;
    // 1041 asks for the shape of the table of query 1035. Here it has one sub-table (the count at
    // 57) whose end position (at 61) is 4.
    const Bytes info = ask(1041, table_info_body(head, 1035));
    ASSERT_EQ(code_of(info), 1042u);
    EXPECT_EQ(info.size(), 64u + 125u);
    EXPECT_EQ(u64(info, 16), 4u);
    ASSERT_EQ(u32(info, 57), 1u);
    ASSERT_EQ(u32(info, 61), 4u);
    // The page asks for positions 0 to 4 with a 71-byte body. The answer says 4 rows (71), next
    // position 4 (75), 16 bytes a row (79) and last page (83), so its size is 64 + 84 + 4 * 16 =
    // 212.
    const Bytes page = ask(1035, page_body(head, 71, 0, 0, 0, 4));
    ASSERT_EQ(code_of(page), 1036u);
    EXPECT_EQ(u32(page, 71), 4u);
    EXPECT_EQ(u32(page, 75), 4u);
    EXPECT_EQ(u32(page, 79), 16u);
    EXPECT_EQ(u8(page, 83), 1u);
    ASSERT_EQ(page.size(), 64u + 84u + 4 * 16u);
    EXPECT_EQ(get_u32(page.data(), 64 + 84), 1u);  // security index
    EXPECT_EQ(page[64 + 84 + 5], 1u);              // SH
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.data()) + 64 + 84 + 6, 8), "600000  ");

    // Authorisation: 1047, then the start-of-day notices.
    head.request_seq = 5;
    // 1 | 1 << 20 is 0x100001. The counter takes the trade token from the request header and
    // echoes it at 49 of both 1047 and 1923.
    head.trade_token = 1 | (1u << 20);
    const Bytes r1047 = ask(1046, auth_body(head, "alice", "secret", kTime + 1));
    ASSERT_EQ(code_of(r1047), 1047u);
    EXPECT_EQ(u64(r1047, 49), head.trade_token);
    const uint64_t auth_id = u64(r1047, 57);
    EXPECT_NE(auth_id, 0u);
    EXPECT_EQ(u64(r1047, 65), 22u);
    Bytes f;
    ASSERT_TRUE(client.next(&f));
    EXPECT_EQ(code_of(f), 1032u);
    EXPECT_EQ(f.size(), 64u + 57u + 24u);
    ASSERT_TRUE(client.next(&f));
    EXPECT_EQ(code_of(f), 1033u);
    EXPECT_EQ(u32(f, 57), 42u);
    // The 1033 notice carries an item size (57, here 42) and a count (61), and its length must
    // follow from them: 64 + 65 + count * 42.
    EXPECT_EQ(f.size(), 64u + 65u + u32(f, 61) * 42u);

    // Token: names the counter's own order node.
    head.request_seq = 6;
    // The token request names the trading account answered by 1047 and the authorisation id; 1923
    // echoes both the token and the account.
    head.trade_account_index = 22;
    head.auth_id = auth_id;
    const Bytes r1923 = ask(1411, request_body(head, 57));
    ASSERT_EQ(code_of(r1923), 1923u);
    EXPECT_EQ(r1923.size(), 64u + 103u);
    EXPECT_EQ(u64(r1923, 49), head.trade_token);
    EXPECT_EQ(u64(r1923, 57), 22u);
    EXPECT_EQ(u64(r1923, 65), 5u);  // first token id
    // The node address is laid out as family at 81, port at 83 and IPv4 address at 85, the last
    // two in network order. So they are compared as raw bytes with order_node().
    const sockaddr_in node = counter.order_node();
    EXPECT_EQ(u16(r1923, 81), AF_INET);
    EXPECT_EQ(0, std::memcmp(r1923.data() + 64 + 83, &node.sin_port, 2));
    EXPECT_EQ(0, std::memcmp(r1923.data() + 64 + 85, &node.sin_addr, 4));
    // tokens_of keeps each token id issued on the session, in issue order.
    EXPECT_EQ(counter.tokens_of(1), std::vector<uint64_t>{5});

    // The token heartbeat datagram (62 bytes) is recorded as it arrived.
    Bytes hb(6, 0);
    // A 56-byte body behind the six-byte prefix, sent with code 1286, makes 62 bytes. The counter
    // must keep it under 1286 only, byte for byte, and parse it as well formed.
    put_u16(hb, 0, 8999);
    put_u16(hb, 2, 56);
    put_u16(hb, 4, 1286);
    hb.resize(62, 0);
    ASSERT_TRUE(send_datagram(node, hb));
    ASSERT_TRUE(counter.wait_datagrams(1, 3000));
    ASSERT_EQ(counter.datagrams(1286).size(), 1u);
    EXPECT_TRUE(counter.datagrams(1283).empty());
    const auto d = counter.datagrams()[0];
    EXPECT_EQ(d.payload, hb);
    EXPECT_TRUE(d.parsed().well_formed);
    EXPECT_EQ(d.parsed().code, 1286);

    // Every request was recorded in order, with its exact bytes.
    EXPECT_EQ(counter.codes(1), (std::vector<uint32_t>{1030, 1041, 1035, 1046, 1411}));
    const auto frames = counter.frames(1);
    ASSERT_GE(frames.size(), 1u);
    EXPECT_EQ(frames[0].length, 983u);
    // The first recorded frame must equal a login frame rebuilt from the same fields. The login
    // account index is 0 there because `head` held none yet when the login was sent.
    EXPECT_EQ(frames[0].bytes, frame(1030, login_body(HeadFields{0, 77, 3}, 1, "alice", "secret", kTime, 9)));
}

// One case of the account-kind test: the login name, the kind it is added with, the API type the
// login sends, and the account type expected at 69 of 1031.
struct KindCase {
    const char* name;
    AccountKind kind;
    uint8_t api_type;
    uint8_t expected_type;
};

// Each case logs in on a client of its own. Normal and proxy accounts use API type 1, the
// privileged one API type 0, and the three answer account types 0, 2 and 1.
TEST_F(CounterTest, AccountKindsAnswerTheirLoginAccountType) {
    const KindCase cases[] = {
        {"norm", AccountKind::Normal, 1, 0},
        {"prox", AccountKind::Proxy, 1, 2},
        {"priv", AccountKind::Privileged, 0, 1},
    };
    for (const auto& c : cases) counter.add_account({c.name, c.kind, 0, 0, ""});
    for (const auto& c : cases) {
        CounterClient cl;
        ASSERT_TRUE(cl.connect_to(counter.address()));
        ASSERT_TRUE(cl.send(1030, login_body(HeadFields{}, c.api_type, c.name, "x", kTime)));
        Bytes f;
        ASSERT_TRUE(cl.next(&f)) << c.name;
        ASSERT_EQ(code_of(f), 1031u) << c.name;
        EXPECT_EQ(u8(f, 69), c.expected_type) << c.name;
    }
    // A wrong password is refused with a 1029 naming the login answer.
    counter.add_account({"locked", AccountKind::Normal, 0, 0, "right"});
    // A refusal is 1029, naming the answer it replaces at 57 (1031) and an error type at 61 (305).
    const Bytes f = login("locked", 1, "wrong");
    ASSERT_EQ(code_of(f), 1029u);
    EXPECT_EQ(u32(f, 57), 1031u);
    EXPECT_EQ(u64(f, 61), 305u);
}

// Logging in with API type 2 gets the channel table 1045 before the login answer 1031. Each entry
// is 22 bytes (the size at 57): provider, type and family as u16, then port and address in network
// order. Two entries start at 65 and 87, so the frame is 64 + 65 + 44.
TEST_F(CounterTest, MarketDataLoginSendsTheChannelTableFirst) {
    const QuoteChannel a = channel(3, 1, 30001);
    const QuoteChannel b = channel(3, 102, 30001, "239.1.2.3");
    counter.set_channels({a, b});
    const Bytes table = login("quoter", 2);
    ASSERT_EQ(code_of(table), 1045u);
    EXPECT_EQ(u32(table, 57), 22u);
    ASSERT_EQ(u32(table, 61), 2u);
    ASSERT_EQ(table.size(), 64u + 65u + 44u);
    EXPECT_EQ(u16(table, 65), 3u);
    EXPECT_EQ(u16(table, 67), 1u);
    EXPECT_EQ(u16(table, 69), AF_INET);
    EXPECT_EQ(0, std::memcmp(table.data() + 64 + 71, &a.group.sin_port, 2));
    EXPECT_EQ(0, std::memcmp(table.data() + 64 + 73, &a.group.sin_addr, 4));
    EXPECT_EQ(u16(table, 87 + 2), 102u);
    Bytes f;
    ASSERT_TRUE(client.next(&f));
    EXPECT_EQ(code_of(f), 1031u);
}

// The channel table goes out again, as it stands, whenever the test says.
TEST_F(CounterTest, ChannelTableIsAnnouncedAgainOnCommand) {
    // announce_channels sends the table as it stands at that moment. The header names the session
    // at 16, and the body carries the login account index at 24. An unknown session number (99)
    // returns false.
    const QuoteChannel a = channel(2, 2, 30002);
    counter.set_channels({a});
    ASSERT_EQ(code_of(login("quoter", 2)), 1045u);
    Bytes f;
    ASSERT_TRUE(client.next(&f));
    ASSERT_EQ(code_of(f), 1031u);
    const uint64_t login_account_index = u64(f, 57);
    const QuoteChannel b = channel(2, 107, 30002);
    counter.set_channels({a, b});
    ASSERT_TRUE(counter.announce_channels(1));
    ASSERT_TRUE(client.next(&f));
    ASSERT_EQ(code_of(f), 1045u);
    EXPECT_EQ(get_u64(f.data(), 16), 1u);  // the session number in the frame header
    EXPECT_EQ(u64(f, 24), login_account_index);
    EXPECT_EQ(u32(f, 57), 22u);
    ASSERT_EQ(u32(f, 61), 2u);
    ASSERT_EQ(f.size(), 64u + 65u + 44u);
    EXPECT_EQ(u16(f, 65 + 2), 2u);
    EXPECT_EQ(u16(f, 87 + 2), 107u);
    EXPECT_EQ(0, std::memcmp(f.data() + 64 + 87 + 6, &b.group.sin_port, 2));
    EXPECT_FALSE(counter.announce_channels(99));
}

// Walks a query the way the library does: 1041, then page after page.
std::vector<Bytes> walk(CounterTest& t, uint32_t query_code, size_t body_size, uint32_t count, int* pages,
                        std::vector<uint8_t>* last_flags) {
    // For each sub-table named by 1041, asks pages from position 0 up to that sub-table's end,
    // with `count` as the row limit (0 leaves the counter's own page limit), and gathers every row
    // in order. `pages` counts only pages that carried rows, and `last_flags` holds their
    // last-page bytes.
    std::vector<Bytes> rows;
    const Bytes info = t.ask(1041, table_info_body(t.head, query_code));
    EXPECT_EQ(code_of(info), 1042u);
    // n is the number of sub-tables; the end position of sub-table i is at 61 + 4 * i.
    const uint32_t n = u32(info, 57);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t end = u32(info, 61 + 4 * i);
        uint32_t pos = 0;
        while (pos < end) {
            // The sub-table index goes in as a u16. The answer echoes it at 57 and the start
            // position at 63.
            const Bytes page = t.ask(query_code, page_body(t.head, body_size, uint16_t(i), count, pos, end));
            EXPECT_EQ(code_of(page), answer_code(query_code));
            EXPECT_EQ(u16(page, 57), i);
            EXPECT_EQ(u32(page, 63), pos);
            const uint32_t got = u32(page, 71), size = u32(page, 79);
            // Each page's size must equal the header, plus the 84 bytes up to the rows, plus got
            // rows of the item size the page names.
            EXPECT_EQ(page.size(), 64u + 84u + size_t(got) * size);
            for (uint32_t r = 0; r < got; ++r)
                rows.emplace_back(page.begin() + 64 + 84 + r * size, page.begin() + 64 + 84 + (r + 1) * size);
            EXPECT_EQ(u32(page, 75), pos + got);
            // An empty page ends this sub-table; without the break, a page of no rows would be
            // asked for again forever.
            if (got == 0) break;
            pos = u32(page, 75);
            // Pages are counted after the empty-page check, so `pages` and `last_flags` cover only
            // pages with rows.
            ++*pages;
            last_flags->push_back(u8(page, 83));
        }
    }
    return rows;
}

// A CounterTest whose counter runs with the options `adjust` makes.
template <void (*adjust)(CounterOptions*)>
struct CounterTestWith : CounterTest {
    // Builds default CounterOptions, lets `adjust` change them, and hands them to the CounterTest
    // constructor, so each option set gets a fixture type of its own.
    static CounterOptions options() {
        CounterOptions o;
        adjust(&o);
        return o;
    }
    CounterTestWith() : CounterTest(options()) {}
};
// At most two rows a page, to force many pages from small tables.
void two_rows_a_page(CounterOptions* o) { o->max_page_rows = 2; }
// heartbeat_ms 0 keeps heartbeats away, which the byte counts of the piecewise test need.
void no_heartbeats(CounterOptions* o) { o->heartbeat_ms = 0; }

using CounterPagingTest = CounterTestWith<two_rows_a_page>;
// What arrives is only what the test sends.
using QuietCounterTest = CounterTestWith<no_heartbeats>;

TEST_F(CounterPagingTest, PagesCrossSubTablesWithPositionsAndTheLastFlag) {
    CounterTable t;
    t.item_size = 80;
    t.sub_tables.resize(3);
    // Sub-table 0 has 5 rows, sub-table 1 none and sub-table 2 three, each row filled with a byte
    // of its own, so the order across sub-tables shows in the rows.
    for (int i = 0; i < 5; ++i) t.sub_tables[0].push_back(Bytes(80, uint8_t(0x10 + i)));
    for (int i = 0; i < 3; ++i) t.sub_tables[2].push_back(Bytes(80, uint8_t(0x30 + i)));
    counter.set_table(1477, t);
    int pages = 0;
    std::vector<uint8_t> last;
    const auto rows = walk(*this, 1477, 71, 0, &pages, &last);
    ASSERT_EQ(rows.size(), 8u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i], Bytes(80, uint8_t(0x10 + i)));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[5 + i], Bytes(80, uint8_t(0x30 + i)));
    // With two rows a page, sub-table 0 takes pages of 2, 2 and 1. The empty sub-table 1 yields
    // only an empty page, which walk does not count, and sub-table 2 takes pages of 2 and 1. Only
    // the very last page is flagged, so the end of sub-table 0 is not a last page.
    EXPECT_EQ(pages, 5);  // 2+2+1 and 2+1
    EXPECT_EQ(last, (std::vector<uint8_t>{0, 0, 0, 0, 1}));

    // A request count smaller than the page bounds the page; default tables
    // carry their serial number in the first 8 bytes.
    counter.set_table(1476, StandInCounter::make_table(42, 3, 2));
    pages = 0;
    last.clear();
    const auto pos = walk(*this, 1476, 80, 1, &pages, &last);
    ASSERT_EQ(pos.size(), 6u);
    EXPECT_EQ(pages, 6);
    for (uint64_t i = 0; i < 6; ++i) EXPECT_EQ(get_u64(pos[i].data(), 0), i + 1);
}

TEST_F(CounterTest, PagesStayWithinTheLargestFrame) {
    counter.set_table(1475, StandInCounter::make_table(450, 200));
    int pages = 0;
    std::vector<uint8_t> last;
    const auto rows = walk(*this, 1475, 104, 0, &pages, &last);
    ASSERT_EQ(rows.size(), 200u);
    // 145 rows of 450 bytes make 65,250 bytes; with the 64 + 84 bytes before the rows that is
    // 65,398, within 65,536, while a 146th row would reach 65,848. The 200 rows therefore come as
    // 145 and then 55.
    EXPECT_EQ(pages, 2);  // 145 rows fit into one 65,536-byte frame
    EXPECT_EQ(last, (std::vector<uint8_t>{0, 1}));
    for (const auto& f : counter.frames()) EXPECT_LE(f.length, kMaxFrame);
    EXPECT_EQ(get_u64(rows[199].data(), 0), 200u);
}

// Each rule below answers the next request of its code in its own way and is then used up, so the
// request after it gets the built-in answer.
TEST_F(CounterTest, ScriptedErrorsWithholdDuplicateDelayAndClose) {
    // Error with a text of 300 characters: 256 bytes, no terminator.
    const std::string text(300, 'e');
    // The error body is 77 bytes of fields and then 256 bytes of text: answer code at 57, type at
    // 61, code at 69, text at 77. A 300-character text is cut to 256 with no terminator, which
    // makes the body 333 bytes.
    counter.script(1030, Reply::error(305, 42, text));
    Bytes f = login("alice");
    ASSERT_EQ(code_of(f), 1029u);
    ASSERT_EQ(f.size(), 64u + 333u);
    EXPECT_EQ(u64(f, 8), 77u);
    EXPECT_EQ(u64(f, 16), 3u);
    EXPECT_EQ(u32(f, 57), 1031u);
    EXPECT_EQ(u64(f, 61), 305u);
    EXPECT_EQ(u64(f, 69), 42u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data()) + 64 + 77, 256), std::string(256, 'e'));

    // The rule was used up: the next login is answered.
    EXPECT_EQ(code_of(login("alice")), 1031u);

    // An error on the data-table step of one query names that query's answer.
    counter.script(1041, Reply::error(309, 1, "busy"), 1, 1477);
    f = ask(1041, table_info_body(head, 1476));
    EXPECT_EQ(code_of(f), 1042u);
    f = ask(1041, table_info_body(head, 1477));
    ASSERT_EQ(code_of(f), 1029u);
    EXPECT_EQ(u32(f, 57), 1989u);

    // Withheld once, then answered.
    counter.script(1411, Reply::withhold());
    // The withheld request gets nothing in 300 ms; with the rule spent, the same request sent
    // again is answered.
    ASSERT_TRUE(client.send(1411, request_body(head, 57)));
    EXPECT_TRUE(client.quiet(300));
    EXPECT_EQ(code_of(ask(1411, request_body(head, 57))), 1923u);

    // Duplicated: the same bytes twice.
    counter.script(1050, Reply::duplicate());
    const Bytes a = ask(1050, request_body(head, 74));
    Bytes b;
    ASSERT_TRUE(client.next(&b));
    EXPECT_EQ(code_of(a), 1051u);
    EXPECT_EQ(a, b);

    // Edited: truncated body with a consistent length field.
    counter.script(1039, Reply::edited([](Bytes& fr) { set_frame_size(fr, 64 + 60); }));
    f = ask(1039, request_body(head, 67));
    EXPECT_EQ(code_of(f), 1040u);
    EXPECT_EQ(f.size(), 124u);

    // Peer faults on one frame of a step: an oversized count in 1033 only.
    counter.script(1046, Reply::with_u32(61, 100000, 1033));
    f = ask(1046, auth_body(head, "alice", "pw", kTime));
    EXPECT_EQ(code_of(f), 1047u);
    Bytes notice;
    ASSERT_TRUE(client.next(&notice));
    EXPECT_EQ(code_of(notice), 1032u);
    ASSERT_TRUE(client.next(&notice));
    EXPECT_EQ(code_of(notice), 1033u);
    EXPECT_EQ(u32(notice, 61), 100000u);
    EXPECT_EQ(notice.size(), 64u + 65u + 2 * 42u);
    // 1051 - 1 is 1050, the subscription request. truncated(20) keeps 20 bytes of body and sets
    // the length field to match: 64 + 20 = 84.
    counter.script(1051 - 1, Reply::truncated(20));
    f = ask(1050, request_body(head, 74));
    EXPECT_EQ(f.size(), 84u);
    EXPECT_EQ(length_of(f), 84u);

    // Delayed: nothing at once, the answer later.
    counter.script(1539, Reply::delay(400));
    // The answer is held for 400 ms, so nothing comes within 100 ms, yet 2051 still arrives when
    // the client waits for the next frame.
    ASSERT_TRUE(client.send(1539, request_body(head, 57)));
    EXPECT_TRUE(client.quiet(100));
    ASSERT_TRUE(client.next(&f));
    EXPECT_EQ(code_of(f), 2051u);

    // Close instead of the answer.
    counter.script(1046, Reply::close());
    // Closing instead of answering shows as end of file at the client and as session 1 closed at
    // the counter.
    ASSERT_TRUE(client.send(1046, auth_body(head, "alice", "pw", kTime)));
    EXPECT_TRUE(client.eof(3000));
    EXPECT_TRUE(counter.wait_closed(1, 3000));
}

// A frame sent in pieces: the client holds only its first part until the
// cuts are due, and a frame sent meanwhile follows the last piece whole.
TEST_F(QuietCounterTest, AFrameInPiecesArrivesWholeWithTheFramesSentMeanwhileBehindIt) {
    // A 100-byte counting body makes any misplaced or repeated piece show in the comparison.
    Bytes body(100, 0);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i);
    const Bytes split = frame(2308, body, 1);
    // Each cut pairs a byte offset with a delay in ms: bytes up to 40 go out at once, bytes 40 to
    // 80 at 300 ms, and the rest at 600 ms.
    ASSERT_TRUE(counter.send_in_pieces(1, split, {{40, 300}, {80, 600}}));
    // This frame is sent while the pieces are pending and must arrive only after the last piece.
    ASSERT_TRUE(counter.send(1, 1040, Bytes(57, 7)));
    // FIONREAD gives the number of bytes waiting unread in the client's socket, so the pieces can
    // be counted without reading them.
    auto available = [&] {
        int n = 0;
        ioctl(client.fd(), FIONREAD, &n);
        return n;
    };
    // At 150 ms only the first 40 bytes are there; by 450 ms the piece due at 300 ms has joined
    // them.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(available(), 40) << "the first piece alone";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(available(), 80) << "two pieces";
    Bytes f;
    ASSERT_TRUE(client.next(&f));
    EXPECT_EQ(f, split);
    ASSERT_TRUE(client.next(&f));
    EXPECT_EQ(code_of(f), 1040u);
    // Cut offsets must rise, so 80 followed by 40 is refused with false.
    EXPECT_FALSE(counter.send_in_pieces(1, split, {{80, 10}, {40, 20}})) << "cuts must rise";
}

TEST_F(CounterTest, HeartbeatsUntilSilentAndOwnHandlers) {
    Bytes hb;
    // The first frame from an idle counter is its heartbeat, compared byte for byte.
    ASSERT_TRUE(client.next(&hb, 3000, false));
    EXPECT_EQ(hb, frame(2, Bytes(8, 0), 1));
    // Heartbeats from the client are recorded and never answered.
    ASSERT_TRUE(client.send(2, Bytes(8, 0)));
    ASSERT_TRUE(counter.wait_frame(2, 3000));
    // set_silent(true) stops answers on every session. Heartbeats already sent are drained first,
    // so the check after the login sees only what comes later.
    counter.set_silent(true);
    drain_heartbeats(client);
    ASSERT_TRUE(client.send(1030, login_body(head, 1, "alice", "pw", kTime)));
    ASSERT_TRUE(counter.wait_frame(1030, 3000));
    Bytes f;
    EXPECT_FALSE(client.next(&f, 1500, false)) << "silent counter sent code " << code_of(f);
    counter.set_silent(false);
    // One session silenced: the other one is still answered.
    CounterClient other;
    ASSERT_TRUE(other.connect_to(counter.address()));
    ASSERT_TRUE(counter.wait_sessions(2, 3000));
    // set_silent(1, true) silences session 1 only: the second client's 1539 is answered while the
    // first client's is not, and session 1 still records the requests it leaves unanswered.
    counter.set_silent(1, true);
    drain_heartbeats(client);
    ASSERT_TRUE(client.send(1539, request_body(head, 57)));
    ASSERT_TRUE(other.send(1539, request_body(head, 57)));
    ASSERT_TRUE(other.next(&f));
    EXPECT_EQ(code_of(f), 2051u);
    EXPECT_FALSE(client.next(&f, 1500, false));
    counter.set_silent(1, false);
    EXPECT_TRUE(counter.wait_codes(1, {1030, 1539}, 3000));
    EXPECT_FALSE(counter.wait_codes(1, {1539}, 10));
    // An own handler replaces the built-in answer.
    counter.set_handler(1043, [](StandInCounter& c, const ReceivedFrame& fr) {
        c.send(fr.session, 1044, Bytes(70, 0xab));
        return true;
    });
    f = ask(1043, request_body(head, 72));
    EXPECT_EQ(f, frame(1044, Bytes(70, 0xab), 1));
}

TEST_F(CounterTest, PushesKeepSequencesAndReplayAsRebuildCopies) {
    counter.add_account({"alice", AccountKind::Normal, 11, 22, ""});
    ASSERT_EQ(code_of(login("alice")), 1031u);
    // push_report returns the sequence it assigned: 1, then 2. A push with an explicit sequence 1
    // and keep_for_replay false repeats the first report byte for byte without moving the
    // sequence, so last_sequence stays 2.
    EXPECT_EQ(counter.push_report(1, 2308, "R1", 0x50000106), 1u);
    EXPECT_EQ(counter.push_report(1, 2310, "R2", 0x50000106), 2u);
    StandInCounter::PushOptions dup;
    dup.sequence = 1;
    dup.keep_for_replay = false;
    EXPECT_EQ(counter.push(1, 2308, order_report_record(2308, "R1", 0x50000106), dup), 1u);
    Bytes f1, f2, f3;
    ASSERT_TRUE(client.next(&f1));
    ASSERT_TRUE(client.next(&f2));
    ASSERT_TRUE(client.next(&f3));
    EXPECT_EQ(code_of(f1), 2308u);
    EXPECT_EQ(f1.size(), 64u + 115u);
    // Report frame layout: account index at 0, sequence at 8, rebuild flag at 16 (0 for a live
    // push), report id text at 18, xid at 50. The 2310 record is 10 bytes longer than the 2308
    // one.
    EXPECT_EQ(u64(f1, 0), 22u);  // account index
    EXPECT_EQ(u64(f1, 8), 1u);   // sequence
    EXPECT_EQ(u8(f1, 16), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f1.data()) + 64 + 18), "R1");
    EXPECT_EQ(u64(f1, 50), 0x50000106u);
    EXPECT_EQ(f2.size(), 64u + 125u);
    EXPECT_EQ(f1, f3);
    EXPECT_EQ(counter.last_sequence(1), 2u);

    // Subscription answer names the latest sequence.
    Bytes sub = request_body(head, 74);
    put_u64(sub, 66, 0);
    // The subscription answer names the latest sequence at 65, here 2.
    const Bytes r1051 = ask(1050, sub);
    EXPECT_EQ(u64(r1051, 65), 2u);

    // Replay of (0, 2]: the answer, then both pushes with the rebuild flag.
    Bytes replay = request_body(head, 81);
    // Replay request: kind mask at 57 (3), from at 65 (0) and to at 73 (2), covering sequences 1
    // and 2. The 1925 answer names 2 at 65, then each kept push is sent again with byte 16 set to
    // 1 and nothing else changed.
    put_u64(replay, 57, 3);
    put_u64(replay, 65, 0);
    put_u64(replay, 73, 2);
    const Bytes r1925 = ask(1413, replay);
    ASSERT_EQ(code_of(r1925), 1925u);
    EXPECT_EQ(u64(r1925, 65), 2u);
    Bytes c1, c2;
    ASSERT_TRUE(client.next(&c1));
    ASSERT_TRUE(client.next(&c2));
    Bytes expect = f1;
    expect[64 + 16] = 1;
    EXPECT_EQ(c1, expect);
    EXPECT_EQ(code_of(c2), 2310u);
    EXPECT_EQ(u8(c2, 16), 1u);

    // The replay mask selects the kinds: raw reports only -> no report copy.
    put_u64(replay, 57, 0xc);
    // Mask 0xc selects no kind the kept pushes belong to, so the answer comes but no copy follows
    // within 200 ms.
    EXPECT_EQ(code_of(ask(1413, replay)), 1925u);
    EXPECT_TRUE(client.quiet(200));

    // Raw report with a lying size field; arbitrary frames as they are.
    const Bytes raw = raw_report_body(22, 9, false, 1, "X", 7, 1, 2, 3, Bytes(10, 0x5a), 1000);
    // The size field at 71 says 1000 although the body is 85 bytes; counter.send passes it on
    // unchanged.
    ASSERT_TRUE(counter.send(1, 2339, raw));
    Bytes r;
    ASSERT_TRUE(client.next(&r));
    EXPECT_EQ(r.size(), 64u + 85u);
    EXPECT_EQ(u32(r, 71), 1000u);
    // The raw header packs the code into the low 14 bits and the frame length from bit 14 up. Here
    // that is 2403 with length 64: a bare header with no body, delivered as it is.
    ASSERT_TRUE(counter.send_frame(1, testpeer::make_raw_header(uint64_t(2403) | uint64_t(64) << 14)));
    ASSERT_TRUE(client.next(&r));
    EXPECT_EQ(r.size(), 64u);
    // A truncated push keeps its place in the sequence.
    StandInCounter::PushOptions cut;
    // body_size 30 cuts the 108-byte record to its first 30 bytes, with a length field of 94. The
    // push still takes sequence 3, so the numbering has no gap.
    cut.body_size = 30;
    EXPECT_EQ(counter.push(1, 2310, Bytes(108, 0x41), cut), 3u);
    ASSERT_TRUE(client.next(&r));
    EXPECT_EQ(r.size(), 64u + 30u);
    EXPECT_EQ(length_of(r), 94u);
    EXPECT_EQ(u64(r, 8), 3u);
    EXPECT_EQ(r.back(), 0x41);
}

TEST_F(CounterTest, OrdersAreAnsweredOncePerXidOnTheTokensSession) {
    // The order goes out as a UDP datagram to the node named in the token answer. The counter
    // answers on the token's TCP session: first the order response 2308, then the trade 2310, each
    // a 17-byte descriptor followed by a library struct.
    const uint64_t token = authorised_token("alice");
    ASSERT_NE(token, 0u);
    Bytes f;
    const uint64_t xid = xid_of(token, 1);
    // Security index 3, 300 at the default price of 105000, buy side 1.
    Bytes order = order_body(xid, 3, 300);  // 000001 in Shenzhen
    ASSERT_TRUE(send_datagram(counter.order_node(), order_datagram(1286, order)));
    ASSERT_TRUE(client.next(&f));
    ASSERT_EQ(code_of(f), 2308u);
    // Sizes are checked before the memcpy into the structs, so a short frame stops the test before
    // anything is copied.
    ASSERT_EQ(f.size(), 64u + 17 + sizeof(nq::trv_order_response_t));
    {
        nq::trv_order_response_t rsp;
        std::memcpy(&rsp, f.data() + 64 + 17, sizeof rsp);
        EXPECT_EQ(rsp.xid, xid);
        // The Shenzhen order answers exchange index 2. The response still shows all 300 open; the
        // trade that follows fills them.
        EXPECT_EQ(uint8_t(rsp.exchange_index), 2u);
        EXPECT_EQ(uint64_t(rsp.price), 105000u);
        EXPECT_EQ(uint64_t(rsp.quantity), 300u);
        EXPECT_EQ(uint8_t(rsp.side), 1u);
        EXPECT_EQ(uint64_t(rsp.leaves_quantity), 300u);
    }
    ASSERT_TRUE(client.next(&f));
    ASSERT_EQ(code_of(f), 2310u);
    ASSERT_EQ(f.size(), 64u + 17 + sizeof(nq::trv_trade_report_t));
    {
        nq::trv_trade_report_t trd;
        std::memcpy(&trd, f.data() + 64 + 17, sizeof trd);
        EXPECT_EQ(trd.xid, xid);
        EXPECT_EQ(uint64_t(trd.price), 105000u);
        EXPECT_EQ(uint64_t(trd.quantity), 300u);
        EXPECT_EQ(uint64_t(trd.order_quantity), 300u);
        EXPECT_EQ(trd.exec_id[sizeof trd.exec_id - 1], '\0');
    }
    // The TCP copy of the same order is recorded but not answered again.
    ASSERT_TRUE(client.send(1286, order));
    ASSERT_TRUE(counter.wait_frame(1286, 3000));
    EXPECT_TRUE(client.quiet(300));
    // A cancel of it is answered once too (refused: the order is filled).
    f = ask(1289, cancel_body(xid + 0x100 + 1, xid));
    EXPECT_EQ(code_of(f), 2311u);
    EXPECT_EQ(u64(f, 50), xid + 0x101);
    // Never: recorded, no report; a resend after the replies are back on is answered.
    OrderReplies never;
    never.when = OrderReplies::When::Never;
    counter.set_order_replies(never);
    // Under When::Never the order is recorded with no reports. xid + 0x202 is xid_of(token, 3),
    // and security 1 is the Shanghai listing.
    order = order_body(xid + 0x200 + 2, 1, 300);  // 600000 in Shanghai
    ASSERT_TRUE(client.send(1283, order));
    EXPECT_TRUE(client.quiet(300));
    OrderReplies later;
    later.when = OrderReplies::When::Later;
    later.later_ms = 100;
    later.trade = false;
    counter.set_order_replies(later);
    // Offset 0 carries the resend flag at bit 2 and a resend count from bit 54. Under When::Later
    // with trade off, the resend gets one 2308 after 100 ms and nothing more.
    put_u64(order, 0, uint64_t(1) << 2 | uint64_t(1) << 54);  // resend flag and count
    ASSERT_TRUE(client.send(1283, order));
    ASSERT_TRUE(client.next(&f));
    EXPECT_EQ(code_of(f), 2308u);
    EXPECT_EQ(u64(f, 50), xid + 0x202);
    EXPECT_EQ(u8(f, 17 + 52), 1u);  // Shanghai
    EXPECT_TRUE(client.quiet(300));
}

// The `count` reports that follow one order or cancel, and nothing after them.
std::vector<Bytes> reports_after(CounterTest& t, uint16_t code, const Bytes& body, size_t count) {
    // Sends one order or cancel over TCP and reads reports until `count` have come or next gives
    // up. It then needs 100 ms of quiet, so an extra report fails the test instead of leaking into
    // the next step.
    std::vector<Bytes> out;
    EXPECT_TRUE(t.client.send(code, body));
    Bytes f;
    while (out.size() < count && t.client.next(&f)) out.push_back(f);
    EXPECT_TRUE(t.client.quiet(100)) << "a report more than " << count;
    return out;
}

// The rows a query of the book finds: 1041, then every page, the query's own
// fields at 71 (1475: xid, code, begin, end, unfinished; 1478: xid).
std::vector<Bytes> book_query(CounterTest& t, uint32_t query_code, const Bytes& own, uint32_t count = 0,
                              int* pages = nullptr) {
    // Request bodies are 104 bytes for the order query 1475 and 79 for the trade query 1478; their
    // rows are 450 and 108 bytes.
    const size_t size = query_code == 1475 ? 104 : 79;
    std::vector<Bytes> rows;
    const Bytes info = t.ask(1041, table_info_body(t.head, query_code));
    EXPECT_EQ(code_of(info), 1042u);
    EXPECT_EQ(u32(info, 57), 1u) << "one sub-table";
    const uint32_t end = u32(info, 61);
    uint32_t pos = 0;
    bool last = false;
    // Unlike walk, this loop expects one sub-table and copies the query's own filter fields over
    // the page body at 71 on every request. It stops at the page flagged last, which must be
    // exactly where the position reaches the end.
    while (!last) {
        Bytes body = page_body(t.head, size, 0, count, pos, end);
        std::copy(own.begin(), own.end(), body.begin() + 71);
        const Bytes page = t.ask(query_code, body);
        EXPECT_EQ(code_of(page), answer_code(query_code));
        const uint32_t got = u32(page, 71), item = u32(page, 79);
        EXPECT_EQ(item, query_code == 1475 ? 450u : 108u);
        EXPECT_EQ(page.size(), 64u + 84u + size_t(got) * item);
        if (count != 0) {
            EXPECT_LE(got, count);
        }
        for (uint32_t r = 0; r < got; ++r)
            rows.emplace_back(page.begin() + 64 + 84 + r * item, page.begin() + 64 + 84 + (r + 1) * item);
        // The next position may lie beyond pos + got, as rows the filter rejects are stepped over,
        // but never beyond the end.
        EXPECT_GE(u32(page, 75), pos + got);
        EXPECT_LE(u32(page, 75), end);
        pos = u32(page, 75);
        last = u8(page, 83) == 1;
        EXPECT_EQ(last, pos == end);
        if (pages != nullptr) ++*pages;
        // An empty page that is not the last would be asked for again forever, so it ends the
        // loop.
        if (got == 0 && !last) break;
    }
    return rows;
}

// The own fields of an order query: xid, code (space-padded), times, unfinished only.
Bytes order_filter(uint64_t xid, const std::string& code = "", int64_t begin = 0, int64_t end = 0,
                   bool unfinished = false) {
    // 33 bytes in all. The xid is at 0, where 0 matches every order, as the tests show. The
    // security code is at 8, padded with spaces to 8. Begin and end times at 16 and 24 are stored
    // as their two's-complement u64. The unfinished-only flag is at 32.
    Bytes own(33, 0);
    put_u64(own, 0, xid);
    std::string padded = code;
    padded.resize(8, ' ');
    std::copy(padded.begin(), padded.end(), own.begin() + 8);
    put_u64(own, 16, uint64_t(begin));
    put_u64(own, 24, uint64_t(end));
    own[32] = unfinished ? 1 : 0;
    return own;
}
Bytes trade_filter(uint64_t xid) {
    // Only an xid, where 0 matches every trade.
    Bytes own(8, 0);
    put_u64(own, 0, xid);
    return own;
}

// The record of a pushed report (after the 17-byte descriptor), read at the
// documented offsets.
struct Report {
    uint32_t code;
    Bytes r;
    // Drops the frame header and the 17-byte descriptor, so the offsets here are record offsets:
    // at64(33) reads what u64(frame, 17 + 33) reads.
    explicit Report(const Bytes& frame) : code(code_of(frame)), r(frame.begin() + 64 + 17, frame.end()) {}
    uint64_t at64(size_t off) const { return get_u64(r.data(), off); }
    uint8_t at8(size_t off) const { return r[off]; }
    std::string text(size_t off, size_t width) const { return get_text(r.data(), off, width); }
};

// A report time: the trading day with a time of day.
void expect_report_time(uint64_t t) {
    // A report time is the trading day times 10^9 plus the time of day as HHMMSSmmm. So the
    // quotient must be the day and the remainder below 240000000, which is 24:00:00.000.
    EXPECT_EQ(t / 1000000000, 20240102u) << t;
    EXPECT_LT(t % 1000000000, 240000000u) << t;
}

// One life of an order (of 300 at 10.50 mostly), then two cancels of it.
struct LifeCase {
    const char* name;
    bool trade;
    // With trade on, 0 fills the whole order, as the "filled" row shows; 100 trades only part of
    // it.
    int64_t trade_quantity;
    uint16_t code;  // 1283 Shanghai, 1286 Shenzhen
    uint32_t security_index;
    uint64_t quantity;
    uint64_t price;    // as sent: a u64 the counter reads as signed
    uint64_t refusal;  // error code of the order's refusal, 0: accepted
    // What the counter made of it: the quantity traded (a partial trade
    // leaves the rest open), the first cancel's refusal (0: cancelled) and
    // the second's, the order's final status in the order table.
    int64_t traded;
    uint64_t first_cancel_refusal, second_cancel_refusal;
    uint8_t final_status;
};

// Reading a row: "partly filled" buys 300 and trades 100, so the first cancel takes the other 200
// (refusal 0), the second is refused with 23, and the order ends with status 3. Refused rows never
// trade, and both of their cancels get 24. A price of int64 max / 100 times 300 exceeds the signed
// 64-bit range, giving refusal 13.
const LifeCase kLives[] = {
    {"filled", true, 0, 1283, 1, 300, 105000, 0, 300, 22, 22, 1},
    {"partly filled, the rest cancelled", true, 100, 1283, 1, 300, 105000, 0, 100, 0, 23, 3},
    {"not traded, cancelled", false, 0, 1286, 3, 300, 105000, 0, 0, 0, 23, 5},
    {"unlisted security refused", true, 0, 1283, 9, 300, 105000, 12, 0, 24, 24, 6},
    {"security of the other exchange refused", true, 0, 1283, 3, 300, 105000, 12, 0, 24, 24, 6},
    {"no quantity refused", true, 0, 1283, 1, 0, 105000, 11, 0, 24, 24, 6},
    {"negative price refused", true, 0, 1283, 1, 300, uint64_t(-105000), 13, 0, 24, 24, 6},
    {"amount beyond 64 bits refused", true, 0, 1283, 1, 300, uint64_t(std::numeric_limits<int64_t>::max() / 100), 13, 0,
     24, 24, 6},
};

// Texts expected in refusal records and in the order table; 0, an accepted order, expects an empty
// text.
const char* refusal_text(uint64_t code) {
    switch (code) {
        case 11: return "invalid order quantity";
        case 12: return "security not found";
        case 13: return "invalid order price";
        case 21: return "order to cancel not found";
        case 22: return "order already filled";
        case 23: return "order already cancelled";
        case 24: return "order was refused";
        default: return "";
    }
}

// Refusal record layout: xid at 33, the order named at 41 (0 for an order's own refusal), cancel
// flag at 49, error type 308 at 50, code at 58, a 256-byte text at 66 and the time at 322.
void expect_refusal(const Report& e, uint64_t xid, uint64_t origin_xid, bool cancel, uint64_t code) {
    ASSERT_EQ(e.code, 2311u);
    EXPECT_EQ(e.at64(33), xid);
    EXPECT_EQ(e.at64(41), origin_xid);
    EXPECT_EQ(e.at8(49), cancel ? 1 : 0);
    EXPECT_EQ(e.at64(50), 308u);
    EXPECT_EQ(e.at64(58), code);
    EXPECT_EQ(e.text(66, 256), refusal_text(code));
    expect_report_time(e.at64(322));
}

// Each step of an order's life is told with the codes of the documented sets
// (the header's own constants), the cancel names its order and the quantity
// it cancelled, a finished order's cancel is refused, and the order and
// trade tables hold what happened, all read from the bytes.
TEST_F(CounterTest, AnOrdersLifeIsToldWithTheDocumentedCodesAndKeptInTheTables) {
    const uint64_t token = authorised_token("alice");
    ASSERT_NE(token, 0u);
    const uint8_t client_id = 9;  // the login's
    uint64_t seq = 0;
    for (const LifeCase& c : kLives) {
        SCOPED_TRACE(c.name);
        // Each life sets its reply rules first; order_end asks for the 2307 that closes a finished
        // order.
        OrderReplies replies;
        replies.trade = c.trade;
        replies.trade_quantity = c.trade_quantity;
        replies.order_end = true;
        counter.set_order_replies(replies);
        // Every order and cancel takes the next sequence, so the xids are consecutive and the
        // final whole-table check can rebuild them in order.
        const uint64_t xid = xid_of(token, ++seq);
        const bool filled = c.traded == int64_t(c.quantity) && c.refusal == 0;
        // Reports expected: a refusal and its end make 2. An accepted order sends its response, a
        // trade if any, and an end if filled. So "filled" gives 3, "partly filled" 2 and "not
        // traded" 1.
        const size_t reports = c.refusal != 0 ? 2u : (c.traded != 0 ? 2u : 1u) + (filled ? 1 : 0);
        const std::vector<Bytes> order =
            reports_after(*this, c.code, order_body(xid, c.security_index, c.quantity, c.price), reports);
        std::vector<Report> got;
        for (const Bytes& f : order) got.emplace_back(f);
        ASSERT_EQ(got.size(), reports);
        for (const Report& r : got) {
            EXPECT_EQ(r.at8(0), client_id);
            EXPECT_EQ(r.at64(33), xid);
        }
        if (c.refusal != 0) {
            expect_refusal(got[0], xid, 0, false, c.refusal);
        } else {
            const Report& rsp = got[0];
            ASSERT_EQ(rsp.code, 2308u);
            EXPECT_EQ(rsp.at8(41), uint8_t(nq::ORD_STATUS_NEW));
            EXPECT_EQ(rsp.at8(42), uint8_t(nq::EXEC_TYPE_NEW));
            EXPECT_EQ(rsp.text(43, 9), c.code == 1283 ? "600000" : "000001");
            EXPECT_EQ(rsp.at8(52), c.code == 1283 ? 1u : 2u);
            EXPECT_EQ(rsp.at64(53), c.price);
            EXPECT_EQ(rsp.at64(61), c.quantity);
            EXPECT_EQ(rsp.at8(69), 1u);
            EXPECT_EQ(rsp.at64(70), c.quantity) << "all of it open";
            EXPECT_EQ(rsp.at64(78), 0u);
            expect_report_time(rsp.at64(90));
            // The trade reports the traded quantity at 68, what stays open at 76 and the order
            // quantity at 84; for "partly filled" these are 100, 200 and 300.
            if (c.traded != 0) {
                const Report& trd = got[1];
                ASSERT_EQ(trd.code, 2310u);
                EXPECT_EQ(trd.at8(41), uint8_t(filled ? nq::ORD_STATUS_FILLED : nq::ORD_STATUS_PARTIAL_FILLED));
                EXPECT_EQ(trd.at8(42), uint8_t(nq::EXEC_TYPE_TRADE));
                EXPECT_FALSE(trd.text(43, 17).empty());
                EXPECT_EQ(trd.at64(60), c.price);
                EXPECT_EQ(trd.at64(68), uint64_t(c.traded));
                EXPECT_EQ(trd.at64(76), c.quantity - uint64_t(c.traded));
                EXPECT_EQ(trd.at64(84), c.quantity);
                expect_report_time(trd.at64(92));
                // For "filled", 105000 times 300 gives 31,500,000.
                EXPECT_EQ(trd.at64(100), c.price * uint64_t(c.traded)) << "amount, four decimals";
            }
        }
        // Only a filled or refused order is finished at this point; the 2307 end comes last and
        // carries its time at 41.
        if (filled || c.refusal != 0) {
            EXPECT_EQ(got.back().code, 2307u) << "the order is finished";
            expect_report_time(got.back().at64(41));
        }

        // The first cancel cancels what is left, or is refused; the second is refused.
        const uint64_t cancel_xid = xid_of(token, ++seq);
        std::vector<Report> cxl;
        // A refused cancel gives 1 report; an accepted one gives 2309 followed by 2307.
        for (const Bytes& f : reports_after(*this, 1289, cancel_body(cancel_xid, xid), c.first_cancel_refusal ? 1 : 2))
            cxl.emplace_back(f);
        // What the first cancel can take: nothing for a refused order, otherwise the untraded
        // rest, 300 - 100 = 200 for "partly filled".
        const int64_t left = c.refusal != 0 ? 0 : int64_t(c.quantity) - c.traded;
        if (c.first_cancel_refusal != 0) {
            ASSERT_EQ(cxl.size(), 1u);
            expect_refusal(cxl[0], cancel_xid, xid, true, c.first_cancel_refusal);
        } else {
            ASSERT_EQ(cxl.size(), 2u);
            ASSERT_EQ(cxl[0].code, 2309u);
            EXPECT_EQ(cxl[0].at8(0), client_id);
            EXPECT_EQ(cxl[0].at64(33), cancel_xid);
            EXPECT_EQ(cxl[0].at64(41), xid) << "the order cancelled";
            EXPECT_EQ(cxl[0].at8(49), uint8_t(nq::ORD_STATUS_CANCELLED));
            EXPECT_EQ(cxl[0].at8(50), uint8_t(nq::EXEC_TYPE_CANCELED));
            EXPECT_EQ(cxl[0].at64(51), uint64_t(left)) << "the quantity cancelled";
            expect_report_time(cxl[0].at64(63));
            EXPECT_EQ(cxl[1].code, 2307u);
            EXPECT_EQ(cxl[1].at64(33), xid) << "the order ends";
        }
        // After the first cancel the order is finished either way, so the second cancel is refused
        // with the row's second_cancel_refusal.
        const uint64_t again_xid = xid_of(token, ++seq);
        const std::vector<Bytes> again = reports_after(*this, 1289, cancel_body(again_xid, xid), 1);
        ASSERT_EQ(again.size(), 1u);
        expect_refusal(Report(again[0]), again_xid, xid, true, c.second_cancel_refusal);

        // The order table: the order as it ended, then its cancels.
        const std::vector<Bytes> rows = book_query(*this, 1475, order_filter(xid));
        ASSERT_EQ(rows.size(), 1u);
        const unsigned char* o = rows[0].data();
        EXPECT_EQ(o[0], client_id);
        EXPECT_EQ(get_u64(o, 1), 20001u) << "the session's trade account";
        EXPECT_EQ(get_u64(o, 9), xid);
        EXPECT_EQ(get_u64(o, 17), 0u);
        EXPECT_EQ(o[25], c.final_status);
        EXPECT_LE(o[25], uint8_t(nq::OrderStatus::REJECTED));
        EXPECT_EQ(o[26], 0u);
        EXPECT_EQ(get_text(o, 27, 11).size(), 10u) << "a contract number";
        // A refusal for an unknown security (12) leaves the code empty; otherwise the row holds
        // the code of the order's exchange.
        EXPECT_EQ(get_text(o, 49, 9), c.refusal == 12 ? "" : (c.code == 1283 ? "600000" : "000001"));
        EXPECT_EQ(o[58], c.code == 1283 ? 1u : 2u);
        EXPECT_EQ(o[59], 2u);
        EXPECT_EQ(o[60], 1u);
        EXPECT_EQ(o[61], 1u) << "cash";
        EXPECT_EQ(get_u64(o, 62), c.price);
        EXPECT_EQ(get_u64(o, 70), c.quantity);
        EXPECT_EQ(get_u64(o, 78), c.refusal == 13 ? 0u : c.price * c.quantity) << "an amount only where it fits";
        expect_report_time(get_u64(o, 94));
        EXPECT_EQ(get_u64(o, 102), uint64_t(c.traded));
        EXPECT_EQ(get_u64(o, 110), c.price * uint64_t(c.traded));
        EXPECT_EQ(get_u32(o, 134), c.traded != 0 ? 1u : 0u);
        // Every life ends finished, so nothing is open at 138. Offset 146 holds what the accepted
        // cancel took, and 0 when the cancel was refused.
        EXPECT_EQ(get_u64(o, 138), 0u) << "nothing left open";
        EXPECT_EQ(get_u64(o, 146), uint64_t(c.first_cancel_refusal == 0 ? left : 0));
        if (c.traded != 0) expect_report_time(get_u64(o, 154));
        if (c.first_cancel_refusal == 0) expect_report_time(get_u64(o, 162));
        expect_report_time(get_u64(o, 170));
        EXPECT_EQ(get_u64(o, 178), c.refusal != 0 ? 308u : 0u);
        EXPECT_EQ(get_u64(o, 186), c.refusal);
        EXPECT_EQ(get_text(o, 194, 256), refusal_text(c.refusal));
        // The cancel has a row of its own: the order's xid at 17, kind 1 at 26 and the order's
        // contract number at 38. Its status is the order's final one when accepted and REJECTED
        // when refused, and its amount at 78 is price times what it cancelled.
        const std::vector<Bytes> cancel_rows = book_query(*this, 1475, order_filter(cancel_xid));
        ASSERT_EQ(cancel_rows.size(), 1u);
        const unsigned char* x = cancel_rows[0].data();
        EXPECT_EQ(get_u64(x, 17), xid);
        EXPECT_EQ(x[26], 1u) << "a cancel";
        EXPECT_EQ(get_text(x, 38, 11), get_text(o, 27, 11)) << "the order's contract number";
        EXPECT_EQ(x[25], c.first_cancel_refusal == 0 ? c.final_status : uint8_t(nq::OrderStatus::REJECTED));
        EXPECT_EQ(get_u64(x, 146), uint64_t(c.first_cancel_refusal == 0 ? left : 0));
        EXPECT_EQ(get_u64(x, 78), c.first_cancel_refusal == 0 ? c.price * uint64_t(left) : 0u) << "what it cancelled";
        EXPECT_EQ(get_u64(x, 186), c.first_cancel_refusal);

        // The trade table: the trade report as it was pushed.
        const std::vector<Bytes> trades = book_query(*this, 1478, trade_filter(xid));
        if (c.traded == 0) {
            EXPECT_TRUE(trades.empty());
        } else {
            ASSERT_EQ(trades.size(), 1u);
            EXPECT_EQ(trades[0], Bytes(order[1].begin() + 64 + 17, order[1].end()));
        }
    }
    // Every order and cancel is a row of the table, in arrival order.
    const std::vector<Bytes> all = book_query(*this, 1475, order_filter(0));
    ASSERT_EQ(all.size(), seq);
    for (uint64_t i = 0; i < seq; ++i) EXPECT_EQ(get_u64(all[i].data(), 9), xid_of(token, i + 1));
    // A cancel of an order the counter never took is refused.
    const uint64_t stray = xid_of(token, ++seq);
    const std::vector<Bytes> refused = reports_after(*this, 1289, cancel_body(stray, xid_of(token, 999)), 1);
    ASSERT_EQ(refused.size(), 1u);
    expect_refusal(Report(refused[0]), stray, xid_of(token, 999), true, 21);
}

// Each account's tables hold its own orders and trades; a query finds the
// rows its filter asks for, page by page; forgetting the finished orders
// keeps the open ones, which can still be cancelled.
TEST_F(CounterTest, OrderAndTradeTablesAnswerEachAccountAndTheQuerysFilter) {
    const uint64_t token = authorised_token("alice");
    ASSERT_NE(token, 0u);
    // A second 1046 on the same session authorises bob. His authorisation id and trading account
    // are read from 57 and 65 of the answer.
    Bytes f = ask(1046, auth_body(head, "bob", "pw", kTime));  // a second account on the same session
    ASSERT_EQ(code_of(f), 1047u);
    const uint64_t bob_auth = u64(f, 57), bob_account = u64(f, 65);
    ASSERT_TRUE(client.next(&f));  // 1032
    ASSERT_TRUE(client.next(&f));  // 1033
    // a1 to a3 are alice's orders. b1 shares the token but carries bob's authorisation id at 16
    // and sells (side 2) security 2.
    const uint64_t a1 = xid_of(token, 1), a2 = xid_of(token, 2), a3 = xid_of(token, 3), b1 = xid_of(token, 4);
    // The default replies fill a1 with a response and a trade. From then on trade is off, so a2
    // stays open and a3, for the unknown security 9, is refused.
    EXPECT_EQ(reports_after(*this, 1283, order_body(a1, 1, 100), 2).size(), 2u);  // filled
    OrderReplies open;
    open.trade = false;
    counter.set_order_replies(open);
    EXPECT_EQ(reports_after(*this, 1286, order_body(a2, 3, 200), 1).size(), 1u);  // open
    EXPECT_EQ(reports_after(*this, 1283, order_body(a3, 9, 100), 1).size(), 1u);  // refused
    EXPECT_EQ(reports_after(*this, 1283, order_body(b1, 2, 300, 105000, 2, bob_auth), 1).size(), 1u);

    auto xids = [](const std::vector<Bytes>& rows) {
        std::vector<uint64_t> out;
        for (const Bytes& r : rows) out.push_back(get_u64(r.data(), 9));
        return out;
    };
    // The trading day as a report time at midnight; adding 235959999 gives 23:59:59.999 of the
    // same day.
    const int64_t day = 20240102000000000;
    struct FilterCase {
        const char* name;
        Bytes own;
        std::vector<uint64_t> rows;
    } cases[] = {
        {"every order", order_filter(0), {a1, a2, a3}},
        {"one order", order_filter(a2), {a2}},
        {"one security", order_filter(0, "000001"), {a2}},
        {"unfinished only", order_filter(0, "", 0, 0, true), {a2}},
        {"within the day", order_filter(0, "", day, day + 235959999), {a1, a2, a3}},
        {"from the next day", order_filter(0, "", day + 1000000000), {}},
        {"until the day began", order_filter(0, "", 0, day), {}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xids(book_query(*this, 1475, c.own)), c.rows);
        int pages = 0;
        // With a count of 1, each row needs a page of its own, so the number of pages is at least
        // the number of rows found.
        EXPECT_EQ(xids(book_query(*this, 1475, c.own, 1, &pages)), c.rows) << "a row a page";
        EXPECT_GE(pages, int(c.rows.size()));
    }
    // Every row found under the default account shows trading account 20001 at offset 1.
    for (const Bytes& r : book_query(*this, 1475, order_filter(0))) EXPECT_EQ(get_u64(r.data(), 1), 20001u);
    std::vector<Bytes> trades = book_query(*this, 1478, trade_filter(0));
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(get_u64(trades[0].data(), 33), a1);
    EXPECT_TRUE(book_query(*this, 1478, trade_filter(a2)).empty());

    // The page requests carry head.trade_account_index, so setting bob's account makes the queries
    // read his tables.
    head.trade_account_index = bob_account;  // the query names the other account
    const std::vector<Bytes> bobs = book_query(*this, 1475, order_filter(0));
    EXPECT_EQ(xids(bobs), std::vector<uint64_t>{b1});
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(get_u64(bobs[0].data(), 1), bob_account);
    EXPECT_EQ(get_text(bobs[0].data(), 49, 9), "600036");
    EXPECT_EQ(bobs[0][60], 2u) << "sell";
    EXPECT_TRUE(book_query(*this, 1478, trade_filter(0)).empty());
    // A cancel under alice's authorisation finds no order of bob's.
    const std::vector<Bytes> foreign = reports_after(*this, 1289, cancel_body(xid_of(token, 5), b1), 1);
    ASSERT_EQ(foreign.size(), 1u);
    EXPECT_EQ(code_of(foreign[0]), 2311u);
    EXPECT_EQ(u64(foreign[0], 17 + 58), 21u);

    head.trade_account_index = 0;
    // clear_records drops the finished orders and the trades. The open a2 remains, and a cancel of
    // it still cancels all 200.
    counter.clear_records();
    EXPECT_EQ(xids(book_query(*this, 1475, order_filter(0))), std::vector<uint64_t>{a2}) << "the open order stays";
    EXPECT_TRUE(book_query(*this, 1478, trade_filter(0)).empty());
    const std::vector<Bytes> cancelled = reports_after(*this, 1289, cancel_body(xid_of(token, 6), a2), 1);
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(code_of(cancelled[0]), 2309u);
    EXPECT_EQ(u64(cancelled[0], 17 + 51), 200u);
}

// A counter started again as a restarted one would be: its token ids from
// the one given (and any given next), its report ids from the one given.
struct CounterRestartedTest : CounterTest {
    // Options for a restart: token ids begin at 77 and report ids at 1000.
    static CounterOptions opts() {
        CounterOptions o;
        o.first_token_id = 77;
        o.first_report_id = 1000;
        return o;
    }
    CounterRestartedTest() : CounterTest(opts()) {}
};

TEST_F(CounterRestartedTest, TokenAndReportIdsStartWhereTheyAreTold) {
    const uint64_t token = authorised_token("alice");
    // With first_token_id 77 the first token is 77. set_next_token_id makes the next 1411 answer
    // carry the id given, and tokens_of lists both.
    EXPECT_EQ(token, 77u);
    counter.set_next_token_id(56800235584ull + 5);
    EXPECT_EQ(u64(ask(1411, request_body(head, 57)), 65), 56800235584ull + 5);
    EXPECT_EQ(counter.tokens_of(1), (std::vector<uint64_t>{77, 56800235584ull + 5}));
    // Orders are also taken as TCP frames. With first_report_id 1000, the first report id ends in
    // 3e8, which is 1000 in hex, zero-padded to 16 digits.
    const Bytes f = ask(1283, order_body(xid_of(token, 1), 1, 100));
    ASSERT_EQ(code_of(f), 2308u);
    EXPECT_EQ(get_text(f.data(), kHeaderSize + 18, 32), "CNTR-ORD-00000000000003e8");
}

// Orders and cancels whose sequence is a multiple of skip_every get no
// report; every frame and datagram carries the time it arrived.
TEST_F(CounterTest, EveryNthOrderIsLeftUnansweredAndArrivalsAreTimed) {
    ASSERT_EQ(code_of(login("alice")), 1031u);
    Bytes f = ask(1046, auth_body(head, "alice", "pw", kTime));
    ASSERT_EQ(code_of(f), 1047u);
    ASSERT_TRUE(client.next(&f));  // 1032
    ASSERT_TRUE(client.next(&f));  // 1033
    f = ask(1411, request_body(head, 57));
    const uint64_t token = u64(f, 65);
    OrderReplies replies;
    // skip_every 3 leaves sequences 3 and 6 without a report, and with trade off each answered
    // order gets only its 2308.
    replies.skip_every = 3;
    replies.trade = false;
    counter.set_order_replies(replies);
    const int64_t before = StandInCounter::clock_ms();
    for (uint64_t seq = 1; seq <= 6; ++seq)
        ASSERT_TRUE(send_datagram(counter.order_node(), order_datagram(1283, order_body(xid_of(token, seq), 1, 100))));
    std::vector<uint64_t> answered;
    // next with a 500 ms wait ends the loop once the answers stop.
    while (client.next(&f, 500)) {
        EXPECT_EQ(code_of(f), 2308u);
        // The sequence is read back from bits 8 to 27 of the xid at body offset 50.
        answered.push_back((u64(f, 50) >> 8) & 0xfffff);
    }
    EXPECT_EQ(answered, (std::vector<uint64_t>{1, 2, 4, 5}));
    const int64_t after = StandInCounter::clock_ms();
    ASSERT_TRUE(counter.wait_datagrams(6, 3000));
    int64_t last = before;
    // Each datagram's arrival time lies between the clock readings taken before sending and after
    // the answers, and the times never fall in arrival order.
    for (const auto& d : counter.datagrams()) {
        EXPECT_GE(d.received_ms, last);
        EXPECT_LE(d.received_ms, after);
        last = d.received_ms;
    }
    for (const auto& fr : counter.frames(1)) EXPECT_GT(fr.received_ms, 0);
}

TEST_F(CounterTest, FundTransfersPushTheirOutcomeAndTokensCanBeInvalidated) {
    counter.add_account({"alice", AccountKind::Normal, 11, 22, ""});
    ASSERT_EQ(code_of(login("alice")), 1031u);
    head.trade_token = 0x100001;
    Bytes f = ask(1046, auth_body(head, "alice", "pw", kTime));
    ASSERT_EQ(code_of(f), 1047u);
    // The trade token given in the 1046 header is kept per session.
    EXPECT_EQ(counter.trade_tokens_of(1), std::vector<uint64_t>{0x100001});
    ASSERT_TRUE(client.next(&f));  // 1032
    ASSERT_TRUE(client.next(&f));  // 1033
    // invalidate_token pushes a 1034 naming the token at 49.
    ASSERT_TRUE(counter.invalidate_token(1, 0x100001));
    ASSERT_TRUE(client.next(&f));
    EXPECT_EQ(code_of(f), 1034u);
    EXPECT_EQ(u64(f, 49), 0x100001u);

    // Transfer request layout: account at 57, a 20-byte business number at 65, source at 85, side
    // at 86 and amount at 87.
    Bytes req = request_body(head, 103);
    put_u64(req, 57, 22);
    put_text(req, 65, "202401020000050001", 20);
    req[85] = 1;  // source
    req[86] = 2;  // side
    put_u64(req, 87, 5000000);
    // 1859 answers first. Then come the request push 2436, whose record is the request body from
    // 57 on, and the result push 2437 with that number, the amount and status 1, on the next
    // sequence.
    EXPECT_EQ(code_of(ask(1347, req)), 1859u);
    Bytes p1, p2;
    ASSERT_TRUE(client.next(&p1));
    ASSERT_TRUE(client.next(&p2));
    ASSERT_EQ(code_of(p1), 2436u);
    ASSERT_EQ(p1.size(), 64u + 17 + sizeof(nq::trv_counter_fund_transfer_request_t));
    EXPECT_TRUE(std::equal(req.begin() + 57, req.end(), p1.begin() + 64 + 17));
    ASSERT_EQ(code_of(p2), 2437u);
    ASSERT_EQ(p2.size(), 64u + 17 + sizeof(nq::trv_counter_fund_transfer_result_t));
    nq::trv_counter_fund_transfer_result_t result;
    std::memcpy(&result, p2.data() + 64 + 17, sizeof result);
    EXPECT_EQ(std::string(result.biz_no), "202401020000050001");
    EXPECT_EQ(uint64_t(result.amount), 5000000u);
    EXPECT_EQ(uint8_t(result.status), 1u);
    EXPECT_EQ(u64(p2, 8), u64(p1, 8) + 1);  // consecutive sequences

    // A refused transfer pushes nothing; a failed one carries its error.
    counter.script(1348, Reply::error(308, 5, "no money"));
    // A scripted error refuses the request with 1029, and no outcome is pushed.
    EXPECT_EQ(code_of(ask(1348, request_body(head, 102))), 1029u);
    EXPECT_TRUE(client.quiet(200));
    FundTransferReplies failing;
    failing.status = 2;
    failing.error_type = 308;
    failing.error_text = "limit";
    // With status 2 and an error set, 1541 is still answered with 2053, but its outcome push 2435
    // carries status 2 together with the error type and message.
    counter.set_fund_transfer_replies(failing);
    EXPECT_EQ(code_of(ask(1541, request_body(head, 96))), 2053u);
    ASSERT_TRUE(client.next(&f));
    ASSERT_EQ(code_of(f), 2435u);
    ASSERT_EQ(f.size(), 64u + 17 + sizeof(nq::trv_fund_transfer_exec_result_t));
    nq::trv_fund_transfer_exec_result_t exec;
    std::memcpy(&exec, f.data() + 64 + 17, sizeof exec);
    EXPECT_EQ(uint8_t(exec.status), 2u);
    EXPECT_EQ(exec.error_info.error_code_type, 308u);
    EXPECT_STREQ(exec.error_info.error_msg, "limit");
}

TEST_F(CounterTest, QuoteAnswersAndFundTransfers) {
    // Quote request: an exchange byte at 57 and an 8-byte code at 58. The answer is 485 bytes and
    // echoes the exchange.
    Bytes q = request_body(head, 67);
    q[57] = 2;
    std::memcpy(q.data() + 58, "000001\0\0", 8);
    Bytes f = ask(1039, q);
    ASSERT_EQ(code_of(f), 1040u);
    EXPECT_EQ(f.size(), 64u + 485u);
    EXPECT_EQ(u8(f, 57), 2u);

    // Without rebuild ticks, 1052 is answered with 1053, holding 0 at 57 and 310 at 58.
    f = ask(1052, request_body(head, 76));
    ASSERT_EQ(code_of(f), 1053u);
    EXPECT_EQ(f.size(), 64u + 330u);
    EXPECT_EQ(u8(f, 57), 0u);
    EXPECT_EQ(u64(f, 58), 310u);
    // set_rebuild_ticks for session 1, with 32 and two 70-byte ticks, turns the answer into 1054
    // frames, one per tick. Each has 32 at 58 and the tick's number, 1 and then 2, at 59.
    counter.set_rebuild_ticks(1, 32, {Bytes(70, 1), Bytes(70, 2)});
    f = ask(1052, request_body(head, 76));
    ASSERT_EQ(code_of(f), 1054u);
    EXPECT_EQ(f.size(), 64u + 129u);
    EXPECT_EQ(u8(f, 58), 32u);
    EXPECT_EQ(u8(f, 59), 1u);
    ASSERT_TRUE(client.next(&f));
    EXPECT_EQ(u8(f, 59), 2u);

    struct Case {
        uint32_t code;
        size_t body;
        uint32_t answer;
        size_t answer_body;
    };
    // Each case gives the request code, request body size, answer code and answer body size.
    const Case cases[] = {{1347, 103, 1859, 57}, {1348, 102, 1860, 57}, {1539, 57, 2051, 58},
                          {1540, 65, 2052, 65},  {1541, 96, 2053, 57},  {1542, 103, 2054, 57},
                          {1543, 384, 2055, 57}, {1544, 102, 2056, 57}, {1545, 383, 2057, 57}};
    for (const auto& c : cases) {
        // The request id is set to the code, so the echo at 8 identifies the answer.
        head.request_id = c.code;
        Bytes body = request_body(head, c.body);
        if (c.code == 1540) put_u64(body, 57, 4242);
        f = ask(c.code, body);
        EXPECT_EQ(code_of(f), c.answer);
        // The transfer outcome pushes are covered on their own.
        if (c.code == 1347 || c.code == 1348 || c.code == 1541) {
            Bytes pushed;
            while (client.next(&pushed, 200)) {
            }
        }
        EXPECT_EQ(f.size(), 64 + c.answer_body) << c.code;
        EXPECT_EQ(u64(f, 8), c.code);
    }
    // The 1540 answer echoes the u64 at 57 of the request, here 4242.
    EXPECT_EQ(u64(f = ask(1540,
                          [&] {
                              Bytes b = request_body(head, 65);
                              put_u64(b, 57, 4242);
                              return b;
                          }()),
                  57),
              4242u);
}

TEST_F(CounterTest, ShortAndGarbledRequestsAreSurvived) {
    const uint32_t codes[] = {1030, 1035, 1037, 1039, 1041, 1043, 1046, 1048, 1050, 1052, 1055, 1283,
                              1289, 1347, 1348, 1411, 1412, 1413, 1475, 1476, 1477, 1478, 1479, 1480,
                              1539, 1540, 1541, 1542, 1543, 1544, 1545, 1546, 1547, 3000};
    const size_t sizes[] = {0, 1, 56, 57, 70, 200};
    // A linear congruential generator with a fixed seed fills each body, so any failure repeats
    // from run to run.
    uint32_t seed = 7;
    // 34 codes, including the unknown 3000, at 6 sizes make 204 frames, all on session 1.
    for (uint32_t code : codes)
        for (size_t size : sizes) {
            Bytes body(size);
            for (auto& b : body) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
            ASSERT_TRUE(client.send(code, body)) << code << " " << size;
        }
    // Garbled datagrams at the order node.
    ASSERT_TRUE(send_datagram(counter.order_node(), Bytes(3, 0x27)));
    ASSERT_TRUE(send_datagram(counter.order_node(), Bytes(200, 0xff)));
    // The checks wait until all 204 frames are recorded, so survival is judged after the counter
    // has read them all.
    ASSERT_TRUE(
        counter.wait_until([&] { return counter.codes(1).size() == std::size(codes) * std::size(sizes); }, 5000));
    ASSERT_TRUE(counter.wait_datagrams(2, 3000));
    // Still answering.
    EXPECT_TRUE(counter.is_open(1));
    CounterClient fresh;
    ASSERT_TRUE(fresh.connect_to(counter.address()));
    ASSERT_TRUE(fresh.send(1539, request_body(head, 57)));
    Bytes f;
    ASSERT_TRUE(fresh.next(&f));
    EXPECT_EQ(code_of(f), 2051u);
    // A frame whose length field is below the header size ends only its session.
    const Bytes bad = testpeer::make_raw_header(uint64_t(1030) | uint64_t(10) << 14);
    ASSERT_TRUE(testpeer::send_all(client.fd(), bad.data(), bad.size()));
    EXPECT_TRUE(counter.wait_closed(1, 3000));
    EXPECT_TRUE(counter.is_open(2));
}

TEST(QuoteFeederTest, SendsLevelOneAndLevelTwoDatagramsToLoopbackChannels) {
    const int rx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding loopback port 0 lets the kernel pick a free port, which getsockname then writes back
    // into `a`.
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len), 0);
    QuoteFeeder feeder;
    ASSERT_TRUE(feeder.open());
    QuoteChannel c;
    c.mc_type = 1;
    c.group = a;
    // loopback_channel gives a loopback channel of the given type with a nonzero port.
    const QuoteChannel free_channel = QuoteFeeder::loopback_channel(2);
    EXPECT_EQ(free_channel.mc_type, 2u);
    EXPECT_NE(free_channel.group.sin_port, 0u);
    EXPECT_EQ(free_channel.group.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // level1_entry wraps the snapshot into 346 bytes, and 123 is read back at 16 + 74.
    const Bytes l1 = QuoteFeeder::level1_entry(1, QuoteFeeder::sse_l1_snapshot("600000", 20240102, 123));
    EXPECT_EQ(l1.size(), 346u);
    EXPECT_EQ(get_u64(l1.data(), 16 + 74), 123u);
    ASSERT_TRUE(feeder.send(c, l1));
    unsigned char buf[2048];
    // The datagram arrives whole: 346 bytes identical to the entry.
    EXPECT_EQ(recv(rx, buf, sizeof buf, 0), 346);
    EXPECT_EQ(0, std::memcmp(buf, l1.data(), l1.size()));
    const Bytes l2 = QuoteFeeder::level2_record(107, 23, 9);
    EXPECT_EQ(l2.size(), 72u);
    EXPECT_EQ(l2[8], 23u);
    // Never to an address that is neither loopback nor multicast.
    QuoteChannel outside = c;
    inet_pton(AF_INET, "10.1.2.3", &outside.group.sin_addr);
    EXPECT_FALSE(feeder.send(outside, l2));
    close(rx);
}

TEST(QuoteFeederTest, MulticastStaysOnLoopback) {
    const int rx = socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    setsockopt(rx, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "239.255.10.1", &a.sin_addr);
    socklen_t len = sizeof a;
    // Binding to the group address with port 0 picks a port. Joining the group on the loopback
    // interface lets the multicast datagram reach the socket, and hosts without loopback multicast
    // skip the test.
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ip_mreq mreq{};
    mreq.imr_multiaddr = a.sin_addr;
    inet_pton(AF_INET, "127.0.0.1", &mreq.imr_interface);
    if (setsockopt(rx, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
        close(rx);
        GTEST_SKIP() << "no multicast on loopback here";
    }
    // The 2-second receive timeout keeps recv from blocking forever if nothing arrives.
    timeval tv{2, 0};
    setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    QuoteFeeder feeder;
    ASSERT_TRUE(feeder.open());
    QuoteChannel c;
    c.mc_type = 102;
    c.group = a;
    const Bytes payload = QuoteFeeder::level2_record(102, 62, 1);
    ASSERT_TRUE(feeder.send(c, payload));
    unsigned char buf[2048];
    ASSERT_EQ(recv(rx, buf, sizeof buf, 0), 72);
    EXPECT_EQ(0, std::memcmp(buf, payload.data(), 72));
    close(rx);
}

TEST(StandInCounterSessions, SeveralSessionsAreNumberedAndRecordedApart) {
    StandInCounter counter;
    ASSERT_TRUE(counter.start());
    CounterClient c1, c2;
    ASSERT_TRUE(c1.connect_to(counter.address()));
    ASSERT_TRUE(counter.wait_sessions(1, 3000));
    ASSERT_TRUE(c2.connect_to(counter.address()));
    ASSERT_TRUE(counter.wait_sessions(2, 3000));
    std::thread t1([&] {
        // HeadFields{0, i} sets the request id to i, so the echo at 8 of each answer shows the
        // answers' order.
        for (int i = 0; i < 50; ++i) c1.send(1043, request_body(HeadFields{0, uint64_t(i)}, 72));
    });
    std::thread t2([&] {
        for (int i = 0; i < 50; ++i) c2.send(1539, request_body(HeadFields{0, uint64_t(i)}, 57));
    });
    t1.join();
    t2.join();
    // Each session must record its own 50 requests, with no code leaking into the other's list.
    ASSERT_TRUE(
        counter.wait_until([&] { return counter.codes(1).size() == 50 && counter.codes(2).size() == 50; }, 5000));
    EXPECT_EQ(counter.codes(1), std::vector<uint32_t>(50, 1043));
    EXPECT_EQ(counter.codes(2), std::vector<uint32_t>(50, 1539));
    for (int i = 0; i < 50; ++i) {
        Bytes f;
        ASSERT_TRUE(c2.next(&f));
        EXPECT_EQ(code_of(f), 2051u);
        EXPECT_EQ(u64(f, 8), uint64_t(i));
    }
    // A burst larger than the socket buffers arrives whole and in order.
    const Bytes record = order_report_record(2308, "B", 1);
    std::thread pusher([&] {
        for (int i = 0; i < 10000; ++i) counter.push(1, 2308, record);
        StandInCounter::PushOptions no_replay;
        no_replay.keep_for_replay = false;
        counter.push_batch(1, 2308, std::vector<Bytes>(10000, record), no_replay);
    });
    for (uint64_t i = 1; i <= 20000; ++i) {
        Bytes f;
        ASSERT_TRUE(c1.next(&f)) << i;
        if (code_of(f) == 1044) {
            --i;
            continue;
        }
        ASSERT_EQ(code_of(f), 2308u);
        ASSERT_EQ(u64(f, 8), i);
    }
    pusher.join();
    EXPECT_EQ(counter.last_sequence(1), 20000u);
    // close_session(2) ends c2's connection, leaving only session 1 in sessions().
    counter.close_session(2);
    EXPECT_TRUE(c2.eof(3000));
    EXPECT_TRUE(counter.wait_closed(2, 3000));
    EXPECT_EQ(counter.sessions(), std::vector<uint64_t>{1});
}

// A test process that forks and execs hands none of the counter's sockets
// to the child.
TEST(StandInCounterSessions, DescriptorsAreCloseOnExec) {
    StandInCounter counter;
    ASSERT_TRUE(counter.start());
    CounterClient client;
    ASSERT_TRUE(client.connect_to(counter.address()));
    ASSERT_TRUE(counter.wait_sessions(1, 3000));
    QuoteFeeder feeder;
    ASSERT_TRUE(feeder.open());
    size_t sockets = 0;
    // Every socket descriptor below 1024 other than the client's own is checked for FD_CLOEXEC;
    // the links in /proc/self/fd name sockets as "socket:" followed by an inode.
    for (int fd = 0; fd < 1024; ++fd) {
        if (fd == client.fd()) continue;
        char target[64] = {0};
        if (readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1) <= 0) continue;
        if (std::strncmp(target, "socket:", 7) != 0) continue;
        ++sockets;
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
    }
    // Four sockets are expected: the listener, the order node, the accepted session and the
    // feeder's.
    EXPECT_EQ(sockets, 4u) << "listener, order node, the accepted session, the feeder";
}

}  // namespace
