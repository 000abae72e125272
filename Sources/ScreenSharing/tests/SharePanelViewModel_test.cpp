// The share panel's view model and coordinator: presses go to the call
// coordinator as sharePanelDidPress*, recording and its pause straight to
// the call when it can, and the call's recording state shows on the panel.
#include "ScreenSharing/SharePanelViewModel.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Base/AppClock.h"
#include "EnglishCatalog.h"
#include "FakeCallViewModelSession.h"
#include "ScreenSharing/SharePanelCoordinator.h"
#include "ScreenSharing/SharePanelWindowController.h"
#include "ZVControls/ZVBevelButton.h"

namespace orvo {
namespace {

using Log = std::vector<std::string>;

// Stands in for the call: its four recording controls only append a line to the test's log, so a
// test can compare the whole log with what it expects to be sent.
struct Session final : test::FakeCallViewModelSession {
    explicit Session(Log& log) : log_(log) {}
    void startRecording() override { log_.push_back("start recording"); }
    void stopRecording() override { log_.push_back("stop recording"); }
    void pauseRecording() override { log_.push_back("pause recording"); }
    void resumeRecording() override { log_.push_back("resume recording"); }
    // Tells the observers as the call does.
    void recordingChanged() {
        // The observers are held weakly, so each is locked for the length of its callback, and one
        // that has already gone is skipped.
        for (const auto& o : observers) {
            if (const auto held = o.lock()) {
                // Nothing about the recording travels in this call, only the controller and an
                // empty optional. The panel's new state has to come from the session's flags, so a
                // test sets those before it calls recordingChanged().
                held->callSessionControllerDidChangeRecordingState(controller, std::nullopt);
            }
        }
    }
    Log& log_;
    // The controller below is constructed with this clock. Members are built in declaration order
    // and destroyed in reverse, so the clock must stay declared above it.
    ManualAppClock clock;
    CallSessionController controller{nullptr, nullptr, clock};
};

// Logs each press under the name of the delegate method that received it, so an expected entry
// spells out the exact method a button must end in. Hide and show are logged too and would spoil
// an exact comparison unless the log is cleared first.
struct CallCoordinator final : SharePanelCoordinatorDelegate {
    explicit CallCoordinator(Log& log) : log_(log) {}
    void sharePanelDidPressHangup() override { log_.push_back("sharePanelDidPressHangup"); }
    void sharePanelDidPressAudioInput() override { log_.push_back("sharePanelDidPressAudioInput"); }
    void sharePanelDidPressAudioOutput() override {
        log_.push_back("sharePanelDidPressAudioOutput");
    }
    void sharePanelDidPressVideo() override { log_.push_back("sharePanelDidPressVideo"); }
    void sharePanelDidPressAnnotation() override { log_.push_back("sharePanelDidPressAnnotation"); }
    void sharePanelDidPressRecording() override { log_.push_back("sharePanelDidPressRecording"); }
    void sharePanelDidPressShareScreen() override {
        log_.push_back("sharePanelDidPressShareScreen");
    }
    void sharePanelDidPressPIP() override { log_.push_back("sharePanelDidPressPIP"); }
    void sharePanelDidPressParticipants() override {
        log_.push_back("sharePanelDidPressParticipants");
    }
    void sharePanelDidPressKeypad() override { log_.push_back("sharePanelDidPressKeypad"); }
    void sharePanelDidHide(const QPointF&) override { log_.push_back("hide"); }
    void sharePanelDidShow() override { log_.push_back("show"); }
    Log& log_;
};

// The panel's view model over a fake call, with the panel itself.
struct Panel {
    // Wires everything before any window exists. The body can use members declared further down
    // because they are all constructed before it runs. The conference flag is set first, since the
    // participants button takes its enabled state from it when the panel loads.
    explicit Panel(bool conference = false) {
        session->conference = conference;
        model->setCallSessionController(session);
        model->setViewDelegate(&controller);
        controller.setViewModel(model);
    }
    const test::EnglishCatalog english;
    // Session keeps a reference to this log, so it must be declared before the session and outlive
    // it.
    Log log;
    std::shared_ptr<Session> session = std::make_shared<Session>(log);
    std::shared_ptr<SharePanelViewModel> model = std::make_shared<SharePanelViewModel>();
    // The model is given this controller's address as a plain pointer. A copied Panel would share
    // the model but leave it pointing at the first Panel's controller, so pass it by reference.
    SharePanelWindowController controller;
};

// The load observes the call; participants only in a conference.
TEST(SharePanelViewModel, LoadObservesTheCallAndEnablesParticipantsInAConference) {
    for (const bool conference : {false, true}) {
        SCOPED_TRACE(conference);
        Panel p(conference);
        // Wiring alone must not register anything. The window() call below is made for its side
        // effect: it loads the panel, and the load is what starts the observing.
        EXPECT_TRUE(p.session->observers.empty());
        p.controller.window();
        // Fatal on failure, because front() on an empty container is undefined.
        ASSERT_EQ(p.session->observers.size(), 1u);
        EXPECT_EQ(p.session->observers.front().lock().get(), p.model.get());
        EXPECT_EQ(p.controller.participantsButton()->isEnabled(), conference);
    }
}

// Teardown stops the observing.
TEST(SharePanelViewModel, TeardownRemovesTheObserver) {
    Log log;
    const auto session = std::make_shared<Session>(log);
    auto model = std::make_shared<SharePanelViewModel>();
    model->setCallSessionController(session);
    // Loaded twice on purpose: the second load must not register the model again, or each change
    // in the call would be reported to it twice.
    model->didLoadView();
    model->didLoadView();
    EXPECT_EQ(session->observers.size(), 1u);
    // The session holds its observers weakly, so this drops the last owner and the destructor runs
    // here. The check after it wants the entry erased, not just an expired pointer left in the
    // list.
    model.reset();
    EXPECT_TRUE(session->observers.empty());
}

// Each press goes through the coordinator to the call coordinator.
TEST(SharePanelViewModel, PressesReachTheCallCoordinator) {
    const test::EnglishCatalog english;
    Log log;
    SharePanelCoordinator coordinator;
    const auto call = std::make_shared<CallCoordinator>(log);
    coordinator.setDelegate(call);
    ISharePanelWindowController* made = coordinator.createWindowController();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(coordinator.windowController(), made);
    SharePanelWindowController* c = coordinator.sharePanelWindowController();
    ASSERT_EQ(static_cast<ISharePanelWindowController*>(c), made);
    // The test never supplies a view model, so the one found here was made by the coordinator. The
    // cast confirms it is the real class and gives access to its view delegate, which must be the
    // same controller.
    auto* model = dynamic_cast<SharePanelViewModel*>(c->viewModel().get());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->viewDelegate(), static_cast<SharePanelViewModelViewDelegate*>(c));

