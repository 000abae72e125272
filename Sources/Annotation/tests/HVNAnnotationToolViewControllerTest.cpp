/*
 * Presses the buttons of the annotation palette, or calls its setters, and compares what it
 * reports with an exact list of lines. One recorder stands in as both delegate and edit responder,
 * so calls to either end up in a single ordered list, which a test empties with take() before the
 * step it looks at. The fixture connects the recorder before it chooses a tool and a colour, so
 * the setup itself leaves lines behind. The last two tests build a palette with no delegate to
 * show what still works alone.
 */
#include "Annotation/HVNAnnotationToolViewController.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QKeyEvent>
#include <QStringList>
#include <QTest>

#include "Annotation/HVNAnnotationEditResponder.h"
#include "Annotation/HVNAnnotationToolView.h"
#include "Annotation/TransparentImageView.h"
#include "CapturedLog.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"

namespace orvo {
namespace {

// What the palette sends, one line per call.
class Recorder : public HVNAnnotationToolViewControllerDelegate, public HVNAnnotationEditResponder {
public:
    void annotationToolDidSelectTool(HVNAnnotationToolViewController*, unsigned tool) override {
        calls << QStringLiteral("tool %1").arg(tool);
    }
    void annotationToolDidSelectColor(HVNAnnotationToolViewController*,
                                      const QColor& color) override {
        // QColor::name() leaves out the alpha, so it is added with two decimals: a third shows as
        // 0.33 and opaque as 1.00.
        calls << QStringLiteral("color %1 %2").arg(color.name()).arg(color.alphaF(), 0, 'f', 2);
    }
    void annotationToolDidSelectPencilSize(HVNAnnotationToolViewController*,
                                           double size) override {
        // The default number format drops trailing zeros, so a width of 2.0 is recorded as "size
        // 2".
        calls << QStringLiteral("size %1").arg(size);
    }
    void annotationToolDidSelectTextFont(HVNAnnotationToolViewController*,
                                         const QFont& font) override {
        calls << QStringLiteral("font %1").arg(font.pointSizeF());
    }
    void annotationToolDidSelectTextAlignment(HVNAnnotationToolViewController*,
                                              int alignment) override {
        calls << QStringLiteral("alignment %1").arg(alignment);
    }
    void annotationToolDidSelectClearAll() override { calls << QStringLiteral("clear all"); }
    void annotationToolDidSelectSave() override { calls << QStringLiteral("save"); }
    void annotationToolDidSelectSend() override { calls << QStringLiteral("send"); }
    void undo() override { calls << QStringLiteral("undo"); }
    void redo() override { calls << QStringLiteral("redo"); }
    void delete_() override { calls << QStringLiteral("delete"); }
    void enter() override { calls << QStringLiteral("enter"); }

    // Hands over the lines gathered since the last call and empties the list, so a following check
    // sees only what came after it.
    QStringList take() {
        QStringList out = calls;
        calls.clear();
        return out;
    }
    QStringList calls;
};

// The palette as the annotation window controller sets it up.
class AnnotationToolPalette : public ::testing::Test {
protected:
    // The view is shown first because the tests send it mouse clicks. The delegate is set before
    // the tool, since choosing a tool is what sends the first tool and colour lines.
    void SetUp() override {
        palette.view()->show();
        palette.setDelegate(&recorder);
        palette.setEditResponder(&recorder);
        palette.setTool(1);
        palette.setColorNum(0);
        palette.setRedoEnable(false);
        palette.setUndoEnable(false);
        palette.setClearAllButtonEnable(false);
    }

