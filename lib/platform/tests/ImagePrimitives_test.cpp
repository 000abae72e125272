/*
 * Runs the 8-bit down-sampling and colour conversion routines on tiny pictures whose results can
 * be worked out by hand, and compares the output byte for byte. Row steps are given apart from the
 * picture size, so padding and steps that are too short can be tried.
 */
#include "zor/platform/ImagePrimitives.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zor::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bias added before halving goes 0, 1, 0 along a row and starts anew on the next: (10+11+0)>>1
// = 10 and (20+21+1)>>1 = 21, then (1+2+0)>>1 = 1.
TEST(ImagePrimitives, HorizontalDownSamplingAlternatesTheBias) {
    // Two rows of 5 (step 8): the odd last column pairs with itself.
    const Bytes in{10, 11, 20, 21, 30, 0, 0, 0, 1, 2, 3, 4, 255, 0, 0, 0};
    // The fill shows that the fourth byte of each output row, beyond the width of 3, is not
    // written.
    Bytes out(2 * 4, 0xEE);
    ASSERT_EQ(
        SampleDownH2V1_JPEG_8u_C1R(in.data(), 8, IppiSize{5, 2}, out.data(), 4, IppiSize{3, 2}),
        kSignalOk);
    EXPECT_EQ(out, (Bytes{10, 21, 30, 0xEE, 1, 4, 255, 0xEE}));
    // Five columns need three output columns, so a width of 2 is refused.
    EXPECT_EQ(
        SampleDownH2V1_JPEG_8u_C1R(in.data(), 8, IppiSize{5, 2}, out.data(), 4, IppiSize{2, 2}),
        kSignalSizeError);
    EXPECT_EQ(
        SampleDownH2V1_JPEG_8u_C1R(in.data(), 4, IppiSize{5, 2}, out.data(), 4, IppiSize{3, 2}),
        kSignalStepError);
}

TEST(ImagePrimitives, TwoByTwoDownSamplingAlternatesTheBias) {
    // 3 x 3: the last row and column repeat.
    const Bytes in{1, 2, 7, 3, 4, 9, 100, 101, 250};
    // The bias goes 1, 2 and restarts on each row: the third sum is 403>>2 = 100, where a bias of
    // 2 would give 101.
    Bytes out(4, 0);
    ASSERT_EQ(
        SampleDownH2V2_JPEG_8u_C1R(in.data(), 3, IppiSize{3, 3}, out.data(), 2, IppiSize{2, 2}),
        kSignalOk);
    // (1+2+3+4+1)>>2, (7+7+9+9+2)>>2, (100+101+100+101+1)>>2, (250*4+2)>>2
    EXPECT_EQ(out, (Bytes{2, 8, 100, 250}));
}

TEST(ImagePrimitives, FourTwoTwoToFourTwoZero) {
    // 4 x 3 picture: chroma 2 x 3 in, 2 x 2 out.
    const Bytes y{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Bytes cb{10, 20, 11, 22, 50, 60};
    const Bytes cr{200, 100, 201, 101, 0, 255};
    Bytes oy(12), ocb(4), ocr(4);
    const std::uint8_t* src[3] = {y.data(), cb.data(), cr.data()};
    std::uint8_t* dst[3] = {oy.data(), ocb.data(), ocr.data()};
    const int srcStep[3] = {4, 2, 2};
    const int dstStep[3] = {4, 2, 2};
    ASSERT_EQ(YCbCr422ToYCbCr420_8u_P3R(src, srcStep, dst, dstStep, IppiSize{4, 3}), kSignalOk);
    EXPECT_EQ(oy, y);
    // Rows 0 and 1 are averaged with halves rounded up, (10+11+1)>>1 = 11; the third row has no
    // partner and keeps its values.
    EXPECT_EQ(ocb, (Bytes{11, 21, 50, 60}));
    EXPECT_EQ(ocr, (Bytes{201, 101, 0, 255}));
}

TEST(ImagePrimitives, Bt601FullRangeToRgb) {
    struct {
        std::uint8_t y, cb, cr;
        std::uint8_t r, g, b;
    } const cases[] = {
        {128, 128, 128, 128, 128, 128},  // grey
        {0, 128, 128, 0, 0, 0},         {255, 128, 128, 255, 255, 255},
        {76, 85, 255, 254, 0, 0},   // red
        {150, 44, 21, 0, 255, 1},   // green
        {29, 255, 107, 0, 0, 254},  // blue
    };
    for (const auto& c : cases) {
        // A 3 x 1 picture of one colour: two chroma samples.
        const Bytes y(3, c.y);
        const Bytes cb(2, c.cb);
        const Bytes cr(2, c.cr);
        const std::uint8_t* src[3] = {y.data(), cb.data(), cr.data()};
        const int steps[3] = {3, 2, 2};
        Bytes rgb(9, 0);
        ASSERT_EQ(YUV420ToRGB_8u_P3C3R(src, steps, rgb.data(), 9, IppiSize{3, 1}), kSignalOk);
        for (int i = 0; i < 3; ++i) {
            // The third pixel takes the second chroma sample. The cast prints the luma as a
            // number, not as a character.
            EXPECT_EQ(rgb[3 * i], c.r) << int(c.y);
            EXPECT_EQ(rgb[3 * i + 1], c.g) << int(c.y);
            EXPECT_EQ(rgb[3 * i + 2], c.b) << int(c.y);
        }
    }
    const Bytes p(4, 0);
    const std::uint8_t* src[3] = {p.data(), p.data(), p.data()};
    const int steps[3] = {2, 1, 1};
    Bytes rgb(12);
    // Two RGB pixels take 6 bytes, so a step of 5 is too short.
    EXPECT_EQ(YUV420ToRGB_8u_P3C3R(src, steps, rgb.data(), 5, IppiSize{2, 2}), kSignalStepError);
}

}  // namespace
}  // namespace zor::platform
