#include "framework/OnceFlag.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using nq::api::OnceFlag;

void pause_ms(long ms) {
    timespec ts{0, ms * 1000000L};
    nanosleep(&ts, nullptr);
}

// The creation loop its owners run: build once on a claim, else wait and
// look again. `fails` builds fail (settle kNone) before one succeeds.
struct Creation {
    OnceFlag flag;
    std::atomic<int> builds{0};
    std::atomic<int> value{0};
    int fails = 0;

    int get() {
        for (;;) {
            if (flag.state() == OnceFlag::kDone) return value.load(std::memory_order_relaxed);
            if (flag.claim()) {
                const int n = builds.fetch_add(1) + 1;
                pause_ms(20);  // long enough for the others to wait
                if (n <= fails) {
                    flag.settle(OnceFlag::kNone);
                    return -1;
                }
                value.store(42, std::memory_order_relaxed);
                flag.settle(OnceFlag::kDone);
                return 42;
            }
            flag.wait_while_building();
        }
    }
};

// One build for any number of racing callers, and every caller sees what it
// stored; a failed build leaves the creation to a waiter, which builds again.
TEST(OnceFlag, OneBuildAtATimeAndEveryCallerSeesItsResult) {
    for (int fails : {0, 1, 3}) {
        Creation c;
        c.fails = fails;
        constexpr int kThreads = 8;
        std::vector<int> got(kThreads, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) threads.emplace_back([&c, &got, i] { got[i] = c.get(); });
        for (auto& t : threads) t.join();
        int failed = 0;
        for (int v : got) {
            if (v == -1)
                ++failed;
            else
                EXPECT_EQ(42, v) << "fails=" << fails;
        }
        EXPECT_EQ(fails, failed) << "each failed build fails only its builder";
        EXPECT_EQ(fails + 1, c.builds.load()) << "fails=" << fails;
        EXPECT_EQ(OnceFlag::kDone, c.flag.state());
    }
}

// A state of the owner's own (a failure kept) ends every wait too.
TEST(OnceFlag, AnOwnersSettledStateEndsTheWait) {
    OnceFlag flag;
    ASSERT_TRUE(flag.claim());
    EXPECT_FALSE(flag.claim());
    std::atomic<int> seen{-1};
    std::thread waiter([&] {
        while (flag.state() == OnceFlag::kBuilding) flag.wait_while_building();
        seen = flag.state();
    });
    pause_ms(20);
    flag.settle(3);
    waiter.join();
    EXPECT_EQ(3, seen.load());
    EXPECT_FALSE(flag.claim());
}

}  // namespace
