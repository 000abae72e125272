// The NV12 and mirror row kernels against plain loops, at widths around the
// 16- and 32-byte blocks, with padded rows whose padding must stay as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zor/platform/ColorConversion.h"

namespace zor::platform {
namespace {

// Fills the destination planes before a conversion, so a write beyond the visible width shows up.
constexpr std::uint8_t kPad = 0xEE;

// Destination I420 planes with row steps wider than the image: for w = 16 a luma row takes 23
// bytes and a chroma row 13.
struct Planes {
    Planes(int w, int h)
        : w(w),
          h(h),
          ys(w + 7),
          cs(w / 2 + 5),
          y(ys * h, kPad),
          u(cs * (h / 2), kPad),
          v(cs * (h / 2), kPad) {}
    // Must stay declared ahead of the vectors: members are initialised in declaration order, and
    // the vectors' sizes are computed from ys and cs.
    int w, h, ys, cs;
    std::vector<std::uint8_t> y, u, v;
};

// An NV12 frame with a padded step and no two equal neighbours.
std::vector<std::uint8_t> Nv12(int w, int h, int step) {
    // h rows of luma followed by h / 2 rows of interleaved chroma, all with the same step.
    std::vector<std::uint8_t> f(static_cast<std::size_t>(step) * (h + h / 2));
    for (std::size_t i = 0; i < f.size(); ++i) {
        // Neighbouring bytes differ by 7 or 8 modulo 256, so a result shifted by one byte cannot
        // match.
        f[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    }
    return f;
}

class Nv12Widths : public ::testing::TestWithParam<int> {};

TEST_P(Nv12Widths, ConversionAndMirroredConversionMatchPlainLoops) {
    const int w = GetParam();
    const int h = 6;
    // Odd for each width (15 and 16 both give 19), so successive rows start at shifting
    // alignments.
    const int step = w + 3 + (w % 2);
    const auto f = Nv12(w, h, step);
    const std::uint8_t* uv = f.data() + step * h;
    for (const bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "plain");
        Planes p(w, h);
        // Both functions share a signature, so a single set of checks covers the two directions.
        const auto convert = mirror ? NV12ToI420Mirror_8u : NV12ToI420_8u;
        ASSERT_EQ(convert(f.data(), step, uv, step, p.y.data(), p.ys, p.u.data(), p.cs, p.v.data(),
                          p.cs, {w, h}),
                  0);
        for (int r = 0; r < h; ++r) {
            for (int x = 0; x < p.ys; ++x) {
                // Mirroring reads from the far end: with w = 17, output column 0 comes from input
                // column 16.
                const int from = mirror ? w - 1 - x : x;
                ASSERT_EQ(p.y[r * p.ys + x], x < w ? f[r * step + from] : kPad) << r << "," << x;
            }
        }
        // Rounds down, so an odd last column has no chroma of its own: 17 gives 8 samples, and
        // width 1 gives none, leaving the chroma rows all padding.
        const int cw = w / 2;
        for (int r = 0; r < h / 2; ++r) {
            for (int x = 0; x < p.cs; ++x) {
                // Mirroring reverses the order of the pairs but not the bytes inside one, or U and
                // V would swap. At w = 34, output 0 takes pair 16, which is bytes 32 and 33.
                const int pair = mirror ? cw - 1 - x : x;
                ASSERT_EQ(p.u[r * p.cs + x], x < cw ? uv[r * step + 2 * pair] : kPad)
                    << r << "," << x;
                ASSERT_EQ(p.v[r * p.cs + x], x < cw ? uv[r * step + 2 * pair + 1] : kPad)
                    << r << "," << x;
            }
        }
    }
}

TEST_P(Nv12Widths, InPlaceMirrorReversesTheWidthOnly) {
    const int w = GetParam();
    const int step = w + 5;
    const auto f = Nv12(w, 3, step);
    // The untouched f stays as the reference, since the mirror overwrites its own input. Columns
    // from w up to step must keep their source values.
    auto plane = f;
    MirrorPlaneInPlace_8u(plane.data(), step, w, 3);
    for (int r = 0; r < 3; ++r) {
        for (int x = 0; x < step; ++x) {
            ASSERT_EQ(plane[r * step + x], x < w ? f[r * step + w - 1 - x] : f[r * step + x])
                << r << "," << x;
        }
    }
}

// Widths below, at and just above multiples of 16 and 32 exercise the blocks and the leftover
// columns; 1922 is 60 blocks of 32 plus 2.
INSTANTIATE_TEST_SUITE_P(AroundTheBlocks, Nv12Widths,
                         ::testing::Values(1, 2, 15, 16, 17, 31, 32, 33, 34, 47, 63, 64, 66, 130,
                                           1922));

TEST(Nv12Conversion, BadArgumentsWriteNothing) {
    // 32 x 4 luma bytes put the chroma at offset 128, as used in the calls below.
    const auto f = Nv12(32, 4, 32);
    Planes p(32, 4);
    const auto before = p.y;
    for (const auto convert : {NV12ToI420_8u, NV12ToI420Mirror_8u}) {
        // A chroma row shorter than the width, and no chroma at all.
        EXPECT_LT(convert(f.data(), 32, f.data() + 128, 30, p.y.data(), p.ys, p.u.data(), p.cs,
                          p.v.data(), p.cs, {32, 4}),
                  0);
        EXPECT_LT(convert(f.data(), 32, nullptr, 32, p.y.data(), p.ys, p.u.data(), p.cs, p.v.data(),
                          p.cs, {32, 4}),
                  0);
        // The pointers and steps are valid here; only the zero width is wrong.
        EXPECT_LT(convert(f.data(), 32, f.data() + 128, 32, p.y.data(), p.ys, p.u.data(), p.cs,
                          p.v.data(), p.cs, {0, 4}),
                  0);
    }
    EXPECT_EQ(p.y, before);
}

}  // namespace
}  // namespace zor::platform
