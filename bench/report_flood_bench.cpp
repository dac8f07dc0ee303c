// A counter that crafts its report ids against the report path, through
// libtrv_api.so and its public header: the trading facade logged in twice to
// the stand-in counter on loopback (sessions A and B). The counter pushes
// 100,000 order responses (2308) on A in one write, then one ordinary order
// response on B.
//
// Rows, side by side in one process (one library), each flood with ids of its
// own (the library remembers every report id of the day):
//   BM_ReportFlood/ids:random   100,000 ids of 32 random bytes
//   BM_ReportFlood/ids:crafted  100,000 ids that all share one value of the
//                               standard library's string hash (each flood
//                               another value)
//   BM_ReportFlood/ids:none     no flood: B's report alone
// The row's time is the flood's, from the write of its first report to the
// on_order_response of its last (manual time); counters: reports_per_s of the
// flood and other_session_ms, the time B's report took from its write to its
// callback, behind the flood.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "LibraryBench.h"
#include "counter/StandInCounter.h"
#include "support/CraftedReportIds.h"
#include "support/WaitUntil.h"
#include "trv_api.h"

namespace {

constexpr int kFlood = 100000;
constexpr uint32_t kOrderResponse = 2308;
constexpr size_t kReportIdAt = 1;  // in the record, after client_id

using bench_support::now_ns;

class Spi : public nq::TRVTradeSpi {
public:
    void on_login(uint64_t session_id, uint64_t request_id, const nq::trv_error_info_t* error) override {
        (request_id == 1 ? a : b).store(error == nullptr ? session_id : 0);
        logins.fetch_add(1);
    }
    void on_order_response(uint64_t session_id, const nq::trv_msg_desc_t*, const nq::trv_order_response_t*) override {
        if (session_id == a.load(std::memory_order_relaxed)) {
            if (flood_done.fetch_add(1, std::memory_order_acq_rel) + 1 == flood_target.load())
                flood_end_ns.store(now_ns());
        } else {
            other_end_ns.store(now_ns());
        }
    }
    std::atomic<uint64_t> a{0}, b{0};
    std::atomic<int> logins{0};
    std::atomic<uint64_t> flood_done{0}, flood_target{0};
    std::atomic<int64_t> flood_end_ns{0}, other_end_ns{0};
};

struct Setup {
    counter::StandInCounter counter;
    nq::TRVTradeApi* api = nullptr;
    nq::TRVTradeConfig config;
    Spi spi;
    uint64_t counter_a = 0, counter_b = 0;
    uint64_t next_id = 1;  // ids and xids never repeat in the process
    std::mt19937_64 random{20240102};

    bool build() {
        if (!bench_support::use_scratch_log("trv_report_flood_bench")) return false;
        counter.add_account({"alice", counter::AccountKind::Normal, 0, 0, ""});
        counter.add_account({"bob", counter::AccountKind::Normal, 0, 0, ""});
        if (!counter.start()) return false;
        api = nq::TRVTradeApi::create();
        if (api == nullptr) return false;
        config.set_local_addr("127.0.0.1", "127.0.0.1");
        config.add_agw_addr("127.0.0.1", counter.port());
        if (!api->initialize(&config, &spi) || !api->login(1, 1, "alice", "pw", "key") ||
            !trv_test::wait_until([&] { return spi.logins.load() == 1; }, 20) ||
            !api->login(2, 1, "bob", "pw", "key") || !trv_test::wait_until([&] { return spi.logins.load() == 2; }, 20))
            return false;
        if (spi.a == 0 || spi.b == 0 || counter.logins().size() != 2) return false;
        counter_a = counter.logins()[0].session;
        counter_b = counter.logins()[1].session;
        return true;
    }

    counter::Bytes response(const trv_test::ReportIdBytes& id) {
        counter::Bytes r = counter::wire::order_report_record(kOrderResponse, "", 0x7000000000000000ull + next_id++);
        std::memcpy(r.data() + kReportIdAt, id.data(), id.size());
        return r;
    }
};

Setup* g_setup = nullptr;

enum class Ids { None, Random, Crafted };

void BM_ReportFlood(benchmark::State& state) {
    Setup& s = *g_setup;
    const Ids kind = static_cast<Ids>(state.range(0));
    counter::StandInCounter::PushOptions options;
    options.keep_for_replay = false;
    for (auto _ : state) {
        std::vector<counter::Bytes> flood;
        if (kind != Ids::None) {
            flood.reserve(kFlood);
            // Each crafted flood another hash value, so floods do not pile up.
            const uint64_t target = s.random();
            for (int i = 0; i < kFlood; ++i)
                flood.push_back(s.response(kind == Ids::Crafted ? trv_test::crafted_report_id(s.next_id, target)
                                                                : trv_test::random_report_id(s.random)));
        }
        const counter::Bytes other = s.response(trv_test::random_report_id(s.random));
        s.spi.flood_done.store(0);
        s.spi.flood_target.store(flood.size());
        s.spi.flood_end_ns.store(0);
        s.spi.other_end_ns.store(0);
        const int64_t start = now_ns();
        if (!flood.empty() && s.counter.push_batch(s.counter_a, kOrderResponse, flood, options) == 0) {
            state.SkipWithError("flood not written");
            return;
        }
        const int64_t other_start = now_ns();
        if (s.counter.push_batch(s.counter_b, kOrderResponse, {other}, options) == 0) {
            state.SkipWithError("report of the other session not written");
            return;
        }
        // The flood's last callback counts it, then stamps its end.
        if (!trv_test::wait_until(
                [&] {
                    return s.spi.other_end_ns.load() != 0 && s.spi.flood_done.load() == flood.size() &&
                           (flood.empty() || s.spi.flood_end_ns.load() != 0);
                },
                300)) {
            state.SkipWithError("reports not all delivered within 300 s");
            return;
        }
        const int64_t end = flood.empty() ? s.spi.other_end_ns.load() : s.spi.flood_end_ns.load();
        state.SetIterationTime(double(end - start) / 1e9);
        state.counters["other_session_ms"] = double(s.spi.other_end_ns.load() - other_start) / 1e6;
        if (!flood.empty()) state.counters["reports_per_s"] = double(flood.size()) * 1e9 / double(end - start);
    }
}

}  // namespace

int main(int argc, char** argv) {
    g_setup = bench_support::initialise_and_build<Setup>(&argc, argv);
    if (g_setup == nullptr) return 1;
    for (const auto& row : {std::make_pair("none", Ids::None), std::make_pair("random", Ids::Random),
                            std::make_pair("crafted", Ids::Crafted)})
        benchmark::RegisterBenchmark((std::string("BM_ReportFlood/ids:") + row.first).c_str(), BM_ReportFlood)
            ->Arg(static_cast<int>(row.second))
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    bench_support::run_rows_and_exit();
}