    // The collapsed panel hides its further rows of buttons, so it is shown and expanded before
    // anything is clicked.
    c->window()->show();
    c->expandSharePanel(true);
    const struct {
        zvcontrols::ZVBevelButton* button;
        std::string press;
    } rows[] = {
        {c->endCallButton(), "sharePanelDidPressHangup"},
        {c->audioInputButton(), "sharePanelDidPressAudioInput"},
        {c->audioOutputButton(), "sharePanelDidPressAudioOutput"},
        {c->videoButton(), "sharePanelDidPressVideo"},
        {c->annotationButton(), "sharePanelDidPressAnnotation"},
        {c->shareScreenButton(), "sharePanelDidPressShareScreen"},
        {c->PIPButton(), "sharePanelDidPressPIP"},
        {c->participantsButton(), "sharePanelDidPressParticipants"},
        {c->keypadButton(), "sharePanelDidPressKeypad"},
    };
    for (const auto& row : rows) {
        log.clear();
        // No call is set on this coordinator, so there is no conference to enable the participants
        // button, and a disabled button takes no click.
        c->participantsButton()->setEnabled(true);
        QTest::mouseClick(row.button, Qt::LeftButton, {}, row.button->rect().center());
        // Compares the whole log, so a press that arrives twice, or brings a second message with
        // it, fails as well as one that is lost.
        EXPECT_EQ(log, Log{row.press});
    }
    // The coordinator's recording press, unused by the panel, still passes.
    log.clear();
    coordinator.didPressRecording();
    EXPECT_EQ(log, Log{"sharePanelDidPressRecording"});
}

// Recording and pause go to the call only when it can: the recording
// button starts or stops, the pause button pauses or resumes.
TEST(SharePanelViewModel, RecordingPressesGoToTheCallWhenItCan) {
    // All four combinations. Enabled decides whether anything is sent and started only picks
    // which: with enabled false and started true the log stays empty, with both true it holds
    // "stop recording".
    const struct {
        bool enabled, started;
        Log sent;
    } recording[] = {
        {false, false, {}},
        {false, true, {}},
        {true, false, {"start recording"}},
        {true, true, {"stop recording"}},
    };
    for (const auto& row : recording) {
        SCOPED_TRACE(testing::Message() << row.enabled << row.started);
        Panel p;
        p.session->recordingEnabled = row.enabled;
        p.session->recordingStarted = row.started;
        // Called on the model directly. The window is never loaded here, so a press must work
        // without the observing being in place.
        p.model->didPressRecordingButton();
        EXPECT_EQ(p.log, row.sent);
    }
    // Pausing depends on a different pair of flags: active gates the press, and paused chooses
    // between pause and resume.
    const struct {
        bool active, paused;
        Log sent;
    } pause[] = {
        {false, false, {}},
        {false, true, {}},
        {true, false, {"pause recording"}},
        {true, true, {"resume recording"}},
    };
    for (const auto& row : pause) {
        SCOPED_TRACE(testing::Message() << row.active << row.paused);
        Panel p;
        p.session->recordingActive = row.active;
        p.session->recordingPaused = row.paused;
        p.model->didPressPlayPause();
        EXPECT_EQ(p.log, row.sent);
    }
}

// A recording starts: the pause button shows, the panel widens by 60 and the
// recording button reads "Stop Recording"; pausing shows the resume text;
// stopping hides the pause button and narrows the panel by 60.
TEST(SharePanelViewModel, RecordingStateShowsOnThePanel) {
    // The window must be created before the first recordingChanged(), because until the load the
    // model is not among the observers and would hear nothing.
    Panel p;
    QWidget* window = p.controller.window();
    window->show();
    const int width = window->width();
    auto& s = *p.session;

    s.recordingEnabled = true;
    s.recordingStarted = true;
    s.recordingActive = true;
    s.recordingChanged();
    EXPECT_TRUE(p.controller.isPlayPauseButtonShown());
    EXPECT_TRUE(p.controller.playPauseButton()->isVisible());
    EXPECT_EQ(window->width(), width + 60);
    EXPECT_EQ(p.controller.recordingButton()->text(), "Stop Recording");
    EXPECT_TRUE(p.controller.isRecordingOn());
    EXPECT_EQ(p.controller.playPauseButton()->text(), "Pause");

    // Started and active stay true, so only the pause button's text may change. The width is
    // checked again because this second report must not add another 60.
    s.recordingPaused = true;
    s.recordingChanged();
    EXPECT_EQ(p.controller.playPauseButton()->text(), "Resume");
    EXPECT_EQ(window->width(), width + 60) << "widened once";

    // Enabled stays true here, so the recording button goes back to "Recording" because the
    // recording stopped, not because recording became unavailable.
    s.recordingPaused = false;
    s.recordingStarted = false;
    s.recordingActive = false;
    s.recordingChanged();
    EXPECT_FALSE(p.controller.isPlayPauseButtonShown());
    EXPECT_FALSE(p.controller.playPauseButton()->isVisible());
    EXPECT_EQ(window->width(), width);
    EXPECT_EQ(p.controller.recordingButton()->text(), "Recording");
    EXPECT_FALSE(p.controller.isRecordingOn());

    // Started but no longer enabled: no pause button.
    s.recordingStarted = true;
    s.recordingEnabled = false;
    s.recordingChanged();
    EXPECT_FALSE(p.controller.isPlayPauseButtonShown());
    // The started flag is true at this point, yet the button reads as off: the panel's recording
    // state is not a plain copy of that flag.
    EXPECT_FALSE(p.controller.isRecordingOn());
}

}  // namespace
}  // namespace orvo
