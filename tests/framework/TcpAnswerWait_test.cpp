// The time-out judgement (TcpAnswerWait) against a scripted session on a
// controlled clock, no sleeps: a table of sequences of holds, receiver
// stalls, arrivals in bursts and in pieces, and requests (some paged), run
// millisecond by millisecond. The harness plays the receiver and the timers
// as the library does: it reads what reached the socket when the session is
// not held and the receiver runs, tells the session's ReadLog about each read
// and each hold, and looks at each request at its time-out and every 100 ms
// after with TcpAnswerWait::may_wait, the code the library's timers call.
// Each request must end once, with the end the rule gives: its answer when
// the answer reached the host before the time-out could be given, else a
// time-out no earlier than the session's live time allows.
#include "framework/TcpAnswerWait.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using nq::api::TcpAnswerWait;

constexpr int64_t kTimeoutMs = 1000;
constexpr int64_t kRecheckMs = 100;  // the library's recheck queues
constexpr uint32_t kFrameBytes = 100;
constexpr int64_t kEndOfScript = 10000;

struct Span {
    int64_t from, to;  // [from, to)
    bool covers(int64_t t) const { return from <= t && t < to; }
};

// Bytes that reach the host's socket at `at`: of the answer of `request`
// (its current page), or, for request 0, a whole frame of other traffic.
struct Arrival {
    int64_t at;
    int request;
    uint32_t bytes;
};

struct Ask {
    int request;
    int64_t armed_at;
    int pages;  // answers it waits for; each one answered asks the next page, with the whole time-out again
};

enum class End { None, Answer, Timeout };

struct Want {
    End end;
    int64_t earliest, latest;
    bool late_answer;  // its answer reaches the host after its time-out (a true time-out)
};

struct Case {
    const char* name;
    std::vector<Ask> asks;
    std::vector<Span> holds;   // the receiver holds the session back
    std::vector<Span> stalls;  // the receiver does not run (descheduled), the session not held
    std::vector<Arrival> arrivals;
    std::map<int, Want> want;
};

struct Outcome {
    End end = End::None;
    int64_t at = -1;
    int ends = 0;
    bool late_answer = false;
};

// The session and its requests, stepped one millisecond at a time.
class Scripted {
public:
    explicit Scripted(const Case& c) : c_(c) { log_.start(0); }

    std::map<int, Outcome> run() {
        for (int64_t t = 0; t <= kEndOfScript; ++t) step(t);
        std::map<int, Outcome> out;
        for (const auto& kv : requests_) out[kv.first] = kv.second.outcome;
        return out;
    }

private:
    struct Request {
        int pages_left = 0;
        uint32_t bytes_in = 0;  // of the frame of its current page, read into the ring
        int64_t next_look = -1;
        TcpAnswerWait::Look look{};
        Outcome outcome;
    };

    static bool covered(const std::vector<Span>& spans, int64_t t) {
        for (const Span& s : spans)
            if (s.covers(t)) return true;
        return false;
    }

    void arm(Request& r, int64_t t) {
        r.look = TcpAnswerWait::due_at(log_.live_ms(static_cast<uint64_t>(t)) + kTimeoutMs);
        r.next_look = t + kTimeoutMs;
    }

    void end(Request& r, End how, int64_t t) {
        r.outcome.ends++;
        if (r.outcome.end == End::None) {
            r.outcome.end = how;
            r.outcome.at = t;
        }
        r.next_look = -1;
    }

    // Reads everything the socket holds into the ring and hands on every
    // frame it completes (a page answered, the request's next page asked).
    void read(int64_t t) {
        for (const Arrival& a : socket_) {
            if (a.request == 0) continue;
            Request& r = requests_[a.request];
            r.bytes_in += a.bytes;
            if (r.bytes_in < kFrameBytes) continue;
            r.bytes_in -= kFrameBytes;
            if (r.outcome.end == End::Timeout) {
                r.outcome.late_answer = true;
                continue;
            }
            if (--r.pages_left > 0)
                arm(r, t);
            else
                end(r, End::Answer, t);
        }
        socket_.clear();
        log_.read(static_cast<uint64_t>(t), true, !partial());
    }

