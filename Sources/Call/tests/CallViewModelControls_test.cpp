// The call window's controls and indicators without an engine: a session,
// a controls source, a view and a coordinator that write what they are told
// into one log; the manual clock for every timer and delay.
#include <gtest/gtest.h>

#include <condition_variable>

#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVConference.h"
#include "App/Bridge/ZVEngineNotifications.h"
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

std::string flag(bool b) {
    return b ? "1" : "0";
}

// Stands in for the call. The constructor marks it active, and the two mute setters only log: they
// leave audioInputMuted and the other state fields alone, so a test that needs a muted session
// sets the field itself.
struct Session final : test::FakeCallViewModelSession {
    explicit Session(Log& l) : log(l) { active = true; }
    void setAudioInputMuted(bool m) override {
        log.push_back("session audioInputMuted " + flag(m));
    }
    void setVideoMuted(bool m) override { log.push_back("session videoMuted " + flag(m)); }
    // The view model, its one observer.
    std::shared_ptr<CallSessionObserver> observer() const {
        // Registered observers are held weakly, so lock() gives null once the view model is gone.
        // The empty check comes first because back() on an empty vector is undefined.
        return observers.empty() ? nullptr : observers.back().lock();
    }

    Log& log;
    // Must stay declared ahead of controller: members are initialised in declaration order, and
    // the controller's initialiser takes this clock.
    ManualAppClock controllerClock;
    CallSessionController controller{nullptr, nullptr, controllerClock};
};

// Getters answer from plain fields that a test sets beforehand, while commands go to the log. Only
// the device listing is built for use from several threads, hence its locks and the atomic
// counter.
struct Source final : CallViewModel::ControlsSource {
    explicit Source(Log& l) : log(l) {}
    bool isConferenceActive() const override { return conferenceActive; }
    bool canStartOutgoingPresentation() const override { return canPresent; }
    bool isSendingVideo() const override { return sendingVideo; }
    void escalateToVideoCall(bool e) override {
        // Logged before the throw, so a failed attempt still leaves its line and a test can check
        // what follows it.
        log.push_back("source escalate " + flag(e));
        if (throwOnEscalate) {
            throw std::runtime_error("escalate");
        }
    }
    void setAudioOutputMuted(bool m) override {
        log.push_back("source audioOutputMuted " + flag(m));
    }
    int participantCount() const override { return participants; }
    QSet<int> availableLayoutStates() const override { return {LayoutStateAuto}; }
    std::optional<PacketLostFractionData> packetLostFractionData() const override { return loss; }
    bool enableAudioInputLevel() const override { return levelEnabled; }
    int audioInputLevel() const override { return level; }
    bool isMicrophoneAuthorized() const override { return microphone; }
    QStringList enumerateAllAvailableDeviceNames() override {
        // Counted on entry, before the hold below can block, so a test can tell that a listing has
        // begun while it is still out.
        ++listings;
        QStringList names;
        {
            // The names are copied before the wait, in a scope of their own. A held listing
            // therefore answers with the devices of the moment it began, and setDevices() does not
            // block while it is held.
            std::lock_guard lock(mutex);
            names = devices;
        }
        std::unique_lock lock(holdMutex);
        // Returns at once when nothing is held. The predicate also covers spurious wake-ups and a
        // release that happened before the wait began.
        held.wait(lock, [this] { return !holdListings; });
        return names;
    }
    // Listings wait until released.
    void holdListingsBack(bool hold) {
        {
            std::lock_guard lock(holdMutex);
            holdListings = hold;
        }
        held.notify_all();
    }
    void requestAccessForCamera(std::function<void(bool)> completion) override {
        // In this mode the completion is only stored, so the answer stays out until the test calls
        // it. A further request would overwrite the stored one.
        if (holdCameraAnswer) {
            heldCameraAnswer = std::move(completion);
            return;
        }
        // The system answers on a thread of its own.
        std::thread([completion, granted = camera] { completion(granted); }).join();
    }
    void microphoneAccessDenied() override { log.push_back("source microphoneDenied"); }
    void cameraAccessDenied() override { log.push_back("source cameraDenied"); }
    void setDevices(QStringList d) {
        // Listings may read devices on another thread at the same moment, so the write takes the
        // same lock as the copy.
        std::lock_guard lock(mutex);
        devices = std::move(d);
    }

    Log& log;
    bool conferenceActive = false, canPresent = false, sendingVideo = false;
    bool throwOnEscalate = false, levelEnabled = true, microphone = true, camera = true;
    bool holdCameraAnswer = false;
    // Empty until a request arrives with holdCameraAnswer set. A test can empty it again to see
    // whether another request comes in.
    std::function<void(bool)> heldCameraAnswer;
    int participants = 0, level = -100;
    // Empty stands for having no figures to sample, which differs from four zero fractions: those
    // count as a good network.
    std::optional<PacketLostFractionData> loss;
    std::atomic<int> listings{0};
    std::mutex mutex;
    QStringList devices;
    // Separate from mutex so that waiting on a held listing does not lock the device names. It
    // guards holdListings alone.
    std::mutex holdMutex;
    std::condition_variable held;
    bool holdListings = false;
};

