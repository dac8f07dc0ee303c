#include <gtest/gtest.h>

#include <cstring>

#include "api/business/KApiPendingTransfers.h"

using nq::api::KApiPendingTransfers;

namespace {

KApiPendingTransfers::Transfer transfer(uint32_t code, unsigned char fill) {
    KApiPendingTransfers::Transfer t;
    t.code = code;
    std::memset(t.record, fill, sizeof t.record);
    return t;
}

// Each transfer is taken once, by whichever end of its request comes first.
TEST(KApiPendingTransfers, EachTransferIsTakenOnceWithItsRecord) {
    KApiPendingTransfers book;
    ASSERT_TRUE(book.add(7, transfer(1347, 0xa7), 0));
    ASSERT_TRUE(book.add(8, transfer(1348, 0xa8), 0));
    KApiPendingTransfers::Transfer t;
    ASSERT_TRUE(book.take(8, &t));
    EXPECT_EQ(t.code, 1348u);
    EXPECT_EQ(t.record[0], 0xa8);
    EXPECT_EQ(t.record[45], 0xa8);
    EXPECT_FALSE(book.take(8, &t));
    EXPECT_FALSE(book.take(9, &t));
    ASSERT_TRUE(book.take(7, &t));
    EXPECT_EQ(t.code, 1347u);
    EXPECT_EQ(book.size(), 0u);
}

// A transfer whose request ended without reaching its handler (its session
// closed by its user) is forgotten once the ring has moved two rings past it,
// and not before.
TEST(KApiPendingTransfers, TransfersFarBehindTheRingAreForgotten) {
    constexpr uint64_t kRing = 1u << 16;
    KApiPendingTransfers book;
    ASSERT_TRUE(book.add(10, transfer(1347, 1), 0));
    ASSERT_TRUE(book.add(11, transfer(1347, 2), 0));
    ASSERT_TRUE(book.add(12 + 2 * kRing, transfer(1347, 3), 11 + 2 * kRing));
    EXPECT_EQ(book.size(), 2u) << "10 is behind by more than two rings, 11 not";
    KApiPendingTransfers::Transfer t;
    EXPECT_FALSE(book.take(10, &t));
    EXPECT_TRUE(book.take(11, &t));
    EXPECT_TRUE(book.take(12 + 2 * kRing, &t));
}

}  // namespace
