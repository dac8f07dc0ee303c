// The emulated kernel-bypass adapter, and the UDP order sender over it. Every
// scenario runs in a forked child inside network namespaces of its own:
// veth0 (198.18.0.1/24) in the child's namespace, its peer veth1
// (198.18.0.2/24) in a second one, so frames that the adapter puts on veth0
// are received, and their IPv4 checksum checked, by the peer's kernel.
// Skipped where the namespaces cannot be made.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/efvi/EfVi.h"
#include "api/efvi/EfViEmulated.h"
#include "api/order/KApiUdpSender.h"
#include "log/Log.h"
#include "support/ForkedScenario.h"
#include "support/LoopbackUdp.h"
#include "support/TestLogFile.h"
#include "support/VethPair.h"
#include "support/WaitUntil.h"

using nq::api::KApiUdpSender;

namespace {

using udp_test::make_addr;
// Reinterprets a sockaddr_in for the socket calls that take a generic sockaddr; the caller keeps
// ownership of `a`.
const sockaddr* sa(const sockaddr_in& a) { return reinterpret_cast<const sockaddr*>(&a); }
// Reads a network-order (big-endian) 16-bit field, e.g. bytes {0x9c, 0x40} give 40000.
uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Reads a little-endian 16-bit field, as in the header that expect_datagram checks; bytes {0x27,
// 0x23} give 0x2327, which is 8999.
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Ones'-complement sum of big-endian 16-bit words, as used by the IPv4 header checksum; `len` must
// be even because each step reads two bytes. Over a header whose checksum field is right, the
// result is 0xffff.
uint16_t fold_sum(const unsigned char* hdr, size_t len) {
    uint32_t s = 0;
    for (size_t i = 0; i < len; i += 2) s += be16(hdr + i);
    while (s >> 16) s = (s & 0xffff) + (s >> 16);
    return static_cast<uint16_t>(s);
}

// Polls `pred` for up to `seconds`, returning whether it turned true in time; this only sets a
// default of 10 s on the shared helper.
bool wait_until(const std::function<bool()>& pred, double seconds = 10.0) {
    return trv_test::wait_until(pred, seconds);
}

// Reads the hardware address of `ifname` with SIOCGIFHWADDR; `mac` must hold 6 bytes and is left
// untouched on failure.
bool get_mac(const char* ifname, unsigned char* mac) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
    // A failed socket() short-circuits the ioctl, so ok is false and nothing is copied.
    bool ok = fd >= 0 && ioctl(fd, SIOCGIFHWADDR, &ifr) == 0;
    if (ok) std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    // The socket is closed whether or not the ioctl worked.
    if (fd >= 0) close(fd);
    return ok;
}

using trv_test::link_running;

// The two namespaces of one scenario, seen from the child.
struct NetPair : trv_test::VethPair {
    // The MACs are 6 bytes each and are filled by make_net_pair; they are what test_frame and
    // SenderRun put in the Ethernet header.
    unsigned char local_mac[6];  // veth0
    unsigned char peer_mac[6];   // veth1
    // Stays 0 until make_net_pair sets it; the Adapter passes it to ef_pd_alloc to pick veth0.
    int local_ifindex = 0;

    // Runs fn with the calling thread in the peer namespace.
    void in_peer(const std::function<void()>& fn) const {
        // If the thread cannot enter the peer namespace, the failure is recorded and fn is not
        // run, so anything fn should have set keeps its old value.
        if (!enter_peer()) {
            ADD_FAILURE() << "setns to the peer: " << std::strerror(errno);
            return;
        }
        // fn runs on the calling thread only; sockets it opens keep their namespace after
        // leave_peer.
        fn();
        leave_peer();
    }
};

// Child side: makes the namespaces and the veth pair; false to skip.
bool make_net_pair(NetPair* net) {
    // Any failure here makes the scenario a skip rather than a failure.
    if (!net->make() || !get_mac("veth0", net->local_mac)) return false;
    net->local_ifindex = static_cast<int>(if_nametoindex("veth0"));
    bool peer_ok = false;
    // veth1 is only visible from the peer namespace, so its MAC is read there.
    net->in_peer([&] { peer_ok = get_mac("veth1", net->peer_mac); });
    return peer_ok;
}

// Runs `scenario` in a forked child inside fresh namespaces; the test fails
// when the child reports a failure, and is skipped when the namespaces
// cannot be made.
void run_in_namespaces(const std::function<void(const NetPair&)>& scenario) {
    // The child's lambda returns false to ask for a skip; scenario failures and aborts stay in the
    // child and are reported back through the shared helper.
    trv_test::run_forked_scenario(
        [&] {
            NetPair net;
            if (!make_net_pair(&net)) return false;
            scenario(net);
            return true;
        },
        "no private network namespace here (needs unshare, mount and ip)");
}

using trv_test::aborts;

// Sockets on the peer side: the UDP socket the order node would read, and a
// capture of every frame that reaches veth1.
struct Peer {
    // Both descriptors stay -1 if the peer namespace cannot be entered.
    int udp = -1;
    int capture = -1;
    // Both sockets are made inside the peer namespace; once made, they keep working from the
    // child's own namespace, so later reads need no setns.
    explicit Peer(const NetPair& net, uint16_t port = 40000) {
        net.in_peer([&] {
            udp = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a = make_addr("198.18.0.2", port);
            EXPECT_EQ(bind(udp, sa(a), sizeof a), 0);
            // A raw packet socket bound to veth1 for IPv4 sees frames before the peer's IP layer
            // checks them, so it captures even the bad-checksum frames that the UDP socket never
            // gets.
            capture = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_IP));
            sockaddr_ll sll;
            std::memset(&sll, 0, sizeof sll);
            sll.sll_family = AF_PACKET;
            sll.sll_protocol = htons(ETH_P_IP);
            sll.sll_ifindex = static_cast<int>(if_nametoindex("veth1"));
            EXPECT_EQ(bind(capture, reinterpret_cast<sockaddr*>(&sll), sizeof sll), 0);
        });
    }
    // close(-1) just fails, so a Peer whose set-up failed still destructs quietly.
    ~Peer() {
        close(udp);
        close(capture);
    }
    // Waits up to `ms` for one packet; returns an empty vector on timeout or receive error,
    // otherwise the bytes trimmed to their length. `from` only gets a sockaddr_in-sized copy of
    // the source.
    static std::vector<unsigned char> read(int fd, int ms, sockaddr_in* from = nullptr) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return {};
        // 65536 bytes holds any IPv4 datagram or captured frame, so nothing is truncated.
        std::vector<unsigned char> out(65536);
        sockaddr_storage src;
        socklen_t len = sizeof src;
        ssize_t n = recvfrom(fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&src), &len);
        if (n < 0) return {};
        out.resize(static_cast<size_t>(n));
        if (from) std::memcpy(from, &src, sizeof *from);
        return out;
    }
    std::vector<unsigned char> datagram(sockaddr_in* from = nullptr, int ms = 5000) { return read(udp, ms, from); }
    // The next captured frame carrying UDP to `port`, skipping other traffic.
    std::vector<unsigned char> frame(uint16_t port = 40000, int ms = 5000) {
        // The deadline covers the whole search; each read waits at most 50 ms, so unrelated
        // traffic cannot keep the loop going past `ms`.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            std::vector<unsigned char> f = read(capture, 50);
            // Assumes a 20-byte IPv4 header: offset 23 is the protocol (17 is UDP) and 36 the UDP
            // destination port; 42 is the Ethernet, IPv4 and UDP headers together.
            if (f.size() >= 42 && f[23] == 17 && be16(f.data() + 36) == port) return f;
        }
        return {};
    }
};

