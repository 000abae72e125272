// The call screen's coordinator (hang-up, the call-quality dialog once, the
// main window's visibility), the preview's media-controls flag and the
// statistics window made once and told when it reopens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "Call/CallCoordinator.h"
#include "Call/StatisticsCoordinator.h"
#include "Call/VideoPreviewCoordinator.h"
#include "CapturedLog.h"
#include "EnglishCatalog.h"

namespace orvo {
namespace {

// Stands in for the call's owner. The tests read the running count after each step, so a hang-up
// reported twice shows up as clearly as one not reported.
struct HangupCount final : CallCoordinatorDelegate {
    void didSelectHangup() override { ++count; }
    int count = 0;
};

TEST(CallCoordinator, HangupButtonEndsTheCallAndTellsTheDelegateEachTime) {
    const orvo::test::EnglishCatalog english;
    // The status text is compared with the English word further down, so the test stops here if
    // the catalog did not load.
    ASSERT_TRUE(english.installed());
    CallCoordinator coordinator;
    auto delegate = std::make_shared<HangupCount>();
    coordinator.setDelegate(delegate);
    EXPECT_TRUE(coordinator.isCallFinished());
    EXPECT_FALSE(coordinator.shouldAllowSecondaryIncomingCall());
    std::unique_ptr<CallViewController> view(coordinator.createRootViewController());
    EXPECT_EQ(coordinator.rootViewController(), view.get());
    view->show();
    QTest::mouseClick(view->hangupButton(), Qt::LeftButton);
    // The view model hangs up on its next turn, then tells the delegate.
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->count, 1);
    // No events are processed between this call and the next check, so a forced hang-up has to
    // reach the delegate before it returns. It is reported even though the button has already
    // ended the call, taking the count from 1 to 2.
    coordinator.forceHangup();
    EXPECT_EQ(delegate->count, 2);
    EXPECT_TRUE(view->viewModel()->isCallEnded());
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Finished"));
    // The caller owns the controller and may delete it first. The coordinator must then report
    // null instead of a dangling pointer.
    view.reset();
    EXPECT_EQ(coordinator.rootViewController(), nullptr);
    delegate.reset();
    // The test has given up its own reference to the delegate. Nothing is checked afterwards, so
    // the step passes if the call simply returns.
    coordinator.forceHangup();
}

TEST(CallCoordinator, ViewOutlivingItsCoordinatorHangsUpNothing) {
    auto delegate = std::make_shared<HangupCount>();
    // Declared outside the block so that the view outlives the coordinator, which is destroyed at
    // the closing brace.
    std::unique_ptr<CallViewController> view;
    {
        CallCoordinator coordinator;
        coordinator.setDelegate(delegate);
        view.reset(coordinator.createRootViewController());
    }
    view->show();
    QTest::mouseClick(view->hangupButton(), Qt::LeftButton);
    EXPECT_EQ(delegate->count, 0);
}

TEST(CallCoordinator, CallQualityDialogIsMadeOnce) {
    test::CapturedLog log;
    CallCoordinator coordinator;
    coordinator.showCallQualityDialog();
    EXPECT_TRUE(coordinator.isCallQualityDialogShown());
    EXPECT_EQ(log.count("Call quality coordinator already exists!"), 0);
    // The dialog from the first call is still open, so this request makes no second one and leaves
    // one line in the log.
    coordinator.showCallQualityDialog();
    EXPECT_EQ(log.count("Call quality coordinator already exists!"), 1);
}

// Closed by the user or by a hang-up, the dialog is no longer shown and opens again.
TEST(CallCoordinator, CallQualityDialogOpensAgainOnceClosed) {
    test::CapturedLog log;
    CallCoordinator coordinator;
    // Finds the dialog among the application's top-level widgets. It gives null when none is
    // visible and fails the test when two are visible at once.
    const auto shownDialog = [] {
        QDialog* shown = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
                EXPECT_EQ(shown, nullptr);
                shown = dialog;
            }
        }
        return shown;
    };
    coordinator.showCallQualityDialog();
    QDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    // The pointer is not used after this. Later checks search again, because the next opening may
    // be a different object.
    dialog->close();
    EXPECT_FALSE(coordinator.isCallQualityDialogShown());
    coordinator.showCallQualityDialog();
    EXPECT_TRUE(coordinator.isCallQualityDialogShown());
    EXPECT_NE(shownDialog(), nullptr);
    // A hang-up takes the open dialog down too, even though no call view was created here.
    coordinator.forceHangup();
    EXPECT_FALSE(coordinator.isCallQualityDialogShown());
    EXPECT_EQ(shownDialog(), nullptr);
    coordinator.showCallQualityDialog();
    EXPECT_TRUE(coordinator.isCallQualityDialogShown());
    // Each of the three openings followed a close or was the first, so the message for an already
    // open dialog must not appear.
    EXPECT_EQ(log.count("Call quality coordinator already exists!"), 0);
}

