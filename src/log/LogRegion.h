// Layout of the logger's shared region and the logger's internal operations.
// Producers, "log_write" and "log_main" all address the region directly.
#pragma once
#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "log/Log.h"

namespace nq { namespace log {

constexpr uint64_t kMiB = 1ull << 20;
constexpr unsigned long kMinRegionMb = 128;
constexpr unsigned long kMaxRegionMb = 2048;
constexpr uint64_t kArenaBegin = 1 * kMiB;
constexpr uint64_t kArenaEnd = 32 * kMiB;
constexpr uint64_t kBlocksBegin = 32 * kMiB;
constexpr uint64_t kBlockSize = kMiB;
constexpr uint64_t kMaxBlocks = kMaxRegionMb - 32;
static_assert(kBlockSize == kBlockBytes, "the producer's block size (Log.h)");
constexpr unsigned kChannels = 8;
constexpr size_t kPathSize = 1028;
constexpr size_t kChannelBufferSize = 16384;
constexpr uint64_t kFlushThreshold = 8191;
constexpr unsigned long kMaxMessage = 8192;  // formatter limit, NUL included

struct log_channel_t {
    int32_t fd;       // -2 open requested, -1 open failed, > 0 open
    int32_t refusal;  // why the last open failed (LogFile::Refusal), for open_log
    // The folder the file is opened in (a descriptor of LogFolder::open,
    // > 0 while the channel holds one), and the file's name in it.
    int32_t folder;
    char path[kPathSize];
    uint64_t state;          // 0 free, 1 claimed
    uint64_t last_flush_ms;  // CLOCK_MONOTONIC ms (an interval, not a time of day)
    uint64_t buffered;
    // A failed write: no new attempt before retry_ms (monotonic), and the
    // lines that found no room meanwhile are counted since the clock of the
    // first of them, for the line that reports them once writing works.
    uint64_t retry_ms;
    uint64_t dropped;
    uint64_t dropped_since;
    // Since when (monotonic ms) another process has held the file's lock
    // whenever the writer tried it; 0 while it gets the lock.
    uint64_t lock_busy_since_ms;
    // For Log::drain: bytes ever put in the buffer, bytes of them written,
    // and failed writes ("log_write" writes them, drain reads).
    uint64_t formatted;
    uint64_t settled;
    uint64_t failures;
    char buffer[kChannelBufferSize];
};

struct log_block_t {
    uint64_t tag;        // block index << 32 | sequence
    uint64_t link;       // free: next free tag; in use: tag of the thread's previous block
    uint32_t owner_tid;  // 0 = not in use
    uint32_t retired;    // set once the owning thread has exited
    alignas(64) uint64_t write_offset;
    alignas(64) uint64_t read_offset;
    // items from byte 136
};
static_assert(offsetof(log_block_t, write_offset) == kWriteOffsetAt, "write offset on its own line");
static_assert(offsetof(log_block_t, read_offset) == 128, "read offset on its own line");

struct log_region_t {
    uint64_t size_mb;
    uint64_t stop;
    uint64_t threads[2];  // pthread handles of "log_main" and "log_write"
    uint64_t now_ms;
    uint64_t clock;  // date yyyymmdd | packed local time << 32
    int32_t level;
    log_channel_t channels[kChannels];
    uint64_t arena_cursor;
    uint64_t free_head;
    uint64_t block_count;
    uint64_t passes;      // passes of "log_write" over every block, completed
    uint64_t items_read;  // items "log_write" has taken from the blocks
    uint32_t writer_tid;
    // Lines lost because their thread found no free block (producers add,
    // "log_write" takes them for the "log lines dropped" line), and the
    // logger clock of the first of them.
    uint64_t blockless;
    uint64_t blockless_since;
    // Until when (monotonic ms) "log_write" leaves items in their blocks,
    // because a file's lock is held by another process; 0 when it does not.
    uint64_t held_until_ms;
    // Set by Log::drain, cleared by "log_write" once the counts of lines
    // left out or dropped are in its buffers.
    uint32_t report_now;
    log_block_t* blocks[kMaxBlocks];
};
static_assert(sizeof(log_region_t) <= kMiB, "region header fits its first MiB");

// Packed local time as kept in the logger clock.
inline uint32_t pack_time(unsigned hour, unsigned minute, unsigned second, unsigned ms) {
    return hour | minute << 6 | second << 12 | ms << 18;
}

// The region while the logger is initialised, else null.
log_region_t* region();

// Starts "log_main", then (10 ms later) "log_write"; false when either cannot be
// started, in which case the one that did start has been stopped again.
bool start_log_service(log_region_t* r);
void stop_log_service();  // sets the stop flag
void* log_main_proc(void* region);
// Departs from the plain loop in three ways: it takes the file's lock for a
// write without waiting for another process (see kLockWaitNs), leaving the
// items in their blocks while that process holds it; it adds the lines lost
// for want of a block to the "log lines dropped" count; and once a second it
// reports the lines that the repeat limit left out (Log::repeat_limit_).
void* log_write_proc(void* region);
log_block_t* alloc_local_block();
log_block_t* get_local_block();
log_item_t* fetch_log_item(log_region_t* r, log_block_t* block);
void write_format_log(log_region_t* r, log_item_t* item);

// Formats one item as a full line (prefix, message, line feed) into out;
// returns its length, or 0 when the message is empty or cannot be formatted.
size_t format_line(char* out, size_t room, log_item_t* item);

// Thread creation used by start_log_service; tests replace it to make a start fail.
using thread_create_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
extern thread_create_fn log_thread_create;

// The write of the log files; tests replace it to cut writes short or fail
// them as a full disk does.
using file_write_fn = ssize_t (*)(int, const void*, size_t);
extern file_write_fn log_file_write;

// After a failed write, the writer tries again no sooner than this.
constexpr uint64_t kRetryMs = 10;

// The file's lock: the writer waits for it at most kLockWaitNs (trying it
// every kLockPollNs), then keeps its buffer and leaves the items in their
// blocks for a later write. Once another process has held it for
// kLockBusyMs, the writer writes without it (as on a file system without
// flock) rather than leave the log stalled.
constexpr long kLockWaitNs = 2000000;
constexpr long kLockPollNs = 100000;
constexpr uint64_t kLockBusyMs = 500;

}}  // namespace nq::log
