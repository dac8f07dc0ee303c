// Security codes as 64-bit keys and as 26-bit filter indexes.
#pragma once
#include <cstdint>
#include <cstring>
#if defined(__BMI2__)
#include <immintrin.h>
#endif

namespace nq { namespace api {

// Reads a code of at most 8 characters, stopping at its terminator (so a short
// C string is never read past), and pads it: when byte 6 is zero bytes 6 and 7
// become spaces, otherwise a zero byte 7 becomes a space.
inline uint64_t pad_security_code(const char* code) {
    unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    size_t n = 0;
    while (n < 8 && code[n] != '\0') {
        b[n] = static_cast<unsigned char>(code[n]);
        ++n;
    }
    if (b[6] == 0) {
        b[6] = ' ';
        b[7] = ' ';
    } else if (b[7] == 0) {
        b[7] = ' ';
    }
    uint64_t key;
    std::memcpy(&key, b, 8);
    return key;
}

// Low four bits of each byte, byte 0 in bits 0-3 up to byte 7 in bits 28-31.
inline uint32_t pack_security_key_portable(uint64_t key) {
    uint32_t out = 0;
    for (int i = 0; i < 8; ++i) out |= static_cast<uint32_t>((key >> (8 * i)) & 0xf) << (4 * i);
    return out;
}

inline uint32_t pack_security_key(uint64_t key) {
#if defined(__BMI2__)
    return static_cast<uint32_t>(_pext_u64(key, 0x0F0F0F0F0F0F0F0FULL));
#else
    return pack_security_key_portable(key);
#endif
}

constexpr uint32_t kSecurityFilterMaxIndex = 0x3ffffff;

// The key of a code field of an order record (char[9], CONST_STR_SECURITY_CODE_LEN),
// padded as pad_security_code pads it, into *key; false when the field holds
// no code the wire can carry: 1 to 8 decimal digits terminated within the 9
// bytes (what follows the terminator is not looked at). The packing keeps
// only the low four bits of each byte, so any other byte would go out as a
// digit of another security. Branch-free over the first 8 bytes: bytes that
// are zero and bytes that are not digits, as high-bit masks, without carries
// between bytes.
inline bool order_security_key(const char* field, uint64_t* key) {
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
    uint64_t x;
    std::memcpy(&x, field, 8);
    const uint64_t zero = ~((((x & kLow7) + kLow7) | x)) & kHigh;
    const uint64_t y = x ^ 0x3030303030303030ULL;  // a digit becomes 0..9
    const uint64_t non_digit = (((y & kLow7) + 0x7676767676767676ULL) | y) & kHigh;
    const uint64_t first_zero = zero & (0 - zero);  // high bit of the terminator's byte, 0 when none
    const uint64_t text = (first_zero >> 7) - 1;    // the bytes before it (all 8 when none)
    uint64_t k = x & text;
    const bool six_or_less = ((k >> 48) & 0xff) == 0;
    const bool seven = (k >> 56) == 0;
    k |= six_or_less ? 0x2020ULL << 48 : (seven ? 0x20ULL << 56 : 0);
    *key = k;
    return ((non_digit & text) == 0) & ((text & 0xff) != 0) & ((zero != 0) | (field[8] == '\0'));
}

// Codes the filter holds, each at an index of its own: 6 digits, and 7
// digits whose last is 1 to 3. Packing keeps 26 bits, in which a 6-digit code
// and the same digits followed by 0, or 00, or a shorter code and the same
// digits followed by 0 (a terminator packs as 0) meet; any other code is
// refused rather than taken for another. kNoSecurityFilterIndex for those,
// for null, and for text that is not digits; at most 9 bytes are read.
constexpr uint32_t kNoSecurityFilterIndex = ~uint32_t(0);
inline uint32_t security_filter_index(const char* code) {
    if (code == nullptr) return kNoSecurityFilterIndex;
    size_t n = 0;
    while (n < 9 && code[n] != '\0') {
        if (static_cast<unsigned char>(code[n] - '0') > 9) return kNoSecurityFilterIndex;
        ++n;
    }
    const bool held = n == 6 || (n == 7 && code[6] >= '1' && code[6] <= '3');
    return held ? pack_security_key(pad_security_code(code)) : kNoSecurityFilterIndex;
}

}}  // namespace nq::api