// Records what the view is told. On/off calls share one form, such as "view video 0", which the
// tests compare literally; renaming a word here means changing the expected logs too.
struct View final : CallViewModelViewDelegate {
    explicit View(Log& l) : log(l) {}
    void put(const char* what, bool on) {
        log.push_back(std::string("view ") + what + " " + flag(on));
    }
    void setShareScreenButtonEnabled(bool b) override { put("shareScreen", b); }
    void setKeypadButtonEnabled(bool b) override { put("keypad", b); }
    void setSettingsButtonEnabled(bool b) override { put("settings", b); }
    void setLayoutButtonsVisible(bool b) override { put("layoutsVisible", b); }
    void setSideBySideButtonsVisible(bool b) override { put("sideBySideVisible", b); }
    void setSwitchScreenButtonVisible(bool b) override { put("switchVisible", b); }
    void setSideBySideButtonsEnabled(bool b) override { put("sideBySide", b); }
    void setSwitchScreenButtonEnabled(bool b) override { put("switch", b); }
    void setRecordingButtonEnabled(bool b) override { put("recording", b); }
    void setParticipantsButtonEnabled(bool b) override { put("participants", b); }
    void setBackgroundButtonEnabled(bool b) override { put("background", b); }
    void setChatButtonEnabled(bool b) override { put("chat", b); }
    void setAudioInputButtonEnabled(bool b) override { put("audioInput", b); }
    void setAudioOutputButtonEnabled(bool b) override { put("audioOutput", b); }
    void setShowMediaControlsButtonEnabled(bool b) override { put("mediaControls", b); }
    void setVideoButtonEnabled(bool b) override { put("video", b); }
    void setLayoutButtonsEnabled(bool b) override { put("layouts", b); }
    void setSelfViewButtonVisible(bool b) override { put("selfViewVisible", b); }
    void setSelfViewButtonEnabled(bool b) override { put("selfView", b); }
    void setAudioInputOn(bool b) override { put("audioInputOn", b); }
    void setAudioOutputOn(bool b) override { put("audioOutputOn", b); }
    void setVideoOn(bool b) override { put("videoOn", b); }
    void setSharingOn(bool b) override { put("sharingOn", b); }
    void setRoomLockedState(bool b) override { put("locked", b); }
    void resetZoom() override { log.push_back("view resetZoom"); }
    // Network states and input levels come from periodic sampling, so they go to vectors of their
    // own. Tests that compare the whole log are then not disturbed by a tick of the clock.
    void setNetworkIndicatorImage(NetworkIndicatorStatus s) override { statuses.push_back(s); }
    void setAudioInputLevel(double l) override { levels.push_back(l); }
    void setActiveSpeakerName(const QString& n) override {
        log.push_back("view speaker " + n.toStdString());
    }
    void showActiveSpeakerView(bool b) override { put("speakerView", b); }
    void setParticipantsButtonTitle(const QString& t) override {
        log.push_back("view participantsTitle " + t.toStdString());
    }
    void showFlashMessageWithText(const QString& t) override {
        log.push_back("view flash " + t.toStdString());
    }
    Log& log;
    std::vector<NetworkIndicatorStatus> statuses;
    std::vector<double> levels;
};

// Records which popup, hint or sheet the view model asks for. Nothing is shown or answered, so a
// test sees the request and no consequence of it.
struct Coordinator final : CallViewModelCoordinatorDelegate {
    explicit Coordinator(Log& l) : log(l) {}
    void didSelectHideKeypad() override { log.push_back("coordinator hideKeypad"); }
    void showSecurityPinPopup(bool b) override { log.push_back("coordinator pin " + flag(b)); }
    void showRoomNumberPopup(bool b) override { log.push_back("coordinator room " + flag(b)); }
    void showDeviceDetectedHintPopupWithDeviceNames(const QStringList& names) override {
        QStringList sorted = names;
        // The view model keeps device names as a QSet, which has no fixed order. Sorting makes the
        // line predictable: Mic, Speaker and Headset are logged as "Headset,Mic,Speaker".
        sorted.sort();
        log.push_back("coordinator devices " + sorted.join(',').toStdString());
    }
    void showAudioInputMutedByHostHint() override { log.push_back("coordinator mutedByHost"); }
    void showAudioInputUnmutedByHostHint() override { log.push_back("coordinator unmutedByHost"); }
    void showAudioInputAskUnmuteByHostHint() override { log.push_back("coordinator askUnmute"); }
    void showMutedStateAlertWithAudioMuted(bool a, bool v, bool o) override {
        // Three digits in argument order: audio muted, video muted, audio only. "mutedAlert 010"
        // thus means that only the video is muted.
        log.push_back("coordinator mutedAlert " + flag(a) + flag(v) + flag(o));
    }
    void didSelectShareScreen() override { log.push_back("coordinator shareScreen"); }
    void didSelectBackgroundWithPreviewState(PreviewState s) override {
        log.push_back("coordinator background " + std::to_string(s));
    }
    Log& log;
};

