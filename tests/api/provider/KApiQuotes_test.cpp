// Quote subscription and the quote requests of the service provider. The
// receivers run over loopback (multicast through 127.0.0.1 with TTL 0, and
// unicast); the requests go to a loopback peer that reads them off the wire.
// Every test runs in its own process, since the provider is one per process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "api/mdata/UdpTestSupport.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiFramework.h"
#include "api/provider/KApiQuoteContext.h"
#include "api/provider/KApiSession.h"
#include "api/requests/KApiRequestManager.h"
#include "framework/ApiLocalTime.h"
#include "framework/Message.h"
#include "framework/ServiceFunc.h"
#include "framework/TcpMessageIO.h"
#include "support/TestPeer.h"
#include "support/ThreadStats.h"

namespace {

using nq::api::KApi;
using nq::api::KApiQuoteContext;
using nq::api::KApiSession;
using nq::api::quote_mc_info_t;
using namespace udp_test;

// One delivered datagram as on_quote handed it over: the channel type and a copy of msg_len
// payload bytes, embedded zero bytes included, so sizes and contents can be compared exactly
// later.
struct Quote {
    nq::QuoteMCType type;
    std::string data;
};

// Test sink for quote callbacks. on_quote runs on the receiver threads while the test thread polls
// count(), so the vector is guarded by the mutex.
struct QuoteSpi : nq::TRVQuoteSpi {
    // The optional inside hook runs before the lock is taken. A hook that sleeps or calls back
    // into the API therefore never holds this mutex, and count() on the test thread keeps
    // answering meanwhile.
    void on_quote(nq::QuoteMCType mc_type, const void* msg_data, uint32_t msg_len) override {
        if (inside) inside(mc_type);
        std::lock_guard<std::mutex> lock(mutex);
        quotes.push_back(Quote{mc_type, std::string(static_cast<const char*>(msg_data), msg_len)});
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return quotes.size();
    }
    // Set by a test to act on the receiver thread during each on_quote; when empty, nothing extra
    // runs.
    std::function<void(nq::QuoteMCType)> inside;
    std::mutex mutex;
    std::vector<Quote> quotes;
};

class Quotes : public ::testing::Test {
protected:
    // Each test gets a fresh directory from mkdtemp as TRV_FILE_PATH, so the log that log_has
    // searches holds only this process's lines.
    void SetUp() override {
        char tmpl[] = "/tmp/trv_quotes_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("TRV_FILE_PATH", root_.c_str(), 1);
        setenv("TRV_LOG_LEVEL", "trace", 1);
        // Both local addresses are loopback, matching the loopback senders and peer that the tests
        // use.
        quote_config_.set_local_addr("127.0.0.1", "127.0.0.1");
    }
    void TearDown() override {
        std::error_code ec;
        // Passing the error code keeps remove_all from throwing in TearDown when the directory is
        // partly gone.
        std::filesystem::remove_all(root_, ec);
    }

    KApi* create() {
        KApi* api = KApi::create_singleton_or_get();
        // This is the path the tests search: the directory, tarvel_ and ApiLocalTime::date(). It
        // is set only when creation succeeded; otherwise log_has reads a missing file and never
        // finds anything.
        if (api != nullptr) log_path_ = root_ + "/tarvel_" + std::to_string(nq::api::ApiLocalTime::date()) + ".log";
        return api;
    }
    KApi* create_quote_api() {
        KApi* api = create();
        // Returns null when either creation or initialize_quote fails, and the caller's ASSERT
        // then stops the test.
        if (api == nullptr || !api->initialize_quote(&quote_config_, &spi_)) return nullptr;
        return api;
    }
    // Re-reads the whole file on every poll until the needle appears or wait_until gives up, since
    // the line may be written after the call that caused it has returned.
    bool log_has(const std::string& needle) const {
        return wait_until([&] {
            std::ifstream in(log_path_);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return text.find(needle) != std::string::npos;
        });
    }
    // Both helpers read the calling thread's last error, so they must run on the thread that made
    // the failing call.
    static std::string last_message() { return KApi::get_last_error().error_msg; }
    static uint64_t last_type() { return KApi::get_last_error().error_code_type; }

    // A quote session connected to a loopback peer.
    uint64_t open_session(KApi* api, int* peer_fd) {
        // The listener takes a loopback port, and open_session connects to it as a QUOTE session;
        // 0 is returned on any failure.
        testpeer::Listener listener;
        if (!listener.open()) return 0;
        const uint64_t id = api->framework_->open_session(1, reinterpret_cast<const sockaddr*>(&listener.addr), nullptr,
                                                          static_cast<unsigned char>(nq::ApiType::QUOTE));
        *peer_fd = listener.accept_one(5000);
        // The peer's end is accepted within a bound of 5000 and the listening socket is closed at
        // once, because one connection is all the test needs.
        listener.close_fd();
        if (id == 0 || *peer_fd < 0) return 0;
        // acquire_session takes a reference that keeps the session alive while its fields are set.
        // The release below drops it, also when from() gives null.
        nq::api::TcpSession* tcp = api->framework_->message_io_->acquire_session(id);
        if (KApiSession* s = KApiSession::from(tcp)) {
            s->api_type = static_cast<uint8_t>(nq::ApiType::QUOTE);
            // A distinctive account index and account type 2. The request tests find them at body
            // offsets 24 and 32 of every frame sent on this session.
            s->login_account_index = 0x1122334455667788ull;
            s->login_account_type = 2;
        }
        if (tcp != nullptr) tcp->release();
        return id;
    }