    // A real press and release on a shown button.
    void press(HVNFlatButton* button) {
        // A failed ASSERT leaves this helper only; the calling test carries on.
        ASSERT_TRUE(button);
        // The click goes through Qt's mouse handling, so a disabled button ignores it.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    // Gives the states in group order, 1 for on and 0 for off, so one comparison also proves that
    // no second button is on.
    QList<int> onStates(const QList<HVNFlatButton*>& group) {
        QList<int> states;
        for (HVNFlatButton* b : group) states << b->state();
        return states;
    }

    // Declared before the palette, so it is destroyed after the palette that has been given its
    // address.
    Recorder recorder;
    HVNAnnotationToolViewController palette;
};

TEST_F(AnnotationToolPalette, SetUpSelectsTheCursorAndSendsTheFirstColourOpaque) {
    // Both lines come from setTool(1). setColorNum(0) sends nothing by itself, and the first
    // colour is already the selected one before that call.
    EXPECT_EQ(recorder.take(), (QStringList{"tool 1", "color #ff3c0b 1.00"}));
    EXPECT_EQ(onStates(palette.tools()), (QList<int>{1, 0, 0, 0}));
    EXPECT_EQ(onStates(palette.colorButtons()), (QList<int>{1, 0, 0, 0, 0}));
    EXPECT_FALSE(palette.undoButton()->isEnabled());
    EXPECT_FALSE(palette.redoButton()->isEnabled());
    EXPECT_FALSE(palette.clearAllButton()->isEnabled());
    EXPECT_TRUE(palette.saveButton()->isEnabled());
    EXPECT_TRUE(palette.sendButton()->isEnabled());
    EXPECT_EQ(palette.selectColorButton()->iconColor(), QColor(0xFF, 0x3C, 0x0B));
    // The chooser counts as closed while its view has no parent; opening it puts the view into the
    // detail container.
    EXPECT_FALSE(palette.colorsView()->parent());
}

TEST_F(AnnotationToolPalette, EachToolSendsItsNumberWidthAndColour) {
    // Drops the two lines left by the setup.
    recorder.take();
    struct Case {
        HVNFlatButton* button;
        QStringList sent;
        bool highlight;
        QList<int> on;
    };
    // The rows run in order on one palette, and each starts from the tool the row before left on.
    // Pressing the marker twice therefore gives the full lines first and the colour alone second.
    // Cursor and text send no size. Moving a row changes what its neighbours should expect.
    const Case cases[] = {
        {palette.pencilButton(), {"tool 2", "size 2", "color #ff3c0b 1.00"}, false, {0, 1, 0, 0}},
        {palette.highlighterButton(),
         {"tool 3", "size 16", "color #ff3c0b 0.33"},
         true,
         {0, 0, 1, 0}},
        {palette.textButton(), {"tool 4", "color #ff3c0b 1.00"}, false, {0, 0, 0, 1}},
        {palette.cursorButton(), {"tool 1", "color #ff3c0b 1.00"}, false, {1, 0, 0, 0}},
        {palette.highlighterButton(),
         {"tool 3", "size 16", "color #ff3c0b 0.33"},
         true,
         {0, 0, 1, 0}},
        // Already on: only the colour again.
        {palette.highlighterButton(), {"color #ff3c0b 0.33"}, true, {0, 0, 1, 0}},
        {palette.pencilButton(), {"tool 2", "size 2", "color #ff3c0b 1.00"}, false, {0, 1, 0, 0}},
        {palette.pencilButton(), {"color #ff3c0b 1.00"}, false, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        press(c.button);
        EXPECT_EQ(recorder.take(), c.sent) << c.button->text().toStdString();
        EXPECT_EQ(palette.highlightColors(), c.highlight);
        EXPECT_EQ(onStates(palette.tools()), c.on);
    }
}

TEST_F(AnnotationToolPalette, TheFiveColoursInButtonOrderEachClosingTheChooser) {
    const char* hexes[] = {"#ff3c0b", "#00cc66", "#00a4ff", "#cc33ff", "#000000"};
    ASSERT_EQ(palette.colorButtons().size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(palette.colors()[i].name(), hexes[i]);
        EXPECT_EQ(palette.colors()[i].alphaF(), 1.0);
        EXPECT_EQ(palette.colorButtons()[i]->iconColor().name(), hexes[i]);
    }
    // Starts away from colour 0, which the setup selected, and never picks the colour that is
    // already on, so each press is a real change.
    for (int i : {3, 1, 4, 2, 0}) {
        // Emptied before the chooser opens, so the single colour line expected below also proves
        // that opening it sends nothing.
        recorder.take();
        press(palette.selectColorButton());
        ASSERT_EQ(palette.colorsView()->parent(), palette.detailContainerTool());
        // The two widgets have different parents, so both tops are mapped into the palette's view
        // before they are compared.
        EXPECT_EQ(palette.colorsView()->mapTo(palette.view(), QPoint()).y(),
                  palette.selectColorButton()->mapTo(palette.view(), QPoint()).y());
        press(palette.colorButtons()[i]);
        EXPECT_EQ(recorder.take(), QStringList{QStringLiteral("color %1 1.00").arg(hexes[i])});
        QList<int> on{0, 0, 0, 0, 0};
        on[i] = 1;
        EXPECT_EQ(onStates(palette.colorButtons()), on);
        EXPECT_EQ(palette.selectedColor().name(), hexes[i]);
        EXPECT_EQ(palette.selectColorButton()->iconColor().name(), hexes[i]);
        EXPECT_FALSE(palette.colorsView()->parent()) << "the chooser closes";
        EXPECT_EQ(palette.selectColorButton()->state(), 0);
    }
}

TEST_F(AnnotationToolPalette, MarkerColoursAreSentAtAlphaAThirdAndThePencilOpaqueAgain) {
    palette.highlighterButton()->click();
    recorder.take();
    palette.selectColorButton()->click();
    // With the marker on, a colour choice goes out at a third of full alpha.
    palette.colorButtons()[2]->click();
    EXPECT_EQ(recorder.take(), QStringList{"color #00a4ff 0.33"});
    palette.pencilButton()->click();
    // The stored colour keeps its full alpha: the pencil sends the blue chosen under the marker as
    // 1.00, not 0.33.
    EXPECT_EQ(recorder.take(), (QStringList{"tool 2", "size 2", "color #00a4ff 1.00"}));
}

TEST_F(AnnotationToolPalette, ChooserOpensAndClosesOnTwoPresses) {
    press(palette.selectColorButton());
    EXPECT_EQ(palette.selectColorButton()->state(), 1);
    EXPECT_EQ(palette.colorsView()->parent(), palette.detailContainerTool());
    EXPECT_TRUE(palette.colorsView()->isVisible());
    press(palette.selectColorButton());
    EXPECT_EQ(palette.selectColorButton()->state(), 0);
    EXPECT_FALSE(palette.colorsView()->parent());
}

TEST_F(AnnotationToolPalette, SetColorNumAloneTellsNobodyUntilTheNextToolChoice) {
    recorder.take();
    // The button state changes at once, but the delegate learns of the colour with the next
    // setTool call.
    palette.setColorNum(3);
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_EQ(onStates(palette.colorButtons()), (QList<int>{0, 0, 0, 1, 0}));
    palette.setColorNum(7);  // no such colour
    // Positions outside 0 to 4 are ignored and button 3 stays on.
    palette.setColorNum(-1);
    EXPECT_EQ(onStates(palette.colorButtons()), (QList<int>{0, 0, 0, 1, 0}));
    palette.setTool(4);
    EXPECT_EQ(recorder.take(), (QStringList{"tool 4", "color #cc33ff 1.00"}));
    // An unknown tool number sends nothing and leaves the text tool on.
    palette.setTool(9);
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_EQ(onStates(palette.tools()), (QList<int>{0, 0, 0, 1}));
    palette.setTool(3);
    EXPECT_EQ(recorder.take(), (QStringList{"tool 3", "size 16", "color #cc33ff 0.33"}));
    // 0 is taken as the cursor and goes out as tool 1. The colour returns to full alpha as the
    // marker is left.
    palette.setTool(0);
    EXPECT_EQ(recorder.take(), (QStringList{"tool 1", "color #cc33ff 1.00"}));
}

TEST_F(AnnotationToolPalette, FontSizesAlignmentsAndPenWidthsByButtonAndByPosition) {
    recorder.take();
    struct Case {
        // Points at the palette's own list, so it is valid only while the palette lives.
        const QList<HVNFlatButton*>* group;
        // Takes the button's position in its group, not the value that is sent.
        void (HVNAnnotationToolViewController::*setter)(int);
        QStringList sent;  // small/left first
    };
    // The value sent is not the position: for alignment, position 1 sends 2 and position 2 sends
    // 1.
    const Case cases[] = {
        {&palette.fontSizeButtons(), &HVNAnnotationToolViewController::setFontSize,
         {"font 10", "font 14", "font 20"}},
        {&palette.alignmentButtons(), &HVNAnnotationToolViewController::setTextAlignment,
         {"alignment 0", "alignment 2", "alignment 1"}},
        {&palette.pencilSizeButtons(), &HVNAnnotationToolViewController::setPenSize,
         {"size 6", "size 12", "size 16"}},
    };
    press(palette.selectColorButton());  // shows the chooser that holds them
    for (const Case& c : cases) {
        ASSERT_EQ(c.group->size(), 3);
        // The setter moves one place on after each press. Pressing 2 is followed by setter 0, so
        // the next press, on 0, hits a button that is already on. It still has to send its line,
        // unlike a tool button, which then sends the colour alone.
        for (int i : {2, 0, 1}) {
            press((*c.group)[i]);
            EXPECT_EQ(recorder.take(), QStringList{c.sent[i]});
            QList<int> on{0, 0, 0};
            on[i] = 1;
            EXPECT_EQ(onStates(*c.group), on);
            (palette.*c.setter)((i + 1) % 3);
            // A choice made by position reports the same line as a press on that button.
            EXPECT_EQ(recorder.take(), QStringList{c.sent[(i + 1) % 3]});
        }
        (palette.*c.setter)(3);
        // Position 3 is one past the last button and is ignored.
        EXPECT_TRUE(recorder.take().isEmpty());
    }
}

TEST_F(AnnotationToolPalette, TheFontIsTheSystemFont) {
    QFont sent;
    // Keeps the font itself, because the base recorder's line holds nothing but the point size.
    struct FontRecorder : Recorder {
        QFont* out;
        void annotationToolDidSelectTextFont(HVNAnnotationToolViewController*,
                                             const QFont& font) override {
            *out = font;
        }
    } fonts;
    // Must be set before setFontSize, since the override writes through this pointer.
    fonts.out = &sent;
    palette.setDelegate(&fonts);
    palette.setFontSize(1);
    EXPECT_EQ(sent.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    EXPECT_EQ(sent.pointSizeF(), 14);
}

TEST_F(AnnotationToolPalette, UndoRedoReachTheEditResponderOnlyWithADelegate) {
    palette.setUndoEnable(true);
    palette.setRedoEnable(true);
    palette.setClearAllButtonEnable(true);
    recorder.take();
    press(palette.undoButton());
    press(palette.redoButton());
    press(palette.clearAllButton());
    press(palette.saveButton());
    press(palette.sendButton());
    // Undo and redo arrive through the edit responder, the other three through the delegate. The
    // shared recorder shows them in the order pressed.
    EXPECT_EQ(recorder.take(), (QStringList{"undo", "redo", "clear all", "save", "send"}));
    // Without a sending button the call reports nothing.
    palette.didSelectSendButton(nullptr);
    EXPECT_TRUE(recorder.take().isEmpty());

    // The view's keys go to the responder the controller was given.
    QTest::keyClick(palette.view(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(palette.view(), Qt::Key_Delete);
    EXPECT_EQ(recorder.take(), (QStringList{"undo", "delete"}));

    // The edit responder stays set, yet undo and redo fall silent too: the buttons pass them on
    // only while there is a delegate.
    palette.setDelegate(nullptr);
    press(palette.undoButton());
    press(palette.redoButton());
    press(palette.clearAllButton());
    press(palette.saveButton());
    press(palette.sendButton());
    EXPECT_TRUE(recorder.take().isEmpty());
}

TEST_F(AnnotationToolPalette, DisabledButtonsIgnorePressesAndSaveSendStayEnabled) {
    // Switched on first, so that switching it off is a real change of state.
    palette.setUndoEnable(true);
    palette.setUndoEnable(false);
    // These two setters do not disable their buttons. Save and send still read as enabled below,
    // and a press on save is still reported.
    palette.setSaveButtonEnable(false);
    palette.setSendButtonEnable(false);
    recorder.take();
    press(palette.undoButton());
    press(palette.redoButton());
    press(palette.clearAllButton());
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_FALSE(palette.undoEnable());
    EXPECT_TRUE(palette.saveButton()->isEnabled());
    EXPECT_TRUE(palette.sendButton()->isEnabled());
    press(palette.saveButton());
    EXPECT_EQ(recorder.take(), QStringList{"save"});
    palette.setRedoEnable(true);
    EXPECT_TRUE(palette.redoButton()->isEnabled());
    EXPECT_TRUE(palette.redoEnable());
}

TEST(AnnotationToolPaletteAlone, WithoutADelegateTheMarkerStillSetsHighlightingAndNothingIsSent) {
    // Created before the palette, so that it also catches the line logged during construction.
    test::CapturedLog log;
    {
        // The inner block ends the palette's life early, so the line it logs on destruction can be
        // counted after it.
        HVNAnnotationToolViewController palette;
        EXPECT_EQ(log.count("ANNOTATION TOOL AWAKE"), 1);
        palette.highlighterButton()->click();
        EXPECT_TRUE(palette.highlightColors());
        EXPECT_EQ(palette.highlighterButton()->state(), 1);
        palette.selectColorButton()->click();
        palette.colorButtons()[1]->click();
        // The colour is taken only with a delegate.
        EXPECT_EQ(palette.selectedColor().name(), "#ff3c0b");
        // The button lights up although the colour was not taken, so without a delegate the button
        // states and selectedColor() can differ.
        EXPECT_EQ(palette.colorButtons()[1]->state(), 1);
    }
    EXPECT_EQ(log.count("ANNOTATION TOOL DEALLOC"), 1);
}

TEST(AnnotationToolPaletteAlone, ButtonsAreStyledAndTitled) {
    HVNAnnotationToolViewController palette;
    ASSERT_EQ(palette.primaryToolButtons().size(), 10);
    for (HVNFlatButton* button : palette.primaryToolButtons()) {
        EXPECT_EQ(button->activeButtonColor(), QColor(49, 60, 78));
        EXPECT_FALSE(button->text().isEmpty());
    }
    // Tool and colour buttons hold their state after a press, which the on/off checks above rely
    // on; undo is momentary and springs back.
    for (HVNFlatButton* button : palette.tools()) EXPECT_FALSE(button->momentary());
    for (HVNFlatButton* button : palette.colorButtons()) EXPECT_FALSE(button->momentary());
    EXPECT_FALSE(palette.selectColorButton()->momentary());
    EXPECT_TRUE(palette.undoButton()->momentary());
    EXPECT_EQ(palette.colorsView()->backgroundColor(), QColor(49, 60, 78));
    EXPECT_EQ(palette.colorsView()->cornersMask(), 10u);
    EXPECT_EQ(palette.colorsView()->cornerRadius(), 10);
    EXPECT_EQ(palette.mainContainerTool()->cornerRadius(), 10);
    // The drag handle never takes the mouse.
    EXPECT_TRUE(palette.topImage()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace orvo
