// The kernel-bypass receiver over the emulated adapter. Every scenario runs
// in a forked child inside network namespaces of its own: veth0
// (198.18.0.1/24) in the child's namespace, where the receiver runs, and its
// peer veth1 (198.18.0.2/24) in a second one, from which the test sends
// multicast and unicast datagrams. A host root makes veth0 look like a
// supported adapter. Skipped where the namespaces cannot be made.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/efvi/EfVi.h"
#include "api/efvi/EfViEmulated.h"
#include "api/mdata/KApiEfviUdpReceiver.h"
#include "api/mdata/QuoteUdpWorker.h"
#include "api/mdata/UdpTestSupport.h"
#include "framework/LastApiError.h"
#include "hostinfo/HostRoot.h"
#include "support/ForkedScenario.h"
#include "support/TestLogFile.h"
#include "support/VethPair.h"

using nq::api::KApiEfviUdpReceiver;
using nq::api::KApiUdpReceiver;
using nq::api::udp_mcast_stream_t;
using nq::api::udp_receiver_config_t;
using namespace udp_test;

namespace {

// The receiver's local address is always given with port 0, so only the address counts; the
// unicast stream on port 31003 also targets it, while the two groups differ so that each multicast
// stream needs a membership of its own.
constexpr const char* kLocalIp = "198.18.0.1";
constexpr const char* kGroupA = "239.18.0.1";
constexpr const char* kGroupB = "239.18.0.2";

// The peer namespace's sending socket, made there and used from here.
struct Net : trv_test::VethPair {
    // Stays -1 until make_net has run; the socket is created in the peer namespace and still sends
    // from veth1 after the thread returns to the receiver's namespace.
    int tx = -1;

