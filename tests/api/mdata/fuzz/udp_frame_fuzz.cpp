// Fuzzes the kernel-bypass receiver's Ethernet/IPv4/UDP parser on whatever
// the wire delivers. The frame lies in a heap block of exactly its length,
// so a read past it is caught; an accepted frame's payload must lie inside
// the frame, behind the IPv4 and UDP headers, be the whole datagram its UDP
// length gives, come from no fragment, and its address and port must be the
// frame's own. The receive loop's parser agrees: whole exactly when the
// exported one accepts, and a cut datagram names the frame's destination.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "api/mdata/KApiEfviUdpReceiver.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

unsigned be16(const uint8_t* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<std::byte[]> frame(new std::byte[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(frame.get(), data, size);
    const nq::api::udp_payload_view_t v = nq::api::parse_udp_payload_from_eth_ipv4(frame.get(), size);
    nq::api::udp_payload_view_t w;
    const nq::api::udp_frame_kind kind = nq::api::parse_udp_frame(frame.get(), size, &w);
    check((kind == nq::api::udp_frame_kind::whole) == v.ok && w.ok == v.ok);
    if (kind == nq::api::udp_frame_kind::cut) {
        uint32_t ip;
        std::memcpy(&ip, data + 30, 4);
        check(w.payload == nullptr && w.payload_len == 0 && w.dst_ip == ip);
    }
    if (!v.ok) {
        check(v.payload == nullptr && v.payload_len == 0 && v.dst_ip == 0 && v.dst_port == 0);
        return 0;
    }
    check(w.payload == v.payload && w.payload_len == v.payload_len && w.dst_ip == v.dst_ip && w.dst_port == v.dst_port);
    constexpr size_t kEth = 14;
    check(size >= kEth + 20 + 8);
    const size_t ihl = (data[kEth] & 0x0f) * 4u;
    check((data[kEth] >> 4) == 4 && ihl >= 20 && data[kEth + 9] == 17);
    const size_t udp = kEth + ihl;
    check(v.payload == frame.get() + udp + 8);
    check(udp + 8 + v.payload_len <= size);
    check(v.payload_len + 8 == be16(data + udp + 4));
    check((be16(data + kEth + 6) & 0x3fff) == 0);
    check(ihl + 8 + v.payload_len <= be16(data + kEth + 2));
    uint32_t ip;
    std::memcpy(&ip, data + kEth + 16, 4);
    check(v.dst_ip == ip && v.dst_port == be16(data + udp + 2));
    // The whole payload is readable.
    volatile uint8_t x = 0;
    for (uint64_t i = 0; i < v.payload_len; ++i) x = x ^ std::to_integer<uint8_t>(v.payload[i]);
    (void)x;
    return 0;
}
