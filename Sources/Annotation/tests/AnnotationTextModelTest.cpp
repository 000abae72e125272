/*
 * Drives a text annotation through typing, committing, dragging and clicking, and compares its
 * frame with exact numbers. The fixture opens a box that is already selected and in editing; typed
 * text stays in the editor and reaches the annotation's own text on commit. The y axis grows
 * upwards, so a box that grows downwards keeps its top edge while y falls.
 */
#include "Annotation/AnnotationTextModel.h"
#include "support/AnnotationPrinters.h"
#include "support/FixedAdvanceMeasurer.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

using C = AnnotationCursor;
using R = AnnotationTextItem::ReturnResult;

// Selects the item it is told about and counts the other two notices, so a test can also check
// that a call reported nothing.
class CountingDelegate : public AnnotationItemDelegate {
public:
    void didSelectAnnotationView(AnnotationItem& item) override { item.setSelection(true); }
    void didEndInteraction(AnnotationItem&) override { ++ended; }
    void didChangePosition(AnnotationItem&) override { ++moved; }
    int ended = 0, moved = 0;
};

class AnnotationTextBox : public testing::Test {
protected:
    // A box opened by the text tool at `click` and put into editing.
    std::shared_ptr<AnnotationTextItem> open(AnnotationPoint click) {
        auto box = AnnotationTextItem::makeAtPoint(click, font_, {0, 0, 1, 1}, 0, measurer_);
        box->setDelegate(&delegate_);
        box->setSelection(true);
        box->setEditing(true);
        return box;
    }

    // The expected sizes follow from fixed steps of 7 per code unit and 17 per line, to which the
    // box adds 24 on each axis. No installed font affects them.
    test::FixedAdvanceMeasurer measurer_;
    AnnotationFont font_{"Sans", 18};
    CountingDelegate delegate_;
};

// y is the bottom edge: a click at (100, 200) gives a box from 188 up to 237.
TEST_F(AnnotationTextBox, NewBoxIs70By49WithItsBottom12BelowTheClick) {
    const AnnotationPoint clicks[] = {{100, 200}, {0, 12}, {35.5, -4}};
    for (auto q : clicks) {
        auto box = open(q);
        EXPECT_EQ(box->frame(), (AnnotationRect{q.x, q.y - 12, 70, 49})) << q.x << ", " << q.y;
        EXPECT_EQ(box->editorText(), u"");
        EXPECT_EQ(box->insertionPoint(), 0u);
        EXPECT_TRUE(box->isFirstResponder());
        EXPECT_FALSE(box->multiline());
        EXPECT_EQ(box->resizingMode(), HVNAnnotationResizingMode::LeftAndRight);
        EXPECT_EQ(box->text(), std::u16string());
    }
}

// Each step types (or deletes) and gives the frame after it; the box opened
// at (100, 112), so its bottom starts at 100 and its top at 149.
TEST_F(AnnotationTextBox, WidthFollowsOneLineThenTheBoxGrowsDownwards) {
    struct Step {
        const char16_t* typed;  // null: delete one character
        int times;
        bool multiline;
        AnnotationRect frame;
    };
    // With 65 units there are three lines of at most 32, so the height is 3 * 17 + 24 = 75 and the
    // bottom is 149 - 75 = 74. Once wrapping, the box keeps its width of 248 and only its height
    // follows the text; with no text just the 24 of margin is left.
    const Step steps[] = {
        {u"a", 1, false, {100, 100, 7 + 24, 49}},
        {u"b", 31, false, {100, 100, 32 * 7 + 24, 49}},       // 32 characters: one line
        {u"c", 1, true, {100, 91, 248, 2 * 17 + 24}},         // the 33rd: wraps at 32
        {u"d", 32, true, {100, 74, 248, 3 * 17 + 24}},
        {nullptr, 60, true, {100, 108, 248, 17 + 24}},        // 5 left: one line, still wrapping
        {nullptr, 5, true, {100, 125, 248, 24}},
    };
    auto box = open({100, 112});
    for (const auto& step : steps) {
        for (int i = 0; i < step.times; ++i) {
            if (step.typed)
                box->insertText(step.typed);
            else
                box->deleteBackward();
        }
        SCOPED_TRACE(box->editorText().size());
        EXPECT_EQ(box->multiline(), step.multiline);
        EXPECT_EQ(box->frame(), step.frame);
        if (step.multiline) {
            EXPECT_EQ(box->frame().maxY(), 149);
        }
    }
}

// A one-line box takes no new size from empty text: the width stays at 31, the value for one
// character, instead of dropping to 24. A wrapping box does shrink, to a height of 24.
TEST_F(AnnotationTextBox, DeletingAllTextOnOneLineKeepsTheLastWidth) {
    auto box = open({0, 0});
    box->insertText(u"hello");
    EXPECT_EQ(box->frame().width, 5 * 7 + 24);
    for (int i = 0; i < 4; ++i)
        box->deleteBackward();
    EXPECT_EQ(box->frame().width, 7 + 24);
    box->deleteBackward();
    EXPECT_EQ(box->frame().width, 7 + 24);
    EXPECT_EQ(box->frame().height, 49);
    EXPECT_FALSE(box->multiline());
}