// Logger to a fresh file; the child reads the sender's lines back.
struct LogFile : trv_test::TestLogFile {
    // Debug level, so the sender's [DEBUG] lines, such as the refused-fallback one, reach the
    // file.
    LogFile() : TestLogFile(nq::log::kDebug) {}
};

// A UDP/IPv4 frame built by the test itself, checksum included.
std::vector<unsigned char> test_frame(const NetPair& net, uint16_t dport, const std::string& payload) {
    // Layout is 14 bytes Ethernet, 20 IPv4, 8 UDP, then the payload; unset bytes stay zero, which
    // leaves the IP id, flags and UDP checksum at zero (no UDP checksum).
    std::vector<unsigned char> f(42 + payload.size(), 0);
    std::memcpy(f.data(), net.peer_mac, 6);
    std::memcpy(f.data() + 6, net.local_mac, 6);
    // Ethertype 0x0800 (IPv4), with byte 13 left zero.
    f[12] = 0x08;
    // Version 4 with a 5-word header, matching the 20-byte checksum span below.
    f[14] = 0x45;
    // IPv4 total length excludes the Ethernet header, e.g. payload "x" gives 20 + 8 + 1 = 29.
    uint16_t tot = static_cast<uint16_t>(28 + payload.size());
    f[16] = tot >> 8;
    f[17] = tot & 0xff;
    f[22] = 64;
    f[23] = 17;
    const unsigned char src[4] = {198, 18, 0, 1}, dst[4] = {198, 18, 0, 2};
    std::memcpy(f.data() + 26, src, 4);
    std::memcpy(f.data() + 30, dst, 4);
    // The checksum field is still zero when summed, so the complement of the sum is the value that
    // makes the header sum to 0xffff at the peer.
    uint16_t c = static_cast<uint16_t>(~fold_sum(f.data() + 14, 20));
    f[24] = c >> 8;
    f[25] = c & 0xff;
    f[34] = 0x30;
    f[35] = 0x39;  // source port 12345
    f[36] = dport >> 8;
    f[37] = dport & 0xff;
    // UDP length counts its 8-byte header, e.g. "hello peer" gives 18.
    uint16_t ul = static_cast<uint16_t>(8 + payload.size());
    f[38] = ul >> 8;
    f[39] = ul & 0xff;
    std::memcpy(f.data() + 42, payload.data(), payload.size());
    return f;
}

