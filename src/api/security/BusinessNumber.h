// The business number of a user's fund transfer, as the library makes it
// and reads it back: 18 characters at the start of the CONST_BIZ_NO_LEN
// bytes of biz_no, zero bytes after them:
//   - the trading day, 8 decimal digits (yyyymmdd);
//   - the code of the trade token that made it, ApiTradeToken::kCodeLength
//     characters of ApiTradeToken::kAlphabet (base 62: the token id modulo
//     62^6);
//   - the token's business sequence, 4 base-32 digits (the alphabet's first
//     32 characters), most significant first.
// make writes this form (the fund transfers), parse reads it
// (get_biz_sender); nothing else knows it.
#pragma once
#include <cstdint>

#include "api/security/ApiTradeToken.h"
#include "trv_api.h"

namespace nq { namespace api {

class BusinessNumber {
public:
    static constexpr unsigned kDayDigits = 8;
    static constexpr unsigned kCodeChars = ApiTradeToken::kCodeLength;
    static constexpr unsigned kSequenceDigits = 4;
    static constexpr unsigned kLength = kDayDigits + kCodeChars + kSequenceDigits;
    // Bits of the business sequence: 5 a base-32 digit.
    static constexpr unsigned kSequenceBits = 5 * kSequenceDigits;
    // Sequences from here on would write an earlier number again.
    static constexpr uint64_t kSequenceLimit = uint64_t(1) << kSequenceBits;
    static_assert(kLength < CONST_BIZ_NO_LEN, "a business number is terminated within biz_no");

    // Writes the CONST_BIZ_NO_LEN bytes of `out`: the number of `sequence`
    // (below kSequenceLimit) of the token of `code` on `trading_day`, then
    // zero bytes.
    static void make(char* out, uint32_t trading_day, const char* code, uint64_t sequence);
    // Reads a number of this form, no further than its kLength characters and
    // its terminator: true with the token code's value (the token id modulo
    // 62^6) and the business sequence; false for any other text.
    static bool parse(const char* text, uint64_t* code_value, uint64_t* sequence);
};

}}  // namespace nq::api