// The two breaks move the insertion point from 2 to 4 and make three lines, the last two empty: 3
// * 17 + 24 = 75.
TEST_F(AnnotationTextBox, ShiftReturnAddsTwoBreaksReturnCommits) {
    auto box = open({0, 0});
    box->insertText(u"ab");
    EXPECT_EQ(box->returnInEditor(true), R::InsertedBreaks);
    EXPECT_EQ(box->editorText(), u"ab\n\n");
    EXPECT_EQ(box->insertionPoint(), 4u);
    EXPECT_TRUE(box->multiline());
    EXPECT_TRUE(box->editing());
    EXPECT_EQ(box->frame().height, 3 * 17 + 24);
    box->insertText(u"c");
    EXPECT_EQ(delegate_.ended, 0);
    EXPECT_EQ(box->text(), std::u16string());

    EXPECT_EQ(box->returnInEditor(false), R::Committed);
    EXPECT_EQ(box->text(), u"ab\n\nc");
    EXPECT_FALSE(box->editing());
    EXPECT_FALSE(box->isFirstResponder());
    EXPECT_EQ(delegate_.ended, 1);
    // The box itself has the keys now: Return goes to it, not to the editor.
    EXPECT_EQ(box->returnInEditor(false), R::NotHandled);
    box->returnInView();
    EXPECT_TRUE(box->editing());
    EXPECT_TRUE(box->isFirstResponder());
}

TEST_F(AnnotationTextBox, DraggingAHandleTurnsMultilineAndWraps) {
    auto box = open({100, 112});
    box->insertText(u"hello world");  // 77 + 24 wide
    box->commit();
    AnnotationRect f = box->frame();
    ASSERT_EQ(f, (AnnotationRect{100, 100, 101, 49}));
    // Moving left by 40 takes the width from 101 to 61, and 61 - 24 = 37 has room for five units
    // of 7, so the 11 characters split 5, 5 and 1.
    box->mouseDown({f.maxX() - 3, f.y + 20});  // the right band
    box->mouseDragged({f.maxX() - 43, f.y + 20});
    box->mouseUp({f.maxX() - 43, f.y + 20}, 1);
    EXPECT_TRUE(box->multiline());
    // 61 wide wraps at 5 code units: three lines, the top edge kept.
    EXPECT_EQ(box->frame(), (AnnotationRect{100, 149 - 75, 61, 75}));
}

TEST_F(AnnotationTextBox, TopAndBottomBandsShowNoResizeCursorNorResizeTheWidth) {
    auto box = open({100, 112});
    box->insertText(u"hello");
    box->commit();
    AnnotationRect f = box->frame();
    // A press in the top band does start a resize, but in LeftAndRight mode the drag leaves the
    // width and the top edge alone, and the cursor is the one for moving.
    box->mouseDown({f.x + 30, f.maxY() - 3});
    EXPECT_TRUE(box->resizing());
    EXPECT_EQ(box->correctCursorForPoint({f.x + 30, f.maxY() - 3}), C::OpenHand);
    box->mouseDragged({f.x + 30, f.maxY() + 40});
    EXPECT_EQ(box->frame().width, f.width);
    EXPECT_EQ(box->frame().maxY(), f.maxY());
}

TEST_F(AnnotationTextBox, EqualFontOrTextCausesNoResize) {
    auto box = open({0, 0});
    box->setText(u"abc");
    // Counted after the first setText, since that call may itself resize the box.
    int moved = delegate_.moved;
    box->setText(u"abc");
    box->setFont(font_);
    EXPECT_EQ(delegate_.moved, moved);
    box->setFont({"Sans", 20});
    EXPECT_EQ(delegate_.moved, moved + 1);
}

TEST_F(AnnotationTextBox, TwoHandlesMidwayUpTheSides) {
    auto box = open({0, 0});
    box->insertText(u"abcdef");  // 66 x 49
    auto handles = box->handleFrames();
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handles[0], (AnnotationRect{1, 20, 8, 8}));
    EXPECT_EQ(handles[1], (AnnotationRect{56, 20, 8, 8}));
    // The editor is inset by 5 at the sides and by 12 above and below: 66 - 10 = 56 and 49 - 24 =
    // 25.
    EXPECT_EQ(box->editorFrame(), (AnnotationRect{5, 12, 56, 25}));
}

TEST_F(AnnotationTextBox, CursorByBandEditingAndDragging) {
    auto box = open({100, 112});
    box->insertText(u"abcdef");
    AnnotationRect f = box->frame();
    const AnnotationPoint middle{f.x + 30, f.y + 25};
    const AnnotationPoint right{f.maxX() - 2, f.y + 25};
    EXPECT_EQ(box->correctCursorForPoint({f.x - 1, f.y}), C::None);
    EXPECT_EQ(box->correctCursorForPoint(right), C::ResizeEastWest);
    EXPECT_EQ(box->correctCursorForPoint(middle), C::IBeam);
    box->commit();
    EXPECT_EQ(box->correctCursorForPoint(middle), C::OpenHand);
    box->mouseDown(middle);
    EXPECT_EQ(box->correctCursorForPoint(middle), C::ClosedHand);
    // Without the selection the band gives no resize cursor, and the press is still held, so the
    // closed hand shows at the edge too.
    box->setSelection(false);
    EXPECT_EQ(box->correctCursorForPoint(right), C::ClosedHand);
}

TEST_F(AnnotationTextBox, DoubleClickReopensEditing) {
    auto box = open({0, 0});
    box->insertText(u"x");
    box->commit();
    ASSERT_FALSE(box->editing());
    int ended = delegate_.ended;
    AnnotationPoint p{20, 10};
    box->mouseDown(p);
    box->mouseUp(p, 1);
    EXPECT_FALSE(box->editing());
    box->mouseDown(p);
    box->mouseUp(p, 2);
    EXPECT_TRUE(box->editing());
    EXPECT_TRUE(box->isFirstResponder());
    EXPECT_EQ(box->insertionPoint(), 1u);
    // Both releases end an interaction, including the one that reopens editing.
    EXPECT_EQ(delegate_.ended, ended + 2);
}

}  // namespace
}  // namespace orvo
