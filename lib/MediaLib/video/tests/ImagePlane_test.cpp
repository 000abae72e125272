/*
 * Checks the plane and I420 image containers, the plane scalers and the colour conversions on
 * small pictures whose results can be worked out by hand. Images are allocated with padded rows,
 * filled or converted, and read back through their strides; scalers are first given sizes by an
 * init call, which may refuse them, and then run on raw planes. Much of the checking concerns
 * limits: refused sizes, memory that must stay untouched, and buffers that must be kept when they
 * are large enough.
 */
#include "zor/medialib/image_plane.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/video_conversions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zor::medialib {
namespace {

// One value per plane in the order Y, U, V.
const std::uint8_t kGrey[3] = {100, 50, 200};

TEST(ImagePlane, AllocatesRowsPaddedTo64Bytes) {
    image_plane_t plane;
    ASSERT_TRUE(plane.allocate(100, 7));
    // 100 bytes of pixels take two 64-byte units. Code that walks rows must step by the stride,
    // not the width.
    EXPECT_EQ(plane.stride, 128);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plane.data()) % 64, 0u);
    // Freeing returns every field to its empty state, so a freed plane reads as one of size zero.
    plane.free();
    EXPECT_EQ(plane.width, 0u);
    EXPECT_EQ(plane.height, 0u);
    EXPECT_EQ(plane.stride, 0);
    EXPECT_EQ(plane.data(), nullptr);
}

TEST(Yuv420Image, OddSizesLoseLastChromaColumnAndRow) {
    yuv420_image_t image;
    ASSERT_TRUE(image.allocate(641, 481));
    EXPECT_EQ(image.y.width, 641u);
    EXPECT_EQ(image.y.height, 481u);
    // Chroma sizes round down: 641 / 2 = 320 and 481 / 2 = 240. Formats that round up would have
    // 321 x 241.
    EXPECT_EQ(image.u.width, 320u);
    EXPECT_EQ(image.u.height, 240u);
    EXPECT_EQ(image.v.width, 320u);
    EXPECT_EQ(image.v.height, 240u);
}

TEST(Yuv420Image, FailedAllocationKeepsTheOldImage) {
    yuv420_image_t image;
    ASSERT_TRUE(image.allocate(64, 32));
    // An unchanged address proves that the old buffer was neither released nor replaced by the
    // refused calls.
    const std::uint8_t* y = image.y.data();
    EXPECT_FALSE(image.allocate(0, 480));
    EXPECT_FALSE(image.allocate(640, 0));
    EXPECT_EQ(image.y.data(), y);
    EXPECT_EQ(image.width(), 64u);
    EXPECT_EQ(image.u.width, 32u);
}

TEST(Yuv420Image, FillPastTheRightEdgeWritesNothing) {
    yuv420_image_t image;
    ASSERT_TRUE(image.allocate(16, 8));
    const std::uint8_t zero[3] = {0, 0, 0};
    // A known background first, so that any write by the refused fill below would be seen.
    ASSERT_TRUE(image.fill(zero, 0, 0, 16, 8));
    // 1 + 16 = 17 exceeds the width of 16. The whole fill is refused instead of being clipped to
    // the 15 columns that fit.
    EXPECT_FALSE(image.fill(kGrey, 1, 0, 16, 8));
    for (std::uint32_t r = 0; r < 8; ++r) {
        for (std::uint32_t c = 0; c < 16; ++c) {
            ASSERT_EQ(image.y.data()[r * image.y.stride + c], 0);
        }
    }
    // A size that would wrap a 32-bit sum is still refused.
    EXPECT_FALSE(image.fill(kGrey, 8, 0, 0xFFFFFFF8u, 1));
}

