/*
 * Checks SipHash::hash against the published SipHash-2-4 outputs for a fixed key, then checks
 * SipHash::process_key across processes. Each forked child reads its own process key and writes it
 * whole through a pipe. The parent compares two children's keys, and in its own process checks
 * that every call returns the same object and that the key is not all zero.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "api/business/SipHash.h"

using nq::api::SipHash;

namespace {

// The published SipHash-2-4 vectors: key 00 01 .. 0f, message 00 01 .. of
// the given length.
struct Vector {
    size_t length;
    uint64_t hash;
};

TEST(SipHash, GivesThePublishedVectors) {
    const SipHash::Key key{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
    unsigned char message[64];
    for (int i = 0; i < 64; ++i) message[i] = static_cast<unsigned char>(i);
    const Vector vectors[] = {
        {0, 0x726fdb47dd0e0e31ull}, {1, 0x74f839c593dc67fdull},  {7, 0xab0200f58b01d137ull},
        {8, 0x93f5f5799a932462ull}, {15, 0xa129ca6149be45e5ull}, {63, 0x958a324ceb064572ull},
    };
    // The lengths 0, 1, 7, 8, 15 and 63 cover the empty message, a partial 8-byte word, exactly
    // one word, a word plus a 7-byte tail and a long input with a tail.
    for (const Vector& v : vectors) EXPECT_EQ(SipHash::hash(key, message, v.length), v.hash) << v.length;
}

// The process's key: the same at every call, another in another process.
TEST(SipHash, ProcessKeyIsDrawnAnewInEveryProcess) {
    // Each key is read after fork in a new child, and the child's exit status reports whether all
    // of the key's bytes reached the pipe, so a short write shows up as a failed status.
    auto key_of_a_child = [] {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            const SipHash::Key& k = SipHash::process_key();
            const ssize_t n = write(fds[1], &k, sizeof k);
            _exit(n == ssize_t(sizeof k) ? 0 : 1);
        }
        // A failed or short read leaves the key at zero, which the comparisons below then see.
        SipHash::Key k{0, 0};
        close(fds[1]);
        EXPECT_EQ(read(fds[0], &k, sizeof k), ssize_t(sizeof k));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return k;
    };
    const SipHash::Key a = key_of_a_child(), b = key_of_a_child();
    EXPECT_FALSE(a.k0 == b.k0 && a.k1 == b.k1) << "two processes drew one key";
    const SipHash::Key& mine = SipHash::process_key();
    // Comparing addresses rather than values shows that the key is held once per process and not
    // drawn again at each call.
    EXPECT_EQ(&mine, &SipHash::process_key());
    EXPECT_FALSE(mine.k0 == 0 && mine.k1 == 0);
}

}  // namespace
