#include "framework/ApiTaskQueue.h"

#include <sched.h>

#include <cstdlib>

#include "framework/AllocMem.h"
#include "log/CpuPause.h"

namespace nq { namespace api {

namespace {
inline uint64_t load_turn(const uint64_t* t) { return __atomic_load_n(t, __ATOMIC_ACQUIRE); }
inline void store_turn(uint64_t* t, uint64_t v) { __atomic_store_n(t, v, __ATOMIC_RELEASE); }
// An entry is published, and looked for by peek, in the one total order of
// sequentially consistent operations: a producer that then reads whether the
// consumer sleeps, and a consumer that announced its sleep and then peeks,
// cannot both miss each other.
inline uint64_t load_turn_sc(const uint64_t* t) { return __atomic_load_n(t, __ATOMIC_SEQ_CST); }
inline void publish_turn(uint64_t* t, uint64_t v) { __atomic_store_n(t, v, __ATOMIC_SEQ_CST); }
}  // namespace

ApiTaskQueue::ApiTaskQueue(unsigned long capacity)
    : read_(0), write_(0), mask_(0), capacity_(capacity), slots_(nullptr) {}

ApiTaskQueue::~ApiTaskQueue() { std::free(slots_); }

bool ApiTaskQueue::initialize() {
    if (slots_ != nullptr) return true;
    if (capacity_ == 0) return false;
    uint64_t cap = kMinCapacity;
    if (capacity_ >= kMaxCapacity) {
        cap = kMaxCapacity;
    } else {
        while (cap < capacity_) cap <<= 1;
    }
    // Through calloc (alignment 16): large arrays then come as untouched zero
    // pages, and a 2^20-slot ring costs memory only as far as it is used.
    auto* slots = static_cast<Cell*>(alloc_mem(cap * sizeof(Cell), alignof(Cell)));
    if (slots == nullptr) return false;
    capacity_ = cap;
    mask_ = cap - 1;
    read_ = 0;
    write_.store(0, std::memory_order_relaxed);
    slots_ = slots;
    return true;
}

void ApiTaskQueue::push(void* p) {
    if (p == nullptr || slots_ == nullptr) return;
    const uint64_t ticket = write_.fetch_add(1, std::memory_order_relaxed);
    Cell& c = slots_[ticket & mask_];
    const uint64_t lap = ticket & ~mask_;
    // Only a full ring makes a producer wait here; after a short spin it
    // yields so that the consumer (or an earlier producer) can get the core.
    unsigned spins = 0;
    while (load_turn(&c.turn) != lap) {
        if (++spins < 128) {
            nq::cpu_pause();
        } else {
            spins = 0;
            sched_yield();
        }
    }
    c.entry = p;
    publish_turn(&c.turn, lap + 1);
}

bool ApiTaskQueue::has_room() const {
    if (slots_ == nullptr) return false;
    const uint64_t ticket = write_.load(std::memory_order_relaxed);
    return load_turn(&slots_[ticket & mask_].turn) == (ticket & ~mask_);
}

bool ApiTaskQueue::try_push(void* p) {
    if (p == nullptr || slots_ == nullptr) return false;
    uint64_t ticket = write_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& c = slots_[ticket & mask_];
        const uint64_t lap = ticket & ~mask_;
        const uint64_t turn = load_turn(&c.turn);
        if (turn == lap) {
            // Free for this ticket: take it unless another producer did.
            if (write_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed)) {
                c.entry = p;
                publish_turn(&c.turn, lap + 1);
                return true;
            }
            continue;  // ticket now holds the current counter
        }
        // Still held for an earlier lap (its entry not yet taken, or its
        // producer not yet done): the ring is full.
        if (static_cast<int64_t>(turn - lap) < 0) return false;
        // Taken and filled by another producer meanwhile: look again.
        ticket = write_.load(std::memory_order_relaxed);
    }
}

void* ApiTaskQueue::pop() {
    if (slots_ == nullptr) return nullptr;
    Cell& c = slots_[read_ & mask_];
    const uint64_t lap = read_ & ~mask_;
    if (load_turn(&c.turn) != lap + 1) return nullptr;
    void* p = c.entry;
    c.entry = nullptr;
    // Hand the slot to the producer of the next lap.
    store_turn(&c.turn, lap + capacity_);
    // Read by other threads only through taken().
    __atomic_store_n(&read_, read_ + 1, __ATOMIC_RELEASE);
    return p;
}

void* ApiTaskQueue::peek() {
    if (slots_ == nullptr) return nullptr;
    const Cell& c = slots_[read_ & mask_];
    if (load_turn_sc(&c.turn) != (read_ & ~mask_) + 1) return nullptr;
    return c.entry;
}

}}  // namespace nq::api