    bool partial() const {
        for (const auto& kv : requests_)
            if (kv.second.bytes_in != 0) return true;
        return false;
    }

    static bool nothing_unread(void* context) {
        const Scripted* self = static_cast<const Scripted*>(context);
        return self->socket_.empty() && !self->partial();
    }

    void step(int64_t t) {
        for (const Ask& a : c_.asks) {
            if (a.armed_at != t) continue;
            Request& r = requests_[a.request];
            r.pages_left = a.pages;
            arm(r, t);
        }
        const bool held = covered(c_.holds, t);
        if (held && !log_.held()) log_.hold(static_cast<uint64_t>(t));
        if (!held && log_.held()) log_.resume(static_cast<uint64_t>(t));
        for (const Arrival& a : c_.arrivals)
            if (a.at == t) socket_.push_back(a);
        // The receiver reads when bytes wait (epoll), once it runs and the
        // session is not held; a session let go with nothing waiting is not
        // read.
        if (!held && !covered(c_.stalls, t) && !socket_.empty()) read(t);
        for (auto& kv : requests_) {
            Request& r = kv.second;
            if (r.next_look != t) continue;
            if (TcpAnswerWait::may_wait(log_, &r.look, static_cast<uint64_t>(t), &Scripted::nothing_unread, this))
                r.next_look = t + kRecheckMs;
            else
                end(r, End::Timeout, t);
        }
    }

    const Case& c_;
    TcpAnswerWait::ReadLog log_;
    std::vector<Arrival> socket_;
    std::map<int, Request> requests_;
};

const char* name_of(End e) { return e == End::Answer ? "answer" : e == End::Timeout ? "time-out" : "no end"; }

// Times in ms from the session's attach; the time-out is 1000 ms, the
// settle time after a hold 300 ms (TcpAnswerWait::kSettleMs).
const Case kCases[] = {
    {"answered in time", {{1, 0, 1}}, {}, {}, {{400, 1, kFrameBytes}}, {{1, {End::Answer, 400, 400, false}}}},
    {"answered just before the time-out",
     {{1, 0, 1}},
     {},
     {},
     {{999, 1, kFrameBytes}},
     {{1, {End::Answer, 999, 999, false}}}},
    {"never answered: the time-out at its time", {{1, 0, 1}}, {}, {}, {}, {{1, {End::Timeout, 1000, 1000, false}}}},
    {"answered just after the time-out: a true time-out, then the answer",
     {{1, 0, 1}},
     {},
     {},
     {{1001, 1, kFrameBytes}},
     {{1, {End::Timeout, 1000, 1000, true}}}},
    {"the answer in the socket unread at the time-out (receiver stalled)",
     {{1, 0, 1}},
     {},
     {{950, 1230}},
     {{990, 1, kFrameBytes}},
     {{1, {End::Answer, 1230, 1230, false}}}},
    {"a partial frame before the time-out, the rest in two pieces after",
     {{1, 0, 1}},
     {},
     {},
     {{900, 1, 40}, {1200, 1, 20}, {1500, 1, 40}},
     {{1, {End::Answer, 1500, 1500, false}}}},
    {"a partial frame that never completes is never taken for nothing",
     {{1, 0, 1}},
     {},
     {},
     {{900, 1, 40}},
     {{1, {End::None, -1, -1, false}}}},
    {"a hold across the time-out with the answer behind it",
     {{1, 0, 1}},
     {{800, 2000}},
     {},
     {{900, 1, kFrameBytes}},
     {{1, {End::Answer, 2000, 2000, false}}}},
    {"hold time does not count: never answered, a 2 s hold",
     {{1, 0, 1}},
     {{200, 2200}},
     {},
     {},
     {{1, {End::Timeout, 3000, 3000, false}}}},
    {"an empty read right after a hold says nothing: the counter refills in bursts",
     {{1, 0, 1}},
     {{900, 1000}},
     {},
     {{1000, 0, kFrameBytes}, {1150, 0, kFrameBytes}, {1250, 1, kFrameBytes}},
     {{1, {End::Answer, 1250, 1250, false}}}},
    {"after a hold the time-out waits for the settle time, then for an empty read",
     {{1, 0, 1}},
     {{900, 1000}},
     {},
     {{1000, 0, kFrameBytes}, {1150, 0, kFrameBytes}},
     {{1, {End::Timeout, 1300, 1300, false}}}},
    {"repeated short holds: the answered one answers, the other times out after them",
     {{1, 0, 1}, {2, 0, 1}},
     {{900, 910}, {950, 960}, {1000, 1010}, {1050, 1060}},
     {},
     {{1000, 0, kFrameBytes}, {1060, 0, kFrameBytes}, {1200, 1, kFrameBytes}},
     {{1, {End::Answer, 1200, 1200, false}}, {2, {End::Timeout, 1400, 1400, false}}}},
    {"other traffic in bursts, never held: an empty read at the time-out suffices",
     {{1, 0, 1}},
     {},
     {},
     {{950, 0, kFrameBytes},
      {1000, 0, kFrameBytes},
      {1050, 0, kFrameBytes},
      {1120, 0, kFrameBytes},
      {1180, 0, kFrameBytes}},
     {{1, {End::Timeout, 1000, 1000, false}}}},
    {"three pages, each answered 600 ms after it is asked",
     {{1, 0, 3}},
     {},
     {},
     {{600, 1, kFrameBytes}, {1200, 1, kFrameBytes}, {1800, 1, kFrameBytes}},
     {{1, {End::Answer, 1800, 1800, false}}}},
    {"two pages, the second never answered: the time-out a whole time-out after it was asked",
     {{1, 0, 2}},
     {},
     {},
     {{600, 1, kFrameBytes}},
     {{1, {End::Timeout, 1600, 1600, false}}}},
    {"a page whose time-out spans a hold keeps its whole live time",
     {{1, 0, 2}},
     {{700, 1700}},
     {},
     {{600, 1, kFrameBytes}, {2500, 1, kFrameBytes}},
     {{1, {End::Answer, 2500, 2500, false}}}},
};

