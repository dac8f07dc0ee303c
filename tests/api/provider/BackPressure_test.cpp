// A report callback slower than the counter: the counter floods one session
// with more reports than the report worker's queue holds. Nothing is lost or
// repeated, no healthy session is dropped, orders of another session still
// end in their answer, and a session lost with reports queued reports its
// loss after them.
//
// The queues are made with 1024 slots (the fewest a queue takes) instead of
// 2^20, so that a flood fills them in a moment; the gateways are the test's
// own sockets (TradeSessionFixture), which send the flood, the answers and
// the heartbeats themselves.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "TradeSessionFixture.h"
#include "api/security/OrderXid.h"
#include "framework/ApiServiceWorker.h"
#include "support/SampleOrder.h"

namespace trv_test { namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint64_t kFlood = 10000;
#else
constexpr uint64_t kFlood = 30000;
#endif
constexpr unsigned long kQueueSlots = 1024;
constexpr int kHeartbeatEveryMs = 300;

int64_t now_ms() { return mono_now_ms(); }

Bytes heartbeat_frame() { return testpeer::make_frame(2, 72); }

uint64_t seq_of(const void* record) {
    return testpeer::get_u64(static_cast<const unsigned char*>(record), kReportIdAt + 1 - kRecordAt);
}
uint64_t xid_of(const void* record) {
    return testpeer::get_u64(static_cast<const unsigned char*>(record), kXidAt - kRecordAt);
}

struct FloodSpi : nq::TRVTradeSpi {
    // Each trade report call sleeps call_ms; the first call made before
    // slow_until also sleeps until then.
    std::atomic<int64_t> slow_until{0};
    std::atomic<int> call_ms{0};
    std::vector<std::atomic<uint32_t>> reports = std::vector<std::atomic<uint32_t>>(kFlood);
    std::atomic<uint64_t> delivered{0};
    std::atomic<uint64_t> out_of_range{0};
    std::atomic<uint64_t> after_loss{0};  // reports of a session after its on_disconnect
    std::atomic<int> disconnects{0};
    std::atomic<uint64_t> lost_id{0};
    // Per order sequence: answers, refusals, time-outs.
    static constexpr size_t kOrders = 4096;
    std::vector<std::atomic<uint32_t>> answers = std::vector<std::atomic<uint32_t>>(kOrders);
    std::atomic<uint64_t> timeouts{0};

    void on_trade_report(uint64_t session_id, const nq::trv_msg_desc_t*, const nq::trv_trade_report_t* r) override {
        if (lost_id.load() == session_id) after_loss++;
        const uint64_t seq = seq_of(r);
        if (seq < kFlood)
            reports[seq]++;
        else
            out_of_range++;
        delivered++;
        const int64_t until = slow_until.load();
        if (until != 0 && now_ms() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(until - now_ms()));
        }
        if (int ms = call_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    void on_order_response(uint64_t, const nq::trv_msg_desc_t*, const nq::trv_order_response_t* r) override {
        answers[nq::api::xid_sequence(xid_of(r)) % kOrders]++;
    }
    void on_order_timeout(uint64_t, uint64_t) override { timeouts++; }
    void on_order_error_response(uint64_t, const nq::trv_msg_desc_t*,
                                 const nq::trv_order_error_response_t* r) override {
        answers[nq::api::xid_sequence(xid_of(r)) % kOrders]++;
    }
    void on_disconnect(uint64_t session_id) override {
        lost_id = session_id;
        disconnects++;
    }
};

class BackPressure : public TradeSessionFixture {
protected:
    void configure(nq::TRVTradeConfig* config) override {
        // Shorter than the slow phase: an answer that waits behind the
        // backlog must not be taken for a missing one.
        config->set_order_timeout(2);
        nq::api::ApiServiceWorker::queue_slots_ = kQueueSlots;
    }
    nq::TRVTradeSpi* callback() override { return &flood_spi_; }

    TradeSession trade_session(const char* account) {
        TradeSession t = open_session(nq::ApiType::TRADE, account);
        if (t.id != 0) session(t.id)->trade_spi.store(&flood_spi_);
        return t;
    }