// Permissions are granted and optional answers are empty. Only showAlert() leaves a trace in the
// log.
struct Services final : CallViewModelServices {
    explicit Services(Log& l) : log(l) {}
    void setEnableAudioInputLevel(bool) override {}
    bool isMicrophoneAuthorized() const override { return true; }
    bool isCameraAuthorized() const override { return true; }
    QString recordingStorageRoot() const override { return {}; }
    bool setRecordingStorageRoot(const QString&) override { return true; }
    // The handler is unnamed and not called, so an alert is recorded as shown but no button is
    // ever pressed. Caption and button titles are joined without separators after the last bar.
    void showAlert(const QString& title, const QString& message, const QString& caption,
                   const QString& first, Handler, const QString& second) override {
        log.push_back("alert " + title.toStdString() + " | " + message.toStdString() + " | " +
                      (caption + first + second).toStdString());
    }
    void showErrorAlert(const AppError&) override {}
    std::optional<QString> chooseDirectoryFrom(const QString&) override { return {}; }
    std::optional<QString> currentTranslationLanguage() const override { return {}; }
    std::optional<QString> currentLanguage() const override { return {}; }
    Log& log;
};

// Only the sharing flag matters here. Starting or stopping through this fake does not change it,
// so isSharing() keeps the value the test chose.
struct Sharing final : IScreenSharingController {
    void setCallSessionController(std::shared_ptr<CallSessionController>) override {}
    void addObserver(const std::shared_ptr<ScreenSharingObserver>&) override {}
    void removeObserver(const ScreenSharingObserver*) override {}
    void start() override {}
    void stop() override {}
    bool isSharing() const override { return sharing; }
    void stopSharing() override {}
    bool isAnnotationActive() const override { return false; }
    void setIsAnnotationActive(bool) override {}
    qint64 displayNumber() const override { return 0; }
    qint64 windowNumber() const override { return 0; }
    bool startDisplaySharing(qint64) override { return true; }
    bool startWindowSharing(qint64) override { return true; }
    void stopSharingInternal() override {}
    bool sharing = false;
};

// One view model with all its fakes, fresh for each test or table row. Member order matters: log
// comes first because the fakes keep references to it, and model comes last so that it is built
// after what it uses and destroyed before it.
struct Window {
    // Pass false to set up the source before the view model first reads it, then call start().
    // DeviceHints does this to choose the first device list.
    explicit Window(bool withSource = true) {
        // Settings and delegates are set before the source, because setting the source starts the
        // timers and the first device listing, whose results go to those delegates.
        model.setAppSettings(&settings);
        model.setViewDelegate(view);
        model.setCoordinatorDelegate(coordinator);
        if (withSource) {
            start();
        }
    }
    void start() {
        model.setControlsSource(source);
        // The device listing waits 200 ms after it is asked for. Every test that uses start()
        // therefore begins 200 ms into the timers that the source started.
        clock.advance(200ms);
        // The listing answers from outside the manual clock's control, so it has to be waited for
        // in real time. Going on earlier could let the first reading arrive in the middle of a
        // test.
        EXPECT_TRUE(test::waitUntil([&] { return model.availableDeviceNames().has_value(); }));
        // Drops the lines of the setup, so a test can compare the whole log with what its own
        // steps cause.
        log.clear();
        view->statuses.clear();
    }
    // Runs the work posted to the executor. Answers given on another thread take effect on the
    // view model only after this, so call it before checking them.
    void step() { test::drainPosted(executor); }
    Log only(const std::string& prefix) const {
        Log out;
        for (const auto& line : log) {
            // True only for a match at position 0, that is, a line that starts with the prefix. It
            // is no whole-word match: "view video" would also pick up "view videoOn 1".
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    void post(const char* name, const QVariantMap& info) {
        // Goes through the process-wide default center with no sender, the same path by which the
        // view model hears the engine, and not by a direct call on the model.
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name), nullptr, info);
    }

    Log log;
    QTemporaryDir dir;
    // Kept in the window's own temporary directory, so each window starts from default settings
    // and a row that changes one does not affect the next. dir has to be declared first.
    AppSettings settings{dir.filePath("Orvo.conf")};
    ManualAppClock clock;
    GuiExecutor executor;
    std::shared_ptr<Session> session = std::make_shared<Session>(log);
    std::shared_ptr<Source> source = std::make_shared<Source>(log);
    std::shared_ptr<View> view = std::make_shared<View>(log);
    std::shared_ptr<Coordinator> coordinator = std::make_shared<Coordinator>(log);
    std::shared_ptr<Services> services = std::make_shared<Services>(log);
    CallViewModel model{session, &clock, &executor, services};
};

