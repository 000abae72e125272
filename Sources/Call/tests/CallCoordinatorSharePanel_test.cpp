// The call coordinator's share panel: shown only while the call view exists
// and the call's outgoing presentation is active, hidden unless the pointer
// is on it, its presses handled by the call, following the shared window,
// and taken down by a forced hang-up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallSession.h"
#include "App/Bridge/ZVConference.h"
#include "BridgeTestEngine.h"
#include "Call/CallCoordinator.h"
#include "Call/CallSessionController.h"
#include "Core/Base/AppClock.h"
#include "EnglishCatalog.h"
#include "FakeCallPanels.h"
#include "FakeEngineMeeting.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// The value present() writes into the fake outgoing presentation for a running share; it writes 0
// for none.
constexpr int kActive = 3;

// Records two of the delegate calls in the shared log, so a test can check both that the main
// window was brought forward and that nothing else was logged with it.
struct Window final : CallCoordinatorDelegate {
    explicit Window(Log& log) : log_(log) {}
    void didSelectHangup() override { log_.push_back("hung up"); }
    void becomeActiveAppWindow() override { log_.push_back("main window"); }
    Log& log_;
};

// Stands in for the call's sharing. It reports a share as running at all times, and logs only the
// two ways of stopping and the annotation changes, so the other calls never disturb a log
// comparison.
class Sharing final : public IScreenSharingController {
public:
    explicit Sharing(Log& log) : log_(log) {}
    void setCallSessionController(std::shared_ptr<CallSessionController>) override {}
    void addObserver(const std::shared_ptr<ScreenSharingObserver>&) override {}
    void removeObserver(const ScreenSharingObserver*) override {}
    void start() override {}
    void stop() override {}
    bool isSharing() const override { return true; }
    void stopSharing() override { log_.push_back("stop sharing"); }
    bool isAnnotationActive() const override { return annotation; }
    // Stores the flag as well as logging it, because a press that flips annotation has to read the
    // current value back: from false, two presses log "annotation on" and then "annotation off".
    void setIsAnnotationActive(bool active) override {
        annotation = active;
        log_.push_back(active ? "annotation on" : "annotation off");
    }
    qint64 displayNumber() const override { return 0; }
    qint64 windowNumber() const override { return 0; }
    bool startDisplaySharing(qint64) override { return true; }
    bool startWindowSharing(qint64) override { return true; }
    // Logged with its own text so that a forced hang-up can be told apart from stopSharing(),
    // which the panel's share button reaches.
    void stopSharingInternal() override { log_.push_back("stop sharing internal"); }

    bool annotation = false;

private:
    Log& log_;
};

// The panel's window controller: records what the call asks of it.
class Panel final : public ISharePanelWindowController {
public:
    // The fixed geometry gives the pointer test a known frame: x from 100 to 299 and y from 100 to
    // 149, since a QRect's right and bottom are position plus size minus one.
    explicit Panel(Log& log) : log_(log) { window_->setGeometry(100, 100, 200, 50); }
    ~Panel() override { log_.push_back("panel gone"); }
    QWidget* window() override { return window_.get(); }
    void setLevel(int level) override {
        level_ = level;
        log_.push_back("level " + std::to_string(level));
    }
    int level() const override { return level_; }
    // Of all the state setters only this one counts, so one full set-up of the panel by the view
    // model adds exactly one to statesSet.
    void setIsAudioInputOn(bool) override { ++statesSet; }
    void setIsAudioInputEnabled(bool) override {}
    void setIsAudioOutputOn(bool) override {}
    void setIsAudioOutputEnabled(bool) override {}
    void setIsVideoOn(bool) override {}
    void setIsVideoEnabled(bool) override {}
    void setIsPIPEnabled(bool) override {}
    void setIsPIPOn(bool) override {}
    void setIsRecordingEnabled(bool) override {}
    void setIsRecordingOn(bool) override {}
    bool isAudioInputOn() const override { return false; }
    bool isAudioInputEnabled() const override { return false; }
    bool isAudioOutputOn() const override { return false; }
    bool isAudioOutputEnabled() const override { return false; }
    bool isVideoOn() const override { return false; }
    bool isVideoEnabled() const override { return false; }
    bool isPIPEnabled() const override { return false; }
    bool isPIPOn() const override { return false; }
    bool isRecordingEnabled() const override { return false; }
    bool isRecordingOn() const override { return false; }
    // The probe is evaluated during the call, so the logged line captures the coordinator's state
    // at that moment, for example "follow 7 picker gone". Checking after the answer could not show
    // the order.
    void followWindow(qint64 number) override {
        log_.push_back("follow " + std::to_string(number) + probe());
    }
    void unfollowWindow() override { log_.push_back("unfollow" + probe()); }

