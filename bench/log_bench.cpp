// Cost of one producer log call: a 4-argument INFO line, enabled and disabled,
// from 1, 2 and 4 threads, against spdlog's asynchronous logger writing the
// same line to a file; per call, against a minimal producer that writes the
// same item bytes, and at ERROR with the repeat limit's check (lines kept,
// and lines left out by it). Measures only; asserts nothing. The context's
// "item_bytes_of_site_and_minimal_producer" says whether the two write the
// same bytes ("same"); the lines each logger wrote, counted once the runs are
// over, go to standard error.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "BenchMain.h"
#include "log/Log.h"
#include "log/LogRegion.h"

namespace {

// Enabled sites run a fixed number of calls per thread so that every line
// fits in both loggers (our region, spdlog's queue) and is written: the
// figures are the cost of a kept line, not of a dropped one.
constexpr benchmark::IterationCount kCallsPerThread = 500000;
constexpr size_t kSpdlogQueue = 1 << 21;

std::string g_dir;
std::shared_ptr<spdlog::logger> g_spdlog;
std::atomic<uint64_t> g_trv_calls{0};
std::atomic<uint64_t> g_spd_calls{0};

void BM_trv_info_enabled(benchmark::State& state) {
    uint32_t qty = 100;
    long price = 123450000;
    int id = static_cast<int>(state.thread_index()) << 24;
    for (auto _ : state) {
        LOG_INFO("order: { id = %d, price = %ld, side = %s, qty = %u }", id++, price, "buy", qty);
    }
    g_trv_calls += state.iterations();
}

void BM_trv_debug_disabled(benchmark::State& state) {
    uint32_t qty = 100;
    long price = 123450000;
    int id = 0;
    for (auto _ : state) {
        LOG_DEBUG("order: { id = %d, price = %ld, side = %s, qty = %u }", id++, price, "buy", qty);
    }
}

void BM_spdlog_info_enabled(benchmark::State& state) {
    uint32_t qty = 100;
    long price = 123450000;
    int id = static_cast<int>(state.thread_index()) << 24;
    for (auto _ : state) {
        g_spdlog->info("order: {{ id = {}, price = {}, side = {}, qty = {} }}", id++, price, "buy", qty);
    }
    g_spd_calls += state.iterations();
}

void BM_spdlog_debug_disabled(benchmark::State& state) {
    uint32_t qty = 100;
    long price = 123450000;
    int id = 0;
    for (auto _ : state) {
        g_spdlog->debug("order: {{ id = {}, price = {}, side = {}, qty = {} }}", id++, price, "buy", qty);
    }
}

// Per-call distribution on one thread: the calls run in groups of 16 timed
// with the time-stamp counter, and each group gives one per-call figure. A
// preemption then spoils a group or two instead of the mean of the run, so
// the median holds on a loaded machine. p50 and p99 in ns per call.
constexpr int kGroup = 16;

uint64_t mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

template <class Call>
void per_call_percentiles(benchmark::State& state, Call call) {
    std::vector<uint64_t> ticks;
    ticks.reserve(kCallsPerThread / kGroup + 1);
    const uint64_t ns0 = mono_ns(), tsc0 = __rdtsc();
    for (auto _ : state) {
        const uint64_t t0 = __rdtsc();
        for (int i = 0; i < kGroup; ++i) call();
        ticks.push_back(__rdtsc() - t0);
    }
    const double ns_per_tick = double(mono_ns() - ns0) / double(std::max<uint64_t>(1, __rdtsc() - tsc0));
    auto at = [&](double q) {
        const size_t k = std::min(ticks.size() - 1, size_t(q * double(ticks.size())));
        std::nth_element(ticks.begin(), ticks.begin() + long(k), ticks.end());
        return double(ticks[k]) * ns_per_tick / kGroup;
    };
    if (ticks.empty()) return;
    state.counters["p50_ns"] = at(0.50);
    state.counters["p99_ns"] = at(0.99);
    state.SetItemsProcessed(int64_t(state.iterations()) * kGroup);
}

void BM_trv_info_per_call(benchmark::State& state) {
    uint32_t qty = 100;
    long price = 123450000;
    int id = 0;
    per_call_percentiles(
        state, [&] { LOG_INFO("order: { id = %d, price = %ld, side = %s, qty = %u }", id++, price, "buy", qty); });
    g_trv_calls += state.iterations() * kGroup;
}

void BM_spdlog_info_per_call(benchmark::State& state) {
    uint32_t qty = 100;
    long price = 123450000;
    int id = 0;
    per_call_percentiles(state, [&] {
        g_spdlog->info("order: {{ id = {}, price = {}, side = {}, qty = {} }}", id++, price, "buy", qty);
    });
    g_spd_calls += state.iterations() * kGroup;
}

// The least a producer can do to write the same item bytes: its own buffer
// (no levels, sites, blocks or consumer), the 24-byte head with the logger
// clock, the four arguments encoded as the log encodes them, and a release
// store of the write offset. It starts over at the block switch offset.
struct MinimalBuffer {
    alignas(64) uint64_t write_offset = 0;
    alignas(64) unsigned char items[nq::log::kBlockBytes];
};
MinimalBuffer g_minimal;
uint32_t g_minimal_tid = 0;

template <class T>
unsigned char* put_value(unsigned char* p, T v) {
    *p = sizeof v;
    std::memcpy(p + 1, &v, sizeof v);
    return p + 1 + sizeof v;
}

void minimal_log(const char* format, int id, long price, const char* side, uint32_t qty) {
    MinimalBuffer& b = g_minimal;
    uint64_t w = __atomic_load_n(&b.write_offset, __ATOMIC_RELAXED);
    if (w > nq::log::kBlockSwitchOffset) w = 0;
    unsigned char* item = b.items + w;
    unsigned char* p = item + 24;
    *p++ = 4;
    p = put_value(p, id);
    p = put_value(p, price);
    unsigned char* type = p;
    unsigned char* data = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(p) + 8) & ~uintptr_t(7));
    const uint64_t zero = 0;
    std::memcpy(p + 1, &zero, 8);  // the alignment gap
    size_t n = 0;                  // characters and the NUL, at most 238 characters
    while (n < 238 && side[n] != '\0') {
        data[n] = static_cast<unsigned char>(side[n]);
        ++n;
    }
    data[n++] = 0;
    *type = static_cast<unsigned char>(16 + n);
    p = put_value(data + n, qty);
    const uint64_t size = static_cast<uint64_t>(p - item);
    const uint64_t head = size | uint64_t(nq::log::kInfo) << 16 | uint64_t(g_minimal_tid) << 32;
    const uint64_t clock = __atomic_load_n(&nq::log::Log::clock_, __ATOMIC_RELAXED);
    std::memcpy(item, &head, 8);
    std::memcpy(item + 8, &format, 8);
    std::memcpy(item + 16, &clock, 8);
    __atomic_store_n(&b.write_offset, w + size, __ATOMIC_RELEASE);
}

