/*
 * Places panes in a composite picture and checks their pixel rectangles and overlay flags.
 * set_pane stores each rectangle as fractions of the composite, and initialize turns these into
 * pixel panes and works out the overlays again. Clones share the fractions but keep their own
 * pixel panes.
 */
#include "zor/medialib/DynamicVideoLayout.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace zor::medialib {
namespace {

using zor::mediadescription::VideoResolution;

TEST(DynamicVideoLayout, InsetInTheCornerIsAnOverlayWhenDetected) {
    for (bool detect : {true, false}) {
        SCOPED_TRACE(detect);
        DynamicVideoLayout layout(1280, 720, 2, detect);
        ASSERT_TRUE(layout.set_pane(0, 0, 0, 1280, 720));
        // set_pane takes left, top, right, bottom, while a pane lists left, right, top, bottom. So
        // 1024, 574, 1280, 718 comes back as {1024, 1280, 574, 718}.
        ASSERT_TRUE(layout.set_pane(1, 1024, 574, 1280, 718));
        EXPECT_TRUE(layout.panes.empty());  // pixel panes wait for initialize
        layout.initialize();
        EXPECT_EQ(layout.panes, (std::vector<pane>{{0, 1280, 0, 720}, {1024, 1280, 574, 718}}));
        EXPECT_EQ(layout.has_overlay_panes(), detect);
        EXPECT_FALSE(layout.is_overlay_pane(0));
        EXPECT_EQ(layout.is_overlay_pane(1), detect);
        EXPECT_FALSE(layout.is_overlay_pane(2));
    }
}

// Panes 0 and 1 share only the edge x = 640, which is no overlap. Pane 2 spans x 600 to 700 and so
// covers part of both, yet only the later pane counts as the overlay.
TEST(DynamicVideoLayout, TouchingPanesAreNotOverlaysAPaneOverThemIs) {
    DynamicVideoLayout layout(1280, 720, 3, true);
    layout.set_pane(0, 0, 0, 640, 720);
    layout.set_pane(1, 640, 0, 1280, 720);
    layout.set_pane(2, 600, 100, 700, 200);
    layout.initialize();
    EXPECT_EQ(layout.panes,
              (std::vector<pane>{{0, 640, 0, 720}, {640, 1280, 0, 720}, {600, 700, 100, 200}}));
    EXPECT_FALSE(layout.is_overlay_pane(0));
    EXPECT_FALSE(layout.is_overlay_pane(1));
    EXPECT_TRUE(layout.is_overlay_pane(2));

    // Overlay bits follow the panes at every initialize.
    layout.set_pane(2, 0, 0, 0, 0);
    layout.initialize();
    EXPECT_FALSE(layout.is_overlay_pane(2));
}

TEST(DynamicVideoLayout, PanesScaleWithTheCompositeSize) {
    DynamicVideoLayout layout(1280, 720, 1, false);
    layout.set_pane(0, 640, 360, 1280, 720);
    // Halving the composite halves the pane: 640..1280 by 360..720 becomes 320..640 by 180..360.
    // In the second adjustment below, 100 * 640 / 320 and 100 * 360 / 180 both give 200.
    layout.set_resolution(640, 360);
    EXPECT_EQ(layout.pane_at(0), (pane{320, 640, 180, 360}));
    // w * W / pw, h * H / ph
    EXPECT_EQ(layout.adjust_resolution_to_pane(0, {320, 180}), (VideoResolution{640, 360}));
    EXPECT_EQ(layout.adjust_resolution_to_pane(0, {100, 100}), (VideoResolution{200, 200}));
}

// A right edge of 5000 on a width of 1280 is cut to the fraction 1.0 and the pane is kept. An
// index equal to the pane count is refused.
TEST(DynamicVideoLayout, SetPaneCapsAtTheEdgeAndRefusesUnknownPanes) {
    DynamicVideoLayout layout(1280, 720, 2, true);
    EXPECT_TRUE(layout.set_pane(1, 640, 360, 5000, 9000));
    EXPECT_FLOAT_EQ((*layout.relative_panes)[1].right, 1.0f);
    EXPECT_FLOAT_EQ((*layout.relative_panes)[1].bottom, 1.0f);
    EXPECT_FALSE(layout.set_pane(2, 0, 0, 10, 10));
    layout.initialize();
    EXPECT_EQ(layout.panes, (std::vector<pane>{{0, 0, 0, 0}, {640, 1280, 360, 720}}));
    EXPECT_FALSE(layout.is_all_panes_valid());  // pane 0 was never placed
}

TEST(DynamicVideoLayout, CloneSharesTheRelativePanes) {
    DynamicVideoLayout layout(1280, 720, 2, true);
    layout.set_pane(0, 0, 0, 1280, 720);
    layout.set_pane(1, 0, 0, 640, 360);
    layout.initialize();
    auto copy = layout.clone();
    ASSERT_NE(dynamic_cast<DynamicVideoLayout*>(copy.get()), nullptr);
    EXPECT_EQ(copy->panes, layout.panes);
    EXPECT_TRUE(copy->is_overlay_pane(1));

    // The move goes through the original, but the clone sees it at its next initialize because the
    // fractions are shared. The original keeps its old pixels until it is initialized itself.
    layout.set_pane(1, 640, 360, 1280, 720);
    copy->initialize();
    EXPECT_EQ(copy->pane_at(1), (pane{640, 1280, 360, 720}));
    EXPECT_EQ(layout.pane_at(1), (pane{0, 640, 0, 360}));  // not re-initialised yet
}

// A count of zero is valid, unlike a negative one: initialize then yields no panes, and set_pane
// refuses index 0.
TEST(DynamicVideoLayout, NegativePaneCountThrows) {
    EXPECT_THROW(DynamicVideoLayout(1280, 720, -1, false), std::length_error);
    DynamicVideoLayout none(1280, 720, 0, true);
    none.initialize();
    EXPECT_TRUE(none.panes.empty());
    EXPECT_FALSE(none.set_pane(0, 0, 0, 1, 1));
}

TEST(DynamicVideoLayout, BordersKeepTheGap) {
    EXPECT_EQ(DynamicVideoLayout(320, 180, 1, true).border_width(), 2u);
    EXPECT_EQ(DynamicVideoLayout(1280, 720, 1, true).border_width(), 2u);
}

}  // namespace
}  // namespace zor::medialib