    int statesSet = 0;
    // Appended to the follow and unfollow lines.
    std::function<std::string()> probe = [] { return std::string(); };

private:
    Log& log_;
    // Owned here and handed out as a raw pointer by window(), so the widget dies with the Panel. A
    // QPointer to it therefore tells whether the panel still exists.
    std::unique_ptr<QWidget> window_ = std::make_unique<QWidget>();
    int level_ = 0;
};

class Panels final : public ISharePanelCoordinator {
public:
    explicit Panels(Log& log) : log_(log) {}
    // The destructor body runs before the members are destroyed, so this line is logged ahead of
    // the "panel gone" of the panel it owns.
    ~Panels() override { log_.push_back("panel coordinator gone"); }
    void setDelegate(std::weak_ptr<SharePanelCoordinatorDelegate> d) override {
        delegate = std::move(d);
    }
    void setCallSessionController(std::shared_ptr<CallSessionController> c) override {
        log_.push_back(c ? "panel session" : "no panel session");
    }
    // The returned pointer stays owned by this object. A second call would destroy the earlier
    // panel, which is why the tests compare panel pointers and the "panel made" lines to see that
    // one panel is reused.
    ISharePanelWindowController* createWindowController() override {
        log_.push_back("panel made");
        panel = std::make_unique<Panel>(log_);
        return panel.get();
    }
    ISharePanelWindowController* windowController() const override { return panel.get(); }

    std::weak_ptr<SharePanelCoordinatorDelegate> delegate;
    std::unique_ptr<Panel> panel;

private:
    Log& log_;
};

// A call whose outgoing presentation is in the state the test sets.
struct Call {
    // Members are initialised before this body runs, so the fakes already exist. The call gets the
    // same outgoing object that the struct keeps, which lets a test change the presentation's
    // state after the session and controller are built.
    Call() {
        call->outgoing = outgoing;
        auto meeting = std::make_shared<ZVConference>(engine);
        meeting->setConferenceZVCall(std::make_shared<ZVCall>(call));
        session = ZVCallSession::create(nullptr, ZVConferenceCallRoom::create(meeting));
        controller = std::make_shared<CallSessionController>(session, nullptr, clock);
    }
    // Declared first and so destroyed last, after the controller that was built with it.
    ManualAppClock clock;
    std::shared_ptr<test::FakeEngineConference> engine =
        std::make_shared<test::FakeEngineConference>();
    std::shared_ptr<test::FakeEngineCall> call = std::make_shared<test::FakeEngineCall>();
    std::shared_ptr<test::FakeEngineOutgoingPresentation> outgoing =
        std::make_shared<test::FakeEngineOutgoingPresentation>();
    ZVCallSessionPtr session;
    std::shared_ptr<CallSessionController> controller;
};

struct Screen {
    // The factories capture this, so a Screen has to stay where it was constructed. The sharing
    // factory hands out the one shared Sharing with no window list monitor.
    Screen() {
        coordinator.setDelegate(window);
        coordinator.setClock(&call.clock);
        coordinator.setCallSessionController(call.controller);
        coordinator.setScreenSharingFactory([this] { return CallScreenSharing{sharing, nullptr}; });
        coordinator.setSharePanelCoordinatorFactory([this] {
            ++made;
            auto panels = std::make_unique<Panels>(log);
            // Ownership passes to the coordinator on return, so only a raw pointer is kept for the
            // tests to look through.
            made_ = panels.get();
            return panels;
        });
    }
    // Ends the call and runs the posted work while the log, the fakes and the coordinator are all
    // still alive. A test may have forced a hang-up already, so this can be the second one.
    ~Screen() {
        coordinator.forceHangup();
        test::drainPosted();
    }
    // The view is owned here, and a repeated call replaces the previous one. Tests that skip
    // make() run the coordinator with no call view.
    CallViewController& make() {
        view.reset(coordinator.createRootViewController());
        return *view;
    }
    // made_ is not cleared when the coordinator drops its panel coordinator, so the coordinator is
    // asked first and the stale pointer is never followed.
    Panels* panels() const { return coordinator.sharePanelCoordinator() ? made_ : nullptr; }
    Panel* panel() const { return panels() ? panels()->panel.get() : nullptr; }
    // Only changes the state the fake holds. The test must then call the coordinator itself for
    // the panel to be shown or hidden.
    void present(bool active) { call.outgoing->state = active ? kActive : 0; }

    const test::EnglishCatalog english;
    // Declared ahead of the sharing, the window and the coordinator, so it outlives them; the
    // panel fakes write to it even from their destructors.
    Log log;
    Call call;
    std::shared_ptr<Window> window = std::make_shared<Window>(log);
    std::shared_ptr<Sharing> sharing = std::make_shared<Sharing>(log);
    CallCoordinator coordinator;
    std::unique_ptr<CallViewController> view;
    int made = 0;

private:
    Panels* made_ = nullptr;
};

