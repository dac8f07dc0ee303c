// Request ring and query paging, driven through a framework that records the
// frames it is asked to post and a real timer manager stepped by hand on the
// cached clock. Frames are read and built from the protocol's byte offsets.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "api/messages/ApiDataTableInfo.h"
#include "api/messages/ApiQueryResponseHead.h"
#include "api/messages/QueryRequest.h"
#include "api/messages/TQueryRequest.h"
#include "api/messages/TRequest.h"
#include "api/requests/KApiRequestManager.h"
#include "framework/ApiLocalTime.h"
#include "framework/ApiTimerManager.h"
#include "framework/Framework.h"
#include "framework/ServiceProvider.h"

using namespace nq;
using namespace nq::api;

namespace {

constexpr uint64_t kT0 = 1700000000000ull;
constexpr unsigned long kInterval = 1000;
constexpr uint64_t kSession = 0x123450001ull;

// rd copies through memcpy, so it reads fields at unaligned protocol offsets such as 57 or 63. The
// bytes keep host order.
template <typename T>
T rd(const unsigned char* p, unsigned off) {
    T v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
}
// wr is the write mirror of rd. It stores v at any byte offset, aligned or not.
template <typename T>
void wr(unsigned char* p, unsigned off, T v) {
    std::memcpy(p + off, &v, sizeof v);
}

// A snapshot of one posted message, taken at post time. The tests can inspect it after the ring
// has reused or freed the message.
struct Frame {
    unsigned long session;
    bool delayed;
    std::vector<unsigned char> bytes;  // header then body
    // The code is the low 14 bits of the 64-bit header word at offset 8. A LoginLike frame yields
    // 1030.
    uint32_t code() const { return rd<uint64_t>(bytes.data(), 8) & 0x3fff; }
    // The 20 bits above the code hold the whole frame length, header included. The table-info
    // request gives 129, which is the 64-byte header plus 65 body bytes.
    uint32_t length() const { return (rd<uint64_t>(bytes.data(), 8) >> 14) & 0xfffff; }
    // The body starts right after the fixed 64-byte header that record copies first.
    const unsigned char* body() const { return bytes.data() + 64; }
};

// A Framework that sends nothing. Each message it is handed is copied into frames_, and take()
// later hands those copies to the test.
class RecordingFramework : public Framework {
public:
    // Frames posted directly are marked not delayed. Only delay_post, the hook given to the ring,
    // sets delayed to true.
    void post_message(unsigned long session_id, Message* m) override { record(session_id, m, false); }
    TcpMessageIO* create_message_io() override { return nullptr; }
    unsigned long get_message_handler(Message*) override { return 0; }