    // The quote API and a quote session to a loopback peer (whose end stays
    // in peer_); 0 when either fails.
    uint64_t quote_session(KApi** api) {
        *api = create_quote_api();
        // The peer's descriptor stays in peer_ for the fixture's lifetime, so the connection is
        // not closed under the session.
        return *api == nullptr ? 0 : open_session(*api, &peer_);
    }

    // Adds a channel to those announced so far and announces them all, as
    // the counter's 1045 does (it replaces the whole table).
    static void announce(uint16_t type, const sockaddr_in& addr) {
        // Static, so it is kept between calls: each call appends one entry and then announces
        // every channel added so far, replacing the previous table.
        static std::vector<quote_mc_info_t> announced;
        quote_mc_info_t info;
        // Zeroed first, so fields left unset and any padding are zero in the bytes handed over.
        std::memset(&info, 0, sizeof info);
        info.mc_provider = 1;
        info.mc_type = type;
        // The sockaddr_in bytes are copied raw into mc_addr.
        std::memcpy(info.mc_addr, &addr, sizeof addr);
        announced.push_back(info);
        // The table goes over as raw bytes, with a count and an item stride of
        // sizeof(quote_mc_info_t).
        KApiQuoteContext::replace_quote_mc_infos(reinterpret_cast<const unsigned char*>(announced.data()),
                                                 announced.size(), sizeof(quote_mc_info_t));
        // Each announced type must now have a published entry in quote_mc_infos_, which is indexed
        // by mc_type.
        for (const quote_mc_info_t& a : announced)
            ASSERT_NE(KApiQuoteContext::quote_mc_infos_[a.mc_type].load(), nullptr);
    }

    // Builds one receiver-thread description from a list of channel types. mc_count grows with
    // each type, so thread({}) describes a thread with no channels.
    static nq::quote_thread_t thread(std::initializer_list<uint16_t> types) {
        nq::quote_thread_t t;
        std::memset(&t, 0, sizeof t);
        t.cpu_affinity = -1;
        for (uint16_t type : types) t.mc_types[t.mc_count++] = static_cast<nq::QuoteMCType>(type);
        return t;
    }

    std::string root_;
    std::string log_path_;
    // Descriptor of the loopback peer that quote_session opens; it holds -1 until then.
    int peer_ = -1;
    nq::TRVQuoteConfig quote_config_;
    QuoteSpi spi_;
};

// Each refusal is checked for its message, its error type and for leaving nothing behind. The
// first two calls come before initialize_quote, so subscribe and unsubscribe are refused before
// any quote context exists.
TEST_F(Quotes, SubscribeRefusesBadRequestsBeforeBuildingAnything) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    nq::quote_thread_t one = thread({101});
    EXPECT_FALSE(api->subscribe_quote(1, 1, &one, nq::RX_MODE_AUTO));
    EXPECT_EQ(last_message(), "quote api has not initialized");
    EXPECT_EQ(last_type(), 310u);
    EXPECT_FALSE(api->unsubscribe_quote(1));
    EXPECT_EQ(last_message(), "quote api has not initialized");

    ASSERT_TRUE(api->initialize_quote(&quote_config_, &spi_));
    int peer = -1;
    const uint64_t sid = open_session(api, &peer);
    ASSERT_NE(sid, 0u);
    // Before the counter announced a table, every type is refused.
    EXPECT_FALSE(api->subscribe_quote(sid, 1, &one, nq::RX_MODE_AUTO));
    EXPECT_EQ(last_message(), "subscribe quote error, invalid quote multicast: { type = 101 }");
    EXPECT_EQ(last_type(), 310u);
    // Two channels on separate multicast groups and free ports. The second announce re-sends the
    // first entry together with the new one.
    announce(101, make_addr(own_group(0).c_str(), free_port()));
    announce(102, make_addr(own_group(1).c_str(), free_port()));

