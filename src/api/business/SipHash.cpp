/*
 * Implements the keyed 64-bit hash that the report filter uses to choose chains, and the
 * per-process key. hash runs State's rounds over the data in 8-byte words, then over a final word
 * that carries the length and the tail bytes, then four finishing rounds. process_key draws the
 * key once, from the kernel's random source or, failing that, from clock and process values hashed
 * under a fixed key.
 */
#include "api/business/SipHash.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "log/Log.h"

namespace nq { namespace api {

namespace {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
    uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    // Two rounds per 8-byte word.
    void compress(uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
};

// Fills `out` from the kernel's random source; false when none answers.
bool kernel_random(void* out, size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    size_t got = 0;
    while (got < size) {
        // getrandom may return fewer bytes than asked. The loop continues from got, retries after
        // a signal, and stops on zero or any other error.
        const ssize_t n = getrandom(p + got, size - got, 0);
        if (n > 0) {
            got += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (got == size) return true;
    // Falls back to /dev/urandom and refills the whole key from its start, so no bytes from the
    // failed getrandom pass are kept.
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, p + got, size - got);
        if (n > 0) {
            got += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(fd);
    return got == size;
}

SipHash::Key draw_key() {
    SipHash::Key key{0, 0};
    if (kernel_random(&key, sizeof key)) return key;
    // No random source: what differs between processes and runs, hashed
    // with a fixed key so that every bit of it counts.
    timespec real{}, mono{};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const uint64_t mix[6] = {uint64_t(real.tv_sec),
                             uint64_t(real.tv_nsec),
                             uint64_t(mono.tv_nsec),
                             uint64_t(getpid()),
                             reinterpret_cast<uintptr_t>(&key),
                             __builtin_ia32_rdtsc()};
    const SipHash::Key fixed{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
    key.k0 = SipHash::hash(fixed, mix, sizeof mix);
    // k1 is derived from k0 and mixed with the cycle counter, so the two halves of the key differ.
    key.k1 = SipHash::hash(fixed, &key.k0, sizeof key.k0) ^ mix[5];
    LOG_WARN("no kernel random source: the report filter's hash key is made from the clocks and the process id");
    return key;
}

}  // namespace

uint64_t SipHash::hash(const Key& key, const void* data, size_t size) {
    State s{0x736f6d6570736575ull ^ key.k0, 0x646f72616e646f6dull ^ key.k1, 0x6c7967656e657261ull ^ key.k0,
            0x7465646279746573ull ^ key.k1};
    const auto* p = static_cast<const unsigned char*>(data);
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        uint64_t m;
        std::memcpy(&m, p + at, 8);  // little-endian host
        s.compress(m);
    }
    // The last word holds the length's low byte in its top byte and up to 7 remaining data bytes
    // below it. A 40-byte report key gives five full words and a last word of 40 << 56 alone.
    uint64_t last = uint64_t(size) << 56;
    for (size_t i = 0; at + i < size; ++i) last |= uint64_t(p[at + i]) << (8 * i);
    s.compress(last);
    s.v2 ^= 0xff;
    for (int i = 0; i < 4; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

const SipHash::Key& SipHash::process_key() {
    // A function-local static is initialised once, on the first call, even when threads race, so
    // every table in the process hashes under the same key.
    static const Key key = draw_key();
    return key;
}

}}  // namespace nq::api