// Driver, domain and one VI on veth0, plus a registered region of pages.
struct Adapter {
    // Each handle starts empty so the destructor can tell which allocations happened; `ok` only
    // says whether all four did.
    ef_driver_handle dh = -1;
    ef_pd pd{};
    ef_vi vi{};
    ef_memreg mr{};
    unsigned char* region = nullptr;
    size_t region_len = 0;
    bool ok = false;
    // `rxq`, `txq` and `flags` go straight to ef_vi_alloc_from_pd; the region is `pages`
    // page-aligned 4096-byte pages, zeroed, and registered with the adapter.
    Adapter(const NetPair& net, int rxq, int txq, ef_vi_flags flags, size_t pages = 4) {
        region_len = pages * 4096;
        void* p = nullptr;
        // On allocation failure region stays null and ok stays false.
        if (posix_memalign(&p, 4096, region_len) != 0) return;
        region = static_cast<unsigned char*>(p);
        std::memset(region, 0, region_len);
        // The && chain stops at the first failing call, leaving later handles empty for the
        // destructor.
        ok = ef_driver_open(&dh) == 0 && ef_pd_alloc(&pd, dh, net.local_ifindex, EF_PD_DEFAULT) == 0 &&
             ef_vi_alloc_from_pd(&vi, dh, &pd, dh, -1, rxq, txq, nullptr, -1, flags) == 0 &&
             ef_memreg_alloc(&mr, dh, &pd, dh, region, region_len) == 0;
    }
    ~Adapter() {
        // The VI first: the adapter may write into registered buffers it holds.
        if (vi.state) ef_vi_free(&vi, dh);
        // Then the rest in the reverse of their allocation order; free(nullptr) is harmless if
        // posix_memalign failed.
        if (mr.state) ef_memreg_free(&mr, dh);
        if (pd.state) ef_pd_free(&pd, dh);
        if (dh >= 0) ef_driver_close(dh);
        free(region);
    }
    // Puts `frame` at `offset` of the region and transmits it.
    int transmit(size_t offset, const std::vector<unsigned char>& frame, ef_request_id id) {
        // The caller must keep offset + frame.size() inside the region and, for the emulation,
        // inside one page.
        std::memcpy(region + offset, frame.data(), frame.size());
        // The cut-through copy is given the virtual address and must be followed by a fallback
        // descriptor with the same bytes; the emulation aborts when they differ.
        ef_vi_transmit_ctpio(&vi, region + offset, frame.size(), 32);
        // Returns the fallback's result, which is 0 when queued and -EAGAIN when refused; only a
        // queued descriptor later yields a TX or TX_ERROR event.
        return ef_vi_transmit_ctpio_fallback(&vi, ef_memreg_dma_addr(&mr, offset), frame.size(), id);
    }
    // Polls (bounded) for the next event.
    bool next_event(ef_event* ev, double seconds = 5.0) {
        // Polls for one event at a time, so each call consumes at most one.
        return wait_until([&] { return ef_eventq_poll(&vi, ev, 1) == 1; }, seconds);
    }
};

// ---- the emulated adapter ---------------------------------------------------

TEST(EmulatedAdapter, DmaAddressesAreSyntheticAndChecked) {
    run_in_namespaces([](const NetPair& net) {
        Adapter a(net, 0, -1, EF_VI_TX_CTPIO);
        ASSERT_TRUE(a.ok);
        // Two pages of the same registration, to check both the in-page and the cross-page address
        // arithmetic.
        ef_addr d0 = ef_memreg_dma_addr(&a.mr, 0);
        ef_addr d1 = ef_memreg_dma_addr(&a.mr, 4096);
        // DMA addresses differ from the virtual address, so code that passes a pointer where a DMA
        // address is wanted aborts below.
        EXPECT_NE(d0, reinterpret_cast<uintptr_t>(a.region));
        EXPECT_EQ(ef_memreg_dma_addr(&a.mr, 100), d0 + 100) << "contiguous within a page";
        EXPECT_NE(d1, d0 + 4096) << "not contiguous across pages";
        std::vector<unsigned char> f = test_frame(net, 40000, "x");
        EXPECT_TRUE(aborts([&] {
            ef_vi_transmit_ctpio(&a.vi, a.region, f.size(), 32);
            ef_vi_transmit_ctpio_fallback(&a.vi, reinterpret_cast<uintptr_t>(a.region), f.size(), 1);
        })) << "a virtual address given as a DMA address";
        // 4000 + 200 passes the 4096-byte page end, and a single descriptor may not span pages.
        EXPECT_TRUE(aborts([&] { ef_vi_transmit_ctpio_fallback(&a.vi, d0 + 4000, 200, 1); })) << "crosses a page";
        // d0 + 4096 is not page 1's DMA address (that is d1), so the address must be taken from
        // ef_memreg_dma_addr per offset.
        EXPECT_TRUE(aborts([&] { ef_vi_transmit_ctpio_fallback(&a.vi, d0 + 4096, 64, 1); }))
            << "byte offset added across pages";
        // Byte 42 is the first payload byte: the region copy is altered, while the cut-through
        // frame comes from the unaltered f.
        EXPECT_TRUE(aborts([&] {
            std::memcpy(a.region + 2048, f.data(), f.size());
            a.region[2048 + 42] ^= 1;
            ef_vi_transmit_ctpio(&a.vi, f.data(), f.size(), 32);
            ef_vi_transmit_ctpio_fallback(&a.vi, ef_memreg_dma_addr(&a.mr, 2048), f.size(), 2);
        })) << "fallback bytes differ from the cut-through frame";
    });
}

TEST(EmulatedAdapter, ClosingTheDriverReleasesWhatWasAllocatedOnIt) {
    run_in_namespaces([](const NetPair& net) {
        // Counted as a difference, so objects left by other code in the child do not matter.
        int before = efemu::open_objects();
        ef_driver_handle dh;
        ASSERT_EQ(ef_driver_open(&dh), 0);
        ef_pd pd;
        ASSERT_EQ(ef_pd_alloc(&pd, dh, net.local_ifindex, EF_PD_DEFAULT), 0);
        ef_vi vi;
        ASSERT_EQ(ef_vi_alloc_from_pd(&vi, dh, &pd, dh, -1, 8, 0, nullptr, -1, EF_VI_FLAGS_DEFAULT), 0);
        void* mem = nullptr;
        ASSERT_EQ(posix_memalign(&mem, 4096, 8192), 0);
        ef_memreg mr;
        ASSERT_EQ(ef_memreg_alloc(&mr, dh, &pd, dh, mem, 8192), 0);
        ef_addr dma = ef_memreg_dma_addr(&mr, 64);
        // The four are the driver handle, the protection domain, the VI and the registration.
        EXPECT_EQ(efemu::open_objects(), before + 4);
        // Only the driver is closed; everything allocated on it is expected to go with it.
        ASSERT_EQ(ef_driver_close(dh), 0);
        EXPECT_EQ(efemu::open_objects(), before);
        // The adapter no longer reaches that memory.
        Adapter other(net, 4, 0, EF_VI_FLAGS_DEFAULT);
        ASSERT_TRUE(other.ok);
        // The stale DMA address belongs to the released registration, so posting it on another VI
        // aborts; the memory is freed only afterwards.
        EXPECT_TRUE(aborts([&] { ef_vi_receive_init(&other.vi, dma, 1); }));
        free(mem);
    });
}