    nq::quote_thread_t too_many = thread({101});
    // Only one type is filled in, so a count of 65 alone triggers the too-many refusal for thread
    // 0.
    too_many.mc_count = 65;
    // Type 5 was never announced, so the second thread names an unknown channel.
    nq::quote_thread_t unknown[] = {thread({101}), thread({102, 5})};
    // 101 appears on thread 0 and on thread 1, and the message names both thread indexes.
    nq::quote_thread_t across[] = {thread({101}), thread({102, 101})};
    // 102 twice on one thread is a duplicate too, reported with thread 0 given twice.
    nq::quote_thread_t within[] = {thread({102, 101, 102})};
    // The second thread has no channels. In socket mode this passes the checks above and fails
    // inside receiver init.
    nq::quote_thread_t empty_thread[] = {thread({101}), thread({})};
    nq::quote_thread_t fine[] = {thread({101})};
    struct Case {
        uint64_t session;
        uint16_t count;
        nq::quote_thread_t* threads;
        nq::QuoteRxMode mode;
        uint64_t type;
        std::string message;
    };
    // Each case changes one thing from a valid call: an id nobody opened (sid + 1), null threads,
    // the limits above, zero threads, the mode value 3 outside the named modes, and the
    // kernel-bypass mode. 307 is expected only for the session lookup and 310 for every other
    // case.
    const Case cases[] = {
        {sid + 1, 1, fine, nq::RX_MODE_AUTO, 307, "subscribe quote error, get session failed"},
        {sid, 2, nullptr, nq::RX_MODE_AUTO, 310, "subscribe quote error, quote_threads is null: { thread_count = 2 }"},
        {sid, 1, &too_many, nq::RX_MODE_AUTO, 310,
         "subscribe quote error, too many quote multicast: { thread = 0, mc_count = 65 }"},
        {sid, 2, unknown, nq::RX_MODE_AUTO, 310, "subscribe quote error, invalid quote multicast: { type = 5 }"},
        {sid, 2, across, nq::RX_MODE_AUTO, 310,
         "subscribe quote error, duplicate quote multicast: { type = 101, thread = 0, thread = 1 }"},
        {sid, 1, within, nq::RX_MODE_AUTO, 310,
         "subscribe quote error, duplicate quote multicast: { type = 102, thread = 0, thread = 0 }"},
        {sid, 0, fine, nq::RX_MODE_AUTO, 310, "quote receiver start failed, threads empty"},
        {sid, 2, empty_thread, nq::RX_MODE_SOCKET, 310, "udp receiver init failed: streams empty."},
        {sid, 1, fine, static_cast<nq::QuoteRxMode>(3), 310, "create udp receiver failed, unknown mode"},
        {sid, 1, fine, nq::RX_MODE_EFVI, 310, "udp receiver efvi not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(api->subscribe_quote(c.session, c.count, c.threads, c.mode));
        EXPECT_EQ(last_message(), c.message);
        EXPECT_EQ(last_type(), c.type);
        // After every refusal nothing is running: the receiver set reports not started and no
        // kapi_quote thread remains. So each refusal comes before the receivers are started, or is
        // undone before the call returns.
        EXPECT_FALSE(api->quote_context_.load()->receivers_->started());
        EXPECT_TRUE(wait_until([] { return threads_named("kapi_quote") == 0; }));
    }
    // Refusals are logged as well as returned through the last error.
    EXPECT_TRUE(log_has("subscribe quote error, invalid quote multicast: { type = 5 }"));
    // No subscription succeeded, so unsubscribe reports not subscribed, with type 301 rather than
    // the 310 of the refusals above.
    EXPECT_FALSE(api->unsubscribe_quote(sid));
    EXPECT_EQ(last_message(), "quote not subscribed");
    EXPECT_EQ(last_type(), 301u);
}

// Two receiver threads carry three channels, delivering in per-channel order. An unsubscribe ends
// both threads, and a later subscribe starts again.
TEST_F(Quotes, SubscribedThreadsDeliverTheAnnouncedChannelsUntilUnsubscribed) {
    KApi* api = nullptr;
    const uint64_t sid = quote_session(&api);
    ASSERT_NE(sid, 0u);
    // Two multicast groups and one unicast loopback address, so both kinds of socket are
    // exercised.
    const sockaddr_in l1 = make_addr(own_group(0).c_str(), free_port());
    const sockaddr_in tick = make_addr(own_group(1).c_str(), free_port());
    const sockaddr_in uni = make_addr("127.0.0.1", free_port());
    announce(nq::TRV_SSE_L1, l1);
    announce(nq::DVS_SSE_L2_STOCK_TICK, tick);
    announce(nq::TRV_SZSE_L1, uni);
    // Thread 0 carries two channels and thread 1 one, so two kapi_quote threads are expected.
    nq::quote_thread_t threads[] = {thread({nq::TRV_SSE_L1, nq::TRV_SZSE_L1}), thread({nq::DVS_SSE_L2_STOCK_TICK})};
    threads[1].busy_poll = true;

    // No bypass adapter here: automatic mode receives through sockets.
    ASSERT_TRUE(api->subscribe_quote(sid, 2, threads, nq::RX_MODE_AUTO)) << last_message();
    EXPECT_TRUE(wait_until([] { return threads_named("kapi_quote") == 2; }));
    // The automatic mode logs its fallback to sockets once kernel bypass is unavailable.
    EXPECT_TRUE(log_has("udp receiver efvi not supported, fallback to socket: { name = kapi_quote }"));
    // A second subscribe while one is active is refused.
    EXPECT_FALSE(api->subscribe_quote(sid, 2, threads, nq::RX_MODE_AUTO));
    EXPECT_EQ(last_message(), "quote already subscribed");

    LoopbackSender tx;
    // 20 datagrams per channel, sent interleaved: 60 in all.
    for (int i = 0; i < 20; ++i) {
        tx.send(l1, "l1:" + std::to_string(i));
        tx.send(tick, "tick:" + std::to_string(i));
        tx.send(uni, "sz:" + std::to_string(i));
    }
    ASSERT_TRUE(wait_until([&] { return spi_.count() == 60; })) << spi_.count();
    int next[3] = {0, 0, 0};
    // Order is checked per channel only. The two threads deliver independently, so datagrams of
    // different channels may interleave in any order, while each channel's k-th datagram must
    // carry index k. Example: the third tick datagram stored must read tick:2.
    for (const Quote& q : spi_.quotes) {
        const int k = q.type == nq::TRV_SSE_L1 ? 0 : q.type == nq::DVS_SSE_L2_STOCK_TICK ? 1 : 2;
        const char* prefix[] = {"l1:", "tick:", "sz:"};
        EXPECT_EQ(q.data, prefix[k] + std::to_string(next[k]++));
    }

    // Unsubscribe stops both threads: started() turns false and no kapi_quote thread remains.
    ASSERT_TRUE(api->unsubscribe_quote(sid));
    EXPECT_FALSE(api->quote_context_.load()->receivers_->started());
    EXPECT_TRUE(wait_until([] { return threads_named("kapi_quote") == 0; }));
    EXPECT_FALSE(api->unsubscribe_quote(sid));
    EXPECT_EQ(last_message(), "quote not subscribed");

    // A new subscription after the unsubscribe.
    ASSERT_TRUE(api->subscribe_quote(sid, 1, &threads[1], nq::RX_MODE_SOCKET));
    // The 60 earlier quotes stay in spi_, so one more datagram on the resubscribed channel brings
    // the count to 61.
    tx.send(tick, "again");
    ASSERT_TRUE(wait_until([&] { return spi_.count() == 61; }));
    ASSERT_TRUE(api->unsubscribe_quote(sid));
}

// busy_poll acts in the kernel-bypass receiver only: the kernel-socket
// receiver asked to busy-poll still waits in epoll_wait while no datagram
// comes (a spinning one would take a whole core, and never wait of its own
// accord), and is woken by the next datagram.
TEST_F(Quotes, BusyPollLeavesTheSocketReceiverWaiting) {
    // One busy-polling thread on a unicast channel in explicit socket mode, idle for two seconds
    // and then fed one datagram.
    KApi* api = nullptr;
    const uint64_t sid = quote_session(&api);
    ASSERT_NE(sid, 0u);
    const sockaddr_in uni = make_addr("127.0.0.1", free_port());
    announce(nq::TRV_SZSE_L1, uni);
    nq::quote_thread_t busy = thread({nq::TRV_SZSE_L1});
    busy.busy_poll = true;
    ASSERT_TRUE(api->subscribe_quote(sid, 1, &busy, nq::RX_MODE_SOCKET)) << last_message();
    ASSERT_TRUE(wait_until([] { return threads_named("kapi_quote") == 1; }));
    // Lets the thread finish starting before the first sample, so start-up work is not counted as
    // idle CPU.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Per-thread CPU time and voluntary context switches, sampled around a 2 s window in which
    // nothing is sent.
    const auto before = trv_test::read_thread_stats();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto after = trv_test::read_thread_stats();
    // Wall time is measured rather than taken as 2 s, since the sleep can overrun.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    uint64_t cpu_ns = 0, waits = 0;
    for (const auto& kv : after) {
        const auto was = before.find(kv.first);
        // Only kapi_quote threads present in both samples are summed.
        if (kv.second.name != "kapi_quote" || was == before.end()) continue;
        cpu_ns += kv.second.cpu_ns - was->second.cpu_ns;
        waits += kv.second.voluntary - was->second.voluntary;
    }
    // A tenth of a core would be a receiver that spins; sanitizers included.
    EXPECT_LE(double(cpu_ns) / (wall * 1e9), 0.10);
    // Example for the CPU limit: over 2.0 s of wall time, 0.10 allows at most 200 ms of receiver
    // CPU, while a spinning thread would use close to 2000 ms. A voluntary switch count above 0
    // shows the thread blocked during the window.
    EXPECT_GT(waits, 0u) << "the receiver never waited";

    LoopbackSender tx;
    tx.send(uni, "after the wait");
    // The first datagram after the idle window is still delivered.
    ASSERT_TRUE(wait_until([&] { return spi_.count() == 1; }));
    EXPECT_EQ(spi_.quotes[0].data, "after the wait");
    ASSERT_TRUE(api->unsubscribe_quote(sid));
}

// Bytes 0..n-1 of a payload that tells every position apart.
std::string patterned(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // i * 31 alone repeats every 256 bytes. The i / 251 term adds one more every 251 bytes, so the
    // sequence does not repeat with period 256. With seed 1: byte 0 is 1, byte 1 is 32, and byte
    // 251 is (1 + 7781 + 1) & 0xff = 103.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((seed + i * 31 + i / 251) & 0xff);
    return s;
}

// The subscription asks for 2048-byte receive buffers; datagrams longer than
// that, up to the largest UDP payload, reach on_quote whole and in order, on
// a multicast and on a unicast channel, and nothing is said lost.
TEST_F(Quotes, LongDatagramsOnASubscribedChannelReachOnQuoteWhole) {
    KApi* api = nullptr;
    const uint64_t sid = quote_session(&api);
    ASSERT_NE(sid, 0u);
    const sockaddr_in group = make_addr(own_group(0).c_str(), free_port());
    const sockaddr_in uni = make_addr("127.0.0.1", free_port());
    // One multicast and one unicast channel, both served by a single receiver thread.
    announce(nq::DVS_SSE_L2_STOCK_SNAP, group);
    announce(nq::DVS_SZSE_L2_STOCK_SNAP, uni);
    nq::quote_thread_t threads[] = {thread({nq::DVS_SSE_L2_STOCK_SNAP, nq::DVS_SZSE_L2_STOCK_SNAP})};
    ASSERT_TRUE(api->subscribe_quote(sid, 1, threads, nq::RX_MODE_SOCKET)) << last_message();

    LoopbackSender tx;
    // 3000 and 65507 are larger than the 2048-byte buffers; 65507 is the largest UDP payload over
    // IPv4. 440 fits, showing that a short datagram after long ones still comes through intact.
    const size_t sizes[] = {3000, 65507, 440};
    unsigned seed = 0;
    for (size_t n : sizes) {
        // Seeds go up with every send: the group gets 1, 3, 5 and the unicast address 2, 4, 6, so
        // no two payloads are equal.
        ASSERT_TRUE(tx.send(group, patterned(n, ++seed)));
        ASSERT_TRUE(tx.send(uni, patterned(n, ++seed)));
    }
    ASSERT_TRUE(wait_until([&] { return spi_.count() == 6; })) << spi_.count();
    // Unsubscribing before the walk stops the receiver thread, so nothing appends to spi_.quotes
    // while it is read.
    ASSERT_TRUE(api->unsubscribe_quote(sid));
    seed = 0;
    size_t at[2] = {0, 0};
    for (const Quote& q : spi_.quotes) {
        // k is 0 for the multicast channel and 1 for the unicast one.
        const int k = q.type == nq::DVS_SSE_L2_STOCK_SNAP ? 0 : 1;
        ASSERT_LT(at[k], 3u);
        const size_t n = sizes[at[k]];
        EXPECT_EQ(q.data.size(), n) << "channel " << q.type;
        // The expected seed is rebuilt from the position within the channel as 2 * at + k + 1.
        // Example: the second unicast datagram has at = 1 and k = 1, giving seed 4, which was the
        // fourth send.
        EXPECT_TRUE(q.data == patterned(n, static_cast<unsigned>(2 * at[k] + k + 1))) << "channel " << q.type;
        ++at[k];
    }
    // The log is read once, after the receivers stopped, and must hold no lost-datagram report for
    // any of the six.
    std::ifstream in(log_path_);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log.find("udp receiver lost datagrams"), std::string::npos);
}

