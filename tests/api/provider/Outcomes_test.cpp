// Every request and order ends once, with its true outcome, when its session
// is lost or held back behind a report backlog: answers that reached the
// host are delivered (none is taken for a time-out), the requests still open
// at a loss end with their own error callback, and the loss is reported at
// once, after them.
//
// The gateways are the test's own sockets (TradeSessionFixture); the report
// worker's queue is made with 1024 slots so that a flood fills it in a
// moment, and a gate in the report callback holds the worker.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TradeSessionFixture.h"
#include "api/business/KApiAuthManager.h"
#include "api/security/OrderXid.h"
#include "framework/ApiServiceWorker.h"
#include "support/SampleOrder.h"

namespace trv_test { namespace {

constexpr unsigned long kQueueSlots = 1024;
constexpr uint64_t kFlood = 3 * kQueueSlots;  // more than the queue and the ring hold
constexpr unsigned kRequestIdAt = 8;          // body offsets of the common head
constexpr unsigned kHeadSize = 57;

int64_t now_ms() { return mono_now_ms(); }

// The counter's answer to a data-table request (1041): its head echoed and
// no sub-table, which ends the query with one empty page.
Bytes empty_table_answer(const Bytes& request) {
    const uint32_t length = testpeer::kHeaderSize + nq::body_length(nq::DATA_TABLE_INFO_RSP);
    Bytes f(length, 0);
    testpeer::put_u64(f.data(), 8, uint64_t(nq::DATA_TABLE_INFO_RSP) | uint64_t(length) << 14);
    std::memcpy(f.data() + testpeer::kHeaderSize, request.data() + testpeer::kHeaderSize, kHeadSize);
    return f;
}

// The next frame of `code` the library wrote to the peer (heartbeats and
// the rest passed over), or false.
bool next_frame(int fd, uint32_t code, Bytes* frame, int timeout_ms = 10000) {
    const int64_t deadline = now_ms() + timeout_ms;
    while (now_ms() < deadline) {
        if (!testpeer::read_frame(fd, frame, static_cast<int>(deadline - now_ms()))) return false;
        if (testpeer::code_of(frame->data()) == code) return true;
    }
    return false;
}

enum class Kind { Query, Answer, OrderTimeout, Disconnect, Auth, Report };

struct Event {
    Kind kind;
    uint64_t session;
    uint64_t id;  // request id, or xid
    uint64_t error_type;
    std::string error_text;
};

struct OutcomeSpi : nq::TRVPrivilegeSpi {
    std::mutex mutex;
    std::vector<Event> events;
    std::atomic<uint64_t> reports{0};
    std::atomic<uint64_t> entered{0};  // report callbacks begun
    // While closed, the report callback waits (the report worker is held).
    std::mutex gate_mutex;
    std::condition_variable gate_cv;
    bool gate_open = true;

    void record(Kind kind, uint64_t session, uint64_t id, const nq::trv_error_info_t* e) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(Event{kind, session, id, e != nullptr ? e->error_code_type : 0,
                               e != nullptr ? std::string(e->error_msg) : std::string()});
    }
    std::vector<Event> copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    size_t count(Kind kind) {
        size_t n = 0;
        for (const Event& e : copy()) n += e.kind == kind;
        return n;
    }
    void close_gate() {
        std::lock_guard<std::mutex> lock(gate_mutex);
        gate_open = false;
    }
    void open_gate() {
        {
            std::lock_guard<std::mutex> lock(gate_mutex);
            gate_open = true;
        }
        gate_cv.notify_all();
    }

