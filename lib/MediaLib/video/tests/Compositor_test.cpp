/*
 * Checks the pictures Compositor builds from frames sent to the panes of a layout. Most tests
 * follow one path: set a layout, update panes with frames of a single colour, fetch the composite
 * and probe pixels at pane edges and centres. Updates, pane resets and size changes act on one
 * shared composite, so their order matters, and several tests exist just to pin that order down.
 * Flat areas are compared exactly, while scaled pictures may be off by one. Separate tables cover
 * display widths, loudness thresholds and border colours.
 */
#include "zor/medialib/Compositor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/DiPIPVideoLayout.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MonoVideoLayout.h"
#include "zor/medialib/PentaVideoLayout.h"
#include "zor/medialib/TetraVideoLayout.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/shared_video_image.h"

namespace zor::medialib {
namespace {

using Colour = std::array<std::uint8_t, 3>;
// Colours are Y, U, V in studio range, where luma runs from 16 to 235 and 128 is neutral chroma.
// Black and charcoal differ in luma alone, so tests that tell panes from the gaps between them
// need to read only the Y plane.
constexpr Colour kBlack{16, 128, 128};
constexpr Colour kCharcoal{32, 128, 128};
constexpr Colour kWhite{235, 128, 128};
constexpr Colour kRed{82, 90, 240};
constexpr Colour kGreen{144, 54, 34};

// A frame of one colour.
std::unique_ptr<yuv420_block_buffer> Solid(unsigned w, unsigned h, Colour c) {
    // Rows are addressed through the pitch, which may be larger than the width. The chroma planes
    // have half the size in each direction, so width and height should be even for a frame to be
    // filled completely.
    auto frame = std::make_unique<yuv420_block_buffer>(w, h);
    for (unsigned row = 0; row < h; ++row) {
        std::memset(frame->y + row * frame->y_pitch, c[0], w);
    }
    for (unsigned row = 0; row < h / 2; ++row) {
        std::memset(frame->u + row * frame->u_pitch, c[1], w / 2);
        std::memset(frame->v + row * frame->v_pitch, c[2], w / 2);
    }
    return frame;
}

// The colour at pixel (x, y), chroma from the covering chroma sample.
Colour At(const shared_video_image& image, unsigned x, unsigned y) {
    return {image.y[y * image.y_pitch + x], image.u[(y / 2) * image.u_pitch + x / 2],
            image.v[(y / 2) * image.v_pitch + x / 2]};
}

// Reports a failed fetch but still returns, possibly with null, so tests that could see this
// assert the pointer before using it.
std::unique_ptr<shared_video_image> Fetch(Compositor& c) {
    std::unique_ptr<shared_video_image> out;
    EXPECT_TRUE(c.fetch_image(out));
    return out;
}

std::string Str(Colour c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// Compares the colours as text, so a failure prints readable triples along with the position.
#define EXPECT_COLOUR(image, x, y, colour) \
    EXPECT_EQ(Str(At(image, x, y)), Str(colour)) << "at " << (x) << "," << (y)

// Scaled pictures of one colour: the resampler may round a sample by one.
bool Near(Colour a, Colour b) {
    for (int i = 0; i < 3; ++i) {
        // The bytes are promoted to int before the addition, so 255 + 1 does not wrap. 82 against
        // 83 passes; 82 against 84 fails, since 83 < 84.
        if (a[i] + 1 < b[i] || b[i] + 1 < a[i]) {
            return false;
        }
    }
    return true;
}

#define EXPECT_PICTURE(image, x, y, colour)    \
    EXPECT_TRUE(Near(At(image, x, y), colour)) \
        << "at " << (x) << "," << (y) << ": " << Str(At(image, x, y))

// --- letterboxing into a 320x180 pane ---

struct BarsCase {
    const char* name;
    unsigned width, height;  // the source frame
    // The picture inside the pane; the rest of the pane is black bars.
    unsigned left, right, top, bottom;
};

// Right and bottom are exclusive. 1280x360 fits as 320x90, centred at 45 and evened to 44, so it
// spans 44 to 134. 1280x736 would fit 313 wide, yet fills all 320 columns: a small mismatch in
// shape is stretched instead of barred.
class CompositorBars : public ::testing::TestWithParam<BarsCase> {};

TEST_P(CompositorBars, PictureAndBlackBarsInThePane) {
    const BarsCase& c = GetParam();
    Compositor comp(false, false);
    comp.set_resolution({320, 180});
    ASSERT_TRUE(comp.set_video_layout(std::make_unique<MonoVideoLayout>(320, 180, false)));
    // The frame is a temporary that is gone once this statement ends, so the compositor must have
    // taken what it needs by the time update returns.
    comp.update(0, *Solid(c.width, c.height, kRed), 0);
    auto image = Fetch(comp);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 320u);
    // Masking the low bit puts the probe at the start of a 2x2 chroma block: for rows 44 to 134
    // the middle is 89, which becomes 88. Division binds tighter than the mask.
    const unsigned midY = (c.top + c.bottom) / 2 & ~1u;
    const unsigned midX = (c.left + c.right) / 2 & ~1u;
    EXPECT_PICTURE(*image, c.left, midY, kRed);
    // Edges are exclusive and chroma covers two columns, so right - 2 is the last chroma column of
    // the picture: 278 for an edge at 280. The pixel at the edge itself already belongs to the
    // bar.
    EXPECT_PICTURE(*image, c.right - 2, midY, kRed);
    EXPECT_PICTURE(*image, midX, c.top, kRed);
    EXPECT_PICTURE(*image, midX, c.bottom - 2, kRed);
    if (c.left > 0) {
        EXPECT_COLOUR(*image, 0, midY, kBlack);
        EXPECT_COLOUR(*image, c.left - 2, midY, kBlack);
    }
    if (c.right < 320) {
        EXPECT_COLOUR(*image, c.right, midY, kBlack);
        EXPECT_COLOUR(*image, 318, midY, kBlack);
    }
    if (c.top > 0) {
        EXPECT_COLOUR(*image, midX, 0, kBlack);
        EXPECT_COLOUR(*image, midX, c.top - 2, kBlack);
    }
    if (c.bottom < 180) {
        EXPECT_COLOUR(*image, midX, c.bottom, kBlack);
        EXPECT_COLOUR(*image, midX, 178, kBlack);
    }
}

// 720x576 is shown 785 wide: 245x180 fitted, centred at 37, evened to 36 and 244.
INSTANTIATE_TEST_SUITE_P(Worked, CompositorBars,
                         ::testing::Values(BarsCase{"VGA", 640, 480, 40, 280, 0, 180},
                                           BarsCase{"HD720", 1280, 720, 0, 320, 0, 180},
                                           BarsCase{"NearlyHD720", 1280, 736, 0, 320, 0, 180},
                                           BarsCase{"D1PAL", 720, 576, 36, 280, 0, 180},
                                           BarsCase{"SIF", 352, 240, 40, 280, 0, 180},
                                           BarsCase{"Wide", 1280, 360, 0, 320, 44, 134},
                                           BarsCase{"Square", 360, 360, 70, 250, 0, 180}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WidthCase {
    unsigned width, height, display;
};

TEST(CompositorDisplayWidth, NonSquarePixelFamilies) {
    // Widths follow the pixel shape of the known sizes, rounded down: 720 x 12 / 11 is 785.45,
    // giving 785, and 720 x 10 / 11 is 654.5, giving 654. Other sizes keep their width; 720x577 is
    // just one row away from a listed size and stays 720.
    const WidthCase cases[] = {
        {128, 96, 139},     {176, 144, 192},   {352, 288, 384}, {704, 576, 768}, {720, 576, 785},
        {1408, 1152, 1536}, {352, 576, 768},   {528, 576, 768}, {480, 576, 785}, {352, 240, 320},
        {704, 480, 640},    {720, 480, 654},   {352, 480, 640}, {528, 480, 640}, {480, 480, 654},
        {640, 480, 640},    {1280, 720, 1280}, {720, 577, 720},
    };
    for (const WidthCase& c : cases) {
        EXPECT_EQ(GetAdjustedBlockWidth(c.width, c.height), c.display)
            << c.width << "x" << c.height;
    }
}

// --- colours of a fresh layout ---

TEST(Compositor, NewLayoutIsCharcoalBetweenBlackPanes) {
    Compositor comp(false, false);
    ASSERT_TRUE(comp.set_video_layout(std::make_unique<TetraVideoLayout>(640, 360)));
    auto image = Fetch(comp);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 640u);
    EXPECT_EQ(image->height, 360u);
    // Panes (0,318,0,178), (320,640,0,178), (0,318,180,360), (320,640,180,360).
    EXPECT_COLOUR(*image, 10, 10, kBlack);
    EXPECT_COLOUR(*image, 630, 350, kBlack);
    // Column 318 is the first of the gap, since the right edge of pane 0 is exclusive. Row 179
    // lies in the horizontal gap between 178 and 180.
    EXPECT_EQ(image->y[10 * image->y_pitch + 318], kCharcoal[0]);
    EXPECT_EQ(image->y[179 * image->y_pitch + 10], kCharcoal[0]);
    EXPECT_EQ(image->y[179 * image->y_pitch + 319], kCharcoal[0]);
}

TEST(Compositor, NothingBeforeALayout) {
    Compositor comp(false, false);
    // An update without a layout must be ignored, not kept for a layout set later or turned into a
    // picture.
    comp.update(0, *Solid(64, 36, kRed), 0);
    std::unique_ptr<shared_video_image> out;
    EXPECT_FALSE(comp.fetch_image(out));
    EXPECT_FALSE(out);
    EXPECT_FALSE(comp.is_valid_pane_index(0));
    EXPECT_EQ(comp.get_pane_resolution(0), (Compositor::VideoResolution{0, 0}));
    // A size change alone paints nothing either.
    comp.set_resolution({320, 180});
    EXPECT_FALSE(comp.fetch_image(out));
}

TEST(Compositor, IndexOutsideTheLayoutDrawsNothing) {
    Compositor comp(false, false);
    ASSERT_TRUE(comp.set_video_layout(std::make_unique<TetraVideoLayout>(640, 360)));
    // Index 4 is one past the last of the four panes. Looking at luma is enough, as red has 82
    // while the panes have 16 and the gaps 32, and a step of 10 pixels cannot miss a picture as
    // large as a pane.
    comp.update(4, *Solid(64, 36, kRed), 0);
    auto image = Fetch(comp);
    for (unsigned y = 0; y < 360; y += 10) {
        for (unsigned x = 0; x < 640; x += 10) {
            ASSERT_NE(image->y[y * image->y_pitch + x], kRed[0]);
        }
    }
    EXPECT_TRUE(comp.is_valid_pane_index(3));
    EXPECT_FALSE(comp.is_valid_pane_index(4));
    EXPECT_EQ(comp.get_pane_resolution(1), (Compositor::VideoResolution{320, 178}));
}

TEST(Compositor, RefusesAnEmptyOrInvalidLayout) {
    Compositor comp(false, false);
    EXPECT_FALSE(comp.set_video_layout(nullptr));
    auto bad = std::make_unique<TetraVideoLayout>(640, 360);
    bad->initialize();
    // Gives one pane zero width after initialize has laid them out. A single bad pane makes the
    // whole layout unacceptable, and no pane index is valid afterwards.
    bad->panes[2].right = bad->panes[2].left;
    EXPECT_FALSE(comp.set_video_layout(std::move(bad)));
    EXPECT_FALSE(comp.is_valid_pane_index(0));
}

TEST(Compositor, TwoByTwoFramePaintsItsColourWithoutBars) {
    Compositor comp(false, false);
    ASSERT_TRUE(comp.set_video_layout(std::make_unique<TetraVideoLayout>(640, 360)));
    // A 2x2 frame acts as a plain fill. Treated as a square picture, it would be 180 wide in this
    // 320x180 pane with bars at the sides, and the corner at 320,180 would be black.
    comp.update(3, *Solid(2, 2, kGreen), 0);
    auto image = Fetch(comp);
    EXPECT_COLOUR(*image, 320, 180, kGreen);
    EXPECT_COLOUR(*image, 638, 358, kGreen);
    EXPECT_COLOUR(*image, 10, 10, kBlack);
}

// --- pass-through ---

TEST(Compositor, SinglePanePassThroughKeepsTheSourceSize) {
    Compositor comp(false, true);
    comp.set_resolution({1280, 720});
    ASSERT_TRUE(comp.set_video_layout(std::make_unique<MonoVideoLayout>(1280, 720, false)));
    // The source fits inside the composite size, so the fetched image takes on 640x360 and the
    // colour is exact because nothing is resampled. The larger 1920x1080 frame below is scaled
    // down to 1280x720 instead.
    comp.update(0, *Solid(640, 360, kRed), 0);
    auto image = Fetch(comp);
    EXPECT_EQ(image->width, 640u);
    EXPECT_EQ(image->height, 360u);
    EXPECT_COLOUR(*image, 320, 180, kRed);
    comp.update(0, *Solid(1920, 1080, kGreen), 0);
    image = Fetch(comp);
    EXPECT_EQ(image->width, 1280u);
    EXPECT_EQ(image->height, 720u);
    EXPECT_PICTURE(*image, 640, 360, kGreen);
}

// The same small source as in the pass-through test, with the option off: the composite keeps its
// size and the picture reaches its last corner.
TEST(Compositor, WithoutPassThroughASmallSourceIsScaled) {
    Compositor comp(false, false);
    comp.set_resolution({1280, 720});
    ASSERT_TRUE(comp.set_video_layout(std::make_unique<MonoVideoLayout>(1280, 720, false)));
    comp.update(0, *Solid(640, 360, kRed), 0);
    auto image = Fetch(comp);
    EXPECT_EQ(image->width, 1280u);
    EXPECT_PICTURE(*image, 1278, 718, kRed);
}

// --- scaling options ---

struct QualityCase {
    const char* name;
    bool always_high_quality;
    VideoMedia::SourceType source;
    bool cached;  // drawn with area averaging and the frame's cache
};

class CompositorQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(CompositorQuality, StoredSourcesOrHighQualityUseTheCache) {
    const QualityCase& c = GetParam();
    auto frame = shared_video_image::create(640, 360, c.source);
    ASSERT_TRUE(frame);
    frame->fill_back_color(0, 0, 640, 360, kRed.data());
    Compositor first(c.always_high_quality, false);
    Compositor second(c.always_high_quality, false);
    // Both compositors draw the same frame object, so the second can find the scaled copy that the
    // first one left in the frame's cache.
    for (Compositor* comp : {&first, &second}) {
        ASSERT_TRUE(comp->set_video_layout(std::make_unique<TetraVideoLayout>(640, 360)));
        comp->update(0, *frame, 0);
        auto image = Fetch(*comp);
        EXPECT_PICTURE(*image, 100, 100, kRed);
    }
    // Both compositors drew the pane at one size: one scaled copy at most.
    EXPECT_EQ(frame->cache != nullptr, c.cached);
    if (frame->cache) {
        // The cached copy has the size of pane 0, 318x178. It must not carry a cache of its own,
        // which keeps the chain at one level.
        EXPECT_EQ(frame->cache->width, 318u);
        EXPECT_EQ(frame->cache->height, 178u);
        EXPECT_EQ(frame->cache->cache, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Options, CompositorQuality,
                         ::testing::Values(QualityCase{"Live", false, VideoMedia::LIVE, false},
                                           QualityCase{"Stored", false, VideoMedia::STORED, true},
                                           QualityCase{"Decoded", false, VideoMedia::DECODED,
                                                       false},
                                           QualityCase{"AlwaysHigh", true, VideoMedia::LIVE, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- loudness border ---

struct ThresholdCase {
    // The box value wins when it is in range, then the general loudness value, then the default of
    // 80. With 60 and 129 written, 129 is rejected and 60 applies; a lone 200 is rejected too and
    // leaves 80.
    const char* name;
    int loudness;  // -1: not written
    int box;       // -1: not written
    unsigned expected;
};

class CompositorThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(CompositorThreshold, SettingsGiveTheThreshold) {
    const ThresholdCase& c = GetParam();
    zor::test::TempDir dir;
    auto settings = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
    long error = 0;
    if (c.loudness >= 0) {
        ASSERT_TRUE(settings.WriteLong("LoudnessThreshold", c.loudness, error));
    }
    if (c.box >= 0) {
        ASSERT_TRUE(settings.WriteLong("LoudnessBoxThreshold", c.box, error));
    }
    Compositor comp(false, false);
    // Before any settings are loaded the threshold is 0, not the default of 80.
    EXPECT_EQ(comp.get_loudness_box_threshold(), 0u);
    comp.load_knowledge(settings);
    EXPECT_EQ(comp.get_loudness_box_threshold(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, CompositorThreshold,
                         ::testing::Values(ThresholdCase{"None", -1, -1, 80},
                                           ThresholdCase{"OnlyLoudness", 60, -1, 60},
                                           ThresholdCase{"Box", 60, 30, 30},
                                           ThresholdCase{"BoxOutOfRange", 60, 129, 60},
                                           ThresholdCase{"LoudnessOutOfRange", 200, -1, 80}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Compositor, BorderOnlyAboveTheThreshold) {
    zor::test::TempDir dir;
    auto settings = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
    Compositor comp(false, false);
    comp.load_knowledge(settings);  // 80
    ASSERT_TRUE(comp.set_video_layout(std::make_unique<TetraVideoLayout>(640, 360)));
    comp.set_loudness_border_color_rgb(255, 255, 255);
    // The comparison is strict: loudness 80 at a threshold of 80 draws no border, and 81 does.
    comp.update(1, *Solid(640, 360, kRed), 80);
    auto image = Fetch(comp);
    EXPECT_PICTURE(*image, 320, 0, kRed);
    comp.update(1, *Solid(640, 360, kRed), 81);
    image = Fetch(comp);
    EXPECT_COLOUR(*image, 320, 0, kWhite);
    EXPECT_COLOUR(*image, 638, 176, kWhite);
    // Four pixels in from the corner the picture shows again, so the border must be no thicker
    // than that. The probe at 638,176 above is the last chroma block of the pane, so the border
    // also reaches the far corner.
    EXPECT_PICTURE(*image, 324, 4, kRed);
    comp.disable_loudness_border();
    // Loudness 127 is well above the threshold, so the missing border comes from switching it off.
    comp.update(1, *Solid(640, 360, kRed), 127);
    image = Fetch(comp);
    EXPECT_PICTURE(*image, 320, 0, kRed);
}

struct RgbCase {
    Colour rgb;
    Colour yuv;
};

TEST(Compositor, BorderColourFromRgbInStudioRange) {
    const RgbCase cases[] = {
        {{255, 255, 255}, {235, 128, 128}}, {{0, 0, 0}, {16, 128, 128}},
        {{255, 0, 0}, {82, 90, 240}},       {{0, 255, 0}, {144, 54, 34}},
        {{0, 0, 255}, {41, 240, 110}},
    };
    Compositor comp(false, false);
    for (const RgbCase& c : cases) {
        // Setting a colour also switches the border on, which is why enabled is 1 after each case
        // without a separate call.
        comp.set_loudness_border_color_rgb(c.rgb[0], c.rgb[1], c.rgb[2]);
        const auto b = comp.get_loudness_border_color();
        EXPECT_EQ(Str({b.y, b.u, b.v}), Str(c.yuv)) << Str(c.rgb);
        EXPECT_EQ(b.enabled, 1);
    }
    comp.disable_loudness_border();
    EXPECT_EQ(comp.get_loudness_border_color().enabled, 0);
    // Values given as YUV are kept as they are, even below the studio range, with no conversion or
    // clamping.
    comp.set_loudness_border_color_yuv(1, 2, 3);
    EXPECT_EQ(Str({comp.get_loudness_border_color().y, comp.get_loudness_border_color().u,
                   comp.get_loudness_border_color().v}),
              "1,2,3");
}

// --- queued work and size changes ---

struct QueueCase {
    const char* name;
    bool reset_before;  // reset_pane(0) queued before the size change
    bool reset_after;   // and after it
    Colour expected;
};

class CompositorQueue : public ::testing::TestWithParam<QueueCase> {};

// A size change of a single full pane queues a rescale of its picture, which
// discards what was queued before; one-pane fills queued later run after it.
TEST_P(CompositorQueue, OrderOfQueuedWork) {
    const QueueCase& c = GetParam();
    Compositor comp(false, false);
    ASSERT_TRUE(comp.set_video_layout(std::make_unique<MonoVideoLayout>(640, 360, false)));
    comp.update(0, *Solid(640, 360, kRed), 0);
    if (c.reset_before) {
        comp.reset_pane(0);
    }
    comp.set_resolution({320, 180});
    if (c.reset_after) {
        comp.reset_pane(0);
    }
    // This is the first fetch after the work was queued, so that work must be finished by the time
    // it returns. With a reset on both sides of the size change, the first is dropped, the red
    // picture is rescaled, and the second then paints it black.
    auto image = Fetch(comp);
    ASSERT_EQ(image->width, 320u);
    EXPECT_PICTURE(*image, 160, 90, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Tasks, CompositorQueue,
                         ::testing::Values(QueueCase{"Rescaled", false, false, kRed},
                                           QueueCase{"EarlierFillDiscarded", true, false, kRed},
                                           QueueCase{"LaterFillRunsAfter", false, true, kBlack},
                                           QueueCase{"Both", true, true, kBlack}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Compositor, FullFillDiscardsEarlierPaneFills) {
    Compositor comp(false, false);
    ASSERT_TRUE(comp.set_video_layout(std::make_unique<TetraVideoLayout>(640, 360)));
    comp.update(0, *Solid(64, 36, kRed), 0);
    comp.update(1, *Solid(64, 36, kGreen), 0);
    comp.reset_pane(0);
    comp.reset_panes();
    comp.reset_pane(1);
    auto image = Fetch(comp);
    EXPECT_COLOUR(*image, 100, 100, kBlack);
    EXPECT_COLOUR(*image, 400, 100, kBlack);
    // The full fill restores the layout's look, not a plain black picture: the gap keeps its
    // charcoal after all three resets.
    EXPECT_EQ(image->y[10 * image->y_pitch + 318], kCharcoal[0]);
}

TEST(Compositor, SizeChangeOfSeveralPanesTurnsBlack) {
    Compositor comp(false, false);
    ASSERT_TRUE(comp.set_video_layout(std::make_unique<TetraVideoLayout>(640, 360)));
    for (unsigned short i = 0; i < 4; ++i) {
        comp.update(i, *Solid(64, 36, kRed), 0);
    }
    // Unlike a single full pane, several panes do not get their pictures rescaled. The panes are
    // laid out again for the new size and stay black until the next update.
    comp.set_resolution({320, 180});
    auto image = Fetch(comp);
    ASSERT_EQ(image->width, 320u);
    EXPECT_COLOUR(*image, 40, 40, kBlack);
    EXPECT_COLOUR(*image, 240, 140, kBlack);
    // Pane 0 now ends at 158, pane 1 starts at 160.
    EXPECT_EQ(image->y[10 * image->y_pitch + 158], kCharcoal[0]);
    EXPECT_EQ(comp.get_resolution(), (Compositor::VideoResolution{320, 180}));
}

// --- overlays ---

class CompositorOverlay : public ::testing::TestWithParam<bool> {};

// The inset of DiPIP at 640x360 is (434, 634, 4, 116) with a border of 2.
TEST_P(CompositorOverlay, MainPaneNeverCoversTheInset) {
    // Both orders must give the same result. With the inset drawn first, the main frame that
    // follows has to leave out the inset's area, or the green picture and its white border would
    // be lost.
    const bool inset_first = GetParam();
    Compositor comp(false, false);
    ASSERT_TRUE(comp.set_video_layout(std::make_unique<DiPIPVideoLayout>(640, 360)));
    if (inset_first) {
        comp.update(1, *Solid(320, 180, kGreen), 0);
        comp.update(0, *Solid(640, 360, kRed), 0);
    } else {
        comp.update(0, *Solid(640, 360, kRed), 0);
        comp.update(1, *Solid(320, 180, kGreen), 0);
    }
    auto image = Fetch(comp);
    EXPECT_PICTURE(*image, 534, 60, kGreen);
    EXPECT_COLOUR(*image, 434, 60, kWhite);
    EXPECT_COLOUR(*image, 534, 4, kWhite);
    EXPECT_COLOUR(*image, 632, 114, kWhite);
    EXPECT_PICTURE(*image, 100, 200, kRed);
    // The probes at 432,60 and 534,116 lie just outside the inset, to its left and below it. They
    // show that the area left out is no larger than the inset itself.
    EXPECT_PICTURE(*image, 432, 60, kRed);
    EXPECT_PICTURE(*image, 534, 116, kRed);
    // A second main frame keeps the inset too.
    comp.update(0, *Solid(640, 360, kBlack), 0);
    image = Fetch(comp);
    EXPECT_PICTURE(*image, 534, 60, kGreen);
    EXPECT_COLOUR(*image, 100, 200, kBlack);
}

INSTANTIATE_TEST_SUITE_P(Order, CompositorOverlay, ::testing::Bool());

TEST(Compositor, ResetOfAnInsetKeepsItsBorder) {
    Compositor comp(false, false);
    ASSERT_TRUE(comp.set_video_layout(std::make_unique<DiPIPVideoLayout>(640, 360)));
    comp.update(1, *Solid(320, 180, kGreen), 0);
    comp.reset_pane(1);
    auto image = Fetch(comp);
    // The fill stops at the border: the inside turns black, while column 434, part of the
    // two-pixel frame, stays white.
    EXPECT_COLOUR(*image, 534, 60, kBlack);
    EXPECT_COLOUR(*image, 434, 60, kWhite);
}

// A composite too small for a layout's gaps wraps pane edges past the picture:
// such panes are never drawn (ASan checks the writes).
TEST(Compositor, PanesOutsideATinyCompositeAreSkipped) {
    Compositor comp(false, false);
    comp.set_resolution({16, 2});
    ASSERT_TRUE(comp.set_video_layout(std::make_unique<PentaVideoLayout>(16, 2)));
    for (unsigned short i = 0; i < 5; ++i) {
        // Each pane goes through three ways of drawing: a scaled picture, the plain fill of a 2x2
        // frame and a reset. Pixels are not compared; what counts is that an image of the right
        // width still comes out.
        comp.update(i, *Solid(64, 36, kRed), 0);
        comp.update(i, *Solid(2, 2, kGreen), 0);
        comp.reset_pane(i);
    }
    auto image = Fetch(comp);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 16u);
}

}  // namespace
}  // namespace zor::medialib