TEST(EmulatedAdapter, TransmitReachesThePeerAndCompletesOnce) {
    run_in_namespaces([](const NetPair& net) {
        Peer peer(net);
        Adapter a(net, 0, -1, EF_VI_TX_CTPIO);
        ASSERT_TRUE(a.ok);
        // A difference again, since the emulation counts frames over the whole process.
        unsigned long sent_before = efemu::frames_sent();
        // Offset 4096 + 64 lies in the second page, so the address is computed per page rather
        // than from the region start.
        ASSERT_EQ(a.transmit(4096 + 64, test_frame(net, 40000, "hello peer"), 7), 0);
        std::vector<unsigned char> got = peer.datagram();
        EXPECT_EQ(std::string(got.begin(), got.end()), "hello peer");
        EXPECT_EQ(efemu::frames_sent(), sent_before + 1);
        ef_event ev;
        ASSERT_TRUE(a.next_event(&ev));
        EXPECT_EQ(ev.type, static_cast<uint32_t>(EF_EVENT_TYPE_TX));
        ef_request_id ids[EF_VI_TRANSMIT_BATCH];
        // ids holds up to EF_VI_TRANSMIT_BATCH request ids; exactly one descriptor was completed,
        // carrying the id 7 given to transmit.
        ASSERT_EQ(ef_vi_transmit_unbundle(&a.vi, &ev, ids), 1);
        EXPECT_EQ(ids[0], 7);
        EXPECT_EQ(ef_eventq_poll(&a.vi, &ev, 1), 0) << "one completion per descriptor";

        // A refused descriptor sends nothing and completes nothing.
        efemu::refuse_fallback(1);
        EXPECT_EQ(a.transmit(0, test_frame(net, 40000, "refused"), 8), -EAGAIN);
        // A 300 ms wait is enough to notice a datagram that should not come.
        EXPECT_TRUE(peer.datagram(nullptr, 300).empty());
        EXPECT_EQ(ef_eventq_poll(&a.vi, &ev, 1), 0);
        // A transmit error completes without sending.
        efemu::fail_transmit(1);
        ASSERT_EQ(a.transmit(0, test_frame(net, 40000, "lost"), 9), 0);
        ASSERT_TRUE(a.next_event(&ev));
        EXPECT_EQ(ev.type, static_cast<uint32_t>(EF_EVENT_TYPE_TX_ERROR));
        ASSERT_EQ(ef_vi_transmit_unbundle(&a.vi, &ev, ids), 1);
        EXPECT_EQ(ids[0], 9);
        EXPECT_TRUE(peer.datagram(nullptr, 300).empty());
    });
}

TEST(EmulatedAdapter, ReceiveFillsPostedBuffersForFilteredFramesOnly) {
    run_in_namespaces([](const NetPair& net) {
        Adapter a(net, 8, 0, EF_VI_FLAGS_DEFAULT);
        ASSERT_TRUE(a.ok);
        ef_filter_spec fs;
        ef_filter_spec_init(&fs, EF_FILTER_FLAG_NONE);
        sockaddr_in mine = make_addr("198.18.0.1", 41000);
        ASSERT_EQ(ef_filter_spec_set_ip4_local(&fs, IPPROTO_UDP, mine.sin_addr.s_addr, mine.sin_port), 0);
        ASSERT_EQ(ef_vi_filter_add(&a.vi, a.dh, &fs), 0);
        // Four buffers at offset 64 of each page, with request ids 10 to 13.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(ef_vi_receive_init(&a.vi, ef_memreg_dma_addr(&a.mr, i * 4096 + 64), 10 + i), 0);
        EXPECT_EQ(ef_vi_receive_fill_level(&a.vi), 4);
        // The posted buffers are presumably only available to the receive path after the push.
        ef_vi_receive_push(&a.vi);

        // From the peer: one datagram the filter does not name, then two it does.
        net.in_peer([&] {
            int s = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in other = make_addr("198.18.0.1", 41001);
            // Port 41001 does not match the filter and is sent first, so if it were delivered it
            // would take buffer 10 and the next check would fail.
            sendto(s, "other", 5, 0, sa(other), sizeof other);
            sendto(s, "first", 5, 0, sa(mine), sizeof mine);
            sendto(s, "second!", 7, 0, sa(mine), sizeof mine);
            close(s);
        });
        ef_event ev;
        ASSERT_TRUE(a.next_event(&ev));
        EXPECT_EQ(ev.type, static_cast<uint32_t>(EF_EVENT_TYPE_RX));
        EXPECT_EQ(ev.rq_id, 10) << "buffers are used in the order they were posted";
        // The event length covers the whole frame from the Ethernet header: 42 header bytes plus
        // "first".
        ASSERT_EQ(ev.len, 42u + 5);
        const unsigned char* f = a.region + 64;
        EXPECT_EQ(be16(f + 36), 41000);
        EXPECT_EQ(std::string(f + 42, f + 47), "first");
        ASSERT_TRUE(a.next_event(&ev));
        EXPECT_EQ(ev.rq_id, 11);
        // Buffer 11 is the one at page 1, offset 64.
        EXPECT_EQ(std::string(a.region + 4096 + 64 + 42, a.region + 4096 + 64 + 49), "second!");
        // Two of the four posted buffers are used, two remain.
        EXPECT_EQ(ef_vi_receive_fill_level(&a.vi), 2);
        EXPECT_FALSE(a.next_event(&ev, 0.3)) << "the unfiltered datagram reaches no buffer";
    });
}