    void on_trade_report(uint64_t, const nq::trv_msg_desc_t*, const nq::trv_trade_report_t*) override {
        entered++;
        std::unique_lock<std::mutex> lock(gate_mutex);
        gate_cv.wait(lock, [this] { return gate_open; });
        reports++;
    }
    void on_query_assets(uint64_t session_id, uint64_t request_id, const nq::TRVAssetList*, bool,
                         const nq::trv_error_info_t* error) override {
        record(Kind::Query, session_id, request_id, error);
    }
    void on_order_response(uint64_t session_id, const nq::trv_msg_desc_t*, const nq::trv_order_response_t* r) override {
        record(Kind::Answer, session_id,
               testpeer::get_u64(reinterpret_cast<const unsigned char*>(r), kXidAt - kRecordAt), nullptr);
    }
    void on_order_timeout(uint64_t session_id, uint64_t xid) override {
        record(Kind::OrderTimeout, session_id, xid, nullptr);
    }
    void on_disconnect(uint64_t session_id) override { record(Kind::Disconnect, session_id, 0, nullptr); }
    void on_auth_trade(uint64_t session_id, uint64_t request_id, uint64_t, const nq::trv_error_info_t* error) override {
        record(Kind::Auth, session_id, request_id, error);
    }
};

class Outcomes : public TradeSessionFixture {
protected:
    void configure(nq::TRVTradeConfig* config) override {
        config->set_order_timeout(1);
        nq::api::ApiServiceWorker::queue_slots_ = kQueueSlots;
    }
    void environment() override { setenv("TRV_REQUEST_TIMEOUT", "1", 1); }
    nq::TRVTradeSpi* callback() override { return &spi_; }
    void TearDown() override {
        spi_.open_gate();
        if (api_ != nullptr) api_->stop_privilege();
        TradeSessionFixture::TearDown();
    }

    TradeSession trade_session(const char* account) {
        TradeSession t = open_session(nq::ApiType::TRADE, account);
        if (t.id != 0) session(t.id)->trade_spi.store(&spi_);
        return t;
    }

    // kFlood trade reports to `fd` from a thread of its own (it blocks while
    // the library does not read); `sent` is set once they are all out.
    std::thread flood(int fd, std::atomic<bool>* sent) {
        return std::thread([fd, sent] {
            Bytes batch;
            for (uint64_t seq = 0; seq < kFlood; ++seq) {
                const Bytes f = report_frame(nq::TRADE_REPORT_PUSH, 'F', seq, 0);
                batch.insert(batch.end(), f.begin(), f.end());
                if (batch.size() >= 16384 || seq + 1 == kFlood) {
                    if (!testpeer::send_all(fd, batch.data(), batch.size())) return;
                    batch.clear();
                }
            }
            *sent = true;
        });
    }

    // Position of the first event of `kind` for session `id`, or -1.
    static long position(const std::vector<Event>& events, Kind kind, uint64_t id) {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].kind == kind && events[i].session == id) return static_cast<long>(i);
        return -1;
    }

    OutcomeSpi spi_;
};

enum class PeerEnd { EndOfStream, Reset };

class LostSession : public Outcomes, public ::testing::WithParamInterface<PeerEnd> {};

// A query open when the counter ends the connection (end of stream or
// reset) ends once, with the session-lost error and not 311, before
// on_disconnect, which comes at once rather than at the once-a-second
// sweep (which cannot report a loss in less than a second).
TEST_P(LostSession, OpenQueryEndsWithTheLossThenTheLossIsReportedAtOnce) {
    TradeSession t = trade_session("acc001");
    ASSERT_NE(t.id, 0u);
    ASSERT_TRUE(api_->query_assets(t.id, 77, 0)) << last_message();
    Bytes request;
    ASSERT_TRUE(next_frame(t.peer, nq::DATA_TABLE_INFO_REQ, &request));
    if (GetParam() == PeerEnd::Reset) {
        linger l{1, 0};
        ASSERT_EQ(setsockopt(t.peer, SOL_SOCKET, SO_LINGER, &l, sizeof l), 0);
    }
    const int64_t closed = now_ms();
    close(t.peer);
    ASSERT_TRUE(wait_until([&] { return spi_.count(Kind::Disconnect) == 1; }, 20.0));
    EXPECT_LT(now_ms() - closed, 900) << "the loss waited for the sweep";
    // Past the request time-out: nothing more comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::vector<Event> events = spi_.copy();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::Query);
    EXPECT_EQ(events[0].id, 77u);
    EXPECT_EQ(events[0].error_type, 307u);
    EXPECT_EQ(events[0].error_text, "session lost: { session_id = " + std::to_string(t.id) + " }");
    EXPECT_EQ(events[1].kind, Kind::Disconnect);
    EXPECT_EQ(events[1].session, t.id);
}

