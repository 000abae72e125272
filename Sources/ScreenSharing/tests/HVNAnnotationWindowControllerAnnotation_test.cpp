// The annotation side of the overlay's controller on the offscreen
// platform: where the tool panel opens, annotation on and off, the palette's
// choices reaching the canvas and undo, redo and clear all through it.
#include "ScreenSharing/HVNAnnotationWindowController.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <vector>

#include "Annotation/HVNAnnotationCanvas.h"
#include "Annotation/HVNAnnotationCanvasViewController.h"
#include "Annotation/HVNAnnotationPanel.h"
#include "Annotation/HVNAnnotationToolView.h"
#include "Annotation/HVNAnnotationView.h"
#include "Annotation/HVNAnnotationToolViewController.h"
#include "Core/Base/AppClock.h"
#include "ScreenSharing/HVNAnnotationSharedWindow.h"
#include "UIControls/HVNFlatButton.h"

namespace orvo {
namespace {

// A display's panel sits 5 inside the left edge, centred in height: (1080 - 400) / 2 = 340. A
// window's panel has its middle on the left edge and its top level with the window: 295 - 60 / 2 =
// 265.
TEST(HVNAnnotationToolPanelPlace, DisplayFiveInsideCentredWindowAtTheTopLeftEdgeClamped) {
    struct Case {
        const char* name;
        QRect overlay;
        QSize panel;
        QRect visible;
        bool window;
        QPoint origin;
    };
    const QRect screen(0, 0, 1920, 1080);
    // An odd rest rounds down: (1081 - 400) / 2 gives 340. For windows, x is held at the visible
    // area's left edge: 10 - 30 = -20 becomes 0, 50 - 30 = 20 becomes 48 beside the dock, and 1925
    // - 30 = 1895 becomes 1920, so the panel does not slip onto the monitor to the left.
    const Case cases[] = {
        {"main display", {0, 0, 1920, 1080}, {60, 400}, screen, false, {5, 340}},
        {"display right of the main one", {1920, 0, 1280, 1024}, {60, 400},
         {1920, 0, 1280, 1024}, false, {1925, 312}},
        {"display, odd height left over", {0, 0, 960, 1081}, {60, 400}, screen, false, {5, 340}},
        {"window: middle on the left edge, tops level", {295, 195, 410, 310}, {60, 400}, screen,
         true, {265, 195}},
        {"window at the screen's left edge", {10, 100, 300, 200}, {60, 400}, screen, true,
         {0, 100}},
        {"window by a left dock: stops at the visible area", {50, 100, 300, 200}, {60, 400},
         {48, 0, 1872, 1080}, true, {48, 100}},
        {"window on the right display near its left edge", {1925, 40, 300, 200}, {60, 400},
         {1920, 0, 1280, 1024}, true, {1920, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HVNAnnotationWindowController::toolPanelOrigin(c.overlay, c.panel, c.visible,
                                                                 c.window),
                  c.origin);
    }
}

// A controller for a display, shown and tracking, with its overlay at a known frame. The
// annotation parts are reached through the controller, so the cases exercise its wiring and not
// separate views.
class AnnotationWindowsOffscreen : public ::testing::Test {
protected:
    void SetUp() override {
        controller_ = HVNAnnotationWindowController::forDisplay(clock_, 77);
        controller_->showWindow();
        controller_->startTargetTracking();
        // Set after the tracking has started, so that the cases begin from this frame. The
        // expected panel place is computed from the same numbers.
        overlay()->setFrame(QRect(100, 50, 800, 600), true);
        // The mouse events of drag() go to the native window, which has to be exposed first. A
        // failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay()));
    }

    HVNAnnotationSharedWindow* overlay() { return controller_->window(); }
    HVNAnnotationPanel* panel() { return controller_->toolBarWindow(); }
    HVNAnnotationCanvasViewController* canvasController() {
        return controller_->annotationCanvasViewController();
    }
    HVNAnnotationCanvas* canvas() { return canvasController()->canvas(); }
    HVNAnnotationToolViewController* palette() { return controller_->annotationToolViewController(); }
    // Reads the flag from the native window, not from the widget, so it tells whether a tool
    // change got as far as the window itself.
    bool passesMouse() {
        return overlay()->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput);
    }
    // A pencil stroke dragged over the overlay (its window's points).
    void drag(const std::vector<QPoint>& points) {
        // The list must not be empty: the press uses its first point and the release its last,
        // with moves to the points after the first in between.
        QWindow* w = overlay()->windowHandle();
        QTest::mousePress(w, Qt::LeftButton, {}, points.front());
        for (std::size_t i = 1; i < points.size(); ++i) {
            QTest::mouseMove(w, points[i]);
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, points.back());
    }

    // Declared before the controller, which was made with a reference to it: members are destroyed
    // in reverse order, so the clock outlives its user.
    ManualAppClock clock_;
    std::unique_ptr<HVNAnnotationWindowController> controller_;
};

TEST_F(AnnotationWindowsOffscreen, LoadingPutsTheCanvasInTheOverlayAndLeavesThePanelClosed) {
    ASSERT_NE(panel(), nullptr);
    ASSERT_NE(canvasController(), nullptr);
    // Loading leaves the panel in the state that close() sets, although it has not been shown to
    // the user yet.
    EXPECT_TRUE(panel()->isClosing()) << "closed once while loading";
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_TRUE(panel()->isReleasedWhenClosed());
    EXPECT_EQ(panel()->dragMode(), 2u);
    EXPECT_EQ(panel()->level(), 26) << "a display's panel stays above the overlay's 25";
    EXPECT_TRUE(overlay()->isAncestorOf(canvasController()));
    // The canvas was loaded before the overlay got its 800x600 frame, so matching the content view
    // now shows that it follows a resize.
    EXPECT_EQ(canvasController()->geometry(), overlay()->contentView()->rect());
    EXPECT_EQ(canvasController()->size(), QSize(800, 600)) << "pinned to all four edges";
    EXPECT_TRUE(panel()->isAncestorOf(palette()->view()));
    EXPECT_EQ(canvas()->annotationTool(), HVNAnnotationToolType::None);
    EXPECT_TRUE(passesMouse());
    EXPECT_FALSE(palette()->undoEnable());
    EXPECT_FALSE(palette()->redoEnable());
    EXPECT_FALSE(palette()->clearAllButtonEnable());
    EXPECT_EQ(palette()->selectedColor(), QColor(0xFF, 0x3C, 0x0B));
    EXPECT_FALSE(controller_->isAnnotationActive());
}

TEST_F(AnnotationWindowsOffscreen, SwitchingShowsThePanelAtItsPlaceWithTheCursorAndKeepsDrawings) {
    controller_->setIsAnnotationActive(true);
    ASSERT_TRUE(panel()->isVisible());
    // The height comes from the real panel and is read once it is visible. The expected place is
    // derived from it, not written down as a number.
    const QSize size = panel()->frameGeometry().size();
    // The point (500, 350) is the centre of the overlay's frame: 100 + 800 / 2 and 50 + 600 / 2.
    const QRect visible = QGuiApplication::screenAt(QPoint(500, 350))->availableGeometry();
    const QPoint place = HVNAnnotationWindowController::toolPanelOrigin(
        QRect(100, 50, 800, 600), size, visible, false);
    EXPECT_EQ(place, QPoint(105, 50 + (600 - size.height()) / 2));
    EXPECT_EQ(panel()->frameGeometry().topLeft(), place);
    // Annotation being on does not take the mouse by itself. That depends on the tool, and it
    // starts with the cursor.
    EXPECT_TRUE(passesMouse());

    // The pencil takes the mouse and draws.
    palette()->pencilButton()->click();
    EXPECT_EQ(canvas()->annotationTool(), HVNAnnotationToolType::Pencil);
    EXPECT_FALSE(passesMouse());
    drag({{200, 200}, {300, 200}, {400, 200}});
    ASSERT_EQ(canvasController()->displayedAnnotations().size(), 1u);
    EXPECT_TRUE(palette()->undoEnable());
    EXPECT_TRUE(palette()->clearAllButtonEnable());

    // Off: panel closed, the mouse through again, the stroke stays.
    panel()->move(place + QPoint(300, 100));
    // The panel was just dragged away and the pencil is still chosen, so switching off has to undo
    // the tool, and the later switch on has to undo the position.
    controller_->setIsAnnotationActive(false);
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_FALSE(controller_->isAnnotationActive());
    EXPECT_EQ(canvas()->annotationTool(), HVNAnnotationToolType::Cursor);
    EXPECT_TRUE(passesMouse());
    EXPECT_EQ(canvasController()->displayedAnnotations().size(), 1u);

    // On again: at the computed place, not where it was dragged; the cursor.
    palette()->pencilButton()->click();
    // The pencil was pressed again while annotation was off. Switching on must replace it with the
    // cursor, or the overlay would take the mouse at once.
    controller_->setIsAnnotationActive(true);
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->frameGeometry().topLeft(), place);
    EXPECT_EQ(canvas()->annotationTool(), HVNAnnotationToolType::Cursor);
    EXPECT_TRUE(passesMouse());
    EXPECT_EQ(canvasController()->displayedAnnotations().size(), 1u);
    EXPECT_TRUE(panel()->isClosing()) << "never cleared";

