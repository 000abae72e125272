#include "Annotation/AnnotationTextMeasurerQt.h"
#include "Annotation/AnnotationTextModel.h"
#include "Annotation/HVNAnnotationTextView.h"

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
    void expectGeometryFollowsModel() const {
        const AnnotationRect f = view_->item().frame();
        EXPECT_EQ(view_->geometry(), toWidgetRect(f, canvas_.height()).toRect());
    }

    AnnotationTextMeasurerQt measurer_;
    QWidget canvas_;
    std::unique_ptr<HVNAnnotationTextView> view_;
};

TEST_F(HVNAnnotationTextViewWidget, NewBoxSitsAboveItsBottom12BelowTheClick) {
    // Model (100, 188, 70, 49): on screen its bottom edge is 12 below the click.
    EXPECT_EQ(view_->geometry(), QRect(100, 400 - 188 - 49, 70, 49));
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
        QTest::keyClicks(view_->textField(), QString(27, QLatin1Char('w')));  // 32
        return view_->item().frame().width;
    }();
    EXPECT_FALSE(view_->textItem().multiline());
    QTest::keyClicks(view_->textField(), QString(40, QLatin1Char('w')));
    EXPECT_TRUE(view_->textItem().multiline());
    EXPECT_EQ(view_->item().frame().width, width);
    EXPECT_GT(view_->geometry().height(), 49);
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
    QTest::keyClick(view_->textField(), Qt::Key_Enter);
    EXPECT_EQ(view_->textItem().text(), u"ab\n\nc");
    EXPECT_FALSE(view_->item().editing());
    EXPECT_EQ(fieldText(), QStringLiteral("ab\n\nc"));
    expectGeometryFollowsModel();
}

}  // namespace
}  // namespace orvo
