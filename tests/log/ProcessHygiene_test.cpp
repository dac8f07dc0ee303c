// The two low-level helpers every library thread and descriptor go through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "log/AsyncSignals.h"
#include "log/FdFloor.h"

using nq::log::AsyncSignals;
using nq::log::FdFloor;

namespace {

// Runs in the new thread: SIG_BLOCK with a null set changes nothing and only stores the thread's
// current mask into out.
void* read_mask(void* out) {
    pthread_sigmask(SIG_BLOCK, nullptr, static_cast<sigset_t*>(out));
    return nullptr;
}

}  // namespace

TEST(AsyncSignals, ThreadStartsWithAsynchronousSignalsBlockedAndTheCallerKeepsItsMask) {
    sigset_t before, after, in_thread;
    // The caller's mask is read before and after the thread is made, so the test can show that
    // block_in changed only the attribute.
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(AsyncSignals::block_in(&attr), 0);
    pthread_t th;
    ASSERT_EQ(pthread_create(&th, &attr, &read_mask, &in_thread), 0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    for (int sig : {SIGTERM, SIGINT, SIGALRM, SIGUSR1, SIGUSR2, SIGHUP, SIGCHLD, SIGPIPE, SIGRTMIN + 2}) {
        EXPECT_TRUE(sigismember(&in_thread, sig)) << sig;
        EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << sig;
    }
    // Synchronous fault signals are expected to stay unblocked in the thread.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) EXPECT_FALSE(sigismember(&in_thread, sig)) << sig;
}

TEST(FdFloor, StandardDescriptorsAreMovedAboveTwoCloseOnExec) {
    // A copy of stdin kept at 3 or above lets descriptor 0 be closed here and restored later with
    // dup2.
    const int saved = dup(0);
    ASSERT_GE(saved, 3);
    ::close(0);
    const int fd = ::open("/dev/null", O_RDONLY);  // takes 0, the lowest free
    ASSERT_EQ(fd, 0);
    const int moved = FdFloor::raise(fd);
    EXPECT_GE(moved, 3);
    EXPECT_EQ(fcntl(0, F_GETFD), -1) << "the original is closed";
    EXPECT_NE(fcntl(moved, F_GETFD) & FD_CLOEXEC, 0);
    ::close(moved);
    ASSERT_EQ(dup2(saved, 0), 0);
    ::close(saved);
    const int high = ::open("/dev/null", O_RDONLY);
    // A descriptor already above two is expected back unchanged, and -1 passes straight through.
    EXPECT_EQ(FdFloor::raise(high), high);
    ::close(high);
    EXPECT_EQ(FdFloor::raise(-1), -1);
}