    // Writes a flood of `count` trade reports to `fd` in batches,
    // with a heartbeat between batches now and then; blocks while the
    // library does not read the session (that is the back-pressure).
    static void flood(int fd, uint64_t count) {
        Bytes batch;
        int64_t beat = now_ms();
        for (uint64_t seq = 0; seq < count; ++seq) {
            const Bytes f = report_frame(nq::TRADE_REPORT_PUSH, 'A', seq, 0);
            batch.insert(batch.end(), f.begin(), f.end());
            if (batch.size() >= 16384 || seq + 1 == count) {
                if (now_ms() - beat >= kHeartbeatEveryMs) {
                    const Bytes h = heartbeat_frame();
                    batch.insert(batch.end(), h.begin(), h.end());
                    beat = now_ms();
                }
                ASSERT_TRUE(testpeer::send_all(fd, batch.data(), batch.size()));
                batch.clear();
            }
        }
    }

    FloodSpi flood_spi_;
};

// A flood larger than the queue to session A, whose callback is stuck for
// longer than the liveness limit and then fast, while session B sends an
// order every 20 ms and the counter answers each at once. No session is
// lost, every report arrives once, and every order of B ends in its answer
// (none in on_order_timeout, though the answers wait longer than the order
// time-out behind A's backlog).
TEST_F(BackPressure, SlowCallbackUnderFloodLosesNothingAndDropsNoSession) {
    TradeSession a = trade_session("acc001");
    TradeSession b = trade_session("acc002");
    ASSERT_NE(a.id, 0u);
    ASSERT_NE(b.id, 0u);
    authorise(&b);
    const int64_t slow_until = now_ms() + 7000;  // longer than the 5 s liveness limit
    flood_spi_.slow_until = slow_until;

    std::atomic<bool> flooded{false};
    std::atomic<bool> done{false};
    std::thread a_peer([&] {
        flood(a.peer, kFlood);
        flooded = true;
        while (!done) {
            const Bytes h = heartbeat_frame();
            testpeer::send_all(a.peer, h.data(), h.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(kHeartbeatEveryMs));
        }
    });
    // B's heartbeats, until the end.
    std::mutex b_writes;
    auto b_send = [&](const Bytes& f) {
        std::lock_guard<std::mutex> lock(b_writes);
        return testpeer::send_all(b.peer, f.data(), f.size());
    };
    std::thread b_beat([&] {
        while (!done) {
            b_send(heartbeat_frame());
            std::this_thread::sleep_for(std::chrono::milliseconds(kHeartbeatEveryMs));
        }
    });
    // B: an order every 20 ms, answered by the counter at once, until A's
    // flood has gone out and the slow phase has ended, and a second more.
    uint64_t orders = 0;
    std::vector<uint64_t> xids;
    int64_t end_after_flood = 0;
    const int64_t give_up = now_ms() + 120000;
    while (now_ms() < give_up) {
        if (flooded && end_after_flood == 0 && now_ms() > slow_until) end_after_flood = now_ms() + 1000;
        if (end_after_flood != 0 && now_ms() > end_after_flood) break;
        nq::trv_order_insert_info_t o = sh_limit_buy(123400, 300, "600000");
        const uint64_t xid = api_->insert_order(b.id, &o, 0);
        EXPECT_NE(xid, 0u) << last_message();
        if (xid == 0 || orders + 1 >= FloodSpi::kOrders) break;
        xids.push_back(xid);
        ++orders;
        EXPECT_TRUE(b_send(report_frame(nq::ORDER_RESPONSE_PUSH, 'B', orders, xid)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(flooded.load()) << "the flood did not go out within 120 s";

    auto answered = [&] {
        for (uint64_t x : xids)
            if (flood_spi_.answers[nq::api::xid_sequence(x) % FloodSpi::kOrders].load() == 0) return false;
        return true;
    };
    const bool all_in = wait_until([&] { return flood_spi_.delivered.load() >= kFlood && answered(); }, 60.0);
    // Beyond a sweep or two: a session wrongly taken for dead would be
    // reported by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    done = true;
    a_peer.join();
    b_beat.join();

    EXPECT_TRUE(all_in) << "reports " << flood_spi_.delivered.load() << " of " << kFlood;
    EXPECT_EQ(flood_spi_.disconnects.load(), 0);
    EXPECT_EQ(flood_spi_.delivered.load(), kFlood);
    EXPECT_EQ(flood_spi_.out_of_range.load(), 0u);
    uint64_t once = 0;
    for (auto& r : flood_spi_.reports) once += r.load() == 1;
    EXPECT_EQ(once, kFlood) << "every report exactly once";
    for (uint64_t x : xids)
        EXPECT_EQ(flood_spi_.answers[nq::api::xid_sequence(x) % FloodSpi::kOrders].load(), 1u) << "xid " << x;
    EXPECT_EQ(flood_spi_.timeouts.load(), 0u);
    EXPECT_GT(orders, 200u);
}

// The counter ends the slow session's connection right after its flood,
// while much of it still waits in the report worker's queue: every report
// the library received is delivered, and on_disconnect comes after the last.
TEST_F(BackPressure, LostSessionReportsItsQueuedBacklogThenItsLoss) {
    TradeSession a = trade_session("acc001");
    ASSERT_NE(a.id, 0u);
    // About 5 s per queue of backlog: longer than the sweep takes to free
    // and report a lost session.
    flood_spi_.call_ms = 5;
    constexpr uint64_t kReports = 2 * kQueueSlots;

    flood(a.peer, kReports);
    // End of stream after the last report; the library's heartbeats are
    // still read, so the close sends no reset.
    ASSERT_EQ(shutdown(a.peer, SHUT_WR), 0);
    std::atomic<bool> done{false};
    std::thread drain([&] {
        unsigned char sink[4096];
        while (!done) {
            pollfd p{a.peer, POLLIN, 0};
            if (poll(&p, 1, 50) == 1 && recv(a.peer, sink, sizeof sink, 0) <= 0) break;
        }
    });
    const bool lost = wait_until([&] { return flood_spi_.disconnects.load() != 0; }, 120.0);
    done = true;
    drain.join();

    ASSERT_TRUE(lost);
    EXPECT_EQ(flood_spi_.disconnects.load(), 1);
    EXPECT_EQ(flood_spi_.lost_id.load(), a.id);
    EXPECT_EQ(flood_spi_.delivered.load(), kReports);
    EXPECT_EQ(flood_spi_.after_loss.load(), 0u);
    uint64_t once = 0;
    for (auto& r : flood_spi_.reports) once += r.load() == 1;
    EXPECT_EQ(once, kReports);
}

// An order ends once: an answer that the counter sends after the order's
// time-out was given is not delivered (its other reports are); a resend of
// the order waits for its answer again.
// An answer that the counter sends after the order's time-out is a fact the
// program has not had: it is delivered after on_order_timeout, and the order
// is not timed out twice.
TEST_F(BackPressure, AnswerAfterTheTimeOutIsStillDelivered) {
    TradeSession b = trade_session("acc002");
    ASSERT_NE(b.id, 0u);
    authorise(&b);
    nq::trv_order_insert_info_t o = sh_limit_buy(123400, 300, "600000");
    const int64_t sent = now_ms();
    const uint64_t xid = api_->insert_order(b.id, &o, 0);
    ASSERT_NE(xid, 0u) << last_message();
    auto answers = [&] { return flood_spi_.answers[nq::api::xid_sequence(xid) % FloodSpi::kOrders].load(); };
    auto send = [&](const Bytes& f) { return testpeer::send_all(b.peer, f.data(), f.size()); };

    ASSERT_TRUE(wait_until([&] { return flood_spi_.timeouts.load() == 1; }, 30.0));
    EXPECT_GE(now_ms() - sent, 2000);  // the order time-out
    EXPECT_EQ(answers(), 0u);
    // The answer last: its callback ends with the count the test waits for,
    // so the callback object is idle once it is seen.
    ASSERT_TRUE(send(report_frame(nq::TRADE_REPORT_PUSH, 'L', 0, xid)));
    ASSERT_TRUE(send(report_frame(nq::ORDER_RESPONSE_PUSH, 'L', 1, xid)));
    ASSERT_TRUE(wait_until([&] { return answers() == 1; }, 20.0));
    EXPECT_EQ(flood_spi_.delivered.load(), 1u);  // the trade report
    EXPECT_TRUE(log_has("order answer after its timeout"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(answers(), 1u);
    EXPECT_EQ(flood_spi_.timeouts.load(), 1u);
}

}}  // namespace trv_test