    // True only when sendto reports the whole payload written; a short count or -1 both give
    // false, which every caller asserts per datagram.
    bool send(const char* ip, uint16_t port, const std::string& payload) const {
        sockaddr_in to = make_addr(ip, port);
        return sendto(tx, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(payload.size());
    }
};

// Returns false before any socket exists if the pair cannot be made or entered; otherwise the
// result rests only on socket() having produced a descriptor, since the two setsockopt results are
// not checked.
bool make_net(Net* net) {
    if (!net->make() || !net->enter_peer()) return false;
    net->tx = socket(AF_INET, SOCK_DGRAM, 0);
    in_addr peer;
    inet_pton(AF_INET, "198.18.0.2", &peer);
    // Outgoing multicast leaves through the interface holding the peer's address, veth1, and a TTL
    // of 1 keeps it to the one link.
    setsockopt(net->tx, IPPROTO_IP, IP_MULTICAST_IF, &peer, sizeof peer);
    unsigned char ttl = 1;
    setsockopt(net->tx, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    // Leaving must happen before returning so that the scenario, and the receiver it builds, run
    // in the child's namespace where veth0 lives.
    net->leave_peer();
    return net->tx >= 0;
}

// Makes veth0 look like a supported adapter to the host-information lookups.
void fake_adapter_root() {
    // mkdtemp rewrites the six trailing X's in place, which is why the template is a writable
    // array and not a string literal.
    char tmpl[] = "/tmp/trv_efvi_root.XXXXXX";
    std::string root = mkdtemp(tmpl);
    std::string dev = root + "/sys/class/net/veth0/device";
    std::string cmd = "mkdir -p " + dev;
    // Runs inside the forked child, so a failed mkdir ends that process at once with status 2
    // instead of going on with a half-built tree.
    if (std::system(cmd.c_str()) != 0) _exit(2);
    // The ifindex file holds veth0's live index, so lookups under the fake root agree with the
    // real interface; this needs the pair to exist already, which run_in_namespaces ensures by
    // calling make_net first.
    std::ofstream(root + "/sys/class/net/veth0/ifindex") << if_nametoindex("veth0") << "\n";
    std::ofstream(dev + "/vendor") << "0x1924\n";
    std::ofstream(dev + "/device") << "0x0b03\n";
    // strdup hands set_host_root a copy that outlives the local std::string, which is destroyed
    // when this function returns.
    nq::api::set_host_root(strdup(root.c_str()));
}

// Created afresh in each forked child before its scenario runs; tests dereference it to wait for
// log lines, so it is only usable inside run_in_namespaces.
trv_test::TestLogFile* g_log = nullptr;

// Inside the child the order matters: the network first, and if it cannot be made the lambda
// returns false and the message below is reported; then the adapter root, which reads veth0's
// index; then the log; then efemu::reset, so that the scenario starts from a cleared emulator.
void run_in_namespaces(const std::function<void(const Net&)>& scenario) {
    trv_test::run_forked_scenario(
        [&] {
            Net net;
            if (!make_net(&net)) return false;
            fake_adapter_root();
            g_log = new trv_test::TestLogFile(nq::log::kDebug);
            efemu::reset();
            scenario(net);
            return true;
        },
        "no private network namespace here (needs unshare, mount and ip)");
}

using trv_test::aborts;

// buffer_count defaults to 8, which the first test relies on when it expects a fill level of 7;
// the mode is always forced to bypass, and tests that want AUTO override it.
udp_receiver_config_t bypass_config(std::vector<udp_mcast_stream_t> streams, uint64_t buffer_count = 8) {
    udp_receiver_config_t c;
    c.rx_mode = nq::RX_MODE_EFVI;
    c.local_addr = make_addr(kLocalIp, 0);
    c.buffer_count = buffer_count;
    c.streams = std::move(streams);
    return c;
}

// Only counts deliveries; the count is atomic because the test polls it while on_quote may be
// running on the receiver's own thread.
class RecordingSpi : public nq::TRVQuoteSpi {
public:
    void on_quote(nq::QuoteMCType, const void*, uint32_t) override { ++count_; }
    int count() const { return count_.load(); }

private:
    std::atomic<int> count_{0};
};

std::string last_error_text() { return nq::api::LastApiError::get_last_error().error_msg; }

// What reaches on_quote, in order.
class KeepingSpi : public nq::TRVQuoteSpi {
public:
    // Copies exactly msg_len bytes, so embedded zero bytes still count toward the length the
    // fragment test compares.
    void on_quote(nq::QuoteMCType, const void* msg_data, uint32_t msg_len) override {
        std::lock_guard<std::mutex> lock(mutex_);
        got_.emplace_back(static_cast<const char*>(msg_data), msg_len);
    }
    // Returns a copy under the lock, so callers can iterate the result while on_quote keeps
    // appending.
    std::vector<std::string> got() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return got_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> got_;
};

// The sum of a count over the log lines that begin with `head`: "name = N".
uint64_t summed(const std::string& log, const std::string& head, const std::string& name) {
    uint64_t sum = 0;
    // Each occurrence of head starts a search for "name = ", and a match counts only if it lies
    // before that line's newline; for example two lines with "cut = 2" and "cut = 1" sum to 3.
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        const size_t n = log.find(name + " = ", at);
        const size_t end = log.find('\n', at);
        // The offset skips the name and the three characters of " = "; strtoull stops at the first
        // non-digit. When the last line has no newline, end is npos and any later match still
        // counts.
        if (n != std::string::npos && n < end) sum += std::strtoull(log.c_str() + n + name.size() + 3, nullptr, 10);
    }
    return sum;
}

// Adds seq mod 40 padding bytes so lengths vary, e.g. numbered(42) is "42:pp" and numbered(39)
// carries 39 of them.
std::string numbered(int seq) { return std::to_string(seq) + ":" + std::string(static_cast<size_t>(seq % 40), 'p'); }

TEST(EfviUdpReceiver, FilteredStreamsReachTheSinkInOrderThroughARefilledRing) {
    run_in_namespaces([](const Net& net) {
        RecordingSink sink;
        const uint16_t pa = 31001, pb = 31002, pu = 31003, other = 31004;
        udp_receiver_config_t c = bypass_config(
            {{101, make_addr(kGroupA, pa)}, {102, make_addr(kGroupB, pb)}, {1, make_addr(kLocalIp, pu)}}, 8);
        // create picks the receiver kind from c.rx_mode; the test then reaches its runtime_
        // directly, which a successful initialize must have allocated.
        std::unique_ptr<KApiUdpReceiver> r(KApiUdpReceiver::create("kapi_quote", &sink, c));
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->mode_name(), "efvi");
        ASSERT_TRUE(r->initialize(c)) << last_error_text();
        auto* rt = static_cast<KApiEfviUdpReceiver*>(r.get())->runtime_;
        ASSERT_NE(rt, nullptr);
        EXPECT_TRUE(rt->ready);
        EXPECT_EQ(rt->stride, 4096u);
        EXPECT_EQ(ef_vi_receive_fill_level(&rt->vi), 7) << "the ring is kept one short of full";
        ASSERT_EQ(rt->join_sockets.size(), 2u) << "one membership per multicast group";
        for (int fd : rt->join_sockets) EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "a child of exec gets none";
        ASSERT_TRUE(r->start());

        // Many more frames than buffers: every one needs a refilled ring.
        const int n = 60;
        // Each round sends once to every filtered stream plus once to group A on an unfiltered
        // port, which must never reach the sink.
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(net.send(kGroupA, pa, numbered(i)));
            ASSERT_TRUE(net.send(kGroupB, pb, numbered(i)));
            ASSERT_TRUE(net.send(kLocalIp, pu, numbered(i)));
            ASSERT_TRUE(net.send(kGroupA, other, "not filtered"));
            // Every second round waits for 3*(i+1) deliveries, e.g. 6 after i = 1, before sending
            // more; this wait's result is not asserted, only the final one below.
            if (i % 2 == 1) wait_until([&] { return sink.count() >= static_cast<size_t>(3 * (i + 1)); });
        }
        ASSERT_TRUE(wait_until([&] { return sink.count() >= 3u * n; })) << sink.count();
        // The pause lets any extra or repeated deliveries land before the contents are checked, so
        // they would show up as mismatches.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::map<uint16_t, int> next;
        // next keeps a separate counter per msg_type, so each stream must deliver numbered(0),
        // numbered(1) and so on in send order, however the three streams interleave.
        for (const Received& q : sink.got()) {
            ASSERT_TRUE(q.msg_type == 101 || q.msg_type == 102 || q.msg_type == 1) << q.msg_type;
            EXPECT_EQ(q.data, numbered(next[q.msg_type]++));
        }
        EXPECT_EQ(next[101], n);
        EXPECT_EQ(next[102], n);
        EXPECT_EQ(next[1], n);

        r->finalize();
        EXPECT_EQ(efemu::open_objects(), 0) << "everything the set-up allocated is released";
        EXPECT_TRUE(
            g_log->wait_for("udp receiver efvi joined multicast group: { mcast = 239.18.0.1:31001, msg_type = 101, "
                            "local_ip = 198.18.0.1 }"));
        EXPECT_TRUE(g_log->wait_for("udp receiver initialized: { name = kapi_quote, mode = efvi, streams = 3"));
    });
}