// R C O A K I S E -> the view's enablement, in the order the view hears it.
TEST(CallViewModelControls, Enablement) {
    const struct Row {
        bool R, C, O, A, K, I, S, E;
        // One digit per group, indexed 0 to 8. Index 1 covers side-by-side and switch, 6 the four
        // media buttons, 8 the four visibility calls. So "000010101" means background, media and
        // visible are on and all else is off.
        const char* enabled;  // shareScreen sideBySide recording participants background chat
                              // media layouts visible(not O)
    } rows[] = {
        {false, false, false, false, false, false, false, false, "000010101"},
        {true, false, false, false, false, true, true, true, "111010101"},
        {true, false, false, true, false, true, false, true, "001000101"},
        {false, true, false, false, false, true, false, false, "010010001"},
        {false, true, false, false, true, true, false, true, "011111111"},
        {false, true, false, true, true, false, false, false, "000101101"},
        {true, false, true, false, false, true, false, true, "010000000"},
        {false, true, true, false, true, true, true, true, "110100000"},
    };
    // Some rules the rows pin down: C without K turns the media buttons off (fourth row, index 6
    // is 0), A turns the background off, and O turns off recording, chat and layouts even when E
    // or K is set, as in the last row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.enabled);
        Window w;
        w.session->receiving = row.R;
        w.session->conference = row.C;
        w.session->presentationOnly = row.O;
        w.session->audioOnly = row.A;
        w.source->conferenceActive = row.K;
        w.session->incomingActive = row.I;
        w.source->canPresent = row.S;
        w.session->recordingEnabled = row.E;
        w.model.updateButtonsForCallState();
        const auto b = [&](int i) { return flag(row.enabled[i] == '1'); };
        // The complete log is compared, so an extra call, a missing one or a changed order fails
        // the row. Keypad and settings are expected on in every row.
        const Log expected = {
            "view shareScreen " + b(0),
            "view keypad 1",
            "view settings 1",
            "view layoutsVisible " + b(8),
            "view sideBySideVisible " + b(8),
            "view switchVisible " + b(8),
            "view sideBySide " + b(1),
            "view switch " + b(1),
            "view recording " + b(2),
            "view participants " + b(3),
            "view background " + b(4),
            "view chat " + b(5),
            "view audioInput " + b(6),
            "view audioOutput " + b(6),
            "view mediaControls " + b(6),
            "view video " + b(6),
            "view layouts " + b(7),
            "view selfViewVisible " + b(8),
        };
        EXPECT_EQ(w.log, expected);
    }
}

// Loss fractions of the four streams -> the icon; the worst stream decides.
TEST(CallViewModelControls, NetworkIndicator) {
    // The largest fraction is compared with two limits, each belonging to the worse state: below
    // 0.01 is good, from 0.01 poor, from 0.03 bad. The row with 0.02 and 0.10 is bad because of
    // 0.10, although 0.02 alone would be poor.
    const struct Row {
        PacketLostFractionData loss;
        NetworkIndicatorStatus status;
    } rows[] = {
        {{0.005, 0.009, 0, 0.0099}, NetworkIndicatorStatusGood},
        {{0, 0, 0, 0}, NetworkIndicatorStatusGood},
        {{0, 0.01, 0, 0}, NetworkIndicatorStatusPoor},
        {{0, 0, 0.0299, 0}, NetworkIndicatorStatusPoor},
        {{0, 0, 0, 0.03}, NetworkIndicatorStatusBad},
        {{0.02, 0, 0.10, 0}, NetworkIndicatorStatusBad},
        {{0.5, 0.02, 0, 0}, NetworkIndicatorStatusBad},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        Window w;
        w.source->loss = row.loss;
        // Takes one sample directly, without waiting for the periodic timer, so exactly one state
        // is expected.
        w.model.updateStats();
        EXPECT_EQ(w.view->statuses, std::vector{row.status});
    }
}

TEST(CallViewModelControls, NetworkIndicatorSampling) {
    Window w;
    w.source->loss = PacketLostFractionData(0, 0, 0, 0.05);
    // The timer started with the source, 200 ms before the window is ready.
    w.clock.advance(9799ms);
    EXPECT_TRUE(w.view->statuses.empty());
    w.clock.advance(1ms);
    // A second sample with the same loss. The single entry expected below shows that an unchanged
    // state is not sent to the view again.
    w.clock.advance(10s);
    EXPECT_EQ(w.view->statuses, std::vector{NetworkIndicatorStatusBad});
    // A sample without a call leaves the icon as it is.
    w.source->loss.reset();
    w.clock.advance(10s);
    w.source->loss = PacketLostFractionData(0, 0, 0, 0);
    w.clock.advance(10s);
    EXPECT_EQ(w.view->statuses,
              (std::vector{NetworkIndicatorStatusBad, NetworkIndicatorStatusGood}));
}

TEST(CallViewModelControls, FiveDeviceNotificationsOneListing) {
    Window w;
    w.source->setDevices({"Mic", "Speaker", "Headset"});
    // start() has already caused a listing, so the counts are compared with this baseline and not
    // with zero.
    const int before = w.source->listings.load();
    for (int i = 0; i < 5; ++i) {
        // Both notifications are used in turn, three list changes and two selection changes, to
        // show that they share one delay.
        w.post(i % 2 ? ZVEngineDeviceSelectionChangedNotification
                     : ZVEngineDeviceListChangedNotification,
               {});
        // Each gap is 1 ms short of the 200 ms delay, and each notification starts the delay anew.
        // After five rounds 995 ms have passed and still no listing has run.
        w.clock.advance(199ms);
    }
    EXPECT_EQ(w.source->listings.load(), before);
    w.clock.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return !w.log.empty(); }));
    EXPECT_EQ(w.source->listings.load(), before + 1);
    // The source had no devices at the first reading, so all three names are new and come in one
    // hint.
    EXPECT_EQ(w.log, Log{"coordinator devices Headset,Mic,Speaker"});
}