    controller_->removeAllWindows();
    EXPECT_FALSE(panel()->isVisible());
}

TEST_F(AnnotationWindowsOffscreen, PaletteChoicesReachTheCanvas) {
    controller_->setIsAnnotationActive(true);
    palette()->pencilButton()->click();
    EXPECT_EQ(canvas()->brushThickness(), 2.0);
    // The button and the colour share index 2. One press sets both the brush and the text colour,
    // though the pencil is the tool in use.
    palette()->colorButtons().at(2)->click();
    const QColor chosen = palette()->colors().at(2);
    EXPECT_EQ(canvas()->brushColor(), chosen);
    EXPECT_EQ(canvas()->textColor(), chosen);
    palette()->highlighterButton()->click();
    EXPECT_EQ(canvas()->annotationTool(), HVNAnnotationToolType::Marker);
    EXPECT_EQ(canvas()->brushThickness(), 16.0);
    // The highlighter makes the brush translucent. The tolerance absorbs the rounding of the alpha
    // value when a colour is stored.
    EXPECT_NEAR(canvas()->brushColor().alphaF(), 0.33, 0.01);
    EXPECT_FALSE(passesMouse());
    palette()->textButton()->click();
    EXPECT_EQ(canvas()->annotationTool(), HVNAnnotationToolType::Text);
    // Fonts 10/14/20; alignments left 0, centre 2, right 1.
    const double sizes[] = {10, 14, 20};
    for (int i = 0; i < 3; ++i) {
        palette()->fontSizeButtons().at(i)->click();
        EXPECT_EQ(canvas()->font().pointSizeF(), sizes[i]) << i;
    }
    // The buttons stand in the order left, centre, right, but their values are 0, 2, 1: the value
    // is not the button's index.
    const std::int64_t alignments[] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        palette()->alignmentButtons().at(i)->click();
        EXPECT_EQ(canvas()->textAlignment(), alignments[i]) << i;
    }
    palette()->cursorButton()->click();
    EXPECT_EQ(canvas()->annotationTool(), HVNAnnotationToolType::Cursor);
    EXPECT_TRUE(passesMouse());
}

