// The order round trip as a trading program sees it: insert_order to its
// on_order_response, through libtrv_api.so and its public header only,
// logged in to the stand-in counter on loopback (socket mode), which answers
// every order at once with an order response (2308) on the TCP session,
// written without Nagle's algorithm.
// Side by side, on the same thread and with the same gaps, the same trip on
// bare sockets through the same counter: a sendto of an order datagram to
// its order node under a trade token of a bare TCP connection of this
// program, and a blocking recv on that connection until the counter's order
// response.
//
// Two set-ups, each a process of its own (one library per process), in one
// run: "default" (the library's threads as it starts them) and "cores"
// (TRV_RECEIVER_CPU_CORE and TRV_REPORT_CPU_CORE name two cores, by default
// the last two this process may use, or --cores=R,W; every other thread of
// the process is kept off them). This process runs the rows: a set-up's
// process, a child started by the set-up's first row and ended when another
// set-up's row begins (one library at a time), makes each of its rows' trips
// and sends back the counters.
//
// Each row alternates one library and one bare trip (which goes first
// alternates too) before each of which the sender waits a gap drawn
// uniformly from [0, max_gap_us); counters: lib_p50/p99, bare_p50/p99 in µs
// and lib_p50_over_bare_p50; lib_call_p50 is the part of the library's trip
// spent in insert_order itself. kSamples trips of each after kWarmup.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LibraryBench.h"
#include "counter/CounterClient.h"
#include "counter/StandInCounter.h"
#include "support/SampleOrder.h"
#include "support/WaitUntil.h"
#include "trv_api.h"

namespace {

constexpr int kSamples = 5000;
constexpr int kWarmup = 500;
constexpr size_t kOrderBody = 56;

using bench_support::now_ns;

class Spi : public nq::TRVTradeSpi {
public:
    void on_login(uint64_t session_id, uint64_t, const nq::trv_error_info_t* error) override {
        session = error == nullptr ? session_id : 0;
        logged_in = true;
    }
    void on_auth_trade(uint64_t, uint64_t, uint64_t trade_token, const nq::trv_error_info_t* error) override {
        token = error == nullptr ? trade_token : 0;
        authorised = true;
    }
    void on_order_response(uint64_t, const nq::trv_msg_desc_t*, const nq::trv_order_response_t*) override {
        responses.fetch_add(1, std::memory_order_release);
    }
    std::atomic<uint64_t> session{0}, token{0}, responses{0};
    std::atomic<bool> logged_in{false}, authorised{false};
};

counter::CounterOptions counter_options() {
    counter::CounterOptions o;
    o.push_init_data = false;
    // Answers leave at once (see "tcp_nodelay"): without it the library's
    // answers, on a connection that also carries its TCP copies, can wait
    // for its delayed ACK of the answer before, which the bare connection
    // (nothing sent back) never does.
    o.tcp_nodelay = true;
    return o;
}

// The same trip on bare sockets through the same counter: a TCP connection
// of its own to the counter, which it asks for a trade token (the counter
// then answers that token's orders on this connection), a UDP socket that
// sends the order datagram to the counter's order node, and a blocking recv
// of the answer.
struct BareClient {
    counter::CounterClient tcp;
    int udp = -1;
    sockaddr_in node{};
    uint64_t token = 0, sequence = 0;

