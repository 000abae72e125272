#include "zor/medialib/SampleArrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct ConversionCase {
    float in;
    short truncated;
    short rounded;
};

// Each value is converted alone (the one-at-a-time path) and inside runs of
// eight (the packed path); both must agree with the table.
TEST(SampleArrays, ConversionsToShortRoundAndLimitAlikeOnBothPaths) {
    const ConversionCase cases[] = {
        {-1.7f, -1, -2},
        {1.7f, 1, 2},
        {40000.0f, 32767, 32767},
        {-40000.0f, -32768, -32768},
        {2.5f, 2, 2},
        {3.5f, 3, 4},
        {-2.5f, -2, -2},
        {-0.4f, 0, 0},
        {32767.4f, 32767, 32767},
        {-32768.6f, -32768, -32768},
        {1e20f, 32767, 32767},
        {-1e20f, -32768, -32768},
        {32766.5f, 32766, 32766},
        {0.5f, 0, 0},
    };
    for (const ConversionCase& c : cases) {
        short t = 0, r = 0;
        ConvertFloatToTruncatedShort(&c.in, &t, 1);
        ConvertFloatToRoundedShort(&c.in, &r, 1);
        EXPECT_EQ(t, c.truncated) << c.in;
        EXPECT_EQ(r, c.rounded) << c.in;
    }
    // All cases in one array of 14 + 3 = 17: two packed steps and a tail.
    std::vector<float> in;
    for (const ConversionCase& c : cases)
        in.push_back(c.in);
    in.push_back(-1.7f);
    in.push_back(2.5f);
    in.push_back(40000.0f);
    std::vector<short> t(in.size()), r(in.size());
    ConvertFloatToTruncatedShort(in.data(), t.data(), static_cast<int>(in.size()));
    ConvertFloatToRoundedShort(in.data(), r.data(), static_cast<int>(in.size()));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(t[i], cases[i].truncated) << i;
        EXPECT_EQ(r[i], cases[i].rounded) << i;
    }
    EXPECT_EQ(t[14], -1);
    EXPECT_EQ(r[15], 2);
    EXPECT_EQ(t[16], 32767);
}

TEST(SampleArrays, ShortToFloatAndBack) {
    const short in[] = {-32768, -1, 0, 1, 32767, 1234, -4321, 7, 8};
    float f[9];
    ConvertShortToFloat(in, f, 9);
    short back[9];
    ConvertFloatToRoundedShort(f, back, 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(f[i], static_cast<float>(in[i]));
        EXPECT_EQ(back[i], in[i]);
    }
}

TEST(SampleArrays, ElementwiseArithmeticAndReductions) {
    const float a[] = {1.0f, 2.0f, -3.0f};
    const float b[] = {0.5f, -2.0f, 4.0f};
    float d[3];
    arrayAdd_32f(a, b, d, 3);
    EXPECT_EQ(d[0], 1.5f);
    EXPECT_EQ(d[2], 1.0f);
    arraySub_32f(a, b, d, 3);
    EXPECT_EQ(d[1], 4.0f);
    EXPECT_EQ(d[2], -7.0f);
    float acc[] = {1.0f, 1.0f, 1.0f};
    arrayAdd_32f_I(a, acc, 3);
    EXPECT_EQ(acc[2], -2.0f);
    arrayMulC_32f_I(-2.0f, acc, 3);
    EXPECT_EQ(acc[0], -4.0f);
    EXPECT_EQ(acc[2], 4.0f);
    EXPECT_EQ(SquareSum(a, 3), 14.0f);
    EXPECT_EQ(SquareSum(a, 0), 0.0f);
    EXPECT_EQ(arrayMin_32f(a, 3), -3.0f);
    EXPECT_EQ(arrayMax_32f(b, 3), 4.0f);
    EXPECT_EQ(arrayMin_32f(a, 0), std::numeric_limits<float>::infinity());
    EXPECT_EQ(arrayMax_32f(a, 0), -std::numeric_limits<float>::infinity());
}

}  // namespace
