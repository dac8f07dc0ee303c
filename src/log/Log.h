// Asynchronous logger: producers copy a format id and raw arguments into a
// per-thread block; "log_write" formats them later.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "log/PackedArgs.h"

namespace nq { namespace log {

// Levels 0..5, printed as FATAL, ERROR, WARN, INFO, DEBUG, TRACE. The
// enumerators avoid those bare words: DEBUG and ERROR are common macro names
// in user builds (-DDEBUG), and this header is compiled with the user's flags
// when the library is built inside a user project.
enum LogLevel : int { kFatal = 0, kError = 1, kWarn = 2, kInfo = 3, kDebug = 4, kTrace = 5 };

// One deferred line inside a thread's block (packed, little-endian):
//   0 u16 size | 2 u8 level | 3 u8 channel | 4 u32 tid | 8 u64 format id
//   16 u64 logger clock | 24 u8 argument count | 25 arguments...
struct __attribute__((packed)) log_item_t {
    uint16_t size;
    uint8_t level;
    uint8_t channel;
    uint32_t tid;
    uint64_t format;
    uint64_t clock;
    uint8_t arg_count;
};
static_assert(sizeof(log_item_t) == 25, "log item header is 25 bytes");

constexpr unsigned long kMaxItemSize = 4096;
constexpr unsigned long kItemArgsOffset = 24;

// What the inline producer path needs of a block (log_block_t, LogRegion.h):
// items start at byte 136, the write offset is the u64 at byte 64, and past
// kBlockSwitchOffset the thread moves to a new block, so that an item of the
// maximum size always fits behind the offset.
constexpr uint64_t kBlockBytes = 1ull << 20;
constexpr uint64_t kItemsOffset = 136;
constexpr uint64_t kWriteOffsetAt = 64;
constexpr uint64_t kBlockSwitchOffset = kBlockBytes - kItemsOffset - kMaxItemSize;  // 0xfef78

// The calling thread's producer record: its kernel tid, the tag of its most
// recent block and that block (null when it has none). A plain __thread
// record (no constructor), so that the inline call site reaches it at a
// fixed offset from the thread pointer without an initialisation check.
struct log_producer_t {
    unsigned char* block;
    uint64_t last_tag;
    uint32_t tid;
    bool exit_hook;
};
extern __thread log_producer_t t_log_producer;

// Repeat count of one registered format (one call site, or one last-error
// format): lines kept in the current second of the logger clock, and lines
// left out since the writer last reported them.
struct log_repeat_t {
    uint64_t second;    // logger clock without its milliseconds
    uint32_t kept;      // lines kept in that second
    uint32_t reserved;  // (padding)
    uint64_t left_out;  // not yet reported
    const char* format;
};
constexpr uint32_t kRepeatSlots = 4096;
constexpr uint32_t kNoRepeatSlot = 0xffffffffu;
// The logger clock without its millisecond bits (bits 50..): one second.
constexpr uint64_t kClockSecondMask = (1ull << 50) - 1;

class Log {
public:
    // Also makes a child forked from this process log nothing: the region
    // is a shared mapping whose blocks and file belong to the parent. Also
    // (once) registers an exit hook that drains the log (kExitDrainMs), so
    // that exit() or a return from main keeps the lines logged before it.
    static bool initialize(LogLevel level, unsigned long size_mb);
    // Departs from the plain open (read-write, create, append, 0666) by
    // path: the path's folder is opened as open_folder opens it (no folder
    // made), and the file in it as open_log_in opens it; a refused folder
    // or file fails the call and open_failure names the reason.
    static bool open_log(unsigned long channel, const char* path);
    // Has "log_main" open `name` (one name, no '/') in the folder open at
    // `folder` (open_folder), through LogFile::open_in: from the descriptor,
    // never by path again (no symbolic link, mode 0640, a regular file of
    // ours with one link, room on its file system). The call takes the
    // descriptor: it is closed when the open fails, and kept by the channel
    // while its file is open, so that a file it opens later is made in the
    // folder that was checked, whatever its path has come to name. (When
    // "log_main" never answers, the descriptor is left open: it may still
    // be using it.)
    static bool open_log_in(unsigned long channel, int folder, const char* name);
    // Opens the log's folder through LogFolder::open (making what is missing
    // when `make`), keeping the reason of a refusal for open_failure. The
    // descriptor, or -1.
    static int open_folder(const char* path, bool make);
    // Copies fmt into the format arena (length + 8 bytes reserved, as
    // before); the copy starts 4 bytes into its reservation, behind the
    // index of the format's repeat slot (kNoRepeatSlot when they are all
    // taken), which the call sites at WARN and above read.
    static const char* alloc_format_id(const char* fmt, unsigned long length);
    // The call sites no longer use these two (they fill and publish the item
    // inline); kept for code that writes an item by hand.
    static log_item_t* alloc_log_item();
    static void commit_log_item(log_item_t* item);
    // Also sets log_level_ to -1, so that a call site of any thread, which
    // may still hold a block of the released region, logs nothing.
    static void destroy();
    // Waits until every line committed before the call, by any thread, is
    // written to its file; true when it got there. Gives up (false) once the
    // writer has made no progress for stall_ms (a blocked disk or writer),
    // or after limit_ms in all: a backlog that the writer is working
    // through is waited for, not cut off at a fixed time. Takes no lock and
    // waits for no producer: a line still being filled, or lines committed
    // meanwhile, are not waited for. A write that fails meanwhile (a full
    // disk) ends the wait for its channel. False at once on the logger's
    // own threads; true without a logger. The counts of lines left out by
    // the repeat limit, or dropped, up to the call are written too.
    static bool drain(unsigned long stall_ms, unsigned long limit_ms);
    // Why the latest open_log or open_folder was refused, as a text for the
    // last error; null when it was not, or failed for a reason errno gave (a
    // folder we may not write, for one).
    static const char* open_failure();
    static int log_level_;
    // Departs from one line per call: a call site at WARN, ERROR or FATAL
    // (the lines a refused call or a failing peer repeats) writes at most
    // repeat_limit_ lines in one second of the logger clock; the lines left
    // out are counted per site, and "log_write" reports them once a second
    // in a WARN line "log lines left out: { count = %lu, format = %s }".
    // INFO and below are not limited (they are not written per refused call,
    // and an INFO line per order must not be lost).
    static uint32_t repeat_limit_;
    // The logger clock (date | packed time << 32) as "log_main" keeps it,
    // outside the region so that a call site reads it with one load.
    static uint64_t clock_;
    static log_repeat_t repeats_[kRepeatSlots];
};
constexpr uint32_t kDefaultRepeatLimit = 100;

// How long the last stop, and the exit hook (at exit() or a return from
// main), wait for the log to be written before they go on: they give up
// after k*DrainMs in which the writer wrote nothing, and after
// k*DrainLimitMs in all.
constexpr unsigned long kStopDrainMs = 5000;
constexpr unsigned long kStopDrainLimitMs = 30000;
constexpr unsigned long kExitDrainMs = 2000;
constexpr unsigned long kExitDrainLimitMs = 10000;

// Formats `fmt` by printf rules with the packed arguments at `args`, which
// points at the argument-count byte followed by the encoded arguments (the
// layout that encode_args writes, and bytes 24.. of a log item, so at most
// 4072 bytes are read). Writes at most `size` bytes including the NUL;
// returns the printf-style length, or -1. See format_packed for what it does
// where printf would misbehave. String arguments are NUL-terminated in place,
// so `args` must be writable.
int va_printf(char* buf, unsigned long size, const char* fmt, unsigned char* args);

// Encodes the arguments of one log item (see PackedArgs.h; string data at
// 8-aligned addresses): the count byte and each argument into out[0..room);
// the bytes used, or -1 when they do not all fit.
template <class... A>
inline long encode_args(unsigned char* out, size_t room, A... args) {
    return pack_all<StringData::kAligned>(out, room, args...);
}

}}  // namespace nq::log

// Producer front end:
//   LOG_ERROR("fmt %d", x);  LOG_WARN, LOG_INFO, LOG_DEBUG, LOG_TRACE, LOG_FATAL
#include "log/LogFront.h"
