// The in-memory stand-in of the kernel-bypass layer (EfViInMemory.h).
#include "api/efvi/EfViInMemory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/efvi/EfVi.h"

namespace {

// Misuse of the layer ends the process instead of returning an error code, so the caller sees it
// as a crash.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "efvi in memory: %s\n", what);
    std::abort();
}

constexpr uint64_t kPage = 4096;
constexpr int kMaxRegistrations = 16;

struct Registration {
    unsigned char* mem = nullptr;
    size_t len = 0;
};
// A slot is free while mem is null. ef_memreg_alloc takes the first free slot and ef_memreg_free
// resets it.
Registration g_regs[kMaxRegistrations];

// Adding 1 to the index keeps every address nonzero. For example, registration 0 at offset 0 gives
// 1 << 40, and index 2 at offset 0x100 gives (3 << 40) | 0x100.
ef_addr dma_of(int index, size_t offset) { return (static_cast<uint64_t>(index) + 1) << 40 | offset; }

// The memory behind `len` bytes at a DMA address of a live registration.
unsigned char* memory_at(ef_addr addr, size_t len) {
    // An address below 1 << 40 makes this unsigned subtraction wrap to a huge index, which the
    // bound check below rejects.
    const uint64_t index = (addr >> 40) - 1;
    const uint64_t offset = addr & ((1ull << 40) - 1);
    // Writing the test as len > reg.len - offset, after offset <= reg.len holds, avoids the
    // overflow that offset + len could cause. For example, with 4096 bytes registered, offset 4000
    // and len 200 fails because 200 > 96.
    if (index >= kMaxRegistrations || g_regs[index].mem == nullptr || offset > g_regs[index].len ||
        len > g_regs[index].len - offset)
        fail("an address that no registration holds");
    return g_regs[index].mem + offset;
}

struct Posted {
    ef_addr addr;
    ef_request_id id;
};

// A queue in storage that never moves or grows after its VI is made: what a
// poll takes and gives allocates nothing (libFuzzer's leak check counts
// allocations per input).
template <class T>
struct Ring {
    // Neither push nor pop checks capacity: callers test full() before pushing and empty() before
    // popping.
    std::vector<T> slots;
    size_t head = 0, count = 0;
    explicit Ring(size_t capacity) : slots(capacity) {}
    bool full() const { return count == slots.size(); }
    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    // With capacity 4, head 3 and count 2, the new value goes to slot (3 + 2) % 4 = 1.
    void push(const T& v) { slots[(head + count++) % slots.size()] = v; }
    T pop() {
        T v = slots[head];
        head = (head + 1) % slots.size();
        --count;
        return v;
    }
};

struct Vi {
    // The receive ring gets at least one slot so that the modulo in Ring never divides by zero. An
    // rxq_capacity of 0 marks a transmit-only VI, which ef_vi_receive_init refuses and
    // ef_eventq_poll stops polling before the receive events.
    explicit Vi(int rxq) : rxq_capacity(rxq), posted(rxq > 0 ? rxq : 1), tx_ids(kTxSlots) {}
    static constexpr size_t kTxSlots = 4096;
    int rxq_capacity;
    Ring<Posted> posted;         // receive buffers, oldest first
    Ring<ef_request_id> tx_ids;  // accepted, completed at the next poll
    // This points to the last cut-through frame given to ef_vi_transmit_ctpio. It is cleared only
    // once its fallback descriptor is accepted.
    const unsigned char* ctpio = nullptr;
    size_t ctpio_len = 0;
};

Vi* vi_of(ef_vi* vi) {
    if (vi == nullptr || vi->state == nullptr) fail("a VI that is not allocated");
    return static_cast<Vi*>(vi->state);
}

struct QueuedRx {
    efmem::RxKind kind;
    std::vector<unsigned char> frame;
    int32_t rq_id;
    uint32_t type;
};
// This input's events, taken from `g_rx_next` on (emptied once all are taken).
std::vector<QueuedRx> g_rx;
size_t g_rx_next = 0;
void (*g_on_idle)(void*) = nullptr;
void* g_idle_context = nullptr;
// The frames the last poll wrote: address, length.
std::vector<std::pair<const unsigned char*, size_t>> g_written;
// This counts buffers posted on all VIs. It goes down when a queued event consumes a buffer and by
// a VI's remaining buffers when that VI is freed.
size_t g_posted = 0;

unsigned long g_sent = 0;
std::vector<unsigned char> g_last_sent;

size_t rx_queued_now() { return g_rx.size() - g_rx_next; }