    // Copies the 64 header bytes and then len - 64 body bytes, with len read from the header
    // itself. The copy is built outside the lock, and only the push is guarded. The sender and
    // handler threads of the concurrent test post at the same time.
    void record(unsigned long session_id, Message* m, bool delayed) {
        Frame f{session_id, delayed, {}};
        const uint32_t len = frame_length(m->header_);
        f.bytes.assign(m->header_->bytes, m->header_->bytes + 64);
        f.bytes.insert(f.bytes.end(), m->body_, m->body_ + (len - 64));
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(f);
    }
    // Swaps the recorded list out under the lock and leaves it empty. Each call therefore returns
    // only the frames posted since the previous call.
    std::vector<Frame> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Frame> out;
        out.swap(frames_);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<Frame> frames_;
};

// The delayed-post hook passed to KApiRequestManager::create. The cast holds because SetUp creates
// the ring with a RecordingFramework.
void delay_post(Framework* fw, unsigned long session_id, Message* m) {
    static_cast<RecordingFramework*>(fw)->record(session_id, m, true);
}

// Times requests out as the service provider does, and records which of them
// were reported (timed out unanswered).
class RingProvider : public ServiceProvider {
public:
    bool init_log() override { return true; }
    // Ignores other queues, and any timer that fires before SetUp links the ring. on_timeout turns
    // the timer's data back into an entry. An entry that already ended comes back with session 0,
    // and an answered one comes back finished; neither is reported.
    void on_timer(unsigned long queue_id, void* data) override {
        if (queue_id != KApiRequestManager::kTimerQueue || ring == nullptr) return;
        request_info_t info = ring->on_timeout(static_cast<request_info_t*>(data));
        if (info.session_id != 0 && !info.finished) {
            std::lock_guard<std::mutex> lock(mutex);
            reported.push_back(info.request_seq);
            // Reads the row count while the query copy is still held, before release below lets it
            // go.
            if (info.request != nullptr) rows_at_timeout.push_back(info.request->status.rsp_count);
        }
        // Released on every outcome, reported or not, as a handler would.
        KApiRequestManager::release(info);
    }
    KApiRequestManager* ring = nullptr;
    // Guards reported and rows_at_timeout. The timer thread writes them while the test thread
    // reads them through reported().
    std::mutex mutex;
    std::vector<uint64_t> reported;
    std::vector<uint32_t> rows_at_timeout;
};

// Process-lifetime objects, as in the library; reachable for the leak checker.
RecordingFramework* volatile g_fw = nullptr;
RingProvider* volatile g_provider = nullptr;
ApiTimerManager* volatile g_timers = nullptr;
KApiRequestManager* volatile g_ring = nullptr;

// Each test builds a fresh framework, provider, timer manager and ring. None of them is deleted;
// the globals above keep them reachable.
class RingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is set before anything is created, so the first requests arm their timers at
        // kT0 and fall due at kT0 + kInterval.
        ApiLocalTime::set_mono_ms(kT0);
        fw = new RecordingFramework();
        provider = new RingProvider();
        timers = new ApiTimerManager(provider);
        // The queue must exist before requests are sent. RefusesWithoutTimerOrRequest shows that a
        // ring whose manager lacks this queue refuses every send.
        ASSERT_TRUE(timers->create_timer_queue(KApiRequestManager::kTimerQueue, kInterval));
        ring = KApiRequestManager::create(fw, timers, delay_post);
        ASSERT_NE(ring, nullptr);
        // The provider learns of the ring only now. Until then on_timer returns early.
        provider->ring = ring;
        g_fw = fw;
        g_provider = provider;
        g_timers = timers;
        g_ring = ring;
    }
    // Runs one round of the timer threads at clock `at`.
    void fire(uint64_t at) {
        // The clock moves first, so timers whose time has come fire in check_timer_proc and reach
        // the provider's on_timer. The tests expect both reports and tail moves to be visible
        // after this one round.
        ApiLocalTime::set_mono_ms(at);
        timers->check_timer_proc();
        timers->recycle_timer_proc();
    }
    // trylock succeeds only if no ring call left the mutex held, and the lock is dropped at once.
    // The test uses this after refused sends to show the failure paths unlock.
    bool mutex_free() {
        if (pthread_mutex_trylock(&ring->mutex) != 0) return false;
        pthread_mutex_unlock(&ring->mutex);
        return true;
    }
    // Returns a copy taken under the provider's lock, so the test compares it without racing the
    // timer thread.
    std::vector<uint64_t> reported() {
        std::lock_guard<std::mutex> lock(provider->mutex);
        return provider->reported;
    }

    RecordingFramework* fw = nullptr;
    RingProvider* provider = nullptr;
    ApiTimerManager* timers = nullptr;
    KApiRequestManager* ring = nullptr;
};

using LoginLike = TRequest<1030>;
using OrderQuery = TQueryRequest<1475>;

// Builds a 125-byte table-info body: seq at 16, the sub-table count at 57, and end i at 61 + 4*i.
// For ends {2, 3}, 2 goes at 61 and 3 at 65. The buffer has room for 16 ends, since 61 + 64 = 125.
std::vector<unsigned char> table_info_body(uint64_t seq, uint32_t sub_tables, std::vector<uint32_t> ends) {
    std::vector<unsigned char> b(125, 0);
    wr<uint64_t>(b.data(), 16, seq);
    wr<uint32_t>(b.data(), 57, sub_tables);
    for (size_t i = 0; i < ends.size(); ++i) wr<uint32_t>(b.data(), 61 + 4 * unsigned(i), ends[i]);
    return b;
}
// Points at offset 57, where the sub-table count begins, which is the part
// on_query_data_table_info is given.
const api_data_table_info_t* as_info(const std::vector<unsigned char>& b) {
    return reinterpret_cast<const api_data_table_info_t*>(b.data() + 57);
}

// A page of `count` rows of sub-table `table` ending before next_ref: it
// was asked for from next_ref - count (0 when that is below 0).
std::vector<unsigned char> page_body(uint64_t seq, uint16_t table, uint32_t count, uint32_t next_ref) {
    // Table at 57, start reference at 63, row count at 71, next reference at 75. page_body(0, 1,
    // 2, 3) starts at 1. A count larger than next_ref clamps the start to 0: page_body(s, 0, 1, 0)
    // starts at 0 as well.
    std::vector<unsigned char> b(84, 0);
    wr<uint64_t>(b.data(), 16, seq);
    wr<uint16_t>(b.data(), 57, table);
    wr<uint32_t>(b.data(), 63, next_ref >= count ? next_ref - count : 0);
    wr<uint32_t>(b.data(), 71, count);
    wr<uint32_t>(b.data(), 75, next_ref);
    wr<uint32_t>(b.data(), 79, 16);
    return b;
}
// Unlike as_info, the page head is the whole body from offset 0.
const api_query_response_head_t* as_page(const std::vector<unsigned char>& b) {
    return reinterpret_cast<const api_query_response_head_t*>(b.data());
}

