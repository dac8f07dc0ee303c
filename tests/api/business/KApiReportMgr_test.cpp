#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/business/KApiReportMgr.h"
#include "support/AllocMemFault.h"
#include "support/CraftedReportIds.h"
#include "support/RunTogether.h"

using nq::api::KApiReportMgr;
using nq::api::KApiReportNode;

namespace {

using Id = std::array<unsigned char, 32>;

constexpr uint64_t kXid = 0x50000106;  // the first order of token 5

Id make_id(uint64_t n) {
    Id id{};
    std::memcpy(id.data() + 24, &n, 8);  // leading zero bytes: a C-string view would be empty
    return id;
}

struct KApiReportMgrTable : ::testing::Test {
    KApiReportNode** t = nullptr;
    void SetUp() override { ASSERT_NE(t = KApiReportMgr::create_table(), nullptr); }
    void TearDown() override { KApiReportMgr::destroy_table(t); }
};

// Ids land inside the table and spread over it, whichever of their 32
// bytes they differ in (report ids are binary: zero bytes anywhere).
TEST(KApiReportMgr, BucketsSpreadIdsThatDifferInAnyByte) {
    std::set<uint64_t> sequential;
    for (uint64_t n = 0; n < 1000; ++n) {
        const uint64_t b = KApiReportMgr::bucket_of(make_id(n).data(), kXid);
        EXPECT_LT(b, KApiReportMgr::bucket_size_) << n;
        sequential.insert(b);
    }
    EXPECT_GE(sequential.size(), 990u) << "a thousand sequential ids crowd into few buckets";
    const Id base = make_id(0x1234);
    std::set<uint64_t> by_byte{KApiReportMgr::bucket_of(base.data(), kXid)};
    for (size_t i = 0; i < base.size(); ++i) {
        Id one = base;
        one[i] ^= 0x5a;
        by_byte.insert(KApiReportMgr::bucket_of(one.data(), kXid));
    }
    EXPECT_GE(by_byte.size(), 31u) << "a byte of the id does not count";
}

// A counter that chooses its ids cannot pile them into one chain: 100,000
// ids that all give one value of the standard library's string hash spread
// over the chains as 100,000 random ids do.
TEST(KApiReportMgr, CraftedIdsSpreadLikeRandomOnes) {
    constexpr uint64_t kIds = 100000;
    std::mt19937_64 random(7);
    auto longest_chain = [](KApiReportNode** table) {
        uint64_t longest = 0, used = 0;
        for (uint64_t b = 0; b < KApiReportMgr::bucket_size_; ++b) {
            uint64_t chain = 0;
            for (const KApiReportNode* n = table[b]; n != nullptr; n = n->next) ++chain;
            longest = std::max(longest, chain);
            used += chain != 0;
        }
        return std::make_pair(longest, used);
    };
    KApiReportNode** crafted = KApiReportMgr::create_table();
    KApiReportNode** randomly = KApiReportMgr::create_table();
    ASSERT_NE(crafted, nullptr);
    ASSERT_NE(randomly, nullptr);
    const uint64_t shared = trv_test::std_hash_of_32(trv_test::crafted_report_id(0));
    for (uint64_t n = 0; n < kIds; ++n) {
        const trv_test::ReportIdBytes id = trv_test::crafted_report_id(n);
        ASSERT_EQ(trv_test::std_hash_of_32(id), shared) << "the ids are not crafted as meant";
        ASSERT_TRUE(KApiReportMgr::add_report(crafted, id.data(), kXid)) << n;
        ASSERT_TRUE(KApiReportMgr::add_report(randomly, trv_test::random_report_id(random).data(), kXid)) << n;
    }
    const auto c = longest_chain(crafted), r = longest_chain(randomly);
    // 100,000 ids over 1,000,003 chains: a chain of 9 comes about once in
    // 10^11 tables.
    EXPECT_LE(c.first, 8u) << "crafted ids share a chain";
    EXPECT_LE(r.first, 8u);
    EXPECT_GE(c.second, 94000u) << "crafted ids use few chains";
    EXPECT_GE(r.second, 94000u);
    KApiReportMgr::destroy_table(crafted);
    KApiReportMgr::destroy_table(randomly);
}

// The chains follow a key of the process: the same ids fall into other
// chains in another process, so no chain can be aimed at from outside.
TEST(KApiReportMgr, ChainsDifferFromProcessToProcess) {
    constexpr int kIds = 16;
    auto buckets_of_a_child = [] {
        std::array<uint64_t, kIds> buckets{};
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < kIds; ++i)
                buckets[size_t(i)] = KApiReportMgr::bucket_of(make_id(uint64_t(i)).data(), kXid);
            const ssize_t n = write(fds[1], buckets.data(), sizeof buckets);
            _exit(n == ssize_t(sizeof buckets) ? 0 : 1);
        }
        close(fds[1]);
        EXPECT_EQ(read(fds[0], buckets.data(), sizeof buckets), ssize_t(sizeof buckets));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return buckets;
    };
    const auto a = buckets_of_a_child(), b = buckets_of_a_child();
    EXPECT_NE(a, b) << "the same ids chain alike in two processes";
    for (int i = 0; i < kIds; ++i)
        EXPECT_EQ(KApiReportMgr::bucket_of(make_id(uint64_t(i)).data(), kXid),
                  KApiReportMgr::bucket_of(make_id(uint64_t(i)).data(), kXid));
}

