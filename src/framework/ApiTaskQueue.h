// Multi-producer, single-consumer ring of pointers.
#pragma once
#include <atomic>
#include <cstdint>

namespace nq { namespace api {

class alignas(64) ApiTaskQueue {
public:
    // One slot: its turn and its entry side by side, so that handing an entry
    // from a producer to the consumer moves one cache line, not two.
    // With L = ticket & ~mask (the ticket's lap times the capacity), the slot
    // is free for that ticket when its turn is L and holds its entry when the
    // turn is L + 1. A producer that runs a full ring ahead therefore waits
    // for its own lap and cannot overwrite the entry of an earlier one.
    // The turn is accessed atomically (acquire/release); the entry is written
    // before the turn is released and read after it is acquired.
    struct alignas(16) Cell {
        uint64_t turn;
        void* entry;
    };
    static_assert(sizeof(Cell) == 16, "a cell never straddles a cache line");

    explicit ApiTaskQueue(unsigned long capacity);
    ~ApiTaskQueue();
    bool initialize();
    // Never fails and never drops; waits while the ring is full. A null
    // pointer carries nothing and is ignored.
    void push(void* p);
    // Never waits: queues p and returns true when the slot of the next
    // ticket is free, else false (the ring is full) and p stays the
    // caller's. Any number of producers may mix it with push.
    bool try_push(void* p);
    // True when the slot of the next ticket is free: a push now would not
    // wait. Exact for a single producer, a hint with several. Two loads.
    bool has_room() const;
    // Tickets taken so far (the number of entries ever queued or being
    // queued), and entries taken by the consumer so far; any thread.
    uint64_t tickets() const { return write_.load(std::memory_order_acquire); }
    uint64_t taken() const { return __atomic_load_n(&read_, __ATOMIC_ACQUIRE); }
    // Consumer only (one thread). An entry is published (push, try_push)
    // and looked for by peek in sequentially consistent order, so that a
    // sleeping consumer's hand-shake with its producers loses no wake-up.
    void* pop();
    void* peek();
    unsigned long capacity() const { return capacity_; }
    // Fields in this order.
    alignas(64) uint64_t read_;
    alignas(64) std::atomic<uint64_t> write_;
    alignas(64) uint64_t mask_;
    uint64_t capacity_;
    Cell* slots_;  // zero-filled at initialisation: every turn is "free for lap 0"

    static constexpr uint64_t kMinCapacity = 1024;
    static constexpr uint64_t kMaxCapacity = 1ull << 24;
};

}}  // namespace nq::api
