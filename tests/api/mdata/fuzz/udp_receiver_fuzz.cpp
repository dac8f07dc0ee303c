// Fuzzes the market-data receivers and their quote worker as the exchanges'
// feed reaches them: the kernel-socket receiver over loopback UDP (three
// unicast streams on 127.0.0.1) and the kernel-bypass receiver over the
// in-memory adapter (EfViInMemory.h: frames written into the buffers it
// posted, as a card writes them), each handing what it gets to a
// QuoteUdpWorker and from there to on_quote. Both are made once per
// process; the harness runs a receiver's loop on its own thread until what
// the input sent is served: the socket receiver until each stream's last
// datagram, a marker the harness sends, has arrived (what the streams were
// sent stays within what their sockets hold, so the kernel drops nothing),
// the bypass receiver until the adapter has no event left.
//
// What must hold: every payload on_quote gets is, for the socket receiver,
// the next datagram sent to that stream whole (or, a datagram longer than
// the receive buffer, its first buffer-size bytes: nothing longer, nothing
// else; datagrams may be dropped); for the bypass receiver, bytes inside a
// frame the adapter wrote, of the stream the frame's destination names.
//
// Input: byte 0 bit 0 picks the receiver (0 socket, 1 bypass); then records,
// each a kind byte, a 2-byte (little-endian) length and that many bytes.
// Socket: kind bits 0-1 the stream (3: the first), bit 6 pads the datagram
// to 3000 bytes and bit 7 to 65507 (repeating its bytes); a datagram that
// would take a stream past what its socket holds is not sent. Bypass: kind bits
// 0-1 the stream whose address and port are written into the frame (at
// bytes 30 and 14 + the IPv4 header's length + 2; 3: the frame's own), bits
// 2-3 the event (a frame, a discarded frame, an event of another type, a
// receive event for a buffer the adapter does not hold), bits 4-7 the type
// or buffer id of the last two.
#include <arpa/inet.h>
#include <ftw.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "api/efvi/EfViInMemory.h"
#include "api/mdata/KApiUdpReceiver.h"
#include "api/mdata/QuoteUdpWorker.h"
#include "api/mdata/UdpReceiverConfig.h"
#include "framework/ApiLocalTime.h"
#include "hostinfo/HostRoot.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr int kStreams = 3;
constexpr size_t kMaxDatagram = 65507;
// What one input sends a stream, within what its socket holds by default
// (about 208 KiB, each datagram costing its bytes and a buffer of the
// kernel's own).
constexpr size_t kStreamBudget = 128 * 1024;
constexpr size_t kDatagramCost = 1536;

struct Stream {
    uint16_t type;
    sockaddr_in addr;
    // This input's datagrams, from `next` on not yet seen; the last is the
    // marker. Emptied (keeping its storage) at the end of the input.
    std::vector<std::string> pending;
    size_t next = 0;
    size_t sent = 0;      // bytes sent in this input
    bool marked = false;  // the marker arrived
};

struct World;
struct CheckingSpi : nq::TRVQuoteSpi {
    World* w = nullptr;
    void on_quote(nq::QuoteMCType type, const void* data, uint32_t len) override;
};

struct World {
    nq::api::QuoteUdpWorker* worker = nullptr;  // the sink of both receivers
    nq::api::KApiUdpReceiver* socket_rx = nullptr;
    nq::api::KApiUdpReceiver* bypass_rx = nullptr;
    nq::api::KApiUdpReceiver* running = nullptr;
    uint64_t buffer_size = 0;
    Stream socket_streams[kStreams];
    Stream bypass_streams[kStreams];
    int marked = 0;  // streams whose marker arrived
    int tx = -1;
    CheckingSpi spi;
};

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A loopback port free at this moment.
uint16_t free_port() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        abort();
    close(fd);
    return ntohs(a.sin_port);
}