TEST(EfviUdpReceiver, DiscardedFramesGiveTheirBuffersBack) {
    run_in_namespaces([](const Net& net) {
        RecordingSink sink;
        const uint16_t port = 31011;
        KApiEfviUdpReceiver r("kapi_quote", &sink);
        ASSERT_TRUE(r.initialize(bypass_config({{101, make_addr(kGroupA, port)}}, 4)));
        ASSERT_TRUE(r.start());
        // Far more discards than the ring holds: a receiver that lost the
        // buffer of each would go deaf after three.
        efemu::discard_next(12);
        // All twelve discards are sent before the five numbered datagrams, so exactly those five,
        // in order, must be what the sink holds.
        for (int i = 0; i < 12; ++i) ASSERT_TRUE(net.send(kGroupA, port, "discarded"));
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(net.send(kGroupA, port, numbered(i)));
        ASSERT_TRUE(wait_until([&] { return sink.count() >= 5; }, 20.0)) << sink.count();
        std::vector<Received> got = sink.got();
        ASSERT_EQ(got.size(), 5u);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(got[static_cast<size_t>(i)].data, numbered(i));
        // Each discarded frame was a datagram that did not arrive: counted.
        const char* line = "udp receiver efvi frames discarded by the adapter: {";
        // summed adds across every matching log line because the discard count may be spread over
        // several of them; a total of 12 means each discarded frame was counted exactly once.
        EXPECT_TRUE(wait_until([&] { return summed(g_log->text(), line, "discarded") == 12; }, 20.0)) << g_log->text();
        r.finalize();
        EXPECT_EQ(efemu::open_objects(), 0);
    });
}

