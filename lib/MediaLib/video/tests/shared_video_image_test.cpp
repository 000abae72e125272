/*
 * Tests an I420 picture type: creation, whole and masked copies, borders, and shrink_to, which
 * crops or scales one picture into a rectangle of another. Sources are mostly filled by Gradient,
 * so a sample's value tells its position, and the checks read samples back through Y, U and V.
 * With caching on, shrink_to hangs the scaled copies in a list on the source, so a draw then
 * changes the source as well as the target. The threaded test therefore takes the source's
 * cache_lock before it walks that list.
 */
#include "zor/medialib/shared_video_image.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

namespace zor::medialib {
namespace {

using Image = std::unique_ptr<shared_video_image>;

// Steps by the pitch, which can exceed the width: a 100 pixel row takes 128 bytes. Coordinates are
// not checked.
std::uint8_t Y(const shared_video_image& i, int x, int y) {
    return i.y[y * i.y_pitch + x];
}
// Takes chroma coordinates, half of the luma ones: luma pixel (8, 4) has its colour at (4, 2).
std::uint8_t U(const shared_video_image& i, int x, int y) {
    return i.u[y * i.u_pitch + x];
}
std::uint8_t V(const shared_video_image& i, int x, int y) {
    return i.v[y * i.v_pitch + x];
}

// Fills every sample with a value of its position, so crops and scales show.
void Gradient(shared_video_image& image) {
    for (std::uint32_t r = 0; r < image.height; ++r) {
        for (std::uint32_t c = 0; c < image.width; ++c) {
            // Values wrap at 256, so positions far apart can share one: columns 0 and 256 of a row
            // are equal.
            image.y[r * image.y_pitch + c] = static_cast<std::uint8_t>(c + 2 * r);
        }
    }
    for (std::uint32_t r = 0; r < image.height / 2; ++r) {
        for (std::uint32_t c = 0; c < image.width / 2; ++c) {
            // U holds the column and V the row, so a mix-up of the two planes or of the axes
            // shows.
            image.u[r * image.u_pitch + c] = static_cast<std::uint8_t>(c);
            image.v[r * image.v_pitch + c] = static_cast<std::uint8_t>(r);
        }
    }
}

TEST(SharedVideoImage, CreateDescribesAnI420PictureOverItsOwnPlanes) {
    Image image = shared_video_image::create(100, 50, VideoMedia::SCREEN);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->media().pixel_format, VideoMedia::YV12);
    EXPECT_EQ(image->media().color_kind, VideoMedia::COLOR_YUV);
    // media() describes the picture without padding, 100 * 50 * 3 / 2 = 7500 bytes, while the
    // image's own pitches and length include it.
    EXPECT_EQ(image->media().y_pitch, 100u);
    EXPECT_EQ(image->media().u_pitch, 50u);
    EXPECT_EQ(image->media().size, 7500u);
    EXPECT_EQ(image->media().clock_rate, 90000u);
    EXPECT_EQ(image->media().ticks_per_frame, 3003u);
    EXPECT_EQ(image->source_type, VideoMedia::SCREEN);
    EXPECT_EQ(image->y_pitch, 128u);
    EXPECT_EQ(image->u_pitch, 64u);
    // Luma takes 50 rows of 128 bytes. The two chroma planes take 25 rows of 64 each, which is 25
    // rows of 128 together: 9600 in all.
    EXPECT_EQ(image->length, 50u * 128 + 25u * 128);
    // A zero side gives no image at all.
    EXPECT_FALSE(shared_video_image::create(0, 50, VideoMedia::LIVE));
}

TEST(SharedVideoImage, ColoursAreStudioBlackAndCharcoal) {
    EXPECT_EQ(shared_video_image::black_color[0], 16);
    EXPECT_EQ(shared_video_image::black_color[1], 128);
    EXPECT_EQ(shared_video_image::black_color[2], 128);
    EXPECT_EQ(shared_video_image::charcoal_grey_color[0], 32);
    EXPECT_EQ(shared_video_image::charcoal_grey_color[1], 128);
}

TEST(SharedVideoImage, WholeCopiesNeedTheSameSize) {
    Image a = shared_video_image::create(64, 32, VideoMedia::LIVE);
    Image b = shared_video_image::create(64, 32, VideoMedia::LIVE);
    Image c = shared_video_image::create(66, 32, VideoMedia::LIVE);
    Gradient(*a);
    zor::net::test::LogCapture log("shared_video_image", zor::log::Priority::Error);
    EXPECT_TRUE(a->copy_to(b));
    // Gradient puts 10 + 2 * 3 = 16 at this place.
    EXPECT_EQ(Y(*b, 10, 3), 16);
    EXPECT_EQ(V(*b, 3, 7), 7);
    EXPECT_FALSE(a->copy_to(c));
    // A size mismatch is refused without an error message. This has to be checked before the next
    // call, which does log one.
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_FALSE(a->copy_to(Image()));
    EXPECT_EQ(log.Count("copy_to() : empty destination"), 1u);
    EXPECT_FALSE(c->copy_from(*a));
    EXPECT_TRUE(b->copy_from(*a));
}

TEST(SharedVideoImage, MaskedRectangleCopy) {
    Image src = shared_video_image::create(16, 8, VideoMedia::LIVE);
    Image dst = shared_video_image::create(16, 8, VideoMedia::LIVE);
    Gradient(*src);
    // Black gives known values, 16 for luma and 128 for chroma, so samples the copy leaves alone
    // can be recognised.
    ASSERT_TRUE(dst->fill_back_color(0, 0, 16, 8, shared_video_image::black_color));
    // Luma mask of zeros, chroma mask of ones: only the colour moves.
    std::vector<std::uint8_t> mask(4 * 4 + 2 * 2, 0);
    // The mask has a byte for each luma sample and then one for each chroma position, 16 + 4 here.
    // U and V share the chroma part.
    std::fill(mask.begin() + 16, mask.end(), 1);
    ASSERT_TRUE(src->copy_to(4, 2, 4, 4, dst, 8, 4, mask.data()));
    // The source has 4 + 2 * 2 = 8 here, so 16 shows that the zero luma mask held the copy back.
    EXPECT_EQ(Y(*dst, 8, 4), 16);
    EXPECT_EQ(U(*dst, 4, 2), U(*src, 2, 1));
    EXPECT_EQ(V(*dst, 5, 3), V(*src, 3, 2));
    // One chroma column left of the rectangle, so it must keep the black value.
    EXPECT_EQ(U(*dst, 3, 2), 128);
    // All ones: the whole rectangle.
    std::fill(mask.begin(), mask.end(), 1);
    ASSERT_TRUE(src->copy_to(4, 2, 4, 4, dst, 8, 4, mask.data()));
    // The last pixel of the rectangle, 3 right and 3 down from its corner in both pictures.
    EXPECT_EQ(Y(*dst, 11, 7), Y(*src, 7, 5));
    // Without a mask, and a rectangle past the destination is refused.
    ASSERT_TRUE(src->copy_to(0, 0, 2, 2, dst, 0, 0));
    EXPECT_EQ(Y(*dst, 1, 1), Y(*src, 1, 1));
    EXPECT_FALSE(src->copy_to(0, 0, 10, 4, dst, 8, 0));
}

TEST(SharedVideoImage, BorderNeedsRoomInside) {
    Image image = shared_video_image::create(32, 32, VideoMedia::LIVE);
    ASSERT_TRUE(image->fill_back_color(0, 0, 32, 32, shared_video_image::black_color));
    // Thickness 2 on 4 x 10 leaves no inside: nothing is drawn.
    EXPECT_FALSE(image->add_border(0, 0, 4, 10, 2, shared_video_image::charcoal_grey_color));
    // Still black: a refused border must not leave a part of itself behind.
    EXPECT_EQ(Y(*image, 0, 0), 16);
    EXPECT_EQ(Y(*image, 3, 9), 16);
    const std::uint8_t white[3] = {235, 128, 128};
    // Covers columns 4 to 23 and rows 4 to 15. With thickness 2 the untouched inside starts at (6,
    // 6), and column 24 is the first one outside.
    ASSERT_TRUE(image->add_border(4, 4, 20, 12, 2, white));
    EXPECT_EQ(Y(*image, 4, 4), 235);
    EXPECT_EQ(Y(*image, 23, 15), 235);
    EXPECT_EQ(Y(*image, 6, 6), 16);  // inside stays
    EXPECT_EQ(Y(*image, 5, 10), 235);
    EXPECT_EQ(Y(*image, 24, 10), 16);
}

TEST(SharedVideoImage, NearSizedSourcesAreCroppedNotScaled) {
    Image target = shared_video_image::create(640, 360, VideoMedia::LIVE);
    // Only 4 pixels larger each way, which is still cropped from the top left corner, so samples
    // match at equal coordinates. One more pixel of width, as in the 645 wide picture below, makes
    // it scale.
    Image near = shared_video_image::create(644, 364, VideoMedia::LIVE);
    Gradient(*near);
    ASSERT_TRUE(target->shrink_to(*near, 0, 0, 640, 360, false, false, nullptr));
    EXPECT_EQ(Y(*target, 639, 0), Y(*near, 639, 0));
    EXPECT_EQ(Y(*target, 100, 359), Y(*near, 100, 359));
    EXPECT_EQ(U(*target, 319, 0), U(*near, 319, 0));
    Image far = shared_video_image::create(645, 364, VideoMedia::LIVE);
    Gradient(*far);
    ASSERT_TRUE(target->shrink_to(*far, 0, 0, 640, 360, false, false, nullptr));
    EXPECT_NE(Y(*target, 320, 0), Y(*far, 320, 0));  // scaled: 645 -> 640
}

TEST(SharedVideoImage, CachedDrawsScaleOncePerSize) {
    Image target = shared_video_image::create(1280, 720, VideoMedia::LIVE);
    Image source = shared_video_image::create(1280, 720, VideoMedia::STORED);
    Gradient(*source);
    // Working memory for the scaler, shared by the draws of this test.
    auto buffer = std::make_shared<resampler_buffer_t>();
    ASSERT_TRUE(target->shrink_to(*source, 0, 0, 640, 360, false, true, buffer));
    ASSERT_TRUE(source->cache);
    // Kept as a bare pointer to compare identity later. It stays valid because the list keeps this
    // copy when new sizes are added.
    const auto* first = source->cache.get();
    EXPECT_EQ(first->width, 640u);
    EXPECT_EQ(first->source_type, VideoMedia::STORED);
    ASSERT_TRUE(target->shrink_to(*source, 640, 360, 640, 360, false, true, buffer));
    // The cache goes by size, not by position: the second draw lands elsewhere but uses the same
    // copy.
    EXPECT_EQ(source->cache.get(), first);
    EXPECT_FALSE(first->cache);
    EXPECT_EQ(Y(*target, 640 + 100, 360 + 50), Y(*target, 100, 50));
    ASSERT_TRUE(target->shrink_to(*source, 0, 360, 320, 180, false, true, buffer));
    ASSERT_TRUE(source->cache);
    EXPECT_EQ(source->cache->width, 320u);
    // The new size goes to the front and the earlier copy follows it.
    EXPECT_EQ(source->cache->cache.get(), first);
    // Without the flag nothing is added.
    ASSERT_TRUE(target->shrink_to(*source, 0, 0, 400, 200, false, false, buffer));
    EXPECT_EQ(source->cache->width, 320u);
}

// Two compositors on their own threads draw one frame at the same sizes:
// the frame's list gets one copy per size and both pictures come out as an
// uncached draw does.
TEST(SharedVideoImage, TwoThreadsShareOneFramesCache) {
    Image source = shared_video_image::create(320, 180, VideoMedia::STORED);
    ASSERT_TRUE(source);
    Gradient(*source);
    struct Size {
        int w;
        int h;
    };
    const Size sizes[] = {{160, 90}, {96, 54}, {240, 136}};

    // Drawn without the cache and in the same order of sizes, as the result the two threads must
    // reproduce.
    Image reference = shared_video_image::create(320, 180, VideoMedia::LIVE);
    ASSERT_TRUE(reference);
    for (const Size& s : sizes) {
        ASSERT_TRUE(reference->shrink_to(*source, 0, 0, s.w, s.h, false, false, nullptr));
    }

    Image targets[2] = {shared_video_image::create(320, 180, VideoMedia::LIVE),
                        shared_video_image::create(320, 180, VideoMedia::LIVE)};
    ASSERT_TRUE(targets[0] && targets[1]);
    // Each thread writes only its own element and its own target; the source is the one picture
    // they share.
    bool drawn[2] = {true, true};
    std::latch start(2);
    auto draw = [&](int t) {
        auto buffer = std::make_shared<resampler_buffer_t>();
        // Neither thread draws before both have arrived, so that their first draws can meet on an
        // empty cache.
        start.arrive_and_wait();
        for (int round = 0; round < 5; ++round) {
            for (const Size& s : sizes) {
                // The draw stands left of the &&, so it still runs after an earlier one has
                // failed.
                drawn[t] =
                    targets[t]->shrink_to(*source, 0, 0, s.w, s.h, false, true, buffer) && drawn[t];
            }
        }
    };
    std::thread first(draw, 0);
    std::thread second(draw, 1);
    first.join();
    second.join();
    EXPECT_TRUE(drawn[0]);
    EXPECT_TRUE(drawn[1]);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> copies;
    {
        std::lock_guard lock(source->cache_lock);
        for (const yuv420_block_with_cache* c = source->cache.get(); c != nullptr;
             c = c->cache.get()) {
            copies.emplace_back(c->width, c->height);
        }
    }
    // Which thread adds which size first varies from run to run, so the list is sorted before it
    // is compared.
    std::sort(copies.begin(), copies.end());
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {96, 54}, {160, 90}, {240, 136}};
    // A size cached twice would appear as an additional entry and fail here.
    EXPECT_EQ(copies, expected);
    for (const Image& target : targets) {
        // Every size is drawn at (0, 0) and 240 x 136 comes last, covering the smaller ones, so
        // this area holds that size's result.
        for (int r = 0; r < 136; ++r) {
            for (int c = 0; c < 240; ++c) {
                ASSERT_EQ(Y(*target, c, r), Y(*reference, c, r)) << c << "," << r;
            }
        }
        for (int r = 0; r < 68; ++r) {
            for (int c = 0; c < 120; ++c) {
                ASSERT_EQ(U(*target, c, r), U(*reference, c, r)) << c << "," << r;
                ASSERT_EQ(V(*target, c, r), V(*reference, c, r)) << c << "," << r;
            }
        }
    }
}

