// The call coordinator's popups: each opens on its request and closes when
// the call ends; errors arriving while the error dialog is open wait, folded;
// the call-quality survey follows a hang-up when it is due.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ErrorPopupDialogCoordinator.h"
#include "App/Bridge/FeedbackDataSender.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "Call/CallCoordinator.h"
#include "Call/MeetingInfoPanel.h"
#include "Core/Base/AppClock.h"
#include "EnglishCatalog.h"
#include "UIControls/HVNFlatButton.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

// Drives a real call coordinator through its requests and looks at the popups it exposes, while a
// stub main window counts the hang-ups that reach it. The fixture sets the delegate and clock,
// then creates and shows the root view; the popup table and the survey test build a fresh
// coordinator for each row in the same order. Hanging up is where the paths meet: it closes what
// is open and reports to the window once, unless the survey opens, which holds that report back
// until it is closed.
struct MainWindow final : CallCoordinatorDelegate {
    void didSelectHangup() override { ++hangups; }
    bool isIgnoreNotifications() const override { return ignoring; }
    int hangups = 0;
    // Set by the survey test to play an application that is stopping; the coordinator learns of it
    // through isIgnoreNotifications.
    bool ignoring = false;
};

class NoSender final : public FeedbackDataSender {
public:
    // The feedback manager has to be given a sender. This one drops the data, so nothing leaves
    // the test.
    NoSender() : FeedbackDataSender({}, {}) {}
    void sendFeedbackData(const FeedbackData&, const QStringList&) override {}
};

// Lets queued widget work run without a running event loop. The second pass gives a turn to work
// that was queued while the first one ran.
void settle() {
    QApplication::processEvents();
    QApplication::processEvents();
}

class CallCoordinatorPanels : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the English texts.
        ASSERT_TRUE(english_.installed());
        coordinator_.setDelegate(window_);
        coordinator_.setClock(&clock_);
        view_.reset(coordinator_.createRootViewController());
        view_->resize(800, 600);
        // A child widget counts as visible only while its ancestors are shown, so the isVisible
        // checks on popups inside this view depend on this call.
        view_->show();
    }
    // Pending events are handled here while the coordinator, view and window still exist, since
    // the members are destroyed only after TearDown.
    void TearDown() override { settle(); }

    test::EnglishCatalog english_;
    ManualAppClock clock_;
    std::shared_ptr<MainWindow> window_ = std::make_shared<MainWindow>();
    CallCoordinator coordinator_;
    // Declared last and so destroyed first: the view goes before the coordinator that created it,
    // and the coordinator before the clock whose address it was given.
    std::unique_ptr<CallViewController> view_;
};

TEST_F(CallCoordinatorPanels, EachPopupOpensOnItsRequestAndClosesWhenTheCallEnds) {
    using Check = std::function<bool(const CallCoordinator&)>;
    // A popup counts as closed both when the coordinator returns null and when the widget exists
    // but is hidden, so the table does not depend on which of the two a popup does.
    const auto shown = [](const QWidget* widget) { return widget && widget->isVisible(); };
    // A row pairs the request that opens a popup with the question whether it is open. Hints have
    // no single widget to ask for, so their rows count the list: one after the request, and any
    // other size reads as closed.
    const struct {
        const char* name;
        std::function<void(CallCoordinator&)> request;
        Check open;
    } rows[] = {
        {"security PIN", [](CallCoordinator& c) { c.showSecurityPinPopup(true); },
         [&](const CallCoordinator& c) { return shown(c.securityPinPopup()); }},
        {"room number", [](CallCoordinator& c) { c.showRoomNumberPopup(true); },
         [&](const CallCoordinator& c) { return shown(c.roomNumberPopup()); }},
        {"keypad", [](CallCoordinator& c) { c.didSelectShowKeypad(); },
         [](const CallCoordinator& c) {
             return c.keypadCoordinator() && c.keypadCoordinator()->isShown();
         }},
        {"muted state",
         [](CallCoordinator& c) { c.showMutedStateAlertWithAudioMuted(true, false, false); },
         [&](const CallCoordinator& c) { return shown(c.mutedStatePopup()); }},
        {"error",
         [](CallCoordinator& c) { c.showErrorDialogWithMessage(QStringLiteral("No media")); },
         [&](const CallCoordinator& c) { return shown(c.errorDialog()); }},
        {"muted by host", [](CallCoordinator& c) { c.showAudioInputMutedByHostHint(); },
         [](const CallCoordinator& c) { return c.hintPopups().size() == 1; }},
        {"device detected",
         [](CallCoordinator& c) {
             c.showDeviceDetectedHintPopupWithDeviceNames({QStringLiteral("Headset")});
         },
         [](const CallCoordinator& c) { return c.hintPopups().size() == 1; }},
        {"participants", [](CallCoordinator& c) { c.didSelectParticipants(); },
         [&](const CallCoordinator& c) { return shown(c.meetingInfoPanel()); }},
        {"chat", [](CallCoordinator& c) { c.didSelectChat(); },
         [&](const CallCoordinator& c) { return shown(c.meetingInfoPanel()); }},
        {"recording", [](CallCoordinator& c) { c.showCallRecordingWindow(); },
         [&](const CallCoordinator& c) { return shown(c.callRecordingWindow()); }},
        {"mini window for a closed main window", [](CallCoordinator& c) { c.didCloseWindow(); },
         [&](const CallCoordinator& c) { return shown(c.miniCallWindow()); }},
    };
    // Every row runs once for an ordinary hang-up and once for a forced one, because both have to
    // close the popup and tell the window.
    for (const bool forced : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (forced ? " / forced" : " / hang-up"));
            // A new coordinator for each case keeps a popup left by one row from satisfying the
            // next. The fixture's own coordinator stays idle in this test. With no settings or
            // feedback manager given, no survey is expected to hold the hang-up back.
            CallCoordinator coordinator;
            auto window = std::make_shared<MainWindow>();
            coordinator.setDelegate(window);
            coordinator.setClock(&clock_);
            std::unique_ptr<CallViewController> view(coordinator.createRootViewController());
            view->resize(800, 600);
            view->show();
            row.request(coordinator);
            // Asked before any events are processed, so the request itself has to open the popup.
            EXPECT_TRUE(row.open(coordinator));
            if (forced) {
                coordinator.forceHangup();
            } else {
                coordinator.didSelectHangup();
            }
            // The closing is immediate too: settle comes only after this check, and moving it up
            // would let a popup that closes late pass.
            EXPECT_FALSE(row.open(coordinator));
            EXPECT_EQ(window->hangups, 1);
            settle();
        }
    }
}