// ---- the order sender over the emulated adapter -------------------------------

struct SenderRun {
    LogFile log;
    // Local port 0 is what the adapter path puts in its frames; the kernel-socket path shows a
    // nonzero source port instead, which is how the tests tell the two apart.
    sockaddr_in local = make_addr("198.18.0.1", 0);
    sockaddr_in dest = make_addr("198.18.0.2", 40000);
    KApiUdpSender* sender = new KApiUdpSender(sa(local));  // never freed, like the library's
    // Destination MAC then source MAC, 12 bytes in Ethernet header order, for send_order.
    char dest_mac[12];
    explicit SenderRun(const NetPair& net) {
        std::memcpy(dest_mac, net.peer_mac, 6);
        std::memcpy(dest_mac + 6, net.local_mac, 6);
    }
    // One whole send cycle: acquire a buffer for `code` and the body length, fill it, send,
    // release. The buffer is released even when send_order fails, and the result is send_order's.
    bool send(uint16_t code, const std::vector<unsigned char>& body) {
        unsigned char* p = sender->acquire_send_buffer(code, body.size());
        if (!p) return false;
        std::memcpy(p, body.data(), body.size());
        bool ok = sender->send_order(p, static_cast<uint16_t>(body.size()), sa(dest), dest_mac);
        sender->release_send_buffer(p);
        return ok;
    }
};

// Deterministic bytes so each message can be recognised, e.g. seed 1 starts 32, 37, 42.
std::vector<unsigned char> pattern(size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(seed * 29 + i * 5 + 3);
    return v;
}

// Checks a 6-byte header of three little-endian fields (8999, body length, code) followed by the
// body itself.
void expect_datagram(const std::vector<unsigned char>& got, uint16_t code, const std::vector<unsigned char>& body) {
    ASSERT_EQ(got.size(), 6 + body.size());
    EXPECT_EQ(le16(got.data()), 8999);
    EXPECT_EQ(le16(got.data() + 2), body.size());
    EXPECT_EQ(le16(got.data() + 4), code);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), got.begin() + 6));
}

TEST(BypassSender, FrameArrivesIntactAtThePeer) {
    run_in_namespaces([](const NetPair& net) {
        Peer peer(net);
        SenderRun run(net);
        // The sender logs through the file logger, so it must be open before initialize.
        ASSERT_TRUE(run.log.ok());
        ASSERT_TRUE(run.sender->initialize());
        ASSERT_TRUE(run.sender->use_efvi_);
        // The adapter's MAC must equal veth0's, since the emulated VI sits on veth0.
        EXPECT_EQ(0, std::memcmp(KApiUdpSender::local_mac_addr_, net.local_mac, 6)) << "the adapter's MAC";
        unsigned long sent_before = efemu::frames_sent();

        std::vector<unsigned char> order = pattern(56, 1);
        ASSERT_TRUE(run.send(1283, order));
        // local_pkt_buf() describes the calling thread's buffer; after release it is no longer in
        // use and no completion is left pending.
        EXPECT_EQ(KApiUdpSender::local_pkt_buf()->mode, KApiUdpSender::SEND_EFVI);
        EXPECT_EQ(KApiUdpSender::local_pkt_buf()->in_use, 0u);
        EXPECT_EQ(KApiUdpSender::local_pkt_buf()->tx_pending, 0u) << "release took the completion";
        sockaddr_in from;
        expect_datagram(peer.datagram(&from), 1283, order);
        EXPECT_EQ(from.sin_addr.s_addr, run.local.sin_addr.s_addr);
        // A source port of 0 shows the datagram came from the adapter, since a kernel socket would
        // pick a nonzero port.
        EXPECT_EQ(from.sin_port, 0) << "the configured local port, not a kernel one";
        EXPECT_EQ(efemu::frames_sent(), sent_before + 1) << "sent by the adapter";

        std::vector<unsigned char> f = peer.frame();
        // 56-byte body plus 6-byte header is a 62-byte datagram; 42 + 62 = 104 bytes of frame.
        ASSERT_EQ(f.size(), 104u);
        EXPECT_EQ(0, std::memcmp(f.data(), net.peer_mac, 6));
        EXPECT_EQ(0, std::memcmp(f.data() + 6, net.local_mac, 6));
        EXPECT_EQ(be16(f.data() + 12), 0x0800);
        EXPECT_EQ(f[14], 0x45);
        // IPv4 total length 20 + 8 + 62 = 90.
        EXPECT_EQ(be16(f.data() + 16), 90);
        // Only the Don't Fragment flag is set in the flags/fragment field.
        EXPECT_EQ(be16(f.data() + 20), 0x4000);
        EXPECT_EQ(f[22], 8);
        EXPECT_EQ(f[23], 17);
        // The expected header checksum for these exact header bytes; a change to any header field
        // changes it.
        EXPECT_EQ(be16(f.data() + 24), 0xE66B);
        EXPECT_EQ(be16(f.data() + 36), 40000);
        // UDP length 8 + 62 = 70, and a UDP checksum of 0 means none is sent.
        EXPECT_EQ(be16(f.data() + 38), 70);
        EXPECT_EQ(be16(f.data() + 40), 0);
        // The first datagram bytes, 8999 stored little-endian, read here as big-endian.
        EXPECT_EQ(be16(f.data() + 42), 0x2723);

        // The same buffer again with a shorter message.
        std::vector<unsigned char> cancel = pattern(32, 2);
        ASSERT_TRUE(run.send(1289, cancel));
        expect_datagram(peer.datagram(), 1289, cancel);
        std::vector<unsigned char> f2 = peer.frame();
        // 32 + 6 + 42 = 80 bytes; the header checksum must still verify after the length change.
        ASSERT_EQ(f2.size(), 80u);
        EXPECT_EQ(fold_sum(f2.data() + 14, 20), 0xffff);
        EXPECT_EQ(efemu::frames_sent(), sent_before + 2);
    });
}

