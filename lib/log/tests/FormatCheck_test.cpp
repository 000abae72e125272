/*
 * Runs IsSafeIntegerFormat over a table of formats, checking both the verdict and the reason it
 * reports. Accepted entries hold at most the given number of int-sized integer conversions, while
 * rejected ones exceed that number or use another form.
 */
#include <gtest/gtest.h>

#include "../src/FormatCheck.h"

namespace zor::log::detail {
namespace {

struct FormatCase {
    const char* format;
    // Upper bound on conversions, not an exact count: "$(HOME)/engine.log" has none and passes
    // with 2, and "100%% sure %-3d" passes with 1 because %% is not counted.
    int max;
    bool safe;
};

class FormatCheckTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatCheckTest, OnlyBoundedIntegerConversions) {
    const FormatCase& c = GetParam();
    std::string reason;
    EXPECT_EQ(IsSafeIntegerFormat(c.format, c.max, reason), c.safe) << c.format;
    // The reason must stay empty on acceptance and be filled in on refusal.
    EXPECT_EQ(reason.empty(), c.safe) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatCheckTest,
    ::testing::Values(
        FormatCase{"/tmp/pkt%04u.bin", 1, true}, FormatCase{"$(HOME)/engine.log", 2, true},
        FormatCase{"log-%u-%08x.txt", 2, true}, FormatCase{"100%% sure %-3d", 1, true},
        FormatCase{"%X%o%i", 3, true}, FormatCase{"%u%u", 1, false}, FormatCase{"%u%u%u", 2, false},
        FormatCase{"%s", 2, false}, FormatCase{"%n", 2, false}, FormatCase{"%p", 2, false},
        FormatCase{"%lu", 2, false}, FormatCase{"%llx", 2, false}, FormatCase{"%*u", 2, false},
        FormatCase{"%.*u", 2, false}, FormatCase{"%1$u", 2, false}, FormatCase{"%999u", 2, false},
        FormatCase{"%.100u", 2, false}, FormatCase{"%f", 2, false},
        FormatCase{"trailing %", 2, false}, FormatCase{"%-", 2, false}));

TEST(FormatCheckTest, EmbeddedNulIsNotAConversion) {
    std::string reason;
    // The explicit length 2 keeps the NUL in the string; without it, construction would stop at
    // the NUL and leave just "%".
    EXPECT_FALSE(IsSafeIntegerFormat(std::string("%\0", 2), 2, reason));
}

}  // namespace
}  // namespace zor::log::detail