TEST(Yuv420Image, FillAtOddXCoversChromaFromHalfRoundedDown) {
    yuv420_image_t image;
    ASSERT_TRUE(image.allocate(16, 8));
    const std::uint8_t zero[3] = {0, 0, 0};
    ASSERT_TRUE(image.fill(zero, 0, 0, 16, 8));
    ASSERT_TRUE(image.fill(kGrey, 3, 1, 5, 5));  // chroma (1, 0) 2 x 2
    for (std::uint32_t r = 0; r < 4; ++r) {
        for (std::uint32_t c = 0; c < 8; ++c) {
            // Position and size are halved separately, each rounding down: x 3 / 2 = 1, y 1 / 2 =
            // 0, and 5 / 2 = 2 both ways. That gives columns 1 and 2 of rows 0 and 1.
            const bool inside = c >= 1 && c < 3 && r < 2;
            EXPECT_EQ(image.u.data()[r * image.u.stride + c], inside ? 50 : 0) << r << "," << c;
            EXPECT_EQ(image.v.data()[r * image.v.stride + c], inside ? 200 : 0) << r << "," << c;
        }
    }
    for (std::uint32_t r = 0; r < 8; ++r) {
        for (std::uint32_t c = 0; c < 16; ++c) {
            const bool inside = c >= 3 && c < 8 && r >= 1 && r < 6;
            EXPECT_EQ(image.y.data()[r * image.y.stride + c], inside ? 100 : 0);
        }
    }
}

TEST(Yuv420Image, ComposePointsABlockAtThePaddedPlanes) {
    yuv420_image_t image;
    ASSERT_TRUE(image.allocate(100, 50));
    YUV420Block block;
    // Only pointers and sizes go into the block, so the image has to stay allocated while the
    // block is used.
    image.compose(block);
    EXPECT_EQ(block.y, image.y.data());
    EXPECT_EQ(block.u, image.u.data());
    EXPECT_EQ(block.v, image.v.data());
    EXPECT_EQ(block.y_pitch, 128u);
    EXPECT_EQ(block.u_pitch, 64u);
    EXPECT_EQ(block.width, 100u);
    EXPECT_EQ(block.height, 50u);
}

TEST(Yuv420Image, CopiesFromNv12AndYuy2) {
    constexpr int w = 6;
    constexpr int h = 4;
    // NV12 chroma is interleaved at half height, 6 bytes in each of 2 rows; YUY2 takes two bytes
    // per pixel, 12 in each of 4 rows.
    std::vector<std::uint8_t> y(w * h), uv(w * h / 2), yuy2(w * h * 2);
    for (int i = 0; i < w * h; ++i) {
        y[i] = static_cast<std::uint8_t>(i * 7);
    }
    for (int r = 0; r < h / 2; ++r) {
        for (int c = 0; c < w / 2; ++c) {
            // U climbs from 10 and V falls from 200, so the ranges never meet and swapped planes
            // would fail.
            uv[r * w + 2 * c] = static_cast<std::uint8_t>(10 + r * 10 + c);
            uv[r * w + 2 * c + 1] = static_cast<std::uint8_t>(200 - r * 10 - c);
        }
    }
    for (int r = 0; r < h; ++r) {
        for (int p = 0; p < w / 2; ++p) {
            std::uint8_t* q = &yuy2[r * w * 2 + p * 4];
            q[0] = y[r * w + 2 * p];
            // Rows are made 20 apart so that averaging can be told from picking one row: at p = 0,
            // rows 0 and 1 hold 0 and 20, and the result must be 10.
            q[1] = static_cast<std::uint8_t>(r * 20 + p);  // Cb, rows averaged
            q[2] = y[r * w + 2 * p + 1];
            q[3] = static_cast<std::uint8_t>(100 + r);
        }
    }
    yuv420_image_t image;
    ASSERT_TRUE(image.allocate(w, h));
    ASSERT_TRUE(image.copy_from_nv12(y.data(), uv.data(), w, w));
    for (int r = 0; r < h / 2; ++r) {
        for (int c = 0; c < w / 2; ++c) {
            EXPECT_EQ(image.u.data()[r * image.u.stride + c], uv[r * w + 2 * c]);
            EXPECT_EQ(image.v.data()[r * image.v.stride + c], uv[r * w + 2 * c + 1]);
        }
    }
    // Reads the second row, which is right only if the copy moved by the padded stride in the
    // image and by the tight one in the source.
    EXPECT_EQ(image.y.data()[image.y.stride + 1], y[w + 1]);
    ASSERT_TRUE(image.copy_from_yuy2(yuy2.data(), w * 2));
    for (int r = 0; r < h / 2; ++r) {
        for (int c = 0; c < w / 2; ++c) {
            // Mean of rows 2r and 2r + 1, rounded: (80r + 2c + 20 + 1) / 2.
            EXPECT_EQ(image.u.data()[r * image.u.stride + c], (80 * r + 2 * c + 20 + 1) / 2);
            // V differs by one between rows, which tests the rounding: 100 and 101 give (201 + 1)
            // / 2 = 101, not 100.
            EXPECT_EQ(image.v.data()[r * image.v.stride + c], (200 + 4 * r + 1 + 1) / 2);
        }
    }
    EXPECT_EQ(image.y.data()[3 * image.y.stride + 5], y[3 * w + 5]);
    // A missing plane makes the copy report failure, not crash.
    EXPECT_FALSE(image.copy_from_nv12(nullptr, uv.data(), w, w));
}

