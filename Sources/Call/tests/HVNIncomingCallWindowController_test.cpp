// The sheet form of the ringing-call question: each button ends it with its
// tag, Escape or closing it hangs up, an audio-only call disables the video
// answer and gives Return to the audio one, and its texts.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "Call/HVNIncomingCallWindowController.h"
#include "EnglishCatalog.h"

namespace orvo {
namespace {

using Button = QPushButton* (HVNIncomingCallWindowController::*)() const;

// The tags 0, 1 and 2 are the values a caller reads from result(), so they have to stay tied to
// video, audio and hang-up in that order.
TEST(HVNIncomingCallWindowController, ButtonsEndTheSheetWithTheirTags) {
    const struct {
        Button button;
        int result;
    } rows[] = {
        {&HVNIncomingCallWindowController::dialogAcceptWithVideoButton, 0},
        {&HVNIncomingCallWindowController::dialogAcceptWithoutVideoButton, 1},
        {&HVNIncomingCallWindowController::dialogHangupButton, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.result);
        HVNIncomingCallWindowController sheet(QStringLiteral("Ann calls"), false);
        // Shown first, so that being invisible after the click means the button closed the sheet.
        sheet.show();
        QTest::mouseClick((sheet.*row.button)(), Qt::LeftButton);
        EXPECT_EQ(sheet.result(), row.result);
        EXPECT_FALSE(sheet.isVisible());
    }
}

// QDialog's own rejection yields 0, which here is the tag for answering with video. Escape and
// closing must therefore be turned into 2, or dismissing the sheet would read as accepting the
// call.
TEST(HVNIncomingCallWindowController, EscapeOrClosingTheSheetHangsUp) {
    const struct {
        const char* how;
        std::function<void(HVNIncomingCallWindowController&)> end;
    } rows[] = {
        {"Escape", [](HVNIncomingCallWindowController& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"close", [](HVNIncomingCallWindowController& s) { s.close(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        HVNIncomingCallWindowController sheet(QStringLiteral("Ann calls"), false);
        sheet.show();
        // Starts at a value that is no tag, so a 2 proves that the finished signal was sent and
        // carried the same result as result().
        int finished = -1;
        QObject::connect(&sheet, &QDialog::finished, [&](int result) { finished = result; });
        row.end(sheet);
        EXPECT_EQ(sheet.result(), 2);
        EXPECT_EQ(finished, 2);
        EXPECT_FALSE(sheet.isVisible());
    }
}

TEST(HVNIncomingCallWindowController, AudioOnlyDisablesVideoAndReturnAnswersAudio) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    for (const bool audioOnly : {false, true}) {
        SCOPED_TRACE(audioOnly);
        HVNIncomingCallWindowController sheet(QStringLiteral("Ann calls"), audioOnly);
        EXPECT_EQ(sheet.dialogTitleTextField()->text(), qtTrId("IncomingCallLabel_Text"));
        EXPECT_EQ(sheet.dialogMessageTextField()->text(), QStringLiteral("Ann calls"));
        EXPECT_EQ(sheet.dialogHangupButton()->text(), qtTrId("WarningDialog_Cancel_Button_Text"));
        EXPECT_EQ(sheet.dialogAcceptWithVideoButton()->isEnabled(), !audioOnly);
        for (QPushButton* b : sheet.findChildren<QPushButton*>()) {
            const QString name = QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty());
            EXPECT_FALSE(name.contains(u'_')) << name.toStdString();
        }
        if (audioOnly) {
            sheet.show();
            // Puts the focus on hang-up on purpose: in a QDialog a focused push button usually
            // becomes the one Return presses. Return must still give 1, the audio answer, and the
            // key goes to the sheet itself, not to a button.
            sheet.dialogHangupButton()->setFocus();
            QTest::keyClick(&sheet, Qt::Key_Return);
            EXPECT_EQ(sheet.result(), 1);
        }
    }
}

}  // namespace
}  // namespace orvo
