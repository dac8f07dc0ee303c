// The logger's drain (Log::drain) and what it serves: the exit hook that
// drains at exit() or a return from main, and the fork hook that makes a
// forked child log nothing.
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "log/Log.h"
#include "log/LogRegion.h"
#include "log/LogShared.h"
#include "log/MonoClock.h"

namespace nq { namespace log {

namespace {

// In the child of a fork the region is still the parent's (a shared
// mapping), and the logger threads are not there: a line written into it
// would land in a block that a parent thread is filling, and be formatted
// into the parent's file. The child logs nothing.
void on_fork_child() {
    g_region.store(nullptr, std::memory_order_relaxed);
    g_released = true;
    t_log_producer = log_producer_t();
}

// A process that ends through exit() or a return from main, with or without
// a stop, writes what it logged first (bounded: a blocked writer or disk
// cannot hold the exit up for longer).
void drain_at_exit() { Log::drain(kExitDrainMs, kExitDrainLimitMs); }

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

void add_fork_hook() { pthread_atfork(nullptr, nullptr, &on_fork_child); }
void add_exit_hook() { std::atexit(&drain_at_exit); }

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