TEST(PlaneResampler, SupersamplerNeedsAStrictReduction) {
    plane_supersampler_t super;
    // Both axes must shrink. Keeping either the width or the height is refused, and one pixel less
    // on each is enough.
    EXPECT_FALSE(super.init(320, 180, 320, 90));
    EXPECT_FALSE(super.init(320, 180, 160, 180));
    EXPECT_TRUE(super.init(320, 180, 319, 179));
    plane_resampler_t general;
    // The same 320-wide target that the super-sampler refused; callers can turn to this type when
    // an axis does not shrink.
    EXPECT_TRUE(general.init(320, 180, 320, 90, kInterpolationLinear));
    EXPECT_TRUE(general.init(320, 180, 320, 90, kInterpolationCubicSmoothEdge));
    EXPECT_FALSE(general.init(320, 180, 320, 90, 7));  // no such mode
    EXPECT_FALSE(general.init(0, 180, 320, 90, kInterpolationLinear));
}

TEST(PlaneResampler, SharedBufferEndsAtTheLargerNeed) {
    auto shared = std::make_shared<resampler_buffer_t>();
    plane_resampler_t small;
    plane_resampler_t large;
    ASSERT_TRUE(small.init(64, 36, 32, 18, kInterpolationLanczos, shared));
    const int smallNeed = shared->size;
    // Measures the larger need with a buffer of its own, leaving the shared one as the small job
    // set it.
    plane_resampler_t alone;
    ASSERT_TRUE(alone.init(1280, 720, 640, 360, kInterpolationLanczos));
    const int largeNeed = alone.buffer->size;
    ASSERT_GT(largeNeed, smallNeed);
    // The shared buffer grows here. Both resamplers hold the same buffer object, so the small one
    // follows the change without being set up again.
    ASSERT_TRUE(large.init(1280, 720, 640, 360, kInterpolationLanczos, shared));
    EXPECT_EQ(shared->size, largeNeed);
    const std::uint8_t* kept = shared->buffer.get();
    // The smaller job again: the buffer is kept as it is.
    ASSERT_TRUE(small.init(64, 36, 32, 18, kInterpolationLanczos, shared));
    EXPECT_EQ(shared->size, largeNeed);
    EXPECT_EQ(shared->buffer.get(), kept);
    // Compares the shared pointers: both resamplers refer to one buffer object, not to two of
    // equal size.
    EXPECT_EQ(small.buffer, large.buffer);
    EXPECT_DOUBLE_EQ(large.x_factor, 0.5);
    EXPECT_DOUBLE_EQ(small.y_factor, 0.5);
}

TEST(PlaneResampler, ReallocateKeepsALargeEnoughBuffer) {
    resampler_buffer_t buffer;
    EXPECT_FALSE(buffer.reallocate(0));  // nothing held, nothing to allocate
    EXPECT_EQ(buffer.size, 0);
    ASSERT_TRUE(buffer.reallocate(100));
    const std::uint8_t* first = buffer.buffer.get();
    // A request within the present size succeeds without touching the memory, so the size stays
    // 100 and the address stays the same.
    EXPECT_TRUE(buffer.reallocate(50));
    EXPECT_EQ(buffer.size, 100);
    EXPECT_EQ(buffer.buffer.get(), first);
    ASSERT_TRUE(buffer.reallocate(4096));
    EXPECT_EQ(buffer.size, 4096);
}