TEST_F(Quotes, UnsubscribeFromInsideOnQuoteIsRefused) {
    KApi* api = create_quote_api();
    ASSERT_NE(api, nullptr);
    int peer = -1;
    const uint64_t sid = open_session(api, &peer);
    const sockaddr_in uni = make_addr("127.0.0.1", free_port());
    announce(nq::TRV_SSE_L1, uni);
    std::atomic<int> refused{0};
    std::atomic<uint64_t> refusal_type{0};
    // The hook runs on the receiver thread for each datagram. Each refused unsubscribe bumps
    // refused and records the error type seen on that thread.
    spi_.inside = [&](nq::QuoteMCType) {
        if (!api->unsubscribe_quote(sid)) {
            refusal_type = KApi::get_last_error().error_code_type;
            ++refused;
        }
    };
    nq::quote_thread_t t = thread({nq::TRV_SSE_L1});
    ASSERT_TRUE(api->subscribe_quote(sid, 1, &t, nq::RX_MODE_SOCKET));
    LoopbackSender tx;
    tx.send(uni, "first");
    ASSERT_TRUE(wait_until([&] { return spi_.count() == 1; }));
    // Exactly one refusal for the one datagram so far, with type 310 and a log line naming the
    // reason.
    EXPECT_EQ(refused.load(), 1);
    EXPECT_EQ(refusal_type.load(), 310u);
    EXPECT_TRUE(log_has("unsubscribe quote error, called on a quote receiver thread"));
    // The receiver it ran on is alive and still subscribed.
    EXPECT_TRUE(api->quote_context_.load()->receivers_->started());
    // The hook runs and refuses again for this datagram; only delivery is checked here.
    tx.send(uni, "second");
    ASSERT_TRUE(wait_until([&] { return spi_.count() == 2; }));
    // The hook is cleared first, so the test's own unsubscribe, on the test thread, is the only
    // one made and succeeds.
    spi_.inside = nullptr;
    EXPECT_TRUE(api->unsubscribe_quote(sid));
}

