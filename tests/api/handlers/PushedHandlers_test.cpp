// Pushed trade messages: order reports delivered once per report id and
// order unless replayed, raw reports with a filter of their own, pushed state delivered
// every time, and every body checked against its frame before it is read.
#include <gtest/gtest.h>

#include <pthread.h>

#include "HandlerHarness.h"
#include "api/business/KApiBusiness.h"
#include "support/TestPeer.h"

namespace {

using namespace handlers_test;

// Body sizes from the wire layouts: descriptor (17) + record.
struct PushedCode {
    uint32_t code;
    // Smallest body the handler accepts for this code: the 17-byte descriptor plus the record, so
    // 2308 needs 17 + 98 = 115 bytes. The short-body test sends body - 1 to check the limit is
    // exact.
    size_t body;
    // Code 2313 alone has none: nothing is logged for it, but its report still enters the repeat
    // filter.
    const char* callback;  // null: none
};
// Codes filtered by report id and order (xid). Codes 2311 and 2312 both reach
// on_order_error_response with the same body size.
const PushedCode kReports[] = {
    {2307, 66, "on_order_end"},
    {2308, 115, "on_order_response"},
    {2309, 88, "on_cancel_response"},
    {2310, 125, "on_trade_report"},
    {2311, 347, "on_order_error_response"},
    {2312, 347, "on_order_error_response"},
    {2313, 58, nullptr},
};
// Pushed state, delivered every time with no filter. Of these, 2435, 2467 and 2468 reach only a
// privilege session.
const PushedCode kPublished[] = {
    {2371, 119, "on_order_book_insert"},
    {2372, 251, "on_order_book_update"},
    {2373, 404, "on_order_book_error"},
    {2403, 97, "on_asset"},
    {2404, 59, "on_position"},
    {2435, 337, "on_fund_transfer_exec_result"},
    {2436, 63, "on_counter_fund_transfer_request"},
    {2437, 344, "on_counter_fund_transfer_result"},
    {2438, 62, "on_cluster_fund_transfer_request"},
    {2439, 343, "on_cluster_fund_transfer_result"},
    {2467, 593, "on_token"},
    {2468, 84, "on_quote_login_info"},
};

// A pushed body: descriptor (account index, sequence, is_rebuild), then for
// reports the id at 18 and the xid at 50; the rest a pattern.
Bytes pushed(size_t size, uint64_t sequence, bool rebuild, unsigned char id = 0, uint64_t xid = 0) {
    Body b(size);
    // Record bytes get i * 7 cut to one byte (byte 40 gives 280, which becomes 24), so the record
    // is not a flat fill.
    for (size_t i = 17; i < size; ++i) b.bytes[i] = static_cast<unsigned char>(i * 7);
    // The sequence at 8 is the value the tests read back as Event::a to tell frames apart.
    b.put<uint64_t>(0, 77).put<uint64_t>(8, sequence).put<uint8_t>(16, rebuild ? 1 : 0);
    // Only bodies of at least 58 bytes get these fields, the size of 2313, the smallest report.
    // The 32-byte id field covers 18 to 49 and the xid ends at 57. A 57-byte short copy of 2313
    // therefore has neither.
    if (size >= 58) b.fill(18, 32, 0).put<uint8_t>(18, id).put<uint64_t>(50, xid);
    return b.bytes;
}

// 2339 body: client id 17, report id 18, xid 50, exchange 66, platform 67,
// gateway 69, report size 71, the report from 75.
Bytes raw_report(uint64_t sequence, bool rebuild, unsigned char id, const std::string& report, uint32_t announced_size,
                 size_t body_size = 0) {
    // Room for the 75-byte head plus the report before any cut, so "abc" gives 78 bytes.
    Body b(std::max<size_t>(body_size, 75 + report.size()));
    b.put<uint64_t>(8, sequence).put<uint8_t>(16, rebuild ? 1 : 0).put<uint8_t>(17, 9).put<uint8_t>(18, id);
    // Fixed values that the raw-report test packs together into Event::b.
    b.put<uint64_t>(50, 0x1234).put<uint8_t>(66, 2).put<uint16_t>(67, 0x0506).put<uint16_t>(69, 0x0708);
    // Set apart from the real report length, so tests can announce more or fewer bytes than are
    // present.
    b.put<uint32_t>(71, announced_size);
    if (!report.empty()) b.copy(75, report.data(), report.size());
    // Because the size was taken as a maximum, this can only shrink the body. An empty report with
    // body_size 74 goes from 75 to 74 bytes and cuts the size field.
    if (body_size != 0) b.bytes.resize(body_size);
    return b.bytes;
}

// A trade session logs to log_ and a privilege session logs to plog_. The logs are declared before
// the callback objects that point to them, so they outlive those objects.
class Pushed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(harness_.api(), nullptr);
        // A session id of 0 means the open failed. The last argument receives the peer's
        // descriptor.
        trade_ = harness_.open_session(nq::ApiType::TRADE, &spi_, nullptr, &trade_peer_);
        privileged_ = harness_.open_session(nq::ApiType::PRIVILEGE, &pspi_, nullptr, &privileged_peer_);
        ASSERT_NE(trade_, 0u);
        ASSERT_NE(privileged_, 0u);
    }
    std::vector<std::string> names() {
        std::vector<std::string> n;
        for (const Event& e : log_.events()) n.push_back(e.name);
        return n;
    }

    Harness harness_;
    EventLog log_;
    EventLog plog_;
    RecordingSpi spi_{&log_};
    RecordingSpi pspi_{&plog_};
    uint64_t trade_ = 0, privileged_ = 0;
    int trade_peer_ = -1, privileged_peer_ = -1;
};