TEST(BypassSender, PeerKernelDropsAFrameWithABadChecksum) {
    run_in_namespaces([](const NetPair& net) {
        Peer peer(net);
        SenderRun run(net);
        ASSERT_TRUE(run.sender->initialize());
        ASSERT_TRUE(run.sender->use_efvi_);
        // partial_csum_ feeds the header checksum of every adapter frame, so adding one yields a
        // frame with a wrong checksum.
        uint32_t good = run.sender->partial_csum_;
        run.sender->partial_csum_ = good + 1;
        ASSERT_TRUE(run.send(1283, pattern(56, 3)));
        std::vector<unsigned char> f = peer.frame();
        ASSERT_EQ(f.size(), 104u) << "the frame reached the peer";
        // The capture shows that the frame left the adapter and that its header sum is not 0xffff.
        EXPECT_NE(fold_sum(f.data() + 14, 20), 0xffff);
        EXPECT_TRUE(peer.datagram(nullptr, 500).empty()) << "and its kernel dropped it";

        // Restored, so the next frame must pass, showing the sender kept no bad state.
        run.sender->partial_csum_ = good;
        std::vector<unsigned char> body = pattern(56, 4);
        ASSERT_TRUE(run.send(1283, body));
        expect_datagram(peer.datagram(), 1283, body);
    });
}

TEST(BypassSender, RefusedFallbackGoesThroughTheKernelSocket) {
    run_in_namespaces([](const NetPair& net) {
        Peer peer(net);
        SenderRun run(net);
        ASSERT_TRUE(run.log.ok());
        ASSERT_TRUE(run.sender->initialize());
        ASSERT_TRUE(run.sender->use_efvi_);
        unsigned long sent_before = efemu::frames_sent();
        // The next fallback descriptor is refused; send_order is then expected to send the same
        // message by its kernel socket and still return true.
        efemu::refuse_fallback(1);
        std::vector<unsigned char> body = pattern(56, 5);
        unsigned char* p = run.sender->acquire_send_buffer(1283, 56);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, body.data(), 56);
        ASSERT_TRUE(run.sender->send_order(p, 56, sa(run.dest), run.dest_mac));
        // Checked before release: a refused descriptor leaves nothing pending.
        EXPECT_EQ(KApiUdpSender::local_pkt_buf()->in_use, 0u) << "no completion will come";
        EXPECT_EQ(KApiUdpSender::local_pkt_buf()->tx_pending, 0u);
        auto t0 = std::chrono::steady_clock::now();
        run.sender->release_send_buffer(p);
        // Release must not spend the completion wait; the nanosecond limit is truncated to whole
        // milliseconds here.
        EXPECT_LT(std::chrono::steady_clock::now() - t0,
                  std::chrono::milliseconds(KApiUdpSender::kTxCompletionWaitNs / 1000000))
            << "release waits for no completion";
        sockaddr_in from;
        expect_datagram(peer.datagram(&from), 1283, body);
        EXPECT_NE(from.sin_port, 0) << "sent by the kernel socket";
        // The adapter sent nothing, since the frame went by the kernel.
        EXPECT_EQ(efemu::frames_sent(), sent_before);
        EXPECT_TRUE(
            run.log.wait_for("[DEBUG] send order, ef_vi_transmit_ctpio_fallback fail: { rc = -11, ip = 198.18.0.1 }"))
            << run.log.text();
        EXPECT_EQ(run.log.text().find("timed out"), std::string::npos);

        // The next message goes by the adapter again.
        ASSERT_TRUE(run.send(1289, pattern(32, 6)));
        peer.datagram(&from);
        EXPECT_EQ(from.sin_port, 0);
        EXPECT_EQ(efemu::frames_sent(), sent_before + 1);
    });
}

