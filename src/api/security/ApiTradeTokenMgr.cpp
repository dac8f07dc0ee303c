/*
 * Keeps trade tokens in kChains singly linked chains, indexed by the low bits of the token id.
 * Beside them is a mutex-guarded map from a code and business sequence to the token that took that
 * sequence. add_trade_token first gives the new token the counters of an earlier token of its id,
 * or of a token sharing its code, and only then pushes it at the front of its chain with a release
 * store. get_trade_token walks the chain after an acquire load and takes no lock. initialize must
 * succeed before any token can be added or found.
 */
#include "api/security/ApiTradeTokenMgr.h"

#include <cstdlib>
#include <new>

#include "api/security/BusinessNumber.h"
#include "api/security/OrderXid.h"
#include "framework/AllocMem.h"
#include "framework/MutexGuard.h"

namespace nq { namespace api {

namespace {

// Business numbers by their token code and business sequence.
constexpr unsigned kSequenceBits = BusinessNumber::kSequenceBits;

// The code sits above the low kSequenceBits (20) bits, and only those bits of the sequence are
// kept; code 3 with sequence 5 gives 3 << 20 | 5 = 0x300005.
uint64_t number_key(uint64_t code, uint64_t sequence) {
    return code << kSequenceBits | (sequence & ((uint64_t(1) << kSequenceBits) - 1));
}

}  // namespace

ApiTradeTokenMgr::ApiTradeTokenMgr() : heads_(nullptr) { pthread_mutex_init(&numbers_mutex_, nullptr); }

ApiTradeTokenMgr::~ApiTradeTokenMgr() {
    std::free(heads_);
    pthread_mutex_destroy(&numbers_mutex_);
}

bool ApiTradeTokenMgr::initialize() {
    // A repeated call keeps the table already allocated; the result is false only while no table
    // exists.
    if (!heads_) heads_ = static_cast<ApiTradeToken**>(alloc_mem(kChains * sizeof(ApiTradeToken*), 16));
    return heads_ != nullptr;
}

void ApiTradeTokenMgr::join_numbering(ApiTradeToken* token) const {
    // An earlier token of the same id is found first, and both of its counters are taken, so the
    // new token goes on numbering where that one stood.
    if (const ApiTradeToken* same = get_trade_token(token->token_id)) {
        token->order_counter_ = same->order_counter_;
        token->business_counter_ = same->business_counter_;
        return;
    }
    const uint64_t id = token->token_id, span = ApiTradeToken::kCodeSpan;
    // Ids kCodeSpan apart share a code; 0 marks a twin that would fall outside 1..kMaxTokenId. Any
    // id no larger than kCodeSpan has only an upper twin.
    const uint64_t twins[2] = {id <= kMaxTokenId - span ? id + span : 0, id > span ? id - span : 0};
    for (uint64_t twin : twins) {
        if (twin == 0) continue;
        if (const ApiTradeToken* shared = get_trade_token(twin)) {
            // Only the business counter is shared: an xid carries the full token id, but a
            // business number carries only the code.
            token->business_counter_ = shared->business_counter_;
            return;
        }
    }
}

// Written by one handler thread, read without a lock by order-sending threads
// and "crontab": the token is fully built before the one pointer store that
// publishes it.
bool ApiTradeTokenMgr::add_trade_token(ApiTradeToken* token) {
    if (!heads_ || !token || token->token_id == 0) return false;
    join_numbering(token);
    // kChains is a power of two, so the mask keeps the low 20 bits of the id.
    ApiTradeToken** head = &heads_[token->token_id & (kChains - 1)];
    // A relaxed load is enough because only one thread adds. next_ is set before the release
    // store, so a reader that sees the new head also sees a complete token.
    token->next_ = __atomic_load_n(head, __ATOMIC_RELAXED);
    __atomic_store_n(head, token, __ATOMIC_RELEASE);
    return true;
}

ApiTradeToken* ApiTradeTokenMgr::get_trade_token(uint64_t token_id) const {
    if (!heads_) return nullptr;
    // This acquire pairs with the release store in add_trade_token.
    for (ApiTradeToken* t = __atomic_load_n(&heads_[token_id & (kChains - 1)], __ATOMIC_ACQUIRE); t; t = t->next_) {
        if (t->token_id == token_id) return t;
    }
    return nullptr;
}

void ApiTradeTokenMgr::note_business_number(const ApiTradeToken* token, uint64_t sequence) {
    if (token == nullptr) return;
    MutexGuard lock(&numbers_mutex_);
    try {
        // The key uses the id modulo kCodeSpan, the value BusinessNumber::parse returns, so parsed
        // numbers find it. A later note under the same key overwrites the earlier one.
        numbers_[number_key(token->token_id % ApiTradeToken::kCodeSpan, sequence)] = token;
    } catch (const std::bad_alloc&) {
        // Without memory the number is looked up by its code, as one not made here.
    }
}

const ApiTradeToken* ApiTradeTokenMgr::business_number_token(uint64_t code, uint64_t sequence) const {
    MutexGuard lock(&numbers_mutex_);
    const auto it = numbers_.find(number_key(code, sequence));
    return it != numbers_.end() ? it->second : nullptr;
}

bool ApiTradeTokenMgr::code_shared(uint64_t code) const {
    // Only the upward twin is checked, so `code` must be the smaller id of the pair.
    const uint64_t twin = code + ApiTradeToken::kCodeSpan;
    return code != 0 && twin <= kMaxTokenId && get_trade_token(code) != nullptr && get_trade_token(twin) != nullptr;
}

}}  // namespace nq::api