// Ids count up from 1 with xid 0, so no report repeats another. The sequence 100 + code marks
// which frame arrived, so 2310 carries 2410.
TEST_F(Pushed, EachReportCodeReachesItsCallbackWithDescriptorAndRecordInTheMessage) {
    unsigned char id = 1;
    for (const PushedCode& c : kReports) {
        SCOPED_TRACE(c.code);
        log_.clear();
        FrameCopy frame(c.code, trade_, pushed(c.body, 100 + c.code, false, id++, 0));
        deliver(frame);
        if (c.callback == nullptr) {
            EXPECT_EQ(log_.size(), 0u);
            continue;
        }
        auto events = log_.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, c.callback);
        EXPECT_EQ(events[0].session_id, trade_);
        EXPECT_EQ(events[0].desc, frame.body());
        // The pointers lie inside the frame itself: the descriptor at the body start, the record
        // 17 bytes on.
        EXPECT_EQ(events[0].record, frame.body() + 17);
        EXPECT_EQ(events[0].a, 100u + c.code);
    }
}

// A repeat is the same report id for the same order, whatever the code; it
// is dropped, counted and logged.
TEST_F(Pushed, ARepeatedReportIsDeliveredOnceAndItsRepeatsAreLogged) {
    // Trace: sequence 1 is delivered. Sequence 2 repeats id 42 with xid 7. Sequence 3 repeats it
    // under 2310. Sequence 4 (xid 8) and sequence 5 (id 43) are new. That gives events 1, 4, 5 and
    // two drops.
    deliver(2308, trade_, pushed(115, 1, false, 42, 7));
    deliver(2308, trade_, pushed(115, 2, false, 42, 7));
    deliver(2310, trade_, pushed(125, 3, false, 42, 7));
    // The same id for another order (a restarted counter's numbering) is
    // that order's report.
    deliver(2310, trade_, pushed(125, 4, false, 42, 8));
    deliver(2308, trade_, pushed(115, 5, false, 43, 7));
    auto events = log_.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].a, 1u);
    EXPECT_EQ(events[1].a, 4u);
    EXPECT_EQ(events[2].a, 5u);
    EXPECT_EQ(harness_.api()->business_->duplicate_reports(), 2u);
    // The log line names the latest repeat's code and the running count.
    EXPECT_TRUE(harness_.log_contains("report dropped as a repeat: { session_id = " + std::to_string(trade_) +
                                      ", service_code = 2310, xid = 7, repeats_dropped = 2 }"));
}

// Replays 1 and 2 do not record id 50, so live copy 3 passes. Copy 4 is then a repeat, yet replay
// 5 still arrives.
TEST_F(Pushed, ReplayedCopiesAreAlwaysDeliveredAndDoNotEnterTheFilter) {
    deliver(2308, trade_, pushed(115, 1, true, 50, 7));
    deliver(2308, trade_, pushed(115, 2, true, 50, 7));
    deliver(2308, trade_, pushed(115, 3, false, 50, 7));  // first live copy
    deliver(2308, trade_, pushed(115, 4, false, 50, 7));  // repeat
    deliver(2308, trade_, pushed(115, 5, true, 50, 7));   // replay after the live one
    std::vector<uint64_t> seqs;
    for (const Event& e : log_.events()) seqs.push_back(e.a);
    EXPECT_EQ(seqs, (std::vector<uint64_t>{1, 2, 3, 5}));
}

TEST_F(Pushed, AFilterOnlyReportMakesALaterReportOfItsIdAndOrderARepeat) {
    // 2313 has no callback but records id 60 with xid 1, so sequence 2 is dropped while sequence 3
    // with xid 99 passes.
    deliver(2313, trade_, pushed(58, 1, false, 60, 1));
    deliver(2308, trade_, pushed(115, 2, false, 60, 1));
    EXPECT_EQ(log_.size(), 0u);
    deliver(2308, trade_, pushed(115, 3, false, 60, 99));
    EXPECT_EQ(log_.size(), 1u);
}