const char* g_order_format = nullptr;  // the site's format id, for the minimal producer

void BM_minimal_producer_per_call(benchmark::State& state) {
    uint32_t qty = 100;
    long price = 123450000;
    int id = 0;
    per_call_percentiles(state, [&] { minimal_log(g_order_format, id++, price, "buy", qty); });
}

// An ERROR site: its repeat check runs at every call. Kept: the limit is
// raised so that every line is written. Left out: the default limit, so that
// past the first lines of each second the call only counts.
void BM_trv_error_kept_per_call(benchmark::State& state) {
    nq::log::Log::repeat_limit_ = 0xffffffffu;
    uint32_t qty = 100;
    long price = 123450000;
    int id = 0;
    per_call_percentiles(
        state, [&] { LOG_ERROR("order: { id = %d, price = %ld, side = %s, qty = %u }", id++, price, "buy", qty); });
    nq::log::Log::repeat_limit_ = nq::log::kDefaultRepeatLimit;
    g_trv_calls += state.iterations() * kGroup;
}

void BM_trv_error_left_out_per_call(benchmark::State& state) {
    uint32_t qty = 100;
    long price = 123450000;
    int id = 0;
    per_call_percentiles(
        state, [&] { LOG_ERROR("flood: { id = %d, price = %ld, side = %s, qty = %u }", id++, price, "buy", qty); });
}

// The bytes of the site's item and of the minimal producer's, for the same
// arguments and clock, compared once before the runs.
bool same_item_bytes() {
    nq::log::log_producer_t& p = nq::log::t_log_producer;
    for (int i = 0; i < 2; ++i) {  // the second call finds the thread's block
        LOG_INFO("order: { id = %d, price = %ld, side = %s, qty = %u }", 7, 123450000L, "buy", uint32_t{100});
    }
    if (p.block == nullptr) return false;
    uint64_t w = __atomic_load_n(reinterpret_cast<uint64_t*>(p.block + nq::log::kWriteOffsetAt), __ATOMIC_ACQUIRE);
    const unsigned char* end = p.block + nq::log::kItemsOffset + w;
    uint16_t size;
    // The last item of the block: walk its items from the start.
    const unsigned char* at = p.block + nq::log::kItemsOffset;
    const unsigned char* last = at;
    while (at < end) {
        last = at;
        std::memcpy(&size, at, 2);
        at += size;
    }
    std::memcpy(&g_order_format, last + 8, 8);
    g_minimal_tid = p.tid;
    uint64_t clock;
    std::memcpy(&clock, last + 16, 8);
    // String data sits at 8-aligned addresses: the same position modulo 8.
    const uint64_t w0 = static_cast<uint64_t>(last - (p.block + nq::log::kItemsOffset)) & 7;
    g_minimal.write_offset = w0;
    minimal_log(g_order_format, 7, 123450000L, "buy", 100);
    std::memcpy(&size, last, 2);
    std::memcpy(g_minimal.items + w0 + 16, &clock, 8);  // the clock may have moved on between the two
    bool same = g_minimal.write_offset == w0 + size && std::memcmp(g_minimal.items + w0, last, size) == 0;
    g_minimal.write_offset = 0;
    return same;
}