void CheckingSpi::on_quote(nq::QuoteMCType type, const void* data, uint32_t len) {
    const uint16_t t = static_cast<uint16_t>(type);
    const auto* bytes = static_cast<const char*>(data);
    if (w->running == w->bypass_rx) {
        size_t frame_len = 0;
        const unsigned char* frame = efmem::rx_frame_holding(data, len, &frame_len);
        check(frame != nullptr);
        // The stream of the frame's destination.
        const size_t h = (frame[14] & 0x0f) * 4u;
        check(frame_len >= 14 + h + 8);
        bool named = false;
        for (const Stream& s : w->bypass_streams)
            named = named || (s.type == t && std::memcmp(frame + 30, &s.addr.sin_addr, 4) == 0 &&
                              std::memcmp(frame + 14 + h + 2, &s.addr.sin_port, 2) == 0);
        check(named);
        return;
    }
    Stream* s = nullptr;
    for (Stream& c : w->socket_streams)
        if (c.type == t) s = &c;
    check(s != nullptr && len > 0);
    // The next datagram of the stream, whole or cut to the buffer; those
    // before it that are longer than the buffer may have been dropped (none
    // is dropped for want of room).
    while (s->next < s->pending.size()) {
        const std::string& d = s->pending[s->next++];
        const bool whole = d.size() == len;
        const bool cut = d.size() > w->buffer_size && len == w->buffer_size;
        if ((whole || cut) && std::memcmp(d.data(), bytes, len) == 0) {
            if (s->next == s->pending.size()) {
                s->marked = true;
                if (++w->marked == kStreams) w->socket_rx->stop();
            }
            return;
        }
        check(d.size() > w->buffer_size);
    }
    check(false);
}

int remove_entry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

// /sys as a supported adapter shows it, for the loopback interface (a
// scratch folder, removed at exit).
void fake_adapter_root() {
    char tmpl[] = "/tmp/trv_udp_receiver_fuzz.XXXXXX";
    const std::string root = mkdtemp(tmpl) != nullptr ? tmpl : "";
    if (root.empty()) abort();
    for (const char* part : {"/sys", "/sys/class", "/sys/class/net", "/sys/class/net/lo", "/sys/class/net/lo/device"})
        if (mkdir((root + part).c_str(), 0700) != 0) abort();
    std::ofstream(root + "/sys/class/net/lo/ifindex") << "1\n";
    std::ofstream(root + "/sys/class/net/lo/device/vendor") << "0x1924\n";
    std::ofstream(root + "/sys/class/net/lo/device/device") << "0x0b03\n";
    static std::string kept = root;
    nq::api::set_host_root(kept.c_str());
    atexit([] { nftw(kept.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS); });
}

void stop_running(void* world) {
    World* w = static_cast<World*>(world);
    if (w->running != nullptr) w->running->stop();
}

nq::api::KApiUdpReceiver* make_receiver(World* w, nq::QuoteRxMode mode, const Stream* streams) {
    nq::api::udp_receiver_config_t config;
    config.rx_mode = mode;
    config.local_addr = loopback(0);
    config.busy_poll = true;
    config.buffer_count = 64;  // the bypass ring: small, so that it runs short
    for (int i = 0; i < kStreams; ++i) config.streams.push_back({streams[i].type, streams[i].addr});
    nq::api::KApiUdpReceiver* rx = nq::api::KApiUdpReceiver::create("kapi_quote", w->worker, config);
    if (rx != nullptr && !rx->initialize(config)) {
        delete rx;
        rx = nullptr;
    }
    return rx;
}

World* make_world() {
    auto* w = new World;
    w->spi.w = w;
    nq::api::ApiLocalTime::initialize();
    fake_adapter_root();
    efmem::set_on_idle(&stop_running, w);
    w->worker = new nq::api::QuoteUdpWorker("kapi_quote", &w->spi);
    for (int attempt = 0; w->socket_rx == nullptr; ++attempt) {
        if (attempt == 20) abort();
        for (int i = 0; i < kStreams; ++i) {
            w->socket_streams[i].type = static_cast<uint16_t>(i + 1);
            w->socket_streams[i].addr = loopback(free_port());
        }
        w->socket_rx = make_receiver(w, nq::RX_MODE_SOCKET, w->socket_streams);
    }
    for (int i = 0; i < kStreams; ++i) {
        sockaddr_in a = loopback(static_cast<uint16_t>(30001 + i));
        a.sin_addr.s_addr = htonl(0xC6120001u + static_cast<uint32_t>(i));  // 198.18.0.1-3: never sent to
        w->bypass_streams[i].type = static_cast<uint16_t>(i + 1);
        w->bypass_streams[i].addr = a;
    }
    w->bypass_rx = make_receiver(w, nq::RX_MODE_EFVI, w->bypass_streams);
    if (w->bypass_rx == nullptr || std::strcmp(w->bypass_rx->mode_name(), "efvi") != 0) abort();
    w->buffer_size = w->socket_rx->config_.buffer_size;
    w->tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (w->tx < 0) abort();
    return w;
}

