// The call window's view model without an engine: a fake session, a view and
// a coordinator that write what they are told into one log, the manual
// clock for every delay and the duration.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <ZVME/ZVMEEndpoint.h>
#include <ZVME/ZVMEMediaControls.h>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVMediaControls.h"
#include "App/Bridge/ZVRecordingNotificationService.h"
#include "BridgeTestEngine.h"
#include "Call/CallViewModel.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/NotificationCenter.h"
#include "EnglishCatalog.h"
#include "FakeCallViewModelSession.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// Booleans enter the log as 1 or 0, so an expected line such as "view onHold 1" can be compared as
// plain text.
std::string flag(bool b) {
    return b ? "1" : "0";
}

// Each call is written to the log that the caller owns, and that log must outlive the session.
// Fields such as recordingStarted, recordingPaused and recordingEnabled are set directly by a
// test, and a call like startRecording() only logs and does not change them.
struct FakeSession final : test::FakeCallViewModelSession {
    explicit FakeSession(Log& l) : log(l) {
        active = true;
        receiving = true;
        name = QStringLiteral("Bob");
        address = QStringLiteral("bob@h.example");
        recordingEnabled = true;
    }
    // Started is active here: no recording waits to start.
    bool isRecordingActive() const override { return recordingStarted; }
    void setAudioInputMuted(bool m) override {
        log.push_back("session audioInputMuted " + flag(m));
    }
    void setVideoMuted(bool m) override { log.push_back("session videoMuted " + flag(m)); }
    void hangup() override { log.push_back("session hangup"); }
    void shutdown() override { log.push_back("session shutdown"); }
    void startRecording() override { log.push_back("session startRecording"); }
    void stopRecording() override { log.push_back("session stopRecording"); }
    void pauseRecording() override { log.push_back("session pauseRecording"); }
    void resumeRecording() override { log.push_back("session resumeRecording"); }
    void setEnableActiveSpeakerHighlighting(bool e) override {
        log.push_back("session highlight " + flag(e));
    }
    void setEnableParticipantTagging(bool e) override {
        log.push_back("session tagging " + flag(e));
    }
    // A missing language is written as "-", so ("fr", "fr", none) gives "session language fr fr
    // -". An absent value therefore stays distinct from an empty one in the log.
    void setLanguageSpeaking(const std::optional<QString>& s, const std::optional<QString>& t,
                             const std::optional<QString>& x) override {
        log.push_back("session language " + s.value_or("-").toStdString() + " " +
                      t.value_or("-").toStdString() + " " + x.value_or("-").toStdString());
    }

    // Tells the live observers, as the controller does.
    void status(int status, int state) {
        // The loop runs over a copy, so an observer may remove itself, or others, inside the
        // callback without invalidating the iteration. The entries are weak pointers; one whose
        // owner is gone fails to lock and is skipped.
        for (const auto& w : std::vector(observers)) {
            if (const auto o = w.lock()) {
                o->callSessionControllerDidChangeCallStatus(controller, status, state, 0, {});
            }
        }
    }
    // The callback carries only the error. Whether recording is started, enabled or paused has to
    // be read back from the session, so a test sets those fields before it calls this.
    void recording(const std::optional<AppError>& error) {
        for (const auto& w : std::vector(observers)) {
            if (const auto o = w.lock()) {
                o->callSessionControllerDidChangeRecordingState(controller, error);
            }
        }
    }
    void participants() {
        for (const auto& w : std::vector(observers)) {
            if (const auto o = w.lock()) {
                o->callSessionControllerDidChangeParticipantState(controller);
            }
        }
    }

    Log& log;
    // Declared before the controller because the controller is constructed with a reference to it.
    // It is separate from the clock a test advances, so moving the test's time does not move the
    // controller's.
    ManualAppClock controllerClock;
    CallSessionController controller{nullptr, nullptr, controllerClock};
};

