#include "framework/FramePool.h"

#include <sanitizer/asan_interface.h>

#include <atomic>
#include <cstdint>

namespace nq { namespace api {

namespace {

// The held flag sits behind the bytes it guards: taking and giving back
// touch the lines that the copy and the task touch anyway.
struct alignas(64) Block {
    unsigned char bytes[FramePool::kBlockSize];
    std::atomic<unsigned char> held;
};

// Static storage: nothing to allocate or fail, and pages that no frame ever
// used cost nothing.
Block g_blocks[FramePool::kBlockCount];
std::atomic<unsigned long> g_next{0};

static_assert((FramePool::kBlockCount & (FramePool::kBlockCount - 1)) == 0, "block count must be a power of two");

}  // namespace

unsigned char* FramePool::take(unsigned long length) {
    if (length > kBlockSize) return nullptr;
    // Blocks are taken in turn, so that they come back in about the order
    // they went out (the workers free their tasks in order); a block still
    // held is passed over until the next turn instead of being waited for.
    const unsigned long i = g_next.load(std::memory_order_relaxed);
    g_next.store((i + 1) & (kBlockCount - 1), std::memory_order_relaxed);
    Block& b = g_blocks[i];
    unsigned char free_flag = 0;
    // Acquire: what the last holder wrote into the block is behind us.
    if (!b.held.compare_exchange_strong(free_flag, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return nullptr;
    // Under AddressSanitizer the bytes past the frame stay out of bounds, as
    // past a block of the frame's own length.
    ASAN_POISON_MEMORY_REGION(b.bytes, kBlockSize);
    ASAN_UNPOISON_MEMORY_REGION(b.bytes, length);
    return b.bytes;
}

bool FramePool::give_back(unsigned char* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto first = reinterpret_cast<uintptr_t>(&g_blocks[0]);
    if (at < first || at >= first + sizeof(g_blocks)) return false;
    Block& b = g_blocks[(at - first) / sizeof(Block)];
    // And a use after the give-back is caught like a use after free.
    ASAN_POISON_MEMORY_REGION(b.bytes, kBlockSize);
    // Release: the holder's reads and writes come before the next taker's.
    b.held.store(0, std::memory_order_release);
    return true;
}

}}  // namespace nq::api
