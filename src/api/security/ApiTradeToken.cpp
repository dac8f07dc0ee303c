/*
 * Builds a trade token. Both numbering pointers start at the token's own counters, each set to 1.
 * The code is the token id written as kCodeLength base-62 digits of kAlphabet, with the
 * value-initialised array providing the terminating zero. A MAC is copied only when a pointer is
 * given; otherwise it stays zero.
 */
#include "api/security/ApiTradeToken.h"

#include <cstring>

namespace nq { namespace api {

constexpr char ApiTradeToken::kAlphabet[];
constexpr uint64_t ApiTradeToken::kCodeSpan;

ApiTradeToken::ApiTradeToken(uint64_t session_id_, uint64_t trade_token_, uint64_t login_account_index_,
                             uint64_t trade_account_index_, uint64_t token_id_, uint64_t reserved,
                             const sockaddr_in& fon_address_, const unsigned char* fon_mac_,
                             const unsigned char* local_mac_)
    : order_sequence_(1), business_sequence_(1), token_id(token_id_), order_counter_(&order_sequence_),
      business_counter_(&business_sequence_), login_account_index(login_account_index_),
      trade_account_index(trade_account_index_), trade_token(trade_token_), session_id(session_id_),
      reserved_(reserved), code(), next_(nullptr), fon_address(fon_address_), fon_mac(), local_mac() {
    uint64_t d = token_id_;
    // Fills the digits from the last position back, least significant first. For example, token id
    // 62 gives "000010". Digits above the sixth are dropped.
    for (int pos = kCodeLength - 1; pos >= 0; --pos) {
        code[pos] = kAlphabet[d % 62];
        d /= 62;
    }
    if (fon_mac_) std::memcpy(fon_mac, fon_mac_, 6);
    if (local_mac_) std::memcpy(local_mac, local_mac_, 6);
}

}}  // namespace nq::api
