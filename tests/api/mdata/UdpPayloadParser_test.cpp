// The Ethernet/IPv4/UDP frame parser of the kernel-bypass receiver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/mdata/KApiEfviUdpReceiver.h"

using nq::api::parse_udp_frame;
using nq::api::parse_udp_payload_from_eth_ipv4;
using nq::api::udp_frame_kind;
using nq::api::udp_payload_view_t;

namespace {

// Describes one frame to build; the defaults give an IPv4 header of 20 bytes (ihl counts 4-byte
// words) and a UDP datagram with 10 payload bytes. Protocol 17 is UDP, and a length of -1 is
// filled in to match the frame as built.
struct FrameSpec {
    unsigned ihl = 5;
    unsigned version = 4;
    unsigned protocol = 17;
    int total_len = -1;  // -1: exact
    int udp_len = -1;    // -1: exact
    size_t payload = 10;
    size_t cut = 0;         // bytes removed from the end of the frame
    unsigned fragment = 0;  // IPv4 flags and fragment offset (bytes 20-21)
};

// The buffer holds 14 Ethernet bytes, at least 20 IPv4 bytes and 8 + payload UDP bytes. With the
// defaults it is 14 + 20 + 18 = 52 bytes. The 20-byte floor keeps the fixed fields up to the
// destination address (bytes 14-33) inside the vector even when ihl is 4.
std::vector<std::byte> make_frame(const FrameSpec& s) {
    const size_t h = s.ihl * 4;
    const size_t exact_udp = 8 + s.payload;
    std::vector<std::byte> f(14 + (h < 20 ? 20 : h) + exact_udp);
    auto put = [&](size_t at, unsigned v) { f[at] = static_cast<std::byte>(v); };
    auto put16 = [&](size_t at, unsigned v) {
        put(at, (v >> 8) & 0xff);
        put(at + 1, v & 0xff);
    };
    // Byte 12 = 0x08 and byte 13 = 0 give EtherType 0x0800, which is IPv4.
    put(12, 0x08);
    put(14, s.version << 4 | s.ihl);
    // IPv4 total length at header offset 2; with the defaults it is 20 + 18 = 38.
    put16(16, s.total_len < 0 ? static_cast<unsigned>(h + exact_udp) : static_cast<unsigned>(s.total_len));
    put16(20, s.fragment);
    put(23, s.protocol);
    put(30, 239);
    put(31, 1);
    put(32, 2);
    put(33, 3);
    const size_t udp = 14 + h;
    // Writes destination port 30001 and the UDP length at UDP offsets 2 and 4. Payload bytes count
    // up from 1, so a correct payload pointer sees 1 first.
    if (udp + 8 <= f.size()) {
        put16(udp + 2, 30001);
        put16(udp + 4, s.udp_len < 0 ? static_cast<unsigned>(exact_udp) : static_cast<unsigned>(s.udp_len));
        for (size_t i = 0; udp + 8 + i < f.size(); ++i) put(udp + 8 + i, static_cast<unsigned>(i + 1));
    }
    // The cut comes after every field is written, so the headers claim more than the frame holds.
    f.resize(f.size() - s.cut);
    return f;
}

struct Case {
    const char* name;
    FrameSpec spec;
    udp_frame_kind kind;
    uint64_t payload_len;
};

constexpr udp_frame_kind kWhole = udp_frame_kind::whole;
constexpr udp_frame_kind kCut = udp_frame_kind::cut;
constexpr udp_frame_kind kOther = udp_frame_kind::other;

// Only a datagram the frame holds whole is ok; a cut one is told apart (with
// its destination, to be counted) from frames that are no datagram of a stream.
TEST(UdpPayloadParser, CaseTable) {
    // Fields run ihl, version, protocol, total_len, udp_len, payload, cut, fragment. For example,
    // a total length of 32 allows only 4 UDP bytes against a UDP length of 18, so the datagram
    // counts as cut. A UDP length of 13 inside an 18-byte datagram gives 5 payload bytes. Flags
    // 0x2000 with offset 0 mark a first fragment (cut), while any nonzero offset is other.
    const Case cases[] = {
        {"plain", {}, kWhole, 10},
        {"empty payload", {5, 4, 17, -1, -1, 0, 0}, kWhole, 0},
        {"ip options", {6, 4, 17, -1, -1, 10, 0}, kWhole, 10},
        {"shorter than 42 bytes", {5, 4, 17, -1, -1, 0, 1}, kOther, 0},
        {"ihl 4", {4, 4, 17, 28, 18, 10, 0}, kOther, 0},
        {"version 6", {5, 6, 17, -1, -1, 10, 0}, kOther, 0},
        {"tcp", {5, 4, 6, -1, -1, 10, 0}, kOther, 0},
        {"total length below header + 8", {5, 4, 17, 27, -1, 10, 0}, kOther, 0},
        {"udp length 7", {5, 4, 17, -1, 7, 10, 0}, kOther, 0},
        {"udp length beyond total length is a cut datagram", {5, 4, 17, 20 + 8 + 4, -1, 10, 0}, kCut, 0},
        {"udp length beyond the frame is a cut datagram", {5, 4, 17, -1, 8 + 200, 10, 3}, kCut, 0},
        {"udp length shorter than the frame wins", {5, 4, 17, -1, 8 + 5, 10, 0}, kWhole, 5},
        {"longest header (ihl 15)", {15, 4, 17, -1, -1, 0, 0}, kWhole, 0},
        {"first fragment (more fragments set)", {5, 4, 17, -1, -1, 10, 0, 0x2000}, kCut, 0},
        {"first fragment with don't-fragment set too", {5, 4, 17, -1, -1, 10, 0, 0x6000}, kCut, 0},
        {"don't fragment alone", {5, 4, 17, -1, -1, 10, 0, 0x4000}, kWhole, 10},
        {"later fragment, more to come", {5, 4, 17, -1, -1, 10, 0, 0x2000 | 185}, kOther, 0},
        {"last fragment", {5, 4, 17, -1, -1, 10, 0, 1}, kOther, 0},
    };
    // Built from bytes so dst_ip compares in the frame's byte order, not as a host-order number.
    const unsigned char ip[4] = {239, 1, 2, 3};
    uint32_t want_ip;
    std::memcpy(&want_ip, ip, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::byte> f = make_frame(c.spec);
        // Both parsers see the same frame, and their results must agree.
        udp_payload_view_t v = parse_udp_payload_from_eth_ipv4(f.data(), f.size());
        udp_payload_view_t w;
        EXPECT_EQ(parse_udp_frame(f.data(), f.size(), &w), c.kind);
        EXPECT_EQ(v.ok, c.kind == kWhole);
        // Whatever is not whole must leave the exported view all zero.
        if (c.kind != kWhole) {
            EXPECT_EQ(v.payload, nullptr);
            EXPECT_EQ(v.payload_len, 0u);
            EXPECT_EQ(v.dst_ip, 0u);
            EXPECT_EQ(v.dst_port, 0u);
            EXPECT_FALSE(w.ok);
            EXPECT_EQ(w.payload, nullptr);
            EXPECT_EQ(w.payload_len, 0u);
            // A cut datagram names its stream; nothing else does.
            EXPECT_EQ(w.dst_ip, c.kind == kCut ? want_ip : 0u);
            EXPECT_EQ(w.dst_port, c.kind == kCut ? 30001u : 0u);
            continue;
        }
        EXPECT_TRUE(w.ok && w.payload == v.payload && w.payload_len == v.payload_len && w.dst_ip == v.dst_ip &&
                    w.dst_port == v.dst_port);
        EXPECT_EQ(v.payload_len, c.payload_len);
        // The payload points into the frame itself, just past the UDP header.
        EXPECT_EQ(v.payload, f.data() + 14 + c.spec.ihl * 4 + 8);
        EXPECT_EQ(v.dst_port, 30001);
        EXPECT_EQ(v.dst_ip, want_ip);
        if (v.payload_len > 0) {
            EXPECT_EQ(std::to_integer<unsigned>(v.payload[0]), 1u);
        }
    }
}

TEST(UdpPayloadParser, NullAndTruncatedHeaders) {
    EXPECT_FALSE(parse_udp_payload_from_eth_ipv4(nullptr, 100).ok);
    // A 60-byte IPv4 header claimed by a frame that holds only part of it.
    std::vector<std::byte> f = make_frame(FrameSpec{});
    // 0x4f means version 4 with ihl 15, a 60-byte header, which runs past the 52-byte frame.
    f[14] = static_cast<std::byte>(0x4f);
    EXPECT_FALSE(parse_udp_payload_from_eth_ipv4(f.data(), f.size()).ok);
}

// These cases put the 4096-byte boundary between 3840 and 3841, 256 bytes beyond the buffer size.
TEST(UdpPayloadParser, StrideRoundsBufferAndHeadroomToPages) {
    EXPECT_EQ(nq::api::KApiEfviUdpReceiver::stride_for(2048), 4096u);
    EXPECT_EQ(nq::api::KApiEfviUdpReceiver::stride_for(3840), 4096u);
    EXPECT_EQ(nq::api::KApiEfviUdpReceiver::stride_for(3841), 8192u);
    EXPECT_EQ(nq::api::KApiEfviUdpReceiver::stride_for(4000), 8192u);
}

}  // namespace