struct PageAsk {
    uint16_t table;
    uint32_t count, reference, end;
};
// Reads a sent page request: table at body 57, count at 59, reference at 63, end at 67.
PageAsk ask_of(const Frame& f) {
    return {rd<uint16_t>(f.body(), 57), rd<uint32_t>(f.body(), 59), rd<uint32_t>(f.body(), 63),
            rd<uint32_t>(f.body(), 67)};
}

// --- ring admission -------------------------------------------------------

TEST_F(RingTest, AdmitsUpTo65535AndWrapsSequencesIntoReusedSlots) {
    LoginLike req;
    // Request id 77 at body offset 8. The answer below must return it as request_id.
    wr<uint64_t>(req.body(), 8, 77);
    // The ring writes the sequence number into the caller's request at offset 16. The first one is
    // 0 in a fresh ring.
    ASSERT_TRUE(ring->send_request(kSession, &req));
    std::vector<Frame> sent = fw->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].session, kSession);
    EXPECT_EQ(sent[0].code(), 1030u);
    EXPECT_EQ(rd<uint64_t>(sent[0].body(), 0), kSession);
    EXPECT_EQ(rd<uint64_t>(sent[0].body(), 16), 0u);

    // One millisecond later than seq 0, so fire(kT0 + kInterval) below finds only seq 0 due.
    ApiLocalTime::set_mono_ms(kT0 + 1);
    // Seqs 1 to 65534 bring 65535 requests outstanding. The next send and delayed send are both
    // refused, nothing is posted, and the lock is left free.
    for (uint64_t seq = 1; seq < 65535; ++seq) {
        ASSERT_TRUE(ring->send_request(kSession, &req)) << seq;
        ASSERT_EQ(rd<uint64_t>(req.body(), 16), seq);
    }
    EXPECT_EQ(fw->take().size(), 65534u);
    EXPECT_FALSE(ring->send_request(kSession, &req)) << "the 65536th outstanding request";
    EXPECT_FALSE(ring->delay_send_request(kSession, &req));
    EXPECT_TRUE(fw->take().empty());
    EXPECT_TRUE(mutex_free());

    // The oldest times out and is swept: one place frees up.
    fire(kT0 + kInterval);
    EXPECT_EQ(reported(), std::vector<uint64_t>{0});
    EXPECT_EQ(ring->tail, 1u);
    // The place freed by seq 0 takes the delayed send, as seq 65535, posted through delay_post.
    // The ring is then full again, so the plain send after it is refused.
    ASSERT_TRUE(ring->delay_send_request(kSession, &req));
    EXPECT_EQ(rd<uint64_t>(req.body(), 16), 65535u);
    sent = fw->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].delayed);
    EXPECT_FALSE(ring->send_request(kSession, &req));

    // Seqs 1 to 65534 fall due now and the tail moves to 65535. That delayed request was armed at
    // kT0 + kInterval and is not yet due.
    fire(kT0 + 1 + kInterval);
    EXPECT_EQ(ring->tail, 65535u);
    // Seq 65536 lands in slot 0, the slot seq 0 once held, as the next assertions check.
    ASSERT_TRUE(ring->send_request(kSession, &req));
    EXPECT_EQ(rd<uint64_t>(req.body(), 16), 65536u);
    ASSERT_NE(ring->slots[0], nullptr);
    EXPECT_EQ(ring->slots[0]->request_seq, 65536u);

    // An answer carrying the old number of the same slot is stale; the live
    // one completes, and so does nothing for numbers never issued.
    EXPECT_EQ(ring->on_request_response(0).timed_out, 1);
    EXPECT_EQ(ring->on_request_response(65536 + 65536).timed_out, 1);
    request_info_t live = ring->on_request_response(65536);
    EXPECT_EQ(live.timed_out, 0);
    EXPECT_EQ(live.finished, 1);
    EXPECT_EQ(live.request_id, 77u);
    EXPECT_EQ(live.desire_response, 1031u);
    // These are seq 0 plus seqs 1 to 65534. 65535 is still pending and 65536 was answered.
    EXPECT_EQ(reported().size(), 65535u);
}

TEST_F(RingTest, RefusesWithoutTimerOrRequestAndKeepsTheLockFree) {
    LoginLike req;
    EXPECT_FALSE(ring->send_request(kSession, nullptr));
    EXPECT_FALSE(ring->send_query_request(kSession, nullptr));

    // A timer manager with no kTimerQueue. create still succeeds, but each send below fails, head
    // stays 0 and nothing is posted.
    ApiTimerManager* no_queue = new ApiTimerManager(provider);
    KApiRequestManager* bare = KApiRequestManager::create(fw, no_queue, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->send_request(kSession, &req));
    EXPECT_FALSE(bare->delay_send_request(kSession, &req));
    OrderQuery q;
    EXPECT_FALSE(bare->send_query_request(kSession, &q));  // copy made, then freed
    EXPECT_EQ(bare->head, 0u);
    EXPECT_TRUE(fw->take().empty());
    EXPECT_EQ(pthread_mutex_trylock(&bare->mutex), 0);
    pthread_mutex_unlock(&bare->mutex);
    std::free(bare);
    delete no_queue;
}