TEST(BypassSender, FailedSetUpStepLeavesTheSenderOnTheSocket) {
    run_in_namespaces([](const NetPair& net) {
        Peer peer(net);
        LogFile log;
        ASSERT_TRUE(log.ok());
        struct Case {
            efemu::Call call;
            int rc;
            const char* local;
            const char* line;
        };
        const Case cases[] = {
            {efemu::Call::driver_open, -1, "198.18.0.1",
             "[WARN] udp sender ef_driver_open failed: { rc = -1, ip = 198.18.0.1 }"},
            {efemu::Call::driver_open, 0, "0.0.0.0", "[WARN] udp sender get nic failed: { ip = 0.0.0.0 }"},
            {efemu::Call::pd_alloc, -16, "198.18.0.1",
             "[WARN] udp sender ef_pd_alloc_by_name failed: { rc = -16, ip = 198.18.0.1 }"},
            {efemu::Call::vi_alloc, -12, "198.18.0.1",
             "[WARN] udp sender ef_vi_alloc_from_pd failed: { rc = -12, ip = 198.18.0.1 }"},
            {efemu::Call::vi_get_mac, -5, "198.18.0.1",
             "[WARN] udp sender ef_vi_get_mac failed: { rc = -5, ip = 198.18.0.1 }"},
            {efemu::Call::memreg_alloc, -28, "198.18.0.1",
             "[WARN] udp sender ef_memreg_alloc failed: { rc = -28, ip = 198.18.0.1 }"},
        };
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line);
            int open_before = efemu::open_objects();
            // Must come before initialize, which is where the set-up calls happen.
            if (c.rc != 0) efemu::fail_next(c.call, c.rc);
            sockaddr_in local = make_addr(c.local, 0);
            // A fresh sender per case, each left allocated, so the cases do not share set-up
            // state.
            auto* sender = new KApiUdpSender(sa(local));
            // initialize still returns true: a failed adapter step leaves the sender on its kernel
            // socket rather than failing.
            ASSERT_TRUE(sender->initialize());
            // Clears the injected failure so it cannot touch later calls.
            efemu::reset();
            EXPECT_FALSE(sender->use_efvi_);
            EXPECT_EQ(efemu::open_objects(), open_before) << "a failed set-up keeps nothing open";
            EXPECT_TRUE(log.wait_for(c.line)) << log.text();
            // A thread of its own, so that it takes a buffer of this sender.
            std::vector<unsigned char> body = pattern(56, 10 + n++);
            std::thread([&] {
                unsigned char* p = sender->acquire_send_buffer(1283, 56);
                // An ASSERT here only ends the lambda; the missing datagram then fails the check
                // after join.
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(KApiUdpSender::local_pkt_buf()->mode, KApiUdpSender::SEND_SOCKET);
                std::memcpy(p, body.data(), 56);
                sockaddr_in dest = make_addr("198.18.0.2", 40000);
                EXPECT_TRUE(sender->send_order(p, 56, sa(dest), reinterpret_cast<const char*>(net.peer_mac)));
                sender->release_send_buffer(p);
            }).join();
            sockaddr_in from;
            expect_datagram(peer.datagram(&from), 1283, body);
            EXPECT_NE(from.sin_port, 0) << "sent by the kernel socket";
        }
    });
}

TEST(BypassSender, ThreadWithoutItsOwnInterfaceSendsBySocket) {
    run_in_namespaces([](const NetPair& net) {
        Peer peer(net);
        SenderRun run(net);
        ASSERT_TRUE(run.log.ok());
        ASSERT_TRUE(run.sender->initialize());
        ASSERT_TRUE(run.sender->use_efvi_);
        // Injected after initialize, so only the next VI allocation fails: the one made for the
        // first thread that sends.
        efemu::fail_next(efemu::Call::vi_alloc, -16);
        std::vector<unsigned char> body = pattern(56, 20);
        uint32_t mode = 0;
        std::thread([&] {
            ASSERT_TRUE(run.send(1283, body));
            // Read inside the thread, since local_pkt_buf() belongs to the calling thread.
            mode = KApiUdpSender::local_pkt_buf()->mode;
        }).join();
        EXPECT_EQ(mode, KApiUdpSender::SEND_SOCKET);
        sockaddr_in from;
        expect_datagram(peer.datagram(&from), 1283, body);
        EXPECT_NE(from.sin_port, 0);
        // The per-thread message says "fail", unlike the "failed" lines from initialize.
        EXPECT_TRUE(run.log.wait_for("[WARN] udp sender ef_vi_alloc_from_pd fail: { rc = -16, ip = 198.18.0.1 }"))
            << run.log.text();
        // Other threads still get their own interface.
        std::thread([&] {
            ASSERT_TRUE(run.send(1283, body));
            mode = KApiUdpSender::local_pkt_buf()->mode;
        }).join();
        EXPECT_EQ(mode, KApiUdpSender::SEND_EFVI);
        peer.datagram(&from);
        EXPECT_EQ(from.sin_port, 0);
    });
}

