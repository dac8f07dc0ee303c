// A fixed set of blocks that received frames are copied into instead of a
// block of their own from the allocator: no allocation and no lock per
// frame. The blocks are taken in turn; together they are small enough to
// stay in the cache.
#pragma once

namespace nq { namespace api {

class FramePool {
public:
    // Frames up to this length fit a block.
    static constexpr unsigned long kBlockSize = 512;
    // A power of two. Enough for the bursts that a worker takes up after a
    // wake-up; what comes beyond it while the blocks are held is allocated.
    static constexpr unsigned long kBlockCount = 256;

    // A block for a frame of `length` bytes, the caller's until it gives it
    // back (its first `length` bytes are the caller's to fill; what follows
    // is not to be touched), or null when the frame is longer than a block
    // or the next block in turn is still held: the caller then allocates. Any
    // thread; one block is never given to two callers.
    static unsigned char* take(unsigned long length);
    // True when `p` is a block of the pool: it is given back and may be
    // taken again at once, so its holder must be done with it. False for any
    // other pointer, which is left alone. Any thread.
    static bool give_back(unsigned char* p);
};

}}  // namespace nq::api
