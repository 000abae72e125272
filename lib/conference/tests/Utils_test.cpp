/*
 * Checks the text Utils gives for a boolean, and the length, alphabet and uniqueness of its random
 * identifiers.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "conference/Utils.h"

namespace conference::test {
namespace {

TEST(ConferenceUtils, BooleansReadTrueAndFalse) {
    EXPECT_STREQ(Utils::BooleanToString(true), "True");
    EXPECT_STREQ(Utils::BooleanToString(false), "False");
}

TEST(ConferenceUtils, RandomIdentifiersAreSixteenLowerHexDigits) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string id = Utils::GenerateRandom();
        ASSERT_EQ(id.size(), 16u) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        seen.insert(id);
    }
    // Sixteen hex digits allow 2^64 values, so a repeat within 64 draws would point to poor
    // randomness.
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace conference::test
