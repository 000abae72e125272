/*
 * Checks the rectangles that the layout classes compute for a given picture size, and the queries
 * built on them. Two table-driven suites compare exact panes and composite sizes; the fixture
 * tests cover letterboxing, bad indexes, unsigned wrap-around, inset placement, overlay and
 * primary flags, and cloning. A layout comes from a Factory and has no panes until initialize() or
 * set_resolution() runs. Panes are written as left, right, top, bottom with right and bottom
 * exclusive, so {640, 1280, 0, 720} is 640 wide. The state that tests share is the static inset
 * placement of BasePIPVideoLayout.
 */
#include "zor/medialib/VideoLayout.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zor/medialib/DiPIPVideoLayout.h"
#include "zor/medialib/DiSideVideoLayout.h"
#include "zor/medialib/DiStackedVideoLayout.h"
#include "zor/medialib/DiVideoLayout.h"
#include "zor/medialib/EnneaVideoLayout.h"
#include "zor/medialib/HeptaVideoLayout.h"
#include "zor/medialib/HexaVideoLayout.h"
#include "zor/medialib/MonoVideoLayout.h"
#include "zor/medialib/OctaVideoLayout.h"
#include "zor/medialib/PentaVideoLayout.h"
#include "zor/medialib/TetraVideoLayout.h"
#include "zor/medialib/Tri1Over2VideoLayout.h"
#include "zor/medialib/TriPIPVideoLayout.h"
#include "zor/medialib/TriVideoLayout.h"