// The popups the coordinator places over the call window stay over its
// bars when the window lays itself out again (a resize, video starting).
TEST_F(CallCoordinatorPanels, PopupsStayOverTheBarsWhenTheWindowLaysOut) {
    coordinator_.showMutedStateAlertWithAudioMuted(true, true, false);
    QWidget* popup = coordinator_.mutedStatePopup();
    ASSERT_NE(popup, nullptr);
    // Stacking can be compared only among siblings, so the popup has to be a direct child of the
    // view that also holds the bars.
    ASSERT_EQ(popup->parentWidget(), view_.get());
    // The size has to differ from the 800 by 600 given in SetUp, or there would be no resize and
    // no new layout.
    view_->resize(900, 640);
    settle();
    const QObjectList stack = view_->children();
    for (QWidget* bar : {view_->topBarController()->view(), view_->bottomBarController()->view()}) {
        // Qt keeps child widgets in stacking order and raise moves one to the end of the list, so
        // a larger index means nearer the top.
        EXPECT_GT(stack.indexOf(popup), stack.indexOf(bar));
    }
    coordinator_.hideMutedStateAlert();
}

// The meeting panel and a hint stay over the top bar's Settings button,
// whatever lays the window's layers out again after they opened.
TEST_F(CallCoordinatorPanels, MeetingPanelAndHintsStayOverTheBarsButtons) {
    coordinator_.didSelectParticipants();
    coordinator_.showAudioInputMutedByHostHint();
    settle();
    ASSERT_NE(coordinator_.meetingInfoPanel(), nullptr);
    ASSERT_EQ(coordinator_.hintPopups().size(), 1u);
    // The pointers are taken once and used for every row below, so the panel and the hint have to
    // stay open, as the same widgets, throughout the loop.
    QWidget* const popups[] = {coordinator_.meetingInfoPanel(),
                               coordinator_.hintPopups().front()->rootViewController()};
    view_->setupVideoViewWithPIPSize(QSize(160, 90));
    // The rows run on one window and add up: the 900 by 640 size from the first still holds when
    // the on-hold badge appears in the last. A new row therefore starts from what the earlier ones
    // left.
    const struct {
        const char* name;
        std::function<void()> relayer;
    } rows[] = {
        {"a resize", [&] { view_->resize(900, 640); }},
        {"a layer of the main video",
         [&] { view_->didSetNewLayer(nullptr, view_->callVideoView()->videoViewPrimary()); }},
        {"a layer of the self view",
         [&] { view_->didSetNewLayer(nullptr, view_->callVideoView()->pipView()); }},
        {"the on-hold badge", [&] { view_->setOnHoldIndicatorVisible(true); }},
    };
    QWidget* settings = view_->topBarController()->settingsButton();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.relayer();
        settle();
        const QObjectList stack = view_->children();
        for (QWidget* popup : popups) {
            ASSERT_NE(popup, nullptr);
            ASSERT_EQ(popup->parentWidget(), view_.get());
            // Checked against both bars after each change, since a layout step that raises a bar
            // or a video layer could leave a popup underneath without hiding it.
            EXPECT_GT(stack.indexOf(popup), stack.indexOf(view_->topBarController()->view()));
            EXPECT_GT(stack.indexOf(popup), stack.indexOf(view_->bottomBarController()->view()));
        }
        // Where they cover the button, a click there meets one of them.
        const QPoint centre = settings->mapTo(view_.get(), settings->rect().center());
        // childAt gives the deepest visible child at the point. Over a popup that may be a label
        // or button inside it, which is why the check below also accepts a popup that is an
        // ancestor of the hit.
        QWidget* hit = view_->childAt(centre);
        // A popup's geometry is in its parent's coordinates, and the parent was just checked to be
        // the view, so it can be compared with the centre mapped into the view.
        const bool covered = std::any_of(std::begin(popups), std::end(popups), [&](QWidget* p) {
            return p->geometry().contains(centre);
        });
        const bool met = std::any_of(std::begin(popups), std::end(popups),
                                     [&](QWidget* p) { return hit == p || p->isAncestorOf(hit); });
        // Guards the next check: if a layout change moved both popups off the button, the click
        // test would no longer show anything about stacking.
        EXPECT_TRUE(covered);
        EXPECT_TRUE(met);
    }
    coordinator_.didSelectCloseMeetingInfo();
}

