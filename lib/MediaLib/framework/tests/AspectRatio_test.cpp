#include "zor/medialib/AspectRatio.h"

#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zor::medialib {
namespace {

using zor::mediadescription::VideoResolution;

struct AspectCase {
    VideoResolution size;
    AspectRatio display;
    AspectRatio pixel;
};

void PrintTo(const AspectCase& c, std::ostream* os) {
    *os << c.size.width << "x" << c.size.height;
}

class GetAspectRatioTable : public testing::TestWithParam<AspectCase> {};

TEST_P(GetAspectRatioTable, DisplayAndPixelShape) {
    const AspectCase& c = GetParam();
    const DisplayPixelAspectRatio r = GetAspectRatio(c.size);
    EXPECT_EQ(r.display(), c.display);
    EXPECT_EQ(r.pixel(), c.pixel);
}

constexpr AspectRatio kNone = NO_PIXEL_ASPECT_RATIO;

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, GetAspectRatioTable,
    testing::Values(
        // 16:9 by the rounded-height rule.
        AspectCase{{1280, 720}, {16, 9}, {1, 1}}, AspectCase{{1920, 1088}, {16, 9}, {1, 1}},
        AspectCase{{424, 240}, {16, 9}, {1, 1}},
        // 16:9 by exact reduction (the rounded height differs).
        AspectCase{{640, 360}, {16, 9}, {1, 1}}, AspectCase{{1920, 1080}, {16, 9}, {1, 1}},
        // 9:16 by the rounded-width rule.
        AspectCase{{720, 1280}, {9, 16}, {1, 1}}, AspectCase{{1080, 1920}, {9, 16}, {1, 1}},
        // Explained by a non-square pixel.
        AspectCase{{352, 288}, {4, 3}, {12, 11}}, AspectCase{{176, 144}, {4, 3}, {12, 11}},
        AspectCase{{352, 240}, {4, 3}, {10, 11}}, AspectCase{{720, 480}, {3, 2}, {1, 1}},
        AspectCase{{480, 640}, {3, 4}, {1, 1}}, AspectCase{{640, 480}, {4, 3}, {1, 1}},
        // Nearest common shape, no exact pixel shape.
        AspectCase{{720, 576}, {4, 3}, kNone}, AspectCase{{1280, 1024}, {4, 3}, kNone},
        AspectCase{{100, 100}, {4, 3}, kNone}, AspectCase{{2560, 1080}, {16, 9}, kNone},
        AspectCase{{300, 1000}, {9, 16}, kNone},
        // No size.
        AspectCase{{0, 480}, {0, 0}, {0, 0}}, AspectCase{{640, 0}, {0, 0}, {0, 0}}));

TEST(GetAspectRatio, ConvertsToTheDisplayShape) {
    const AspectRatio shape = GetAspectRatio({1280, 720});
    EXPECT_EQ(shape, AspectRatio::R16_9);
    EXPECT_TRUE(GetAspectRatio({0, 480}).display().is_invalid());
}

TEST(GetRawAspectRatio, ReducesWithSquarePixels) {
    EXPECT_EQ(GetRawAspectRatio({2560, 1080}).display(), (AspectRatio{64, 27}));
    EXPECT_EQ(GetRawAspectRatio({2560, 1080}).pixel(), AspectRatio::R1_1);
    EXPECT_EQ(GetRawAspectRatio({0, 1080}).display(), AspectRatio::R0_0);
    EXPECT_EQ(GetRawAspectRatio({0, 1080}).pixel(), AspectRatio::R0_0);
}

TEST(AspectRatio, ReduceCommonInvalidAndText) {
    const struct {
        AspectRatio in, reduced;
    } cases[] = {{{1920, 1080}, {16, 9}}, {{7, 0}, {1, 0}}, {{0, 7}, {0, 1}}, {{0, 0}, {0, 0}}};
    for (const auto& c : cases) {
        AspectRatio r = c.in;
        r.reduce();
        EXPECT_EQ(r, c.reduced) << c.in;
    }
    EXPECT_TRUE((AspectRatio{4, 3}).is_common_ar());
    EXPECT_FALSE((AspectRatio{8, 6}).is_common_ar());  // parts as they stand
    EXPECT_FALSE(AspectRatio::R1_1.is_common_ar());
    EXPECT_TRUE((AspectRatio{0, 3}).is_invalid());
    EXPECT_FALSE(AspectRatio::R1_1.is_invalid());
    std::ostringstream text;
    text << AspectRatio::R16_9;
    EXPECT_EQ(text.str(), "16:9");
}

TEST(AspectRatio, GreatestCommonDivisorAndMod16) {
    EXPECT_EQ(greatest_common_denominator(1920, 1080), 120u);
    EXPECT_EQ(greatest_common_denominator(7, 0), 7u);
    EXPECT_EQ(greatest_common_denominator(0, 7), 7u);
    EXPECT_EQ(round_to_mod16(607), 608u);
    EXPECT_EQ(round_to_mod16(1080), 1088u);  // halves go up
    EXPECT_EQ(round_to_mod16(1079), 1072u);
}

struct CropCase {
    VideoResolution in;
    unsigned a, b, c, d;
    VideoResolution out;
};

TEST(FindCropDimensions, WorkedExamples) {
    const CropCase cases[] = {
        {{1280, 720}, 4, 3, 3, 4, {960, 720}},    {{1280, 720}, 16, 9, 3, 4, {1280, 720}},
        {{640, 480}, 16, 9, 3, 4, {640, 360}},    {{720, 1280}, 16, 9, 3, 4, {720, 960}},
        {{641, 481}, 4, 3, 3, 4, {640, 480}},     {{640, 480}, 4, 3, 3, 4, {640, 480}},
        {{1920, 1080}, 4, 3, 3, 4, {1440, 1080}}, {{480, 640}, 4, 3, 3, 4, {480, 640}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_crop_dimensions(c.in, c.a, c.b, c.c, c.d), c.out)
            << c.in << " " << c.a << ":" << c.b;
    }
}

}  // namespace
}  // namespace zor::medialib
