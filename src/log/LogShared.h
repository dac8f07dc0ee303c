// What the logger's files share: ordered and relaxed access to the words of
// the region (producers, "log_write" and "log_main" address it at once), the
// region's handle, the repeat slots handed out, and the hooks that
// initialize registers once.
#pragma once
#include <atomic>
#include <cstdint>

#include "log/LogRegion.h"

namespace nq { namespace log {

// Loads with acquire or relaxed order, stores with release or relaxed
// order, and a compare-and-swap that acquires and releases.
template <class T>
inline T load_acq(const T* p) {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <class T>
inline T load_rlx(const T* p) {
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}
template <class T, class V>
inline void store_rel(T* p, V v) {
    __atomic_store_n(p, static_cast<T>(v), __ATOMIC_RELEASE);
}
template <class T, class V>
inline void store_rlx(T* p, V v) {
    __atomic_store_n(p, static_cast<T>(v), __ATOMIC_RELAXED);
}
template <class T, class V>
inline bool cas(T* p, T& expected, V desired) {
    return __atomic_compare_exchange_n(p, &expected, static_cast<T>(desired), false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE);
}

// The region while the logger is initialised (Log.cpp; region() reads it).
extern std::atomic<log_region_t*> g_region;
extern bool g_released;
// Repeat slots handed out to registered formats so far.
extern std::atomic<uint32_t> g_repeat_sites;

inline log_block_t* block_of(log_region_t* r, uint64_t tag) {
    uint64_t index = tag >> 32;
    return index < r->block_count ? r->blocks[index] : nullptr;
}

// Registered once by initialize: the key whose destructor retires the block
// of an exiting thread (LogProducer.cpp), and the fork and exit hooks
// (LogDrain.cpp).
void make_exit_key();
void add_fork_hook();
void add_exit_hook();

}}  // namespace nq::log
