/*
 * Keeps a ring of 65536 slot pointers indexed by the sequence number masked with `mask`. head is
 * the next sequence to issue and tail the oldest one not yet swept. Each slot points at the entry
 * inside the request's timer data, so when the request is armed again or put off, the entry moves
 * and the slot follows it. The send methods admit under the mutex and then post. The lookups find
 * an entry by sequence, mark it finished or step its paged query, and return a copy. on_timeout
 * marks the entry timed out and moves tail past the timed-out slots. A paged query lives in a
 * reference-counted RingQuery that lookup results share until release().
 */
#include "api/requests/KApiRequestManager.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/messages/ApiBodyHead.h"
#include "api/messages/QueryRequest.h"
#include "api/messages/Request.h"
#include "api/requests/KApiQueryPager.h"
#include "framework/AllocMem.h"
#include "framework/ApiLocalTime.h"
#include "framework/ApiTimerManager.h"
#include "framework/Framework.h"
#include "framework/MutexGuard.h"
#include "framework/TcpMessageIO.h"
#include "log/Log.h"

namespace nq { namespace api {

namespace {

// The ring's copy of a paged query. Handlers read it after the ring's lock
// is released, so it is freed only when the entry and every lookup result
// that points at it have let go.
class RingQuery : public QueryRequest {
public:
    // refs starts at 1, the reference held by the ring entry.
    explicit RingQuery(const QueryRequest& other) : QueryRequest(other), refs(1) {}
    std::atomic<uint32_t> refs;
};

// Runs the destructor and then std::free. It is used both for a copy whose admission was refused
// and when the last reference is released.
void free_ring_query(QueryRequest* q) {
    RingQuery* r = static_cast<RingQuery*>(q);
    r->~RingQuery();
    std::free(r);
}

// The stale result is all zero with timed_out set; its request is null, so release() on it drops
// nothing.
request_info_t stale() {
    request_info_t r;
    std::memset(&r, 0, sizeof r);
    r.timed_out = 1;
    return r;
}

// What the slot of a request that timed out holds until the sweep reaches
// it: its own entry lies in the timer that fired, which "timer_recycle" hands
// to the next timer at once. No lookup matches it (no sequence number is
// ~0), the sweep takes it as timed out.
request_info_t g_timed_out = [] {
    request_info_t r = stale();
    r.request_seq = ~0ull;
    return r;
}();

}  // namespace

// Every slot starts null, so entry_no_lock finds nothing and the sweep in on_timeout stops at the
// first unused slot.
KApiRequestManager::KApiRequestManager(Framework* framework, ApiTimerManager* timers, delay_post_func_t delay_post)
    : mask(kMask), head(0), tail(0), framework_(framework), timers_(timers), delay_post_(delay_post) {
    pthread_mutex_init(&mutex, nullptr);
    for (request_info_t*& s : slots) s = nullptr;
}

KApiRequestManager* KApiRequestManager::create(Framework* framework, ApiTimerManager* timers,
                                               delay_post_func_t delay_post) {
    // The 64-byte alignment matches the alignas(64) members.
    void* mem = alloc_mem(sizeof(KApiRequestManager), 64);
    return mem ? new (mem) KApiRequestManager(framework, timers, delay_post) : nullptr;
}

// head - tail is the number of outstanding requests. For example, head 70000 and tail 4465 give
// 65535 outstanding, so the ring is full and at most 65535 of the 65536 slots are ever in use.
bool KApiRequestManager::is_full_no_lock() const { return head - tail + 1 > kMaxOutstanding; }

request_info_t* KApiRequestManager::entry_no_lock(uint64_t seq) const {
    // Numbers never issued, already swept, or whose slot now holds a later
    // request are all stale.
    if (seq < tail || seq >= head) return nullptr;
    // The sequence check also rejects g_timed_out, whose sequence is ~0.
    request_info_t* e = slots[seq & mask];
    if (e == nullptr || e->request_seq != seq) return nullptr;
    return e;
}

bool KApiRequestManager::is_timeout_no_lock(uint64_t seq) const {
    const request_info_t* e = entry_no_lock(seq);
    return e == nullptr || e->timed_out != 0;
}

bool KApiRequestManager::is_timeout_or_finished_no_lock(uint64_t seq) const {
    // Once is_timeout_no_lock is false, entry_no_lock has returned an entry, so the dereference
    // has one.
    return is_timeout_no_lock(seq) || entry_no_lock(seq)->finished != 0;
}

bool KApiRequestManager::set_finished_no_lock(uint64_t seq) {
    if (is_timeout_or_finished_no_lock(seq)) return false;
    entry_no_lock(seq)->finished = 1;
    return true;
}

bool KApiRequestManager::closed_by_user(unsigned long session_id) const {
    const TcpMessageIO* io = framework_ != nullptr ? framework_->message_io_ : nullptr;
    const TcpSession* s = io != nullptr ? io->slot_session(session_id) : nullptr;
    // The session id check rejects a slot that now holds a different session.
    return s != nullptr && s->session_id() == session_id && __atomic_load_n(&s->closed_by_user_, __ATOMIC_SEQ_CST) != 0;
}

uint64_t KApiRequestManager::live_clock(unsigned long session_id) const {
    const TcpMessageIO* io = framework_ != nullptr ? framework_->message_io_ : nullptr;
    // Without message IO the live clock falls back to the monotonic millisecond clock.
    return io != nullptr ? io->live_clock(session_id) : ApiLocalTime::mono_ms();
}

// Every refusal happens before the sequence is written or head moves, so a refused request leaves
// the ring and its body's sequence as they were.
bool KApiRequestManager::admit_no_lock(unsigned long session_id, Request* request, QueryRequest* copy) {
    if (is_full_no_lock() || timers_ == nullptr) return false;
    if (closed_by_user(session_id)) {
        LOG_WARN("request refused, its session is closed: { session_id = %lu, desire_response = %u }", session_id,
                 request->desire_response);
        return false;
    }
    request_timer_t timer;
    std::memset(&timer, 0, sizeof timer);
    request_info_t& info = timer.info;
    info.session_id = session_id;
    info.request_id = load_le<uint64_t>(request->body_, kRequestIdAt);
    info.request_seq = head;
    info.desire_response = request->desire_response;
    info.request = copy;
    timer.armed_live = live_clock(session_id);
    // From here on the entry is the one inside the returned timer data, not the local copy; the
    // slot points there.
    void* data = timers_->create_timer(kTimerQueue, &timer, sizeof timer);
    if (data == nullptr) return false;
    slots[head & mask] = static_cast<request_info_t*>(data);
    store_le<uint64_t>(request->body_, kRequestSeqAt, head);
    // The copy carries the same sequence, so the page requests posted from it carry it too.
    if (copy != nullptr) store_le<uint64_t>(copy->body_, kRequestSeqAt, head);
    // head moves only after a timer exists, so each issued sequence has an entry.
    ++head;
    return true;
}

bool KApiRequestManager::send_request(unsigned long session_id, Request* request) {
    return send_request(session_id, request, nullptr, nullptr);
}

bool KApiRequestManager::send_request(unsigned long session_id, Request* request, admitted_func_t on_admitted,
                                      void* context) {
    MutexGuard lock(&mutex);
    if (request == nullptr || request->body_ == nullptr) return false;
    store_le<uint64_t>(request->body_, kSessionIdAt, session_id);
    if (!admit_no_lock(session_id, request, nullptr)) return false;
    // head - 1 is the sequence just issued; the callback runs before the post, while the lock is
    // still held.
    if (on_admitted != nullptr) on_admitted(context, head - 1);
    framework_->post_message(session_id, request);
    return true;
}

bool KApiRequestManager::delay_send_request(unsigned long session_id, Request* request) {
    MutexGuard lock(&mutex);
    if (request == nullptr || request->body_ == nullptr || delay_post_ == nullptr) return false;
    store_le<uint64_t>(request->body_, kSessionIdAt, session_id);
    if (!admit_no_lock(session_id, request, nullptr)) return false;
    // The request is admitted and its timer is running before the delayed post is handed over.
    delay_post_(framework_, session_id, request);
    return true;
}

QueryRequest* KApiRequestManager::alloc_query_request(QueryRequest* query) {
    if (query == nullptr) return nullptr;
    return make_object<RingQuery>(static_cast<const QueryRequest&>(*query));
}

bool KApiRequestManager::send_query_request(unsigned long session_id, QueryRequest* query) {
    MutexGuard lock(&mutex);
    if (query == nullptr || query->body_ == nullptr) return false;
    store_le<uint64_t>(query->body_, kSessionIdAt, session_id);
    QueryRequest* copy = alloc_query_request(query);
    if (copy == nullptr) {
        LOG_ERROR("send query request failed, no memory for the copy: { session_id = %lu, table_code = %lu }",
                  session_id, query->status.table_code);
        return false;
    }
    // A refused copy has no entry to hold it, so it is freed here.
    if (!admit_no_lock(session_id, query, copy)) {
        free_ring_query(copy);
        return false;
    }
    // The first paging step runs under the ring's lock, like the later ones.
    KApiQueryPager::query(copy, framework_);
    return true;
}

request_info_t KApiRequestManager::copy_out_no_lock(const request_info_t* entry) {
    request_info_t r = *entry;
    // A relaxed increment is enough: it happens under the mutex while the entry still holds its
    // own reference.
    if (r.request != nullptr) static_cast<RingQuery*>(r.request)->refs.fetch_add(1, std::memory_order_relaxed);
    return r;
}

request_info_t KApiRequestManager::on_request_response(uint64_t seq) {
    MutexGuard lock(&mutex);
    if (is_timeout_no_lock(seq)) return stale();
    // A second answer for the same sequence still gets a copy, with finished already set.
    set_finished_no_lock(seq);
    return copy_out_no_lock(entry_no_lock(seq));
}

request_info_t KApiRequestManager::peek(uint64_t seq) {
    MutexGuard lock(&mutex);
    if (is_timeout_no_lock(seq)) return stale();
    request_info_t r = *entry_no_lock(seq);
    // The result holds no reference, so it needs no release().
    r.request = nullptr;
    return r;
}

// An error completes the request exactly like a response.
request_info_t KApiRequestManager::on_error(uint64_t seq) { return on_request_response(seq); }

request_info_t KApiRequestManager::on_query_data_table_info(uint64_t seq, Framework* framework,
                                                            const nq::api_data_table_info_t* info) {
    MutexGuard lock(&mutex);
    if (is_timeout_no_lock(seq)) return stale();
    request_info_t* e = entry_no_lock(seq);
    // A finished query, a plain request or a missing body skips the pager and only gets a copy.
    if (!e->finished && e->request != nullptr && info != nullptr)
        return after_step_no_lock(seq, KApiQueryPager::on_data_table_info(e->request, framework, info));
    return copy_out_no_lock(e);
}

request_info_t KApiRequestManager::on_query_response(uint64_t seq, Framework* framework,
                                                     const nq::api_query_response_head_t* page) {
    MutexGuard lock(&mutex);
    if (is_timeout_no_lock(seq)) return stale();
    request_info_t* e = entry_no_lock(seq);
    if (!e->finished && e->request != nullptr && page != nullptr)
        return after_step_no_lock(seq, KApiQueryPager::on_response(e->request, framework, page));
    return copy_out_no_lock(e);
}

request_info_t KApiRequestManager::after_step_no_lock(uint64_t seq, bool taken) {
    // An answer the query did not wait for is not delivered.
    if (!taken) return stale();
    // The pager sets is_finished when the query is done; otherwise the request is armed again so
    // the page just asked for gets the whole timeout.
    if (entry_no_lock(seq)->request->status.is_finished)
        set_finished_no_lock(seq);
    else
        rearm_no_lock(seq);
    return copy_out_no_lock(entry_no_lock(seq));
}

void KApiRequestManager::rearm_no_lock(uint64_t seq) {
    request_info_t* e = entry_no_lock(seq);
    if (e == nullptr || timers_ == nullptr) return;
    request_timer_t timer;
    timer.info = *e;
    timer.armed_live = live_clock(e->session_id);
    void* moved = timers_->create_timer(kTimerQueue, &timer, sizeof timer);
    // Without a timer the old one stands: the query keeps the time it had.
    if (moved != nullptr) slots[seq & mask] = static_cast<request_info_t*>(moved);
}

request_info_t KApiRequestManager::on_timeout(request_info_t* info) {
    MutexGuard lock(&mutex);
    // Reported once only; a copy left behind by a move is not the entry.
    if (info == nullptr || info->timed_out || entry_no_lock(info->request_seq) != info) return stale();
    info->timed_out = 1;
    // A request ahead of it (put off, or armed again for a page) may keep
    // the tail: the slot must not point into this timer once it is reused.
    slots[info->request_seq & mask] = &g_timed_out;
    // Sweeps tail over consecutive timed-out slots and stops at the first open or empty one. For
    // example, with tail 10 and sequence 10 still open, a time-out of 11 leaves tail at 10; a
    // later time-out of 10 moves it to 12.
    while (tail < head) {
        request_info_t* e = slots[tail & mask];
        if (e == nullptr || !e->timed_out) break;
        slots[tail & mask] = nullptr;
        ++tail;
    }
    // The entry's own reference on the query copy passes to the caller.
    return *info;
}

bool KApiRequestManager::still_open(const request_info_t* info) {
    MutexGuard lock(&mutex);
    // Comparing addresses rejects the copy left in an older timer after the request moved.
    return info != nullptr && info->timed_out == 0 && info->finished == 0 && entry_no_lock(info->request_seq) == info;
}

bool KApiRequestManager::put_off(request_info_t* info, unsigned long queue, const void* extra, unsigned long size) {
    unsigned char data[64];
    // Checked before the lock is taken; the entry and `size` extra bytes must fit in 64 bytes.
    if (info == nullptr || timers_ == nullptr || sizeof *info + size > sizeof data) return false;
    MutexGuard lock(&mutex);
    if (info->timed_out != 0 || info->finished != 0 || entry_no_lock(info->request_seq) != info) return false;
    std::memcpy(data, info, sizeof *info);
    if (size != 0) std::memcpy(data + sizeof *info, extra, size);
    // The new timer gets the entry as it stands, then the extra bytes.
    void* moved = timers_->create_timer(queue, data, sizeof *info + size);
    if (moved == nullptr) return false;
    // The old timer is recycled once it returns; the query copy's reference
    // goes with the entry.
    slots[info->request_seq & mask] = static_cast<request_info_t*>(moved);
    return true;
}

bool KApiRequestManager::take_open(uint64_t session_id, uint64_t* cursor, request_info_t* out) {
    MutexGuard lock(&mutex);
    // Starts at the larger of *cursor and tail, so a swept sequence is never read.
    for (uint64_t seq = *cursor > tail ? *cursor : tail; seq < head; ++seq) {
        request_info_t* e = slots[seq & mask];
        if (e == nullptr || e->request_seq != seq || e->session_id != session_id || e->finished != 0 ||
            e->timed_out != 0)
            continue;
        // Once finished, the entry is no longer open for still_open, put_off or the paging steps.
        e->finished = 1;
        *out = copy_out_no_lock(e);
        *cursor = seq + 1;
        return true;
    }
    *cursor = head;
    return false;
}

void KApiRequestManager::release(request_info_t& info) {
    QueryRequest* q = info.request;
    info.request = nullptr;
    if (q == nullptr) return;
    // The holder that drops the last reference frees the copy; acq_rel orders the other holders'
    // accesses before the free.
    if (static_cast<RingQuery*>(q)->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free_ring_query(q);
}

}}  // namespace nq::api
