// Producer front end of the asynchronous logger. Each call site:
//  1. registers its format once (function-local static `format_id_`, at its
//     first execution whatever the level);
//  2. evaluates its arguments;
//  3. stops when the threshold is below the site's level;
//  4. takes the write position in the thread's block (stops when none, and
//     the line is counted as lost);
//  5. fills the item: format id, level, channel 0, argument count, arguments;
//  6. stops without committing when the item would exceed 4096 bytes (the
//     encoder checks while writing, so nothing lands past the item), else
//     stores the size and publishes it.
// Departs in two ways: steps 4 to 6 are inline (no alloc_log_item and
// commit_log_item calls, the item's time and tid are stamped as it is
// filled), and a site at WARN and above stops before step 4 when it has
// written Log::repeat_limit_ lines in the current second (counted and
// reported, see Log.h).
#pragma once
#include <atomic>
#include <cstring>

#include "log/Log.h"

namespace nq { namespace log { namespace detail {

// A site whose registration found no logger (logged before initialize) or a
// full arena retries here, only when its level is enabled; null -> drop.
const char* register_format_late(std::atomic<const char*>& site, const char* fmt);

inline const char* register_format(const char* fmt) { return Log::alloc_format_id(fmt, std::strlen(fmt)); }

// Never called: lets the compiler check each site's arguments against its format.
inline void check_format(const char*, ...) __attribute__((format(printf, 1, 2)));
inline void check_format(const char*, ...) {}

// Slow paths of a call site, out of line: the thread's first block (null,
// with the line counted as lost for the writer to report, when none is
// free), the move to a new block once the current one is past its switch
// offset, and a line left out by the repeat limit (counted, false).
unsigned char* first_block();
void next_block();
bool leave_out(log_repeat_t& slot);

// The repeat limit of a site at WARN and above (see Log::repeat_limit_),
// against the logger clock that the item carries. The counts are relaxed
// words: threads that log at one site at once may each keep a line more.
inline bool admit_repeat(const char* id, uint64_t clock) {
    uint32_t index;
    std::memcpy(&index, id - 4, sizeof index);  // written before the id was published
    if (index >= kRepeatSlots) return true;
    log_repeat_t& slot = Log::repeats_[index];
    const uint64_t second = clock & kClockSecondMask;
    if (__atomic_load_n(&slot.second, __ATOMIC_RELAXED) != second) {
        __atomic_store_n(&slot.second, second, __ATOMIC_RELAXED);
        __atomic_store_n(&slot.kept, 1u, __ATOMIC_RELAXED);
        return true;
    }
    const uint32_t kept = __atomic_load_n(&slot.kept, __ATOMIC_RELAXED);
    if (__builtin_expect(kept >= __atomic_load_n(&Log::repeat_limit_, __ATOMIC_RELAXED), 0)) return leave_out(slot);
    __atomic_store_n(&slot.kept, kept + 1, __ATOMIC_RELAXED);
    return true;
}

// Encodes the item's arguments at out (the count byte first): without room
// checks when no values of these types can exceed the item (every call site
// with a handful of arguments), else checked (-1 when they do not fit).
template <class... A>
inline long encode_item_args(unsigned char* out, A... args) {
    if constexpr (max_packed_size<StringData::kAligned, A...>() <= kMaxItemSize - kItemArgsOffset)
        return pack_fitting<StringData::kAligned>(out, args...);
    else
        return encode_args(out, kMaxItemSize - kItemArgsOffset, args...);
}

// The whole producer path, inline: the thread's block and its write offset
// are read once, the item is filled in place (size, level, channel 0 and
// tid in one word; format id; the logger clock) and published by a release
// store of the new write offset.
template <class... A>
inline void log_at(std::atomic<const char*>& site, const char* fmt, int level, A... args) {
    if (Log::log_level_ < level) return;
    const char* id = site.load(std::memory_order_acquire);
    if (__builtin_expect(id == nullptr, 0)) {
        id = register_format_late(site, fmt);
        if (id == nullptr) return;
    }
    log_producer_t& p = t_log_producer;
    unsigned char* block = p.block;
    if (__builtin_expect(block == nullptr, 0)) {
        block = first_block();
        if (block == nullptr) return;
    }
    uint64_t* write_offset = reinterpret_cast<uint64_t*>(block + kWriteOffsetAt);
    const uint64_t w = __atomic_load_n(write_offset, __ATOMIC_RELAXED);
    const uint64_t clock = __atomic_load_n(&Log::clock_, __ATOMIC_RELAXED);
    if (level <= kWarn && !admit_repeat(id, clock)) return;
    unsigned char* item = block + kItemsOffset + w;
    // The lines a few items ahead, asked for in write mode now, so that
    // filling them later does not wait for memory (a block is far larger
    // than the caches, and the writer last read its lines on another core).
    // The space behind the switch offset is always inside the block.
    __builtin_prefetch(item + 1024, 1, 3);
    const long used = encode_item_args(item + kItemArgsOffset, args...);
    if (used < 0) return;  // too large: not committed, the space is reused
    const uint64_t size = kItemArgsOffset + static_cast<uint64_t>(used);
    const uint64_t head = size | static_cast<uint64_t>(level) << 16 | static_cast<uint64_t>(p.tid) << 32;
    const uint64_t format = reinterpret_cast<uintptr_t>(id);
    std::memcpy(item, &head, sizeof head);
    std::memcpy(item + 8, &format, sizeof format);
    std::memcpy(item + 16, &clock, sizeof clock);
    __atomic_store_n(write_offset, w + size, __ATOMIC_RELEASE);
    if (__builtin_expect(w + size > kBlockSwitchOffset, 0)) next_block();
}

}}}  // namespace nq::log::detail

#define TRV_LOG_AT(level_, fmt_, ...)                                                         \
    do {                                                                                      \
        static std::atomic<const char*> format_id_{::nq::log::detail::register_format(fmt_)}; \
        if (0) ::nq::log::detail::check_format(fmt_, ##__VA_ARGS__);                          \
        ::nq::log::detail::log_at(format_id_, fmt_, level_, ##__VA_ARGS__);                   \
    } while (0)

#define LOG_FATAL(fmt, ...) TRV_LOG_AT(0, fmt, ##__VA_ARGS__)
#define LOG_ERROR(fmt, ...) TRV_LOG_AT(1, fmt, ##__VA_ARGS__)
#define LOG_WARN(fmt, ...) TRV_LOG_AT(2, fmt, ##__VA_ARGS__)
#define LOG_INFO(fmt, ...) TRV_LOG_AT(3, fmt, ##__VA_ARGS__)
#define LOG_DEBUG(fmt, ...) TRV_LOG_AT(4, fmt, ##__VA_ARGS__)
#define LOG_TRACE(fmt, ...) TRV_LOG_AT(5, fmt, ##__VA_ARGS__)