TEST_F(Pushed, RawReportsHaveTheirOwnFilterAndCarryTheirFields) {
    // Raw report 2 carries the same id and xid (0x1234) as this order response and is still
    // delivered, so the two kinds do not share a filter.
    deliver(2308, trade_, pushed(115, 1, false, 70, 0x1234));
    FrameCopy raw(2339, trade_, raw_report(2, false, 70, "exchange-report", 15));
    deliver(raw);
    deliver(2339, trade_, raw_report(3, false, 70, "exchange-report", 15));  // repeat among raw reports
    deliver(2339, trade_, raw_report(4, true, 70, "replayed", 8));           // replay
    auto events = log_.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "on_order_response");
    const Event& r = events[1];
    EXPECT_EQ(r.name, "on_raw_report");
    EXPECT_EQ(r.desc, raw.body());
    EXPECT_EQ(r.record, raw.body() + 75);
    EXPECT_EQ(r.a, 0x1234u);
    // Client id 9 at bit 40, exchange 2 at bit 32, platform at bit 16 and gateway at bit 0 give
    // 0x090205060708.
    EXPECT_EQ(r.b, (uint64_t(9) << 40) | (uint64_t(2) << 32) | (0x0506u << 16) | 0x0708u);
    // The data holds the 32-byte id field taken from body byte 18, followed by the announced
    // report bytes.
    EXPECT_EQ(r.data[0], 70);
    EXPECT_EQ(std::string(r.data.begin() + 32, r.data.end()), "exchange-report");
    EXPECT_EQ(events[2].name, "on_raw_report");
    EXPECT_EQ(std::string(events[2].data.begin() + 32, events[2].data.end()), "replayed");
}

TEST_F(Pushed, PushedStateIsDeliveredEveryTimeToTheSlotOfItsCallback) {
    for (const PushedCode& c : kPublished) {
        SCOPED_TRACE(c.code);
        const bool privileged_only = c.code == 2435 || c.code == 2467 || c.code == 2468;
        log_.clear();
        plog_.clear();
        FrameCopy live(c.code, trade_, pushed(c.body, 1, false));
        deliver(live);
        // Each of the three copies carries sequence 1, and the last is a replay. All three arrive,
        // which shows no filter applies.
        deliver(c.code, trade_, pushed(c.body, 1, false));
        deliver(c.code, trade_, pushed(c.body, 1, true));
        // The trade session has no privilege callback object.
        ASSERT_EQ(log_.size(), privileged_only ? 0u : 3u);
        if (!privileged_only) {
            EXPECT_EQ(log_.events()[0].name, c.callback);
            EXPECT_EQ(log_.events()[0].desc, live.body());
            EXPECT_EQ(log_.events()[0].record, live.body() + 17);
        }
        // The privilege session receives every code, the privilege-only ones included.
        deliver(c.code, privileged_, pushed(c.body, 2, false));
        ASSERT_EQ(plog_.size(), 1u);
        EXPECT_EQ(plog_.events()[0].name, c.callback);
        EXPECT_EQ(plog_.events()[0].session_id, privileged_);
    }
}

TEST_F(Pushed, MessagesOfClosedOrUnknownSessionsReachNoCallback) {
    harness_.api()->framework_->close_session(trade_, true);
    deliver(2308, trade_, pushed(115, 1, false, 80, 1));
    deliver(2403, trade_, pushed(97, 1, false));
    deliver(2308, trade_ + (1ull << 16), pushed(115, 1, false, 81, 1));  // same slot, other id
    deliver(2308, 0, pushed(115, 1, false, 82, 1));
    EXPECT_EQ(log_.size(), 0u);
    // The report of the closed session did not enter the filter either.
    deliver(2308, privileged_, pushed(115, 1, false, 80, 1));
    EXPECT_EQ(plog_.size(), 1u);
}

// Each report code is sent one byte short, as a bare 17-byte descriptor and empty. State codes are
// sent one byte short and as 3 bytes.
TEST_F(Pushed, ShortBodiesAreDroppedWithoutAReadPastTheMessage) {
    for (const PushedCode& c : kReports) {
        SCOPED_TRACE(c.code);
        deliver(c.code, trade_, pushed(c.body - 1, 1, false, 90, 1));
        deliver(c.code, trade_, Bytes(17, 0));
        deliver(c.code, trade_, Bytes());
    }
    for (const PushedCode& c : kPublished) {
        SCOPED_TRACE(c.code);
        deliver(c.code, privileged_, pushed(c.body - 1, 1, false));
        deliver(c.code, privileged_, Bytes(3, 0));
    }
    EXPECT_EQ(log_.size(), 0u);
    EXPECT_EQ(plog_.size(), 0u);
    // A dropped report was not remembered: its full copy is delivered.
    deliver(2308, trade_, pushed(115, 2, false, 90, 1));
    EXPECT_EQ(log_.size(), 1u);
    EXPECT_TRUE(harness_.log_contains("message dropped, body too short"));
}

