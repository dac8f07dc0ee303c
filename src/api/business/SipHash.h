// SipHash-2-4 (Aumasson and Bernstein, 2012): a 64-bit hash keyed by 128
// bits. Whoever does not know the key cannot choose inputs that share a
// hash value, which a fixed-seed hash (the standard library's) lets anyone
// do: the report filter hashes ids that the counter chooses.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nq { namespace api {

class SipHash {
public:
    struct Key {
        uint64_t k0;  // key bytes 0-7, little-endian
        uint64_t k1;  // key bytes 8-15
    };

    static uint64_t hash(const Key& key, const void* data, size_t size);

    // The process's key: drawn from the kernel's random source (getrandom,
    // else /dev/urandom) at its first use, then the same for the life of the
    // process. Should neither source answer, it is made from the clocks, the
    // process id and addresses, with a WARN line.
    static const Key& process_key();
};

}}  // namespace nq::api
