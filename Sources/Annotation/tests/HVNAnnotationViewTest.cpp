/*
 * Sends mouse events to annotation views on a canvas and checks both the model frame, with y
 * counted upwards, and the widget geometry, with y counted downwards. Rectangular items cover
 * placing, resizing and moving. Strokes cover which presses the view takes and which it leaves to
 * its parent, together with the drag that follows. The last test reads pixels from a grabbed image
 * to find the selection handles.
 */
#include "Annotation/AnnotationViewModel.h"
#include "Annotation/HVNAnnotationView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace orvo {
namespace {

// Selects the item when the view reports it, and counts finished interactions so that a test can
// tell a drag that was handled from one that was not.
class Selecting : public AnnotationItemDelegate {
public:
    void didSelectAnnotationView(AnnotationItem& item) override { item.setSelection(true); }
    void didEndInteraction(AnnotationItem&) override { ++ended; }
    void didChangePosition(AnnotationItem&) override {}
    int ended = 0;
};

// The local point may lie outside the widget, as it does in a drag past the edge. The global
// position follows from where the widget stands at the call.
void send(QWidget& w, QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
    QMouseEvent e(type, local, w.mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

class HVNAnnotationViewWidget : public testing::Test {
protected:
    HVNAnnotationViewWidget() { canvas_.resize(400, 400); }

    // The item holds a pointer to the fixture's delegate. The canvas is the view's parent, so the
    // returned view has to be destroyed before the canvas, which a local variable in the test
    // ensures.
    std::unique_ptr<HVNAnnotationView> viewAt(AnnotationRect frame) {
        auto item = std::make_shared<AnnotationItem>(frame);
        item->setResizingMode(HVNAnnotationResizingMode::All);
        item->setDelegate(&delegate_);
        return std::make_unique<HVNAnnotationView>(item, &canvas_);
    }

    QWidget canvas_;
    Selecting delegate_;
};

// For the first row the widget's top is 400 - 20 - 50 = 330. Its bottom-left corner, 380 down the
// canvas, converts back to y 20, the model's origin.
TEST_F(HVNAnnotationViewWidget, PlacesTheModelFrameWithYFlippedOnce) {
    struct Case {
        AnnotationRect frame;
        QRect geometry;
    };
    const Case cases[] = {
        {{10, 20, 100, 50}, {10, 330, 100, 50}},
        {{0, 0, 30, 30}, {0, 370, 30, 30}},
        {{0, 370, 30, 30}, {0, 0, 30, 30}},
    };
    for (const auto& c : cases) {
        auto view = viewAt(c.frame);
        EXPECT_EQ(view->geometry(), c.geometry);
        EXPECT_EQ(toModelPoint(view->mapToParent(QPointF(0, view->height())), 400),
            c.frame.origin());
    }
}

// The widget's top-right corner is the model's: up on screen is up in it.
TEST_F(HVNAnnotationViewWidget, DraggingTheTopRightCornerResizesUpAndRight) {
    auto view = viewAt({100, 100, 200, 100});  // widget (100, 200, 200, 100)
    // Three pixels in from the top-right corner of a 200 by 100 widget, close enough to start a
    // resize instead of a move.
    send(*view, QEvent::MouseButtonPress, {197, 3}, Qt::LeftButton);
    ASSERT_TRUE(view->item().resizing());
    // 30 to the right and 20 up from the press. The model's origin stays while the size grows to
    // 230 by 120, and the widget's top rises from 200 to 180.
    send(*view, QEvent::MouseMove, {227, -17}, Qt::LeftButton);
    EXPECT_EQ(view->item().frame(), (AnnotationRect{100, 100, 230, 120}));
    EXPECT_EQ(view->geometry(), QRect(100, 180, 230, 120));
    // The widget's top has risen by 20, so local y 3 is now the same screen point that -17 was
    // before the resize.
    send(*view, QEvent::MouseButtonRelease, {227, 3}, Qt::NoButton);
    EXPECT_EQ(delegate_.ended, 1);
    EXPECT_FALSE(view->item().resizing());
}

TEST_F(HVNAnnotationViewWidget, MovingFollowsThePointer) {
    auto view = viewAt({100, 100, 200, 100});
    send(*view, QEvent::MouseButtonPress, {100, 50}, Qt::LeftButton);
    send(*view, QEvent::MouseMove, {110, 70}, Qt::LeftButton);  // 10 right, 20 down
    // Down on screen is down in the model, so y falls from 100 to 80 while the widget's top goes
    // from 200 to 220.
    EXPECT_EQ(view->item().frame(), (AnnotationRect{110, 80, 200, 100}));
    EXPECT_EQ(view->geometry(), QRect(110, 220, 200, 100));
}

// Counts the presses that reach the canvas. Qt passes a mouse press that a child ignores on to its
// parent.
class PressRecorder : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Once drawn, a stroke takes presses near its line only; the others reach
// the canvas below it.
TEST(HVNAnnotationViewPresses, OffTheDrawnStrokeThePressIsTheCanvas) {
    PressRecorder canvas;
    canvas.resize(400, 400);
    AnnotationPath line(2);
    line.moveTo({100, 100});
    line.lineTo({300, 300});
    auto view = std::make_unique<HVNAnnotationView>(
        AnnotationItem::makeStroke(line, 2, {1, 0, 0, 1}), &canvas);
    view->grab();  // drawn once
    struct Case {
        AnnotationPoint model;
        bool taken;
    };
    // The stroke is the diagonal where x equals y, 2 wide. (150, 151) is about 0.7 away from it
    // and is taken; (200, 240) is about 28 away and goes to the canvas, though it is still inside
    // the view.
    const Case cases[] = {{{200, 200}, true}, {{200, 240}, false}, {{150, 151}, true}};
    for (const auto& c : cases) {
        const int before = canvas.presses;
        // Turns the model point into a canvas point by hand, so (200, 240) becomes (200, 160), and
        // then into the view's own coordinates.
        const QPointF local =
            view->mapFromParent(QPointF(c.model.x, canvas.height() - c.model.y));
        send(*view, QEvent::MouseButtonPress, local, Qt::LeftButton);
        // Ends the press, so the next row does not start in the middle of a drag.
        send(*view, QEvent::MouseButtonRelease, local, Qt::NoButton);
        EXPECT_EQ(canvas.presses - before, c.taken ? 0 : 1) << c.model.x << ", " << c.model.y;
    }
}

// Qt gives the moves and the release of a press to the widget under it
// even when that widget left the press to the canvas: they are the
// canvas's too, and the view neither moves nor reports an interaction.
TEST(HVNAnnotationViewPresses, APressLeftToTheCanvasLeavesItsDragToo) {
    PressRecorder canvas;
    canvas.resize(400, 400);
    Selecting delegate;
    AnnotationPath line(2);
    line.moveTo({100, 100});
    line.lineTo({300, 300});
    auto item = AnnotationItem::makeStroke(line, 2, {1, 0, 0, 1});
    item->setDelegate(&delegate);
    item->setSelection(true);
    auto view = std::make_unique<HVNAnnotationView>(item, &canvas);
    view->grab();
    const AnnotationRect frame = item->frame();
    const QPointF off = view->mapFromParent(QPointF(200, 400 - 240));  // inside, off the line
    send(*view, QEvent::MouseButtonPress, off, Qt::LeftButton);
    // The drag below means something only if this press was really left to the canvas.
    ASSERT_EQ(canvas.presses, 1);
    send(*view, QEvent::MouseMove, off + QPointF(30, 30), Qt::LeftButton);
    send(*view, QEvent::MouseButtonRelease, off + QPointF(30, 30), Qt::NoButton);
    EXPECT_EQ(item->frame(), frame);
    EXPECT_EQ(delegate.ended, 0);
}

TEST_F(HVNAnnotationViewWidget, SelectedViewShowsEightHandlesOnItsBorder) {
    auto view = viewAt({100, 100, 120, 80});
    view->item().setSelection(true);
    QImage shot = view->grab().toImage();
    // Handle centres on the border (5, 5, 110, 70), y counted from the top.
    const QPoint centres[] = {{5, 75}, {5, 40}, {5, 5}, {60, 5}, {115, 5}, {115, 40},
        {115, 75}, {60, 75}};
    for (const auto& c : centres)
        EXPECT_EQ(shot.pixelColor(c), QColor(Qt::white)) << c.x() << ", " << c.y();
    // The middle, away from border and handles, stays transparent, so a selection does not cover
    // what lies beneath.
    EXPECT_EQ(shot.pixelColor(60, 40).alpha(), 0);
    view->item().setSelection(false);
    // The first image is a copy, so the view must be grabbed again to show that the handles are
    // gone.
    shot = view->grab().toImage();
    for (const auto& c : centres)
        EXPECT_EQ(shot.pixelColor(c).alpha(), 0) << c.x() << ", " << c.y();
}

}  // namespace
}  // namespace orvo