// A listing asked for while one is still out waits for it off the GUI
// thread, then runs with the devices of then.
TEST(CallViewModelControls, AListingStillOutHoldsNoLaterOneOnTheGuiThread) {
    Window w;
    w.source->setDevices({"Mic"});
    w.post(ZVEngineDeviceListChangedNotification, {});
    w.clock.advance(200ms);
    // Lets the first change settle completely, so that "Mic" is known. Its hint is then cleared
    // from the log and only the later device can produce a new one.
    ASSERT_TRUE(test::waitUntil([&] {
        w.step();
        return w.model.availableDeviceNames() == QSet<QString>{"Mic"};
    }));
    w.log.clear();
    const int before = w.source->listings.load();
    w.source->holdListingsBack(true);
    w.post(ZVEngineDeviceListChangedNotification, {});
    w.clock.advance(200ms);
    // The counter rises before the hold blocks, so this proves that a listing is now out and
    // waiting.
    ASSERT_TRUE(test::waitUntil([&] { return w.source->listings.load() == before + 1; }));
    // Should the GUI thread wait for the held listing, the watchdog lets it
    // go after a bound and says so.
    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    std::atomic<bool> stuck{false};
    // Without this thread a blocked GUI thread would hang the test for good, as the release comes
    // further down on that same thread. It waits 5 s of real time, not of the manual clock.
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, 5s, [&] { return returned; })) {
            stuck = true;
            w.source->holdListingsBack(false);
        }
    });
    // The held listing has already copied its names, {"Mic"}. Only a listing that starts after
    // this point can see "USB".
    w.source->setDevices({"Mic", "USB"});
    w.post(ZVEngineDeviceListChangedNotification, {});
    // The call under test: the second listing falls due here while the first is still held, and
    // advance() must return all the same.
    w.clock.advance(200ms);
    {
        std::lock_guard lock(m);
        returned = true;
    }
    cv.notify_one();
    // Joined before m, cv and returned go out of scope, since the thread uses them by reference,
    // and before stuck is read.
    watchdog.join();
    EXPECT_FALSE(stuck.load());
    w.source->holdListingsBack(false);
    // Two listings in total are expected after the baseline. The released one brings {"Mic"} again
    // and changes nothing; the second brings "USB", the only name that is new.
    ASSERT_TRUE(test::waitUntil([&] {
        w.step();
        return w.source->listings.load() == before + 2 && !w.log.empty();
    }));
    EXPECT_EQ(w.log, Log{"coordinator devices USB"});
}

// Device lists in turn -> the hints; the first reading shows none.
TEST(CallViewModelControls, DeviceHints) {
    // A hint names what the second list has and the first did not. A removed device or a changed
    // order gives none, and an empty first list still counts as a reading, so "Mic" after it is
    // new.
    const struct Row {
        QStringList first, second;
        Log log;
    } rows[] = {
        {{"Mic"}, {"Mic", "Cam", "USB"}, {"coordinator devices Cam,USB"}},
        {{"Mic", "USB"}, {"Mic"}, {}},
        {{"USB", "Mic"}, {"Mic", "USB"}, {}},
        {{}, {"Mic"}, {"coordinator devices Mic"}},
    };
    for (const Row& row : rows) {
        Window w(false);
        w.source->setDevices(row.first);
        w.start();
        // Changed only after start() has taken the first reading, so the notification below leads
        // to a comparison of the two lists.
        w.source->setDevices(row.second);
        w.post(ZVEngineDeviceListChangedNotification, {});
        w.clock.advance(200ms);
        const QSet<QString> second(row.second.begin(), row.second.end());
        ASSERT_TRUE(test::waitUntil([&] { return w.model.availableDeviceNames() == second; }));
        EXPECT_EQ(w.log, row.log);
    }
}

TEST(CallViewModelControls, PinAndRoomRequests) {
    // A pending action opens the room popup for peer type 5 and the pin popup for 4 or for no type
    // at all. A completed one with code 411 or 410 closes one popup before it opens the other;
    // code 200 or no code does nothing.
    const struct Row {
        const char* name;
        QVariantMap info;
        Log log;
    } rows[] = {
        {kZVConferencePendingUserActionNotification,
         {{"remotePeerType", 5}},
         {"coordinator hideKeypad", "coordinator room 1"}},
        {kZVConferencePendingUserActionNotification,
         {{"remotePeerType", 4}},
         {"coordinator hideKeypad", "coordinator pin 1"}},
        {kZVConferencePendingUserActionNotification,
         {},
         {"coordinator hideKeypad", "coordinator pin 1"}},
        {kZVConferenceUserActionCompleteNotification,
         {{"code", 411}},
         {"coordinator room 0", "coordinator hideKeypad", "coordinator pin 1"}},
        {kZVConferenceUserActionCompleteNotification,
         {{"code", 410}},
         {"coordinator pin 0", "coordinator hideKeypad", "coordinator room 1"}},
        {kZVConferenceUserActionCompleteNotification, {{"code", 200}}, {}},
        {kZVConferenceUserActionCompleteNotification, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.log.size());
        Window w;
        w.post(row.name, row.info);
        // Drained before the check, so that an empty log in the last two rows means nothing was
        // asked for and not that work was still queued.
        w.step();
        EXPECT_EQ(w.log, row.log);
    }
}

