// The logger's producer side: format ids and their repeat slots, the
// calling thread's blocks, and the out-of-line paths of a call site.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "log/CpuPause.h"
#include "log/Log.h"
#include "log/LogRegion.h"
#include "log/LogShared.h"

namespace nq { namespace log {

__thread log_producer_t t_log_producer;

std::atomic<uint32_t> g_repeat_sites{0};

namespace {

pthread_key_t g_exit_key;

inline log_block_t* current_block(const log_producer_t& p) { return reinterpret_cast<log_block_t*>(p.block); }

// A thread that exits marks its last block retired: "log_write" returns it to
// the free stack once it is drained, so short-lived threads do not use up the
// blocks.
void on_thread_exit(void*) {
    log_producer_t& p = t_log_producer;
    p.exit_hook = false;
    log_region_t* r = g_region.load(std::memory_order_acquire);
    if (r != nullptr && p.last_tag != 0) {
        log_block_t* b = block_of(r, p.last_tag);
        if (b != nullptr && load_acq(&b->tag) == p.last_tag) store_rel(&b->retired, 1u);
    }
    p.block = nullptr;
    p.last_tag = 0;
}

}  // namespace

void make_exit_key() { pthread_key_create(&g_exit_key, &on_thread_exit); }

const char* Log::alloc_format_id(const char* fmt, unsigned long length) {
    log_region_t* r = region();
    if (r == nullptr || fmt == nullptr) return nullptr;
    uint64_t reserve = length + 8;
    // A full arena fails without touching the shared cursor.
    if (load_rlx(&r->arena_cursor) + reserve + kArenaBegin > kArenaEnd) return nullptr;
    uint64_t at = __atomic_fetch_add(&r->arena_cursor, reserve, __ATOMIC_RELAXED);
    if (at + reserve + kArenaBegin > kArenaEnd) return nullptr;
    // The copy follows the index of the format's repeat slot (4 of the 7
    // bytes reserved beyond the text and its NUL).
    char* copy = reinterpret_cast<char*>(r) + kArenaBegin + at + 4;
    uint32_t slot = g_repeat_sites.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kRepeatSlots) slot = kNoRepeatSlot;
    std::memcpy(copy - 4, &slot, sizeof slot);
    std::memcpy(copy, fmt, length);
    copy[length] = '\0';
    // Published once the text is whole: the writer reads it for its "log
    // lines left out" line as soon as it sees the pointer.
    if (slot != kNoRepeatSlot) store_rel(&Log::repeats_[slot].format, copy);
    return copy;
}

namespace detail {
const char* register_format_late(std::atomic<const char*>& site, const char* fmt) {
    if (region() == nullptr) return nullptr;
    const char* id = register_format(fmt);
    if (id == nullptr) return nullptr;
    const char* expected = nullptr;
    if (!site.compare_exchange_strong(expected, id, std::memory_order_acq_rel)) return expected;
    return id;
}

unsigned char* first_block() {
    log_block_t* b = get_local_block();
    if (b == nullptr) {
        // Counted for the writer, which reports it as dropped lines.
        log_region_t* r = region();
        if (r != nullptr && __atomic_fetch_add(&r->blockless, 1, __ATOMIC_RELAXED) == 0)
            store_rlx(&r->blockless_since, load_rlx(&Log::clock_));
    }
    return reinterpret_cast<unsigned char*>(b);
}

void next_block() { alloc_local_block(); }

bool leave_out(log_repeat_t& slot) {
    __atomic_fetch_add(&slot.left_out, 1, __ATOMIC_RELAXED);
    return false;
}
}  // namespace detail

log_block_t* alloc_local_block() {
    log_producer_t& p = t_log_producer;
    log_region_t* r = region();
    if (r == nullptr) return nullptr;
    if (p.tid == 0) p.tid = static_cast<uint32_t>(syscall(SYS_gettid));
    log_block_t* b;
    uint64_t head;
    for (;;) {
        head = load_acq(&r->free_head);
        if (head == 0) {
            p.block = nullptr;
            return nullptr;
        }
        b = block_of(r, head);
        if (b == nullptr) {
            p.block = nullptr;
            return nullptr;
        }
        if (load_acq(&b->tag) != head) continue;  // taken meanwhile
        uint64_t link = load_rlx(&b->link);
        if (cas(&r->free_head, head, link)) break;
        cpu_pause();
    }
    store_rlx(&b->read_offset, 0u);
    store_rlx(&b->write_offset, 0u);
    store_rlx(&b->retired, 0u);
    store_rlx(&b->tag, head + 1);
    store_rlx(&b->link, p.last_tag);
    // The consumer sees the block only now, with its link and tag in place.
    store_rel(&b->owner_tid, p.tid);
    p.last_tag = head + 1;
    p.block = reinterpret_cast<unsigned char*>(b);
    if (!p.exit_hook) {
        p.exit_hook = true;
        pthread_setspecific(g_exit_key, reinterpret_cast<void*>(1));
    }
    return b;
}

log_block_t* get_local_block() {
    log_producer_t& p = t_log_producer;
    return p.block != nullptr ? current_block(p) : alloc_local_block();
}

log_item_t* Log::alloc_log_item() {
    if (region() == nullptr) return nullptr;
    log_block_t* b = get_local_block();
    if (b == nullptr) return nullptr;
    char* at = reinterpret_cast<char*>(b) + kItemsOffset + load_rlx(&b->write_offset);
    // Ask for the lines a few items ahead in write mode now, so that filling
    // them later does not wait for memory (a block is far larger than the
    // caches, and the consumer last read its lines on another core). The
    // space behind the switch offset is always inside the block.
    __builtin_prefetch(at + 1024, 1, 3);
    return reinterpret_cast<log_item_t*>(at);
}

void Log::commit_log_item(log_item_t* item) {
    log_region_t* r = region();
    log_producer_t& p = t_log_producer;
    log_block_t* b = current_block(p);
    if (r == nullptr || b == nullptr || item == nullptr) return;
    uint16_t size;
    std::memcpy(&size, &item->size, sizeof size);
    if (size < sizeof(log_item_t) || size > kMaxItemSize) return;
    uint64_t clock = load_rlx(&Log::clock_);
    std::memcpy(&item->clock, &clock, sizeof clock);
    std::memcpy(&item->tid, &p.tid, sizeof p.tid);
    uint64_t w = load_rlx(&b->write_offset) + size;
    store_rel(&b->write_offset, w);
    if (w > kBlockSwitchOffset) alloc_local_block();
}

}}  // namespace nq::log
