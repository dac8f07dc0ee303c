// The order path's check of a security-code field against a plain reading of
// the rule: 1 to 8 decimal digits, then a terminator within the 9 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "api/security/SecurityCode.h"

namespace {

using nq::api::order_security_key;
using nq::api::pad_security_code;

// The rule read byte by byte.
bool plain_rule(const char field[9]) {
    size_t n = 0;
    while (n < 9 && field[n] != '\0') {
        if (field[n] < '0' || field[n] > '9') return false;
        ++n;
    }
    return n >= 1 && n <= 8;
}

std::string shown(const char field[9]) {
    std::string s;
    for (int i = 0; i < 9; ++i) {
        char b[8];
        std::snprintf(b, sizeof b, "%02x ", static_cast<unsigned char>(field[i]));
        s += b;
    }
    return s;
}

// Each byte drawn from the values next to the rule's edges: the digits' ends
// and their neighbours, the terminator, a space, a letter with a digit's low
// nibble, and bytes with the high bit set (one of them a digit plus 0x80).
TEST(OrderSecurityKey, AgreesWithThePlainRuleAndKeysAsThePadding) {
    const unsigned char kBytes[] = {'0', '1', '5', '9', '/', ':', 0, ' ', 'a', 0x80, 0xb0, 0xff, 0x7f};
    std::mt19937 rng(42);
    std::uniform_int_distribution<size_t> pick(0, sizeof kBytes - 1);
    std::uniform_int_distribution<int> length(0, 9);
    for (int round = 0; round < 2000000; ++round) {
        char field[9];
        // Mostly digits up to a terminator, so that the valid side is well
        // covered too, then anything after it.
        const int digits = length(rng);
        for (int i = 0; i < 9; ++i)
            field[i] = static_cast<char>(i < digits && round % 4 != 0 ? '0' + static_cast<int>(rng() % 10)
                                                                      : kBytes[pick(rng)]);
        if (digits < 9 && round % 2 == 0) field[digits] = '\0';
        uint64_t key = 0;
        const bool valid = order_security_key(field, &key);
        ASSERT_EQ(valid, plain_rule(field)) << shown(field);
        if (valid) {
            ASSERT_EQ(key, pad_security_code(field)) << shown(field);
        }
    }
}

TEST(OrderSecurityKey, EdgesOfTheRule) {
    struct Case {
        const char bytes[9];
        bool valid;
    } cases[] = {
        {{'6', '0', '0', '0', '0', '0', 0, 0, 0}, true},
        {{'1', 0, 'x', 'y', 'z', 0, 0, 0, 0}, true},             // what follows the terminator is not read
        {{'1', '2', '3', '4', '5', '6', '7', '8', 0}, true},     // 8 digits, terminated in the last byte
        {{'6', '0', '0', '0', '0', '0', '1', '2', '3'}, false},  // no terminator within the field
        {{0, '1', '2', '3', '4', '5', '6', 0, 0}, false},        // empty
        {{'6', '0', '0', '0', '0', 'a', 0, 0, 0}, false},
        {{' ', '6', '0', '0', '0', '0', 0, 0, 0}, false},
        {{'6', '0', '0', '0', '0', '0', ' ', ' ', 0}, false},
    };
    for (const Case& c : cases) {
        uint64_t key;
        EXPECT_EQ(order_security_key(c.bytes, &key), c.valid) << shown(c.bytes);
    }
}

}  // namespace
