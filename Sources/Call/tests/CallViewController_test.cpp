// The call window's content: what each view-model call shows, and each of
// its controls reaching the view model once.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <ZVControls/ZVBevelButton.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Call/CallViewController.h"
#include "Call/HVNVideoView.h"
#include "Call/PulsarAnimationView.h"
#include "Core/Base/AppClock.h"
#include "EnglishCatalog.h"
#include "FakeCallViewModel.h"
#include "FakeCallViewModelSession.h"

#include "UIControls/ColoredView.h"
#include "UIControls/HVNXConcentricIndicator.h"
#include "UIControls/HVNXMicrophoneIndicator.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;
using zvcontrols::ZVBevelButton;

using test::FakeViewModel;

// Common setup for the tests that work against the fake view model. Members are built in the order
// written and destroyed in reverse, so the catalogue and the model exist before the view and
// outlive it.
struct Window {
    Window() {
        // The view starts without a view model and gets it here, through the same setter that
        // EndCallGoesToTheViewModelOrElseToTheOwner uses to take it away.
        view.setViewModelType(model);
        // The geometry tests count on this size: a view between the two bars is expected at
        // QRect(0, 72, 640, 480 - 144), which is 336 high.
        view.resize(640, 480);
    }
    const test::EnglishCatalog english;
    std::shared_ptr<FakeViewModel> model = std::make_shared<FakeViewModel>();
    CallViewController view{nullptr};
};

// A session whose reports the test makes by hand. With the address filled in and the name left
// empty, the window has only the address to show until a row of the table sets a name.
struct FakeSession final : test::FakeCallViewModelSession {
    FakeSession() {
        address = QStringLiteral("ann@example.org");
        callView = true;
    }
    // Tells the live observers, as the controller does.
    void status(int status, int state) {
        // The loop walks a copy, so an observer that adds or removes observers during the call
        // does not disturb it. The entries are weak: an expired one is skipped, and a live one is
        // held by `o` until its call returns.
        for (const auto& w : std::vector(observers)) {
            if (const auto o = w.lock()) {
                o->callSessionControllerDidChangeCallStatus(controller, status, state, 0, {});
            }
        }
    }
    // Declared before the controller, which takes it in its initializer. It is separate from the
    // clock the test gives the view model, so advancing that one leaves this one still.
    ManualAppClock controllerClock;
    CallSessionController controller{nullptr, nullptr, controllerClock};
};

// What the window says of the call as the session reports it: the dialled
// address until the answer names the far party; the progress on the
// loading view while it shows (ringing once the far end rings), then
// "Connected" above the call once it is established; "Finished" at its end.
TEST(CallViewController, TheFarPartyAndTheProgressFollowTheCall) {
    const test::EnglishCatalog english;
    auto session = std::make_shared<FakeSession>();
    // Time moves only when the test advances it, so the one-second step below is exact and needs
    // no waiting. It is declared before the model, which keeps a pointer to it.
    ManualAppClock clock;
    auto model = std::make_shared<CallViewModel>(session, &clock);
    CallViewController view(model);
    view.show();
    // The rows are successive moments of one call on one view, not separate cases: each starts
    // from what the row before left, so neither their order nor a row in the middle can be changed
    // alone.
    const struct {
        const char* step;
        int status, state;  // status -1: none reported
        const char* name;   // as the session has it
        // Time that passes after the status has been reported.
        std::chrono::milliseconds after;
        const char* loading;   // the loading view's text; nullptr: not shown
        const char* progress;  // the status line; nullptr: not shown
        const char* shown;
    } rows[] = {
        {"loaded", -1, 0, "", 0ms, "Connecting...", nullptr, "ann@example.org"},
        {"inviting", 10, 4, "", 0ms, "Connecting...", nullptr, "ann@example.org"},
        {"ringing", 3, 5, "", 0ms, "Ringing...", nullptr, "ann@example.org"},
        {"answered", 1, 10, "Ann", 0ms, "Connecting...", nullptr, "Ann"},
        {"established", -1, 0, "Ann", 1000ms, nullptr, "Connected", "Ann"},
        {"held", 5, 10, "Ann", 0ms, nullptr, "Connected", "Ann"},
        {"finished", 8, 17, "Ann", 0ms, nullptr, "Finished", "Ann"},
    };
    CallLoadingController& loading = *view.loadingController();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        session->name = QString::fromUtf8(row.name);
        if (row.status >= 0) {
            session->status(row.status, row.state);
        }
        // Only "established" moves the clock. It reports no status: 1000 ms after "answered" the
        // passing of time alone takes the loading view away and brings up "Connected".
        clock.advance(row.after);
        // The loading view and the status line take turns: in each row exactly one of the two
        // texts is expected. A mismatch ends the test, since the later rows build on this one.
        ASSERT_EQ(loading.isShown(), row.loading != nullptr);
        if (row.loading) {
            EXPECT_EQ(loading.statusLabel()->text().toStdString(), row.loading);
        }
        // Asks whether the label would show if the view did, so a hidden parent between the two
        // counts as hidden as well.
        EXPECT_EQ(view.statusLabel()->isVisibleTo(&view), row.progress != nullptr);
        if (row.progress) {
            EXPECT_EQ(view.statusLabel()->text().toStdString(), row.progress);
        }
        EXPECT_EQ(view.nameLabel()->text().toStdString(), row.shown);
        EXPECT_TRUE(view.nameLabel()->isVisibleTo(&view));
    }
}

