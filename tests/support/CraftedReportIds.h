// Report ids as a hostile counter would make them: 32 bytes that all give the
// one value `target` under the standard library's string hash of 32 bytes
// (libstdc++'s 64-bit _Hash_bytes, seed 0xc70f6907, which a fixed seed and
// invertible steps leave open). The first three 8-byte words are free (they
// carry the id's number n); the last one is solved so that the hash state
// after it is the one that `target` leaves. Any number of distinct ids share
// one hash, so a table keyed on that hash puts them all in one chain.
// Random ids of the same shape are given beside them.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <random>

namespace trv_test {

using ReportIdBytes = std::array<unsigned char, 32>;

namespace crafted_detail {

constexpr uint64_t kMul = (uint64_t(0xc6a4a793) << 32) + 0x5bd1e995;
constexpr uint64_t kSeed = 0xc70f6907;

// The inverse of an odd number modulo 2^64 (Newton's iteration).
constexpr uint64_t inverse(uint64_t a) {
    uint64_t x = a;
    for (int i = 0; i < 6; ++i) x *= 2 - a * x;
    return x;
}
constexpr uint64_t kMulInverse = inverse(kMul);
static_assert(kMul * kMulInverse == 1, "the multiplier is invertible");

// v ^ (v >> 47) is its own inverse: 2 * 47 >= 64.
constexpr uint64_t shift_mix(uint64_t v) { return v ^ (v >> 47); }

// The state after the 8-byte words of a 32-byte input.
constexpr uint64_t start_state() { return kSeed ^ (uint64_t(32) * kMul); }
constexpr uint64_t step(uint64_t state, uint64_t word) { return (state ^ (shift_mix(word * kMul) * kMul)) * kMul; }

}  // namespace crafted_detail

// The standard library's hash of 32 bytes, as the library's report filter
// once used it (for the tests' own checks of the crafted ids).
inline uint64_t std_hash_of_32(const ReportIdBytes& id) {
    using namespace crafted_detail;
    uint64_t state = start_state();
    for (int w = 0; w < 4; ++w) {
        uint64_t word;
        std::memcpy(&word, id.data() + 8 * w, 8);
        state = step(state, word);
    }
    return shift_mix(shift_mix(state) * kMul);
}

// The n-th crafted id: every n gives a distinct id, every id the same hash
// for the same `target_state` (any 64-bit value).
inline ReportIdBytes crafted_report_id(uint64_t n, uint64_t target_state = 0x5eed5eed5eed5eedull) {
    using namespace crafted_detail;
    const uint64_t words[3] = {0x2d4e4e45f09f8c80ull, n, ~n};
    uint64_t state = start_state();
    for (uint64_t w : words) state = step(state, w);
    // (state ^ d) * kMul == target_state, d == shift_mix(last * kMul) * kMul.
    const uint64_t d = (target_state * kMulInverse) ^ state;
    const uint64_t last = shift_mix(d * kMulInverse) * kMulInverse;
    ReportIdBytes id;
    std::memcpy(id.data(), words, sizeof words);
    std::memcpy(id.data() + 24, &last, 8);
    return id;
}

// Random ids (32 random bytes each) from a generator of the caller's.
inline ReportIdBytes random_report_id(std::mt19937_64& random) {
    ReportIdBytes id;
    for (int w = 0; w < 4; ++w) {
        const uint64_t word = random();
        std::memcpy(id.data() + 8 * w, &word, 8);
    }
    return id;
}

}  // namespace trv_test