TEST_F(RingTest, FullRingRefusesQueryAndFreesItsCopy) {
    LoginLike req;
    // The clock never moves in this test, so none of the 65535 requests time out and the ring
    // stays full.
    for (uint64_t i = 0; i < 65535; ++i) ASSERT_TRUE(ring->send_request(kSession, &req));
    fw->take();
    OrderQuery q;
    EXPECT_FALSE(ring->send_query_request(kSession, &q));
    EXPECT_TRUE(fw->take().empty());
    EXPECT_TRUE(mutex_free());
    // The leak checker of the sanitizer build sees a copy that was not freed.
}

// --- answers, timeouts, late answers ---------------------------------------

TEST_F(RingTest, AnswerBeforeTimeoutWinsAndLateAnswerIsDropped) {
    LoginLike answered, forgotten;
    ASSERT_TRUE(ring->send_request(kSession, &answered));
    ASSERT_TRUE(ring->send_request(kSession, &forgotten));

    // The answer to seq 0 finishes it in time and carries its session.
    request_info_t a = ring->on_request_response(0);
    EXPECT_EQ(a.finished, 1);
    EXPECT_EQ(a.timed_out, 0);
    EXPECT_EQ(a.session_id, kSession);
    // A repeated answer still finds the entry, finished.
    a = ring->on_error(0);
    EXPECT_EQ(a.finished, 1);
    EXPECT_EQ(a.timed_out, 0);
    EXPECT_FALSE(ring->set_finished_no_lock(0));

    // One millisecond short of the time-out, so neither timer fires yet.
    fire(kT0 + kInterval - 1);
    EXPECT_TRUE(reported().empty()) << "not due yet";
    // Both timers fire at kT0 + kInterval, but only seq 1 is reported; seq 0 was finished.
    fire(kT0 + kInterval);
    EXPECT_EQ(reported(), std::vector<uint64_t>{1}) << "only the unanswered one, once";
    fire(kT0 + 3 * kInterval);
    EXPECT_EQ(reported().size(), 1u);

    // Both entries have ended and been swept. A late answer gets a timed-out result with no
    // session and no request, and the tail has moved past both.
    request_info_t late = ring->on_request_response(1);
    EXPECT_EQ(late.timed_out, 1);
    EXPECT_EQ(late.session_id, 0u);
    EXPECT_EQ(late.request, nullptr);
    EXPECT_EQ(ring->tail, 2u);
    EXPECT_EQ(ring->slots[0], nullptr);
    EXPECT_EQ(ring->slots[1], nullptr);
}

TEST_F(RingTest, TimeoutOfTheSameEntryIsReportedOnce) {
    LoginLike req;
    ASSERT_TRUE(ring->send_request(kSession, &req));
    request_info_t* entry = ring->slots[0];
    // The slot's entry is the pointer the timer hands to on_timeout. The second call with it comes
    // back ended, so a repeated timer callback cannot report twice.
    request_info_t first = ring->on_timeout(entry);
    EXPECT_EQ(first.session_id, kSession);
    request_info_t again = ring->on_timeout(entry);
    EXPECT_EQ(again.session_id, 0u);
    EXPECT_EQ(again.timed_out, 1);
}

// A request that times out while one ahead of it keeps the tail (its
// time-out put off into a later timer, as the provider does while an answer
// may still wait) leaves nothing in the ring that points into its fired
// timer: that timer is recycled and armed again for later requests, and the
// tail still passes it once the one ahead ends.
TEST_F(RingTest, ATimeOutBehindOnePutOffLeavesNoSlotOnItsRecycledTimer) {
    LoginLike req;
    ASSERT_TRUE(ring->send_request(kSession, &req));  // 0, put off below
    ApiLocalTime::set_mono_ms(kT0 + 10);
    ASSERT_TRUE(ring->send_request(kSession, &req));  // 1
    ApiLocalTime::set_mono_ms(kT0 + 500);
    // At kT0 + 500, seq 0 moves into a new timer due at kT0 + 500 + kInterval. Its first timer
    // stays in the queue.
    ASSERT_TRUE(ring->put_off(ring->slots[0], KApiRequestManager::kTimerQueue, nullptr, 0));

    // At kT0 + 1010, seq 0's first timer and seq 1's timer fire. Only seq 1 is reported, and the
    // tail stays at 0 because seq 0 is still live.
    fire(kT0 + 10 + kInterval);  // 0's first timer (left behind) and 1's
    EXPECT_EQ(reported(), std::vector<uint64_t>{1});
    EXPECT_EQ(ring->tail, 0u);
    // The fired timers are recycled and armed again for new requests.
    ASSERT_TRUE(ring->send_request(kSession, &req));  // 2
    ASSERT_TRUE(ring->send_request(kSession, &req));  // 3
    EXPECT_EQ(ring->on_request_response(1).session_id, 0u) << "1 is over";

    // At kT0 + 1500, seq 0 is reported and the tail passes 0 and the already ended 1, stopping at
    // the live 2.
    fire(kT0 + 500 + kInterval);  // 0's timer after the put-off
    EXPECT_EQ(reported(), (std::vector<uint64_t>{1, 0}));
    EXPECT_EQ(ring->tail, 2u) << "the tail passes both ended requests";
    // Seqs 2 and 3 time out long before this, so the tail reaches head at 4.
    fire(kT0 + 20 * kInterval);
    EXPECT_EQ(ring->tail, 4u);
    EXPECT_EQ(ring->tail, ring->head);
}