// Input level -100..0 -> the meter, only while the microphone is open in an
// audio-only call.
TEST(CallViewModelControls, InputLevelMeter) {
    Window w;
    w.session->audioOnly = true;
    w.source->level = -25;
    // Gets the meter going for the audio-only call; from then on the level is read every 100 ms of
    // the manual clock.
    w.model.didChangeParticipantState();
    w.clock.advance(100ms);
    w.source->level = 0;
    w.clock.advance(100ms);
    w.source->level = -100;
    w.clock.advance(100ms);
    // The level maps to level / 100 + 1: -25 gives 0.75, 0 gives 1.0 and -100 gives 0.0. These
    // values are exact in binary, so plain equality works.
    EXPECT_EQ(w.view->levels, (std::vector{0.75, 1.0, 0.0}));
    w.source->levelEnabled = false;
    w.clock.advance(100ms);
    // Switched on again so that the muted microphone is the only thing left to keep the meter
    // quiet in the second that follows.
    w.source->levelEnabled = true;
    w.session->audioInputMuted = true;
    w.model.didChangeParticipantState();
    w.clock.advance(1s);
    // Still the three values from above: neither the tick with the level disabled nor the ten
    // intervals while muted added one.
    EXPECT_EQ(w.view->levels.size(), 3u);
}

// muted-by-host events after a self state -> hints.
TEST(CallViewModelControls, HostMute) {
    // A plain change gives a hint only if it differs from the user's own state. With ask set, an
    // unmute is carried out and announced if the settings allow it, otherwise the user is asked; a
    // request to mute someone already muted does nothing.
    const struct Row {
        bool selfMuted, hostMutes, allowed, ask;
        Log log;
    } rows[] = {
        {false, true, false, false, {"coordinator mutedByHost"}},
        {true, true, false, false, {}},
        {true, false, false, false, {"coordinator unmutedByHost"}},
        {false, false, false, false, {}},
        {true, false, false, true, {"coordinator askUnmute"}},
        {true, false, true, true, {"session audioInputMuted 0", "coordinator unmutedByHost"}},
        {true, true, true, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.log.size());
        Window w;
        w.settings.setUnmutingByHostAllowed(row.allowed);
        w.session->audioInputMuted = row.selfMuted;
        // Reports the user's own mute state first, since the host's event is judged against it.
        // Whatever this report logs is cleared next.
        w.model.callSessionControllerDidChangeAudioMuteState(w.session->controller, row.selfMuted);
        w.log.clear();
        if (row.ask) {
            w.model.callSessionControllerDidAskChangeAudioMuteStateByHost(w.session->controller,
                                                                          row.hostMutes);
        } else {
            w.model.callSessionControllerDidChangeAudioMuteStateByHost(w.session->controller,
                                                                       row.hostMutes);
        }
        // View lines are left out, and session lines are put ahead of coordinator lines. The
        // expected rows follow that grouping, not the order in which the calls came.
        Log got = w.only("session");
        for (const auto& l : w.only("coordinator")) {
            got.push_back(l);
        }
        EXPECT_EQ(got, row.log);
    }
}

// Unmuting by the host is the user's opt-in: without it the user is asked.
TEST(CallViewModelControls, HostUnmuteRequestAsksUnlessAllowed) {
    Window w;
    w.session->audioInputMuted = true;
    // The setting is not touched in this test, so it also pins the default: in a fresh settings
    // file unmuting by the host is not allowed.
    w.model.callSessionControllerDidAskChangeAudioMuteStateByHost(w.session->controller, false);
    EXPECT_EQ(w.log, Log{"coordinator askUnmute"});
}

