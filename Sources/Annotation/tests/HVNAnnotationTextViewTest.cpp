/*
 * Drives a text annotation view through real Qt key and mouse events and checks that model, editor
 * field and widget geometry agree. The fixture builds a text item at a click point, hangs its view
 * on a 600 by 400 canvas, then selects it and starts editing, so tests begin with an empty box
 * that has the keyboard. Typing passes from the field to the item, which resizes its frame; the
 * view then places itself from that frame with y flipped.
 */
#include "Annotation/AnnotationTextMeasurerQt.h"
#include "Annotation/AnnotationTextModel.h"
#include "Annotation/HVNAnnotationTextView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace orvo {
namespace {

class HVNAnnotationTextViewWidget : public testing::Test {
protected:
    HVNAnnotationTextViewWidget() {
        canvas_.resize(600, 400);
        auto item = AnnotationTextItem::makeAtPoint({100, 200}, {"Sans", 18}, {1, 0, 0, 1}, 0,
            measurer_);
        view_ = std::make_unique<HVNAnnotationTextView>(item, &canvas_);
        view_->item().setSelection(true);
        view_->setEditing(true);
    }

    QString fieldText() const { return view_->textField()->toPlainText(); }
    // The model counts y upwards and the widget downwards, so the conversion needs the canvas
    // height. Call it after an edit to prove that the widget moved along with the model.
    void expectGeometryFollowsModel() const {
        const AnnotationRect f = view_->item().frame();
        EXPECT_EQ(view_->geometry(), toWidgetRect(f, canvas_.height()).toRect());
    }

    AnnotationTextMeasurerQt measurer_;
    QWidget canvas_;
    // Declared after the canvas and the measurer, so it is destroyed before both. The canvas is
    // its Qt parent and would otherwise delete a child that the unique_ptr also owns.
    std::unique_ptr<HVNAnnotationTextView> view_;
};

TEST_F(HVNAnnotationTextViewWidget, NewBoxSitsAboveItsBottom12BelowTheClick) {
    // Model (100, 188, 70, 49): on screen its bottom edge is 12 below the click.
    EXPECT_EQ(view_->geometry(), QRect(100, 400 - 188 - 49, 70, 49));
    // QRect::bottom() is y + height - 1, hence the added 1: top 163 plus height 49 gives 212,
    // which is 400 - 188.
    EXPECT_EQ(view_->geometry().bottom() + 1, 400 - 188);
    EXPECT_TRUE(view_->textItem().isFirstResponder());
}

TEST_F(HVNAnnotationTextViewWidget, TypingWidensThenWrapsDownwardsOnScreen) {
    QTest::keyClicks(view_->textField(), "hello");
    EXPECT_EQ(view_->textItem().editorText(), u"hello");
    EXPECT_GT(view_->item().frame().width, 24);
    expectGeometryFollowsModel();
    const int top = view_->geometry().top();
    const double width = [&] {
        // Five letters of "hello" plus 27 make 32. The box is still on one line here, and the
        // width it has reached is kept to compare with the wrapped box.
        QTest::keyClicks(view_->textField(), QString(27, QLatin1Char('w')));  // 32
        return view_->item().frame().width;
    }();
    EXPECT_FALSE(view_->textItem().multiline());
    QTest::keyClicks(view_->textField(), QString(40, QLatin1Char('w')));
    EXPECT_TRUE(view_->textItem().multiline());
    EXPECT_EQ(view_->item().frame().width, width);
    EXPECT_GT(view_->geometry().height(), 49);
    // Extra lines grow the box downwards: the top edge on screen stays put while the height
    // increases, so in the model the origin's y gets smaller.
    EXPECT_EQ(view_->geometry().top(), top);
    expectGeometryFollowsModel();
}

TEST_F(HVNAnnotationTextViewWidget, ShiftReturnAddsTwoBreaksAndReturnCommits) {
    QTest::keyClicks(view_->textField(), "ab");
    QTest::keyClick(view_->textField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(fieldText(), QStringLiteral("ab\n\n"));
    EXPECT_TRUE(view_->textItem().multiline());
    QTest::keyClicks(view_->textField(), "c");
    EXPECT_EQ(fieldText(), QStringLiteral("ab\n\nc"));
    // The box fits its text: the editor shows every line without scrolling.
    EXPECT_EQ(view_->textField()->verticalScrollBar()->maximum(), 0);
    // The keypad's Enter commits just as Return does. The field text checked below is unchanged,
    // so the committing key adds no break of its own.
    QTest::keyClick(view_->textField(), Qt::Key_Enter);
    EXPECT_EQ(view_->textItem().text(), u"ab\n\nc");
    EXPECT_FALSE(view_->item().editing());
    EXPECT_EQ(fieldText(), QStringLiteral("ab\n\nc"));
    expectGeometryFollowsModel();
}

// Delivers the event straight to the widget and returns once it is handled, with no hit testing.
// The global position is worked out from where the widget stands at the moment of the call, so the
// same local point means another screen point after a move.
void send(QWidget& w, QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
    QMouseEvent e(type, local, w.mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// A committed box moves under the pointer; a double click on its text
// reopens editing with the insertion point in the editor.
TEST_F(HVNAnnotationTextViewWidget, CommittedBoxMovesAndReopensOnADoubleClick) {
    QTest::keyClicks(view_->textField(), "note");
    QTest::keyClick(view_->textField(), Qt::Key_Return);
    ASSERT_FALSE(view_->item().editing());
    const QPoint onText = view_->mapTo(&canvas_, view_->rect().center());
    QWidget* under = canvas_.childAt(onText);
    ASSERT_NE(under, nullptr);
    // After a commit the hit test finds the view itself and not the editor inside it, which lets
    // the box be dragged by its text.
    EXPECT_EQ(under, view_.get());
    const QPointF local = view_->rect().center();
    const QRect before = view_->geometry();
    send(*view_, QEvent::MouseButtonPress, local, Qt::LeftButton);
    send(*view_, QEvent::MouseMove, local + QPointF(15, 10), Qt::LeftButton);
    // The view has already moved by (15, 10), so this local point lies further along on screen.
    // The expected shift stays (15, 10): the release does not move the box.
    send(*view_, QEvent::MouseButtonRelease, local + QPointF(15, 10), Qt::NoButton);
    EXPECT_EQ(view_->geometry(), before.translated(15, 10));
    EXPECT_FALSE(view_->item().editing());
    // A double click arrives as press, release, double click, release; the second press is
    // replaced by the double click event.
    send(*view_, QEvent::MouseButtonPress, local, Qt::LeftButton);
    send(*view_, QEvent::MouseButtonRelease, local, Qt::NoButton);
    send(*view_, QEvent::MouseButtonDblClick, local, Qt::LeftButton);
    send(*view_, QEvent::MouseButtonRelease, local, Qt::NoButton);
    EXPECT_TRUE(view_->item().editing());
    EXPECT_TRUE(view_->textItem().isFirstResponder());
    EXPECT_EQ(canvas_.childAt(view_->mapTo(&canvas_, view_->rect().center())),
        view_->textField()->viewport());
    // "note" has four code units, so 4 is the place after its last letter.
    EXPECT_EQ(view_->textItem().insertionPoint(), 4u);
}

}  // namespace
}  // namespace orvo