// The view is handed points that count y from the bottom and passes them on counted from the top,
// using the height of the clicked surface: y 20 in a surface 200 high becomes 200 - 20 = 180.
// Single clicks are dropped; two or more are sent.
TEST(CallViewController, DoubleClicksReachTheViewModelWithATopLeftOrigin) {
    Window w;
    HVNDisplayedView* surface = qobject_cast<HVNDisplayedView*>(w.view.primaryVideoView());
    ASSERT_NE(surface, nullptr);
    // Without a parent the surface keeps the 300 by 200 given next, whatever layout the video view
    // applies to its children. The expected 180 depends on that height.
    surface->setParent(nullptr);
    surface->resize(300, 200);
    struct Row {
        int count;
        HVNDisplayedView* source;
        QPointF expected;  // (-1, -1): nothing sent
    };
    // Without a source there is no height to subtract from, so it counts as 0 and y 20 becomes
    // -20. The click is still sent, with a null source.
    const Row rows[] = {
        {1, surface, {-1, -1}},
        {2, surface, {10, 180}},
        {3, surface, {10, 180}},
        {2, nullptr, {10, -20}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        // Each row must see only its own click, as the checks below count the entries.
        w.model->clicks.clear();
        w.view.handleClickForView(row.source, row.count, {10, 20});
        if (row.expected == QPointF(-1, -1)) {
            EXPECT_TRUE(w.model->clicks.empty());
        } else {
            ASSERT_EQ(w.model->clicks.size(), 1u);
            EXPECT_EQ(w.model->clicks[0].first, row.expected);
            EXPECT_EQ(w.model->clicks[0].second, row.source);
        }
    }
    // Back under the video view, which then owns it again as a child widget and deletes it with
    // itself.
    surface->setParent(w.view.callVideoView());

    // A real double click on the self view, placed by the view model.
    w.view.setupVideoViewWithPIPSize({160, 120});
    // Setting up the self view leaves it hidden; it has to be switched on before it can take a
    // real mouse event.
    w.view.setPreviewOn(true, true);
    w.view.show();
    w.model->clicks.clear();
    // Widget coordinates already count from the top, so the point must come out as it went in:
    // (10, 100) in the 120-high self view, not (10, 20). The helper also sends the plain press and
    // release that come first, so a single entry shows that only the double click was passed on.
    QTest::mouseDClick(w.view.pipVideoView(), Qt::LeftButton, {}, {10, 100});
    ASSERT_EQ(w.model->clicks.size(), 1u);
    EXPECT_EQ(w.model->clicks[0].first, QPointF(10, 100));
    EXPECT_EQ(w.model->clicks[0].second, w.view.pipVideoView());
}

TEST(CallViewController, SelfViewSitsInTheVideoAreasCornerAndHidesWithThePreview) {
    Window w;
    w.view.setupVideoViewWithPIPSize({213, 120});
    QWidget* pip = w.view.pipVideoView();
    EXPECT_TRUE(pip->isHidden());
    const QRect area = w.view.videoContainerView()->geometry();
    // QRect::right() and bottom() name the last pixel inside, hence the + 1 to reach the edge. In
    // an area 640 wide starting at 0, right() is 639 and the self view starts at 639 + 1 - 213 =
    // 427, flush with the corner.
    EXPECT_EQ(pip->geometry(), QRect(area.right() + 1 - 213, area.bottom() + 1 - 120, 213, 120));
    // Preparing the self view does not by itself switch the video view to dual video.
    EXPECT_FALSE(w.view.callVideoView()->isDualVideo());
    // The button's title follows isPIP alone: the last two rows differ in `on` and share a title.
    // Visibility and the checked state follow `on` alone.
    const struct {
        bool on, isPIP;
        const char* title;
    } rows[] = {{true, true, "SelfViewPipToggleButton_ToolTip"},
                {false, false, "SelfViewToggleButton_ToolTip"},
                {true, false, "SelfViewToggleButton_ToolTip"}};
    for (const auto& row : rows) {
        w.view.setPreviewOn(row.on, row.isPIP);
        EXPECT_EQ(pip->isHidden(), !row.on);
        EXPECT_EQ(w.view.bottomBarController()->selfViewButton()->isChecked(), row.on);
        EXPECT_EQ(w.view.bottomBarController()->selfViewButton()->text(), qtTrId(row.title));
    }
}

// Each button is used once by mouse and once by the space bar, and the fake's log must then hold
// its entry exactly twice. A control wired twice, or to a neighbour's action, fails on the
// comparison.
TEST(CallViewController, EveryControlReachesTheViewModelByPointerAndKey) {
    Window w;
    w.view.show();
    CallTopBarController& top = *w.view.topBarController();
    CallBottomBarController& bottom = *w.view.bottomBarController();
    QAbstractButton* layout3 = nullptr;
    // The layout buttons have no getter of their own here, so one is picked by its "tag" property.
    // The tag is also the number expected in the log, "layout 3".
    top.forAllVideoLayoutButtons([&](QAbstractButton& b) {
        if (b.property("tag").toInt() == 3) {
            layout3 = &b;
        }
    });
    ASSERT_NE(layout3, nullptr);
    // Two buttons end the call, the bottom bar's and the loading view's, and both must log the
    // same "hangup".
    const std::vector<std::pair<QAbstractButton*, std::string>> rows = {
        {bottom.videoButton(), "video"},
        {bottom.audioInputButton(), "audioInput"},
        {bottom.audioOutputButton(), "audioOutput"},
        {bottom.mediaControlsToggleButton(), "mediaControls"},
        {bottom.chatButton(), "chat"},
        {bottom.participantsButton(), "participants"},
        {bottom.backgroundButton(), "background"},
        {bottom.shareScreenButton(), "share"},
        {bottom.keypadButton(), "keypad"},
        {bottom.selfViewButton(), "selfView"},
        {bottom.recordingButton(), "recording"},
        {bottom.playPauseButton(), "playPause"},
        {bottom.endCallButton(), "hangup"},
        {w.view.loadingController()->endCallButton(), "hangup"},
        {top.settingsButton(), "settings"},
        {top.sideBySideOnButton(), "sideBySide YES"},
        {top.sideBySideOffButton(), "sideBySide NO"},
        {top.switchScreenButton(), "switchScreen"},
        {top.fullScreenButton(), "fullScreen"},
        {layout3, "layout 3"},
    };
    // The loading view has to be up for its own end-call button to be clickable, and the
    // play/pause button has no width until it is switched on.
    w.view.showLoadingView();
    w.view.showPlayPauseButton(true);
    for (const auto& [button, said] : rows) {
        SCOPED_TRACE(said);
        ASSERT_NE(button, nullptr);
        // A hidden button cannot take the focus and a disabled one ignores clicks. Forcing both
        // states keeps this test to the wiring, whatever the view's initial state is.
        button->show();
        button->setEnabled(true);
        // The interface belongs to Qt's accessibility cache and must not be deleted here.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
        // The policies are bit sets. Masking accepts any policy that includes tabbing, such as
        // Qt::StrongFocus, and rejects Qt::ClickFocus and Qt::NoFocus.
        EXPECT_EQ(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        w.model->log.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(w.model->log, (std::vector<std::string>{said, said}));
    }
    w.model->log.clear();
    // Stopping has no entry of its own in the log: it reaches the view model as the same action as
    // the play/pause button.
    w.view.didPressStop();
    EXPECT_EQ(w.model->log, std::vector<std::string>{"playPause"});
}

// The view model hangs up and then tells the coordinator; the owner's
// handler runs only for a view without a view model.
TEST(CallViewController, EndCallGoesToTheViewModelOrElseToTheOwner) {
    Window w;
    int owner = 0;
    // Handler and view model are both in place for the first click, so the zero below shows that
    // the view model takes precedence and the handler is not run in addition.
    w.view.setHangupHandler([&] { ++owner; });
    w.view.show();
    QTest::mouseClick(w.view.hangupButton(), Qt::LeftButton);
    EXPECT_EQ(w.model->log, (std::vector<std::string>{"hangup"}));
    EXPECT_EQ(owner, 0);
    // The handler set earlier stays in force when the view model is taken away, so the same button
    // now reaches the owner without being set up again.
    w.view.setViewModelType({});
    QTest::mouseClick(w.view.hangupButton(), Qt::LeftButton);
    EXPECT_EQ(owner, 1);
}

TEST(CallViewController, OnHoldBadgeIsCentredOverTheVideoWhileShown) {
    Window w;
    w.view.show();
    QWidget* badge = w.view.onHoldIndicatorView();
    // Each state is also set twice in a row, so showing a shown badge or hiding a hidden one must
    // change nothing. The last pass leaves it shown for the resize check after the loop.
    for (bool visible : {true, true, false, false, true}) {
        w.view.setOnHoldIndicatorVisible(visible);
        // Hiding takes the badge out of the view instead of only making it invisible. The pointer
        // fetched before the loop has to stay valid while the badge has no parent.
        EXPECT_EQ(badge->parent() == &w.view, visible);
        if (visible) {
            EXPECT_TRUE(badge->isVisible());
            // QRect::center() rounds down, so the centre of a 640-wide rectangle at 0 is 319.
            // Between odd and even sizes the two centres can differ by a pixel, which the 1 allows
            // for.
            EXPECT_LE((badge->geometry().center() - w.view.rect().center()).manhattanLength(), 1);
            EXPECT_EQ(badge->geometry().center().x(),
                      w.view.videoContainerView()->geometry().center().x());
            EXPECT_FALSE(badge->accessibleName().isEmpty());
        }
    }
    // The badge has to follow a change of size while it is shown, without being set again.
    w.view.resize(900, 700);
    EXPECT_LE((badge->geometry().center() - w.view.rect().center()).manhattanLength(), 1);
}

// The indicator pulses while either side records, the group shows while either side records or the
// recording is paused, and the pause sign shows only when paused with neither side recording.
TEST(CallViewController, RecordingGroupFollowsLocalRemoteAndPaused) {
    Window w;
    w.view.show();
    CallTopBarController& top = *w.view.topBarController();
    // Before any recording the bar shows none.
    EXPECT_TRUE(top.recordingView()->isHidden());
    EXPECT_FALSE(top.recordingIndicator()->isAnimating());
    // Its texts in the colour of the bar's titles, not the default black.
    for (QLabel* label : {top.recordingLabel(), top.durationLabel()}) {
        EXPECT_EQ(label->palette().color(QPalette::WindowText), labelDarkTextColor());
    }
    // Stands for a running duration, so the label has a text before the first row is applied.
    top.recordingLabel()->setText(QStringLiteral("00:00:07"));
    // The rows run in order on one bar. The label changes to "paused" when nobody records, and to
    // "recording" when only the far side does. Once the local side records, it keeps what it had,
    // as it does when everything ends. With all three flags set, recording wins over paused.
    const struct {
        bool local, remote, paused;
        bool pulsing, group, pause;
        const char* label;  // null: kept
    } rows[] = {
        {false, false, true, false, true, true, "RecordingIndicator_Recording_Paused"},
        {false, true, false, true, true, false, "RecordingStartToggleButton_ToolTip"},
        {true, false, false, true, true, false, nullptr},
        {true, true, true, true, true, false, nullptr},
        {false, false, false, false, false, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.local << row.remote << row.paused);
        // Read before the call, so that a row with a null label compares against the text the
        // previous row left.
        const QString before = top.recordingLabel()->text();
        w.view.showRecordingIndicatorLocal(row.local, row.remote, row.paused);
        EXPECT_EQ(top.recordingIndicator()->isHidden(), !row.pulsing);
        EXPECT_EQ(top.recordingIndicator()->isAnimating(), row.pulsing);
        EXPECT_EQ(top.recordingView()->isHidden(), !row.group);
        EXPECT_EQ(top.pauseIndicatorView()->isHidden(), !row.pause);
        EXPECT_EQ(top.recordingLabel()->text(), row.label ? qtTrId(row.label) : before);
    }
    // The duration is written to the same label as the state texts. That is why a local recording
    // must leave the label alone: it would otherwise overwrite the running time.
    w.view.setRecordingDurationText(QStringLiteral("00:01:02"));
    EXPECT_EQ(top.recordingLabel()->text(), QStringLiteral("00:01:02"));
}

// At most one placeholder is up at a time, and the video shows exactly when neither is.
TEST(CallViewController, PlaceholdersSwapAndHideTheVideo) {
    Window w;
    w.view.show();
    QWidget* video = w.view.callVideoView();
    using Step = std::function<void(CallViewController&)>;
    // The rows share one view and build on each other. Hiding the audio-only placeholder while the
    // camera-off one is up must not bring the video back: only hiding the placeholder that is up
    // does.
    const struct {
        const char* said;
        // Holds either a member function or a lambda; both are called with the view as their
        // argument.
        Step step;
        bool audioOnly, cameraOff, videoShown;
    } rows[] = {
        {"audio only", &CallViewController::showAudioOnlyView, true, false, false},
        {"audio only again", &CallViewController::showAudioOnlyView, true, false, false},
        {"camera off swaps", &CallViewController::showCameraOffView, false, true, false},
        {"audio only hidden while absent", &CallViewController::hideAudioOnlyView, false, true,
         false},
        {"camera off hidden", &CallViewController::hideCameraOffView, false, false, true},
        {"camera off hidden again", &CallViewController::hideCameraOffView, false, false, true},
        {"audio only after camera off",
         [](CallViewController& v) {
             // Two placeholders are shown with no hide between them. The second replaces the
             // first, so the next row gets the video back by hiding audio-only alone, and the
             // camera-off one does not reappear.
             v.showCameraOffView();
             v.showAudioOnlyView();
         },
         true, false, false},
        {"audio only hidden", &CallViewController::hideAudioOnlyView, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.said);
        row.step(w.view);
        EXPECT_EQ(w.view.isAudioOnlyViewVisible(), row.audioOnly);
        EXPECT_EQ(w.view.isCameraOffViewVisible(), row.cameraOff);
        EXPECT_EQ(video->isVisible(), row.videoShown);
        // The casts give both views the one element type that the braced list needs.
        for (QWidget* p : {static_cast<QWidget*>(w.view.audioOnlyView()),
                           static_cast<QWidget*>(w.view.cameraOffView())}) {
            // A placeholder that is not up has no parent. One that is up must fill the whole
            // container.
            if (p->parent()) {
                EXPECT_EQ(p->parent(), w.view.videoContainerView());
                EXPECT_EQ(p->geometry(), w.view.videoContainerView()->rect());
                EXPECT_TRUE(p->isVisible());
            }
        }
    }
    w.view.showAudioOnlyView();
    EXPECT_EQ(qobject_cast<QLabel*>(w.view.audioOnlyView()->findChild<QLabel*>())->text(),
              qtTrId("AudioCall_Label_Text"));
}

TEST(CallViewController, PresentationOnlyPlaceholderSitsBetweenTheBars) {
    Window w;
    w.view.show();
    CallBottomBarController& bottom = *w.view.bottomBarController();
    // Shown first, so that finding them hidden below is the work of the placeholder and not their
    // initial state.
    bottom.chatButton()->show();
    bottom.backgroundButton()->show();
    // The second pass changes the sharing state with the placeholder still up: title and pictures
    // are replaced in place.
    for (bool sharing : {false, true}) {
        w.view.showPresentationOnlyViewWithSharingStatus(sharing);
        EXPECT_TRUE(w.view.isPresentationOnlyViewVisible());
        // Each bar takes 72, so 480 - 144 = 336 remains between them at the full width.
        EXPECT_EQ(w.view.presentationOnlyView()->geometry(), QRect(0, 72, 640, 480 - 144));
        EXPECT_EQ(w.view.presentationOnlyTitle()->text(),
                  qtTrId(sharing ? "PresentationOnly_ActiveSharing_Text"
                                 : "PresentationOnly_NoSharing_Text"));
        EXPECT_FALSE(w.view.presentationOnlyTitle()->isHidden());
        EXPECT_EQ(w.view.presentationOnlyLaptopImageName(), sharing ? "shared_laptop" : "laptop");
        EXPECT_EQ(w.view.presentationOnlyPhoneImageName(), sharing ? "shared_mobile" : "mobile");
        EXPECT_TRUE(bottom.chatButton()->isHidden());
        EXPECT_TRUE(bottom.backgroundButton()->isHidden());
    }
    // Under the bars, so both stay clickable.
    const QList<QObject*> order = w.view.children();
    // Among siblings a later child is drawn over an earlier one and gets the mouse first, so the
    // placeholder's lower index puts it under the bar.
    EXPECT_LT(order.indexOf(w.view.presentationOnlyView()), order.indexOf(bottom.view()));
    w.view.hidePresentationOnlyView();
    // A second hide must do nothing.
    w.view.hidePresentationOnlyView();
    EXPECT_FALSE(w.view.isPresentationOnlyViewVisible());
    // Taking the placeholder away does not bring the chat button back; it has to be shown again
    // separately.
    EXPECT_TRUE(bottom.chatButton()->isHidden());
}

TEST(CallViewController, WindowTextsAndIndicators) {
    Window w;
    QWidget window;
    // The title belongs to the window the view sits in, so the view needs an outer one here. That
    // window is declared after `w` and destroyed before it, and a QWidget deletes its children, so
    // the view has to be taken out again at the end of the test.
    w.view.setParent(&window);
    w.view.setWindowTitle(QStringLiteral("Ann - Orvo"));
    // An empty title is ignored, and the window keeps the one it had.
    w.view.setWindowTitle(QString());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ann - Orvo"));
    CallTopBarController& top = *w.view.topBarController();
    w.view.setCallDurationText(QStringLiteral("00:00:42"));
    EXPECT_EQ(top.durationLabel()->text(), QStringLiteral("00:00:42"));
    // Both directions are tried, so each setter must also undo what it did. In loading mode the
    // duration moves to the centre and the layout buttons give up their place.
    for (bool on : {true, false}) {
        w.view.setShowTimeCounterOn(on);
        EXPECT_EQ(top.durationLabel()->isHidden(), !on);
        w.view.setRoomLockedState(on);
        EXPECT_EQ(top.lockRoomButton()->isHidden(), !on);
        w.view.enableLoadingMode(on);
        EXPECT_EQ(top.isDurationLabelCentered(), on);
        EXPECT_EQ(top.allLayoutButtonStackView()->isHidden(), on);
        w.view.showActiveSpeakerView(on);
        EXPECT_EQ(w.view.activeSpeakerView()->isHidden(), !on);
    }
    w.view.setActiveSpeakerName(QStringLiteral("Bob"));
    EXPECT_EQ(w.view.activeSpeakerLabel()->text(), QStringLiteral("Bob"));
    // Several states share a picture: None shows the good one, and the value 7 shows the same as
    // Bad.
    const struct {
        NetworkIndicatorStatus status;
        const char* icon;
    } icons[] = {{NetworkIndicatorStatusGood, "network_good"},
                 {NetworkIndicatorStatusNone, "network_good"},
                 {NetworkIndicatorStatusBad, "network_bad"},
                 {static_cast<NetworkIndicatorStatus>(7), "network_bad"},
                 {NetworkIndicatorStatusPoor, "network_poor"}};
    for (const auto& row : icons) {
        w.view.setNetworkIndicatorImage(row.status);
        EXPECT_EQ(top.networkIndicatorIconName(), row.icon);
    }
    w.view.setParticipantsButtonTitle(QStringLiteral("Participants (3)"));
    EXPECT_EQ(w.view.bottomBarController()->participantsButton()->text(),
              QStringLiteral("Participants (3)"));
    w.view.setAudioInputOn(true);
    // One level feeds both microphone indicators, and switching the input off disables both.
    w.view.setAudioInputLevel(0.5);
    EXPECT_DOUBLE_EQ(w.view.concentricAudioIndicator()->volume(), 0.5);
    EXPECT_DOUBLE_EQ(w.view.microphoneAudioInputIndicator()->volume(), 0.5);
    w.view.setAudioInputOn(false);
    EXPECT_FALSE(w.view.concentricAudioIndicator()->isEnabled());
    EXPECT_FALSE(w.view.microphoneAudioInputIndicator()->isEnabled());
    // Must come before the end of the scope: otherwise the outer window would delete a view that
    // is a member of `w` and not on the heap.
    w.view.setParent(nullptr);
}

// The view answers "on" while the button itself is unchecked, so callers should ask the view and
// not read the button's checked state.
TEST(CallViewController, MediaButtonsAnswerTheirStateOppositeToTheButton) {
    Window w;
    CallBottomBarController& bottom = *w.view.bottomBarController();
    using Set = void (CallViewController::*)(bool);
    using Ask = bool (CallViewController::*)() const;
    // Each row pairs a setter with its query, for the on state and for enablement. The devices
    // button has no on state of its own: its row uses the audio output's, but it is enabled
    // through a separate pair.
    const struct {
        Set set, enable;
        Ask on, enabled;
        ZVBevelButton* button;
    } rows[] = {
        {&CallViewController::setVideoOn, &CallViewController::setVideoButtonEnabled,
         &CallViewController::isVideoButtonOn, &CallViewController::isVideoButtonEnabled,
         bottom.videoButton()},
        {&CallViewController::setAudioInputOn, &CallViewController::setAudioInputButtonEnabled,
         &CallViewController::isAudioInputButtonOn, &CallViewController::isAudioInputButtonEnabled,
         bottom.audioInputButton()},
        {&CallViewController::setAudioOutputOn, &CallViewController::setAudioOutputButtonEnabled,
         &CallViewController::isAudioOutputButtonOn,
         &CallViewController::isAudioOutputButtonEnabled, bottom.audioOutputButton()},
        {&CallViewController::setAudioOutputOn,
         &CallViewController::setShowMediaControlsButtonEnabled,
         &CallViewController::isAudioOutputButtonOn,
         &CallViewController::isShowMediaControlsButtonEnabled, bottom.mediaControlsToggleButton()},
    };
    for (const auto& row : rows) {
        for (bool flag : {true, false}) {
            (w.view.*row.set)(flag);
            EXPECT_EQ((w.view.*row.on)(), flag);
            (w.view.*row.enable)(flag);
            EXPECT_EQ((w.view.*row.enabled)(), flag);
            EXPECT_EQ(row.button->isEnabled(), flag);
        }
    }
    // The opposite sense in one example: video on leaves the button unchecked, while the view
    // still answers true.
    w.view.setVideoOn(true);
    EXPECT_FALSE(bottom.videoButton()->isChecked());
    EXPECT_TRUE(w.view.isVideoButtonOn());
    w.view.setVideoButtonHidden(true);
    EXPECT_TRUE(bottom.videoButton()->isHidden());
}

TEST(CallViewController, EnablementAndVisibilityReachTheirOneControl) {
    Window w;
    CallTopBarController& top = *w.view.topBarController();
    CallBottomBarController& bottom = *w.view.bottomBarController();
    using Set = void (CallViewController::*)(bool);
    // A setter maps to a list because the side-by-side one governs two buttons at once.
    const std::vector<std::pair<Set, std::vector<QWidget*>>> enabling = {
        {&CallViewController::setParticipantsButtonEnabled, {bottom.participantsButton()}},
        {&CallViewController::setBackgroundButtonEnabled, {bottom.backgroundButton()}},
        {&CallViewController::setChatButtonEnabled, {bottom.chatButton()}},
        {&CallViewController::setShareScreenButtonEnabled, {bottom.shareScreenButton()}},
        {&CallViewController::setKeypadButtonEnabled, {bottom.keypadButton()}},
        {&CallViewController::setHangupButtonEnabled, {bottom.endCallButton()}},
        {&CallViewController::setSelfViewButtonEnabled, {bottom.selfViewButton()}},
        {&CallViewController::setRecordingButtonEnabled, {bottom.recordingButton()}},
        {&CallViewController::setSettingsButtonEnabled, {top.settingsButton()}},
        {&CallViewController::setSwitchScreenButtonEnabled, {top.switchScreenButton()}},
        {&CallViewController::setSideBySideButtonsEnabled,
         {top.sideBySideOnButton(), top.sideBySideOffButton()}},
    };
    for (const auto& [set, controls] : enabling) {
        // Off comes before on, so each setter is seen to work both ways and leaves its controls
        // enabled.
        for (bool flag : {false, true}) {
            (w.view.*set)(flag);
            for (QWidget* control : controls) {
                EXPECT_EQ(control->isEnabled(), flag) << control->accessibleName().toStdString();
            }
        }
    }
    // Side by side and the layouts are hidden as whole groups, through the stack that holds their
    // buttons.
    const std::vector<std::pair<Set, QWidget*>> showing = {
        {&CallViewController::setSelfViewButtonVisible, bottom.selfViewButton()},
        {&CallViewController::setRecordingButtonVisible, bottom.recordingButton()},
        {&CallViewController::setSwitchScreenButtonVisible, top.switchScreenButton()},
        {&CallViewController::setSideBySideButtonsVisible, top.sideBySideButtonsStackView()},
        {&CallViewController::setLayoutButtonsVisible, top.layoutButtonsStackView()},
    };
    for (const auto& [set, control] : showing) {
        for (bool flag : {false, true}) {
            (w.view.*set)(flag);
            // isHidden() reads the widget's own state. The window is not shown in this test, so
            // isVisible() would be false either way.
            EXPECT_EQ(control->isHidden(), !flag);
        }
    }
    for (bool flag : {false, true}) {
        w.view.setLayoutButtonsEnabled(flag);
        top.forAllVideoLayoutButtons([&](QAbstractButton& b) { EXPECT_EQ(b.isEnabled(), flag); });
    }
    w.view.setSharingOn(true);
    EXPECT_TRUE(bottom.shareScreenButton()->isChecked());
    w.view.setSwitchScreenOn(true);
    EXPECT_TRUE(top.switchScreenButton()->isChecked());
    w.view.setSideBySideOn(true);
    // The two buttons exclude each other: checking one has to uncheck the other.
    EXPECT_TRUE(top.sideBySideOnButton()->isChecked());
    EXPECT_FALSE(top.sideBySideOffButton()->isChecked());
    for (bool show : {true, false}) {
        w.view.showPlayPauseButton(show);
        // The play/pause button gives its room back when it is off, its width going from 60 to 0.
        EXPECT_EQ(bottom.playPauseWidth(), show ? 60 : 0);
    }
}

TEST(CallViewController, LayoutButtonsShowTheAllowedOnesAndTheCurrentOne) {
    Window w;
    CallTopBarController& top = *w.view.topBarController();
    // Collects the tags of the buttons that are not hidden, in the order they are visited, so the
    // comparisons below check that order too.
    const auto shown = [&] {
        std::vector<int> tags;
        top.forAllVideoLayoutButtons([&](QAbstractButton& b) {
            if (!b.isHidden()) {
                tags.push_back(b.property("tag").toInt());
            }
        });
        return tags;
    };
    w.view.setAllowedLayoutButtonTags({1, 2});
    EXPECT_EQ(shown(), (std::vector<int>{1, 2}));
    top.forAllVideoLayoutButtons([&](QAbstractButton& b) {
        if (!b.isHidden()) {
            EXPECT_EQ(b.toolTip(), QStringLiteral("Layout %1").arg(b.property("tag").toInt()));
        }
        // Marks all the buttons, including those not allowed yet. The second call must then leave
        // each tooltip as it is, even for button 3, which that call brings into view.
        b.setToolTip(QStringLiteral("kept"));
    });
    w.view.setAllowedLayoutButtonTags({1, 2, 3});
    EXPECT_EQ(shown(), (std::vector<int>{1, 2, 3}));
    top.forAllVideoLayoutButtons([&](QAbstractButton& b) {
        EXPECT_EQ(b.toolTip(), QStringLiteral("kept"));
        if (b.property("tag").toInt() == 1) {
            // The picture names are kept as dynamic properties on the button, which lets the test
            // check the choice of picture without comparing pixels.
            EXPECT_EQ(b.property("image").toString(), QStringLiteral("btn_LayoutAuto_Normal"));
            EXPECT_EQ(b.property("alternateImage").toString(),
                      QStringLiteral("btn_LayoutAuto_Pressed"));
        }
    });
    // State 3 checks the button tagged 3 and unchecks the others. State 9 is outside the allowed
    // tags, so buttons 1 to 3 must all end up unchecked.
    for (int state : {3, 9}) {
        w.view.setLayoutState(state);
        top.forAllVideoLayoutButtons([&](QAbstractButton& b) {
            EXPECT_EQ(b.isChecked(), b.property("tag").toInt() == state);
        });
    }
}

TEST(CallViewController, ZoomFollowsTheZoomableState) {
    Window w;
    HVNVideoView& video = *w.view.callVideoView();
    // The rows switch each scroll view both on and off, so a state has to disable the side it
    // leaves out as well as enable the one it names.
    const struct {
        ZoomableState state;
        bool primary, secondary;
    } rows[] = {{ZoomableStateBoth, true, true},
                {ZoomableStateNone, false, false},
                {ZoomableStatePrimary, true, false},
                {ZoomableStateSecondary, false, true}};
    for (const auto& row : rows) {
        w.view.setZoomableState(row.state);
        EXPECT_EQ(video.primaryScrollView()->scrollEnable(), row.primary);
        EXPECT_EQ(video.secondaryScrollView()->scrollEnable(), row.secondary);
    }
    for (bool dual : {true, false}) {
        w.view.setDualVideoModeOn(dual);
        EXPECT_EQ(video.isDualVideo(), dual);
    }
    // The view's accessors hand out the video view's own surfaces, not separate ones, and the
    // keypad's popover is anchored to the button that opens it.
    EXPECT_EQ(w.view.primaryVideoView(), video.videoViewPrimary());
    EXPECT_EQ(w.view.secondaryVideoView(), video.videoViewSecondary());
    EXPECT_EQ(w.view.keypadPopoverAnchorView(), w.view.bottomBarController()->keypadButton());
}

TEST(CallViewController, LoadingViewSitsBetweenTheBarsWithTheConnectingText) {
    Window w;
    w.view.show();
    w.view.showLoadingView();
    CallLoadingController& loading = *w.view.loadingController();
    ASSERT_TRUE(loading.isShown());
    // The same place as the presentation-only placeholder: 72 for each bar, leaving 336 of the
    // 480.
    EXPECT_EQ(loading.view()->geometry(), QRect(0, 72, 640, 480 - 144));
    EXPECT_EQ(loading.statusLabel()->text(), qtTrId("ConnectingState_Label_Text"));
    w.view.hideLoadingView();
    // Hiding again must be harmless, as the call can leave the loading state by more than one
    // step.
    w.view.hideLoadingView();
    EXPECT_FALSE(loading.isShown());
}

TEST(CallViewController, DevicesButtonShowsItsImageWithItsNameBelow) {
    Window w;
    // Wider than the usual 640, so the bar has room to give the button its full preferred width,
    // which is checked below.
    w.view.resize(1100, 480);
    w.view.show();
    // Geometry and rendering are read only once the window is really up and its layout has been
    // applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.view));
    zvcontrols::ZVBevelButton& devices = *w.view.bottomBarController()->mediaControlsToggleButton();
    EXPECT_EQ(devices.text(), QStringLiteral("Devices"));
    EXPECT_EQ(devices.accessibleName(), QStringLiteral("Devices"));
    // The cell layout below is computed from the image's size, so there is nothing to check
    // without one.
    ASSERT_FALSE(devices.image().isNull());
    // Room for both: nothing cut off.
    EXPECT_GE(devices.width(), devices.sizeHint().width());
    for (qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QImage image = zvcontrols::test::renderAt(devices, dpr, Qt::black);
        // Works out where the picture and the title belong from the button's own values. The
        // rectangles are in device-independent units and serve both densities, though the image at
        // 2.0 has twice the pixels each way.
        const auto cell = zvcontrols::ZVBevelButtonCell::layout(
            QRectF(devices.rect()), devices.imagePosition(),
            devices.image().deviceIndependentSize(), devices.text(), devices.font());
        // The image above, the title's letters below it.
        ASSERT_LT(cell.image.bottom(), cell.title.top());
        // The shares asked for are small because a picture's strokes and a title's letters fill
        // only part of their rectangles.
        EXPECT_GT(zvcontrols::test::shareNear(image, cell.image, labelDarkTextColor(), 24), 0.05);
        EXPECT_GT(zvcontrols::test::shareNear(image, cell.title, labelDarkTextColor(), 40), 0.02);
    }
}

TEST(CallViewController, PaintsTheGradientAndTheBlackVideoArea) {
    Window w;
    w.view.show();
    // Hidden so that the container behind it is what gets painted over the video area.
    w.view.callVideoView()->hide();
    ColoredView& background = *w.view.backgroundView();
    for (qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QImage back = zvcontrols::test::renderAt(background, dpr);
        // The top strip is still wholly in the start colour at both densities.
        EXPECT_TRUE(zvcontrols::test::regionIs(back, QRectF(0, 0, 640, 6),
                                               CallViewController::backgroundStartColor()));
        // The end colour from 85 % down.
        EXPECT_TRUE(zvcontrols::test::regionIs(back, QRectF(0, 480 * 0.86, 640, 480 * 0.14),
                                               CallViewController::backgroundEndColor()));
        // At y 200 of 480, about 42 % down, the end colour must not have been reached yet, so a
        // flat fill in that colour fails.
        EXPECT_FALSE(zvcontrols::test::regionIs(back, QRectF(0, 200, 640, 6),
                                                CallViewController::backgroundEndColor()));
        // The whole view is rendered here, not only the background, so the black has to be on top
        // of the gradient. The patch lies a little inside the area's edges.
        const QImage whole = zvcontrols::test::renderAt(w.view, dpr);
        const QRect area = w.view.videoContainerView()->geometry();
        EXPECT_TRUE(zvcontrols::test::regionIs(
            whole, QRectF(area.left() + 4, area.top() + 70, 40, 40), Qt::black));
    }
}

}  // namespace
}  // namespace orvo