TEST(CallViewModelControls, MediaButtons) {
    // The video button escalates to the opposite of sending and then mutes the session to match.
    // If escalation throws, the session is not told, and the button is enabled again and shown on,
    // as video is still being sent. A denied permission puts the indicator back to off.
    const struct Row {
        bool microphone, muted, camera, sending, throws;
        void (CallViewModel::*press)();
        Log log;
    } rows[] = {
        {true,
         false,
         true,
         false,
         false,
         &CallViewModel::didPressAudioInputButton,
         {"session audioInputMuted 1"}},
        {false,
         false,
         true,
         false,
         false,
         &CallViewModel::didPressAudioInputButton,
         {"view audioInputOn 0", "source microphoneDenied"}},
        {true,
         false,
         true,
         false,
         false,
         &CallViewModel::didPressAudioOutputButton,
         {"view audioOutputOn 0", "source audioOutputMuted 1"}},
        {true,
         false,
         true,
         false,
         false,
         &CallViewModel::didPressVideoButton,
         {"view video 0", "source escalate 1", "session videoMuted 0"}},
        {true,
         false,
         true,
         true,
         false,
         &CallViewModel::didPressVideoButton,
         {"view video 0", "source escalate 0", "session videoMuted 1"}},
        {true,
         false,
         true,
         true,
         true,
         &CallViewModel::didPressVideoButton,
         {"view video 0", "source escalate 0", "view video 1", "view videoOn 1"}},
        {true,
         false,
         false,
         false,
         false,
         &CallViewModel::didPressVideoButton,
         {"view videoOn 0", "source cameraDenied"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.log.back());
        Window w;
        w.source->microphone = row.microphone;
        w.source->camera = row.camera;
        w.source->sendingVideo = row.sending;
        w.source->throwOnEscalate = row.throws;
        // Tells the view model that the state has changed after the fakes were set. The lines this
        // causes are cleared, so only the press is compared.
        w.model.didChangeParticipantState();
        w.log.clear();
        (w.model.*row.press)();
        // The camera answer is given on another thread, which has finished when the press returns.
        // Draining runs what it posted, and without that the video rows would be checked too
        // early.
        w.step();
        EXPECT_EQ(w.log, row.log);
    }
}

// The settings and the call -> the joined-muted alert of an ESTABLISHED
// report, offered once per window.
TEST(CallViewModelControls, MutedStateAlert) {
    // Each setting that disables joining muted clears its digit, and no alert comes when none is
    // left to report. In an audio-only call video does not count, so audioDisabled alone
    // suppresses it. Skip and presentation only suppress it too.
    const struct Row {
        bool skip, audioDisabled, videoDisabled, audioOnly, presentationOnly;
        Log log;
    } rows[] = {
        {false, false, false, false, false, {"coordinator mutedAlert 110"}},
        {false, true, false, false, false, {"coordinator mutedAlert 010"}},
        {false, false, true, false, false, {"coordinator mutedAlert 100"}},
        {false, true, true, false, false, {}},
        {false, true, false, true, false, {}},
        {false, false, false, true, false, {"coordinator mutedAlert 111"}},
        {true, false, false, false, false, {}},
        {false, false, false, false, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.log.size());
        Window w;
        w.settings.setSkipMediaMutedWarning(row.skip);
        w.settings.setJoinAudioMutedDisabled(row.audioDisabled);
        w.settings.setJoinVideoMutedDisabled(row.videoDisabled);
        w.session->audioOnly = row.audioOnly;
        w.session->presentationOnly = row.presentationOnly;
        // The same report is delivered twice while at most one alert is expected, which checks the
        // once-per-window rule.
        for (int i = 0; i < 2; ++i) {
            w.session->observer()->callSessionControllerDidChangeCallStatus(
                w.session->controller, 1, kCallStateEstablished, 0, {});
        }
        EXPECT_EQ(w.only("coordinator mutedAlert"), row.log);
    }
}

// The established call sets the buttons once it is handled.
TEST(CallViewModelControls, EstablishedCallSetsTheButtons) {
    Window w;
    w.source->canPresent = true;
    w.session->observer()->callSessionControllerDidChangeCallStatus(w.session->controller, 1,
                                                                    kCallStateEstablished, 0, {});
    // Directly after the report no button has been set yet: the handling is deferred to the clock,
    // and advancing it brings the line.
    EXPECT_TRUE(w.only("view shareScreen").empty());
    w.clock.advance(1s);
    EXPECT_EQ(w.only("view shareScreen"), Log{"view shareScreen 1"});
}

TEST(CallViewModelControls, ShareScreenButton) {
    const test::EnglishCatalog english;
    // The alert is compared by its English text, so the test stops here if the catalog could not
    // be installed.
    ASSERT_TRUE(english.installed());
    // The press first puts the indicator back to the real sharing state, then asks the
    // coordinator, whether sharing is on or off. An incoming presentation leads to an alert
    // instead, and the coordinator is not asked.
    const struct Row {
        bool sharing, incoming;
        Log log;
    } rows[] = {
        {false, false, {"view sharingOn 0", "coordinator shareScreen"}},
        {true, false, {"view sharingOn 1", "coordinator shareScreen"}},
        {false,
         true,
         {"view sharingOn 0",
          "alert Screen Sharing Unavailable | Another participant is "
          "sharing. Try again when the sharing ends. | "}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.log.back());
        Window w;
        auto sharing = std::make_shared<Sharing>();
        sharing->sharing = row.sharing;
        w.model.setScreenSharingController(sharing);
        w.session->incomingActive = row.incoming;
        w.model.didPressShareScreenButton();
        EXPECT_EQ(w.log, row.log);
    }
}

// The camera answer and a device listing that come back after the view model
// went are dropped.
TEST(CallViewModelControls, AnswersForAGoneViewModelAreDropped) {
    Window w;
    // A second view model on the window's fakes, on the heap so that it can be destroyed in
    // mid-test while those fakes live on.
    auto model = std::make_unique<CallViewModel>(w.session, &w.clock, &w.executor, w.services);
    model->setViewDelegate(w.view);
    model->setCoordinatorDelegate(w.coordinator);
    model->setControlsSource(w.source);
    w.source->holdCameraAnswer = true;
    model->didPressVideoButton();
    // A second press while the answer is out asks nothing more.
    const auto held = w.source->heldCameraAnswer;
    // Emptied so that a second request would show up here. The first answer lives on in the copy
    // taken above.
    w.source->heldCameraAnswer = nullptr;
    model->didPressVideoButton();
    EXPECT_FALSE(w.source->heldCameraAnswer);
    const int listings = w.source->listings.load();
    // Makes the new view model's first listing due, so that it is under way when the model is
    // destroyed.
    w.clock.advance(200ms);
    model.reset();
    EXPECT_EQ(w.source->listings.load(), listings + 1);
    // Grants access from another thread, as the system would, with the view model already gone.
    std::thread([held] { held(true); }).join();
    // Runs anything the late answers posted. Had the granted camera still been acted on, view and
    // session lines would appear in the log.
    w.step();
    EXPECT_TRUE(w.only("view").empty());
    EXPECT_TRUE(w.only("session").empty());
}

TEST(CallViewModelControls, CaptionsSpeakerAndLock) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Window w;
    // No participants gives the plain title without a number; three give "Participants (3)".
    w.model.updateParticipantsCount();
    w.source->participants = 3;
    w.model.updateParticipantsCount();
    w.model.showActiveSpeakerName(QStringLiteral("Ann"));
    // An empty name only hides the speaker view. No speaker line is logged for it, so the old name
    // is not overwritten.
    w.model.showActiveSpeakerName(QString());
    // The callback carries no lock state, only the controller, so the session has to hold the new
    // value before it is called.
    w.session->roomLocked = true;
    w.model.callSessionControllerDidChangeConferenceLockState(w.session->controller);
    w.model.didCopyLink();
    EXPECT_EQ(w.log,
              (Log{"view participantsTitle Participants", "view participantsTitle Participants (3)",
                   "view speaker Ann", "view speakerView 1", "view speakerView 0", "view locked 1",
                   "view flash Link copied"}));
}

