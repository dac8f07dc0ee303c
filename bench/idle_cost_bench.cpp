// What a logged-in, idle trading process costs: libtrv_api.so through its
// public header, logged in to the stand-in counter on loopback, then left
// alone. Each iteration is one idle span of kIdleMs; per thread name, the
// time on a CPU and the context switches (each a wake-up) of the threads of
// that name are read from /proc/self/task before and after. Side by side: a
// bare thread of this program blocked in recv on an idle socket.
//
// Counters, per second of idle time: <name>_cpu_pct (percent of one core)
// and <name>_wakes_per_s for the library's threads; queue_workers_* for the
// three "msg_handler" workers, "mio_sender" and "delay_sender" together;
// library_* for every thread of the library but "timer" and
// "timer_recycle" (whose 100 µs rounds keep the cached clock and the
// timers); bare_recv_* for the blocked thread. The stand-in counter's own
// threads run in this process too and are left out.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "LibraryBench.h"
#include "counter/StandInCounter.h"
#include "support/ThreadStats.h"
#include "trv_api.h"

namespace {

constexpr int kIdleMs = 2000;

class Spi : public nq::TRVTradeSpi {
public:
    void on_login(uint64_t session_id, uint64_t, const nq::trv_error_info_t* error) override {
        session = error == nullptr ? session_id : 0;
        logged_in = true;
    }
    std::atomic<uint64_t> session{0};
    std::atomic<bool> logged_in{false};
};

bool wait_for(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The library's thread names (the kernel keeps 15 characters).
const std::set<std::string>& library_threads() {
    static const std::set<std::string> names = {"msg_handler",   "mio_sender",   "delay_sender", "msg_receiver",
                                                "mio_heartbeat", "crontab",      "log_write",    "log_main",
                                                "timer",         "timer_recycle"};
    return names;
}

struct Setup {
    counter::StandInCounter counter;
    nq::TRVTradeApi* api = nullptr;
    nq::TRVTradeConfig config;
    Spi spi;
    int bare_fds[2] = {-1, -1};

    bool build() {
        if (!bench_support::use_scratch_log("trv_idle_bench")) return false;
        counter.add_account({"alice", counter::AccountKind::Normal, 11, 22, ""});
        if (!counter.start()) return false;
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, bare_fds) != 0) return false;
        std::thread([fd = bare_fds[0]] {
            prctl(PR_SET_NAME, "bare_recv");
            char c;
            while (recv(fd, &c, 1, 0) > 0) {
            }
        }).detach();
        api = nq::TRVTradeApi::create();
        if (api == nullptr) return false;
        config.set_local_addr("127.0.0.1", "127.0.0.1");
        config.add_agw_addr("127.0.0.1", counter.port());
        if (!api->initialize(&config, &spi) || !api->login(1, 3, "alice", "pw", "key")) return false;
        return wait_for([&] { return spi.logged_in.load(); }, 20000) && spi.session != 0;
    }
};

Setup* g_setup = nullptr;

void BM_IdleCost(benchmark::State& state) {
    // Past the login's own traffic.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::map<std::string, trv_test::ThreadCost> total;
    double seconds = 0;
    for (auto _ : state) {
        const auto before = trv_test::read_thread_stats();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
        const auto after = trv_test::read_thread_stats();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (const auto& kv : trv_test::cost_between(before, after)) {
            trv_test::ThreadCost& t = total[kv.first];
            t.threads = kv.second.threads;
            t.cpu_ns += kv.second.cpu_ns;
            t.switches += kv.second.switches;
        }
    }
    auto put = [&](const std::string& name, uint64_t cpu_ns, uint64_t switches) {
        state.counters[name + "_cpu_pct"] = 100.0 * double(cpu_ns) / (seconds * 1e9);
        state.counters[name + "_wakes_per_s"] = double(switches) / seconds;
    };
    uint64_t queue_cpu = 0, queue_wakes = 0, lib_cpu = 0, lib_wakes = 0;
    for (const auto& kv : total) {
        if (library_threads().count(kv.first) == 0) continue;
        put(kv.first, kv.second.cpu_ns, kv.second.switches);
        if (kv.first == "msg_handler" || kv.first == "mio_sender" || kv.first == "delay_sender") {
            queue_cpu += kv.second.cpu_ns;
            queue_wakes += kv.second.switches;
        }
        if (kv.first != "timer" && kv.first != "timer_recycle") {
            lib_cpu += kv.second.cpu_ns;
            lib_wakes += kv.second.switches;
        }
    }
    put("queue_workers", queue_cpu, queue_wakes);
    put("library", lib_cpu, lib_wakes);
    const trv_test::ThreadCost& bare = total["bare_recv"];
    put("bare_recv", bare.cpu_ns, bare.switches);
}

BENCHMARK(BM_IdleCost)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_setup = bench_support::initialise_and_build<Setup>(&argc, argv);
    if (g_setup == nullptr) return 1;
    bench_support::run_rows_and_exit();
}