TEST_F(KApiReportMgrTable, IdsAreWholeThirtyTwoBytes) {
    // Differences hidden behind a zero byte, and in the very last byte.
    Id a = make_id(1), b = make_id(2), c = make_id(1);
    c[31] ^= 0x80;
    for (const Id* id : {&a, &b, &c}) EXPECT_TRUE(KApiReportMgr::add_report(t, id->data(), kXid));
    for (const Id* id : {&a, &b, &c}) {
        EXPECT_FALSE(KApiReportMgr::add_report(t, id->data(), kXid));
        EXPECT_TRUE(KApiReportMgr::contains(t, id->data(), kXid));
    }
    Id d = make_id(3);
    EXPECT_FALSE(KApiReportMgr::contains(t, d.data(), kXid));
}

// A report is its id for its order: a counter restarted meanwhile numbers
// its reports from 1 again, and those ids, for other orders, are new reports.
TEST_F(KApiReportMgrTable, SameIdForAnotherOrderIsAnotherReport) {
    const Id id = make_id(1);
    const uint64_t later = kXid + (uint64_t(1) << 8);  // the token's next order
    EXPECT_TRUE(KApiReportMgr::add_report(t, id.data(), kXid));
    EXPECT_FALSE(KApiReportMgr::contains(t, id.data(), later));
    EXPECT_TRUE(KApiReportMgr::add_report(t, id.data(), later));
    EXPECT_FALSE(KApiReportMgr::add_report(t, id.data(), kXid));
    EXPECT_FALSE(KApiReportMgr::add_report(t, id.data(), later));
    EXPECT_TRUE(KApiReportMgr::contains(t, id.data(), kXid));
    EXPECT_TRUE(KApiReportMgr::contains(t, id.data(), later));
}

TEST_F(KApiReportMgrTable, SameBucketIdsChainWithoutMixingUp) {
    // Find ids that share a bucket.
    std::vector<Id> same;
    const uint64_t target = KApiReportMgr::bucket_of(make_id(0).data(), kXid);
    for (uint64_t n = 0; same.size() < 3 && n < 50000000; ++n) {
        Id id = make_id(n);
        if (KApiReportMgr::bucket_of(id.data(), kXid) == target) same.push_back(id);
    }
    ASSERT_EQ(same.size(), 3u);
    for (auto& id : same) EXPECT_TRUE(KApiReportMgr::add_report(t, id.data(), kXid));
    for (auto& id : same) EXPECT_FALSE(KApiReportMgr::add_report(t, id.data(), kXid));
    int chain = 0;
    for (KApiReportNode* n = t[target]; n; n = n->next) ++chain;
    EXPECT_EQ(chain, 3);
}

TEST_F(KApiReportMgrTable, NoNodeMeansDeliveredAndNotRemembered) {
    Id id = make_id(77);
    alloc_fault::fail_nth(1);
    EXPECT_TRUE(KApiReportMgr::add_report(t, id.data(), kXid));
    alloc_fault::off();
    EXPECT_FALSE(KApiReportMgr::contains(t, id.data(), kXid));
    EXPECT_TRUE(KApiReportMgr::add_report(t, id.data(), kXid));
    EXPECT_FALSE(KApiReportMgr::add_report(t, id.data(), kXid));
}

TEST_F(KApiReportMgrTable, NullTableOrIdIsNeverAccepted) {
    Id id = make_id(5);
    EXPECT_FALSE(KApiReportMgr::add_report(nullptr, id.data(), kXid));
    EXPECT_FALSE(KApiReportMgr::add_report(t, nullptr, kXid));
    EXPECT_FALSE(KApiReportMgr::contains(t, nullptr, kXid));
}

// Even offered from several threads at once, each report is accepted once
// (and the nodes handed out to the threads are each another's).
TEST_F(KApiReportMgrTable, ConcurrentOffersAcceptEachIdOnce) {
    constexpr int kThreads = 6, kIds = 20000;
    std::vector<std::atomic<int>> accepted(kIds);
    for (auto& a : accepted) a.store(0);
    trv_test::run_together(kThreads, [&](int) {
        for (int i = 0; i < kIds; ++i) {
            // Pairs of reports share an id, for two orders.
            Id id = make_id(uint64_t(i / 2 % 64) * 1000003ull + uint64_t(i / 2));
            if (KApiReportMgr::add_report(t, id.data(), kXid + uint64_t(i % 2))) accepted[i].fetch_add(1);
        }
    });
    for (int i = 0; i < kIds; ++i) ASSERT_EQ(accepted[i].load(), 1) << i;
}

}  // namespace