TEST_F(AnnotationWindowsOffscreen, UndoRedoAndClearAllFromThePalette) {
    controller_->setIsAnnotationActive(true);
    palette()->pencilButton()->click();
    drag({{200, 200}, {300, 200}});
    // 200 points below the first stroke, so the two are separate annotations and a single undo
    // takes back just this one.
    drag({{200, 400}, {300, 400}});
    ASSERT_EQ(canvasController()->displayedAnnotations().size(), 2u);
    // Undo and redo mirror each other: redo is off after new strokes, on after an undo and off
    // again once the undone stroke is back.
    EXPECT_FALSE(palette()->redoEnable());

    palette()->undoButton()->click();
    EXPECT_EQ(canvasController()->displayedAnnotations().size(), 1u);
    EXPECT_TRUE(palette()->redoEnable());
    palette()->redoButton()->click();
    EXPECT_EQ(canvasController()->displayedAnnotations().size(), 2u);
    EXPECT_FALSE(palette()->redoEnable());

    // Cleared annotations stay listed with zero frames.
    auto shownAreas = [&] {
        // The size of the list cannot tell whether a clear worked, so this counts the views that
        // are visible and have an area.
        int shown = 0;
        for (HVNAnnotationView* view : canvasController()->displayedAnnotations()) {
            shown += view->isVisible() && !view->geometry().isEmpty() ? 1 : 0;
        }
        return shown;
    };
    EXPECT_EQ(shownAreas(), 2);
    palette()->clearAllButton()->click();
    EXPECT_EQ(shownAreas(), 0);
    palette()->undoButton()->click();
    EXPECT_EQ(shownAreas(), 2) << "one undo takes it back";
}

TEST(AnnotationWindowsSaveAndSend, WithoutAnExecutorNothingIsTaken) {
    ManualAppClock clock;
    auto controller = HVNAnnotationWindowController::forWindow(clock, 4242);
    controller->showWindow();
    // This controller was given no GuiExecutor. Save and send then return without making a
    // screenshot controller, and the border stays on.
    controller->annotationToolDidSelectSave();
    controller->annotationToolDidSelectSend();
    EXPECT_EQ(controller->screenshotController(), nullptr);
    EXPECT_TRUE(controller->window()->isBordered());
}

TEST(AnnotationWindowsPanels, CloseSetsIsClosingForGood) {
    ManualAppClock clock;
    auto controller = HVNAnnotationWindowController::forWindow(clock, 4242);
    controller->showWindow();
    HVNAnnotationPanel other;
    other.show();
    ASSERT_TRUE(HVNAnnotationPanel::allPanels().contains(&other));
    // A panel that was never closed starts with false, unlike the tool panel, which its controller
    // closes while loading.
    EXPECT_FALSE(other.isClosing());
    other.close();
    EXPECT_TRUE(other.isClosing());
    EXPECT_FALSE(other.isVisible());
    other.show();
    EXPECT_TRUE(other.isClosing()) << "set by close, never cleared";
}

}  // namespace
}  // namespace orvo