// The counter re-announces its channel table (1045, through the library's
// own handler) while the user subscribes and unsubscribes: every
// subscription sees a whole table.
TEST_F(Quotes, ChannelTableReannouncedDuringSubscriptionsIsSeenWhole) {
    KApi* api = nullptr;
    const uint64_t sid = quote_session(&api);
    ASSERT_NE(sid, 0u);
    const uint16_t types[] = {nq::TRV_SSE_L1, nq::TRV_SZSE_L1, nq::DVS_SSE_L2_STOCK_TICK};
    // The 1045 frame: 57-byte head, u32 size per item, u32 count, the items.
    std::vector<unsigned char> frame(64 + 65 + 22 * 3, 0);
    // The frame is 64 header bytes, then 65 body bytes before the items (57 head, u32 size, u32
    // count), then three 22-byte items: 195 bytes. Code and length share one u64 at header offset
    // 8, with the code in the low 14 bits and the length above, so here 1045 | 195 << 14 =
    // 3195925.
    const uint64_t code_length = 1045 | uint64_t(frame.size()) << 14;
    std::memcpy(&frame[8], &code_length, 8);
    // The session id goes at header offset 16.
    std::memcpy(&frame[16], &sid, 8);
    const uint32_t item_size = 22, count = 3;
    std::memcpy(&frame[64 + 57], &item_size, 4);
    std::memcpy(&frame[64 + 61], &count, 4);
    for (unsigned i = 0; i < 3; ++i) {
        const sockaddr_in a = make_addr("127.0.0.1", free_port());
        unsigned char* item = &frame[64 + 65 + 22 * i];
        // Each item holds the type at +2 and the raw sockaddr_in at +4; its first two bytes stay
        // zero.
        std::memcpy(item + 2, &types[i], 2);
        std::memcpy(item + 4, &a, sizeof a);
    }
    // The handler registered for code 1045, through which the counter's table announcement is
    // processed.
    nq::ServiceFunc* handler = nq::ServiceFunc::service_func_[1045];
    ASSERT_NE(handler, nullptr);
    auto reannounce = [&] {
        // Each call hands the handler a fresh copy of the frame, so nothing it does to the buffer
        // carries into the next call.
        std::vector<unsigned char> copy(frame);
        nq::Message m{reinterpret_cast<nq::MessageHeader*>(copy.data()), copy.data() + 64, copy.data()};
        handler->service_func(&m);
    };
    // Announced once before the race, so the first subscribe already finds all three types.
    reannounce();
    std::atomic<bool> done{false};
    // Re-announces the same table back to back on another thread for as long as the subscriptions
    // run.
    std::thread counter_side([&] {
        while (!done.load()) reannounce();
    });
    nq::quote_thread_t threads[] = {thread({types[0], types[1]}), thread({types[2]})};
    int failures = 0;
    std::string first_failure;
    // Bounded in time too: the test's peer sends no heartbeats, so its
    // session must not outlive the 5 s silence limit under a slow sanitizer.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // At most 300 subscribe and unsubscribe rounds, and no more than 3 s.
    for (int i = 0; i < 300 && std::chrono::steady_clock::now() < end; ++i) {
        if (!api->subscribe_quote(sid, 2, threads, nq::RX_MODE_SOCKET)) {
            // Every failure is counted, but only the first one's message is kept.
            if (failures++ == 0) first_failure = last_message();
            continue;
        }
        // A successful subscribe is undone at once, so the next round can subscribe again.
        ASSERT_TRUE(api->unsubscribe_quote(sid)) << last_message();
    }
    // The announcing thread is stopped and joined before the check, so no handler call outlives
    // the frame it reads.
    done = true;
    counter_side.join();
    EXPECT_EQ(failures, 0) << first_failure;
}