INSTANTIATE_TEST_SUITE_P(Ends, LostSession, ::testing::Values(PeerEnd::EndOfStream, PeerEnd::Reset),
                         [](const ::testing::TestParamInfo<PeerEnd>& info) {
                             return info.param == PeerEnd::Reset ? "reset" : "end_of_stream";
                         });

// A session held back behind its report backlog: the counter answers ten
// queries and an order at once and then ends the connection. Every answer
// and every report that reached the host is delivered, then on_disconnect;
// the order ends in its answer, not in on_order_timeout.
TEST_F(Outcomes, AnswersOfAHeldBackSessionAreDeliveredBeforeItsLoss) {
    TradeSession t = trade_session("acc001");
    ASSERT_NE(t.id, 0u);
    authorise(&t);
    spi_.close_gate();
    std::atomic<bool> sent{false};
    std::thread peer = flood(t.peer, &sent);
    ASSERT_TRUE(wait_until([&] { return sent.load(); }, 30.0));
    constexpr uint64_t kQueries = 10;
    for (uint64_t i = 0; i < kQueries; ++i) ASSERT_TRUE(api_->query_assets(t.id, 100 + i, 0)) << last_message();
    for (uint64_t i = 0; i < kQueries; ++i) {
        Bytes request;
        ASSERT_TRUE(next_frame(t.peer, nq::DATA_TABLE_INFO_REQ, &request));
        const Bytes answer = empty_table_answer(request);
        ASSERT_TRUE(testpeer::send_all(t.peer, answer.data(), answer.size()));
    }
    nq::trv_order_insert_info_t o = sh_limit_buy(123400, 300, "600000");
    const uint64_t xid = api_->insert_order(t.id, &o, 0);
    ASSERT_NE(xid, 0u) << last_message();
    const Bytes order_answer = report_frame(nq::ORDER_RESPONSE_PUSH, 'A', 1, xid);
    ASSERT_TRUE(testpeer::send_all(t.peer, order_answer.data(), order_answer.size()));
    ASSERT_EQ(shutdown(t.peer, SHUT_WR), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    spi_.open_gate();
    peer.join();
    ASSERT_TRUE(wait_until([&] { return spi_.count(Kind::Disconnect) == 1; }, 60.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the order's time-out
    const std::vector<Event> events = spi_.copy();
    EXPECT_EQ(spi_.reports.load(), kFlood);
    const long lost = position(events, Kind::Disconnect, t.id);
    EXPECT_EQ(spi_.count(Kind::OrderTimeout), 0u);
    ASSERT_EQ(spi_.count(Kind::Answer), 1u);
    EXPECT_LT(position(events, Kind::Answer, t.id), lost);
    size_t answered = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != Kind::Query) continue;
        EXPECT_EQ(events[i].error_type, 0u) << events[i].error_text;
        EXPECT_LT(static_cast<long>(i), lost);
        answered += events[i].error_type == 0;
    }
    EXPECT_EQ(answered, kQueries);
}

enum class Asker { TheFloodedSession, AnotherSession };

class HeldBack : public Outcomes, public ::testing::WithParamInterface<Asker> {};

// Orders and queries sent while the report worker is held for longer than
// both time-outs, the counter answering each at once: each order ends in its
// answer and each query in its answer, once, with no on_order_timeout and no
// 311, whether they go on the flooded session or on another account's
// session (held back too, since its order answers need the same worker).
TEST_P(HeldBack, AnswersThatCameInTimeEndTheirRequestsAndOrders) {
    TradeSession flooded = trade_session("acc001");
    TradeSession other = trade_session("acc002");
    ASSERT_NE(flooded.id, 0u);
    ASSERT_NE(other.id, 0u);
    TradeSession& asker = GetParam() == Asker::TheFloodedSession ? flooded : other;
    authorise(&asker);
    spi_.close_gate();
    std::atomic<bool> sent{false};
    std::thread peer = flood(flooded.peer, &sent);
    ASSERT_TRUE(wait_until([&] { return sent.load(); }, 30.0));

    constexpr uint64_t kEach = 5;
    std::vector<uint64_t> xids;
    for (uint64_t i = 0; i < kEach; ++i) {
        nq::trv_order_insert_info_t o = sh_limit_buy(123400, 300, "600000");
        const uint64_t xid = api_->insert_order(asker.id, &o, 0);
        ASSERT_NE(xid, 0u) << last_message();
        xids.push_back(xid);
        const Bytes answer = report_frame(nq::ORDER_RESPONSE_PUSH, 'A', i, xid);
        ASSERT_TRUE(testpeer::send_all(asker.peer, answer.data(), answer.size()));
        ASSERT_TRUE(api_->query_assets(asker.id, 200 + i, 0)) << last_message();
        Bytes request;
        ASSERT_TRUE(next_frame(asker.peer, nq::DATA_TABLE_INFO_REQ, &request));
        const Bytes table = empty_table_answer(request);
        ASSERT_TRUE(testpeer::send_all(asker.peer, table.data(), table.size()));
    }
    // Longer than both time-outs (1 s), shorter than the liveness limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    spi_.open_gate();
    peer.join();
    ASSERT_TRUE(
        wait_until([&] { return spi_.count(Kind::Answer) == kEach && spi_.count(Kind::Query) == kEach; }, 60.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past both time-outs again
    const std::vector<Event> events = spi_.copy();
    EXPECT_EQ(spi_.count(Kind::OrderTimeout), 0u);
    EXPECT_EQ(spi_.count(Kind::Disconnect), 0u);
    for (uint64_t xid : xids) {
        size_t n = 0;
        for (const Event& e : events) n += e.kind == Kind::Answer && e.id == xid;
        EXPECT_EQ(n, 1u) << "xid " << xid;
    }
    for (uint64_t i = 0; i < kEach; ++i) {
        size_t n = 0;
        for (const Event& e : events) {
            if (e.kind != Kind::Query || e.id != 200 + i) continue;
            ++n;
            EXPECT_EQ(e.error_type, 0u) << e.error_text;
        }
        EXPECT_EQ(n, 1u) << "query " << 200 + i;
    }
    EXPECT_EQ(spi_.reports.load(), kFlood);
}

INSTANTIATE_TEST_SUITE_P(Askers, HeldBack, ::testing::Values(Asker::TheFloodedSession, Asker::AnotherSession),
                         [](const ::testing::TestParamInfo<Asker>& info) {
                             return info.param == Asker::AnotherSession ? "another_session" : "the_flooded_session";
                         });

// stop() while a session is held back, its callback stuck: stop waits for
// that callback, returns, and nothing is called afterwards.
TEST_F(Outcomes, StopWhileASessionIsHeldBack) {
    TradeSession t = trade_session("acc001");
    ASSERT_NE(t.id, 0u);
    spi_.close_gate();
    std::atomic<bool> sent{false};
    std::thread peer = flood(t.peer, &sent);
    ASSERT_TRUE(wait_until([&] { return sent.load(); }, 30.0));
    // A report callback is under way, and the session is held back.
    ASSERT_TRUE(wait_until([&] { return spi_.entered.load() != 0 && session(t.id)->held_back_.load() != 0; }, 30.0));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        api_->stop_trade();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(stopped.load()) << "stop did not wait for the callback under way";
    spi_.open_gate();
    ASSERT_TRUE(wait_until([&] { return stopped.load(); }, 30.0));
    stopper.join();
    const uint64_t at_stop = spi_.reports.load();
    const size_t events_at_stop = spi_.copy().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(spi_.reports.load(), at_stop);
    EXPECT_EQ(spi_.copy().size(), events_at_stop);
    EXPECT_LT(at_stop, kFlood);
    shutdown(t.peer, SHUT_RDWR);
    peer.join();
}

// A lost privileged session is reported to the privileged interface's
// callback object.
TEST_F(Outcomes, LostPrivilegedSessionIsReportedToThePrivilegedCallback) {
    nq::TRVPrivilegeConfig config;
    ASSERT_TRUE(config.set_local_addr("127.0.0.1", "127.0.0.1"));
    OutcomeSpi privileged;
    ASSERT_TRUE(api_->initialize_privilege(&config, &privileged)) << last_message();
    TradeSession t = open_session(nq::ApiType::PRIVILEGE, "adm001");
    ASSERT_NE(t.id, 0u);
    session(t.id)->privilege_spi.store(&privileged);
    session(t.id)->trade_spi.store(&privileged);
    close(t.peer);
    ASSERT_TRUE(wait_until([&] { return privileged.count(Kind::Disconnect) == 1; }, 20.0));
    api_->stop_privilege();
    const std::vector<Event> events = privileged.copy();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].session, t.id);
    EXPECT_EQ(spi_.count(Kind::Disconnect), 0u);
}

// deauth_trade of an account authorised on the session: request 1412 goes
// with the record's fields and the record is closed.
TEST_F(Outcomes, DeauthorisationSendsItsRequestAndClosesTheRecord) {
    TradeSession t = trade_session("acc001");
    ASSERT_NE(t.id, 0u);
    authorise(&t);
    const uint64_t record = add_auth(t.id, kTokenId + 1, 0x55aa, 9);
    ASSERT_TRUE(api_->deauth(t.id, 55, record)) << last_message();
    Bytes request;
    ASSERT_TRUE(next_frame(t.peer, nq::DEAUTH_REQ, &request));
    const unsigned char* body = request.data() + testpeer::kHeaderSize;
    EXPECT_EQ(testpeer::get_u64(body, 0), t.id);
    EXPECT_EQ(testpeer::get_u64(body, kRequestIdAt), 55u);
    EXPECT_EQ(testpeer::get_u64(body, 33), 9u);
    EXPECT_EQ(testpeer::get_u64(body, 41), 0x55aau);
    EXPECT_EQ(testpeer::get_u64(body, 49), record);
    EXPECT_EQ(api_->business_->auth_mgr_->get_auth(record), nullptr);
    EXPECT_NE(api_->business_->auth_mgr_->get_auth(t.trade_token), nullptr);
}

// An authorisation on behalf of another account that the counter never
// answers ends with on_auth_trade and error 311 at the request time-out.
TEST_F(Outcomes, UnansweredAuthorisationTimesOut) {
    TradeSession t = trade_session("acc001");
    ASSERT_NE(t.id, 0u);
    session(t.id)->login_account_type = 1;
    session(t.id)->login_done = 1;
    const int64_t sent = now_ms();
    ASSERT_TRUE(api_->auth(t.id, 66, "acc009", "pw", "", nullptr, true)) << last_message();
    Bytes request;
    ASSERT_TRUE(next_frame(t.peer, nq::AUTH_REQ, &request));
    ASSERT_TRUE(wait_until([&] { return spi_.count(Kind::Auth) == 1; }, 20.0));
    EXPECT_GE(now_ms() - sent, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<Event> events = spi_.copy();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 66u);
    EXPECT_EQ(events[0].error_type, 311u);
    EXPECT_EQ(events[0].error_text, "timeout");
}

}}  // namespace trv_test