// Cases print as their names.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Judgement : public ::testing::TestWithParam<Case> {};

TEST_P(Judgement, EachRequestEndsOnceAsTheRuleSays) {
    const Case& c = GetParam();
    const std::map<int, Outcome> outcomes = Scripted(c).run();
    for (const auto& kv : c.want) {
        const Outcome& o = outcomes.at(kv.first);
        const Want& w = kv.second;
        EXPECT_EQ(name_of(o.end), std::string(name_of(w.end))) << "request " << kv.first << " ended at " << o.at;
        EXPECT_LE(o.ends, 1) << "request " << kv.first << " ended more than once";
        if (w.end != End::None) {
            EXPECT_GE(o.at, w.earliest) << "request " << kv.first;
            EXPECT_LE(o.at, w.latest) << "request " << kv.first;
        }
        EXPECT_EQ(o.late_answer, w.late_answer) << "request " << kv.first << ": an answer after its end";
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Judgement, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name += (std::isalnum(static_cast<unsigned char>(*p)) != 0) ? *p : '_';
                             return name;
                         });

// The live clock stands still while the session is held, and a reader sees
// one consistent value from the one word it reads.
TEST(ReadLog, TheLiveClockLeavesOutEveryHold) {
    TcpAnswerWait::ReadLog log;
    log.start(1000);
    EXPECT_EQ(log.live_ms(1500), 1500u);
    log.hold(2000);
    log.hold(2100);  // held already: nothing changes
    EXPECT_TRUE(log.held());
    EXPECT_EQ(log.live_ms(2600), 2000u);
    log.resume(3000);
    log.resume(3100);  // not held: nothing changes
    EXPECT_FALSE(log.held());
    EXPECT_EQ(log.live_ms(3500), 2500u);
    log.hold(4000);
    log.resume(4500);
    EXPECT_EQ(log.live_ms(5000), 3500u);
    EXPECT_EQ(log.live_ms(4400), 2900u) << "a reader whose clock lags the last resume sees less live time, not more";
}

}  // namespace
