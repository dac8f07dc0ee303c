// The kernel-bypass mode of the UDP receiver: frames come straight from the
// adapter's receive ring into registered buffers; Ethernet, IPv4 and UDP are
// parsed in place and the payload goes to the sink without a system call per
// datagram.
//
// Only a datagram that arrives whole in one frame reaches the sink. One that
// does not (an IP fragment: nothing here puts fragments together; a UDP
// length beyond the bytes the frame holds; a frame longer than its buffer)
// is dropped and counted for its stream, and a frame the adapter discarded
// is counted for the receiver; both are said at WARN at once the first time,
// then at most once a second, with the counts since the last line. Before,
// a datagram cut to the frame's bytes was handed on as if whole, and so was
// a later fragment whose bytes looked like the stream's UDP header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "api/efvi/EfVi.h"
#include "api/mdata/KApiUdpReceiver.h"

namespace nq { namespace api {

// The UDP payload of one Ethernet frame; ok false (and the rest zero) when
// the frame is not a well-formed IPv4/UDP frame.
struct udp_payload_view_t {
    const std::byte* payload;
    uint64_t payload_len;
    uint32_t dst_ip;    // network byte order
    uint16_t dst_port;  // host order
    bool ok;
};

// Exported by the library (for tools that parse captured frames the same way).
// ok only for a UDP datagram that the frame holds whole: an IP fragment, or a
// UDP length beyond what the IPv4 total length and the frame hold, is not ok
// (such a datagram was clipped to the bytes present and given as ok).
__attribute__((visibility("default"))) udp_payload_view_t parse_udp_payload_from_eth_ipv4(const std::byte* frame,
                                                                                          size_t len);

// What one frame holds, for the receive loop.
enum class udp_frame_kind : uint8_t {
    whole,  // a whole UDP datagram: the view as parse_udp_payload_from_eth_ipv4 gives it
    cut,    // a UDP datagram the frame does not hold whole (a first fragment, or its
            // length runs past the frame): only dst_ip and dst_port are set, to count it
    other,  // anything else (not IPv4 and UDP, malformed, a later fragment), left alone
};

// parse_udp_payload_from_eth_ipv4 telling a cut datagram from other frames.
udp_frame_kind parse_udp_frame(const std::byte* frame, size_t len, udp_payload_view_t* view);

class KApiEfviUdpReceiver : public KApiUdpReceiver {
public:
    static constexpr int kPollBatch = 32;
    static constexpr uint64_t kDataOffset = 64;
    static constexpr uint64_t kPage = 4096;
    static constexpr uint64_t kHeadroom = 256;
    static constexpr uint64_t kRegionAlign = 2 * 1024 * 1024;
    // A receiver's loss lines come at most this often.
    static constexpr uint64_t kLossReportMs = 1000;

    // Header in the first 64 bytes of every buffer; the adapter writes the
    // frame at data_offset.
    struct rx_buf_t {
        uint64_t dma_addr;  // adapter address of the buffer's first byte
        unsigned char* data;
        uint32_t id;     // buffer index and the request id given to the adapter
        rx_buf_t* next;  // link in free_list
    };
    static_assert(sizeof(rx_buf_t) <= kDataOffset, "buffer header fits before the frame");

    struct efvi_runtime_t {
        bool ready = false;
        ef_driver_handle driver_handle = -1;
        ef_pd pd = {};
        ef_vi vi = {};
        ef_memreg memreg = {};
        void* region = nullptr;
        uint64_t region_size = 0;
        uint64_t stride = 0;
        uint64_t buffer_count = 0;
        bool huge_pages = false;
        uint64_t data_offset = kDataOffset;
        rx_buf_t* free_list = nullptr;
        uint64_t free_count = 0;
        std::unordered_map<uint64_t, uint16_t> stream_map;
        std::vector<int> join_sockets;
        // What a partial set-up has allocated, so that release frees exactly that.
        bool pd_allocated = false;
        bool vi_allocated = false;
        bool memreg_allocated = false;
        // Datagrams that did not arrive whole, per stream (one entry per
        // stream key, made at set-up), and frames the adapter discarded, since
        // the last loss line; receiver thread only once it runs.
        struct cut_count_t {
            uint64_t key;
            uint16_t msg_type;
            uint64_t cut;
        };
        std::vector<cut_count_t> cut_counts;
        uint64_t discarded = 0;
        bool loss_pending = false;
        uint64_t last_report_ms = 0;  // monotonic ms of the last loss line; 0: none yet
        char local_ip[16] = "";       // for the loss lines
    };

    static uint64_t stream_key(uint32_t ip_be, uint16_t port_host) {
        return static_cast<uint64_t>(ip_be) * 65536u + port_host;
    }
    static uint64_t stride_for(uint64_t buffer_size) { return (buffer_size + kHeadroom + kPage - 1) / kPage * kPage; }

    KApiEfviUdpReceiver(const char* name, IUdpDataSink* sink);
    ~KApiEfviUdpReceiver() override;

    const char* mode_name() const override { return "efvi"; }
    bool do_initialize(const udp_receiver_config_t& config) override;
    void do_work() override;
    void do_cleanup() override;

    efvi_runtime_t* runtime_;

private:
    void refill(efvi_runtime_t* rt);
    // One receive event: a whole datagram of a stream goes to the sink, one
    // that is not whole is counted; the buffer goes back on the free list.
    void handle_rx(efvi_runtime_t* rt, const ef_event& ev);
    void count_cut(efvi_runtime_t* rt, uint64_t key);
    void report_losses(efvi_runtime_t* rt, bool all_due);
};

}}  // namespace nq::api