// --- paging ---------------------------------------------------------------

TEST_F(RingTest, QueryForAllRowsWalksSubTablesAfterTableInfo) {
    OrderQuery q;
    wr<uint64_t>(q.body(), 8, 901);      // request id
    wr<uint64_t>(q.body(), 24, 0x2424);  // login account index
    wr<uint64_t>(q.body(), 33, 0x3333);  // trade account index
    // With no reference yet, the first frame sent is the table-info request, code 1041 of 129
    // bytes. It carries the session, request id, seq, both account indexes with a zero byte
    // between them at 32, and the query's own code 1475 at 57.
    ASSERT_TRUE(ring->send_query_request(kSession, &q));
    EXPECT_EQ(rd<uint64_t>(q.body(), 16), 0u);
    std::vector<Frame> sent = fw->take();
    ASSERT_EQ(sent.size(), 1u);
    const Frame& info_req = sent[0];
    EXPECT_EQ(info_req.code(), 1041u);
    EXPECT_EQ(info_req.length(), 129u);
    EXPECT_EQ(info_req.session, kSession);
    EXPECT_EQ(rd<uint64_t>(info_req.body(), 0), kSession);
    EXPECT_EQ(rd<uint64_t>(info_req.body(), 8), 901u);
    EXPECT_EQ(rd<uint64_t>(info_req.body(), 16), 0u);
    EXPECT_EQ(rd<uint64_t>(info_req.body(), 24), 0x2424u);
    EXPECT_EQ(info_req.body()[32], 0);
    EXPECT_EQ(rd<uint64_t>(info_req.body(), 33), 0x3333u);
    EXPECT_EQ(rd<uint64_t>(info_req.body(), 57), 1475u);

    // Two sub-tables ending at 2 and 3. The query is not finished, and its first page request asks
    // table 0 from 0 up to end 2, with count 0.
    auto info = table_info_body(0, 2, {2, 3});
    request_info_t r = ring->on_query_data_table_info(0, fw, as_info(info));
    EXPECT_EQ(r.finished, 0);
    ASSERT_NE(r.request, nullptr);
    KApiRequestManager::release(r);

    struct Step {
        uint16_t answer_table;
        uint32_t count, next_ref;
        bool finished;
        PageAsk next;  // expected next page request when not finished
    };
    sent = fw->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code(), 1475u);
    // Every page request is a 64-byte header plus a 104-byte body.
    EXPECT_EQ(sent[0].length(), 64u + 104u);
    EXPECT_EQ(rd<uint64_t>(sent[0].body(), 16), 0u);
    PageAsk a = ask_of(sent[0]);
    EXPECT_EQ(a.table, 0);
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.reference, 0u);
    EXPECT_EQ(a.end, 2u);
    // Each step answers the page just asked for. Table 0 reaching its end 2 moves the ask to table
    // 1 from 0 with end 3. A page ending at 2 there asks from 2. The last row reaches end 3 of the
    // last table and finishes the query with 2 + 2 + 1 = 5 rows.
    const Step steps[] = {
        {0, 2, 2, false, {1, 0, 0, 3}},
        {1, 2, 2, false, {1, 0, 2, 3}},
        {1, 1, 3, true, {}},
    };
    for (const Step& s : steps) {
        auto page = page_body(0, s.answer_table, s.count, s.next_ref);
        request_info_t p = ring->on_query_response(0, fw, as_page(page));
        EXPECT_EQ(p.timed_out, 0);
        EXPECT_EQ(p.finished, s.finished ? 1 : 0);
        sent = fw->take();
        if (s.finished) {
            EXPECT_TRUE(sent.empty());
            ASSERT_NE(p.request, nullptr);
            EXPECT_EQ(p.request->status.rsp_count, 5u);
        } else {
            ASSERT_EQ(sent.size(), 1u);
            PageAsk n = ask_of(sent[0]);
            EXPECT_EQ(n.table, s.next.table);
            EXPECT_EQ(n.count, s.next.count);
            EXPECT_EQ(n.reference, s.next.reference);
            EXPECT_EQ(n.end, s.next.end);
        }
        KApiRequestManager::release(p);
    }
    // After the last page no paging step runs.
    auto extra = page_body(0, 1, 1, 4);
    request_info_t x = ring->on_query_response(0, fw, as_page(extra));
    EXPECT_EQ(x.finished, 1);
    EXPECT_TRUE(fw->take().empty());
    KApiRequestManager::release(x);
    // The finished query's timer falls due here and is not reported.
    fire(kT0 + kInterval);
    EXPECT_TRUE(reported().empty());
}

