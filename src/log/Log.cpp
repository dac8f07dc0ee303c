#include "log/Log.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "log/AsyncSignals.h"
#include "log/CpuPause.h"
#include "log/LogFile.h"
#include "log/LogFolder.h"
#include "log/LogRegion.h"
#include "log/MonoClock.h"

namespace nq { namespace log {

int Log::log_level_ = 3;
uint32_t Log::repeat_limit_ = kDefaultRepeatLimit;
uint64_t Log::clock_ = 0;
log_repeat_t Log::repeats_[kRepeatSlots];
__thread log_producer_t t_log_producer;
thread_create_fn log_thread_create = &pthread_create;
file_write_fn log_file_write = &::write;

namespace {

const char* const kLevelNames[] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};

template <class T>
inline T load_acq(const T* p) {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <class T>
inline T load_rlx(const T* p) {
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}
template <class T, class V>
inline void store_rel(T* p, V v) {
    __atomic_store_n(p, static_cast<T>(v), __ATOMIC_RELEASE);
}
template <class T, class V>
inline void store_rlx(T* p, V v) {
    __atomic_store_n(p, static_cast<T>(v), __ATOMIC_RELAXED);
}
template <class T, class V>
inline bool cas(T* p, T& expected, V desired) {
    return __atomic_compare_exchange_n(p, &expected, static_cast<T>(desired), false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE);
}

std::atomic<log_region_t*> g_region{nullptr};
// Set by destroy: call sites keep format ids that point into the released
// region, so no second region may follow it.
bool g_released = false;
std::mutex g_init_mutex;
pthread_key_t g_exit_key;
pthread_once_t g_exit_key_once = PTHREAD_ONCE_INIT;

// Repeat slots handed out to registered formats so far.
std::atomic<uint32_t> g_repeat_sites{0};

inline log_block_t* current_block(const log_producer_t& p) { return reinterpret_cast<log_block_t*>(p.block); }

inline log_block_t* block_of(log_region_t* r, uint64_t tag) {
    uint64_t index = tag >> 32;
    return index < r->block_count ? r->blocks[index] : nullptr;
}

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

void make_exit_key() { pthread_key_create(&g_exit_key, &on_thread_exit); }

// In the child of a fork the region is still the parent's (a shared
// mapping), and the logger threads are not there: a line written into it
// would land in a block that a parent thread is filling, and be formatted
// into the parent's file. The child logs nothing.
void on_fork_child() {
    g_region.store(nullptr, std::memory_order_relaxed);
    g_released = true;
    t_log_producer = log_producer_t();
}
pthread_once_t g_fork_hook_once = PTHREAD_ONCE_INIT;
void add_fork_hook() { pthread_atfork(nullptr, nullptr, &on_fork_child); }

// A process that ends through exit() or a return from main, with or without
// a stop, writes what it logged first (bounded: a blocked writer or disk
// cannot hold the exit up for longer).
void drain_at_exit() { Log::drain(kExitDrainMs, kExitDrainLimitMs); }
pthread_once_t g_exit_hook_once = PTHREAD_ONCE_INIT;
void add_exit_hook() { std::atexit(&drain_at_exit); }

void refresh_clock(log_region_t* r) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    time_t secs = tv.tv_sec;
    tm local;
    localtime_r(&secs, &local);
    uint64_t ms = static_cast<uint64_t>(tv.tv_sec) * 1000 + static_cast<uint64_t>(tv.tv_usec) / 1000;
    uint32_t date = static_cast<uint32_t>((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
    uint32_t packed = pack_time(static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                                static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(tv.tv_usec / 1000));
    store_rlx(&r->now_ms, ms);
    const uint64_t clock = static_cast<uint64_t>(date) | static_cast<uint64_t>(packed) << 32;
    store_rlx(&r->clock, clock);
    store_rlx(&Log::clock_, clock);
}

// Pushes a drained block back on the free stack ("log_write" only).
void recycle_block(log_region_t* r, log_block_t* b) {
    store_rlx(&b->owner_tid, 0u);
    store_rlx(&b->retired, 0u);
    uint64_t tag = load_rlx(&b->tag) + 1;
    store_rlx(&b->tag, tag);
    uint64_t head = load_acq(&r->free_head);
    for (;;) {
        store_rlx(&b->link, head);
        if (cas(&r->free_head, head, tag)) return;
        cpu_pause();
    }
}

// Prefix of a line: "[date h:m:s.ms][tid][LEVEL] ", no field zero-padded.
int print_prefix(char* out, size_t room, uint64_t clock, uint32_t tid, const char* level) {
    unsigned date = static_cast<unsigned>(clock);
    unsigned t = static_cast<unsigned>(clock >> 32);
    return std::snprintf(out, room, "[%u %u:%u:%u.%u][%u][%s] ", date, t & 63, (t >> 6) & 63, (t >> 12) & 63, t >> 18,
                         tid, level);
}

// flock that goes on through signals; false when the file cannot be locked.
bool lock_file(int fd, int op) {
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

enum class FileLock { kHeld, kBusy, kNone };

// The file's exclusive lock, waited for wait_ns at most: kBusy when another
// process holds it all along, kNone when the file system has no flock (the
// write then goes without it, as before).
FileLock lock_briefly(int fd, long wait_ns) {
    const uint64_t until = MonoClock::ns() + static_cast<uint64_t>(wait_ns);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock::kHeld;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return FileLock::kNone;
        if (MonoClock::ns() >= until) return FileLock::kBusy;
        MonoClock::sleep_ns(kLockPollNs);
    }
}

// The lock for a flush of ch: false when the flush is to wait (another
// process holds the lock, and has not yet held it for kLockBusyMs; once it
// has, the lock is only tried and the write goes without it).
bool lock_for_flush(log_channel_t& ch, int fd, bool* locked) {
    const bool overdue = ch.lock_busy_since_ms != 0 && MonoClock::ms() - ch.lock_busy_since_ms >= kLockBusyMs;
    FileLock got = lock_briefly(fd, overdue ? 0 : kLockWaitNs);
    *locked = got == FileLock::kHeld;
    if (got != FileLock::kBusy) {
        ch.lock_busy_since_ms = 0;
        return true;
    }
    if (ch.lock_busy_since_ms == 0) ch.lock_busy_since_ms = MonoClock::ms();
    return overdue;
}

size_t write_all(int fd, const char* data, size_t total) {
    size_t done = 0;
    while (done < total) {
        ssize_t n = log_file_write(fd, data + done, total - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return done;
}

// A write cut short left `done` bytes in the file, the last line maybe cut:
// under the lock the file ends with them, so it is cut back to its last
// whole line, and the cut line is written whole later. Returns the bytes
// that stay written. Without the lock, nothing is taken back: the rest of
// the line follows at the next write.
size_t keep_whole_lines(int fd, const char* data, size_t done, bool locked) {
    if (!locked || done == 0) return done;
    const void* nl = memrchr(data, '\n', done);
    size_t keep = nl == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(nl) - data) + 1;
    if (keep == done) return done;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(done - keep)) return done;
    if (::ftruncate(fd, st.st_size - static_cast<off_t>(done - keep)) != 0) return done;
    return keep;
}

// Once writing works again after lines were dropped: one WARN line, first
// in the emptied buffer, says how many and since when.
void report_dropped(log_region_t* r, log_channel_t& ch) {
    uint64_t since = ch.dropped_since;
    unsigned t = static_cast<unsigned>(since >> 32);
    int prefix = print_prefix(ch.buffer, kChannelBufferSize, load_rlx(&r->clock), r->writer_tid, "WARN");
    if (prefix <= 0) return;
    int n = std::snprintf(ch.buffer + prefix, kChannelBufferSize - static_cast<size_t>(prefix),
                          "log lines dropped: { count = %lu, since = %u %u:%u:%u.%u }\n",
                          static_cast<unsigned long>(ch.dropped), static_cast<unsigned>(since), t & 63, (t >> 6) & 63,
                          (t >> 12) & 63, t >> 18);
    if (n <= 0) return;
    ch.buffered = static_cast<uint64_t>(prefix + n);
    store_rel(&ch.formatted, ch.formatted + ch.buffered);
    ch.dropped = 0;
}

// Writes the channel's buffered lines, whole lines only: under an exclusive
// flock, so that no other process of ours appends between a write cut short
// (a full disk) and the cut being taken back. Keeps what could not be
// written, and tries again no sooner than kRetryMs later.
// Another process holding the lock does not hold the writer: it waits for
// the lock kLockWaitNs at most and otherwise keeps the lines for later.
bool flush_channel(log_region_t* r, log_channel_t& ch) {
    int fd = load_acq(&ch.fd);
    if (fd <= 0) return false;
    size_t total = ch.buffered;
    if (total == 0) {
        if (ch.dropped > 0) report_dropped(r, ch);
        return true;
    }
    bool locked = false;
    if (!lock_for_flush(ch, fd, &locked)) {
        // The lines wait in their blocks meanwhile (see drain_blocks).
        ch.retry_ms = MonoClock::ms() + kRetryMs;
        r->held_until_ms = ch.lock_busy_since_ms + kLockBusyMs;
        return false;
    }
    r->held_until_ms = 0;
    size_t done = write_all(fd, ch.buffer, total);
    if (done < total) done = keep_whole_lines(fd, ch.buffer, done, locked);
    if (locked) lock_file(fd, LOCK_UN);
    store_rel(&ch.settled, ch.settled + done);
    if (done < total) {
        if (done > 0) std::memmove(ch.buffer, ch.buffer + done, total - done);
        ch.buffered = total - done;
        ch.retry_ms = MonoClock::ms() + kRetryMs;
        store_rel(&ch.failures, ch.failures + 1);
        return false;
    }
    ch.buffered = 0;
    ch.last_flush_ms = MonoClock::ms();
    if (ch.dropped > 0) report_dropped(r, ch);
    return true;
}

bool wait_thread(pthread_t t, int steps) {
    for (int i = 0; i < steps; ++i) {
        if (pthread_tryjoin_np(t, nullptr) == 0) return true;
        MonoClock::sleep_ms(10);
    }
    return pthread_tryjoin_np(t, nullptr) == 0;
}

void end_thread(pthread_t t, int steps) {
    if (!wait_thread(t, steps)) {
        pthread_cancel(t);
        pthread_join(t, nullptr);
    }
}

}  // namespace

int va_printf(char* buf, unsigned long size, const char* fmt, unsigned char* args) {
    return format_packed(buf, size, fmt, args, kMaxItemSize - kItemArgsOffset, StringData::kAligned);
}

// ---- region and producers ---------------------------------------------------

log_region_t* region() { return g_region.load(std::memory_order_acquire); }

bool Log::initialize(LogLevel level, unsigned long size_mb) {
    if (size_mb < kMinRegionMb) return false;
    if (size_mb > kMaxRegionMb) size_mb = kMaxRegionMb;
    std::lock_guard<std::mutex> lock(g_init_mutex);
    if (g_released || g_region.load(std::memory_order_acquire) != nullptr) return false;  // mapped once
    size_t bytes = size_mb * kMiB;
    // Zero-filled and populated up front, so that a producer never takes a
    // page fault when it writes into a fresh block.
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (base == MAP_FAILED) return false;
    log_region_t* r = static_cast<log_region_t*>(base);
    char* bytes_at = static_cast<char*>(base);
    r->size_mb = size_mb;
    r->block_count = size_mb - 32;
    for (uint64_t i = 0; i < r->block_count; ++i) {
        log_block_t* b = reinterpret_cast<log_block_t*>(bytes_at + kBlocksBegin + i * kBlockSize);
        b->tag = i << 32 | 1;
        b->link = i + 1 < r->block_count ? ((i + 1) << 32 | 1) : 0;
        r->blocks[i] = b;
    }
    r->free_head = 1;  // tag of block 0
    r->level = level;
    log_level_ = level;
    refresh_clock(r);
    pthread_once(&g_exit_key_once, &make_exit_key);
    pthread_once(&g_fork_hook_once, &add_fork_hook);
    pthread_once(&g_exit_hook_once, &add_exit_hook);
    if (!start_log_service(r)) {
        munmap(base, bytes);
        return false;
    }
    g_region.store(r, std::memory_order_release);
    return true;
}

bool start_log_service(log_region_t* r) {
    // The program's signals are its own threads' business.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    AsyncSignals::block_in(&attr);
    pthread_t main_thread;
    if (log_thread_create(&main_thread, &attr, &log_main_proc, r) != 0) {
        pthread_attr_destroy(&attr);
        return false;
    }
    pthread_setname_np(main_thread, "log_main");
    r->threads[0] = static_cast<uint64_t>(main_thread);
    MonoClock::sleep_ms(10);
    pthread_t write_thread;
    int rc = log_thread_create(&write_thread, &attr, &log_write_proc, r);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        store_rel(&r->stop, 1u);
        end_thread(main_thread, 100);
        r->threads[0] = 0;
        return false;
    }
    pthread_setname_np(write_thread, "log_write");
    r->threads[1] = static_cast<uint64_t>(write_thread);
    return true;
}

void stop_log_service() {
    log_region_t* r = region();
    if (r != nullptr) store_rel(&r->stop, 1u);
}

void Log::destroy() {
    std::lock_guard<std::mutex> lock(g_init_mutex);
    log_region_t* r = g_region.load(std::memory_order_acquire);
    if (r == nullptr) return;
    store_rel(&r->stop, 1u);
    bool ended[2] = {false, false};
    for (int step = 0; step < 100 && !(ended[0] && ended[1]); ++step) {
        for (int i = 0; i < 2; ++i)
            if (!ended[i]) ended[i] = pthread_tryjoin_np(static_cast<pthread_t>(r->threads[i]), nullptr) == 0;
        if (!(ended[0] && ended[1])) MonoClock::sleep_ms(10);
    }
    for (int i = 0; i < 2; ++i) {
        if (!ended[i]) {
            pthread_cancel(static_cast<pthread_t>(r->threads[i]));
            pthread_join(static_cast<pthread_t>(r->threads[i]), nullptr);
        }
    }
    g_region.store(nullptr, std::memory_order_release);
    g_released = true;
    log_level_ = -1;
    for (auto& ch : r->channels) {
        if (ch.fd > 0) ::close(ch.fd);
        if (ch.folder > 0) ::close(ch.folder);
    }
    munmap(r, r->size_mb * kMiB);
}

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
    if (slot >= kRepeatSlots) {
        slot = kNoRepeatSlot;
    } else {
        store_rel(&Log::repeats_[slot].format, copy);
    }
    std::memcpy(copy - 4, &slot, sizeof slot);
    std::memcpy(copy, fmt, length);
    copy[length] = '\0';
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

// ---- consumer ---------------------------------------------------------------

log_item_t* fetch_log_item(log_region_t* r, log_block_t* b) {
    if (load_acq(&b->owner_tid) == 0) return nullptr;
    uint64_t link = load_rlx(&b->link);
    if (link != 0) {
        log_block_t* prev = block_of(r, link);
        // A tag that moved on means that block was recycled already.
        if (prev != nullptr && load_acq(&prev->tag) == link) {
            if (load_rlx(&prev->read_offset) < load_acq(&prev->write_offset)) return nullptr;
            recycle_block(r, prev);
        }
        store_rlx(&b->link, 0u);
    }
    uint64_t rd = load_rlx(&b->read_offset);
    uint32_t retired = load_acq(&b->retired);
    uint64_t w = load_acq(&b->write_offset);
    if (rd >= w) {
        if (retired) recycle_block(r, b);
        return nullptr;
    }
    log_item_t* item = reinterpret_cast<log_item_t*>(reinterpret_cast<char*>(b) + kItemsOffset + rd);
    uint16_t size;
    std::memcpy(&size, &item->size, sizeof size);
    if (size < sizeof(log_item_t) || size > kMaxItemSize || rd + size > w) {
        store_rlx(&b->read_offset, w);  // damaged: skip what is left
        return nullptr;
    }
    store_rel(&b->read_offset, rd + size);
    return item;
}

size_t format_line(char* out, size_t room, log_item_t* item) {
    uint64_t clock, format;
    uint32_t tid;
    std::memcpy(&clock, &item->clock, sizeof clock);
    std::memcpy(&format, &item->format, sizeof format);
    std::memcpy(&tid, &item->tid, sizeof tid);
    if (format == 0) return 0;
    const char* level = item->level < 6 ? kLevelNames[item->level] : "?";
    int prefix = print_prefix(out, room, clock, tid, level);
    if (prefix <= 0 || static_cast<size_t>(prefix) + 2 > room) return 0;
    size_t msg_room = room - static_cast<size_t>(prefix) - 1;  // keep one byte for the line feed
    if (msg_room > kMaxMessage) msg_room = kMaxMessage;
    uint16_t size;
    std::memcpy(&size, &item->size, sizeof size);
    if (size < kItemArgsOffset + 1) return 0;
    int n = format_packed(out + prefix, msg_room, reinterpret_cast<const char*>(static_cast<uintptr_t>(format)),
                          reinterpret_cast<unsigned char*>(item) + kItemArgsOffset, size - kItemArgsOffset,
                          StringData::kAligned);
    if (n <= 0) return 0;
    size_t kept = static_cast<size_t>(n) < msg_room ? static_cast<size_t>(n) : msg_room - 1;
    out[prefix + kept] = '\n';
    return static_cast<size_t>(prefix) + kept + 1;
}

// Formats one item into its channel's buffer. A line that finds no room
// while the file cannot be written is dropped and, on an open channel,
// counted for the WARN line that reports the gap (flush_channel).
void append_line(log_region_t* r, log_channel_t& ch, const char* line, size_t n, uint64_t clock) {
    if (ch.buffered + n > kChannelBufferSize) {
        // A channel that is not open or cannot be written drops the line
        // rather than grow past its buffer; an open one counts it.
        bool retry = MonoClock::ms() >= ch.retry_ms;
        if (!retry || !flush_channel(r, ch) || ch.buffered + n > kChannelBufferSize) {
            if (load_acq(&ch.fd) > 0 && ch.dropped++ == 0) ch.dropped_since = clock;
            return;
        }
    }
    std::memcpy(ch.buffer + ch.buffered, line, n);
    ch.buffered += n;
    store_rel(&ch.formatted, ch.formatted + n);
    if (ch.buffered > kFlushThreshold && MonoClock::ms() >= ch.retry_ms) flush_channel(r, ch);
}

void write_format_log(log_region_t* r, log_item_t* item) {
    if (item->channel >= kChannels) return;
    char line[kMaxMessage + 128];
    size_t n = format_line(line, sizeof line, item);
    if (n == 0) return;
    uint64_t clock;
    std::memcpy(&clock, &item->clock, sizeof clock);
    append_line(r, r->channels[item->channel], line, n, clock);
}

// Lines lost for want of a block join the count of the channel the front
// end writes to (0), for its "log lines dropped" line.
void take_blockless(log_region_t* r) {
    log_channel_t& ch = r->channels[0];
    if (load_rlx(&r->blockless) == 0 || load_acq(&ch.fd) <= 0) return;
    uint64_t since = load_rlx(&r->blockless_since);
    uint64_t n = __atomic_exchange_n(&r->blockless, 0, __ATOMIC_RELAXED);
    if (ch.dropped == 0) ch.dropped_since = since;
    ch.dropped += n;
}

// One WARN line per site that the repeat limit cut since the last report.
void report_left_out(log_region_t* r) {
    log_channel_t& ch = r->channels[0];
    if (load_acq(&ch.fd) <= 0) return;
    uint32_t sites = g_repeat_sites.load(std::memory_order_relaxed);
    if (sites > kRepeatSlots) sites = kRepeatSlots;
    const uint64_t clock = load_rlx(&r->clock);
    for (uint32_t i = 0; i < sites; ++i) {
        log_repeat_t& slot = Log::repeats_[i];
        if (load_rlx(&slot.left_out) == 0) continue;
        const char* format = load_acq(&slot.format);
        uint64_t n = __atomic_exchange_n(&slot.left_out, 0, __ATOMIC_RELAXED);
        char line[512];
        int prefix = print_prefix(line, sizeof line, clock, r->writer_tid, "WARN");
        if (prefix <= 0) continue;
        int len = std::snprintf(line + prefix, sizeof line - static_cast<size_t>(prefix),
                                "log lines left out: { count = %lu, format = %.300s }\n", static_cast<unsigned long>(n),
                                format != nullptr ? format : "?");
        if (len <= 0) continue;
        size_t total = static_cast<size_t>(prefix) + static_cast<size_t>(len);
        if (total >= sizeof line) {
            total = sizeof line;
            line[total - 1] = '\n';
        }
        append_line(r, ch, line, total, clock);
    }
}

// While another process holds a log file's lock (for kLockBusyMs at most),
// the writer leaves the items in their blocks instead of formatting lines
// that its buffer could not keep.
bool holding_back(log_region_t* r) { return r->held_until_ms != 0 && MonoClock::ms() < r->held_until_ms; }

// Formats the items of every block. A visit of a block stops at the write
// offset it found, so that a thread that logs without pause cannot keep the
// writer from the other blocks.
bool drain_blocks(log_region_t* r) {
    bool work = false;
    uint64_t count = r->block_count;
    for (uint64_t i = 0; i < count; ++i) {
        if (holding_back(r)) return work;
        log_block_t* b = r->blocks[i];
        uint64_t end = load_acq(&b->write_offset);
        while (log_item_t* item = fetch_log_item(r, b)) {
            write_format_log(r, item);
            store_rel(&r->items_read, r->items_read + 1);
            work = true;
            if (load_rlx(&b->read_offset) >= end || holding_back(r)) break;
        }
    }
    return work;
}

// The writer's own lines: losses for want of a block join the dropped
// count; lines left out by the repeat limit are reported once a second of
// the logger clock, and when the writer ends.
void report_losses(log_region_t* r, uint64_t* reported_second, bool now) {
    take_blockless(r);
    const uint64_t second = load_rlx(&r->clock) & kClockSecondMask;
    if (!now && second == *reported_second) return;
    *reported_second = second;
    report_left_out(r);
}

// A drain asked for the counts now (Log::drain): they go into the buffers,
// with the dropped-lines line of a channel that can be written.
void answer_report_request(log_region_t* r, uint64_t* reported_second) {
    report_losses(r, reported_second, true);
    for (auto& ch : r->channels)
        if (load_acq(&ch.fd) > 0 && ch.dropped > 0 && MonoClock::ms() >= ch.retry_ms) flush_channel(r, ch);
    store_rel(&r->report_now, 0u);
}

// Flushes every channel that holds lines or owes a dropped-lines report;
// true when one of them wrote.
bool flush_channels(log_region_t* r, uint64_t now) {
    bool work = false;
    for (auto& ch : r->channels) {
        if (load_acq(&ch.fd) <= 0 || ch.last_flush_ms + 1 >= now) continue;
        if (ch.buffered > 0 || ch.dropped > 0) {
            if (now >= ch.retry_ms && flush_channel(r, ch)) work = true;
        } else {
            ch.last_flush_ms = now;
        }
    }
    return work;
}

void* log_write_proc(void* arg) {
    log_region_t* r = static_cast<log_region_t*>(arg);
    r->writer_tid = static_cast<uint32_t>(syscall(SYS_gettid));
    uint64_t reported_second = 0;
    for (;;) {
        // Read the stop flag before the pass: a line committed before the
        // stop was raised is then seen by this pass or an earlier one.
        bool stopping = load_acq(&r->stop) != 0;
        bool asked = load_acq(&r->report_now) != 0;
        bool work = drain_blocks(r);
        if (asked) answer_report_request(r, &reported_second);
        report_losses(r, &reported_second, false);
        // The flush interval on the monotonic clock: a step of the host's
        // clock must not hold buffered lines back until it catches up.
        if (flush_channels(r, MonoClock::ms())) work = true;
        store_rel(&r->passes, r->passes + 1);
        if (work) continue;
        if (stopping) {
            report_losses(r, &reported_second, true);
            for (auto& ch : r->channels)
                for (int i = 0; i < 3 && (ch.buffered > 0 || ch.dropped > 0); ++i)
                    if (!flush_channel(r, ch)) break;
            return nullptr;
        }
        MonoClock::sleep_ms(1);
    }
}

void* log_main_proc(void* arg) {
    log_region_t* r = static_cast<log_region_t*>(arg);
    while (!load_acq(&r->stop)) {
        for (auto& ch : r->channels) {
            if (load_acq(&ch.state) != 1 || load_acq(&ch.fd) != -2) continue;
            LogFile::Refusal why;
            int fd = LogFile::open_in(load_rlx(&ch.folder), ch.path, LogFile::kAppend, &why);
            store_rlx(&ch.refusal, static_cast<int32_t>(why));
            int32_t expected = -2;
            if (!cas(&ch.fd, expected, fd < 0 ? -1 : fd) && fd >= 0) ::close(fd);  // open_log gave up
        }
        refresh_clock(r);
        MonoClock::sleep_ms(1);
    }
    return nullptr;
}

bool Log::open_log(unsigned long channel, const char* path) {
    if (region() == nullptr || channel >= kChannels || path == nullptr) return false;
    const size_t len = ::strnlen(path, kPathSize);
    if (len == 0 || len >= kPathSize) return false;
    // The folder part ("." without one, "/" for a file at the root) and the
    // name behind it.
    char folder_path[kPathSize] = ".";
    const char* slash = std::strrchr(path, '/');
    if (slash != nullptr) {
        const size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
        std::memcpy(folder_path, path, n);
        folder_path[n] = '\0';
    }
    const int folder = open_folder(folder_path, false);
    if (folder < 0) return false;
    return open_log_in(channel, folder, slash != nullptr ? slash + 1 : path);
}

bool Log::open_log_in(unsigned long channel, int folder, const char* name) {
    log_region_t* r = region();
    const size_t len = name != nullptr ? ::strnlen(name, kPathSize) : 0;
    if (r == nullptr || channel >= kChannels || folder <= 0 || len == 0 || len >= kPathSize ||
        std::memchr(name, '/', len) != nullptr) {
        if (folder > 0) ::close(folder);
        return false;
    }
    log_channel_t& ch = r->channels[channel];
    for (;;) {
        uint64_t expected = 0;
        if (cas(&ch.state, expected, 1u)) break;
        if (expected == 1) {
            ::close(folder);
            return false;
        }
        MonoClock::sleep_ms(1);
    }
    std::memcpy(ch.path, name, len + 1);
    store_rlx(&ch.folder, folder);
    store_rel(&ch.fd, -2);
    // "log_main" answers within a few ms; give up when it has stopped or
    // after 5 s rather than wait forever.
    for (int i = 0; i < 500 && load_acq(&ch.fd) == -2 && !load_acq(&r->stop); ++i) MonoClock::sleep_ms(10);
    int32_t fd = -2;
    if (cas(&ch.fd, fd, 0)) {
        // "log_main" may yet be opening from the folder: it stays open.
        store_rel(&ch.state, 0u);
        return false;
    }
    if (fd == -1) {
        LogFile::last_refusal_.store(load_rlx(&ch.refusal));
        ::close(folder);
        store_rlx(&ch.folder, 0);
        store_rel(&ch.fd, 0);
        store_rel(&ch.state, 0u);
        return false;
    }
    LogFile::last_refusal_.store(LogFile::kNone);
    return true;
}

int Log::open_folder(const char* path, bool make) {
    LogFile::Refusal why = LogFile::kNone;
    const int folder = LogFolder::open(path, make, &why);
    LogFile::last_refusal_.store(why);
    return folder;
}

const char* Log::open_failure() { return LogFile::text(static_cast<LogFile::Refusal>(LogFile::last_refusal_.load())); }

namespace {

// The blocks as drain found them: the tag of each and its write offset.
struct block_mark_t {
    uint64_t tag;
    uint64_t write_offset;
};

// Every block was read up to its mark, or was recycled (drained) since.
bool blocks_read(log_region_t* r, const block_mark_t* marks) {
    for (uint64_t i = 0; i < r->block_count; ++i) {
        log_block_t* b = r->blocks[i];
        if (load_acq(&b->tag) == marks[i].tag && load_acq(&b->read_offset) < marks[i].write_offset) return false;
    }
    return true;
}

// Every open channel wrote what it held, or failed a write since failures[].
bool channels_written(log_region_t* r, const uint64_t* formatted, const uint64_t* failures) {
    for (unsigned c = 0; c < kChannels; ++c) {
        log_channel_t& ch = r->channels[c];
        if (load_acq(&ch.fd) <= 0) continue;
        if (load_acq(&ch.settled) < formatted[c] && load_acq(&ch.failures) == failures[c]) return false;
    }
    return true;
}

// What the writer has done so far: items taken, bytes written, failed
// writes. A drain waits while this moves.
uint64_t writer_progress(log_region_t* r) {
    uint64_t p = load_acq(&r->items_read);
    for (auto& ch : r->channels) p += load_acq(&ch.settled) + load_acq(&ch.failures);
    return p;
}

// The bounds of one drain: stall_ms without progress of the writer, and
// limit_ms in all.
class DrainClock {
public:
    DrainClock(log_region_t* r, uint64_t stall_ms, uint64_t limit_ms)
        : r_(r), stall_ms_(stall_ms), seen_(writer_progress(r)) {
        moved_ms_ = MonoClock::ms();
        end_ms_ = moved_ms_ + limit_ms;
    }
    bool over() {
        uint64_t now = MonoClock::ms();
        uint64_t p = writer_progress(r_);
        if (p != seen_) {
            seen_ = p;
            moved_ms_ = now;
        }
        return now >= end_ms_ || now - moved_ms_ >= stall_ms_;
    }

private:
    log_region_t* r_;
    uint64_t stall_ms_;
    uint64_t seen_;
    uint64_t moved_ms_ = 0;
    uint64_t end_ms_ = 0;
};

template <class Pred>
bool wait_for(Pred done, DrainClock& clock) {
    while (!done()) {
        if (clock.over()) return false;
        MonoClock::sleep_ms(1);
    }
    return true;
}

}  // namespace

bool Log::drain(unsigned long stall_ms, unsigned long limit_ms) {
    log_region_t* r = region();
    if (r == nullptr) return true;
    pthread_t self = pthread_self();
    for (uint64_t t : r->threads)
        if (t != 0 && pthread_equal(self, static_cast<pthread_t>(t))) return false;
    // A logger being stopped writes what it holds on its own way out.
    if (load_acq(&r->stop) != 0) return false;
    DrainClock clock(r, stall_ms, limit_ms);
    // One set of marks, not the heap: at exit, a thread may hold the
    // allocator's lock for ever. A second caller waits its turn, bounded.
    static block_mark_t marks[kMaxBlocks];
    static std::atomic<bool> marks_busy{false};
    if (!wait_for([] { return !marks_busy.exchange(true, std::memory_order_acquire); }, clock)) return false;
    struct Release {
        ~Release() { marks_busy.store(false, std::memory_order_release); }
    } release;
    for (uint64_t i = 0; i < r->block_count; ++i) {
        marks[i].tag = load_acq(&r->blocks[i]->tag);
        marks[i].write_offset = load_acq(&r->blocks[i]->write_offset);
    }
    uint64_t failures[kChannels];
    for (unsigned c = 0; c < kChannels; ++c) failures[c] = load_acq(&r->channels[c].failures);
    if (!wait_for([&] { return blocks_read(r, marks); }, clock)) return false;
    // The counts of lines left out or dropped so far are written too.
    store_rel(&r->report_now, 1u);
    if (!wait_for([&] { return load_acq(&r->report_now) == 0; }, clock)) return false;
    // The pass that read the last of them has also formatted it once it ends.
    uint64_t pass = load_acq(&r->passes) + 1;
    if (!wait_for([&] { return load_acq(&r->passes) >= pass; }, clock)) return false;
    uint64_t formatted[kChannels];
    for (unsigned c = 0; c < kChannels; ++c) formatted[c] = load_acq(&r->channels[c].formatted);
    return wait_for([&] { return channels_written(r, formatted, failures); }, clock);
}

}}  // namespace nq::log