// A solid plane stays solid through every method, enlarging and reducing,
// at odd and even sizes, the compositor's 640x480 -> 240x180 among them.
// One exception, libyuv's own: an exact 3/8 reduction takes its box path,
// which scales sums by (65536 / 9) >> 16 and so truncates, reading 82 back
// as 81. Bilinear there is allowed one low, and nothing else.
struct FlatCase {
    // Source width and height, then target width and height.
    std::uint32_t sw, sh, dw, dh;
    // True when both axes shrink to exactly 3/8, as 640x480 to 240x180 or 176x144 to 66x54.
    bool libyuvThreeEighths;
};
// Near misses stand beside the exact ratio: 641x481 to 240x180 and 640x480 to 239x179 must be
// exact. 97x61 to 203x45 enlarges one axis while reducing the other.
const FlatCase kFlatCases[] = {
    {97, 61, 203, 45, false},    {640, 480, 240, 180, true},  {320, 240, 120, 90, true},
    {640, 480, 320, 240, false}, {640, 480, 480, 360, false}, {1280, 720, 640, 360, false},
    {641, 481, 240, 180, false}, {640, 480, 239, 179, false}, {176, 144, 66, 54, true},
    {160, 90, 320, 180, false},  {33, 17, 7, 5, false},
};

TEST(PlaneResampler, FlatPlanesStayFlatForEveryMethod) {
    constexpr std::int32_t kModes[] = {kInterpolationLinear, kInterpolationLanczos,
                                       kInterpolationCubicSmoothEdge};
    // Both ends of the byte range, the studio limits 16 and 235, the middle, and 82, where the
    // truncation shows: 9 * 82 * 7281 / 65536 is 81.99, which cuts to 81.
    constexpr std::uint8_t kValues[] = {0, 16, 82, 128, 235, 255};
    for (const FlatCase& c : kFlatCases) {
        for (std::uint8_t value : kValues) {
            std::vector<std::uint8_t> src(c.sw * c.sh, value), dst(c.dw * c.dh, 0);
            for (std::int32_t mode : kModes) {
                plane_resampler_t r;
                ASSERT_TRUE(r.init(c.sw, c.sh, c.dw, c.dh, mode));
                ASSERT_TRUE(r.resample(src.data(), static_cast<std::int32_t>(c.sw), dst.data(),
                                       static_cast<std::int32_t>(c.dw)));
                const int low =
                    mode == kInterpolationLinear && c.libyuvThreeEighths && value > 0 ? 1 : 0;
                for (std::uint8_t v : dst) {
                    // A result above the source value fails whatever the allowance, so overshoot
                    // is caught for each method.
                    ASSERT_TRUE(v <= value && value - v <= low)
                        << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " mode " << mode
                        << " value " << int(value) << " read " << int(v);
                }
            }
            // The super-sampler refuses sizes that grow on an axis, so 97x61 to 203x45 and 160x90
            // to 320x180 are left out.
            if (c.dw < c.sw && c.dh < c.sh) {
                plane_supersampler_t s;
                ASSERT_TRUE(s.init(c.sw, c.sh, c.dw, c.dh));
                ASSERT_TRUE(s.supersample(src.data(), static_cast<std::int32_t>(c.sw), dst.data(),
                                          static_cast<std::int32_t>(c.dw)));
                for (std::uint8_t v : dst) {
                    ASSERT_EQ(v, value)
                        << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " supersample";
                }
            }
        }
    }
}

TEST(PlaneResampler, SupersamplerAveragesWholeAndPartialPixels) {
    // 3 -> 2 across: outputs cover [0, 1.5) and [1.5, 3).
    const std::uint8_t src[2 * 3] = {0, 90, 180, 0, 90, 180};
    std::uint8_t dst[1 * 2] = {};
    plane_supersampler_t s;
    // Two rows become one because the height must shrink too. The rows are equal, so averaging
    // them leaves the result to the horizontal weights.
    ASSERT_TRUE(s.init(3, 2, 2, 1));
    ASSERT_TRUE(s.supersample(src, 3, dst, 2));
    EXPECT_EQ(dst[0], 30);   // (0 + 0.5 * 90) / 1.5
    EXPECT_EQ(dst[1], 150);  // (0.5 * 90 + 180) / 1.5
}