TEST(BypassSender, MissingCompletionIsAwaitedOnlyForABoundedTime) {
    run_in_namespaces([](const NetPair& net) {
        Peer peer(net);
        SenderRun run(net);
        ASSERT_TRUE(run.log.ok());
        ASSERT_TRUE(run.sender->initialize());
        ASSERT_TRUE(run.sender->use_efvi_);
        // Completions are held back, so every adapter transmit stays pending until released.
        efemu::hold_completions(true);
        std::vector<unsigned char> body = pattern(56, 30);
        unsigned char* p = run.sender->acquire_send_buffer(1283, 56);
        ASSERT_NE(p, nullptr);
        KApiUdpSender::pkt_buf_t* first = KApiUdpSender::local_pkt_buf();
        std::memcpy(p, body.data(), 56);
        ASSERT_TRUE(run.sender->send_order(p, 56, sa(run.dest), run.dest_mac));
        expect_datagram(peer.datagram(), 1283, body);
        auto t0 = std::chrono::steady_clock::now();
        // Release waits for the held completion and gives up after at least kTxCompletionWaitNs;
        // the 30 s limit only guards against an unbounded wait.
        run.sender->release_send_buffer(p);
        auto waited = std::chrono::steady_clock::now() - t0;
        EXPECT_GE(waited, std::chrono::nanoseconds(KApiUdpSender::kTxCompletionWaitNs));
        EXPECT_LT(waited, std::chrono::seconds(30));
        // The buffer counts as no longer in use even though its completion never came.
        EXPECT_EQ(first->in_use, 0u);
        EXPECT_TRUE(run.log.wait_for(
            "[WARN] udp sender transmit completion timed out: { id = 2, pending = 1, ip = 198.18.0.1 }"))
            << run.log.text();

        // The adapter still owns that frame: the next message waits once more,
        // then leaves the buffer to it and goes on a fresh one by socket.
        std::vector<unsigned char> next = pattern(56, 31);
        ASSERT_TRUE(run.send(1283, next));
        // The old buffer is left to the adapter, and this thread now owns a new one in socket
        // mode.
        EXPECT_NE(KApiUdpSender::local_pkt_buf(), first);
        EXPECT_EQ(KApiUdpSender::local_pkt_buf()->mode, KApiUdpSender::SEND_SOCKET);
        sockaddr_in from;
        expect_datagram(peer.datagram(&from), 1283, next);
        EXPECT_NE(from.sin_port, 0);
        EXPECT_TRUE(
            run.log.wait_for("[WARN] udp sender buffer abandoned, thread sends by socket: { id = 2, ip = 198.18.0.1 }"))
            << run.log.text();

        // A late completion is taken before the buffer is rewritten.
        std::thread([&] {
            std::vector<unsigned char> b = pattern(56, 32);
            // Completions are still held, so this release times out and leaves one completion
            // pending on this thread's buffer.
            ASSERT_TRUE(run.send(1283, b));  // times out on release
            KApiUdpSender::pkt_buf_t* mine = KApiUdpSender::local_pkt_buf();
            EXPECT_EQ(mine->tx_pending, 1u);
            // The late completion becomes available only now, before the next send rewrites the
            // buffer.
            efemu::hold_completions(false);
            ASSERT_TRUE(run.send(1289, pattern(32, 33)));
            EXPECT_EQ(KApiUdpSender::local_pkt_buf(), mine) << "the thread keeps its buffer";
            EXPECT_EQ(mine->mode, KApiUdpSender::SEND_EFVI);
            // The next send took the completion first, so the buffer kept adapter mode and nothing
            // is pending.
            EXPECT_EQ(mine->tx_pending, 0u);
        }).join();
        // Both messages of the thread arrive, in the order sent.
        expect_datagram(peer.datagram(), 1283, pattern(56, 32));
        expect_datagram(peer.datagram(&from), 1289, pattern(32, 33));
        EXPECT_EQ(from.sin_port, 0);
    });
}

TEST(BypassSender, TransmitErrorIsLogged) {
    run_in_namespaces([](const NetPair& net) {
        Peer peer(net);
        SenderRun run(net);
        ASSERT_TRUE(run.log.ok());
        ASSERT_TRUE(run.sender->initialize());
        // The next transmit completes with an error; send_order has already returned by then, so
        // it still reports true.
        efemu::fail_transmit(1);
        ASSERT_TRUE(run.send(1283, pattern(56, 40)));
        // The error completion is consumed on release, leaving nothing pending.
        EXPECT_EQ(KApiUdpSender::local_pkt_buf()->tx_pending, 0u);
        EXPECT_TRUE(run.log.wait_for("[WARN] udp sender transmit error: { id = 2, ip = 198.18.0.1 }"))
            << run.log.text();
        // A failed transmit puts nothing on the wire.
        EXPECT_TRUE(peer.datagram(nullptr, 300).empty());
    });
}

TEST(BypassSender, ThreadsSendSideBySideThroughTheirOwnInterfaces) {
    run_in_namespaces([](const NetPair& net) {
        Peer peer(net);
        // 8 MiB of socket receive buffer, so that 400 datagrams arriving quickly are not dropped
        // before the loop reads them; SO_RCVBUFFORCE goes past the usual limit and needs
        // privilege, which the child has in its namespace.
        int big = 8 << 20;
        setsockopt(peer.udp, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
        SenderRun run(net);
        ASSERT_TRUE(run.sender->initialize());
        ASSERT_TRUE(run.sender->use_efvi_);
        constexpr int kThreads = 4, kPerThread = 100;
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    // Every byte is the thread number, then the first four bytes are overwritten
                    // with the message index, so each datagram names its sender and index.
                    std::vector<unsigned char> body(56, static_cast<unsigned char>(t));
                    std::memcpy(body.data(), &i, sizeof i);
                    if (!run.send(1283, body)) ++failures;
                }
                // A thread that fell back to the socket counts as a failure, since each must keep
                // its own interface.
                if (KApiUdpSender::local_pkt_buf()->mode != KApiUdpSender::SEND_EFVI) ++failures;
            });
        }
        for (auto& th : threads) th.join();
        EXPECT_EQ(failures.load(), 0);
        std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kPerThread, false));
        int received = 0, bad = 0;
        while (received < kThreads * kPerThread) {
            // Stops when nothing arrives for 2 s; the count check after the loop then reports any
            // loss.
            std::vector<unsigned char> got = peer.datagram(nullptr, 2000);
            if (got.empty()) break;
            ++received;
            int i = -1;
            // A 62-byte datagram is 6 header bytes plus the 56-byte body; the index is at body
            // offset 0 (datagram offset 6), and the thread number is the last byte (61).
            if (got.size() == 62) std::memcpy(&i, got.data() + 6, sizeof i);
            int t = got.size() == 62 ? got[61] : -1;
            // Out-of-range values or a repeated (thread, index) pair count as bad, which catches
            // both corruption and duplicates.
            if (t < 0 || t >= kThreads || i < 0 || i >= kPerThread || seen[t][i]) {
                ++bad;
                continue;
            }
            seen[t][i] = true;
        }
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(received, kThreads * kPerThread);
    });
}

}  // namespace