TEST_F(Pushed, ARawReportMustHoldTheReportItAnnounces) {
    // 78 bytes are present and 79 are needed.
    deliver(2339, trade_, raw_report(1, false, 1, "abc", 4));         // one byte missing
    deliver(2339, trade_, raw_report(1, false, 2, "", 0xffffffffu));  // huge size
    deliver(2339, trade_, raw_report(1, false, 3, "", 0, 74));        // head cut short
    EXPECT_EQ(log_.size(), 0u);
    // Id 1 is used again without being dropped, since the rejected copy was not remembered.
    deliver(2339, trade_, raw_report(1, false, 1, "abc", 3));     // exact
    // Data is only the 32-byte id field.
    deliver(2339, trade_, raw_report(1, false, 4, "", 0));        // empty report
    // Only the announced 2 bytes are passed, even though 6 are present.
    deliver(2339, trade_, raw_report(1, false, 5, "abcdef", 2));  // shorter than the body
    auto events = log_.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::string(events[0].data.begin() + 32, events[0].data.end()), "abc");
    EXPECT_EQ(events[1].data.size(), 32u);
    EXPECT_EQ(std::string(events[2].data.begin() + 32, events[2].data.end()), "ab");
}

TEST_F(Pushed, AnEmptyCallbackSlotIsHandledWithoutACall) {
    // A session taken here stays held until release(). Storing null clears the trade callback
    // slot, so the three kinds of message below have no object to call.
    nq::api::TcpSession* tcp = harness_.api()->framework_->message_io_->acquire_session(trade_);
    ASSERT_NE(tcp, nullptr);
    nq::api::KApiSession::from(tcp)->trade_spi.store(nullptr);
    tcp->release();
    deliver(2308, trade_, pushed(115, 1, false, 95, 1));
    deliver(2339, trade_, raw_report(1, false, 95, "x", 1));
    deliver(2403, trade_, pushed(97, 1, false));
    EXPECT_EQ(log_.size(), 0u);
}

// The whole road: frames written by the peer reach the callback on the
// "msg_handler" worker, once per report id.
TEST_F(Pushed, ReportsFromThePeerReachTheCallbackThroughTheWorker) {
    // Records the name of the thread that runs on_order_response, then logs the event as usual.
    struct NamingSpi : RecordingSpi {
        using RecordingSpi::RecordingSpi;
        std::string thread;
        void on_order_response(uint64_t s, const nq::trv_msg_desc_t* d, const nq::trv_order_response_t* r) override {
            char name[32] = {};
            // The 32-byte buffer exceeds the 16 bytes that Linux thread names use.
            pthread_getname_np(pthread_self(), name, sizeof name);
            thread = name;
            RecordingSpi::on_order_response(s, d, r);
        }
    };
    EventLog log;
    NamingSpi spi(&log);
    int peer = -1;
    const uint64_t session = harness_.open_session(nq::ApiType::TRADE, &spi, nullptr, &peer);
    ASSERT_NE(session, 0u);
    Bytes stream;
    for (uint64_t i = 0; i < 100; ++i) {
        // Frames 50 to 99 repeat the id and xid pairs of 0 to 49. All are sent as one stream,
        // which the worker must split into frames.
        Bytes f = FrameCopy(2308, session, pushed(115, i, false, static_cast<unsigned char>(i % 50), i % 50)).wire();
        stream.insert(stream.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(testpeer::send_all(peer, stream.data(), stream.size()));
    ASSERT_TRUE(log.wait_for(50));
    // Anything after the fiftieth would be a repeat; a marker shows the
    // worker got past them all.
    Bytes marker = FrameCopy(2308, session, pushed(115, 1000, false, 200, 1)).wire();
    ASSERT_TRUE(testpeer::send_all(peer, marker.data(), marker.size()));
    ASSERT_TRUE(log.wait_for(51));
    auto events = log.events();
    // Exactly 51 events with the marker last means none of the fifty repeats was delivered before
    // it.
    ASSERT_EQ(events.size(), 51u);
    for (uint64_t i = 0; i < 50; ++i) EXPECT_EQ(events[i].a, i);
    EXPECT_EQ(events[50].a, 1000u);
    // The callback ran on the worker thread, not on the test thread.
    EXPECT_EQ(spi.thread, "msg_handler");
}

}  // namespace