// Over veth's 1500 bytes a datagram of 3,000 or 65,507 bytes comes in IP
// fragments, which the adapter hands over one frame each. None of it reaches
// on_quote: not the first fragment (the datagram cut to 1,472 bytes), nor a
// later one whose bytes look like the stream's UDP header. Each such datagram
// is counted for its stream and said at WARN; whole datagrams before and after
// arrive as sent.
TEST(EfviUdpReceiver, DatagramsThatDoNotArriveWholeNeverReachOnQuoteAndAreCounted) {
    run_in_namespaces([](const Net& net) {
        KeepingSpi spi;
        const uint16_t port = 31061;
        nq::api::QuoteUdpWorker worker("kapi_quote", &spi);
        ASSERT_TRUE(worker.start(bypass_config({{nq::DVS_SSE_L2_STOCK_SNAP, make_addr(kGroupA, port)}}, 64)))
            << last_error_text();
        ASSERT_TRUE(net.send(kGroupA, port, "before"));
        // Waiting here keeps "before" ahead of the oversized datagrams in what the spi records.
        ASSERT_TRUE(wait_until([&] { return spi.got().size() == 1; }));
        ASSERT_TRUE(net.send(kGroupA, port, std::string(3000, '\0')));
        ASSERT_TRUE(net.send(kGroupA, port, std::string(65507, '\0')));
        // The second fragment starts at payload byte 1472: its "UDP header"
        // names the stream's port and a length of 64.
        std::string forged(3000, '\0');
        // Within that fragment, bytes 2 and 3 of the fake header are the destination port, high
        // byte first, and bytes 4 and 5 the length, whose low byte at payload offset 1477 is set
        // to 64.
        forged[1474] = static_cast<char>(port >> 8);
        forged[1475] = static_cast<char>(port & 0xff);
        forged[1477] = 64;
        ASSERT_TRUE(net.send(kGroupA, port, forged));
        ASSERT_TRUE(net.send(kGroupA, port, "after"));
        ASSERT_TRUE(wait_until([&] { return spi.got().size() >= 2 && spi.got().back() == "after"; }, 20.0));
        const char* line =
            "udp receiver efvi cut datagrams dropped: { mcast = 239.18.0.1:31061, msg_type = 101, cut = ";
        // Three cut datagrams in all: the two zero-filled ones and the forged one.
        EXPECT_TRUE(wait_until([&] { return summed(g_log->text(), line, "cut") == 3; }, 20.0)) << g_log->text();
        worker.stop();
        std::vector<size_t> lengths;
        for (const std::string& q : spi.got()) lengths.push_back(q.size());
        // 6 and 5 are the lengths of "before" and "after", so nothing from the three oversized
        // datagrams was handed on.
        EXPECT_EQ(lengths, (std::vector<size_t>{6, 5})) << "lengths handed to on_quote";
        EXPECT_EQ(spi.got().front(), "before");
        EXPECT_EQ(efemu::open_objects(), 0);
    });
}

TEST(EfviUdpReceiver, BusyPollingReceivesToo) {
    run_in_namespaces([](const Net& net) {
        RecordingSink sink;
        const uint16_t port = 31021;
        KApiEfviUdpReceiver r("kapi_quote", &sink);
        udp_receiver_config_t c = bypass_config({{7, make_addr(kLocalIp, port)}});
        c.busy_poll = true;
        c.use_huge_pages = true;  // heap region when the host has no huge pages
        ASSERT_TRUE(r.initialize(c));
        // Whichever memory the host can give, initialize must end with a region allocated.
        EXPECT_NE(r.runtime_->region, nullptr);
        ASSERT_TRUE(r.start());
        ASSERT_TRUE(net.send(kLocalIp, port, "spin"));
        ASSERT_TRUE(wait_until([&] { return sink.count() == 1; }));
        EXPECT_EQ(sink.got()[0].msg_type, 7);
        r.finalize();
        EXPECT_EQ(efemu::open_objects(), 0);
    });
}