// An on_quote that calls an operation taking the API mutex while the user
// unsubscribes (which waits for that very receiver thread): neither hangs.
struct InsideCall {
    // The name shows in test names and failure output; call is what on_quote runs from inside.
    const char* name;
    std::function<void(KApi*, nq::TRVQuoteConfig*, nq::TRVQuoteSpi*)> call;
};

// Lets gtest print the parameter by its name instead of its raw bytes.
void PrintTo(const InsideCall& c, std::ostream* os) { *os << c.name; }

class QuotesInsideCall : public Quotes, public ::testing::WithParamInterface<InsideCall> {};

TEST_P(QuotesInsideCall, OnQuoteCallingBackIntoTheApiDoesNotHangUnsubscribe) {
    KApi* api = create_quote_api();
    ASSERT_NE(api, nullptr);
    int peer = -1;
    const uint64_t sid = open_session(api, &peer);
    const sockaddr_in uni = make_addr("127.0.0.1", free_port());
    announce(nq::TRV_SSE_L1, uni);
    std::atomic<bool> entered{false}, returned{false};
    nq::TRVQuoteConfig other;
    // Only the first on_quote acts: exchange returns the old value, so every later call returns at
    // once.
    spi_.inside = [&](nq::QuoteMCType) {
        if (entered.exchange(true)) return;
        // Long enough for the user's unsubscribe to be waiting for this thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Runs the parameter's call on the receiver thread. other is a fresh config, used only by
        // the initialize case.
        GetParam().call(api, &other, &spi_);
        returned = true;
    };
    nq::quote_thread_t t = thread({nq::TRV_SSE_L1});
    ASSERT_TRUE(api->subscribe_quote(sid, 1, &t, nq::RX_MODE_SOCKET));
    LoopbackSender tx;
    tx.send(uni, "first");
    // The test waits until the receiver thread is inside on_quote, then unsubscribes from a
    // separate thread.
    ASSERT_TRUE(wait_until([&] { return entered.load(); }));
    std::atomic<bool> unsubscribed{false};
    std::thread user([&] {
        api->unsubscribe_quote(sid);
        unsubscribed = true;
    });
    // Both must finish within a bound of 10: unsubscribe_quote returns, and the on_quote that made
    // the call returns.
    const bool ended = wait_until([&] { return unsubscribed.load() && returned.load(); }, 10);
    if (!ended) {
        // On a hang the user thread is detached, because joining it would block the test instead
        // of failing it.
        user.detach();
        FAIL() << "unsubscribe_quote and the on_quote that called back hang each other";
    }
    user.join();
}

