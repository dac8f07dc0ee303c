/*
 * Keeps one retry record per login in progress in a singly linked list headed by g_head and
 * guarded by g_mutex, with each record's own link and key fields forming the chain. create hands
 * out a zeroed record, and put pushes it at the head under its session id. take unlinks it and
 * hands ownership back, after which the caller must pass it to destroy. mark_lost and
 * ended_by_peer only flag or read a record left in place.
 */
#include "api/provider/KApiLoginRetry.h"

#include <pthread.h>
#include <string.h>

#include <cstdlib>

#include "framework/MutexGuard.h"

namespace nq { namespace api {

namespace {

// Logins in progress are few: a list under one mutex, with no allocation of
// its own and nothing to destroy at exit.
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
KApiLoginRetry* g_head = nullptr;

// Callers hold g_mutex; put keeps keys unique, so the first match is the only one.
KApiLoginRetry* find_no_lock(uint64_t session_id) {
    for (KApiLoginRetry* r = g_head; r != nullptr; r = r->link)
        if (r->key == session_id) return r;
    return nullptr;
}

}  // namespace

KApiLoginRetry* KApiLoginRetry::create() {
    return static_cast<KApiLoginRetry*>(std::calloc(1, sizeof(KApiLoginRetry)));
}

void KApiLoginRetry::destroy(KApiLoginRetry* r) {
    if (r == nullptr) return;
    // The whole record, password and public key included, is wiped with a call that cannot be
    // dropped as a dead store before the free.
    explicit_bzero(r, sizeof *r);
    std::free(r);
}

bool KApiLoginRetry::put(uint64_t session_id, KApiLoginRetry* r) {
    // Id 0 is refused, so a key of 0 can mean a record that is out of the list.
    if (session_id == 0 || r == nullptr) return false;
    MutexGuard lock(&g_mutex);
    if (find_no_lock(session_id) != nullptr) return false;
    r->key = session_id;
    // A new attempt starts with no loss recorded, even if the record came from an earlier attempt.
    r->lost_by_peer = false;
    r->link = g_head;
    g_head = r;
    return true;
}

KApiLoginRetry* KApiLoginRetry::take(uint64_t session_id) {
    if (session_id == 0) return nullptr;
    MutexGuard lock(&g_mutex);
    // Walking by pointer-to-link unlinks the head and inner records the same way.
    for (KApiLoginRetry** p = &g_head; *p != nullptr; p = &(*p)->link) {
        if ((*p)->key != session_id) continue;
        KApiLoginRetry* r = *p;
        *p = r->link;
        r->link = nullptr;
        r->key = 0;
        return r;
    }
    return nullptr;
}

void KApiLoginRetry::destroy_all(nq::ApiType type) {
    KApiLoginRetry* gone = nullptr;
    {
        MutexGuard lock(&g_mutex);
        // p moves on only when a record stays, because after an unlink *p already names the next
        // record; the matches are destroyed after the lock is released.
        for (KApiLoginRetry** p = &g_head; *p != nullptr;) {
            KApiLoginRetry* r = *p;
            if (r->type != type) {
                p = &r->link;
                continue;
            }
            *p = r->link;
            r->link = gone;
            gone = r;
        }
    }
    while (gone != nullptr) {
        KApiLoginRetry* next = gone->link;
        destroy(gone);
        gone = next;
    }
}

bool KApiLoginRetry::mark_lost(uint64_t session_id, bool by_peer) {
    if (session_id == 0) return false;
    MutexGuard lock(&g_mutex);
    KApiLoginRetry* r = find_no_lock(session_id);
    if (r == nullptr) return false;
    r->lost_by_peer = by_peer;
    return true;
}

bool KApiLoginRetry::ended_by_peer(uint64_t session_id, bool* by_peer) {
    if (session_id == 0) return false;
    MutexGuard lock(&g_mutex);
    const KApiLoginRetry* r = find_no_lock(session_id);
    if (r == nullptr) return false;
    *by_peer = r->lost_by_peer;
    return true;
}

}}  // namespace nq::api
