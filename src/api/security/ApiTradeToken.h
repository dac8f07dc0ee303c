// Counter-issued trade token: names the order node and carries the order and
// business sequences.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstdint>

namespace nq { namespace api {

class alignas(64) ApiTradeToken {
public:
    ApiTradeToken(uint64_t session_id, uint64_t trade_token, uint64_t login_account_index, uint64_t trade_account_index,
                  uint64_t token_id, uint64_t reserved, const sockaddr_in& fon_address, const unsigned char* fon_mac,
                  const unsigned char* local_mac);
    virtual ~ApiTradeToken() = default;
    virtual bool initialize() { return true; }

    // The token's own counters, which its numbers come from unless it goes
    // on from an earlier token (below); they sit on their own cache lines so
    // order and business numbering do not contend.
    alignas(64) std::atomic<uint64_t> order_sequence_;
    alignas(64) std::atomic<uint64_t> business_sequence_;
    alignas(64) uint64_t token_id;
    // Where the order and business sequences are taken: this token's own
    // counters, or those of an earlier token that ApiTradeTokenMgr makes it
    // go on from (an id the counter gives again; a code another id shares).
    // Set before the token is published, read-only after.
    std::atomic<uint64_t>* order_counter_;
    std::atomic<uint64_t>* business_counter_;
    uint64_t login_account_index;
    uint64_t trade_account_index;
    uint64_t trade_token;
    uint64_t session_id;
    uint64_t reserved_;  // kept with the token, not read by the library
    char code[8];
    ApiTradeToken* next_;
    sockaddr_in fon_address;
    unsigned char fon_mac[6];
    unsigned char local_mac[6];

    // The next order sequence and business sequence (each taken once, by
    // any thread).
    uint64_t take_order_sequence() { return order_counter_->fetch_add(1, std::memory_order_relaxed); }
    uint64_t take_business_sequence() { return business_counter_->fetch_add(1); }

    static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The code: the token id in kCodeLength base-62 digits of kAlphabet,
    // most significant first, in `code` (terminated). It is the id modulo
    // kCodeSpan (62^6): ids this far apart share it.
    static constexpr unsigned kCodeLength = 6;
    static constexpr uint64_t kCodeSpan = 62ull * 62 * 62 * 62 * 62 * 62;
    static_assert(kCodeLength < sizeof(code), "the code is terminated");
};

}}  // namespace nq::api
