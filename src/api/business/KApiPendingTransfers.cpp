#include "api/business/KApiPendingTransfers.h"

#include <new>

#include "framework/MutexGuard.h"

namespace nq { namespace api {

namespace {

// Sequences of a whole ring: a request is at most this far behind the head.
constexpr uint64_t kRingSequences = uint64_t(1) << 16;

}  // namespace

KApiPendingTransfers::KApiPendingTransfers() { pthread_mutex_init(&mutex_, nullptr); }

KApiPendingTransfers::~KApiPendingTransfers() { pthread_mutex_destroy(&mutex_); }

bool KApiPendingTransfers::add(uint64_t seq, const Transfer& transfer, uint64_t ring_tail) {
    MutexGuard lock(&mutex_);
    // A request's time-out comes on the "timer" thread right after the tail
    // passes it, and the tail moves on only there: one far behind has had
    // its end.
    while (!open_.empty() && open_.begin()->first + 2 * kRingSequences < ring_tail) open_.erase(open_.begin());
    try {
        open_[seq] = transfer;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool KApiPendingTransfers::take(uint64_t seq, Transfer* out) {
    MutexGuard lock(&mutex_);
    const auto it = open_.find(seq);
    if (it == open_.end()) return false;
    *out = it->second;
    open_.erase(it);
    return true;
}

size_t KApiPendingTransfers::size() const {
    MutexGuard lock(&mutex_);
    return open_.size();
}

}}  // namespace nq::api
