/*
 * A fixed table of 65536 entries stores logins in progress, keyed by open addressing with linear
 * probing from each session id's masked slot under one mutex. begin adds or overwrites an entry,
 * end removes it by backward shift so probe runs stay unbroken, and contains stops at the first
 * free slot.
 */
#include "api/provider/KApiLoginState.h"

#include "framework/MutexGuard.h"

namespace nq { namespace api {

KApiLoginState::Entry KApiLoginState::entries_[KApiLoginState::kSlots];
unsigned long KApiLoginState::used_ = 0;
pthread_mutex_t KApiLoginState::mutex_ = PTHREAD_MUTEX_INITIALIZER;

namespace {

// kSlots is a power of two, so masking gives the home slot: session id 70000 starts at 70000 &
// 65535 = 4464.
constexpr unsigned long kMask = KApiLoginState::kSlots - 1;

}  // namespace

bool KApiLoginState::begin(uint64_t session_id, uint64_t request_id, uint8_t api_type) {
    if (session_id == 0) return false;
    MutexGuard lock(&mutex_);
    for (unsigned long i = 0, at = session_id & kMask; i < kSlots; ++i, at = (at + 1) & kMask) {
        Entry& e = entries_[at];
        // An entry already held by the same session is overwritten in place, and used_ counts new
        // slots only.
        if (e.session_id != 0 && e.session_id != session_id) continue;
        if (e.session_id == 0) {
            // With 65535 slots used the insert is refused, so one slot always stays free and every
            // probe loop meets it.
            if (used_ + 1 >= kSlots) return false;
            ++used_;
        }
        e = Entry{session_id, request_id, api_type};
        return true;
    }
    return false;
}

bool KApiLoginState::end(uint64_t session_id, Entry* entry) {
    if (session_id == 0) return false;
    MutexGuard lock(&mutex_);
    unsigned long at = session_id & kMask;
    unsigned long i = 0;
    for (; i < kSlots; ++i, at = (at + 1) & kMask) {
        if (entries_[at].session_id == session_id) break;
        if (entries_[at].session_id == 0) return false;
    }
    if (i == kSlots) return false;
    if (entry != nullptr) *entry = entries_[at];
    // Backward-shift deletion keeps every later entry of the probe run
    // reachable without tombstones.
    unsigned long hole = at;
    for (unsigned long next = (hole + 1) & kMask; entries_[next].session_id != 0; next = (next + 1) & kMask) {
        const unsigned long home = entries_[next].session_id & kMask;
        // The entry may move into the hole when its home is not in (hole, next].
        const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (stays) continue;
        entries_[hole] = entries_[next];
        hole = next;
    }
    entries_[hole] = Entry{0, 0, 0};
    --used_;
    return true;
}

bool KApiLoginState::contains(uint64_t session_id) {
    if (session_id == 0) return false;
    MutexGuard lock(&mutex_);
    for (unsigned long i = 0, at = session_id & kMask; i < kSlots; ++i, at = (at + 1) & kMask) {
        if (entries_[at].session_id == session_id) return true;
        if (entries_[at].session_id == 0) return false;
    }
    return false;
}

}}  // namespace nq::api