// The next queued receive event for this VI, or false.
bool next_rx(Vi* v, ef_event* ev) {
    if (g_rx_next == g_rx.size()) return false;
    // The vector is cleared once its last event is taken, so it does not keep growing from input
    // to input.
    QueuedRx q = std::move(g_rx[g_rx_next++]);
    if (g_rx_next == g_rx.size()) {
        g_rx.clear();
        g_rx_next = 0;
    }
    std::memset(ev, 0, sizeof *ev);
    // The foreign kinds leave the posted buffers untouched.
    if (q.kind == efmem::RxKind::kForeignType || q.kind == efmem::RxKind::kForeignId) {
        ev->type = q.kind == efmem::RxKind::kForeignType ? q.type : EF_EVENT_TYPE_RX;
        ev->rq_id = q.rq_id;
        ev->len = static_cast<uint32_t>(q.frame.size());
        return true;
    }
    // Each call has already taken one queued event, so the recursion ends. Frames arriving while
    // no buffer is posted are dropped until an event can be returned or the queue runs out.
    if (v->posted.empty()) return next_rx(v, ev);  // the adapter has no buffer: the frame is lost
    const Posted p = v->posted.pop();
    --g_posted;
    ev->rq_id = p.id;
    // This is the room left between the buffer's address and the end of its 4096-byte page. For
    // example, an offset of 0xF00 into a page leaves 256 bytes, so a 300-byte frame becomes a
    // discard.
    const uint64_t room = kPage - (p.addr & (kPage - 1));
    const size_t len = q.frame.size();
    // The buffer was already popped, so a discard still consumes it.
    if (q.kind == efmem::RxKind::kDiscard || len > EF_VI_RX_BUFFER_BYTES || len > room) {
        ev->type = EF_EVENT_TYPE_RX_DISCARD;
        return true;
    }
    unsigned char* at = memory_at(p.addr, len);
    if (len != 0) std::memcpy(at, q.frame.data(), len);
    // These records let rx_frame_holding check payloads. They last until the next poll of a
    // receive VI.
    g_written.push_back({at, len});
    ev->type = EF_EVENT_TYPE_RX;
    ev->len = static_cast<uint32_t>(len);
    return true;
}

}  // namespace

namespace efmem {

void queue_rx(RxKind kind, const unsigned char* frame, size_t len, int32_t rq_id, uint32_t type) {
    g_rx.push_back({kind, std::vector<unsigned char>(frame, frame + len), rq_id, type});
}
size_t rx_queued() { return rx_queued_now(); }
void clear_rx() {
    g_rx.clear();
    g_rx_next = 0;
}
void set_on_idle(void (*hook)(void*), void* context) {
    g_on_idle = hook;
    g_idle_context = context;
}
// Containment is tested without forming p + len, so the test cannot overflow. For example, in a
// 100-byte frame, p at +90 with len 10 passes because 90 <= 90, while len 11 fails.
const unsigned char* rx_frame_holding(const void* p, size_t len, size_t* frame_len) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (const auto& f : g_written) {
        if (b >= f.first && len <= f.second && b - f.first <= static_cast<ptrdiff_t>(f.second - len)) {
            *frame_len = f.second;
            return f.first;
        }
    }
    return nullptr;
}
size_t rx_posted() { return g_posted; }
unsigned long sent_count() { return g_sent; }
const std::vector<unsigned char>& last_sent() { return g_last_sent; }

}  // namespace efmem

int ef_driver_open(ef_driver_handle* dh) {
    if (dh == nullptr) return -EINVAL;
    *dh = 1000;  // never a descriptor of the process
    return 0;
}
int ef_driver_close(ef_driver_handle) { return 0; }

int ef_pd_alloc(ef_pd* pd, ef_driver_handle, int ifindex, ef_pd_flags) {
    pd->ifindex = ifindex;
    pd->state = nullptr;
    return 0;
}
int ef_pd_free(ef_pd*, ef_driver_handle) { return 0; }

// A negative capacity means the default of 512. A separate event queue is not supported.
int ef_vi_alloc_from_pd(ef_vi* vi, ef_driver_handle, ef_pd*, ef_driver_handle, int, int rxq_capacity, int txq_capacity,
                        ef_vi* evq_opt, ef_driver_handle, ef_vi_flags) {
    if (vi == nullptr || evq_opt != nullptr) return -EINVAL;
    Vi* v = new Vi(rxq_capacity < 0 ? 512 : rxq_capacity);
    vi->state = v;
    vi->rxq_capacity = v->rxq_capacity;
    vi->txq_capacity = txq_capacity < 0 ? 512 : txq_capacity;
    return 0;
}
int ef_vi_free(ef_vi* vi, ef_driver_handle) {
    Vi* v = vi_of(vi);
    g_posted -= v->posted.size();
    delete v;
    vi->state = nullptr;
    return 0;
}
int ef_vi_get_mac(ef_vi*, ef_driver_handle, void* mac_out) {
    static const unsigned char kMac[6] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
    std::memcpy(mac_out, kMac, sizeof kMac);
    return 0;
}

