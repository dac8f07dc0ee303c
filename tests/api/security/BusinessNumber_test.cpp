#include "api/security/BusinessNumber.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using nq::api::ApiTradeToken;
using nq::api::BusinessNumber;

namespace {

// The bytes make writes for a token of `token_id` (its code as the token
// makes it) and `sequence` on `day`.
std::string made(uint32_t day, uint64_t token_id, uint64_t sequence) {
    sockaddr_in fon{};
    const std::unique_ptr<ApiTradeToken> token(new ApiTradeToken(1, 2, 3, 4, token_id, 0, fon, nullptr, nullptr));
    char out[nq::CONST_BIZ_NO_LEN];
    std::memset(out, 'x', sizeof out);
    BusinessNumber::make(out, day, token->code, sequence);
    return std::string(out, sizeof out);
}

TEST(BusinessNumber, MadeAsTheDayTheTokenCodeAndTheSequenceThenZeroBytes) {
    struct Case {
        uint32_t day;
        uint64_t token_id, sequence;
        const char* text;  // its 18 characters
    } cases[] = {
        {20240102, 5, 1, "202401020000050001"},
        {20240102, 61 + 62 * 10, 32, "202401020000Az0010"},
        {20261213, ApiTradeToken::kCodeSpan - 1, BusinessNumber::kSequenceLimit - 1, "20261213zzzzzzVVVV"},
        {20261213, ApiTradeToken::kCodeSpan + 1, 33, "202612130000010011"},  // the code wraps
    };
    for (const Case& c : cases) {
        const std::string bytes = made(c.day, c.token_id, c.sequence);
        EXPECT_EQ(bytes, std::string(c.text) + std::string(nq::CONST_BIZ_NO_LEN - BusinessNumber::kLength, '\0'))
            << c.text;
        uint64_t code = 0, sequence = 0;
        ASSERT_TRUE(BusinessNumber::parse(bytes.c_str(), &code, &sequence)) << c.text;
        EXPECT_EQ(code, c.token_id % ApiTradeToken::kCodeSpan) << c.text;
        EXPECT_EQ(sequence, c.sequence) << c.text;
    }
}

TEST(BusinessNumber, AnyOtherTextIsNotOne) {
    const char* texts[] = {
        "",
        "20240102000005000",    // one short
        "2024010200000500011",  // one long
        "2024O1020000050001",   // a letter in the day
        "20240102000-050001",   // not base 62
        "202401020000050W01",   // W is past the 32 digits of the sequence
        "202401020000050a01",
    };
    for (const char* text : texts) {
        uint64_t code = 7, sequence = 7;
        EXPECT_FALSE(BusinessNumber::parse(text, &code, &sequence)) << text;
        EXPECT_EQ(code, 7u) << text;
        EXPECT_EQ(sequence, 7u) << text;
    }
    uint64_t code = 0, sequence = 0;
    EXPECT_FALSE(BusinessNumber::parse(nullptr, &code, &sequence));
}

}  // namespace