namespace zor::medialib {

namespace {

using zor::mediadescription::VideoResolution;
using Factory = std::function<std::unique_ptr<VideoLayout>(unsigned, unsigned)>;

// The lambda's unique_ptr<T> converts to the base pointer that Factory returns, so one table can
// hold different layout classes. Nothing is constructed until a test calls the factory.
template <typename T>
Factory Make() {
    return [](unsigned w, unsigned h) { return std::make_unique<T>(w, h); };
}

Factory MakeMono(bool primary) {
    return [primary](unsigned w, unsigned h) {
        return std::make_unique<MonoVideoLayout>(w, h, primary);
    };
}

std::unique_ptr<VideoLayout> Initialized(const Factory& make, unsigned w, unsigned h) {
    auto layout = make(w, h);
    layout->initialize();
    return layout;
}

// The picture-in-picture placement is process-wide: every test starts from
// the built-in one and leaves it so.
class VideoLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { Restore(); }
    // The parameterized suites below don't derive from this fixture, yet their DiPIP and TriPIP
    // rows expect the built-in placement, so the reset after a test matters as much as the one
    // before it.
    void TearDown() override { Restore(); }
    static void Restore() {
        // Arguments are left, top, width and height as fractions of the picture. At 1280x720 left
        // is 163/240 * 1280 = 869.3, rounded down to the even 868, and the width is 400, so right
        // is 1268. Top is 720/90 = 8 and the height 14/45 * 720 = 224, so bottom is 232.
        BasePIPVideoLayout::SetPIP1PreferredPosition(163.0 / 240, 1.0 / 90, 5.0 / 16, 14.0 / 45);
        BasePIPVideoLayout::SetPIP2PreferredPosition(163.0 / 240, 31.0 / 90, 5.0 / 16, 14.0 / 45);
    }
};

struct PanesCase {
    std::string name;
    Factory make;
    unsigned width;
    unsigned height;
    std::vector<pane> panes;
};

class VideoLayoutPanes : public ::testing::TestWithParam<PanesCase> {};

TEST_P(VideoLayoutPanes, GivesTheRectanglesOfItsPicture) {
    const PanesCase& c = GetParam();
    auto layout = c.make(c.width, c.height);
    EXPECT_TRUE(layout->panes.empty());  // construction lays nothing out
    layout->initialize();
    EXPECT_EQ(layout->panes, c.panes);
    EXPECT_TRUE(layout->is_all_panes_valid());
    // Re-initialising rebuilds the list whole.
    layout->set_resolution(c.width, c.height);
    // A set_resolution() that appended to the old list would show up here as twice the expected
    // number of panes.
    EXPECT_EQ(layout->panes, c.panes);
}

// Tiled panes are 2 pixels apart: the Tetra columns split at 640, so the left one ends at 638.
// DiStacked is the exception, its panes meet at 360. Splits are rounded down to even: a third of
// 1280 is 426.67 and gives 426, two thirds is 853.3 and gives 852.
INSTANTIATE_TEST_SUITE_P(
    At1280x720, VideoLayoutPanes,
    ::testing::Values(
        PanesCase{"Mono", MakeMono(false), 1280, 720, {{0, 1280, 0, 720}}},
        PanesCase{
            "Di", Make<DiVideoLayout>(), 1280, 720, {{320, 960, 0, 358}, {320, 960, 360, 720}}},
        PanesCase{"DiSide",
                  Make<DiSideVideoLayout>(),
                  1280,
                  720,
                  {{0, 638, 0, 720}, {640, 1280, 0, 720}}},
        PanesCase{"DiStacked",
                  Make<DiStackedVideoLayout>(),
                  1280,
                  720,
                  {{0, 1280, 0, 360}, {0, 1280, 360, 720}}},
        PanesCase{"Tri",
                  Make<TriVideoLayout>(),
                  1280,
                  720,
                  {{0, 638, 0, 358}, {640, 1280, 0, 358}, {320, 960, 360, 720}}},
        PanesCase{"Tri1Over2",
                  Make<Tri1Over2VideoLayout>(),
                  1280,
                  720,
                  {{320, 960, 0, 358}, {0, 638, 360, 720}, {640, 1280, 360, 720}}},
        PanesCase{
            "Tetra",
            Make<TetraVideoLayout>(),
            1280,
            720,
            {{0, 638, 0, 358}, {640, 1280, 0, 358}, {0, 638, 360, 720}, {640, 1280, 360, 720}}},
        PanesCase{"Penta",
                  Make<PentaVideoLayout>(),
                  1280,
                  720,
                  {{160, 1120, 0, 538},
                   {0, 318, 540, 720},
                   {320, 638, 540, 720},
                   {640, 958, 540, 720},
                   {960, 1280, 540, 720}}},
        PanesCase{"Hexa",
                  Make<HexaVideoLayout>(),
                  1280,
                  720,
                  {{0, 850, 0, 478},
                   {852, 1280, 0, 238},
                   {852, 1280, 240, 478},
                   {0, 424, 480, 720},
                   {426, 850, 480, 720},
                   {852, 1280, 480, 720}}},
        PanesCase{"Hepta",
                  Make<HeptaVideoLayout>(),
                  1280,
                  720,
                  {{0, 850, 30, 508},
                   {852, 1280, 30, 268},
                   {852, 1280, 270, 508},
                   {0, 318, 510, 690},
                   {320, 638, 510, 690},
                   {640, 958, 510, 690},
                   {960, 1280, 510, 690}}},
        PanesCase{"Octa",
                  Make<OctaVideoLayout>(),
                  1280,
                  720,
                  {{0, 958, 0, 538},
                   {960, 1280, 0, 178},
                   {960, 1280, 180, 358},
                   {960, 1280, 360, 538},
                   {0, 318, 540, 720},
                   {320, 638, 540, 720},
                   {640, 958, 540, 720},
                   {960, 1280, 540, 720}}},
        PanesCase{"Ennea",
                  Make<EnneaVideoLayout>(),
                  1280,
                  720,
                  {{0, 424, 0, 238},
                   {426, 850, 0, 238},
                   {852, 1280, 0, 238},
                   {0, 424, 240, 478},
                   {426, 850, 240, 478},
                   {852, 1280, 240, 478},
                   {0, 424, 480, 720},
                   {426, 850, 480, 720},
                   {852, 1280, 480, 720}}},
        PanesCase{
            "DiPIP", Make<DiPIPVideoLayout>(), 1280, 720, {{0, 1280, 0, 720}, {868, 1268, 8, 232}}},
        PanesCase{"TriPIP",
                  Make<TriPIPVideoLayout>(),
                  1280,
                  720,
                  {{0, 1280, 0, 720}, {868, 1268, 8, 232}, {868, 1268, 248, 472}}},
        // Odd sizes round every edge down to even.
        PanesCase{
            "TetraOdd",
            Make<TetraVideoLayout>(),
            1279,
            719,
            {{0, 638, 0, 358}, {640, 1278, 0, 358}, {0, 638, 360, 718}, {640, 1278, 360, 718}}},
        PanesCase{"MonoOdd", MakeMono(true), 1279, 719, {{0, 1278, 0, 718}}},
        PanesCase{"DiPIP640x360",
                  Make<DiPIPVideoLayout>(),
                  640,
                  360,
                  {{0, 640, 0, 360}, {434, 634, 4, 116}}}),
    [](const auto& info) { return info.param.name; });

struct AdjustCase {
    std::string name;
    Factory make;
    unsigned short index;
    VideoResolution expected;
};

class VideoLayoutAdjust : public ::testing::TestWithParam<AdjustCase> {};

// The composite size at which the pane would be 320x180, from a 1280x720 layout.
TEST_P(VideoLayoutAdjust, GivesTheCompositeSizeForAPaneSize) {
    const AdjustCase& c = GetParam();
    auto layout = Initialized(c.make, 1280, 720);
    EXPECT_EQ(layout->adjust_resolution_to_pane(c.index, {320, 180}), c.expected);
}

// Gaps don't scale with the picture, so they are added on top: two columns of 320 and one gap give
// 642, four columns and three gaps give 1286. PentaLarge works out as 320*1280/960 = 426 and 2 +
// 180*718/538 = 242, fractions dropped. An inset has no gaps, so the plain ratio of picture to
// inset applies.
INSTANTIATE_TEST_SUITE_P(
    Of320x180, VideoLayoutAdjust,
    ::testing::Values(AdjustCase{"Mono", MakeMono(false), 0, {320, 180}},
                      AdjustCase{"Di", Make<DiVideoLayout>(), 1, {642, 362}},
                      AdjustCase{"DiSide", Make<DiSideVideoLayout>(), 0, {642, 362}},
                      AdjustCase{"Tri1Over2", Make<Tri1Over2VideoLayout>(), 2, {642, 362}},
                      AdjustCase{"Tetra", Make<TetraVideoLayout>(), 3, {642, 362}},
                      AdjustCase{"DiStacked", Make<DiStackedVideoLayout>(), 1, {320, 360}},
                      AdjustCase{"Ennea", Make<EnneaVideoLayout>(), 4, {966, 546}},
                      AdjustCase{"PentaLarge", Make<PentaVideoLayout>(), 0, {426, 242}},
                      AdjustCase{"PentaSmall", Make<PentaVideoLayout>(), 1, {1286, 720}},
                      // 2 + 1278*320/850, 2 + 180*718/478
                      AdjustCase{"HexaLarge", Make<HexaVideoLayout>(), 0, {483, 272}},
                      // 3*320 + 4, 4 + 180*716/240
                      AdjustCase{"HexaBelow", Make<HexaVideoLayout>(), 3, {964, 541}},
                      // 2 + 1278*320/428, 4 + 180*716/238
                      AdjustCase{"HeptaRight", Make<HeptaVideoLayout>(), 1, {957, 545}},
                      AdjustCase{"HeptaBelow", Make<HeptaVideoLayout>(), 3, {1286, 720}},
                      // 2 + 1278*320/320, 6 + 180*714/178
                      AdjustCase{"OctaRight", Make<OctaVideoLayout>(), 1, {1280, 728}},
                      AdjustCase{"OctaBelow", Make<OctaVideoLayout>(), 4, {1286, 720}},
                      AdjustCase{"DiPIPMain", Make<DiPIPVideoLayout>(), 0, {320, 180}},
                      // 320*1280/400, 180*720/224
                      AdjustCase{"TriPIPInset", Make<TriPIPVideoLayout>(), 2, {1024, 578}}),
    [](const auto& info) { return info.param.name; });

// The source keeps its ratio, is fitted to the tighter side of the pane and then centred,
// fractions dropped. Pane 0 is 638x358: a 640x360 source becomes 358*640/360 = 636 wide and starts
// at (638-636)/2 = 1. Pane 3 is 640x360: a 1920x800 source becomes 640*800/1920 = 266 high and
// starts at 360 + (360-266)/2 = 407.
TEST_F(VideoLayoutTest, FixedAspectRectangleLetterboxesTheSourceInItsPane) {
    TetraVideoLayout layout(1280, 720);
    layout.initialize();
    struct {
        unsigned short index;
        unsigned sw, sh;
        unsigned left, top, width, height;
    } cases[] = {
        {0, 640, 360, 1, 0, 636, 358},       // a hair narrower than the pane
        {0, 360, 640, 218, 0, 201, 358},     // portrait: bars left and right
        {3, 1920, 800, 640, 407, 640, 266},  // wider: bars above and below
        {3, 1280, 720, 640, 360, 640, 360},  // same ratio: the pane itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " in pane " << c.index);
        EXPECT_EQ(layout.get_pane_left_fixed_aspect(c.index, c.sw, c.sh), c.left);
        EXPECT_EQ(layout.get_pane_top_fixed_aspect(c.index, c.sw, c.sh), c.top);
        EXPECT_EQ(layout.get_pane_width_fixed_aspect(c.index, c.sw, c.sh), c.width);
        EXPECT_EQ(layout.get_pane_height_fixed_aspect(c.index, c.sw, c.sh), c.height);
    }
}

// The two panes have indexes 0 and 1, so 2 is the first one past the end. The answers differ by
// call: pane_at() gives 0xFFFFFFFE in all four edges, the getters give 0xFFFFFFFF.
TEST_F(VideoLayoutTest, IndexOutsideTheLayoutGivesTheInvalidPane) {
    DiSideVideoLayout layout(1280, 720);
    layout.initialize();
    EXPECT_EQ(layout.pane_at(5), (pane{0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE}));
    EXPECT_EQ(layout.get_pane_left(5), 0xFFFFFFFFu);
    EXPECT_EQ(layout.get_pane_top(2), 0xFFFFFFFFu);
    EXPECT_EQ(layout.get_pane_width(5), 0xFFFFFFFFu);
    EXPECT_EQ(layout.get_pane_height(2), 0xFFFFFFFFu);
    EXPECT_EQ(layout.get_pane_width_fixed_aspect(2, 640, 360), 0xFFFFFFFFu);
    EXPECT_EQ(layout.pane_at(1), (pane{640, 1280, 0, 720}));
    EXPECT_EQ(layout.get_pane_left(1), 640u);
    EXPECT_EQ(layout.get_pane_width(1), 640u);
    EXPECT_EQ(layout.get_pane_height(1), 720u);
}

// Edges are unsigned, so taking a 2-pixel gap off a smaller edge wraps to a huge number instead of
// going negative. Mono has no gap to take off and stays valid even at 2x2.
TEST_F(VideoLayoutTest, PictureTooSmallForTheGapsHasInvalidPanes) {
    EXPECT_FALSE(Initialized(Make<TetraVideoLayout>(), 2, 2)->is_all_panes_valid());
    EXPECT_FALSE(Initialized(Make<EnneaVideoLayout>(), 4, 4)->is_all_panes_valid());
    EXPECT_FALSE(Initialized(Make<HeptaVideoLayout>(), 0, 0)->is_all_panes_valid());
    EXPECT_TRUE(Initialized(MakeMono(false), 2, 2)->is_all_panes_valid());
    // An empty list counts as valid, so a true result doesn't show that the layout has been
    // initialized.
    EXPECT_TRUE(MonoVideoLayout(2, 2, false).is_all_panes_valid());  // no panes yet
}

std::vector<Factory> AllFixedLayouts() {
    return {MakeMono(false),           Make<DiVideoLayout>(),
            Make<DiSideVideoLayout>(), Make<DiStackedVideoLayout>(),
            Make<TriVideoLayout>(),    Make<Tri1Over2VideoLayout>(),
            Make<TetraVideoLayout>(),  Make<PentaVideoLayout>(),
            Make<HexaVideoLayout>(),   Make<HeptaVideoLayout>(),
            Make<OctaVideoLayout>(),   Make<EnneaVideoLayout>(),
            Make<DiPIPVideoLayout>(),  Make<TriPIPVideoLayout>()};
}

// Panes that share an edge don't intersect: for {0, 1280, 0, 360} and {0, 1280, 360, 720} the test
// b.top < a.bottom is 360 < 360, which is false.
bool Intersect(const pane& a, const pane& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The compositor draws into any layout it accepts: a wrapped edge that still
// looks ordered must be refused, not drawn 4 GB past the picture.
TEST_F(VideoLayoutTest, WrappedPaneInsideAnOrderedListIsRefused) {
    auto penta = Initialized(Make<PentaVideoLayout>(), 16, 2);
    // At height 2 the large pane's lower edge comes to 0 before the gap is taken off, and 0 - 2 is
    // 0xFFFFFFFE. Since 0 < 0xFFFFFFFE, the pane looks ordered on its own; the check of the whole
    // list is what refuses it.
    EXPECT_EQ(penta->pane_at(0), (pane{2, 14, 0, 0xFFFFFFFE}));
    EXPECT_TRUE(penta->pane_at(0).is_valid());
    EXPECT_FALSE(penta->is_all_panes_valid());
}

TEST_F(VideoLayoutTest, AcceptedPanesLieInsideThePictureAndTilesDoNotOverlap) {
    for (const Factory& make : AllFixedLayouts()) {
        for (unsigned w = 0; w <= 400; w += 7) {
            for (unsigned h = 0; h <= 400; h += 5) {
                auto layout = Initialized(make, w, h);
                // Below 32 in either direction a layout may refuse the picture, and the loop then
                // moves on. From 32x32 up a refusal is a failure, so a check that simply refused
                // everything couldn't pass.
                if (w >= 32 && h >= 32) {
                    ASSERT_TRUE(layout->is_all_panes_valid()) << w << "x" << h;
                }
                if (!layout->is_all_panes_valid()) {
                    continue;
                }
                const auto& p = layout->panes;
                for (std::size_t i = 0; i < p.size(); ++i) {
                    ASSERT_LE(p[i].right, w) << w << "x" << h << " " << p[i];
                    ASSERT_LE(p[i].bottom, h) << w << "x" << h << " " << p[i];
                    // The sum of the four remainders is zero only when all four edges are even. A
                    // 4:2:0 frame has one chroma sample per 2x2 pixels, so an odd edge would cut
                    // through a sample.
                    ASSERT_EQ(p[i].left % 2 + p[i].right % 2 + p[i].top % 2 + p[i].bottom % 2, 0u);
                    // Insets lie on top of the main pane by design, so layouts with overlay panes
                    // skip the overlap test; the edge checks above still apply to them.
                    for (std::size_t j = 0; j < i && !layout->has_overlay_panes(); ++j) {
                        ASSERT_FALSE(Intersect(p[i], p[j])) << w << "x" << h << " " << p[i];
                    }
                }
            }
        }
    }
}

TEST_F(VideoLayoutTest, PreferredInsetPositionAppliesAtTheNextInitialize) {
    DiPIPVideoLayout layout(1000, 500);
    layout.initialize();
    BasePIPVideoLayout::SetPIP1PreferredPosition(0.1, 0.2, 0.3, 0.4);
    // The setter changes only the static placement; a layout that already has its panes keeps them
    // until the next initialize().
    EXPECT_NE(layout.pane_at(1), (pane{100, 400, 100, 300}));
    layout.initialize();
    EXPECT_EQ(layout.pane_at(1), (pane{100, 400, 100, 300}));

    BasePIPVideoLayout::SetPIP2PreferredPosition(0.5, 0.5, 0.25, 0.25);
    TriPIPVideoLayout tri(1000, 500);
    // set_resolution() lays out a fresh layout without an earlier initialize(). The second inset's
    // bottom is 250 + 0.25*500 = 375, rounded down to 374.
    tri.set_resolution(1000, 500);
    EXPECT_EQ(tri.panes,
              (std::vector<pane>{{0, 1000, 0, 500}, {100, 400, 100, 300}, {500, 750, 250, 374}}));

    // An inset placed past the right edge would be drawn outside the picture.
    BasePIPVideoLayout::SetPIP1PreferredPosition(0.9, 0.0, 0.3, 0.3);
    layout.initialize();
    // Left is 900 and the width 300, so right is 1200 on a picture 1000 wide. The edge isn't
    // clamped; the validity check is what reports it.
    EXPECT_EQ(layout.pane_at(1), (pane{900, 1200, 0, 150}));
    EXPECT_FALSE(layout.is_all_panes_valid());
}

// These answers depend on the class and its constructor arguments, not on the panes: initialize()
// isn't called here.
TEST_F(VideoLayoutTest, OverlayAndPrimaryPanes) {
    TriPIPVideoLayout pip(1280, 720);
    EXPECT_TRUE(pip.has_overlay_panes());
    EXPECT_FALSE(pip.is_overlay_pane(0));
    EXPECT_TRUE(pip.is_overlay_pane(1));
    EXPECT_TRUE(pip.is_overlay_pane(2));
    EXPECT_FALSE(pip.has_primary_pane());
    EXPECT_EQ(pip.border_width(), 2u);
    EXPECT_EQ(DiPIPVideoLayout(320, 180).border_width(), 2u);

    TetraVideoLayout tetra(1280, 720);
    EXPECT_FALSE(tetra.has_overlay_panes());
    EXPECT_FALSE(tetra.is_overlay_pane(1));
    EXPECT_FALSE(tetra.has_primary_pane());
    EXPECT_EQ(tetra.border_width(), 2u);

    MonoVideoLayout primary(VideoResolution{1280, 720}, true);
    EXPECT_TRUE(primary.has_primary_pane());
    EXPECT_TRUE(primary.is_primary_pane(0));
    // A primary Mono says yes for index 3 as well, although it lays out a single pane, so the
    // answer can't serve as an index check.
    EXPECT_TRUE(primary.is_primary_pane(3));
    EXPECT_FALSE(MonoVideoLayout(1280, 720, false).has_primary_pane());
}

TEST_F(VideoLayoutTest, CloneCopiesClassSizeAndPanes) {
    MonoVideoLayout mono(640, 360, true);
    mono.initialize();
    auto copy = mono.clone();
    // The cast gives null if clone() returned another class, and ASSERT then ends the test before
    // the copy is used.
    ASSERT_NE(dynamic_cast<MonoVideoLayout*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->has_primary_pane());
    EXPECT_EQ(copy->panes, mono.panes);

    PentaVideoLayout penta(1280, 720);
    penta.initialize();
    auto penta_copy = penta.clone();
    ASSERT_NE(dynamic_cast<PentaVideoLayout*>(penta_copy.get()), nullptr);
    EXPECT_EQ(penta_copy->width, 1280u);
    EXPECT_EQ(penta_copy->height, 720u);
    EXPECT_EQ(penta_copy->gap, 2u);
    EXPECT_EQ(penta_copy->panes, penta.panes);
    // Resizing the copy would change the original too if both shared one pane list.
    penta_copy->set_resolution(640, 360);
    EXPECT_EQ(penta.pane_at(0), (pane{160, 1120, 0, 538}));  // the original is untouched

    TriPIPVideoLayout pip(1280, 720);
    pip.initialize();
    auto pip_copy = pip.clone();
    EXPECT_NE(dynamic_cast<TriPIPVideoLayout*>(pip_copy.get()), nullptr);
    EXPECT_EQ(pip_copy->panes, pip.panes);
}

}  // namespace
}  // namespace zor::medialib