int ef_memreg_alloc(ef_memreg* mr, ef_driver_handle, ef_pd*, ef_driver_handle, void* mem, size_t len) {
    for (int i = 0; i < kMaxRegistrations; ++i) {
        if (g_regs[i].mem != nullptr) continue;
        g_regs[i] = {static_cast<unsigned char*>(mem), len};
        mr->state = &g_regs[i];
        return 0;
    }
    return -ENOMEM;
}
int ef_memreg_free(ef_memreg* mr, ef_driver_handle) {
    if (mr->state != nullptr) *static_cast<Registration*>(mr->state) = Registration();
    mr->state = nullptr;
    return 0;
}
ef_addr ef_memreg_dma_addr(ef_memreg* mr, size_t offset) {
    if (mr == nullptr || mr->state == nullptr) fail("the DMA address of no registration");
    // The slot index is recovered from where the registration's state pointer lies within g_regs.
    return dma_of(static_cast<int>(static_cast<Registration*>(mr->state) - g_regs), offset);
}

void ef_filter_spec_init(ef_filter_spec* fs, ef_filter_flags flags) {
    std::memset(fs, 0, sizeof *fs);
    fs->flags = flags;
}
int ef_filter_spec_set_ip4_local(ef_filter_spec* fs, int protocol, uint32_t host_be32, int port_be16) {
    fs->type = 1;
    fs->protocol = protocol;
    fs->host_be32 = host_be32;
    fs->port_be16 = static_cast<uint16_t>(port_be16);
    return 0;
}
int ef_vi_filter_add(ef_vi* vi, ef_driver_handle, const ef_filter_spec*) {
    vi_of(vi);
    return 0;
}

// At most one transmit event comes first, and it carries the count of every accepted id still
// pending. For a receive VI, queued receive events then fill the rest of the array.
int ef_eventq_poll(ef_vi* vi, ef_event* evs, int evs_len) {
    Vi* v = vi_of(vi);
    int n = 0;
    if (!v->tx_ids.empty() && n < evs_len) {
        std::memset(&evs[n], 0, sizeof evs[n]);
        evs[n].type = EF_EVENT_TYPE_TX;
        evs[n].tx_count = static_cast<uint32_t>(v->tx_ids.size());
        ++n;
    }
    if (v->rxq_capacity == 0) return n;
    g_written.clear();
    // The idle hook runs only when this poll has produced nothing and nothing is queued, so it
    // never runs while events are pending.
    if (n == 0 && rx_queued_now() == 0 && g_on_idle != nullptr) g_on_idle(g_idle_context);
    while (n < evs_len && next_rx(v, &evs[n])) ++n;
    return n;
}

void ef_vi_transmit_ctpio(ef_vi* vi, const void* frame, size_t len, unsigned) {
    Vi* v = vi_of(vi);
    v->ctpio = static_cast<const unsigned char*>(frame);
    v->ctpio_len = len;
}
int ef_vi_transmit_ctpio_fallback(ef_vi* vi, ef_addr dma_addr, size_t len, ef_request_id request_id) {
    Vi* v = vi_of(vi);
    const unsigned char* bytes = memory_at(dma_addr, len);
    if (v->ctpio == nullptr || len != v->ctpio_len || std::memcmp(bytes, v->ctpio, len) != 0)
        fail("a fallback descriptor that differs from its cut-through frame");
    // A full transmit ring returns -EAGAIN before ctpio is cleared, so the same fallback can be
    // retried against the same cut-through frame.
    if (v->tx_ids.full()) return -EAGAIN;
    v->ctpio = nullptr;
    g_last_sent.assign(bytes, bytes + len);
    ++g_sent;
    v->tx_ids.push(request_id);
    return 0;
}
int ef_vi_transmit_unbundle(ef_vi* vi, const ef_event* ev, ef_request_id* ids) {
    Vi* v = vi_of(vi);
    int n = 0;
    // This is bounded by the event's count, by one batch and by what is still queued, so any ids
    // left over stay queued for a later call.
    while (n < static_cast<int>(ev->tx_count) && n < EF_VI_TRANSMIT_BATCH && !v->tx_ids.empty())
        ids[n++] = v->tx_ids.pop();
    return n;
}

int ef_vi_receive_init(ef_vi* vi, ef_addr addr, ef_request_id request_id) {
    Vi* v = vi_of(vi);
    // Touching one byte makes memory_at abort on an address that no registration holds, before the
    // buffer is queued.
    if (static_cast<int>(v->posted.size()) >= v->rxq_capacity || v->posted.full()) return -EAGAIN;
    memory_at(addr, 1);
    v->posted.push({addr, request_id});
    ++g_posted;
    return 0;
}
void ef_vi_receive_push(ef_vi* vi) { vi_of(vi); }
int ef_vi_receive_fill_level(const ef_vi* vi) {
    if (vi == nullptr || vi->state == nullptr) fail("a VI that is not allocated");
    return static_cast<int>(static_cast<const Vi*>(vi->state)->posted.size());
}