TEST(ResizePlane, OneShotResizeAndCopy) {
    std::vector<std::uint8_t> src(40 * 20), dst(20 * 10, 0);
    for (int i = 0; i < 40 * 20; ++i) {
        src[i] = static_cast<std::uint8_t>((i % 40) * 6);
    }
    EXPECT_TRUE(resize_plane(src.data(), 40, 40, 20, dst.data(), 20, 20, 10, true));
    EXPECT_TRUE(resize_plane(src.data(), 40, 40, 20, dst.data(), 20, 20, 10, false));
    // Looks at the second call's output. The source row climbs from 0 to 234, so the order of its
    // ends must survive the reduction.
    EXPECT_LT(dst[0], dst[19]);
    EXPECT_FALSE(resize_plane(src.data(), 40, 0, 20, dst.data(), 20, 20, 10, false));

    std::vector<std::uint8_t> canvas(8 * 8, 0);
    const std::uint8_t patch[2 * 3] = {1, 2, 3, 4, 5, 6};
    // Places a 3x2 patch at column 4, row 5 of an 8-wide canvas: its first byte lands at 45, its
    // last at 54, and byte 44 just left of it stays 0.
    EXPECT_TRUE(copy_plane(patch, 3, 3, 2, canvas.data(), 8, 4, 5));
    EXPECT_EQ(canvas[5 * 8 + 4], 1);
    EXPECT_EQ(canvas[6 * 8 + 6], 6);
    EXPECT_EQ(canvas[5 * 8 + 3], 0);
    EXPECT_FALSE(copy_plane(nullptr, 3, 3, 2, canvas.data(), 8, 4, 5));
}

// Row lengths of the mended RGB layouts: three bytes for RGB24, four for
// ARGB with alpha 255; nothing past the row.
TEST(VideoConversions, RgbRowsHoldThreeAndFourBytesPerPixel) {
    const std::uint8_t y[2 * 2] = {235, 235, 235, 235};
    const std::uint8_t u[1] = {128};
    const std::uint8_t v[1] = {128};
    std::uint8_t rgb24[2 * 8];
    // A marker byte that no correct pixel here yields, so writes past the pixels become visible.
    std::memset(rgb24, 0xAA, sizeof rgb24);
    // Two pixels fill 6 of the 8 bytes in a row; bytes 6 and 7 are spare. Y 235 with neutral
    // chroma 128 is full white, 255 in each component.
    ASSERT_EQ(I420ToRGB24(y, 2, u, 1, v, 1, rgb24, 8, 2, 2), 0);
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(rgb24[r * 8 + i], 255);
        }
        EXPECT_EQ(rgb24[r * 8 + 6], 0xAA);
    }
    std::uint8_t argb[2 * 10];
    std::memset(argb, 0xAA, sizeof argb);
    ASSERT_EQ(I420ToARGB(y, 2, u, 1, v, 1, argb, 10, 2, 2), 0);
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 8; ++i) {
            // White and opaque alpha are both 255, so all 8 pixel bytes can be checked alike; byte
            // 8 is the first spare one.
            EXPECT_EQ(argb[r * 10 + i], 255);
        }
        EXPECT_EQ(argb[r * 10 + 8], 0xAA);
    }
    EXPECT_NE(I420ToARGB(y, 2, u, 1, v, 1, argb, 7, 2, 2), 0);  // row step too short
}

// BT.601 studio range (ITU-R BT.601 Y = 16 + 219 Y', C = 128 + 224 C').
struct ColourCase {
    std::uint8_t r, g, b;
    std::uint8_t y, u, v;
};
// Grey 128 gives 16 + 219 * 128 / 255 = 125.9, hence 126, with both chroma values at their centre
// of 128.
const ColourCase kColours[] = {
    {0, 0, 0, 16, 128, 128},  {255, 255, 255, 235, 128, 128}, {255, 0, 0, 82, 90, 240},
    {0, 255, 0, 145, 54, 34}, {0, 0, 255, 41, 240, 110},      {128, 128, 128, 126, 128, 128},
};