TEST_F(CallCoordinatorPanels, MeetingPanelClosesOnEitherTabRequest) {
    coordinator_.didSelectParticipants();
    ASSERT_NE(coordinator_.meetingInfoPanel(), nullptr);
    // With the participants open, asking for the chat closes the panel and does not switch tabs.
    // The same request a second time finds no panel and opens one.
    coordinator_.didSelectChat();
    EXPECT_EQ(coordinator_.meetingInfoPanel(), nullptr);
    coordinator_.didSelectChat();
    EXPECT_NE(coordinator_.meetingInfoPanel(), nullptr);
    coordinator_.didSelectCloseMeetingInfo();
    EXPECT_EQ(coordinator_.meetingInfoPanel(), nullptr);
    settle();
}

// The panel's own Close button reaches the coordinator, which hides it.
TEST_F(CallCoordinatorPanels, MeetingPanelClosesOnItsCloseButton) {
    coordinator_.didSelectParticipants();
    // This pointer is used only up to the click. Afterwards the coordinator is asked, because the
    // panel may no longer exist.
    MeetingInfoViewController* panel = coordinator_.meetingInfoPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->closeButton(), nullptr);
    // click runs the connected slots before it returns, so the result can be checked without
    // processing events.
    panel->closeButton()->click();
    EXPECT_EQ(coordinator_.meetingInfoPanel(), nullptr);
    settle();
}

// Five requests leave three hints: the two unmute requests share one, the muted and unmuted
// notices add one each, and a device notice with no names adds none.
TEST_F(CallCoordinatorPanels, HintsForTheHostStackButOneUnmuteRequestAtATime) {
    coordinator_.showAudioInputAskUnmuteByHostHint();
    coordinator_.showAudioInputAskUnmuteByHostHint();
    coordinator_.showAudioInputMutedByHostHint();
    coordinator_.showAudioInputUnmutedByHostHint();
    coordinator_.showDeviceDetectedHintPopupWithDeviceNames({});
    EXPECT_EQ(coordinator_.hintPopups().size(), 3u);
}