// Keeps the last title apart (the duration sends one a second).
struct View final : CallViewModelViewDelegate {
    explicit View(Log& l) : log(l) {}
    void setWindowTitle(const QString& t) override { title = t.toStdString(); }
    void setOnHoldIndicatorVisible(bool on) override { log.push_back("view onHold " + flag(on)); }
    void hideLoadingView() override { log.push_back("view hideLoading"); }
    void setHangupButtonEnabled(bool on) override {
        log.push_back("view hangupEnabled " + flag(on));
    }
    void setRecordingOn(bool on) override { log.push_back("view recordingOn " + flag(on)); }
    void setRecordingButtonEnabled(bool on) override {
        log.push_back("view recordingEnabled " + flag(on));
    }
    void showPlayPauseButton(bool on) override { log.push_back("view playPauseShown " + flag(on)); }
    void setPlayPauseOn(bool on) override { log.push_back("view playPauseOn " + flag(on)); }
    void showRecordingIndicatorLocal(bool l, bool r, bool p) override {
        log.push_back("view indicators " + flag(l) + flag(r) + flag(p));
    }
    // Kept apart like the title and not logged, so the ticking text does not appear in the exact
    // log comparisons.
    void setRecordingDurationText(const QString& t) override { recordingText = t.toStdString(); }
    // The panel's state lives in the view: the setter stores it and this returns it. That lets two
    // presses of the same button log first 1 and then 0.
    bool isSpeechToTextPanelVisible() const override { return sttVisible; }
    void setSpeechToTextPanelVisible(bool on) override {
        sttVisible = on;
        log.push_back("view sttVisible " + flag(on));
    }
    void setSTTControlsHidden(bool h) override { log.push_back("view sttHidden " + flag(h)); }
    Log& log;
    std::string title, recordingText;
    bool sttVisible = false;
};

struct Coordinator final : CallViewModelCoordinatorDelegate {
    explicit Coordinator(Log& l) : log(l) {}
    void didEstablishCall() override { log.push_back("coordinator didEstablishCall"); }
    void willHangup() override { log.push_back("coordinator willHangup"); }
    void didSelectHangup() override { log.push_back("coordinator didSelectHangup"); }
    void didUpdateParticipantState() override { log.push_back("coordinator participants"); }
    void showCallRecordingWindow() override { log.push_back("coordinator showRecording"); }
    bool hideCallRecordingWindow() override {
        log.push_back("coordinator hideRecording");
        return true;
    }
    void willChangeSpeechToTextViewStateTo(bool v) override {
        log.push_back("coordinator sttWillChange " + flag(v));
    }
    Log& log;
};

struct Services final : CallViewModelServices {
    explicit Services(Log& l) : log(l) {}
    // Stored in an atomic and not written to the log, because the view model may call this from
    // its worker while the test thread reads the log.
    void setEnableAudioInputLevel(bool e) override { inputLevel = e ? 1 : 0; }
    bool isMicrophoneAuthorized() const override { return microphone; }
    bool isCameraAuthorized() const override { return camera; }
    QString recordingStorageRoot() const override { return QStringLiteral("/rec"); }
    bool setRecordingStorageRoot(const QString& f) override {
        log.push_back("services storageRoot " + f.toStdString());
        return storable;
    }
    // The alert does not run its handler. It is kept in `choose`, and a test calls it later in
    // place of a press on the first button. The third text is not logged.
    void showAlert(const QString& title, const QString& message, const QString&,
                   const QString& first, Handler handler, const QString& second) override {
        log.push_back("alert " + title.toStdString() + " | " + message.toStdString() + " | " +
                      first.toStdString() + " | " + second.toStdString());
        choose = std::move(handler);
    }
    void showErrorAlert(const AppError& e) override {
        log.push_back("errorAlert " + e.domain.toStdString() + " " + std::to_string(e.code));
    }
    // An empty optional stands for a chooser that was cancelled.
    std::optional<QString> chooseDirectoryFrom(const QString& from) override {
        log.push_back("chooser " + from.toStdString());
        return chosen;
    }
    std::optional<QString> currentTranslationLanguage() const override { return translation; }
    std::optional<QString> currentLanguage() const override { return QStringLiteral("de"); }
    Log& log;
    // -1 means the switch has not been called yet; 0 and 1 are the value last passed. A test can
    // therefore wait for the first call whichever value it brings.
    std::atomic<int> inputLevel{-1};
    bool microphone = true, camera = true, storable = true;
    std::optional<QString> chosen;
    std::optional<QString> translation;
    Handler choose;
};

struct Sharing final : IScreenSharingController {
    explicit Sharing(Log& l) : log(l) {}
    void setCallSessionController(std::shared_ptr<CallSessionController>) override {}
    void addObserver(const std::shared_ptr<ScreenSharingObserver>& o) override {
        log.push_back("sharing addObserver");
        // Held weakly, so the observer stays reachable only while its owner keeps it alive. A test
        // that locks it also checks that the view model does so.
        observer = o;
    }
    void removeObserver(const ScreenSharingObserver*) override {}
    void start() override { log.push_back("sharing start"); }
    void stop() override { log.push_back("sharing stop"); }
    bool isSharing() const override { return false; }
    void stopSharing() override {}
    bool isAnnotationActive() const override { return false; }
    void setIsAnnotationActive(bool) override {}
    qint64 displayNumber() const override { return 0; }
    qint64 windowNumber() const override { return 0; }
    bool startDisplaySharing(qint64) override { return true; }
    bool startWindowSharing(qint64) override { return true; }
    void stopSharingInternal() override {}
    Log& log;
    std::weak_ptr<ScreenSharingObserver> observer;
};