// Each case's name becomes the suffix of its test's name.
INSTANTIATE_TEST_SUITE_P(
    Calls, QuotesInsideCall,
    ::testing::Values(InsideCall{"stop", [](KApi* api, nq::TRVQuoteConfig*, nq::TRVQuoteSpi*) { api->stop_quote(); }},
                      InsideCall{"login",
                                 [](KApi* api, nq::TRVQuoteConfig*, nq::TRVQuoteSpi*) {
                                     // Only that this call returns matters here; its result is not
                                     // checked.
                                     api->login(1, 2, "alice", "pw", "key", nq::ApiType::QUOTE, nullptr);
                                 }},
                      InsideCall{"initialize", [](KApi* api, nq::TRVQuoteConfig* c,
                                                  nq::TRVQuoteSpi* spi) { api->initialize_quote(c, spi); }}),
    [](const ::testing::TestParamInfo<InsideCall>& info) { return std::string(info.param.name); });

TEST_F(Quotes, Level1QuoteRequestOnTheWire) {
    KApi* api = create_quote_api();
    ASSERT_NE(api, nullptr);
    int peer = -1;
    const uint64_t sid = open_session(api, &peer);
    ASSERT_NE(sid, 0u);
    struct Case {
        const char* code;
        const char wire[8];
    };
    // A code shorter than 8 bytes is zero-padded, an 8-character code fills the field with no
    // terminator, and the empty code leaves all eight bytes zero.
    const Case cases[] = {{"600000", {'6', '0', '0', '0', '0', '0', 0, 0}},
                          {"12345678", {'1', '2', '3', '4', '5', '6', '7', '8'}},
                          {"", {0, 0, 0, 0, 0, 0, 0, 0}}};
    // ++request_id gives 41, 42 and 43, so the log check below looks for the third request.
    uint64_t request_id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(api->query_level1_quote(sid, ++request_id, nq::ExchangeIndex(2), c.code)) << last_message();
        testpeer::Bytes f;
        ASSERT_TRUE(testpeer::read_frame(peer, &f, 5000));
        ASSERT_EQ(testpeer::code_of(f.data()), 1039u);
        // Every request frame is 131 bytes, whatever the code's length.
        ASSERT_EQ(testpeer::length_of(f.data()), 131u);
        const unsigned char* body = f.data() + 64;
        // Body layout as checked: session id at 0, request id at 8, the account index from
        // open_session at 24, account type 2 at 32, zero at 33, exchange index at 57, code at 58
        // to 65, and zero at 66.
        EXPECT_EQ(testpeer::get_u64(body, 0), sid);
        EXPECT_EQ(testpeer::get_u64(body, 8), request_id);
        EXPECT_EQ(testpeer::get_u64(body, 24), 0x1122334455667788ull);
        EXPECT_EQ(body[32], 2);
        EXPECT_EQ(testpeer::get_u64(body, 33), 0u);
        EXPECT_EQ(body[57], 2);
        EXPECT_EQ(std::memcmp(body + 58, c.wire, 8), 0);
        EXPECT_EQ(body[66], 0);
    }
    EXPECT_TRUE(log_has("query l1 quote request: { session_id = " + std::to_string(sid) + ", request_id = 43 }"));

    // A null code is refused with type 310.
    EXPECT_FALSE(api->query_level1_quote(sid, 50, nq::ExchangeIndex(1), nullptr));
    EXPECT_EQ(last_type(), 310u);
    // An id with no session fails the lookup with 307, and the message names both the session id
    // and the request id.
    EXPECT_FALSE(api->query_level1_quote(sid + 1, 51, nq::ExchangeIndex(1), "600000"));
    EXPECT_EQ(last_message(), "query l1 quote error, get session failed: { session_id = " + std::to_string(sid + 1) +
                                  ", request_id = 51 }");
    EXPECT_EQ(last_type(), 307u);
}

