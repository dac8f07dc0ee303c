/*
 * Writes and reads the fixed-width business number: 8 decimal day digits, then the token code,
 * then the sequence as base-32 digits of kAlphabet. make formats into a scratch buffer and copies
 * the text, zero-padded, into biz_no. parse checks each section in turn and rebuilds the code
 * value in base 62 and the sequence in base 32.
 */
#include "api/security/BusinessNumber.h"

#include <cstdio>
#include <cstring>

namespace nq { namespace api {

namespace {

// The value of a character of ApiTradeToken::kAlphabet, -1 for any other;
// `base` 32 takes only the alphabet's first 32.
int digit_value(char c, unsigned base) {
    // The search covers only the first `base` alphabet characters, so base 32 rejects the upper
    // ones.
    const char* at = static_cast<const char*>(std::memchr(ApiTradeToken::kAlphabet, c, base));
    return at != nullptr ? static_cast<int>(at - ApiTradeToken::kAlphabet) : -1;
}

}  // namespace

void BusinessNumber::make(char* out, uint32_t trading_day, const char* code, uint64_t sequence) {
    char text[32];
    // The code is cut to kCodeChars characters however long the string is.
    std::snprintf(text, sizeof text, "%08u%.*s", trading_day, static_cast<int>(kCodeChars), code);
    size_t len = std::strlen(text);
    // Shifts 15, 10, 5 and 0 give four digits, most significant first; sequence 33 (1*32+1) gives
    // the alphabet's characters 0, 0, 1, 1.
    for (int shift = kSequenceBits - 5; shift >= 0; shift -= 5)
        text[len++] = ApiTradeToken::kAlphabet[(sequence >> shift) & 31];
    text[len] = '\0';
    std::memset(out, 0, CONST_BIZ_NO_LEN);
    std::memcpy(out, text, len < CONST_BIZ_NO_LEN - 1 ? len : CONST_BIZ_NO_LEN - 1);
}

bool BusinessNumber::parse(const char* text, uint64_t* code_value, uint64_t* sequence) {
    // Bounding strnlen at kLength+1 rejects longer text without reading further.
    if (text == nullptr || strnlen(text, kLength + 1) != kLength) return false;
    for (unsigned i = 0; i < kDayDigits; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    uint64_t code = 0, n = 0;
    for (unsigned i = kDayDigits; i < kDayDigits + kCodeChars; ++i) {
        const int d = digit_value(text[i], 62);
        if (d < 0) return false;
        code = code * 62 + static_cast<uint64_t>(d);
    }
    for (unsigned i = kDayDigits + kCodeChars; i < kLength; ++i) {
        const int d = digit_value(text[i], 32);
        if (d < 0) return false;
        n = n * 32 + static_cast<uint64_t>(d);
    }
    *code_value = code;
    *sequence = n;
    return true;
}

}}  // namespace nq::api