bool trv_drained() {
    nq::log::log_region_t* r = nq::log::region();
    for (uint64_t i = 0; i < r->block_count; ++i) {
        nq::log::log_block_t* b = r->blocks[i];
        if (__atomic_load_n(&b->read_offset, __ATOMIC_ACQUIRE) != __atomic_load_n(&b->write_offset, __ATOMIC_ACQUIRE))
            return false;
    }
    return true;
}

// Each run starts with both loggers idle.
void drain(const benchmark::State&) {
    while (!trv_drained() || spdlog::thread_pool()->queue_size() != 0) usleep(1000);
}

// One, two and four threads, five runs each; the median run is the figure
// (the machine is shared).
void threaded_runs(benchmark::internal::Benchmark* b) {
    b->Setup(drain)->Iterations(kCallsPerThread)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
    b->Repetitions(5)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_trv_info_enabled)->Apply(threaded_runs);
BENCHMARK(BM_spdlog_info_enabled)->Apply(threaded_runs);
BENCHMARK(BM_trv_info_per_call)->Setup(drain)->Iterations(kCallsPerThread / kGroup)->UseRealTime();
BENCHMARK(BM_spdlog_info_per_call)->Setup(drain)->Iterations(kCallsPerThread / kGroup)->UseRealTime();
BENCHMARK(BM_minimal_producer_per_call)->Setup(drain)->Iterations(kCallsPerThread / kGroup)->UseRealTime();
BENCHMARK(BM_trv_error_kept_per_call)->Setup(drain)->Iterations(kCallsPerThread / kGroup)->UseRealTime();
BENCHMARK(BM_trv_error_left_out_per_call)->Setup(drain)->Iterations(kCallsPerThread / kGroup)->UseRealTime();
BENCHMARK(BM_trv_debug_disabled)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_spdlog_debug_disabled)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

// Lines that contain `part` (every line when it is empty).
uint64_t count_lines(const std::string& path, const char* part = "") {
    std::ifstream in(path);
    uint64_t n = 0;
    std::string line;
    while (std::getline(in, line))
        if (line.find(part) != std::string::npos) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench_support::initialize(&argc, argv)) return 1;
    char tmpl[] = "/tmp/trv_log_bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    g_dir = tmpl;
    std::string trv_path = g_dir + "/trv.log";
    std::string spd_path = g_dir + "/spdlog.log";

    if (!nq::log::Log::initialize(nq::log::kInfo, 1024) || !nq::log::Log::open_log(0, trv_path.c_str())) {
        std::fprintf(stderr, "logger initialisation failed\n");
        return 1;
    }
    spdlog::init_thread_pool(kSpdlogQueue, 1);
    g_spdlog = spdlog::basic_logger_mt<spdlog::async_factory>("bench", spd_path, true);
    g_spdlog->set_pattern("[%Y%m%d %H:%M:%S.%e][%t][%^%l%$] %v");
    g_spdlog->set_level(spdlog::level::info);

    benchmark::AddCustomContext("item_bytes_of_site_and_minimal_producer", same_item_bytes() ? "same" : "DIFFER");
    g_trv_calls += 2;
    bench_support::run();

    nq::log::Log::destroy();  // drains and flushes
    g_spdlog->flush();
    spdlog::shutdown();
    uint64_t trv_lines = count_lines(trv_path, "] order: ");
    std::fprintf(stderr, "flood site: %llu lines written, %llu reports of lines left out\n",
                 static_cast<unsigned long long>(count_lines(trv_path, "] flood: ")),
                 static_cast<unsigned long long>(count_lines(trv_path, "log lines left out")));
    uint64_t spd_lines = count_lines(spd_path);
    std::fprintf(stderr, "lines written: trv %llu of %llu calls, spdlog %llu of %llu calls\n",
                 static_cast<unsigned long long>(trv_lines), static_cast<unsigned long long>(g_trv_calls.load()),
                 static_cast<unsigned long long>(spd_lines), static_cast<unsigned long long>(g_spd_calls.load()));
    unlink(trv_path.c_str());
    unlink(spd_path.c_str());
    rmdir(g_dir.c_str());
    return 0;
}
