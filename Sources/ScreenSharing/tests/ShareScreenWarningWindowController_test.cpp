// The data-sharing warning on its own: its look, texts and answers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include "ScreenSharing/ShareScreenWarningWindowController.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

// Drives a warning window with no picker around it and checks both what it shows and what it
// reports. The delegate copies the response and the checkbox state each time it is told of a stop,
// so the length of its lists shows whether the window answered once, twice or not at all. One test
// reads the widgets of a freshly built window; the other leaves the window in four ways, with the
// box off and on, using a new window and delegate for each pair.
struct Stops final : ShareScreenWarningWindowControllerDelegate {
    void shareScreenWarningWindowControllerDidStop(
        ShareScreenWarningWindowController* controller) override {
        // Both values are read inside the callback, so the window must have settled them before it
        // notifies.
        responses.push_back(controller->response());
        suppressed.push_back(controller->isSuppressMessageSelected());
    }
    std::vector<int> responses;
    std::vector<bool> suppressed;
};

TEST(ShareScreenWarningWindowController, ShowsItsTextsOnWhiteWithTheBoxOff) {
    ShareScreenWarningWindowController warning;
    EXPECT_EQ(warning.backgroundView()->backgroundColor(), QColor(Qt::white));
    // The expected strings are the text keys themselves, since this test installs no catalog that
    // would translate them.
    EXPECT_EQ(warning.okButton()->text(), QStringLiteral("WarningDialog_OK_Button_Text"));
    EXPECT_EQ(warning.cancelButton()->text(), QStringLiteral("WarningDialog_Cancel_Button_Text"));
    EXPECT_EQ(warning.messageTextField()->text(), QStringLiteral("DataSharing_Warning_Text"));
    EXPECT_EQ(warning.suppressMessageCheckBox()->text(),
              QStringLiteral("DataSharingWarningDoalog_DontShowThisAgain_Text"));
    EXPECT_FALSE(warning.isSuppressMessageSelected());
    EXPECT_EQ(warning.okButton()->buttonColor(), waterBlueColor());
    EXPECT_EQ(warning.okButton()->cornerRadius(), 4);
    EXPECT_EQ(warning.cancelButton()->cornerRadius(), 4);
    EXPECT_EQ(warning.cancelButton()->borderWidth(), 1);
    EXPECT_EQ(warning.cancelButton()->iconColor(), QColor(Qt::white));
}

TEST(ShareScreenWarningWindowController, EachWayOutAnswersOnce) {
    enum class Way { OK, Cancel, Escape, Close };
    // Only the OK button gives kResponseOK; leaving by Escape or by closing the window counts as a
    // refusal.
    const std::pair<Way, int> ways[] = {
        {Way::OK, ShareScreenWarningWindowController::kResponseOK},
        {Way::Cancel, ShareScreenWarningWindowController::kResponseCancel},
        {Way::Escape, ShareScreenWarningWindowController::kResponseCancel},
        {Way::Close, ShareScreenWarningWindowController::kResponseCancel},
    };
    for (const auto& [way, response] : ways) {
        for (const bool tick : {false, true}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(way) << " tick " << tick);
            // Declared before the window and so destroyed after it: the delegate pointer stays
            // valid for the window's whole life.
            Stops stops;
            ShareScreenWarningWindowController warning;
            warning.setDelegate(&stops);
            warning.show();
            // Set before leaving, because the delegate reads it at the stop. The tick is reported
            // with a refusal too.
            warning.suppressMessageCheckBox()->setChecked(tick);
            switch (way) {
                case Way::OK:
                    QTest::mouseClick(warning.okButton(), Qt::LeftButton);
                    break;
                case Way::Cancel:
                    QTest::mouseClick(warning.cancelButton(), Qt::LeftButton);
                    break;
                case Way::Escape:
                    QTest::keyClick(&warning, Qt::Key_Escape);
                    break;
                case Way::Close:
                    warning.close();
                    break;
            }
            // A second press after the answer changes nothing.
            QTest::mouseClick(warning.okButton(), Qt::LeftButton);
            warning.cancelAction();
            // Fatal on a mismatch, since the lines below index the first element.
            ASSERT_EQ(stops.responses.size(), 1u);
            EXPECT_EQ(stops.responses[0], response);
            EXPECT_EQ(stops.suppressed[0], tick);
            EXPECT_EQ(warning.response(), response);
            EXPECT_FALSE(warning.isVisible());
        }
    }
}

}  // namespace
}  // namespace orvo