// Shown (level 999, given to the view model) only while the call view
// exists and the outgoing presentation is active; hidden when it ends, the
// coordinator and its window controller kept for the next show.
TEST(CallCoordinatorSharePanel, ShownOnlyWhileTheOutgoingPresentationIsActive) {
    {
        Screen s;
        s.present(true);
        // The presentation is active here, so the missing call view is the only thing that keeps
        // the panel from being made.
        s.coordinator.showSharePanelWindow();
        EXPECT_EQ(s.made, 0) << "no call view yet";
    }
    Screen s;
    s.make();
    s.coordinator.checkSharePanelWindowState();
    EXPECT_EQ(s.made, 0) << "no presentation";

    s.present(true);
    s.coordinator.checkSharePanelWindowState();
    ASSERT_NE(s.panel(), nullptr);
    // The order matters: the panel coordinator has the session before it makes its window
    // controller, and the level is set after that.
    EXPECT_EQ(s.log, (Log{"panel session", "panel made", "level 999"}));
    EXPECT_TRUE(s.panel()->window()->isVisible());
    EXPECT_EQ(s.panel()->statesSet, 1) << "the view model set the panel up";
    Panel* const first = s.panel();

    s.present(false);
    s.coordinator.checkSharePanelWindowState();
    ASSERT_EQ(s.panel(), first);
    EXPECT_FALSE(first->window()->isVisible());

    s.log.clear();
    s.present(true);
    s.coordinator.sharePanelDidShow();
    EXPECT_EQ(s.made, 1);
    EXPECT_EQ(s.panel(), first);
    EXPECT_TRUE(first->window()->isVisible());
    // The whole log is compared, so a second "panel session" or "panel made" would fail: showing
    // again only raises the kept panel.
    EXPECT_EQ(s.log, Log{"level 999"});
    EXPECT_EQ(first->statesSet, 2) << "given to the view model again";
}

// The idle report hides the panel only when the pointer is off it.
TEST(CallCoordinatorSharePanel, HideSkippedWhileThePointerIsOnThePanel) {
    Screen s;
    s.make();
    s.coordinator.sharePanelDidHide(QPointF(10, 10));
    EXPECT_EQ(s.panel(), nullptr) << "nothing to hide";
    s.present(true);
    s.coordinator.showSharePanelWindow();
    ASSERT_NE(s.panel(), nullptr);
    QWidget* window = s.panel()->window();
    const QRect frame = window->geometry();

    // The top left corner, (100, 100), is the first point of the frame and must count as on the
    // panel, just like the centre.
    for (const QPointF inside : {QPointF(frame.center()), QPointF(frame.topLeft())}) {
        s.coordinator.sharePanelDidHide(inside);
        EXPECT_TRUE(window->isVisible()) << inside.x() << "," << inside.y();
    }
    // right() is the last column inside, 299 for this frame, so adding 2 gives 301, clear of the
    // edge however the border itself is treated.
    s.coordinator.sharePanelDidHide(QPointF(frame.right() + 2, frame.center().y()));
    EXPECT_FALSE(window->isVisible());
    s.coordinator.sharePanelDidShow();
    EXPECT_TRUE(window->isVisible());
}

// Annotation flips the sharing controller's flag, stop sharing stops it;
// self view, participants and keypad bring the main window first; end
// call hangs up as the mini window's button does.
TEST(CallCoordinatorSharePanel, PressesAreHandledByTheCall) {
    Screen s;
    CallViewController& view = s.make();
    view.resize(800, 600);
    view.show();
    s.present(true);
    s.coordinator.showSharePanelWindow();
    ASSERT_NE(s.panels(), nullptr);
    const auto delegate = s.panels()->delegate.lock();
    ASSERT_NE(delegate, nullptr);
    const auto model = view.viewModel();

    s.log.clear();
    delegate->sharePanelDidPressAnnotation();
    delegate->sharePanelDidPressAnnotation();
    delegate->sharePanelDidPressShareScreen();
    EXPECT_EQ(s.log, (Log{"annotation on", "annotation off", "stop sharing"}));

    s.log.clear();
    ASSERT_EQ(model->previewState(), PreviewStateUserOn);
    delegate->sharePanelDidPressPIP();
    EXPECT_EQ(s.log, Log{"main window"});
    EXPECT_EQ(model->previewState(), PreviewStateUserOff);

    s.log.clear();
    ASSERT_EQ(s.coordinator.keypadCoordinator(), nullptr);
    delegate->sharePanelDidPressKeypad();
    EXPECT_EQ(s.log, Log{"main window"});
    ASSERT_NE(s.coordinator.keypadCoordinator(), nullptr);
    EXPECT_TRUE(s.coordinator.keypadCoordinator()->isShown());

    s.log.clear();
    ASSERT_EQ(s.coordinator.meetingInfoPanel(), nullptr);
    delegate->sharePanelDidPressParticipants();
    EXPECT_EQ(s.log, Log{"main window"});
    EXPECT_NE(s.coordinator.meetingInfoPanel(), nullptr);

    s.log.clear();
    delegate->sharePanelDidPressHangup();
    // No "hung up" appears: the press has only brought the main window forward so far, and the
    // call's end waits for the clock.
    EXPECT_EQ(s.log, Log{"main window"});
    EXPECT_FALSE(model->isCallEnded());
    // Advancing by zero moves no time but runs what is already due, which is enough to end the
    // call.
    s.call.clock.advance(0ms);
    EXPECT_TRUE(model->isCallEnded());
}