TEST_F(CallCoordinatorPanels, ErrorsWhileTheDialogIsOpenWaitFoldedUpToEight) {
    const auto texts = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* text : list) {
            out << QString::fromLatin1(text);
        }
        return out;
    };
    // The first error opens the dialog and later ones wait behind it. For a, b, b, a, c the second
    // b matches a waiting error and the second a the open one, so a, b, c are shown. Of ten
    // different errors e0 is open, e1 to e8 fill the eight places and e9 is lost.
    const struct {
        const char* name;
        QStringList arriving;
        QStringList shownInTurn;
    } rows[] = {
        {"one", texts({"a"}), texts({"a"})},
        {"repeat of the open one", texts({"a", "a"}), texts({"a"})},
        {"distinct wait in order", texts({"a", "b", "c"}), texts({"a", "b", "c"})},
        {"repeat of a waiting one", texts({"a", "b", "b", "a", "c"}), texts({"a", "b", "c"})},
        {"tenth is dropped", texts({"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9"}),
         texts({"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& text : row.arriving) {
            // All of a row's errors arrive before the dialog is dismissed once, which is what
            // makes them queue.
            coordinator_.showErrorDialogWithMessage(text);
        }
        QStringList shown;
        // Each dismissal has to bring up the next waiting error by the time settle returns. If it
        // came later, the loop would end early and the list of shown texts would be too short.
        while (coordinator_.errorDialog()) {
            EXPECT_TRUE(coordinator_.errorDialog()->isVisible());
            // Read before hiding, while the message still belongs to the open dialog.
            shown << coordinator_.errorMessage();
            // What the dialog's OK button reaches.
            coordinator_.hideErrorDialog();
            settle();
        }
        EXPECT_EQ(shown, row.shownInTurn);
        // The rows share the fixture's coordinator, so a leftover error would also be shown in the
        // next row.
        EXPECT_TRUE(coordinator_.queuedErrors().isEmpty());
    }
}

TEST(CallCoordinatorSurvey, FollowsAHangupOnlyWhenDueForASuccessfulCall) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    // The stored count says how many successful calls remain until a survey. At 3 a hang-up lowers
    // it to 2 and asks nothing; at 1 the survey opens and a new count is stored. An unsuccessful
    // call, or a window that ignores notifications, leaves the 1 in place for a later call.
    const struct {
        const char* name;
        bool established;
        bool ignoring;
        int countBefore;
        bool survey;
        int countAfter;  // -1: a new count
    } rows[] = {
        {"due", true, false, 1, true, -1},
        {"not yet due", true, false, 3, false, 2},
        {"unsuccessful call leaves the count", false, false, 1, false, 1},
        {"stopping application leaves the count", true, true, 1, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own folder, so a count saved by one row cannot reach the next. Being
        // declared first, the folder is removed after the settings that live in it are gone.
        QTemporaryDir dir;
        AppSettings settings(dir.filePath(QStringLiteral("Orvo.conf")));
        NoSender sender;
        FeedbackEnvironment env;
        env.logFolder = dir.filePath(QStringLiteral("logs"));
        env.cacheFolder = dir.filePath(QStringLiteral("cache"));
        env.reportsFolder = dir.filePath(QStringLiteral("reports"));
        // The one path outside the temporary folder: it names the system's own release file.
        env.osReleasePath = QStringLiteral("/etc/os-release");
        ZVFeedbackManager manager(settings, sender, env);
        settings.setRandomCallCountBeforeFeedback(row.countBefore);
        ManualAppClock clock;
        auto window = std::make_shared<MainWindow>();
        window->ignoring = row.ignoring;
        // Declared after the settings, manager and clock it gets by pointer, so it is destroyed
        // before them.
        CallCoordinator coordinator;
        coordinator.setDelegate(window);
        coordinator.setAppSettings(&settings);
        coordinator.setFeedbackManager(&manager);
        coordinator.setClock(&clock);
        std::unique_ptr<CallViewController> view(coordinator.createRootViewController());
        view->show();
        if (row.established) {
            view->viewModel()->didChangeCallStatus(1, kCallStateEstablished);
            // Moves the manual clock, so the call gets a second of length without the test waiting
            // for it.
            clock.advance(1s);
        }
        // Makes sure the row really has the kind of call it describes; otherwise a missing survey
        // could pass for the wrong reason.
        ASSERT_EQ(view->viewModel()->isSuccessfulCall(), row.established);
        coordinator.didSelectHangup();
        // A second report of the same hang-up asks nothing more.
        coordinator.didSelectHangup();
        EXPECT_EQ(coordinator.isCallQualityDialogShown(), row.survey);
        // While the survey is open the window has not been told yet, even after two hang-up
        // requests. Without a survey it was told at once.
        EXPECT_EQ(window->hangups, row.survey ? 0 : 1);
        if (row.countAfter >= 0) {
            EXPECT_EQ(settings.randomCallCountBeforeFeedback(), row.countAfter);
        } else {
            // The new count is random, so only its being above zero can be checked.
            EXPECT_GT(settings.randomCallCountBeforeFeedback(), 0);
        }
        if (row.survey) {
            ASSERT_NE(coordinator.callQualityCoordinator(), nullptr);
            // The survey's close, and its Done: back to the dial screen.
            coordinator.didCloseCallQualityDialog();
            EXPECT_FALSE(coordinator.isCallQualityDialogShown());
            // Closing the survey releases the report that was held back, and the window gets it
            // once.
            EXPECT_EQ(window->hangups, 1);
        }
        settle();
    }
}

}  // namespace
}  // namespace orvo