TEST(VideoConversions, RgbToI420FollowsBt601StudioRange) {
    for (const ColourCase& c : kColours) {
        // A 2x2 picture in one colour: its single chroma sample averages four equal pixels, so the
        // table's value applies directly.
        std::uint8_t bgra[4 * 4], bgr[4 * 3], rgb565[4 * 2];
        for (int i = 0; i < 4; ++i) {
            bgra[4 * i] = c.b;
            bgra[4 * i + 1] = c.g;
            bgra[4 * i + 2] = c.r;
            // Alpha is zero here and must have no influence on the result.
            bgra[4 * i + 3] = 0;
            bgr[3 * i] = c.b;
            bgr[3 * i + 1] = c.g;
            bgr[3 * i + 2] = c.r;
            const unsigned w = ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
            // The word is stored low byte first. Pure red is 0xF800, stored as 00 then F8.
            rgb565[2 * i] = static_cast<std::uint8_t>(w);
            rgb565[2 * i + 1] = static_cast<std::uint8_t>(w >> 8);
        }
        std::uint8_t y[4], u[1], v[1];
        ASSERT_EQ(ARGBToI420(bgra, 8, y, 2, u, 1, v, 1, 2, 2), 0);
        EXPECT_NEAR(y[0], c.y, 1);
        EXPECT_NEAR(u[0], c.u, 1);
        EXPECT_NEAR(v[0], c.v, 1);
        ASSERT_EQ(RGB24ToI420(bgr, 6, y, 2, u, 1, v, 1, 2, 2), 0);
        EXPECT_NEAR(y[3], c.y, 1);
        EXPECT_NEAR(u[0], c.u, 1);
        ASSERT_EQ(RGB565ToI420(rgb565, 4, y, 2, u, 1, v, 1, 2, 2), 0);
        // 5 and 6 bits lose up to 7 / 255 of a component.
        EXPECT_NEAR(y[0], c.y, 3);
        EXPECT_NEAR(v[0], c.v, 4);
        std::uint8_t back[4 * 4];
        // The way back starts from the table, not from the conversion above, so an error in one
        // direction cannot cancel one in the other.
        const std::uint8_t cy[4] = {c.y, c.y, c.y, c.y};
        const std::uint8_t cu[1] = {c.u};
        const std::uint8_t cv[1] = {c.v};
        ASSERT_EQ(I420ToARGB(cy, 2, cu, 1, cv, 1, back, 8, 2, 2), 0);
        // A rounding step of one in Y or chroma is scaled up on the way to RGB, hence the wider
        // allowance of 2.
        EXPECT_NEAR(back[0], c.b, 2);
        EXPECT_NEAR(back[1], c.g, 2);
        EXPECT_NEAR(back[2], c.r, 2);
        EXPECT_EQ(back[3], 255);
    }
}

TEST(VideoConversions, RefusesNullPlanesAndEmptySizes) {
    // One buffer can serve as every plane, input and output, because each call has to refuse
    // before converting.
    std::uint8_t buf[64] = {};
    EXPECT_NE(NV12ToI420(nullptr, 4, buf, 4, buf, 4, buf, 2, buf, 2, 4, 4), 0);
    EXPECT_NE(ARGBToI420(buf, 16, buf, 4, buf, 2, buf, 2, 0, 4), 0);
    EXPECT_NE(YUY2ToI420(buf, 4, buf, 4, buf, 2, buf, 2, 4, 4), 0);  // step < 8
    // The planes and steps fit a 4x4 picture, leaving the negative height as the reason to refuse.
    // libyuv reads a negative height as a picture to be flipped; these functions do not.
    EXPECT_NE(I420ToRGB565(buf, 4, buf, 2, buf, 2, buf, 8, 4, -4), 0);
}

}  // namespace
}  // namespace zor::medialib