// The picker's answers: closed without a share or a display shared, the
// panel floats; a window shared, it follows that window; each after the
// picker has closed, but the unfollow of a close before it.
TEST(CallCoordinatorSharePanel, PickerAnswersSetHowThePanelFollows) {
    // Each row pairs an answer with the one log line it must cause; the words after the follow or
    // unfollow come from the probe.
    const struct {
        const char* name;
        std::function<void(ShareScreenCoordinatorDelegate&)> answer;
        std::string line;
    } rows[] = {
        {"closed", [](auto& d) { d.didSelectCloseSharingSetup(); }, "unfollow picker open"},
        {"a window shared", [](auto& d) { d.didStartSharingWindow(7); }, "follow 7 picker gone"},
        {"a screen shared", [](auto& d) { d.didStartSharingScreen(1); }, "unfollow picker gone"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Screen s;
        test::FakeShareScreenCoordinator* picker = nullptr;
        s.coordinator.setShareScreenCoordinatorFactory([&] {
            auto made = std::make_unique<test::FakeShareScreenCoordinator>();
            picker = made.get();
            return made;
        });
        s.make();
        s.present(true);
        s.coordinator.showSharePanelWindow();
        ASSERT_NE(s.panel(), nullptr);
        s.panel()->probe = [&] {
            return std::string(s.coordinator.shareScreenCoordinator() ? " picker open"
                                                                      : " picker gone");
        };
        s.coordinator.didSelectShareScreen();
        ASSERT_NE(picker, nullptr);
        // Drops the lines logged while showing the panel and opening the picker, so the comparison
        // below sees the answer alone.
        s.log.clear();
        row.answer(*picker->delegate.lock());
        EXPECT_EQ(s.log, Log{row.line});
        test::drainPosted();
    }
}

// A forced hang-up ends the share without a request, floats and hides the
// panel, drops its coordinator and closes the picker.
TEST(CallCoordinatorSharePanel, ForcedHangupTakesThePanelDown) {
    Screen s;
    s.coordinator.setShareScreenCoordinatorFactory(
        [] { return std::make_unique<test::FakeShareScreenCoordinator>(); });
    s.make();
    s.present(true);
    s.coordinator.showSharePanelWindow();
    ASSERT_NE(s.panel(), nullptr);
    // Cleared by Qt when the widget is destroyed, so it can be tested after the panel has gone.
    QPointer<QWidget> window = s.panel()->window();
    s.coordinator.didSelectShareScreen();
    ASSERT_NE(s.coordinator.shareScreenCoordinator(), nullptr);

    s.log.clear();
    s.coordinator.forceHangup();
    EXPECT_EQ(s.coordinator.sharePanelCoordinator(), nullptr);
    EXPECT_EQ(s.coordinator.shareScreenCoordinator(), nullptr);
    // Stops the test before the indexing below if lines are missing. Only the first two are fixed
    // in order; teardown may add more.
    ASSERT_GE(s.log.size(), 2u);
    EXPECT_EQ(s.log[0], "stop sharing internal");
    EXPECT_EQ(s.log[1], "unfollow");
    // The coordinator lets go of the panel at once, but the deletion is checked only after posted
    // work has run.
    test::drainPosted();
    EXPECT_EQ(window, nullptr) << "the panel went with its coordinator";
    EXPECT_NE(std::find(s.log.begin(), s.log.end(), "panel coordinator gone"), s.log.end());

    // A later presentation report shows nothing: the call is over.
    s.coordinator.checkSharePanelWindowState();
    // The presentation was never set back to inactive and the view still exists, so it is the
    // ended call that keeps the panel away.
    EXPECT_EQ(s.coordinator.sharePanelCoordinator(), nullptr);
}

}  // namespace
}  // namespace orvo