    bool start(const counter::StandInCounter& c) {
        sockaddr_in gw{};
        gw.sin_family = AF_INET;
        gw.sin_port = htons(c.port());
        gw.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (!tcp.connect_to(gw)) return false;
        if (!tcp.send(1411, counter::request_body(counter::HeadFields{}, 57))) return false;
        counter::Bytes f;
        if (!tcp.next(&f, 5000) || f.size() < 64 + 73) return false;
        std::memcpy(&token, f.data() + 64 + 65, 8);
        node = c.order_node();
        udp = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return token != 0 && udp >= 0 && bind(udp, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }

    bool read_all(unsigned char* p, size_t n) {
        while (n > 0) {
            const ssize_t r = recv(tcp.fd(), p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }

    // One trip: an order datagram (insert order, code 1283: the library's
    // order, a Shanghai cash limit buy of 300 of 600000, which the counter
    // lists at security index 1 and accepts) with a fresh order id out,
    // frames in until its order response (2308).
    bool trip() {
        unsigned char d[6 + kOrderBody] = {};
        const uint16_t magic = 8999, length = kOrderBody, code = 1283;
        const uint32_t security_index = 1;
        const int64_t quantity = 300, price = 123400;
        std::memcpy(d, &magic, 2);
        std::memcpy(d + 2, &length, 2);
        std::memcpy(d + 4, &code, 2);
        ++sequence;
        const uint64_t xid = token << 28 | sequence << 8 | ((token + sequence) & 0xff);
        std::memcpy(d + 6 + 8, &xid, 8);
        std::memcpy(d + 6 + 28, &security_index, 4);
        std::memcpy(d + 6 + 32, &quantity, 8);
        std::memcpy(d + 6 + 40, &price, 8);
        d[6 + 48] = 1;  // buy
        d[6 + 49] = 2;  // limit price
        if (sendto(udp, d, sizeof d, 0, reinterpret_cast<const sockaddr*>(&node), sizeof node) != ssize_t(sizeof d))
            return false;
        std::vector<unsigned char> frame(65536);
        for (;;) {
            if (!read_all(frame.data(), 64)) return false;
            uint64_t word;
            std::memcpy(&word, frame.data() + 8, 8);
            const uint32_t code_in = uint32_t(word & 0x3fff), total = uint32_t((word >> 14) & 0xfffff);
            if (total < 64 || total > frame.size() || !read_all(frame.data() + 64, total - 64)) return false;
            if (code_in == 2308) return true;
            if (code_in == 2311) return false;  // refused: no order response will come
        }
    }
};

struct Setup {
    counter::StandInCounter counter{counter_options()};
    nq::TRVTradeApi* api = nullptr;
    nq::TRVTradeConfig config;
    Spi spi;
    BareClient bare;

    bool build() {
        if (!bench_support::use_scratch_log("trv_roundtrip_bench")) return false;
        counter.add_account({"bench", counter::AccountKind::Proxy, 0, 0, ""});
        counter::OrderReplies replies;
        replies.when = counter::OrderReplies::When::AtOnce;
        replies.trade = false;
        counter.set_order_replies(replies);
        if (!counter.start() || !bare.start(counter)) return false;
        api = nq::TRVTradeApi::create();
        if (api == nullptr) return false;
        config.set_local_addr("127.0.0.1", "127.0.0.1");
        config.add_agw_addr("127.0.0.1", counter.port());
        config.set_order_timeout(30);
        if (!api->initialize(&config, &spi) || !api->login(1, 1, "bench", "pw", "key")) return false;
        if (!trv_test::wait_until([&] { return spi.logged_in.load(); }, 20) || spi.session == 0) return false;
        if (!api->auth_trade(spi.session, 100, "acct000", "pw", "key")) return false;
        if (!trv_test::wait_until([&] { return spi.authorised.load(); }, 20) || spi.token == 0) return false;
        // The library put this thread under SCHED_FIFO 21 (its threads
        // inherit that); it measures by spinning, which the kernel's
        // real-time throttling would stop for 50 ms of every second.
        sched_param normal{};
        sched_setscheduler(0, SCHED_OTHER, &normal);
        return true;
    }

    // call_ns: the time insert_order took (a part of the trip).
    bool library_trip(int64_t* call_ns) {
        nq::trv_order_insert_info_t o = trv_test::sh_limit_buy();
        const uint64_t target = spi.responses.load(std::memory_order_acquire) + 1;
        const int64_t t0 = now_ns();
        if (api->insert_order(spi.session, &o, spi.token) == 0) return false;
        *call_ns = now_ns() - t0;
        const int64_t end = now_ns() + 10'000'000'000LL;
        while (spi.responses.load(std::memory_order_acquire) < target)
            if (now_ns() > end) return false;
        return true;
    }
};

double percentile(std::vector<int64_t> v, double p) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return static_cast<double>(v[k]);
}

// What a row asks of its set-up's process.
struct Request {
    int max_gap_us;
    int64_t iterations;
};

// One row's trips, in the set-up's process: `iterations` pairs of trips.
void measure(Setup& s, const Request& q, bench_support::ChildResult* out) {
    const int64_t max_gap_ns = int64_t(q.max_gap_us) * 1000;
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int64_t> gap(0, max_gap_ns == 0 ? 0 : max_gap_ns - 1);
    std::vector<int64_t> lib, bare, call;
    lib.reserve(kSamples);
    call.reserve(kSamples);
    bare.reserve(kSamples);
    bool library_first = false;
    for (int64_t n = 0; n < q.iterations; ++n) {
        library_first = !library_first;
        for (int leg = 0; leg < 2; ++leg) {
            const bool library = (leg == 0) == library_first;
            const int64_t g = gap(rng);
            if (g != 0) {
                const int64_t until = now_ns() + g;
                while (now_ns() < until) {
                }
            }
            int64_t call_ns = 0;
            const int64_t t0 = now_ns();
            const bool ok = library ? s.library_trip(&call_ns) : s.bare.trip();
            const int64_t t = now_ns() - t0;
            if (!ok) return out->fail(library ? "order not answered" : "bare trip failed");
            if (n >= kWarmup) (library ? lib : bare).push_back(t);
            if (n >= kWarmup && library) call.push_back(call_ns);
        }
    }
    const double lib50 = percentile(lib, 0.5), bare50 = percentile(bare, 0.5);
    out->set("lib_p50_us", lib50 / 1000);
    out->set("lib_p99_us", percentile(lib, 0.99) / 1000);
    out->set("lib_call_p50_us", percentile(call, 0.5) / 1000);
    out->set("bare_p50_us", bare50 / 1000);
    out->set("bare_p99_us", percentile(bare, 0.99) / 1000);
    out->set("lib_p50_over_bare_p50", lib50 / std::max(1.0, bare50));
}

// The process of one set-up: it builds the set-up, says whether it holds,
// then measures the rows asked of it until its input ends.
void serve(const char* name, int receiver, int report, int from_parent, int to_parent) {
    if (receiver >= 0) {
        setenv("TRV_RECEIVER_CPU_CORE", std::to_string(receiver).c_str(), 1);
        setenv("TRV_REPORT_CPU_CORE", std::to_string(report).c_str(), 1);
        // Every other thread (this one, the counter's, the bare node's) off them.
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        CPU_CLR(receiver, &set);
        CPU_CLR(report, &set);
        sched_setaffinity(0, sizeof set, &set);
    } else {
        unsetenv("TRV_RECEIVER_CPU_CORE");
        unsetenv("TRV_REPORT_CPU_CORE");
    }
    bench_support::ChildResult ready;
    Setup* setup = new Setup();  // the library's threads outlive this function
    if (!setup->build()) {
        const std::string why =
            std::string("set-up ") + name + " failed: " + nq::TRVTradeApi::get_last_error().error_msg;
        ready.fail(why.c_str());
    }
    if (!bench_support::write_all(to_parent, &ready, sizeof ready) || ready.error[0] != '\0') return;
    Request q;
    while (bench_support::read_all(from_parent, &q, sizeof q)) {
        bench_support::ChildResult r;
        measure(*setup, q, &r);
        if (!bench_support::write_all(to_parent, &r, sizeof r)) return;
    }
}

// A set-up's process, started by its first row; `refused` when it cannot
// run (every row of the set-up, every repetition, then fails alike).
struct SetupProcess {
    explicit SetupProcess(const char* n) : name(n) {}
    const char* name;
    int receiver = -1, report = -1;
    bench_support::Child child;
    bool started = false;
    bench_support::ChildResult refused;

    void start() {
        started = true;
        if (refused.error[0] != '\0') return;
        const char* n = name;
        const int r = receiver, w = report;
        if (!child.start([n, r, w](int in, int out) { serve(n, r, w, in, out); })) {
            refused.fail("no child process");
            return;
        }
        bench_support::ChildResult ready;
        if (!child.receive(&ready) || ready.error[0] != '\0') {
            refused = ready;
            child.end();
        }
    }
    // Ends the process once another set-up's rows begin, so that its library
    // never runs beside theirs (a later row of this set-up starts another).
    void stop() {
        child.end();
        started = false;
    }
    void measure(const Request& q, bench_support::ChildResult* r) {
        if (!started) start();
        if (refused.error[0] != '\0') {
            *r = refused;
            return;
        }
        if (!bench_support::write_all(child.to_child, &q, sizeof q)) {
            r->fail("the measuring process ended");
            return;
        }
        child.receive(r);
    }
};

SetupProcess g_setups[2] = {SetupProcess("default"), SetupProcess("cores")};

// The row's loop is the set-up's process measuring every trip of the row:
// the row's real time is that of its trips (its CPU time is this process's,
// which waits for them).
void BM_RoundTrip(benchmark::State& state, SetupProcess* setup) {
    for (SetupProcess& other : g_setups)
        if (&other != setup) other.stop();
    bench_support::ChildResult result;
    bool asked = false;
    for (auto _ : state) {
        if (!asked) setup->measure(Request{int(state.range(0)), int64_t(state.max_iterations)}, &result);
        asked = true;
    }
    result.apply(state);
}

// The last two cores this process may use (receiver, report worker).
bool default_cores(int* receiver, int* report) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cores.push_back(c);
    if (cores.size() < 4) return false;
    *receiver = cores[cores.size() - 2];
    *report = cores[cores.size() - 1];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int receiver = -1, report = -1;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cores=", 8) == 0) {
            if (std::sscanf(argv[i] + 8, "%d,%d", &receiver, &report) != 2) return 2;
        } else {
            args.push_back(argv[i]);
        }
    }
    int n = int(args.size());
    if (!bench_support::initialize(&n, args.data())) return 1;
    if (receiver < 0 && !default_cores(&receiver, &report))
        g_setups[1].refused.fail("fewer than 4 cores: give --cores=R,W");
    g_setups[1].receiver = receiver;
    g_setups[1].report = report;
    for (SetupProcess& setup : g_setups) {
        for (int gap_us : {0, 400}) {
            benchmark::RegisterBenchmark(
                (std::string("BM_RoundTrip/setup:") + setup.name + "/max_gap_us:" + std::to_string(gap_us)).c_str(),
                BM_RoundTrip, &setup)
                ->Arg(gap_us)
                ->Iterations(kSamples + kWarmup)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    bench_support::run_rows_and_exit();
}