// Runs the receiver's loop here until it is stopped.
void run(World* w, nq::api::KApiUdpReceiver* rx) {
    w->running = rx;
    rx->stop_.store(0);
    rx->work_proc();
    w->running = nullptr;
}

void send_to(World* w, const sockaddr_in& to, const std::string& d) {
    sendto(w->tx, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// One record of the input: a kind byte, a little-endian 16-bit length and
// that many bytes (fewer at the input's end). False once none is left.
struct Record {
    uint8_t kind;
    const uint8_t* bytes;
    size_t len;
};
bool next_record(const uint8_t* data, size_t size, size_t* at, Record* r) {
    if (*at + 3 > size) return false;
    r->kind = data[*at];
    const size_t len = data[*at + 1] | static_cast<size_t>(data[*at + 2]) << 8;
    *at += 3;
    r->len = std::min(len, size - *at);
    r->bytes = data + *at;
    *at += r->len;
    return true;
}

void socket_input(World* w, const uint8_t* data, size_t size) {
    size_t at = 0;
    Record r;
    while (next_record(data, size, &at, &r)) {
        const uint8_t kind = r.kind;
        std::string d(reinterpret_cast<const char*>(r.bytes), r.len);
        const size_t pad = kind & 0x80 ? kMaxDatagram : kind & 0x40 ? 3000 : 0;
        while (!d.empty() && d.size() < pad) d.append(d, 0, std::min(d.size(), pad - d.size()));
        Stream& s = w->socket_streams[(kind & 3) % kStreams];
        if (s.sent + d.size() + kDatagramCost > kStreamBudget) continue;
        s.sent += d.size() + kDatagramCost;
        if (!d.empty()) s.pending.push_back(d);  // an empty one is never handed on
        send_to(w, s.addr, d);
    }
    w->marked = 0;
    for (Stream& s : w->socket_streams) {
        s.pending.push_back("end of input");
        send_to(w, s.addr, s.pending.back());
    }
    run(w, w->socket_rx);
    for (Stream& s : w->socket_streams) {
        check(s.marked);
        s.pending.clear();
        s.next = 0;
        s.sent = 0;
        s.marked = false;
    }
}

void bypass_input(World* w, const uint8_t* data, size_t size) {
    size_t at = 0;
    Record r;
    while (next_record(data, size, &at, &r)) {
        const uint8_t kind = r.kind;
        std::vector<unsigned char> frame(r.bytes, r.bytes + r.len);
        const size_t h = frame.size() > 14 ? (frame[14] & 0x0f) * 4u : 0;
        if ((kind & 3) != 3 && frame.size() >= 14 + h + 4) {
            const sockaddr_in& to = w->bypass_streams[kind & 3].addr;
            if (frame.size() >= 34) std::memcpy(frame.data() + 30, &to.sin_addr, 4);
            std::memcpy(frame.data() + 14 + h + 2, &to.sin_port, 2);
        }
        const auto event = static_cast<efmem::RxKind>((kind >> 2) & 3);
        const int32_t id = (kind >> 4) == 15 ? -1 : 64 + (kind >> 4);  // never a buffer of the ring
        efmem::queue_rx(event, frame.data(), frame.size(), id, kind >> 4);
    }
    run(w, w->bypass_rx);
    check(efmem::rx_queued() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* w = make_world();
    if (size < 1) return 0;
    if (data[0] & 1)
        bypass_input(w, data + 1, size - 1);
    else
        socket_input(w, data + 1, size - 1);
    return 0;
}