// The background sheet hears the self view's state as the user left it.
TEST(CallViewModelControls, BackgroundButtonHandsThePreviewState) {
    Window w;
    // Both states are checked in one window because the presses build on each other: the first
    // turns the self view on, the second turns it off.
    for (const PreviewState state : {PreviewStateUserOn, PreviewStateUserOff}) {
        w.model.didPressSelfViewButton();
        ASSERT_EQ(w.model.previewState(), state);
        w.log.clear();
        w.model.didPressBackgroundButton();
        EXPECT_EQ(w.only("coordinator background"),
                  Log{"coordinator background " + std::to_string(state)});
    }
}

// The meter stops with the hang-up.
TEST(CallViewModelControls, HangupStopsTheInputLevelMeter) {
    Window w;
    w.session->audioOnly = true;
    w.model.didChangeParticipantState();
    w.clock.advance(100ms);
    // Proves that the meter was running, so that the unchanged count after the hang-up means it
    // stopped and not that it had never started.
    ASSERT_EQ(w.view->levels.size(), 1u);
    w.model.forceHangup();
    w.clock.advance(1s);
    EXPECT_EQ(w.view->levels.size(), 1u);
}

// While the call loads and once it is hung up, no button can be pressed.
TEST(CallViewModelControls, LoadingAndHangupDisableTheButtons) {
    // Only names that take an enabled state are listed. Visibility and on/off indicators such as
    // "layoutsVisible" and "videoOn" are left out, as they say nothing about whether a button can
    // be pressed.
    const std::vector<std::string> buttons = {
        "sideBySide",  "switch",      "video",   "audioInput", "mediaControls",
        "audioOutput", "shareScreen", "layouts", "settings",   "participants",
        "background",  "chat",        "keypad",  "recording",  "selfView"};
    const auto enabled = [&](const Log& log) {
        std::map<std::string, std::string> last;
        for (const auto& line : log) {
            for (const auto& b : buttons) {
                // Whole lines are compared, so "view videoOn 1" is not taken for the video button.
                // Later lines replace earlier ones, which leaves each button's latest state.
                if (line == "view " + b + " 0" || line == "view " + b + " 1") {
                    last[b] = line.substr(line.size() - 1);
                }
            }
        }
        std::vector<std::string> on;
        for (const auto& b : buttons) {
            // A button that the log does not mention counts as enabled, so forgetting to disable
            // one fails the test just as enabling it would.
            if (last[b] != "0") {
                on.push_back(b);
            }
        }
        return on;
    };
    Window w;
    // An active conference also enables participants, chat and layouts, which gives the hang-up
    // more buttons to turn off.
    w.session->conference = true;
    w.source->conferenceActive = true;
    w.model.didLoadView();
    EXPECT_EQ(enabled(w.log), std::vector<std::string>{});
    w.model.updateButtonsForCallState();
    // Makes sure that some buttons are on before the hang-up. The log is not cleared in between,
    // since enabled() goes by the last line for each button.
    ASSERT_NE(enabled(w.log), std::vector<std::string>{});
    w.model.forceHangup();
    EXPECT_EQ(enabled(w.log), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvo
