// The logger's life: its region mapped once, "log_main" and "log_write"
// started and stopped, and the log files that "log_main" opens for the
// channels.
#include "log/Log.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "log/AsyncSignals.h"
#include "log/LogFile.h"
#include "log/LogFolder.h"
#include "log/LogRegion.h"
#include "log/LogShared.h"
#include "log/MonoClock.h"

namespace nq { namespace log {

// Starts at 3 (kInfo) before any initialize; initialize sets it to the chosen level and destroy
// sets it to -1.
int Log::log_level_ = 3;
uint32_t Log::repeat_limit_ = kDefaultRepeatLimit;
uint64_t Log::clock_ = 0;
log_repeat_t Log::repeats_[kRepeatSlots];
// start_log_service creates both logger threads through this pointer.
thread_create_fn log_thread_create = &pthread_create;

// Stored with release only after both logger threads are running, and read with acquire by
// region(), so a reader that sees it also sees the fields set before.
std::atomic<log_region_t*> g_region{nullptr};
// Set by destroy: call sites keep format ids that point into the released
// region, so no second region may follow it.
bool g_released = false;

namespace {

// Serialises initialize and destroy, so a region is never mapped while another is being released.
std::mutex g_init_mutex;
pthread_once_t g_exit_key_once = PTHREAD_ONCE_INIT;
pthread_once_t g_fork_hook_once = PTHREAD_ONCE_INIT;
pthread_once_t g_exit_hook_once = PTHREAD_ONCE_INIT;

// Writes the same clock to the region and to Log::clock_; both are relaxed stores, read by call
// sites as one value.
void refresh_clock(log_region_t* r) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    time_t secs = tv.tv_sec;
    tm local;
    localtime_r(&secs, &local);
    // Wall time in milliseconds: for example, tv_usec 123456 adds 123.
    uint64_t ms = static_cast<uint64_t>(tv.tv_sec) * 1000 + static_cast<uint64_t>(tv.tv_usec) / 1000;
    // Decimal year*10000 + month*100 + day, with tm_year counted from 1900 and tm_mon from 0.
    uint32_t date = static_cast<uint32_t>((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
    uint32_t packed = pack_time(static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                                static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(tv.tv_usec / 1000));
    store_rlx(&r->now_ms, ms);
    // The date fills the low 32 bits and pack_time's result the high 32.
    const uint64_t clock = static_cast<uint64_t>(date) | static_cast<uint64_t>(packed) << 32;
    store_rlx(&r->clock, clock);
    store_rlx(&Log::clock_, clock);
}

// Polls every 10 ms, then tries once more: 100 steps is about one second.
bool wait_thread(pthread_t t, int steps) {
    for (int i = 0; i < steps; ++i) {
        if (pthread_tryjoin_np(t, nullptr) == 0) return true;
        MonoClock::sleep_ms(10);
    }
    return pthread_tryjoin_np(t, nullptr) == 0;
}

// A thread still running after its steps is cancelled and then joined, so it is always gone on
// return.
void end_thread(pthread_t t, int steps) {
    if (!wait_thread(t, steps)) {
        pthread_cancel(t);
        pthread_join(t, nullptr);
    }
}

}  // namespace

log_region_t* region() { return g_region.load(std::memory_order_acquire); }

bool Log::initialize(LogLevel level, unsigned long size_mb) {
    // A size below the minimum is refused; one above the maximum is cut down to it.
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
    // One block per MiB beyond the first 32 MiB: a 64 MiB region gives 32 blocks.
    r->block_count = size_mb - 32;
    for (uint64_t i = 0; i < r->block_count; ++i) {
        log_block_t* b = reinterpret_cast<log_block_t*>(bytes_at + kBlocksBegin + i * kBlockSize);
        // A tag is the block index in the high 32 bits with 1 in the low bits: block 2 has
        // 0x200000001. The link is the next block's tag, and 0 ends the free list.
        b->tag = i << 32 | 1;
        b->link = i + 1 < r->block_count ? ((i + 1) << 32 | 1) : 0;
        r->blocks[i] = b;
    }
    // Block 0's tag is 0 << 32 | 1.
    r->free_head = 1;  // tag of block 0
    r->level = level;
    log_level_ = level;
    refresh_clock(r);
    // Each hook is added once per process, even when an earlier initialize failed and the call is
    // repeated.
    pthread_once(&g_exit_key_once, &make_exit_key);
    pthread_once(&g_fork_hook_once, &add_fork_hook);
    pthread_once(&g_exit_hook_once, &add_exit_hook);
    // On failure the mapping is released and g_region stays null, so initialize may be tried
    // again.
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
    // Both threads start with every asynchronous signal blocked.
    if (log_thread_create(&main_thread, &attr, &log_main_proc, r) != 0) {
        pthread_attr_destroy(&attr);
        return false;
    }
    pthread_setname_np(main_thread, "log_main");
    // Kept so that destroy can join the threads and drain can refuse to run on them.
    r->threads[0] = static_cast<uint64_t>(main_thread);
    MonoClock::sleep_ms(10);
    pthread_t write_thread;
    int rc = log_thread_create(&write_thread, &attr, &log_write_proc, r);
    pthread_attr_destroy(&attr);
    // The main thread is already running: it is told to stop, given about one second, and then
    // cancelled.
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

// Only raises the stop flag; destroy joins the threads and releases the region.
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
    // Waits up to 100 rounds of 10 ms, about one second, for both threads together.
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
    // Unpublished before the files are closed and the mapping released; g_released makes every
    // later initialize fail.
    g_region.store(nullptr, std::memory_order_release);
    g_released = true;
    log_level_ = -1;
    for (auto& ch : r->channels) {
        // Only positive values are descriptors: 0 means none, and -1 and -2 are states of the open
        // handshake.
        if (ch.fd > 0) ::close(ch.fd);
        if (ch.folder > 0) ::close(ch.folder);
    }
    // The size is read from the region before it is unmapped.
    munmap(r, r->size_mb * kMiB);
}

void* log_main_proc(void* arg) {
    log_region_t* r = static_cast<log_region_t*>(arg);
    while (!load_acq(&r->stop)) {
        for (auto& ch : r->channels) {
            // A request is a taken channel (state 1) whose fd is -2.
            if (load_acq(&ch.state) != 1 || load_acq(&ch.fd) != -2) continue;
            LogFile::Refusal why;
            int fd = LogFile::open_in(load_rlx(&ch.folder), ch.path, LogFile::kAppend, &why);
            // The reason is stored before the compare-and-swap that gives open_log_in its answer.
            store_rlx(&ch.refusal, static_cast<int32_t>(why));
            int32_t expected = -2;
            // The swap from -2 fails when open_log_in has already withdrawn the request (set fd to
            // 0); a file opened meanwhile is then closed.
            if (!cas(&ch.fd, expected, fd < 0 ? -1 : fd) && fd >= 0) ::close(fd);  // open_log gave up
        }
        refresh_clock(r);
        // This 1 ms tick sets how soon an open request is answered and how fresh the clock stays.
        MonoClock::sleep_ms(1);
    }
    return nullptr;
}

// "logs/a.log" splits into "logs" and "a.log", "/a.log" into "/" and "a.log", and "a.log" into "."
// and "a.log".
bool Log::open_log(unsigned long channel, const char* path) {
    if (region() == nullptr || channel >= kChannels || path == nullptr) return false;
    const size_t len = ::strnlen(path, kPathSize);
    // A length that reaches kPathSize means no NUL was found within kPathSize bytes.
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
    // open_log_in takes over the folder descriptor, closing it whenever it fails.
    return open_log_in(channel, folder, slash != nullptr ? slash + 1 : path);
}

bool Log::open_log_in(unsigned long channel, int folder, const char* name) {
    log_region_t* r = region();
    const size_t len = name != nullptr ? ::strnlen(name, kPathSize) : 0;
    if (r == nullptr || channel >= kChannels || folder <= 0 || len == 0 || len >= kPathSize ||
        std::memchr(name, '/', len) != nullptr) {
        // The call owns folder, so every refusal closes it.
        if (folder > 0) ::close(folder);
        return false;
    }
    log_channel_t& ch = r->channels[channel];
    // State 0 is free and is claimed as 1; a channel already at 1 refuses the call, and any other
    // state is waited out in 1 ms steps.
    for (;;) {
        uint64_t expected = 0;
        if (cas(&ch.state, expected, 1u)) break;
        if (expected == 1) {
            ::close(folder);
            return false;
        }
        MonoClock::sleep_ms(1);
    }
    // The name and its NUL are in place before the release store of -2 hands the request to
    // "log_main".
    std::memcpy(ch.path, name, len + 1);
    store_rlx(&ch.folder, folder);
    store_rel(&ch.fd, -2);
    // "log_main" answers within a few ms; give up when it has stopped or
    // after 5 s rather than wait forever.
    for (int i = 0; i < 500 && load_acq(&ch.fd) == -2 && !load_acq(&r->stop); ++i) MonoClock::sleep_ms(10);
    int32_t fd = -2;
    // Swapping -2 back to 0 withdraws an unanswered request; when the swap fails, fd holds the
    // answer from "log_main".
    if (cas(&ch.fd, fd, 0)) {
        // "log_main" may yet be opening from the folder: it stays open.
        store_rel(&ch.state, 0u);
        return false;
    }
    // -1 means "log_main" refused the file: its reason becomes the last refusal, and the channel
    // is reset to free.
    if (fd == -1) {
        LogFile::last_refusal_.store(load_rlx(&ch.refusal));
        ::close(folder);
        store_rlx(&ch.folder, 0);
        store_rel(&ch.fd, 0);
        store_rel(&ch.state, 0u);
        return false;
    }
    // The folder stays in ch.folder while the file is open; destroy closes both.
    LogFile::last_refusal_.store(LogFile::kNone);
    return true;
}

int Log::open_folder(const char* path, bool make) {
    LogFile::Refusal why = LogFile::kNone;
    const int folder = LogFolder::open(path, make, &why);
    // Stored even when the folder opened (kNone), so open_failure always describes the latest
    // call.
    LogFile::last_refusal_.store(why);
    return folder;
}

// LogFile::text gives null for kNone and for any value it does not name.
const char* Log::open_failure() { return LogFile::text(static_cast<LogFile::Refusal>(LogFile::last_refusal_.load())); }

}}  // namespace nq::log
