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
#include <chrono>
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

uint32_t get_u32(const unsigned char* p, size_t off) {
    uint32_t v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
}
void put_u32(unsigned char* p, size_t off, uint32_t v) { std::memcpy(p + off, &v, sizeof v); }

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
    bool is_last;  // of a query's callback
};

struct OutcomeSpi : nq::TRVPrivilegeSpi {
    std::mutex mutex;
    std::vector<Event> events;
    std::atomic<uint64_t> reports{0};
    std::atomic<uint64_t> entered{0};  // report callbacks begun
    // From this many reports on, each report callback takes tail_ms (a
    // callback that slows down at the tail of a flood).
    std::atomic<uint64_t> tail_from{~0ull};
    std::atomic<int> tail_ms{0};
    // While closed, the report callback waits (the report worker is held).
    std::mutex gate_mutex;
    std::condition_variable gate_cv;
    bool gate_open = true;

    void record(Kind kind, uint64_t session, uint64_t id, const nq::trv_error_info_t* e, bool is_last = true) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(Event{kind, session, id, e != nullptr ? e->error_code_type : 0,
                               e != nullptr ? std::string(e->error_msg) : std::string(), is_last});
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
        {
            std::unique_lock<std::mutex> lock(gate_mutex);
            gate_cv.wait(lock, [this] { return gate_open; });
        }
        if (reports++ >= tail_from.load()) std::this_thread::sleep_for(std::chrono::milliseconds(tail_ms.load()));
    }
    void on_query_assets(uint64_t session_id, uint64_t request_id, const nq::TRVAssetList*, bool is_last,
                         const nq::trv_error_info_t* error) override {
        record(Kind::Query, session_id, request_id, error, is_last);
    }
    void on_query_positions(uint64_t session_id, uint64_t request_id, const nq::TRVPositionList*, bool is_last,
                            const nq::trv_error_info_t* error) override {
        record(Kind::Query, session_id, request_id, error, is_last);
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

// The counter's answer to a page request of `request`: `rows` zero rows of
// `row_size` bytes, the paging block echoed, the position moved on.
Bytes page_answer(const Bytes& request, uint32_t code, uint32_t rows, uint32_t row_size) {
    const unsigned char* asked = request.data() + testpeer::kHeaderSize;
    const uint32_t length = testpeer::kHeaderSize + 84 + rows * row_size;
    Bytes f(length, 0);
    testpeer::put_u64(f.data(), 8, uint64_t(code) | uint64_t(length) << 14);
    unsigned char* body = f.data() + testpeer::kHeaderSize;
    std::memcpy(body, asked, kHeadSize);
    std::memcpy(body + 57, asked + 57, 10);  // table index, count, reference
    const uint32_t from = get_u32(asked, 63);
    put_u32(body, 71, rows);
    put_u32(body, 75, from + rows);
    put_u32(body, 79, row_size);
    return f;
}

// A session held back behind a flood past both time-outs, whose report
// callback then runs fast and slows down for the last part of the flood (the
// session is held again and again). Orders answered at once and position
// queries whose table information is answered at once wait behind the
// flood; each query's pages are asked for only after the hold and answered
// 150 ms after they are asked. Every order ends with its answer and every
// query with its last page: nothing answered times out.
TEST_F(Outcomes, NothingAnsweredTimesOutBehindAFloodWithASlowTail) {
    TradeSession t = trade_session("acc001");
    ASSERT_NE(t.id, 0u);
    authorise(&t);
    spi_.close_gate();
    spi_.tail_from = kFlood / 2;
    spi_.tail_ms = 1;

    std::mutex writes;  // the flood's batches and the answers, whole
    auto send = [&](const Bytes& f) {
        std::lock_guard<std::mutex> lock(writes);
        return testpeer::send_all(t.peer, f.data(), f.size());
    };
    std::atomic<bool> done{false};
    std::thread flood_writer([&] {
        Bytes batch;
        for (uint64_t seq = 0; seq < kFlood; ++seq) {
            const Bytes f = report_frame(nq::TRADE_REPORT_PUSH, 'F', seq, 0);
            batch.insert(batch.end(), f.begin(), f.end());
            if (batch.size() >= 16384 || seq + 1 == kFlood) {
                if (!send(batch)) return;
                batch.clear();
            }
        }
    });
    // The counter: the table information at once (two pages of two rows),
    // each page 150 ms after it is asked for, each order at once.
    std::thread responder([&] {
        constexpr uint32_t kRow = sizeof(nq::trv_position_info_t);
        std::vector<std::pair<int64_t, Bytes>> pages;  // due, answer
        Bytes frame;
        while (!done) {
            for (auto it = pages.begin(); it != pages.end();) {
                if (it->first > now_ms()) {
                    ++it;
                    continue;
                }
                send(it->second);
                it = pages.erase(it);
            }
            if (!testpeer::read_frame(t.peer, &frame, 5)) continue;
            const uint32_t code = testpeer::code_of(frame.data());
            if (code == nq::DATA_TABLE_INFO_REQ) {
                Bytes info = empty_table_answer(frame);
                put_u32(info.data() + testpeer::kHeaderSize, 57, 1);
                put_u32(info.data() + testpeer::kHeaderSize, 61, 4);
                send(info);
            } else if (code == nq::POSITION_QUERY_REQ) {
                pages.emplace_back(now_ms() + 150, page_answer(frame, nq::POSITION_QUERY_RSP, 2, kRow));
            } else if (code == nq::ORDER_SH_CASH) {
                const uint64_t xid = testpeer::get_u64(frame.data() + testpeer::kHeaderSize, 8);
                send(report_frame(nq::ORDER_RESPONSE_PUSH, 'T', xid & 0xffff, xid));
            }
        }
    });
    ASSERT_TRUE(wait_until([&] { return session(t.id)->held_back_.load() != 0; }, 30.0));

    constexpr uint64_t kEach = 8;
    for (uint64_t i = 0; i < kEach; ++i) {
        nq::trv_order_insert_info_t o = sh_limit_buy(123400, 300, "600000");
        ASSERT_NE(api_->insert_order(t.id, &o, 0), 0u) << last_message();
        ASSERT_TRUE(api_->query_positions(t.id, 300 + i, "", nq::ExchangeIndex::INIT, 0)) << last_message();
    }
    // Past both time-outs (1 s), within the liveness limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    spi_.open_gate();
    flood_writer.join();
    auto pages_in = [&] {
        size_t last = 0;
        for (const Event& e : spi_.copy()) last += e.kind == Kind::Query && e.is_last;
        return last;
    };
    const bool ended = wait_until([&] { return spi_.count(Kind::Answer) == kEach && pages_in() == kEach; }, 60.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past both time-outs again
    done = true;
    responder.join();
    EXPECT_TRUE(ended) << spi_.count(Kind::Answer) << " orders and " << pages_in() << " queries ended";
    EXPECT_EQ(spi_.count(Kind::OrderTimeout), 0u);
    EXPECT_EQ(spi_.count(Kind::Disconnect), 0u);
    EXPECT_EQ(spi_.count(Kind::Answer), kEach);
    for (uint64_t i = 0; i < kEach; ++i) {
        std::vector<Event> pages;
        for (const Event& e : spi_.copy())
            if (e.kind == Kind::Query && e.id == 300 + i) pages.push_back(e);
        ASSERT_EQ(pages.size(), 2u) << "query " << 300 + i;
        EXPECT_EQ(pages[0].error_type, 0u) << "query " << 300 + i << ": " << pages[0].error_text;
        EXPECT_EQ(pages[1].error_type, 0u) << "query " << 300 + i << ": " << pages[1].error_text;
        EXPECT_FALSE(pages[0].is_last);
        EXPECT_TRUE(pages[1].is_last);
    }
    EXPECT_EQ(spi_.reports.load(), kFlood);
}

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
