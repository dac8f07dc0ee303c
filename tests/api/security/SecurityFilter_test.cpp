#include <gtest/gtest.h>

#include <utility>

#include "api/security/SecurityFilter.h"
#include "trv_api.h"

namespace {

struct FilterCase {
    const char* code;
    bool held;  // added and found; otherwise refused by add and absent for check
};

// The filter holds 6-digit codes, and 7-digit ones whose last digit is 1 to
// 3, each at an index of its own. Everything else is refused: text that is
// not digits (its low nibbles would pass for digits), codes whose packed
// index meets another code's (a terminator and a '0' both pack as 0), and
// codes whose index does not fit 26 bits.
const FilterCase kCases[] = {
    {"600000", true},     {"000001", true},      {"1234561", true},   {"1234563", true},   {"1234564", false},
    {"1234567", false},   {"1234560", false},    {"12345678", false}, {"12345610", false}, {"12345600", false},
    {"12345", false},     {"1", false},          {"", false},         {"123456 ", false},  {"600000  ", false},
    {"60000a", false},    {"ABCDEF", false},     {" 60000", false},   {"f`0000", false},   {"60000\x80", false},
    {"123456789", false}, {"1234567890", false},
};

TEST(TRVSecurityFilter, AddAndCheckByCaseTable) {
    nq::TRVSecurityFilter f;
    for (const auto& c : kCases) {
        EXPECT_FALSE(f.check(c.code)) << c.code;
        EXPECT_EQ(f.add(c.code), c.held) << c.code;
        EXPECT_EQ(f.check(c.code), c.held) << c.code;
    }
    EXPECT_FALSE(f.add(nullptr));
    EXPECT_FALSE(f.check(nullptr));
}

// Codes that pack to one index as another code: adding one never makes the
// other a member, nor is the other added in its place.
TEST(TRVSecurityFilter, NeverTakesOneCodeForAnother) {
    const std::pair<const char*, const char*> kMeet[] = {
        {"600001", "60000a"},  // 'a' has the low nibble of '1'
        {"123456", "ABCDEF"},    {"123456", "qrstuv"},   {"600000", "600000  "},
        {"600000", "6000000"},   {"600000", "60000000"}, {"123450", "12345"},
        {"1234561", "12345610"}, {"600000", "f`0000"},   {"060000", " 60000"},
    };
    for (const auto& m : kMeet) {
        for (int first = 0; first < 2; ++first) {
            nq::TRVSecurityFilter f;
            const char* added = first == 0 ? m.first : m.second;
            const char* other = first == 0 ? m.second : m.first;
            f.add(added);
            EXPECT_FALSE(f.check(other)) << "added " << added << ", checked " << other;
        }
    }
    // A held code finds only itself among its neighbours.
    nq::TRVSecurityFilter f;
    ASSERT_TRUE(f.add("600000"));
    EXPECT_TRUE(f.check("600000"));
    EXPECT_FALSE(f.check("600001"));
    EXPECT_FALSE(f.check("6000001"));
}

TEST(SecurityFilter, DisabledUntilInitialisedAndThenHoldsTheSet) {
    nq::api::SecurityFilter f;
    EXPECT_TRUE(f.is_filter("600000"));    // disabled: passes every code
    EXPECT_FALSE(f.add_filter("600000"));  // no bitmap, nothing stored
    ASSERT_TRUE(f.initialize());
    EXPECT_FALSE(f.is_filter("600000"));
    EXPECT_TRUE(f.add_filter("600000"));
    EXPECT_TRUE(f.is_filter("600000"));
    EXPECT_FALSE(f.is_filter("12345678"));
    EXPECT_FALSE(f.add_filter("60000a"));
    EXPECT_FALSE(f.is_filter("600001"));
}

TEST(SecurityFilter, EnabledFilterWithoutBitmapAnswersFalse) {
    nq::api::SecurityFilter f;
    f.enabled_ = true;  // as after a failed bitmap allocation
    EXPECT_FALSE(f.is_filter("600000"));
    EXPECT_FALSE(f.add_filter("600000"));
}

}  // namespace