TEST(EfviUdpReceiver, SetUpFailuresReleaseWhatWasBuilt) {
    run_in_namespaces([](const Net&) {
        RecordingSink sink;
        struct Fault {
            efemu::Call call;
            const char* line;
        };
        // One case per set-up call; each line is the log text expected when that call fails, with
        // rc = -5 being the -EIO injected below.
        const Fault faults[] = {
            {efemu::Call::driver_open, "udp receiver ef_driver_open failed: { rc = -5, local_ip = 198.18.0.1 }"},
            {efemu::Call::pd_alloc, "udp receiver ef_pd_alloc failed: { rc = -5, nic = "},
            {efemu::Call::vi_alloc, "udp receiver ef_vi_alloc_from_pd failed: { rc = -5, local_ip = 198.18.0.1 }"},
            {efemu::Call::memreg_alloc, "udp receiver ef_memreg_alloc failed: { rc = -5, local_ip = 198.18.0.1 }"},
            {efemu::Call::filter_add, "udp receiver ef_vi_filter_add failed: { rc = -5, local_ip = 198.18.0.1 }"},
        };
        for (const Fault& f : faults) {
            SCOPED_TRACE(f.line);
            // reset clears whatever the previous case left in the emulator, and fail_next then
            // arms a failure for the next call of that kind.
            efemu::reset();
            efemu::fail_next(f.call, -EIO);
            KApiEfviUdpReceiver r("kapi_quote", &sink);
            // Two streams give set-up more than one filter to add; whichever step fails, runtime_
            // must stay null and every object opened so far must be released.
            EXPECT_FALSE(r.initialize(bypass_config({{1, make_addr(kGroupA, 31031)}, {2, make_addr(kGroupB, 31032)}})));
            EXPECT_EQ(last_error_text(), "udp receiver init failed.");
            EXPECT_EQ(r.runtime_, nullptr);
            EXPECT_EQ(efemu::open_objects(), 0);
            EXPECT_TRUE(g_log->wait_for(f.line));
        }
        // An address on no interface.
        KApiEfviUdpReceiver r("kapi_quote", &sink);
        udp_receiver_config_t c = bypass_config({{1, make_addr(kGroupA, 31031)}});
        // An address on none of the namespace's interfaces; initialize fails at the NIC lookup
        // named in the log line.
        c.local_addr = make_addr("198.18.9.9", 0);
        EXPECT_FALSE(r.initialize(c));
        EXPECT_TRUE(g_log->wait_for("udp receiver efvi get_nic_id failed: { local_ip = 198.18.9.9 }"));
    });
}

TEST(EfviUdpReceiver, AutomaticModeFallsBackToSocketsWhenSetUpFails) {
    run_in_namespaces([](const Net& net) {
        RecordingSpi spi;
        const uint16_t port = 31041;
        udp_receiver_config_t c = bypass_config({{101, make_addr(kGroupA, port)}});
        c.rx_mode = nq::RX_MODE_AUTO;
        // Armed before start so the failure lands in the worker's bypass set-up; in AUTO mode the
        // worker then builds a socket receiver, which the test confirms by sending through it.
        efemu::fail_next(efemu::Call::filter_add, -EPERM);
        nq::api::QuoteUdpWorker worker("kapi_quote", &spi);
        ASSERT_TRUE(worker.start(c));
        ASSERT_NE(worker.receiver_, nullptr);
        EXPECT_STREQ(worker.receiver_->mode_name(), "socket");
        EXPECT_TRUE(g_log->wait_for("udp receiver efvi init failed, fallback to socket: { name = kapi_quote }"));
        ASSERT_TRUE(net.send(kGroupA, port, "through the kernel"));
        ASSERT_TRUE(wait_until([&] { return spi.count() == 1; }));
        worker.stop();

        // Asked for bypass explicitly, the same failure is final.
        efemu::fail_next(efemu::Call::filter_add, -EPERM);
        c.rx_mode = nq::RX_MODE_EFVI;
        // With bypass demanded, start reports failure and leaves receiver_ null instead of falling
        // back to sockets.
        EXPECT_FALSE(worker.start(c));
        EXPECT_EQ(last_error_text(), "udp receiver init failed.");
        EXPECT_EQ(worker.receiver_, nullptr);
    });
}

TEST(EfviUdpReceiver, TheAdapterCatchesARegistrationFreedBeforeItsVi) {
    run_in_namespaces([](const Net&) {
        RecordingSink sink;
        KApiEfviUdpReceiver r("kapi_quote", &sink);
        ASSERT_TRUE(r.initialize(bypass_config({{1, make_addr(kGroupA, 31051)}})));
        auto* rt = r.runtime_;
        // Freeing the registration while its VI still exists must abort in the emulator; aborts
        // reports whether running the call ended in an abort.
        EXPECT_TRUE(aborts([&] { ef_memreg_free(&rt->memreg, rt->driver_handle); }));
        r.finalize();  // frees the VI first, so no abort here
        EXPECT_EQ(efemu::open_objects(), 0);
    });
}

}  // namespace