TEST(SharedVideoImage, SupersampleFlagOnlyReduces) {
    Image small = shared_video_image::create(320, 180, VideoMedia::LIVE);
    Gradient(*small);
    Image bilinear = shared_video_image::create(640, 360, VideoMedia::LIVE);
    Image flagged = shared_video_image::create(640, 360, VideoMedia::LIVE);
    // The picture is enlarged here, where the flag must have no effect, so both targets have to
    // match.
    ASSERT_TRUE(bilinear->shrink_to(*small, 0, 0, 640, 360, false, false, nullptr));
    ASSERT_TRUE(flagged->shrink_to(*small, 0, 0, 640, 360, true, false, nullptr));
    for (int r = 0; r < 360; r += 7) {
        for (int c = 0; c < 640; c += 5) {
            ASSERT_EQ(Y(*flagged, c, r), Y(*bilinear, c, r));
        }
    }
    // A reduction with the flag averages areas: a 2 x 2 mean.
    Image big = shared_video_image::create(64, 32, VideoMedia::LIVE);
    // The largest value is 63 + 2 * 31 = 125, so nothing wraps at 256 and the averages stay
    // meaningful.
    Gradient(*big);
    Image half = shared_video_image::create(32, 16, VideoMedia::LIVE);
    // Output pixel (5, 3) covers columns 10 and 11 of rows 6 and 7, with the values 22, 23, 24 and
    // 25. Their mean of 23.5 is rounded to 24.
    ASSERT_TRUE(half->shrink_to(*big, 0, 0, 32, 16, true, false, nullptr));
    // Source (2c..2c+1, 2r..2r+1): mean of c' + 2 r' = 2c + 0.5 + 4r + 1.
    EXPECT_EQ(Y(*half, 5, 3), static_cast<int>(2 * 5 + 4 * 3 + 1.5 + 0.5));
    // The rectangle must lie inside the image.
    EXPECT_FALSE(half->shrink_to(*big, 20, 0, 16, 16, true, false, nullptr));
}

}  // namespace
}  // namespace zor::medialib