TEST(CallCoordinator, MainWindowVisibility) {
    // The visible column is what the coordinator is told, and hidden is what it must then report.
    // With occlusion ignored, being told "not visible" leaves the window counted as shown.
    const struct {
        const char* name;
        bool ignoreOcclusion;
        bool closeFirst;
        bool visible;
        bool hidden;
    } rows[] = {
        {"occluded", false, false, false, true},
        {"shown again keeps hidden", false, true, true, true},
        {"shown", false, false, true, false},
        {"ignored", true, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallCoordinator coordinator;
        coordinator.setIgnoreWindowOcclusion(row.ignoreOcclusion);
        // A closed window stays hidden even when it is reported visible. Compare the second and
        // third rows, which differ only in this step.
        if (row.closeFirst) {
            coordinator.didCloseWindow();
        }
        coordinator.windowDidChangeVisibleOclusion(row.visible);
        EXPECT_EQ(coordinator.isMainWindowHidden(), row.hidden);
        // Opening clears the hidden state whichever way the row reached it.
        coordinator.didOpenWindow();
        EXPECT_FALSE(coordinator.isMainWindowHidden());
    }
}

TEST(VideoPreviewCoordinator, MediaControlsFollowTheFlagUntilStopped) {
    VideoPreviewCoordinator coordinator;
    // Set before there is a view, so the value has to be kept and handed to the view model when
    // that is made.
    coordinator.setMediaControlsHidden(true);
    std::unique_ptr<VideoPreviewViewController> view(coordinator.createRootViewController());
    const auto model = view->viewModel();
    EXPECT_TRUE(model->isMediaControlsHidden());
    coordinator.setMediaControlsHidden(false);
    EXPECT_FALSE(model->isMediaControlsHidden());
    coordinator.didShowViewController();
    EXPECT_TRUE(model->isVisible());
    coordinator.didHideViewController();
    EXPECT_FALSE(model->isVisible());
    coordinator.stop();
    EXPECT_FALSE(coordinator.hasMediaControls());
    // After stop() the flag no longer reaches the model, which keeps the false it was given
    // earlier.
    coordinator.setMediaControlsHidden(true);
    EXPECT_FALSE(model->isMediaControlsHidden());
}

TEST(StatisticsCoordinator, WindowIsMadeOnceAndToldWhenItReopens) {
    StatisticsCoordinator coordinator;
    coordinator.showWindow();
    auto* window = coordinator.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    coordinator.showWindow();
    EXPECT_EQ(coordinator.window(), window);
    // The first showWindow() is not a reopening, but the second is, although the window was still
    // visible. The count is therefore one less than the number of calls, and hiding in between
    // changes nothing.
    EXPECT_EQ(window->viewModel().reopenedCount(), 1);
    window->hide();
    coordinator.showWindow();
    EXPECT_EQ(window->viewModel().reopenedCount(), 2);
}

}  // namespace
}  // namespace orvo
