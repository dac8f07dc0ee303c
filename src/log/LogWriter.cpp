// The logger's writer, "log_write": it takes the items from the blocks,
// formats them into their channels' buffers and writes whole lines under the
// file's lock, and reports the lines dropped or left out.
#include <errno.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "log/CpuPause.h"
#include "log/Log.h"
#include "log/LogRegion.h"
#include "log/LogShared.h"
#include "log/MonoClock.h"

namespace nq { namespace log {

file_write_fn log_file_write = &::write;

namespace {

const char* const kLevelNames[] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};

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

}  // namespace

int va_printf(char* buf, unsigned long size, const char* fmt, unsigned char* args) {
    return format_packed(buf, size, fmt, args, kMaxItemSize - kItemArgsOffset, StringData::kAligned);
}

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

}}  // namespace nq::log