TEST_F(RingTest, PagedReferenceContinuesWithoutTableInfo) {
    // Table 0 already sits at its end 5, and table 1 sits at position 1 of end 4. The first ask
    // can therefore go straight to table 1, for the 2 rows given to the query.
    trv_page_query_reference_t ref;
    std::memset(&ref, 0, sizeof ref);
    ref.sub_table_num = 2;
    ref.sub_table_end_points[0] = 5;
    ref.sub_table_end_points[1] = 4;
    ref.positions[0] = 5;
    ref.positions[1] = 1;
    OrderQuery q(2, &ref);
    ASSERT_TRUE(ring->send_query_request(kSession, &q));
    std::vector<Frame> sent = fw->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code(), 1475u);
    PageAsk a = ask_of(sent[0]);
    EXPECT_EQ(a.table, 1);
    EXPECT_EQ(a.count, 2u);
    EXPECT_EQ(a.reference, 1u);
    EXPECT_EQ(a.end, 4u);

    // The page covers rows 1 to 3 of table 1. Two rows meet the 2 asked for, so the query
    // finishes, and table 1's position in the reference moves to 3.
    auto page = page_body(0, 1, 2, 3);
    request_info_t p = ring->on_query_response(0, fw, as_page(page));
    EXPECT_EQ(p.finished, 1) << "req_count rows received";
    EXPECT_TRUE(fw->take().empty());
    ASSERT_NE(p.request, nullptr);
    EXPECT_EQ(p.request->status.rsp_count, 2u);
    EXPECT_EQ(p.request->status.reference.positions[1], 3u);
    KApiRequestManager::release(p);
}

TEST_F(RingTest, ShortReferenceAsksForTableInfo) {
    // A reference giving one sub-table, for a query asking 2 rows, is not paged from. The ring
    // sends the table-info request (1041) first.
    trv_page_query_reference_t ref;
    std::memset(&ref, 0, sizeof ref);
    ref.sub_table_num = 1;
    ref.sub_table_end_points[0] = 3;
    ref.positions[0] = 2;
    OrderQuery q(2, &ref);
    ASSERT_TRUE(ring->send_query_request(kSession, &q));
    std::vector<Frame> sent = fw->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code(), 1041u);
}

// Zero sub-tables give nothing to page: the query finishes at once and no page request is sent.
TEST_F(RingTest, EmptyTableInfoFinishesWithoutPageRequest) {
    OrderQuery q;
    ASSERT_TRUE(ring->send_query_request(kSession, &q));
    fw->take();
    auto info = table_info_body(0, 0, {});
    request_info_t r = ring->on_query_data_table_info(0, fw, as_info(info));
    EXPECT_EQ(r.finished, 1);
    EXPECT_TRUE(fw->take().empty());
    KApiRequestManager::release(r);
}

TEST_F(RingTest, PageThatDoesNotAdvanceEndsItsSubTable) {
    OrderQuery q;
    ASSERT_TRUE(ring->send_query_request(kSession, &q));
    const uint64_t seq = rd<uint64_t>(q.body(), 16);
    fw->take();
    // Both sub-tables end at 4, so the first ask is table 0 from 0.
    auto info = table_info_body(seq, 2, {4, 4});
    request_info_t r = ring->on_query_data_table_info(seq, fw, as_info(info));
    KApiRequestManager::release(r);
    ASSERT_EQ(ask_of(fw->take().at(0)).table, 0);

    // The page asked for, with its reference not past the position.
    auto page = page_body(seq, 0, 1, 0);
    request_info_t p = ring->on_query_response(seq, fw, as_page(page));
    std::vector<Frame> sent = fw->take();
    ASSERT_EQ(sent.size(), 1u);
    PageAsk n = ask_of(sent[0]);
    EXPECT_EQ(n.table, 1) << "the same page must not be asked again";
    EXPECT_EQ(n.reference, 0u);
    EXPECT_EQ(p.finished, 0);
    KApiRequestManager::release(p);

    // The same fault on the last sub-table ends the query.
    auto stuck = page_body(seq, 1, 0, 0);
    p = ring->on_query_response(seq, fw, as_page(stuck));
    EXPECT_EQ(p.finished, 1);
    EXPECT_TRUE(fw->take().empty());
    KApiRequestManager::release(p);
}

