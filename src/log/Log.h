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

class Log {
public:
    // Also makes a child forked from this process log nothing: the region
    // is a shared mapping whose blocks and file belong to the parent. Also
    // (once) registers an exit hook that drains the log (kExitDrainMs), so
    // that exit() or a return from main keeps the lines logged before it.
    static bool initialize(LogLevel level, unsigned long size_mb);
    // Departs from the plain open (read-write, create, append, 0666): the
    // file is opened through LogFile::open (no symbolic link, mode 0640, a
    // regular file of ours with one link, room on its file system); a
    // refused file fails the call and open_failure names the reason.
    static bool open_log(unsigned long channel, const char* path);
    static const char* alloc_format_id(const char* fmt, unsigned long length);
    static log_item_t* alloc_log_item();
    static void commit_log_item(log_item_t* item);
    static void destroy();
    // Waits until every line committed before the call, by any thread, is
    // written to its file; true when it got there. Gives up (false) once the
    // writer has made no progress for stall_ms (a blocked disk or writer),
    // or after limit_ms in all: a backlog that the writer is working
    // through is waited for, not cut off at a fixed time. Takes no lock and
    // waits for no producer: a line still being filled, or lines committed
    // meanwhile, are not waited for. A write that fails meanwhile (a full
    // disk) ends the wait for its channel. False at once on the logger's
    // own threads; true without a logger.
    static bool drain(unsigned long stall_ms, unsigned long limit_ms);
    // Why the latest open_log (or the making of the log's folders) was
    // refused, as a text for the last error; null when it was not, or failed
    // for a reason errno gave (a folder we may not write, for one).
    static const char* open_failure();
    static int log_level_;
};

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