struct Monitor final : IWindowListMonitor {
    explicit Monitor(Log& l) : log(l) {}
    void start() override { log.push_back("monitor start"); }
    void stop() override { log.push_back("monitor stop"); }
    Log& log;
};

// A loaded view model with its collaborators attached. The order of the members matters: the log
// comes first because the fakes hold references to it, the directory precedes the settings file
// inside it, and the model comes last, so it is destroyed while the things it uses still exist.
struct Window {
    Window() {
        model.setScreenSharingController(sharing);
        model.setWindowListMonitor(monitor);
        // Set explicitly so that the title carries the time unless a row turns it off.
        settings.setShowTimeCounterDisabled(false);
        model.setAppSettings(&settings);
        model.setViewDelegate(view);
        model.setCoordinatorDelegate(coordinator);
        model.didLoadView();
        // Loading logs lines of its own, such as "sharing start". They are dropped here so that a
        // test sees only what its own steps cause.
        log.clear();
    }
    // The lines of the log that begin with `prefix`.
    Log only(const std::string& prefix) const {
        Log out;
        for (const auto& line : log) {
            // With position 0, rfind can match only at the start of the line, so a prefix that
            // occurs further along does not count and the rest of the line is not searched.
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    // The view model acts on a single ESTABLISHED report one second after it arrives, so the clock
    // has to move by that second before the call counts as established. The duration counts from
    // that later moment: directly after this call it is still 00:00:00.
    void establish() {
        session->status(1, kCallStateEstablished);
        clock.advance(1s);
    }

    Log log;
    QTemporaryDir dir;
    AppSettings settings{dir.filePath("Orvo.conf")};
    ManualAppClock clock;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>(log);
    std::shared_ptr<View> view = std::make_shared<View>(log);
    std::shared_ptr<Coordinator> coordinator = std::make_shared<Coordinator>(log);
    std::shared_ptr<Services> services = std::make_shared<Services>(log);
    std::shared_ptr<Sharing> sharing = std::make_shared<Sharing>(log);
    std::shared_ptr<Monitor> monitor = std::make_shared<Monitor>(log);
    // The null third argument is the GuiExecutor, which only the media access tests supply.
    CallViewModel model{session, &clock, nullptr, services};
};

TEST(CallViewModel, DurationText) {
    // Fractions are cut off, not rounded, so 59.9 gives 59 seconds. Hours do not wrap at a day and
    // may take more than two digits: 3600 * 1000 + 61 is 1000 hours, 1 minute and 1 second. A
    // negative duration reads as zero.
    const struct Row {
        double seconds;
        const char* text;
    } rows[] = {
        {0, "00:00:00"},
        {59.9, "00:00:59"},
        {3725, "01:02:05"},
        {86399, "23:59:59"},
        {86400, "24:00:00"},
        {360000, "100:00:00"},
        {3600.0 * 1000 + 61, "1000:01:01"},
        {-5, "00:00:00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(stringFromDuration(row.seconds), row.text);
    }
}

// The title once established and the given seconds later.
TEST(CallViewModel, TitleAndDuration) {
    // The address and the time are independent parts of the title. Without an address the dash
    // goes too, and with the counter disabled the brackets and the spaces before them go. 3725
    // seconds is 1 hour, 2 minutes and 5 seconds, hence 01:02:05.
    const struct Row {
        const char* address;
        bool counterDisabled;
        std::chrono::seconds after;
        const char* title;
    } rows[] = {
        {"bob@h.example", false, 0s, "Orvo - bob@h.example    (00:00:00)"},
        {"bob@h.example", false, 3725s, "Orvo - bob@h.example    (01:02:05)"},
        {"bob@h.example", false, 360000s, "Orvo - bob@h.example    (100:00:00)"},
        {"bob@h.example", true, 5s, "Orvo - bob@h.example"},
        {"", false, 5s, "Orvo    (00:00:05)"},
        {"", true, 5s, "Orvo"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        Window w;
        // The window has already loaded with another address, so the expected title holds only if
        // the address is read from the session again afterwards.
        w.session->address = QString::fromUtf8(row.address);
        w.settings.setShowTimeCounterDisabled(row.counterDisabled);
        // The view model is already running, so it is told of the change under the setting's key.
        w.settings.notifyObserversWithKey(QStringLiteral("ShowTimeCounterDisabled"));
        w.session->status(10, 0);
        w.establish();
        // Status 1 with a state other than ESTABLISHED must not start the count again or stop it;
        // the time expected below still runs from establish().
        w.session->status(1, kCallStateEstablished - 1);
        w.clock.advance(row.after);
        EXPECT_EQ(w.view->title, row.title);
    }
}

// What each status does after a loaded view; "hangup" steps the GUI loop.
TEST(CallViewModel, StatusesPerState) {
    // Each row lists the complete log in order, so an extra call fails the test as much as a
    // missing one. For status 8 the coordinator hears willHangup before the session hangs up, and
    // the sharing controller and the window monitor stop last.
    const struct Row {
        int status;
        Log log;
    } rows[] = {
        {0, {}},
        {3, {}},
        {9, {}},
        {10, {}},
        {1, {}},
        {5, {"view onHold 1"}},
        {6, {"view onHold 1"}},
        {7, {"view onHold 0"}},
        {4, {}},
        {8,
         {"coordinator willHangup", "session hangup", "view recordingEnabled 0",
          "view hangupEnabled 0", "coordinator didSelectHangup", "sharing stop", "monitor stop"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        Window w;
        // The state is 0 and not ESTABLISHED, which is why status 1 logs nothing here.
        w.session->status(row.status, 0);
        // Advancing by zero runs what is already due. The hangup defers part of its work to the
        // next turn of the loop, and without this step the later lines for status 8 would be
        // absent.
        w.clock.advance(0ms);
        EXPECT_EQ(w.log, row.log);
        // The status is remembered even when it causes no visible action, and it can still be read
        // after the hangup.
        EXPECT_EQ(w.model.currentCallStatus(), row.status);
    }
}

TEST(CallViewModel, EstablishedReportsWithinASecondAreHandledOnce) {
    // A report waits one second, but a second report during that wait is handled at once and uses
    // up the waiting one. With reports at 0 and 400 ms the count is 1 at 400 ms and still 1 at
    // 3000 ms. With reports at 0 and 1500 ms the first is handled at 1000 ms and the second at
    // 2500 ms, which makes 2.
    const struct Row {
        const char* name;
        std::vector<std::chrono::milliseconds> reports;  // times of ESTABLISHED
        std::chrono::milliseconds checkAt;
        int handled;
    } rows[] = {
        {"one, before its second", {0ms}, 999ms, 0},
        {"one, after its second", {0ms}, 1000ms, 1},
        {"two within the second, at the second", {0ms, 400ms}, 400ms, 1},
        {"two within the second, after it", {0ms, 400ms}, 3000ms, 1},
        {"two a second apart", {0ms, 1500ms}, 3000ms, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Window w;
        // The row's times are absolute, while the clock takes steps, so `at` holds the time
        // reached so far. For reports at 0 and 400 ms checked at 3000 ms the steps are 0, 400 and
        // 2600 ms. The times in a row must not decrease.
        std::chrono::milliseconds at{0};
        for (const auto report : row.reports) {
            w.clock.advance(report - at);
            at = report;
            w.session->status(1, kCallStateEstablished);
        }
        w.clock.advance(row.checkAt - at);
        EXPECT_EQ(w.only("coordinator didEstablishCall").size(), std::size_t(row.handled));
        // The call becomes successful when the report is handled and not when it arrives: at 999
        // ms it is not yet successful.
        EXPECT_EQ(w.model.isSuccessfulCall(), row.handled > 0);
    }
}

TEST(CallViewModel, EstablishedAfterHoldTakesTheIndicatorDown) {
    Window w;
    w.establish();
    w.session->status(5, 0);
    // The clock is not advanced after this report, so the indicator has to go down with the report
    // itself, without the one-second wait. The first establishment adds no onHold line, because
    // nothing was on hold then.
    w.session->status(1, kCallStateEstablished);
    EXPECT_EQ(w.only("view onHold"), (Log{"view onHold 1", "view onHold 0"}));
}

// Whatever mix of presses, forced hangups and finished reports arrives, the teardown may run once
// only. A forced hangup adds the session shutdown, even when an ordinary hangup is already under
// way.
TEST(CallViewModel, HangupRunsOnce) {
    using Step = std::function<void(Window&)>;
    const Step press = [](Window& w) { w.model.didPressHangupButton(); };
    const Step force = [](Window& w) { w.model.forceHangup(); };
    const Step finished = [](Window& w) { w.session->status(8, 0); };
    // Lets the deferred part of the hangup run. Steps placed before the first turn meet a hangup
    // that is half done, and steps after it meet one that is complete.
    const Step turn = [](Window& w) { w.clock.advance(0ms); };
    const struct Row {
        const char* name;
        std::vector<Step> steps;
        bool forced;
    } rows[] = {
        {"two presses", {press, press, turn, press, turn}, false},
        {"press then forced", {press, force, turn}, true},
        {"forced then press", {force, press, turn}, true},
        {"finished then press", {finished, turn, press, turn}, false},
        {"forced then finished", {force, finished, turn}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Window w;
        w.establish();
        w.log.clear();
        for (const auto& step : row.steps) {
            step(w);
        }
        // The shutdown belongs between the session's hangup and the view's lines. In "press then
        // forced" this holds because the press leaves the view's lines for the next turn, so the
        // forced hangup still comes ahead of them.
        Log once{"coordinator willHangup", "session hangup"};
        if (row.forced) {
            once.push_back("session shutdown");
        }
        once.insert(once.end(), {"view recordingEnabled 0", "view hangupEnabled 0",
                                 "coordinator didSelectHangup", "sharing stop", "monitor stop"});
        EXPECT_EQ(w.log, once);
        // After the hangup the view model gives up its controller and no longer observes the
        // session, so a late report cannot reach it that way.
        EXPECT_EQ(w.model.callSessionController(), nullptr);
        EXPECT_TRUE(w.session->observers.empty());
        // The duration stopped with the call.
        const std::string title = w.view->title;
        // A duration still running would change the title within these five seconds.
        w.clock.advance(5s);
        EXPECT_EQ(w.view->title, title);
    }
}

TEST(CallViewModel, RecordingButtons) {
    // "stop" and "pause" start from the same session state and differ only in the button pressed.
    // "resume" uses the pause button again, and there the session's paused flag makes the
    // difference.
    const struct Row {
        const char* name;
        bool enabled, started, paused;
        Log log;
    } rows[] = {
        {"not enabled", false, false, false, {}},
        {"start", true, false, false, {"session startRecording"}},
        {"stop", true, true, false, {"session stopRecording"}},
        {"pause", true, true, false, {"session pauseRecording"}},
        {"resume", true, true, true, {"session resumeRecording"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Window w;
        w.session->recordingEnabled = row.enabled;
        w.session->recordingStarted = row.started;
        w.session->recordingPaused = row.paused;
        // Made a std::string so that the comparisons below look at the text; two char pointers
        // would be compared by address. The row's name selects the button, so renaming a row can
        // change what it tests.
        const std::string name = row.name;
        if (name == "pause" || name == "resume") {
            w.model.didPressPlayPause();
        } else {
            w.model.didPressRecordingButton();
        }
        EXPECT_EQ(w.log, row.log);
        // A paused recording does not count as being in the recording state, although the session
        // still reports it as started.
        EXPECT_EQ(w.model.isInRecordingState(), row.started && !row.paused);
    }
}

TEST(CallViewModel, RecordingStateReachesTheViewAndTheAlerts) {
    // Domain and code together choose the alert. Code 2 of the recording domain offers to choose
    // another folder, while codes 1 and 3 show the plain error. The last error has code 2 as well,
    // but in another domain, and must also give the plain one.
    const AppError folder{kCallSessionRecordingErrorDomain, 2, {}};
    const AppError space{kCallSessionRecordingErrorDomain, 1, {}};
    const AppError refused{kCallSessionRecordingErrorDomain, 3, {}};
    const AppError other{QStringLiteral("ZVEngineErrorDomain"), 2, {}};
    // The alert texts compared below are the English ones, so the catalog has to stay installed
    // for the whole test.
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    // The folder "/rec" in the message comes from recordingStorageRoot() of the fake services.
    const std::string alert =
        "alert Recording Folder Unavailable | Recordings cannot be saved in the folder \"/rec\". | "
        "Choose Folder\u2026 | Cancel";
    // The pause button and the recording window are shown only if recording is both started and
    // enabled: "started but not enabled" hides them although recordingOn is 1. The pause button's
    // own state follows the paused flag alone, so it is 1 in rows where nothing has started.
    const struct Row {
        const char* name;
        bool started, enabled, paused;
        std::optional<AppError> error;
        Log log;
    } rows[] = {
        {"recording",
         true,
         true,
         false,
         std::nullopt,
         {"view recordingOn 1", "view recordingEnabled 1", "view playPauseShown 1",
          "view playPauseOn 1", "coordinator showRecording"}},
        {"paused",
         true,
         true,
         true,
         std::nullopt,
         {"view recordingOn 1", "view recordingEnabled 1", "view playPauseShown 1",
          "view playPauseOn 0", "coordinator showRecording"}},
        {"started but not enabled",
         true,
         false,
         false,
         std::nullopt,
         {"view recordingOn 1", "view recordingEnabled 0", "view playPauseShown 0",
          "view playPauseOn 1", "coordinator hideRecording"}},
        {"folder unusable",
         false,
         true,
         false,
         folder,
         {"view recordingOn 0", "view recordingEnabled 1", "view playPauseShown 0",
          "view playPauseOn 1", "coordinator hideRecording", alert}},
        {"no free space",
         false,
         true,
         false,
         space,
         {"view recordingOn 0", "view recordingEnabled 1", "view playPauseShown 0",
          "view playPauseOn 1", "coordinator hideRecording",
          "errorAlert CallSessionRecordingErrorDomain 1"}},
        {"refused",
         false,
         true,
         false,
         refused,
         {"view recordingOn 0", "view recordingEnabled 1", "view playPauseShown 0",
          "view playPauseOn 1", "coordinator hideRecording",
          "errorAlert CallSessionRecordingErrorDomain 3"}},
        {"other domain",
         false,
         true,
         false,
         other,
         {"view recordingOn 0", "view recordingEnabled 1", "view playPauseShown 0",
          "view playPauseOn 1", "coordinator hideRecording", "errorAlert ZVEngineErrorDomain 2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Window w;
        w.session->recordingStarted = row.started;
        w.session->recordingEnabled = row.enabled;
        w.session->recordingPaused = row.paused;
        w.session->recording(row.error);
        EXPECT_EQ(w.log, row.log);
    }
}

// The folder that was refused is where the chooser opens. Recording is tried again only if a
// folder was chosen and could also be stored; a cancelled chooser stores nothing and starts
// nothing.
TEST(CallViewModel, ChosenFolderRetriesTheRecordingASecondLater) {
    const struct Row {
        const char* name;
        std::optional<QString> chosen;
        bool storable;
        Log log;
    } rows[] = {
        {"stored",
         QStringLiteral("/new"),
         true,
         {"chooser /rec", "services storageRoot /new", "session startRecording"}},
        {"not stored",
         QStringLiteral("/new"),
         false,
         {"chooser /rec", "services storageRoot /new"}},
        {"cancelled", std::nullopt, true, {"chooser /rec"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Window w;
        w.services->chosen = row.chosen;
        w.services->storable = row.storable;
        w.session->recording(AppError{kCallSessionRecordingErrorDomain, 2, {}});
        // Stops the test if no alert has delivered a handler, since there would be nothing to call
        // below.
        ASSERT_TRUE(w.services->choose);
        // Drops the view lines and the alert caused by the error, leaving only the effects of the
        // choice.
        w.log.clear();
        w.services->choose();
        w.clock.advance(999ms);
        // The retry must not come early: at 999 ms no session call has been made, and the next
        // millisecond completes the delay.
        EXPECT_EQ(w.only("session").size(), 0u);
        w.clock.advance(1ms);
        EXPECT_EQ(w.log, row.log);
    }
}

// Posts the state as user info under the service's key. The notification goes to the shared
// default center and not to a particular window, so the tests create a new Window for each row
// instead of keeping several alive.
void postRecording(const char* name, int state) {
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(name), nullptr,
        {{QString::fromLatin1(kZVRecordingServiceKeyInfo),
          QVariant::fromValue(ZVRecordingNotificationInfo(nullptr, state, 0))}});
}

TEST(CallViewModel, RecordingIndicators) {
    // State 1 is recording, 2 is paused and 0 is stopped. A local pause clears the first flag and
    // sets the third, giving 001. Conference and remote recording share the second flag, and a
    // remote pause only clears it, giving 000.
    const struct Row {
        const char* name;
        const char* notification;
        int state;
        bool participantRecords;
        const char* shown;  // local, remote, paused
    } rows[] = {
        {"local", ZVLocalRecordingStateChanged, 1, false, "view indicators 100"},
        {"local paused", ZVLocalRecordingStateChanged, 2, false, "view indicators 001"},
        {"local stopped", ZVLocalRecordingStateChanged, 0, false, "view indicators 000"},
        {"conference", ZVConferenceRecordingStateChanged, 1, false, "view indicators 010"},
        {"remote", ZVRemoteRecordingStateChanged, 1, false, "view indicators 010"},
        {"remote paused", ZVRemoteRecordingStateChanged, 2, false, "view indicators 000"},
        {"a participant", ZVParticipantRecordingStateChanged, 0, true, "view indicators 010"},
        {"a participant's state is not kept", ZVParticipantRecordingStateChanged, 1, false,
         "view indicators 000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Window w;
        // For a participant's notification the session's answer decides and the posted state does
        // not. State 0 with a recording participant gives 010, and state 1 without one gives 000.
        w.session->anyRecording = row.participantRecords;
        postRecording(row.notification, row.state);
        EXPECT_EQ(w.log, (Log{row.shown}));
    }
    Window w;
    // Without user info there is no state to take over, so the view must not be called at all.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ZVLocalRecordingStateChanged));
    EXPECT_EQ(w.log, Log{});
}

// The time is 3 seconds after the first stretch and stays there through 5 paused seconds. After a
// stop, a new stretch of 2 seconds reads 00:00:02; without the restart it would read 00:00:05.
TEST(CallViewModel, RecordingTimeGrowsOnlyWhileRecordingAndRestartsFromZero) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Window w;
    w.establish();
    const std::string prefix = "Recording ";
    postRecording(ZVLocalRecordingStateChanged, 1);
    w.clock.advance(3s);
    EXPECT_EQ(w.view->recordingText, prefix + "00:00:03");
    postRecording(ZVLocalRecordingStateChanged, 2);
    w.clock.advance(5s);
    EXPECT_EQ(w.view->recordingText, prefix + "00:00:03");
    // Stopped: the button is off, the time starts again.
    w.session->recording(std::nullopt);
    // The report just before was sent with recordingStarted still false, which is what ends the
    // old time. Only now does the session count as started, and the next report announces that.
    w.session->recordingStarted = true;
    w.session->recording(std::nullopt);
    postRecording(ZVLocalRecordingStateChanged, 1);
    w.clock.advance(2s);
    EXPECT_EQ(w.view->recordingText, prefix + "00:00:02");
}

TEST(CallViewModel, SettingsChanges) {
    // The two switches are compared on a change of any key, hence the "Other" rows, and are sent
    // to the session only if their value differs from before. The language is sent when its own
    // key changes or when the notification names no key. With no translation language set, the
    // current one, "de", takes its place.
    const struct Row {
        const char* name;
        bool highlightDisabled, tagDisabled;
        std::optional<QString> key;  // none: no user info
        std::optional<QString> translation;
        Log log;
    } rows[] = {
        {"other key, nothing changed", true, true, QStringLiteral("Other"), std::nullopt, {}},
        {"highlight on",
         false,
         true,
         QStringLiteral("Other"),
         std::nullopt,
         {"session highlight 1"}},
        {"tagging on", true, false, QStringLiteral("Other"), std::nullopt, {"session tagging 1"}},
        {"translation language",
         true,
         true,
         QString::fromLatin1(kAppSettingsTranslationLanguageKey),
         QStringLiteral("fr"),
         {"session language fr fr -"}},
        {"no user info: the current language",
         true,
         true,
         std::nullopt,
         std::nullopt,
         {"session language de de -"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Window w;
        // The window started with both off.
        w.settings.setHighlightActiveSpeakerDisabled(true);
        w.settings.setTagUsersDisabled(true);
        // Makes the view model take over both values, so that a row which leaves them off has
        // nothing new to send.
        w.settings.notifyObserversWithKey(QStringLiteral("Other"));
        w.log.clear();
        w.settings.setHighlightActiveSpeakerDisabled(row.highlightDisabled);
        w.settings.setTagUsersDisabled(row.tagDisabled);
        w.services->translation = row.translation;
        if (row.key) {
            w.settings.notifyObserversWithKey(*row.key);
        } else {
            // Posted directly because notifyObserversWithKey() takes a key, and this row needs a
            // notification without user info.
            NotificationCenter::defaultCenter().post(
                QString::fromLatin1(kAppSettingsChangedNotification));
        }
        EXPECT_EQ(w.log, row.log);
    }
}

// The button toggles the panel through the view, and a coming change of the panel is passed on to
// the coordinator. On a participant change the controls are hidden exactly when the session has no
// speech to text, and the view hears of it before the coordinator does.
TEST(CallViewModel, SpeechToText) {
    Window w;
    w.model.didPressShowHideSpeechToTextButton();
    w.model.didPressShowHideSpeechToTextButton();
    w.model.willChangeSpeechToTextViewStateTo(true);
    w.session->speechToText = true;
    w.session->participants();
    w.session->speechToText = false;
    w.session->participants();
    EXPECT_EQ(w.log, (Log{"view sttVisible 1", "view sttVisible 0", "coordinator sttWillChange 1",
                          "view sttHidden 0", "coordinator participants", "view sttHidden 1",
                          "coordinator participants"}));
}

TEST(CallViewModel, SharingStartsWithTheViewAndItsPanelReachesTheCoordinator) {
    struct Panel final : CallViewModelCoordinatorDelegate {
        void sharePanelDidHide(const QPointF& p) override { told.push_back(p); }
        // A show carries no position, so it is recorded as (-1, -1), which keeps it distinct from
        // the hide at (3, 4) in the same list.
        void sharePanelDidShow() override { told.push_back(QPointF(-1, -1)); }
        std::vector<QPointF> told;
    };
    Log log;
    ManualAppClock clock;
    auto sharing = std::make_shared<Sharing>(log);
    auto panel = std::make_shared<Panel>();
    // Neither an executor nor services are passed, and no view or settings are set afterwards, so
    // loading must also work without them.
    CallViewModel model(std::make_shared<FakeSession>(log), &clock);
    model.setScreenSharingController(sharing);
    model.setCoordinatorDelegate(panel);
    model.didLoadView();
    EXPECT_EQ(log, (Log{"sharing start", "sharing addObserver"}));
    // The controller holds its observer weakly, so a successful lock shows that the view model
    // keeps the observer alive after loading.
    const auto observer = sharing->observer.lock();
    ASSERT_NE(observer, nullptr);
    observer->screenSharingControllerDidHideSharePanel(sharing.get(), QPointF(3, 4));
    observer->screenSharingControllerDidShowSharePanel(sharing.get());
    EXPECT_EQ(panel->told, (std::vector<QPointF>{QPointF(3, 4), QPointF(-1, -1)}));
}

// The media step runs on a worker and returns on the GUI thread.
TEST(CallViewModel, MediaAccessAtStartUp) {
    // The input level is switched on for an audio-only call and off otherwise. The mutes depend on
    // the permissions alone: the last row is audio-only and still mutes the video, because the
    // camera is not authorized.
    const struct Row {
        bool audioOnly, microphone, camera;
        Log log;
    } rows[] = {
        {true, true, true, {}},
        {false, false, true, {"session audioInputMuted 1"}},
        {false, true, false, {"session videoMuted 1"}},
        {true, false, false, {"session audioInputMuted 1", "session videoMuted 1"}},
    };
    for (const Row& row : rows) {
        // The rows have no name, so the trace shows the index. The subtraction is valid only
        // because `row` is a reference into the array; a copy would have an unrelated address.
        SCOPED_TRACE(std::to_string(&row - rows));
        Log log;
        ManualAppClock clock;
        GuiExecutor executor;
        auto session = std::make_shared<FakeSession>(log);
        session->audioOnly = row.audioOnly;
        auto services = std::make_shared<Services>(log);
        services->microphone = row.microphone;
        services->camera = row.camera;
        bool answered = false;
        {
            CallViewModel model(session, &clock, &executor, services);
            model.didLoadView();
            // The worker's result comes back through the executor, so this thread has to drain it
            // while waiting. The input level alone does not prove that the mutes have arrived: if
            // a permission is missing, the wait goes on until the log has a line. With both
            // permissions granted no line is expected, and waiting for one would run into the
            // timeout.
            ASSERT_TRUE(test::waitUntil([&] {
                test::drainPosted(executor);
                answered = services->inputLevel != -1;
                return answered && (row.microphone && row.camera ? true : !log.empty());
            }));
            EXPECT_EQ(services->inputLevel, row.audioOnly ? 1 : 0);
        }
        // Compared after the view model is gone, so a session call made during its destruction
        // would show up as well.
        EXPECT_EQ(log, row.log);
    }
}

TEST(CallViewModel, MediaAnswerForAGoneViewModelIsDropped) {
    Log log;
    ManualAppClock clock;
    GuiExecutor executor;
    auto session = std::make_shared<FakeSession>(log);
    auto services = std::make_shared<Services>(log);
    // With the microphone refused, an answer that is acted on would log "session audioInputMuted
    // 1". An empty log therefore means that the answer was dropped, not that there was nothing to
    // say.
    services->microphone = false;
    {
        CallViewModel model(session, &clock, &executor, services);
        model.didLoadView();
    }
    // The view model is already destroyed here. An answer that was posted before now runs and must
    // find its target gone without touching it.
    test::drainPosted(executor);
    EXPECT_EQ(log, Log{});
}

// The program's services are reached from the view model's worker: the
// input-level switch goes to the engine there, not to the GUI-bound wrapper.
TEST(CallViewModel, ProgramServicesSwitchTheInputLevelOnTheWorker) {
    // Declared first so that the engine outlives the controls and the services built on it.
    test::BridgeTestEngine engine{"CallViewModelServices"};
    ASSERT_EQ(engine.error(), nullptr);
    const std::shared_ptr<ZVMEMediaControls> facade = engine.root()->endpoint()->mediaControls();
    ZVMediaControls controls(facade);
    const auto services = makeCallViewModelServices(&controls, nullptr, nullptr);
    // The wrapper aborts off the GUI thread; the engine takes the switch.
    std::atomic<int> switched{0};
    for (const bool enable : {true, false}) {
        // The thread is joined before the loop goes on, so the references captured by the lambda
        // stay valid and the two calls do not overlap.
        std::thread([&] {
            services->setEnableAudioInputLevel(enable);
            ++switched;
        }).join();
    }
    // Both calls came back from a thread other than the GUI's. Had one gone through the wrapper,
    // its abort would have ended the whole test program before this check.
    EXPECT_EQ(switched, 2);
}

}  // namespace
}  // namespace orvo