// An answer that is not the one the query waits for (a page of another
// sub-table or one out of range, an earlier page again, a page from another
// position, a data-table information once pages are asked for) comes back
// stale: not delivered, nothing asked, nothing counted or moved, and the
// query goes on with the page it asked for.
TEST_F(RingTest, AnswersTheQueryDoesNotWaitForAreDroppedAndTheQueryGoesOn) {
    // After the first page (table 0, rows 0 to 2), the query waits for table 0 from 2. The page
    // cases miss that: table 1, table 16 beyond the 2 listed, a page starting at 0, or a page
    // starting at 3 (1 row ending at 4). The last case repeats the table-info answer.
    struct Case {
        const char* what;
        uint16_t table;
        uint32_t count, next_ref;
        bool table_info;
    } cases[] = {
        {"another sub-table", 1, 1, 1, false},
        {"table index out of range", 16, 1, 1, false},
        {"the first page again", 0, 2, 2, false},
        {"a page from another position", 0, 1, 4, false},
        {"the data-table information again", 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        OrderQuery q;
        ASSERT_TRUE(ring->send_query_request(kSession, &q)) << c.what;
        const uint64_t seq = rd<uint64_t>(q.body(), 16);
        fw->take();
        auto info = table_info_body(seq, 2, {4, 4});
        request_info_t r = ring->on_query_data_table_info(seq, fw, as_info(info));
        KApiRequestManager::release(r);
        fw->take();
        auto first = page_body(seq, 0, 2, 2);
        request_info_t p = ring->on_query_response(seq, fw, as_page(first));
        ASSERT_EQ(p.timed_out, 0) << c.what;
        KApiRequestManager::release(p);
        ASSERT_EQ(ask_of(fw->take().at(0)).reference, 2u) << c.what;

        auto stray = page_body(seq, c.table, c.count, c.next_ref);
        p = c.table_info ? ring->on_query_data_table_info(seq, fw, as_info(info))
                         : ring->on_query_response(seq, fw, as_page(stray));
        // The stray answer returns timed out with no request, and nothing is posted.
        EXPECT_EQ(p.timed_out, 1) << c.what;
        EXPECT_EQ(p.request, nullptr) << c.what;
        EXPECT_TRUE(fw->take().empty()) << c.what;
        KApiRequestManager::release(p);

        // The awaited page, rows 2 to 4 of table 0. The count reaches 2 + 2 = 4 with the stray not
        // counted but recorded as dropped, and table 0 reaching its end 4 sends the ask on to
        // table 1.
        auto second = page_body(seq, 0, 2, 4);
        p = ring->on_query_response(seq, fw, as_page(second));
        ASSERT_EQ(p.timed_out, 0) << c.what;
        ASSERT_NE(p.request, nullptr) << c.what;
        EXPECT_EQ(p.request->status.rsp_count, 4u) << c.what;
        EXPECT_EQ(p.request->status.dropped, 1u) << c.what;
        EXPECT_EQ(p.finished, 0) << c.what;
        KApiRequestManager::release(p);
        const std::vector<Frame> sent = fw->take();
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(ask_of(sent[0]).table, 1) << c.what << ": on to the next sub-table";
    }
}

// Each page the query asks for has the whole time-out: its timer is armed
// again with every page request, the request moves into the new timer, and
// the timers it left behind change nothing when they fire.
TEST_F(RingTest, EachPageRequestArmsTheTimeOutAgain) {
    OrderQuery q;
    ASSERT_TRUE(ring->send_query_request(kSession, &q));
    const uint64_t seq = rd<uint64_t>(q.body(), 16);
    ASSERT_NE(ring->slots[seq & ring->mask], nullptr);
    // The entry was first armed at kT0, when the query was sent. The test reads its armed_live
    // through the slot pointer.
    EXPECT_EQ(reinterpret_cast<request_timer_t*>(ring->slots[seq & ring->mask])->armed_live, kT0)
        << "due against the clock of its session (here, without a transport, the monotonic one)";

    ApiLocalTime::set_mono_ms(kT0 + 600);
    auto info = table_info_body(seq, 1, {6});
    request_info_t r = ring->on_query_data_table_info(seq, fw, as_info(info));
    KApiRequestManager::release(r);
    // The table-info answer at kT0 + 600 and this page at kT0 + 1500 each send a page request.
    // Each one rearms the time-out, so armed_live ends at kT0 + 1500.
    ApiLocalTime::set_mono_ms(kT0 + 1500);
    auto page = page_body(seq, 0, 2, 2);
    r = ring->on_query_response(seq, fw, as_page(page));
    KApiRequestManager::release(r);
    EXPECT_EQ(reinterpret_cast<request_timer_t*>(ring->slots[seq & ring->mask])->armed_live, kT0 + 1500);

    // The timers left at kT0 and kT0 + 600 fire here and report nothing. The live one is one
    // millisecond short of due.
    fire(kT0 + kInterval);
    fire(kT0 + 600 + kInterval);
    fire(kT0 + 1500 + kInterval - 1);
    EXPECT_TRUE(reported().empty()) << "a page asked for less than a time-out ago";
    EXPECT_EQ(ring->tail, 0u);
    // Only the timer armed at kT0 + 1500 reports the query. The tail then passes it, and later
    // rounds add nothing.
    fire(kT0 + 1500 + kInterval);
    EXPECT_EQ(reported(), std::vector<uint64_t>{seq});
    EXPECT_EQ(ring->tail, seq + 1);
    fire(kT0 + 5 * kInterval);
    EXPECT_EQ(reported().size(), 1u);
}

TEST_F(RingTest, QueryCopyOutlivesTimeoutWhileAHandlerHoldsIt) {
    OrderQuery q;
    ASSERT_TRUE(ring->send_query_request(kSession, &q));
    auto info = table_info_body(0, 1, {10});
    request_info_t r = ring->on_query_data_table_info(0, fw, as_info(info));
    KApiRequestManager::release(r);
    // Four rows of a table ending at 10, so the query is still open while the test holds it.
    auto page = page_body(0, 0, 4, 4);
    request_info_t held = ring->on_query_response(0, fw, as_page(page));
    ASSERT_NE(held.request, nullptr);
    EXPECT_EQ(held.finished, 0);

    // The time-out reports the query and records 4 rows, then releases its own hold. The copy
    // stays readable through held until release below clears held.request.
    fire(kT0 + kInterval);  // timeout reported and released meanwhile
    EXPECT_EQ(reported(), std::vector<uint64_t>{0});
    {
        std::lock_guard<std::mutex> lock(provider->mutex);
        EXPECT_EQ(provider->rows_at_timeout, std::vector<uint32_t>{4});
    }
    // Still readable by the handler that holds it (the sanitizer build checks).
    EXPECT_EQ(held.request->status.rsp_count, 4u);
    EXPECT_EQ(held.request->status.reference.positions[0], 4u);
    KApiRequestManager::release(held);
    EXPECT_EQ(held.request, nullptr);

    // The entry has ended, so the same page again comes back timed out with no request.
    request_info_t late = ring->on_query_response(0, fw, as_page(page));
    EXPECT_EQ(late.timed_out, 1);
    EXPECT_EQ(late.request, nullptr);
}

// Handlers, senders and the timer thread at once: every request ends exactly
// once (answered in time or reported as timed out), and no query copy is read
// after it was freed.
TEST_F(RingTest, ConcurrentAnswersAndTimeoutsEndEachRequestOnce) {
    constexpr uint64_t kQueries = 3000;
    std::atomic<uint64_t> sent{0};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> answered{0};
    std::vector<uint8_t> ended(kQueries, 0);

    std::thread timer([&] {
        // The clock steps 7 ms per round, so a request not answered within about 143 rounds times
        // out. The final round, far past the time-out, sweeps whatever is still pending.
        uint64_t now = kT0;
        while (!stop.load()) {
            now += 7;
            fire(now);
            std::this_thread::yield();
        }
        fire(now + 10 * kInterval);
    });
    std::thread sender([&] {
        for (uint64_t i = 0; i < kQueries; ++i) {
            OrderQuery q;
            while (!ring->send_query_request(kSession, &q)) std::this_thread::yield();
            sent.store(i + 1);
        }
    });
    std::thread handler([&] {
        // The sender is the only one sending and seqs start at 0, so the handler's counter names
        // the same request the ring numbered.
        uint64_t seq = 0;
        while (seq < kQueries) {
            if (seq >= sent.load()) {
                std::this_thread::yield();
                continue;
            }
            // One sub-table of 3 rows and one page of exactly those 3 rows, so an answer that
            // arrives before the time-out finishes the query.
            auto info = table_info_body(seq, 1, {3});
            request_info_t r = ring->on_query_data_table_info(seq, fw, as_info(info));
            KApiRequestManager::release(r);
            auto page = page_body(seq, 0, 3, 3);
            request_info_t p = ring->on_query_response(seq, fw, as_page(page));
            // Counts only answers that ended the request. A query that already timed out returns
            // timed_out and is counted through reported() instead.
            if (!p.timed_out && p.finished) {
                EXPECT_EQ(p.request->status.rsp_count, 3u);
                ended[seq]++;
                answered++;
            }
            KApiRequestManager::release(p);
            // Discards the page requests these answers posted, since the test does not check them.
            fw->take();
            ++seq;
        }
    });
    sender.join();
    handler.join();
    stop.store(true);
    timer.join();

    // Adds the timed-out reports to the answers. Each seq must end exactly once, whichever way it
    // ended.
    for (uint64_t s : reported()) {
        ASSERT_LT(s, kQueries);
        ended[s]++;
    }
    for (uint64_t i = 0; i < kQueries; ++i) EXPECT_EQ(ended[i], 1) << i;
    // After the final sweep no entry is left between tail and head.
    EXPECT_EQ(ring->tail, ring->head);
}

}  // namespace
