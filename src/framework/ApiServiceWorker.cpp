/*
 * Runs a worker thread that takes message copies from an urgent and a normal ApiTaskQueue and
 * hands each one to do_one_task. A producer copies a frame into one contiguous block, taken from
 * FramePool or the allocator, and writes the worker into the owner word of the copy's header. It
 * then pushes the copy and wakes the worker; the deferred path skips that wake for workers
 * registered in a shared table, which wake_deferred scans instead. The loop pops urgent tasks
 * before normal ones, frees a copy only while it still names this worker as owner, and publishes
 * the normal queue's read position in handled_. When idle, the worker polls for kSpinAfterTaskNs
 * after a task or a receiver-readiness wake, then announces its sleep and sleeps, bounded by
 * idle_sleep_ns_.
 */
#include "framework/ApiServiceWorker.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/AllocMem.h"
#include "framework/FramePool.h"
#include "log/CpuPause.h"
#include "log/Log.h"
#include "log/MonoClock.h"

namespace nq { namespace api {

namespace {

// Shared by every worker; each slot holds a registered worker or null. accept_deferred fills a
// slot by compare-exchange, and a destructor clears only the slots that hold its own worker.
std::atomic<ApiServiceWorker*> g_deferred[ApiServiceWorker::kMaxDeferred];

// Returns either a ready queue or null. If the ring's initialize fails, the object is destroyed
// and its memory freed, so nothing half-made escapes.
ApiTaskQueue* create_queue(unsigned long slots) {
    void* mem = alloc_mem(sizeof(ApiTaskQueue), alignof(ApiTaskQueue));
    if (mem == nullptr) return nullptr;
    auto* q = new (mem) ApiTaskQueue(slots);
    if (!q->initialize()) {
        q->~ApiTaskQueue();
        std::free(mem);
        return nullptr;
    }
    return q;
}

// Drains the ring before destroying it. Only copies whose owner word names owner are freed; a copy
// carrying another owner is left to that owner.
void destroy_queue(ApiTaskQueue* q, const void* owner) {
    if (q == nullptr) return;
    while (void* p = q->pop()) {
        auto* copy = static_cast<unsigned char*>(p);
        if (ApiServiceWorker::copy_owner(copy) == owner) ApiServiceWorker::free_message(copy);
    }
    q->~ApiTaskQueue();
    std::free(q);
}

}  // namespace

unsigned long ApiServiceWorker::queue_slots_ = ApiServiceWorker::kQueueSlots;
long ApiServiceWorker::idle_sleep_ns_ = ApiServiceWorker::kIdleSleepNs;

ApiServiceWorker::ApiServiceWorker(const char* name)
    : ApiServiceThread(name), normal_queue_(nullptr), urgent_queue_(nullptr), deferred_(false),
      receiver_rounds_(nullptr), handled_(0) {}

// self is reset on each pass because a failed compare-exchange overwrites it with the slot's
// value. The exchange clears a slot only while it holds this worker.
ApiServiceWorker::~ApiServiceWorker() {
    for (auto& slot : g_deferred) {
        ApiServiceWorker* self = this;
        slot.compare_exchange_strong(self, nullptr);
    }
    destroy_queue(normal_queue_, this);
    destroy_queue(urgent_queue_, this);
}

// Each queue is made only if it is missing, so a second call after a partial failure makes just
// the missing one. A queue already made stays and is freed by the destructor.
bool ApiServiceWorker::initialize() {
    if (normal_queue_ == nullptr) {
        normal_queue_ = create_queue(queue_slots_);
        if (normal_queue_ == nullptr) {
            LOG_ERROR("allocate task queue fail: { name = %s }", name_);
            return false;
        }
    }
    if (urgent_queue_ == nullptr) {
        urgent_queue_ = create_queue(queue_slots_);
        if (urgent_queue_ == nullptr) {
            LOG_ERROR("allocate urgent task queue fail: { name = %s }", name_);
            return false;
        }
    }
    return true;
}

// The owner is kept as raw bytes at kHeaderOwnerAt inside the copy. memcpy reads it without any
// alignment requirement on that offset.
void* ApiServiceWorker::copy_owner(const unsigned char* copy) {
    void* owner;
    std::memcpy(&owner, copy + kHeaderOwnerAt, sizeof(owner));
    return owner;
}

void ApiServiceWorker::set_copy_owner(unsigned char* copy, const void* owner) {
    std::memcpy(copy + kHeaderOwnerAt, &owner, sizeof(owner));
}

unsigned char* ApiServiceWorker::dup_message(const Message* msg) { return copy_frame(msg, false); }

// The header comes from frame_ when it is set, else from header_, and the length is read from that
// header. A frame longer than kFrameHeaderSize with neither frame_ nor body_ gives null. For
// example, length 200 from header_ and body_ copies kFrameHeaderSize header bytes, then 200 -
// kFrameHeaderSize body bytes.
unsigned char* ApiServiceWorker::copy_frame(const Message* msg, bool pooled) {
    if (msg == nullptr) return nullptr;
    const void* hdr =
        msg->frame_ != nullptr ? static_cast<const void*>(msg->frame_) : static_cast<const void*>(msg->header_);
    if (hdr == nullptr) return nullptr;
    const uint32_t length = frame_length(hdr);
    if (length < kFrameHeaderSize) return nullptr;
    if (msg->frame_ == nullptr && msg->body_ == nullptr && length > kFrameHeaderSize) return nullptr;
    // FramePool::take can give null for a frame too large or an empty pool. The copy then falls
    // back to alloc_copy, so pooling never makes a copy fail on its own.
    unsigned char* copy = pooled ? FramePool::take(length) : nullptr;
    if (copy == nullptr) copy = alloc_copy(length);
    if (copy == nullptr) return nullptr;
    if (msg->frame_ != nullptr) {
        std::memcpy(copy, msg->frame_, length);
    } else {
        std::memcpy(copy, msg->header_, kFrameHeaderSize);
        if (length > kFrameHeaderSize) std::memcpy(copy + kFrameHeaderSize, msg->body_, length - kFrameHeaderSize);
    }
    return copy;
}

void ApiServiceWorker::free_message(unsigned char* copy) {
    // give_back returns false for a block that is not a pool block, and only such a block goes to
    // std::free.
    if (!FramePool::give_back(copy)) std::free(copy);
}

unsigned char* ApiServiceWorker::alloc_copy(unsigned long length) {
    return static_cast<unsigned char*>(alloc_mem(length, 16));
}

bool ApiServiceWorker::push_copy(unsigned char* copy) {
    if (copy == nullptr) return false;
    if (normal_queue_ == nullptr) {
        LOG_ERROR("task dropped, worker not initialized: { name = %s }", name_);
        free_message(copy);
        return false;
    }
    // The owner is written before the push because the consumer may pop and run the copy as soon
    // as it is pushed.
    set_copy_owner(copy, this);
    normal_queue_->push(copy);
    return true;
}

void ApiServiceWorker::add_copy(unsigned char* copy) {
    if (push_copy(copy)) wake();
}

void ApiServiceWorker::add_copy_deferred(unsigned char* copy) {
    // A registered worker skips the wake and is reached by wake_deferred. An unregistered one is
    // woken at once, as by add_copy.
    if (push_copy(copy) && !deferred_.load(std::memory_order_relaxed)) wake();
}

bool ApiServiceWorker::accept_deferred() {
    for (auto& slot : g_deferred) {
        ApiServiceWorker* expected = nullptr;
        // An already registered worker returns true without taking a second slot. With all
        // kMaxDeferred slots held by others, the result is false and deferred_ stays false.
        if (slot.load() == this || slot.compare_exchange_strong(expected, this)) {
            deferred_.store(true);
            return true;
        }
    }
    return false;
}

// Compares the ticket counter with the read position instead of peeking, because it runs on other
// threads and peek is consumer-only. A ticket taken but not yet published still counts as pending.
bool ApiServiceWorker::has_pending() const {
    return (normal_queue_ != nullptr && normal_queue_->tickets() != normal_queue_->taken()) ||
           (urgent_queue_ != nullptr && urgent_queue_->tickets() != urgent_queue_->taken());
}

void ApiServiceWorker::wake_deferred() {
    for (auto& slot : g_deferred) {
        ApiServiceWorker* w = slot.load(std::memory_order_acquire);
        // The announcement first: a worker that announced its sleep after
        // this load looks at its queues itself.
        if (w != nullptr && w->sleeping_.load() != 0 && w->has_pending()) w->wake();
    }
}

void ApiServiceWorker::queue_copy(ApiTaskQueue* queue, const Message* msg) {
    if (queue == nullptr) {
        LOG_ERROR("task dropped, worker not initialized: { name = %s }", name_);
        return;
    }
    // Always allocates; only try_add_task takes pool blocks.
    unsigned char* copy = dup_message(msg);
    if (copy == nullptr) {
        LOG_ERROR("task dropped, copy message fail: { name = %s }", name_);
        return;
    }
    set_copy_owner(copy, this);
    queue->push(copy);
    wake();
}

void ApiServiceWorker::add_task(const Message* msg) { queue_copy(normal_queue_, msg); }

bool ApiServiceWorker::try_add_task(const Message* msg) {
    if (normal_queue_ == nullptr) {
        LOG_ERROR("task dropped, worker not initialized: { name = %s }", name_);
        // A dropped task still gives true, so the caller does not retry a copy that can never be
        // queued.
        return true;
    }
    // The room is checked before copying, so a full queue costs no allocation. With several
    // producers this is only a hint, so try_add_copy can still fail.
    if (!normal_queue_->has_room()) return false;
    unsigned char* copy = copy_frame(msg, true);
    if (copy == nullptr) {
        LOG_ERROR("task dropped, copy message fail: { name = %s }", name_);
        return true;
    }
    if (try_add_copy(copy)) return true;
    // Another producer took the last slot meanwhile.
    free_message(copy);
    return false;
}

bool ApiServiceWorker::try_add_copy(unsigned char* copy) {
    if (copy == nullptr || normal_queue_ == nullptr) return false;
    set_copy_owner(copy, this);
    if (!normal_queue_->try_push(copy)) return false;
    wake();
    return true;
}

void ApiServiceWorker::add_urgent_task(const Message* msg) { queue_copy(urgent_queue_, msg); }

// A normal task is popped only when the urgent queue is empty at that moment.
unsigned char* ApiServiceWorker::get_first_task() {
    void* p = urgent_queue_ != nullptr ? urgent_queue_->pop() : nullptr;
    if (p == nullptr && normal_queue_ != nullptr) p = normal_queue_->pop();
    return static_cast<unsigned char*>(p);
}

bool ApiServiceWorker::queues_empty() const {
    // peek loads each turn sequentially consistently, which the sleep hand-shake in
    // sleep_until_woken relies on.
    return (urgent_queue_ == nullptr || urgent_queue_->peek() == nullptr) &&
           (normal_queue_ == nullptr || normal_queue_->peek() == nullptr);
}

void ApiServiceWorker::sleep_until_woken() {
    announce_idle();
    // Looked at after the announcement: a task pushed before it was visible
    // is found here, one pushed after it wakes the worker (the queues publish
    // their entries and wake() reads the announcement in one total order).
    if (stop_requested() || !queues_empty()) {
        cancel_idle();
        return;
    }
    // Reached only without a stop request and with both queues empty after the announcement.
    idle_sleep(idle_sleep_ns_);
}

bool ApiServiceWorker::watch_receiver(int epoll_fd, const std::atomic<uint64_t>* rounds) {
    if (rounds == nullptr || !watch_readiness(epoll_fd)) return false;
    receiver_rounds_ = rounds;
    return true;
}

// The Message is a view of the contiguous copy: the header at its start, the body right after
// kFrameHeaderSize bytes, and frame_ the whole block.
void ApiServiceWorker::run_task(unsigned char* copy) {
    Message m;
    m.header_ = reinterpret_cast<MessageHeader*>(copy);
    m.body_ = copy + kFrameHeaderSize;
    m.frame_ = copy;
    do_one_task(&m);
    // The owner is read after the task runs. A task that wrote another owner keeps the copy, and
    // it is not freed here.
    if (copy_owner(copy) == this) free_message(copy);
    // A producer that queued at ticket t sees handled() >= t only after its task has ended.
    if (normal_queue_ != nullptr) handled_.store(normal_queue_->taken(), std::memory_order_release);
}

void ApiServiceWorker::work_proc() {
    // Deadline of the poll that follows a task; 0 once it has run out, so an
    // idle worker goes from sleep to sleep without spinning in between.
    int64_t spin_until = 0;
    bool after_task = false;
    // After a wake on the receiver's readiness: its round count then, and
    // the poll ends early once the count moves.
    bool head_start = false;
    uint64_t round_seen = 0;
    uint32_t polls = 0;
    while (continue_work()) {
        unsigned char* copy = get_first_task();
        if (copy == nullptr) {
            if (after_task) {
                after_task = false;
                // The first empty pop after a task opens a poll window of kSpinAfterTaskNs, 50,000
                // ns.
                spin_until = static_cast<int64_t>(nq::log::MonoClock::ns()) + kSpinAfterTaskNs;
            }
            // spins() keeps the worker polling with a pause and never sleeping.
            if (spins()) {
                nq::cpu_pause();
                continue;
            }
            if (spin_until != 0) {
                // Polling goes on until the deadline passes or, with a head start, until the
                // receiver's round count moves. For example, round_seen 7 and a count now at 8
                // ends the poll at once.
                if (static_cast<int64_t>(nq::log::MonoClock::ns()) < spin_until &&
                    !(head_start && receiver_rounds_->load(std::memory_order_acquire) != round_seen)) {
                    nq::cpu_pause();
                    // Now and then the core goes to a thread of the same
                    // real-time priority waiting for it (the receiver, on a
                    // process pinned to one core): under SCHED_FIFO a thread
                    // that only spins keeps its core until it sleeps. With
                    // nobody waiting the call returns at once.
                    if ((++polls & kYieldMask) == 0) sched_yield();
                    continue;
                }
                // The window is spent; clearing it makes the next empty round go straight to
                // sleep.
                spin_until = 0;
                head_start = false;
            }
            sleep_until_woken();
            // After a wake on the receiver's readiness, the round count is noted and the same poll
            // window opens.
            if (woke_on_readiness() && receiver_rounds_ != nullptr) {
                head_start = true;
                round_seen = receiver_rounds_->load(std::memory_order_acquire);
                spin_until = static_cast<int64_t>(nq::log::MonoClock::ns()) + kSpinAfterTaskNs;
            }
            continue;
        }
        run_task(copy);
        // The next empty pop opens a fresh window; any head start ends, since a task has been
        // handled.
        after_task = true;
        spin_until = 0;
        head_start = false;
    }
}

}}  // namespace nq::api
