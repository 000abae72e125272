/*
 * Checks how an annotation item turns pointer positions into cursors, resizes and moves, and how
 * it places and scales a stroke. A point is first sorted into edge bands, and these together with
 * the resizing mode pick the cursor and the kind of resize. A stroke item keeps its path at the
 * origin and its place on the canvas in the frame; draw() fits the path into the frame, and once
 * it has run, hit tests and cursors follow the drawn line. y grows upwards, so a vertical Low is
 * the bottom edge.
 */
#include "Annotation/AnnotationViewModel.h"
#include "UIControls/PlatformHelpers.h"
#include "support/AnnotationPrinters.h"

#include <QPainterPath>
#include <gtest/gtest.h>

#include <cmath>

namespace orvo {
namespace {

using E = HVNAnnotationEdgeAlignment;
using M = HVNAnnotationResizingMode;
using C = AnnotationCursor;

TEST(AnnotationViewGeometry, BandsAreTwelvePointsAlongEachEdge) {
    struct Case {
        AnnotationPoint p;
        // Vertical band first, then horizontal: {Middle, Low} is the left edge and {Low, Middle}
        // the bottom one.
        AnnotationBands bands;
    };
    const AnnotationSize size{100, 60};
    // The inner limit belongs to the low band but not to the high one: at a width of 100, 12 is
    // Low, 88 is still Middle and 88.5 is High. Points outside the view count as the nearest band,
    // such as -4 as Low and 150 as High.
    const Case cases[] = {
        {{12, 30}, {E::Middle, E::Low}},
        {{12.5, 30}, {E::Middle, E::Middle}},
        {{-4, 30}, {E::Middle, E::Low}},
        {{88, 30}, {E::Middle, E::Middle}},
        {{88.5, 30}, {E::Middle, E::High}},
        {{150, 30}, {E::Middle, E::High}},
        {{50, 12}, {E::Low, E::Middle}},
        {{50, 48.5}, {E::High, E::Middle}},
        {{50, 48}, {E::Middle, E::Middle}},
        {{3, 3}, {E::Low, E::Low}},
        {{97, 57}, {E::High, E::High}},
        {{3, 57}, {E::High, E::Low}},
        {{97, 3}, {E::Low, E::High}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(annotation::bandsAtPoint(c.p, size), c.bands) << c.p.x << ", " << c.p.y;
}

TEST(AnnotationViewGeometry, CursorTableFollowsBandsAndMode) {
    struct Case {
        AnnotationBands bands;
        C none, leftRight, all;
    };
    // In LeftAndRight mode a corner shows no resize cursor although it touches a side; only the
    // part of the sides between the corners does. {Low, Low} is the bottom-left corner, hence the
    // diagonal from there to the top right.
    const Case cases[] = {
        {{E::Low, E::Low}, C::None, C::None, C::ResizeNorthEastSouthWest},
        {{E::High, E::High}, C::None, C::None, C::ResizeNorthEastSouthWest},
        {{E::High, E::Low}, C::None, C::None, C::ResizeNorthWestSouthEast},
        {{E::Low, E::High}, C::None, C::None, C::ResizeNorthWestSouthEast},
        {{E::Middle, E::Low}, C::None, C::ResizeEastWest, C::ResizeEastWest},
        {{E::Middle, E::High}, C::None, C::ResizeEastWest, C::ResizeEastWest},
        {{E::Low, E::Middle}, C::None, C::None, C::ResizeNorthSouth},
        {{E::High, E::Middle}, C::None, C::None, C::ResizeNorthSouth},
        {{E::Middle, E::Middle}, C::None, C::None, C::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.bands.vertical) << ","
                                        << static_cast<int>(c.bands.horizontal));
        EXPECT_EQ(annotation::cursorForBands(c.bands, M::None), c.none);
        EXPECT_EQ(annotation::cursorForBands(c.bands, M::LeftAndRight), c.leftRight);
        EXPECT_EQ(annotation::cursorForBands(c.bands, M::All), c.all);
    }
}

// One press in a band of the frame (100, 100, 200, 100) and one drag by
// (30, 20): the row of the resize table that band picks.
TEST(AnnotationViewGeometry, ResizeTableByBandPressedAndMode) {
    struct Case {
        AnnotationPoint pressInView;
        M mode;
        AnnotationRect result;
    };
    const AnnotationRect start{100, 100, 200, 100};
    // A left or bottom edge goes to the pointer, while the size changes by the movement. Pressed
    // at 105 and dragged to 135, x becomes 135 and the width 200 - 30 = 170, so the right edge
    // ends at 305, shifted by the 5 points between edge and press. A right or top edge just adds
    // the movement: 200 + 30 = 230.
    const Case cases[] = {
        {{5, 5}, M::All, {135, 125, 170, 80}},        // bottom-left corner
        {{195, 95}, M::All, {100, 100, 230, 120}},    // top-right corner
        {{5, 95}, M::All, {135, 100, 170, 120}},      // top-left corner
        {{195, 5}, M::All, {100, 125, 230, 80}},      // bottom-right corner
        {{195, 50}, M::All, {100, 100, 230, 100}},    // right edge
        {{8, 50}, M::All, {138, 100, 170, 100}},      // left edge: left side at the pointer
        {{100, 95}, M::All, {100, 100, 200, 120}},    // top edge
        {{100, 5}, M::All, {100, 125, 200, 80}},      // bottom edge
        {{195, 50}, M::LeftAndRight, {100, 100, 230, 100}},
        {{8, 50}, M::LeftAndRight, {138, 100, 170, 100}},
        {{100, 95}, M::LeftAndRight, start},          // top band: a resize that changes nothing
        {{5, 5}, M::LeftAndRight, start},
        {{195, 95}, M::None, start},
        {{195, 50}, M::None, start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pressInView.x << ", " << c.pressInView.y
                                        << " mode " << static_cast<int>(c.mode));
        AnnotationItem item(start);
        item.setResizingMode(c.mode);
        // There is no delegate here to select the item on the press, so it is selected beforehand.
        item.setSelection(true);
        AnnotationPoint press{start.x + c.pressInView.x, start.y + c.pressInView.y};
        item.mouseDown(press);
        // A press in a band starts a resize in mode None as well; the mode decides what the drag
        // changes.
        ASSERT_TRUE(item.resizing());
        item.mouseDragged({press.x + 30, press.y + 20});
        EXPECT_EQ(item.frame(), c.result);
    }
}

TEST(AnnotationViewGeometry, ResizeStopsAtTwentyFiveByTwentyFive) {
    struct Case {
        AnnotationPoint pressInView;
        std::vector<AnnotationPoint> drags;  // canvas coordinates
        AnnotationRect result;
    };
    const AnnotationRect start{100, 100, 200, 100};
    // A step that would make a size smaller than 25 sets it to 25 and leaves the origin. The left
    // edge pressed at 108 and dragged to 290 would give 200 - 182 = 18, so the width is 25 and x
    // stays at 100. In the two-step case the first drag leaves 55 by 55 at (250, 150), and the
    // second shrinks the box there.
    const Case cases[] = {
        // Past the opposite corner in one step: the box keeps its origin.
        {{5, 5}, {{400, 300}}, {100, 100, 25, 25}},
        // Close to it, then past it: it stays where the last step left it.
        {{5, 5}, {{250, 150}, {400, 300}}, {250, 150, 25, 25}},
        {{195, 95}, {{0, 0}}, {100, 100, 25, 25}},
        {{8, 50}, {{290, 150}}, {100, 100, 25, 100}},
        // Exactly 25 is the minimum as well; 26 is kept.
        {{195, 50}, {{120, 150}}, {100, 100, 25, 100}},
        {{195, 50}, {{121, 150}}, {100, 100, 26, 100}},
        {{100, 5}, {{200, 190}}, {100, 100, 200, 25}},
    };
    for (const auto& c : cases) {
        AnnotationItem item(start);
        item.setResizingMode(M::All);
        item.setSelection(true);
        item.mouseDown({start.x + c.pressInView.x, start.y + c.pressInView.y});
        for (const auto& p : c.drags)
            item.mouseDragged(p);
        EXPECT_EQ(item.frame(), c.result) << c.pressInView.x << ", " << c.pressInView.y;
    }
}

TEST(AnnotationViewGeometry, EightHandlesAreCentredOnTheBorder) {
    const AnnotationSize size{120, 80};  // border (5, 5, 110, 70)
    // The order runs up the left side, along the top, down the right side and back along the
    // bottom, so index 0 is the bottom-left corner and 4 the top-right.
    const AnnotationPoint centres[] = {
        {5, 5}, {5, 40}, {5, 75}, {60, 75}, {115, 75}, {115, 40}, {115, 5}, {60, 5},
    };
    AnnotationItem item({0, 0, size.width, size.height});
    auto frames = item.handleFrames();
    ASSERT_EQ(frames.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(frames[i].width, 8);
        EXPECT_EQ(frames[i].height, 8);
        EXPECT_EQ(frames[i].x + 4, centres[i].x) << i;
        EXPECT_EQ(frames[i].y + 4, centres[i].y) << i;
    }
    EXPECT_EQ(frames[0].origin(), (AnnotationPoint{1, 1}));
    EXPECT_EQ(frames[4].origin(), (AnnotationPoint{110 + 1, 70 + 1}));
    // Handles have the indexes 0 to 7; 8 gives a handle-sized rectangle at the origin.
    EXPECT_EQ(annotation::handleFrame(8, size), (AnnotationRect{0, 0, 8, 8}));
    EXPECT_EQ(annotation::borderRect(size), (AnnotationRect{5, 5, 110, 70}));
}

AnnotationPath polyline(std::initializer_list<AnnotationPoint> points, double width) {
    AnnotationPath path(width);
    bool first = true;
    for (auto p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    return path;
}

// g = t/2 - 10 around the stroked outline (butt caps, bevelled joins).
TEST(AnnotationViewGeometry, StrokeFrameIsTheOutlineGrownByTenLessHalfTheThickness) {
    struct Case {
        AnnotationPath path;
        double thickness;
        AnnotationRect frame;
    };
    // The outline of the first line is (0, -1, 100, 2), as butt caps add nothing at the ends;
    // grown by 10 - 2/2 = 9 it gives (-9, -10, 118, 20). At a thickness of 20 nothing is added, so
    // the last frame is the outline itself: a half width of 10 across a 3-4-5 slope reaches 8
    // sideways and 6 up or down.
    const Case cases[] = {
        {polyline({{0, 0}, {100, 0}}, 2), 2, {-9, -10, 118, 20}},
        {polyline({{0, 0}, {100, 0}}, 16), 16, {-2, -10, 104, 20}},
        {polyline({{5, 5}, {5, 55}}, 2), 2, {-5, -4, 20, 68}},
        {polyline({{0, 0}, {40, 0}, {40, 30}}, 4), 4, {-8, -10, 58, 48}},
        {polyline({{0, 0}, {30, 40}}, 20), 20, {-8, -6, 46, 52}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thickness);
        EXPECT_EQ(annotation::strokeFrame(c.path, c.thickness), c.frame);
        auto item = AnnotationItem::makeStroke(c.path, c.thickness, {1, 0, 0, 1});
        EXPECT_EQ(item->frame(), c.frame);
        EXPECT_EQ(item->resizingMode(), M::All);
        EXPECT_EQ(item->path()->bounds().origin(), (AnnotationPoint{0, 0}));
        EXPECT_EQ(item->path()->lineWidth(), c.thickness);
    }
}

// The drawn stroke lands near where it was drawn: the frame's margin and the
// view's 10-point inset cancel out up to the stroke's half width.
TEST(AnnotationViewGeometry, NewStrokeShowsWhereItWasDrawn) {
    // A horizontal line from 0 to 100 at thickness 2 shows the limit: its frame runs from -9 to
    // 109, and the inset of 10 leaves 1 to 99, which is t/2 off at either end.
    for (double t : {2.0, 16.0}) {
        AnnotationPath drawn = polyline({{50, 60}, {90, 62}, {140, 110}, {141, 180}}, t);
        auto item = AnnotationItem::makeStroke(drawn, t, {});
        const AnnotationPath* shown = item->draw();
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->items().size(), drawn.items().size());
        for (std::size_t i = 0; i < drawn.items().size(); ++i) {
            AnnotationPoint canvas{shown->items()[i].point.x + item->frame().x,
                shown->items()[i].point.y + item->frame().y};
            EXPECT_NEAR(canvas.x, drawn.items()[i].point.x, t / 2 + 1e-9) << t << " " << i;
            EXPECT_NEAR(canvas.y, drawn.items()[i].point.y, t / 2 + 1e-9) << t << " " << i;
        }
    }
}

// The model's scaling agrees with the path helper the widgets paint with.
TEST(AnnotationViewGeometry, ScaledPathMatchesThePainterPathHelper) {
    struct Case {
        AnnotationPath path;
        AnnotationRect frame;
    };
    // The last two paths have no height or no width, so no scale can be had by division on that
    // axis, and both helpers must handle it alike.
    const Case cases[] = {
        {polyline({{0, 0}, {40, 10}, {80, 30}}, 2), {10, 10, 180, 50}},
        {polyline({{0, 0}, {50, 0}}, 2), {10, 10, 100, 0}},
        {polyline({{0, 0}, {0, 50}}, 2), {10, 10, 30, 90}},
    };
    for (const auto& c : cases) {
        QPainterPath qt;
        for (const auto& item : c.path.items()) {
            if (item.element == AnnotationPath::Element::Move)
                qt.moveTo(item.point.x, item.point.y);
            else
                qt.lineTo(item.point.x, item.point.y);
        }
        QPainterPath expected =
            scalePath(qt, QRectF(c.frame.x, c.frame.y, c.frame.width, c.frame.height), 10);
        AnnotationPath ours = c.path.scaled(c.frame, 10);
        ASSERT_EQ(expected.elementCount(), static_cast<int>(ours.items().size()));
        for (int i = 0; i < expected.elementCount(); ++i) {
            EXPECT_DOUBLE_EQ(expected.elementAt(i).x, ours.items()[i].point.x) << i;
            EXPECT_DOUBLE_EQ(expected.elementAt(i).y, ours.items()[i].point.y) << i;
        }
    }
}

// A diagonal stroke from (0, 0) to (100, 100) drawn at width 2: its frame
// starts at (-9.7, -9.7) and is 119.4 wide and high.
std::shared_ptr<AnnotationItem> diagonalStroke() {
    return AnnotationItem::makeStroke(polyline({{0, 0}, {100, 100}}, 2), 2, {});
}

TEST(AnnotationViewGeometry, HitBeforeDrawingAnywhereInFrameAfterOnlyNearTheStroke) {
    auto item = diagonalStroke();
    EXPECT_TRUE(item->hitTest({50, 60}));
    EXPECT_FALSE(item->hitTest({200, 0}));
    item->draw();
    struct Case {
        AnnotationPoint p;
        bool unselected, selected;
    };
    // The distance from the diagonal is the offset divided by the square root of 2: 3.5 gives
    // 2.47, beyond the 2 on either side that a doubled width of 4 allows. In its bands a selected
    // item is hit without the line: the frame ends at 109.7, so the top and right bands begin at
    // 97.7.
    const Case cases[] = {
        {{50, 50}, true, true},
        {{50, 52.5}, true, true},  // 1.8 from the centre line: within the doubled width
        {{50, 53.5}, false, false},
        {{50, 60}, false, false},
        {{-5, 50}, false, true},   // the left band
        {{105, 105}, false, true}, // the top-right band, past the stroke's end
    };
    for (const auto& c : cases) {
        item->setSelection(false);
        EXPECT_EQ(item->hitTest(c.p), c.unselected) << c.p.x << ", " << c.p.y;
        item->setSelection(true);
        EXPECT_EQ(item->hitTest(c.p), c.selected) << c.p.x << ", " << c.p.y;
    }
}

TEST(AnnotationViewGeometry, CursorOverAStroke) {
    auto item = diagonalStroke();
    item->draw();
    struct Case {
        bool selected;
        AnnotationPoint p;
        C cursor;
    };
    // The bands give resize cursors only for a selected item. Away from them the line has to be
    // under the pointer, so (50, 60), inside the frame but off the stroke, shows none in both
    // states.
    const Case cases[] = {
        {false, {200, 0}, C::None},
        {false, {50, 50}, C::OpenHand},
        {false, {50, 60}, C::None},
        {false, {-5, 50}, C::None},
        {true, {-5, 50}, C::ResizeEastWest},
        {true, {-5, -5}, C::ResizeNorthEastSouthWest},
        {true, {-5, 105}, C::ResizeNorthWestSouthEast},
        {true, {50, 105}, C::ResizeNorthSouth},
        {true, {50, 50}, C::OpenHand},
        {true, {50, 60}, C::None},
    };
    for (const auto& c : cases) {
        item->setSelection(c.selected);
        EXPECT_EQ(item->correctCursorForPoint(c.p), c.cursor) << c.p.x << ", " << c.p.y;
    }
}

TEST(AnnotationViewGeometry, ResizedStrokeKeepsItsLineWidth) {
    auto item = AnnotationItem::makeStroke(polyline({{0, 0}, {100, 50}}, 16), 16, {});
    item->setSelection(true);
    AnnotationRect f = item->frame();
    item->mouseDown({f.maxX() - 2, f.maxY() - 2});
    // From 2 points inside the corner to 100 beyond it is a movement of 102, the growth expected
    // below.
    item->mouseDragged({f.maxX() + 100, f.maxY() + 60});
    item->mouseUp({f.maxX() + 100, f.maxY() + 60}, 1);
    EXPECT_DOUBLE_EQ(item->frame().width, f.width + 102);
    EXPECT_EQ(item->draw()->lineWidth(), 16);
}

// Selects the item when told of a press and counts the three notices, which the press test adds up
// at its end.
class RecordingDelegate : public AnnotationItemDelegate {
public:
    void didSelectAnnotationView(AnnotationItem& item) override {
        ++selected;
        item.setSelection(true);
    }
    void didEndInteraction(AnnotationItem&) override { ++ended; }
    void didChangePosition(AnnotationItem&) override { ++moved; }
    int selected = 0, ended = 0, moved = 0;
};

TEST(AnnotationViewGeometry, PressesSelectMoveAndEndInteractions) {
    AnnotationItem item({100, 100, 200, 100});
    item.setResizingMode(M::All);
    RecordingDelegate delegate;
    item.setDelegate(&delegate);
    // A press in a band of an unselected view resizes once the press selected it.
    item.mouseDown({102, 150});
    EXPECT_TRUE(item.resizing());
    EXPECT_TRUE(item.isSelected());
    item.mouseDragged({92, 150});
    EXPECT_EQ(item.frame(), (AnnotationRect{92, 100, 210, 100}));
    item.mouseUp({92, 150}, 1);
    EXPECT_FALSE(item.resizing());
    EXPECT_FALSE(item.dragged());
    EXPECT_FALSE(item.editing());
    // A press in the middle moves by each step's movement.
    item.mouseDown({200, 150});
    // Dragged is set by the press itself, before any movement.
    EXPECT_TRUE(item.dragged());
    item.mouseDragged({205, 151});
    item.mouseDragged({215, 141});
    // The two steps add up to (5 + 10, 1 - 10) = (15, -9), which takes the origin from (92, 100)
    // to (107, 91).
    EXPECT_EQ(item.frame(), (AnnotationRect{107, 91, 210, 100}));
    // The delegate called setSelection(true) again on this press. Selecting an item that is
    // already selected must not restart the count of clicks, or this release would not switch
    // editing on.
    item.mouseUp({215, 141}, 1);
    // The second single click since the selection switches editing on.
    EXPECT_TRUE(item.editing());
    // A click that changes nothing still ends an interaction.
    item.mouseDown({200, 150});
    item.mouseUp({200, 150}, 1);
    // A selection notice comes with each of the three presses, even when the item is already
    // selected; the three position changes are the resize step and the two moves.
    EXPECT_EQ(delegate.selected, 3);
    EXPECT_EQ(delegate.moved, 3);
    EXPECT_EQ(delegate.ended, 3);
}

// A new item shows its border though it is not selected. The first setSelection(false) changes
// nothing, so the border stays; it goes when a real selection is taken away.
TEST(AnnotationViewGeometry, BorderShowsUntilTheSelectionFirstChanges) {
    AnnotationItem item({0, 0, 50, 50});
    EXPECT_TRUE(item.borderShown());
    item.setSelection(false);
    EXPECT_TRUE(item.borderShown());
    item.setSelection(true);
    EXPECT_TRUE(item.borderShown());
    item.setSelection(false);
    EXPECT_FALSE(item.borderShown());
}

TEST(AnnotationGeometry, IntegralRectRoundsOriginDownAndFarEdgesUp) {
    struct Case {
        AnnotationRect in, out;
    };
    // Edges are rounded, not sizes: 10.7 to 60.7 becomes 10 to 61, a height of 51. A negative
    // width is turned round first, so 10 with -4.5 spans 5.5 to 10 and gives x = 5 and a width of
    // 5.
    const Case cases[] = {
        {{10.2, 10.7, 50, 50}, {10, 10, 51, 51}},
        {{-0.5, -1.5, 1, 1}, {-1, -2, 2, 2}},
        {{3, 4, 5, 6}, {3, 4, 5, 6}},
        {{10, 10, -4.5, 2}, {5, 10, 5, 2}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(integralRect(c.in), c.out) << c.in.x << ", " << c.in.y;
}

}  // namespace
}  // namespace orvo