TEST_F(Quotes, AllLevel1QuoteQueryStartsWithTheTableInformation) {
    KApi* api = create_quote_api();
    ASSERT_NE(api, nullptr);
    int peer = -1;
    const uint64_t sid = open_session(api, &peer);
    // The same session prefix as a level-1 request, here with request id 77.
    ASSERT_TRUE(api->query_all_level1_quote(sid, 77)) << last_message();
    testpeer::Bytes f;
    ASSERT_TRUE(testpeer::read_frame(peer, &f, 5000));
    EXPECT_EQ(testpeer::code_of(f.data()), 1041u);
    const unsigned char* body = f.data() + 64;
    EXPECT_EQ(testpeer::get_u64(body, 0), sid);
    EXPECT_EQ(testpeer::get_u64(body, 8), 77u);
    EXPECT_EQ(testpeer::get_u64(body, 24), 0x1122334455667788ull);
    // Read as a u64 at offset 57, the start of the request-specific part.
    EXPECT_EQ(testpeer::get_u64(body, 57), 1055u) << "the table asked about";
    EXPECT_TRUE(log_has("query all l1 quote request: { session_id = " + std::to_string(sid) + ", request_id = 77 }"));
    EXPECT_FALSE(api->query_all_level1_quote(sid + 1, 78));
    EXPECT_EQ(last_type(), 307u);
}

TEST_F(Quotes, RebuildTickQuote) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    nq::trv_rebuild_tick_quote_req_t req;
    req.exchange_index = nq::ExchangeIndex(1);
    req.channel_no = 2011;
    req.begin_sequence = 100;
    req.end_sequence = 250;
    // Before initialize_quote the request is refused with 310, as subscribe is.
    EXPECT_FALSE(api->request_rebuild_tick_quote(1, 1, &req));
    EXPECT_EQ(last_message(), "quote api has not initialized");
    EXPECT_EQ(last_type(), 310u);

    ASSERT_TRUE(api->initialize_quote(&quote_config_, &spi_));
    int peer = -1;
    const uint64_t sid = open_session(api, &peer);
    // After initialisation a null request is still refused with 310.
    EXPECT_FALSE(api->request_rebuild_tick_quote(sid, 5, nullptr));
    EXPECT_EQ(last_type(), 310u);
    // With level 2 off in the copied config, a valid request is refused. An unknown session gives
    // 307 rather than this refusal, so the session lookup comes first.
    EXPECT_FALSE(api->request_rebuild_tick_quote(sid, 6, &req));
    EXPECT_EQ(last_message(), "rebuild tick quote error, level2 not enabled in your config: { session_id = " +
                                  std::to_string(sid) + ", request_id = 6 }");
    EXPECT_EQ(last_type(), 310u);
    EXPECT_FALSE(api->request_rebuild_tick_quote(sid + 1, 7, &req));
    EXPECT_EQ(last_type(), 307u);

    // Turning level 2 on in the context's own copy is enough; quote_config_ is left as it was.
    api->quote_context_.load()->config_->set_use_level2(true);
    ASSERT_TRUE(api->request_rebuild_tick_quote(sid, 8, &req));
    testpeer::Bytes f;
    ASSERT_TRUE(testpeer::read_frame(peer, &f, 5000));
    ASSERT_EQ(testpeer::code_of(f.data()), 1052u);
    ASSERT_EQ(testpeer::length_of(f.data()), 140u);
    const unsigned char* body = f.data() + 64;
    EXPECT_EQ(testpeer::get_u64(body, 0), sid);
    EXPECT_EQ(testpeer::get_u64(body, 8), 8u);
    // Offset 16 carries the request manager's sequence. peek finds the pending entry for it, with
    // the request id and the response code 1053 it waits for.
    const nq::api::request_info_t tracked = api->framework_->request_manager_->peek(testpeer::get_u64(body, 16));
    EXPECT_EQ(tracked.timed_out, 0) << "tracked: the ring's sequence";
    EXPECT_EQ(tracked.request_id, 8u);
    EXPECT_EQ(tracked.desire_response, 1053u);
    EXPECT_EQ(testpeer::get_u64(body, 24), 0x1122334455667788ull);
    EXPECT_EQ(body[32], 2);
    for (int i = 33; i < 57; ++i) EXPECT_EQ(body[i], 0) << i;
    // Bytes 33 to 56 are zero, and the request struct follows at 57 byte for byte.
    EXPECT_EQ(std::memcmp(body + 57, &req, sizeof req), 0);
    EXPECT_TRUE(log_has("rebuild tick quote request: { session_id = " + std::to_string(sid) +
                        ", request_id = 8, channel_num = 2011, start_sequence = 100, end_sequence = 250 }"));
}

}  // namespace
