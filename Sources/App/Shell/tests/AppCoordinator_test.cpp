// Start-up, quitting, shut-down, sleep, wake and screen lock of the root
// coordinator, over a stand-in main coordinator and, where the engine takes
// part, the real engine on the application profile of the run's folders.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/CustomURLHandlingController.h"
#include "App/Bridge/LocalizationManager.h"
#include "App/Bridge/RemoteDialServiceController.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVLogger.h"
#include "App/Shell/AppCoordinator.h"
#include "App/Shell/AppMediaEngineController.h"
#include "App/Shell/HVNAppDelegate.h"
#include "App/Shell/HVNApplication.h"
#include "App/Shell/SystemEventWatchers.h"
#include "BridgeTestEngine.h"
#include "Call/CallCenterController.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/Log.h"
#include "Core/Base/NotificationCenter.h"
#include "MockLogind.h"
#include "OrvoInhibitors.h"
#include "UIControls/Utilities.h"

constexpr int kWaitMs = 60000;

namespace {

using namespace orvo;

using orvo::test::waitUntil;

// What the tests see happen, in order.
struct Journal {
    std::vector<std::string> events;
    void add(std::string event) { events.push_back(std::move(event)); }
    // Counts whole entries, not parts of them: count("main stop") gives 0 for a journal that holds
    // "main stop, engine up".
    int count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
};

// Stands in for the main coordinator: it records start, stop and update notices, keeps what it is
// handed for the tests to look at, and lets them set the call state through public fields. The
// coordinator owns it; the fixture keeps only a raw pointer.
class FakeMainCoordinator final : public MainCoordinatorPort {
public:
    FakeMainCoordinator(Journal& journal, bool paintWindow)
        : journal_(journal), paintWindow_(paintWindow) {}
    void setParts(const Parts& parts) override { parts_ = parts; }
    void setFeedbackManager(ZVFeedbackManager* manager) override { feedback_ = manager; }
    void setSoftwareUpdateController(SoftwareUpdateController* controller) override {
        updates_ = controller;
    }
    void start() override {
        journal_.add("main start");
        // The window is made by the first start() only, so a start after a wake finds the window
        // of before, as a main coordinator that is kept would. The journal gets its entry on each
        // start.
        if (!window_) {
            window_ = std::make_unique<QWidget>();
            window_->resize(100, 100);
            // Without paintWindow the window exists but stays hidden, so its first paint does not
            // come until a test shows it. That holds back the engine's start.
            if (paintWindow_) {
                window_->show();
            }
        }
    }
    void stop() override {
        // The engine's state is part of the entry, so that comparing journals also proves that the
        // main coordinator is stopped while the engine is still up.
        journal_.add(std::string("main stop, engine ") +
                     (ZVEngine::sharedEngine() ? "up" : "down"));
        // The hang-up.
        inCall = false;
        incomingCall = false;
    }
    void showMainWindow() override { journal_.add("show main window"); }
    bool isInCall() const override { return inCall; }
    bool isHasIncomingCall() const override { return incomingCall; }
    void softwareUpdateAvailableStatusChanged(bool available) override {
        journal_.add(available ? "update available" : "no update");
    }
    QWidget* mainWindow() const override { return window_.get(); }

    bool inCall = false;
    bool incomingCall = false;
    Parts parts_;
    ZVFeedbackManager* feedback_ = nullptr;
    SoftwareUpdateController* updates_ = nullptr;

private:
    Journal& journal_;
    bool paintWindow_;
    std::unique_ptr<QWidget> window_;
};

// A call kept in plain fields, for the screen lock tests: the coordinator mutes, unmutes and ends
// the presentation through LockableCall, and the test reads the fields afterwards.
class FakeCall final : public LockableCall {
public:
    // The address serves as identity: two calls alive at the same time differ, which lets the
    // coordinator tell the call it muted from a later one.
    const void* identity() const override { return this; }
    bool isOutgoingPresentationActive() const override { return presenting; }
    void stopOutgoingPresentation() override { presenting = false; }
    bool isVideoMuted() const override { return muted; }
    void setVideoMuted(bool value) override {
        muted = value;
        ++muteChanges;
    }
    bool presenting = false;
    bool muted = false;
    int muteChanges = 0;
};

// The log lines, each with whether the engine and the static log were up.
class LogJournal {
public:
    LogJournal() {
        setLogSink([this](LogLevel, std::string_view line) {
            std::lock_guard lock(mutex_);
            // Both states are read at the moment the line is logged. Asking later, when the
            // shut-down is complete, could not tell in which order things went down.
            lines_.push_back({std::string(line), ZVEngine::sharedEngine() != nullptr,
                              ZVLogger::staticLoggingActive()});
        });
    }
    // The sink holds a pointer to this object, so it has to be taken out before the object goes.
    ~LogJournal() { resetLogSink(); }
    struct Line {
        std::string text;
        bool engineUp;
        bool staticLogging;
    };
    // Finds the first line, in order of arrival, that contains the text. It returns a copy, so the
    // result stays valid after the lock is released and while further lines come in.
    std::optional<Line> find(const std::string& text) {
        std::lock_guard lock(mutex_);
        for (const Line& line : lines_) {
            if (line.text.find(text) != std::string::npos) {
                return line;
            }
        }
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    std::vector<Line> lines_;
};

class AppCoordinatorTest : public ::testing::Test {
protected:
    AppCoordinatorTest() {
        // The entry stands for the notification, not for a new engine: after a wake it appears
        // again although the engine is the same object.
        NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(ZVEngineCreatedNotification), &context_,
            [this](const Notification&) { journal.add("engine created"); });
    }
    // The coordinators go before the engine they use. The engine and static logging belong to the
    // process, not to the fixture, so what a test left running is ended here lest the next test
    // begin with it.
    ~AppCoordinatorTest() override {
        delegate_.reset();
        coordinator_.reset();
        if (ZVEngine* engine = ZVEngine::sharedEngine()) {
            engine->terminate();
        }
        ZVLogger::setStaticLoggingActive(false);
    }

    // The hooks through which the coordinator reaches the outside, all led to the fixture: they
    // write to the journal and answer from its fields. They capture `this`, so the coordinator
    // must not outlive the fixture.
    AppCoordinator::Environment environment(bool paintWindow) {
        AppCoordinator::Environment env;
        env.executor = &executor;
        env.clock = &clock;
        env.settings = &settings;
        env.cacheFolder = folder.filePath("cache");
        env.frameworksPath = QString();
        env.makeMainCoordinator = [this, paintWindow] {
            ++mainCoordinatorsMade;
            auto main = std::make_unique<FakeMainCoordinator>(journal, paintWindow);
            // Ownership goes to the caller with the return; main_ only looks on and is stale once
            // that coordinator is destroyed.
            main_ = main.get();
            return main;
        };
        env.configureRemoteDial = [](RemoteDialServiceController& controller) {
            web::HttpServerOptions options;
            // Port 0 lets the system pick a free port, so runs side by side do not collide. The
            // tests read the real one from port(), where 0 means that nothing listens.
            options.port = 0;
            controller.setServerOptions(options);
        };
        env.leaveConversationDialog = [this] {
            journal.add("dialog");
            // Runs in the middle of the question, before the answer is given. A quit that goes on
            // although dialogAnswer is false was therefore decided by what happened here.
            if (duringDialog) {
                duringDialog();
            }
            return dialogAnswer;
        };
        env.showErrorAlert = [this](const AppError& error) {
            journal.add("error alert");
            shownError = error;
        };
        env.terminateApplication = [this] {
            journal.add("terminate requested");
            // Called directly, not posted: the whole termination runs inside the request, so its
            // entries follow "terminate requested" at once.
            terminator.terminate();
        };
        env.runningCall = [this]() -> std::shared_ptr<LockableCall> {
            if (!call) {
                return nullptr;
            }
            // The call lives on the test's stack, so the shared pointer gets a deleter that does
            // nothing.
            return std::shared_ptr<LockableCall>(call, [](LockableCall*) {});
        };
        return env;
    }

    // For tests without an HVNAppDelegate: the terminator asks the small Delegate below, which
    // passes the question on to coordinator_ and adds "will terminate" to the journal.
    AppCoordinator& makeCoordinator(bool paintWindow) {
        coordinator_ = std::make_unique<AppCoordinator>(environment(paintWindow));
        terminationDelegate_ = std::make_unique<Delegate>(*this);
        terminator.setDelegate(terminationDelegate_.get());
        return *coordinator_;
    }

    // Here the delegate owns the coordinator and coordinator_ stays empty; tests reach it through
    // appCoordinator(). The default watchers are null, so neither sleep nor screen lock of the
    // machine running the tests can interfere.
    HVNAppDelegate& makeDelegate(bool paintWindow, HVNAppDelegate::Watchers watchers = {
                                                       [] { return nullptr; },
                                                       [] { return nullptr; }}) {
        delegate_ = std::make_unique<HVNAppDelegate>(environment(paintWindow), std::move(watchers));
        terminator.setDelegate(delegate_.get());
        return *delegate_;
    }

    // True means that the step is over, not that the engine is up: with the profile held by
    // another process the step ends without an engine.
    bool waitForEngineStep(AppCoordinator& coordinator) {
        return waitUntil([&] { return !coordinator.isEngineStepPending(); }, kWaitMs);
    }

    // The termination as the application runs it with the coordinator.
    class Delegate final : public HVNApplicationDelegate {
    public:
        explicit Delegate(AppCoordinatorTest& test) : test_(test) {}
        bool applicationShouldTerminate() override {
            return test_.coordinator_->applicationShouldTerminate();
        }
        // Only this path writes "will terminate", which is why the lists of tests that use
        // makeDelegate() lack it.
        void applicationWillTerminate() override {
            test_.journal.add("will terminate");
            test_.coordinator_->stop();
        }

    private:
        AppCoordinatorTest& test_;
    };

    QTemporaryDir folder;
    // Needs folder to be constructed already, so it stays declared after it.
    AppSettings settings{folder.filePath("Orvo.conf")};
    GuiExecutor executor;
    ManualAppClock clock;
    Journal journal;
    bool dialogAnswer = false;
    // What happens while the dialog is open (it answers dialogAnswer after).
    std::function<void()> duringDialog;
    std::optional<AppError> shownError;
    // Not owned. A test that points it at a local call sets it back to null before that call goes
    // out of scope.
    FakeCall* call = nullptr;
    int mainCoordinatorsMade = 0;
    int exits = 0;
    // Counts and records the exit in place of ending the process, so a test can go on after a
    // complete termination.
    ApplicationTerminator terminator{[this] {
        ++exits;
        journal.add("exit");
    }};
    FakeMainCoordinator* main_ = nullptr;
    std::unique_ptr<AppCoordinator> coordinator_;
    std::unique_ptr<Delegate> terminationDelegate_;
    std::unique_ptr<HVNAppDelegate> delegate_;
    QObject context_;
};

TEST_F(AppCoordinatorTest, TheQuitDecision) {
    // `ask` tells whether the user may be asked at all, `answer` is what the dialog would return;
    // it plays no part in rows with 0 dialogs. "call, not asked" thus quits with answer false.
    struct Row {
        const char* name;
        bool inCall, incoming, ask, answer;
        bool terminateNow;
        int dialogs;
    };
    const std::vector<Row> rows = {
        {"no call", false, false, true, false, true, 0},
        {"call, Cancel", true, false, true, false, false, 1},
        {"call, Quit", true, false, true, true, true, 1},
        {"waiting incoming call, Cancel", false, true, true, false, false, 1},
        {"waiting incoming call, Quit", false, true, true, true, true, 1},
        {"call, not asked", true, false, false, false, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppCoordinator& coordinator = makeCoordinator(false);
        coordinator.start();
        main_->inCall = row.inCall;
        main_->incomingCall = row.incoming;
        dialogAnswer = row.answer;
        // Drops "main start", and a dialog counted for the previous row.
        journal.events.clear();
        EXPECT_EQ(coordinator.applicationShouldTerminateAndAskIfNeed(row.ask), row.terminateNow);
        EXPECT_EQ(journal.count("dialog"), row.dialogs);
        EXPECT_EQ(coordinator.shouldTerminateMediaEngine(), row.terminateNow);
        // Nothing was stopped by the question itself.
        EXPECT_EQ(main_->inCall, row.inCall);
        // A decided quit is not asked again.
        if (row.terminateNow) {
            // For "call, Quit" the call is still on here, as the check above shows, yet the count
            // stays at 1: the decision is remembered, not worked out again.
            EXPECT_TRUE(coordinator.applicationShouldTerminate());
            EXPECT_EQ(journal.count("dialog"), row.dialogs);
        }
    }
}

// The dialog's own checks (every 250 ms) run several times within this, while
// the engine, waiting for a first paint that never comes, stays down.
constexpr auto kDialogWait = kEngineStartPaintWait - std::chrono::milliseconds(100);

TEST_F(AppCoordinatorTest, QuitFromTheMenuWindowOrSystem) {
    // Reading `expected`: a quit from menu, window or signal stops the main coordinator, requests
    // termination, and the termination stops it once more, so "main stop" appears twice. When the
    // terminator is asked directly there is no request and one stop. A cancelled quit leaves
    // nothing but "dialog".
    struct Row {
        const char* name;
        std::function<void(AppCoordinator&, HVNAppDelegate&)> act;
        bool inCall;
        bool answer;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"menu, no call",
         [](AppCoordinator&, HVNAppDelegate& d) { d.quitApplicationAction(); },
         false,
         false,
         {"main stop, engine down", "terminate requested", "main stop, engine down", "exit"}},
        {"menu, call, Cancel",
         [](AppCoordinator&, HVNAppDelegate& d) { d.quitApplicationAction(); },
         true,
         false,
         {"dialog"}},
        {"menu, call, Quit: the call ends, then the application, one dialog",
         [](AppCoordinator&, HVNAppDelegate& d) { d.quitApplicationAction(); },
         true,
         true,
         {"dialog", "main stop, engine down", "terminate requested", "main stop, engine down",
          "exit"}},
        {"window closed, no call",
         [](AppCoordinator& c, HVNAppDelegate&) { EXPECT_TRUE(c.handleLastWindowClosed()); },
         false,
         false,
         {"main stop, engine down", "terminate requested", "main stop, engine down", "exit"}},
        {"window closed, call, Cancel: the window stays",
         [](AppCoordinator& c, HVNAppDelegate&) { EXPECT_TRUE(c.handleLastWindowClosed()); },
         true,
         false,
         {"dialog"}},
        {"the system's termination question, call, Cancel",
         [this](AppCoordinator&, HVNAppDelegate&) { EXPECT_FALSE(terminator.terminate()); },
         true,
         false,
         {"dialog"}},
        {"the system's termination question, call, Quit",
         [this](AppCoordinator&, HVNAppDelegate&) { EXPECT_TRUE(terminator.terminate()); },
         true,
         true,
         {"dialog", "main stop, engine down", "exit"}},
        {"SIGTERM, call: nobody is asked; the call ends, then the application",
         [](AppCoordinator& c, HVNAppDelegate&) { c.quitRequestedBySignal(); },
         true,
         false,
         {"main stop, engine down", "terminate requested", "main stop, engine down", "exit"}},
        {"SIGTERM while the dialog is open: it closes as Quit",
         [this](AppCoordinator& c, HVNAppDelegate& d) {
             // The signal arrives while the question is open. The dialog still returns false,
             // which alone would mean Cancel, so the quit that follows comes from the signal.
             duringDialog = [&c] { c.quitRequestedBySignal(); };
             d.quitApplicationAction();
         },
         true,
         false,
         {"dialog", "main stop, engine down", "terminate requested", "main stop, engine down",
          "exit"}},
        {"the call ends while the dialog is open: it closes and the quit goes on",
         [this](AppCoordinator&, HVNAppDelegate& d) {
             duringDialog = [this] {
                 // Only the field changes and nobody is told. The coordinator finds out through
                 // its timed check, which needs the clock moved on the next line.
                 main_->inCall = false;
                 clock.advance(kDialogWait);
             };
             d.quitApplicationAction();
         },
         true,
         false,
         {"dialog", "main stop, engine down", "terminate requested", "main stop, engine down",
          "exit"}},
        {"the call goes on while the dialog is open: Cancel keeps it",
         [this](AppCoordinator&, HVNAppDelegate& d) {
             // The checks run here as well but find the call still on, so they must leave the
             // dialog alone and its answer, Cancel, stands.
             duringDialog = [this] { clock.advance(kDialogWait); };
             d.quitApplicationAction();
         },
         true,
         false,
         {"dialog"}},
        {"the system's question, the call ends while the dialog is open",
         [this](AppCoordinator&, HVNAppDelegate&) {
             duringDialog = [this] {
                 main_->inCall = false;
                 clock.advance(kDialogWait);
             };
             // The question itself returns true although the dialog said false, because the call
             // it asked about is over.
             EXPECT_TRUE(terminator.terminate());
         },
         true,
         false,
         {"dialog", "main stop, engine down", "exit"}},
        {"the leave-conversation sheet's Leave: no second question",
         [](AppCoordinator& c, HVNAppDelegate&) {
             // The sheet has already asked the user, so the answer goes straight to termination:
             // no "dialog" entry, and a single stop.
             c.mainCoordinatorDidSelectAnswerForLeaveConversation(true);
         },
         true,
         false,
         {"terminate requested", "main stop, engine down", "exit"}},
        {"the sheet's Stay",
         [](AppCoordinator& c, HVNAppDelegate&) {
             c.mainCoordinatorDidSelectAnswerForLeaveConversation(false);
         },
         true,
         false,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a terminator that has not terminated yet; makeDelegate() then sets the
        // row's delegate on the new one.
        terminator = ApplicationTerminator([this] {
            ++exits;
            journal.add("exit");
        });
        HVNAppDelegate& delegate = makeDelegate(false);
        delegate.applicationWillFinishLaunching();
        AppCoordinator& coordinator = *delegate.appCoordinator();
        main_->inCall = row.inCall;
        dialogAnswer = row.answer;
        // The previous row's function may refer to a coordinator that no longer exists.
        duringDialog = nullptr;
        // Removes the entries of the launch, so the list holds only what the act caused.
        journal.events.clear();
        row.act(coordinator, delegate);
        EXPECT_EQ(journal.events, row.expected);
        // Holds either way: both true in rows that quit, both false in rows where the user stays.
        EXPECT_EQ(delegate.isTerminationInProgress(), terminator.isTerminating());
        delegate_.reset();
    }
}

TEST_F(AppCoordinatorTest, TheLaunchSwitchesStaticLoggingOnWhenTheSettingsSaySo) {
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active);
        // Written before the launch, which is when the setting is read.
        settings.setBool(active, QString::fromLatin1(kActivateStaticLoggingKey));
        HVNAppDelegate& delegate = makeDelegate(false);
        delegate.applicationWillFinishLaunching();
        EXPECT_EQ(ZVLogger::staticLoggingActive(), active);
        EXPECT_EQ(!ZVLogger::staticLogFilePath().isEmpty(), active);
        EXPECT_NE(delegate.mainMenu(), nullptr);
        // Besides being checked, the termination switches static logging off again, so the state
        // does not reach the next test.
        EXPECT_TRUE(terminator.terminate());
        EXPECT_FALSE(ZVLogger::staticLoggingActive());
        delegate_.reset();
        terminator = ApplicationTerminator([] {});
    }
}

// The join page's address in the settings is the base of the meetings'
// invitation links; none without it.
TEST_F(AppCoordinatorTest, TheCallCenterTakesTheJoinPageAddressFromTheSettings) {
    for (const QString& address : {QString(), QStringLiteral("https://join.example.test/j")}) {
        SCOPED_TRACE(address.toStdString());
        // The empty case removes the key, so it covers a setting that is absent and not one stored
        // as an empty text. The controller is then expected to report an empty address.
        if (address.isEmpty()) {
            settings.removeKey(QString::fromLatin1(kInvitationBaseAddressKey));
        } else {
            settings.setString(address, QString::fromLatin1(kInvitationBaseAddressKey));
        }
        AppCoordinator& coordinator = makeCoordinator(true);
        coordinator.start();
        ASSERT_NE(coordinator.callCenterController(), nullptr);
        EXPECT_EQ(coordinator.callCenterController()->invitationBaseAddress(), address);
        coordinator_.reset();
    }
}

TEST_F(AppCoordinatorTest, ShutDownStopsTheMainCoordinatorThenTheEngineThenStaticLogging) {
    // Installed before the start, so that it catches the engine's start line as well as its end.
    LogJournal log;
    ASSERT_TRUE(ZVLogger::setStaticLoggingActive(true, folder.filePath("console")));
    AppCoordinator& coordinator = makeCoordinator(true);
    coordinator.start();
    ASSERT_TRUE(waitForEngineStep(coordinator));
    ASSERT_NE(ZVEngine::sharedEngine(), nullptr);
    ASSERT_TRUE(log.find("Media engine DID start"));
    // The start has been proved; from here on only the shut-down counts.
    journal.events.clear();

    coordinator.didSelectQuitApplication();
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"main stop, engine up", "terminate requested",
                                        "will terminate", "main stop, engine up", "exit"}));
    EXPECT_EQ(ZVEngine::sharedEngine(), nullptr);
    EXPECT_FALSE(ZVLogger::staticLoggingActive());
    const auto terminated = log.find("Media engine DID terminate");
    ASSERT_TRUE(terminated);
    // The two checks together fix the order: the line was logged after the engine had gone, and
    // while static logging was still on to take it. Stopping the log earlier would lose this last
    // line.
    EXPECT_FALSE(terminated->engineUp);
    EXPECT_TRUE(terminated->staticLogging);
}

TEST_F(AppCoordinatorTest, TheEngineStartsAfterTheWindowsFirstPaint) {
    // The window stays hidden, so no first paint can start the engine until the test shows it.
    AppCoordinator& coordinator = makeCoordinator(false);
    coordinator.start();
    // Gives a start that was merely posted the chance to run. The step must still be pending
    // afterwards, as it waits for the paint and not for a turn of the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(coordinator.isEngineStepPending());
    EXPECT_EQ(ZVEngine::sharedEngine(), nullptr);
    EXPECT_EQ(journal.count("engine created"), 0);
    main_->mainWindow()->show();
    ASSERT_TRUE(waitForEngineStep(coordinator));
    EXPECT_NE(ZVEngine::sharedEngine(), nullptr);
    EXPECT_EQ(journal.count("engine created"), 1);
    EXPECT_EQ(coordinator.mediaEngineController()->delegate(), &coordinator);
}

TEST_F(AppCoordinatorTest, AWindowThatIsNeverPaintedStartsTheEngineAfterTheWait) {
    AppCoordinator& coordinator = makeCoordinator(false);
    coordinator.start();
    QCoreApplication::processEvents();
    // One millisecond short of the limit nothing may have started; the next advance reaches the
    // limit exactly, and the engine starts within that call.
    clock.advance(kEngineStartPaintWait - std::chrono::milliseconds(1));
    EXPECT_TRUE(coordinator.isEngineStepPending());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_FALSE(coordinator.isEngineStepPending());
    EXPECT_NE(ZVEngine::sharedEngine(), nullptr);
    EXPECT_EQ(journal.count("engine created"), 1);
    // The paint that comes later starts nothing more.
    bool painted = false;
    // Registered before the window is shown, since a paint that has already happened could be
    // missed.
    afterFirstPaint(main_->mainWindow(), &context_, [&] { painted = true; });
    main_->mainWindow()->show();
    ASSERT_TRUE(waitUntil([&] { return painted; }, kWaitMs));
    // Lets anything the late paint may have posted run before the count is compared: a second
    // start would show up as a second "engine created".
    QCoreApplication::processEvents();
    EXPECT_EQ(journal.count("engine created"), 1);
}

TEST_F(AppCoordinatorTest, SleepKeepsTheEngineAndWakeReusesEverything) {
    AppCoordinator& coordinator = makeCoordinator(true);
    coordinator.start();
    ASSERT_TRUE(waitForEngineStep(coordinator));
    // This and the pointers below are kept to compare with after the wake: the parts must be the
    // same objects, not equal new ones.
    ZVEngine* engine = ZVEngine::sharedEngine();
    ASSERT_NE(engine, nullptr);
    const auto* engineController = coordinator.mediaEngineController();
    const auto* localization = coordinator.localizationManager();
    const auto* callCenter = coordinator.callCenterController();
    const auto* urls = coordinator.customURLHandlingController();
    const auto* remoteDial = coordinator.remoteDialServiceController();
    EXPECT_NE(remoteDial->port(), 0);
    EXPECT_TRUE(urls->isStarted());

    // The second round shows that a wake brings back a state from which the application can sleep
    // again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        main_->inCall = true;
        journal.events.clear();
        bool finished = false;
        // The callback tells that the engine's step for the sleep is done, which is when the
        // system may go on. It must not be called from inside willSleep().
        coordinator.willSleep([&] { finished = true; });
        // The call is hung up at once, the engine step comes on a later turn.
        EXPECT_EQ(journal.events, std::vector<std::string>{"main stop, engine up"});
        EXPECT_FALSE(main_->inCall);
        // While asleep the call center ignores notifications, URLs are not taken, and the remote
        // dial service gives up its port. The wake has to undo each of these, as checked below.
        EXPECT_TRUE(coordinator.callCenterController()->isIgnoreNotifications());
        EXPECT_FALSE(urls->isStarted());
        EXPECT_EQ(remoteDial->port(), 0);
        EXPECT_EQ(main_->feedback_, nullptr);
        EXPECT_FALSE(finished);
        ASSERT_TRUE(waitUntil([&] { return finished; }, kWaitMs));
        EXPECT_EQ(ZVEngine::sharedEngine(), engine);

        coordinator.didWake();
        ASSERT_TRUE(waitForEngineStep(coordinator));
        // "engine created" is posted again for the engine that was kept, so its listeners can set
        // themselves up as after a first start.
        EXPECT_EQ(journal.events, (std::vector<std::string>{"main stop, engine up", "main start",
                                                            "engine created"}));
        EXPECT_EQ(ZVEngine::sharedEngine(), engine);
        // The count is over the whole test, so it also covers the second round.
        EXPECT_EQ(mainCoordinatorsMade, 1);
        EXPECT_EQ(coordinator.mediaEngineController(), engineController);
        EXPECT_EQ(coordinator.localizationManager(), localization);
        EXPECT_EQ(coordinator.callCenterController(), callCenter);
        EXPECT_FALSE(coordinator.callCenterController()->isIgnoreNotifications());
        EXPECT_TRUE(urls->isStarted());
        EXPECT_NE(remoteDial->port(), 0);
        EXPECT_NE(main_->feedback_, nullptr);
    }
}

TEST_F(AppCoordinatorTest, WakeRightAfterSleepStartsTheEngineAfterTheSleepStep) {
    AppCoordinator& coordinator = makeCoordinator(true);
    coordinator.start();
    ASSERT_TRUE(waitForEngineStep(coordinator));
    ZVEngine* engine = ZVEngine::sharedEngine();
    journal.events.clear();
    bool finished = false;
    coordinator.willSleep([&] {
        finished = true;
        journal.add("sleep step");
    });
    // Comes before the sleep step had its turn. The main coordinator starts at once, but the
    // engine's start has to queue behind the sleep step; the journal shows "sleep step" before
    // "engine created".
    coordinator.didWake();
    ASSERT_TRUE(waitForEngineStep(coordinator));
    EXPECT_TRUE(finished);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"main stop, engine up", "main start",
                                                        "sleep step", "engine created"}));
    EXPECT_EQ(ZVEngine::sharedEngine(), engine);
}

TEST_F(AppCoordinatorTest, LogindSleepEndsTheCallKeepsTheEngineAndWaitsForTheSleepStep) {
    zor::test::MockLogind logind;
    // Without a usable mock there is nothing to test against, so the test is skipped and not
    // failed.
    if (!logind.Problem().empty()) {
        GTEST_SKIP() << logind.Problem();
    }
    // A connection of the test's own, under a name, to the bus the environment variable points to.
    // It is closed by that name at the end, after the delegate and its watcher are gone.
    QDBusConnection bus = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")), "coordinator-logind");
    {
        // Only sleep is watched for real, over the mock's bus; the screen lock watcher stays null.
        HVNAppDelegate& delegate = makeDelegate(
            true, {[&bus] { return std::make_unique<SleepWatcher>(bus); }, [] { return nullptr; }});
        delegate.applicationWillFinishLaunching();
        AppCoordinator& coordinator = *delegate.appCoordinator();
        ASSERT_TRUE(waitForEngineStep(coordinator));
        ZVEngine* engine = ZVEngine::sharedEngine();
        ASSERT_NE(engine, nullptr);
        // The delay lock has to be held before sleep is announced, otherwise there would be
        // nothing to hold the system back with.
        ASSERT_TRUE(waitUntil([&] { return test::listsSleepDelay(logind); }, kWaitMs))
            << logind.Inhibitors();

        main_->inCall = true;
        journal.events.clear();
        ASSERT_TRUE(logind.PrepareForSleep(true));
        // The lock's release is the sign that the sleep step is done. What is checked next must
        // therefore already have happened by then.
        ASSERT_TRUE(waitUntil([&] { return test::listsNoInhibitor(logind); }, kWaitMs))
            << logind.Inhibitors();
        EXPECT_EQ(journal.events, std::vector<std::string>{"main stop, engine up"});
        EXPECT_FALSE(main_->inCall);
        EXPECT_EQ(ZVEngine::sharedEngine(), engine);

        ASSERT_TRUE(logind.PrepareForSleep(false));
        ASSERT_TRUE(waitUntil([&] { return journal.count("engine created") == 1; }, kWaitMs));
        EXPECT_EQ(journal.events, (std::vector<std::string>{"main stop, engine up", "main start",
                                                            "engine created"}));
        EXPECT_EQ(ZVEngine::sharedEngine(), engine);
        EXPECT_EQ(mainCoordinatorsMade, 1);
        // The lock released for this sleep is of no use for the next one, so a new one must be
        // taken after the wake.
        EXPECT_TRUE(waitUntil([&] { return test::listsSleepDelay(logind); }, kWaitMs))
            << logind.Inhibitors();
        // Destroys the watcher while its bus connection is still open.
        delegate_.reset();
    }
    QDBusConnection::disconnectFromBus("coordinator-logind");
}

TEST_F(AppCoordinatorTest, SleepAndWakeAfterTerminationBeganDoNothing) {
    HVNAppDelegate& delegate = makeDelegate(false);
    delegate.applicationWillFinishLaunching();
    // Begins the termination directly, without the terminator and its question.
    delegate.applicationWillTerminate();
    journal.events.clear();
    bool finished = false;
    // The callback has to be called even though nothing is done for the sleep: whoever waits for
    // it would otherwise wait in vain.
    delegate.willSleep([&] { finished = true; });
    delegate.didWakeApplication();
    // A second notice must not stop the main coordinator again; the empty journal proves it.
    delegate.applicationWillTerminate();
    delegate.checkForUpdates(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(journal.events, std::vector<std::string>{});
    // The system is not held up.
    EXPECT_TRUE(finished);
}

TEST_F(AppCoordinatorTest, TheScreenLock) {
    // hasCall to mutedBefore set up the call before the lock, the rest is what it must look like
    // while locked and after. "camera on" goes from unmuted to muted and back; "muted before"
    // stays muted throughout, since the unlock only undoes a mute the lock made.
    struct Row {
        const char* name;
        bool hasCall, presenting, mutedBefore;
        bool mutedWhileLocked, presentingWhileLocked, mutedAfter;
    };
    const std::vector<Row> rows = {
        {"camera on", true, false, false, true, false, false},
        {"camera on, presenting", true, true, false, true, false, false},
        {"muted before", true, false, true, true, false, true},
        {"muted before, presenting", true, true, true, true, false, true},
        {"no call", false, false, false, false, false, false},
    };
    // One coordinator serves all rows, so each unlock must leave no trace for the next row.
    AppCoordinator& coordinator = makeCoordinator(false);
    coordinator.start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeCall fake;
        fake.presenting = row.presenting;
        fake.muted = row.mutedBefore;
        // In the "no call" row the fake is set up but never handed out, so its fields must stay as
        // they are.
        call = row.hasCall ? &fake : nullptr;
        coordinator.setScreenLocked(true);
        EXPECT_EQ(fake.muted, row.mutedWhileLocked);
        EXPECT_EQ(fake.presenting, row.presentingWhileLocked);
        // A repeated notice changes nothing.
        coordinator.setScreenLocked(true);
        // The second notice finds the call already muted. Were that taken as the user's own
        // choice, the unlock would leave the camera off.
        EXPECT_EQ(fake.muted, row.mutedWhileLocked);
        coordinator.setScreenLocked(false);
        EXPECT_EQ(fake.muted, row.mutedAfter);
        // The presentation is not restarted.
        EXPECT_FALSE(fake.presenting);
        EXPECT_FALSE(coordinator.isMutedVideoViaScreenLock());
        // The fake ends with this turn of the loop, so the pointer to it is cleared first.
        call = nullptr;
    }
    // A call that began while locked is not unmuted by the unlock.
    FakeCall first;
    call = &first;
    coordinator.setScreenLocked(true);
    FakeCall second;
    // Muted by other means than the lock. The coordinator remembers muting `first`, and the
    // differing identity keeps it from unmuting this one.
    second.muted = true;
    call = &second;
    coordinator.setScreenLocked(false);
    EXPECT_TRUE(second.muted);
    call = nullptr;
}

TEST_F(AppCoordinatorTest, AProfileHeldByAnotherProcessIsShownAndEndsTheApplication) {
    QProcess holder;
    holder.start(QStringLiteral(ORVO_PROFILE_HOLDER_CHILD), {QStringLiteral("Zelvane/Orvo")});
    ASSERT_TRUE(holder.waitForStarted(10000));
    // The child's line "up" tells that it holds the profile. Starting the coordinator earlier
    // would be a race for it.
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(QString::fromUtf8(holder.readLine()).trimmed(), "up");

    AppCoordinator& coordinator = makeCoordinator(true);
    coordinator.start();
    // The step ends here too, with an error in place of an engine; the alert and the whole
    // termination have run by then.
    ASSERT_TRUE(waitForEngineStep(coordinator));
    // The main coordinator starts before the engine is tried, so it has to be stopped again, with
    // the engine down. No "dialog" appears, since there is no call.
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"main start", "error alert", "terminate requested",
                                        "will terminate", "main stop, engine down", "exit"}));
    ASSERT_TRUE(shownError);
    EXPECT_EQ(shownError->domain, "ZVAppErrorDomain");
    EXPECT_EQ(shownError->code, 7);
    EXPECT_EQ(shownError->userInfo.value("NSLocalizedDescription").toString(), applicationName());
    EXPECT_EQ(shownError->userInfo.value("NSLocalizedFailureReason").toString(),
              qtTrId("App_Already_Installed_Error"));
    EXPECT_EQ(ZVEngine::sharedEngine(), nullptr);
    // Closing its input lets the child end by itself, and the wait makes sure that the profile is
    // free for the tests that follow.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
}

TEST_F(AppCoordinatorTest, TheUpdateCheckerTellsTheMainCoordinator) {
    AppCoordinator& coordinator = makeCoordinator(false);
    coordinator.start();
    EXPECT_EQ(main_->updates_, coordinator.softwareUpdateController());
    journal.events.clear();
    // The updater's two outcomes are called by hand, so no feed is needed; each must reach the
    // main coordinator as one change of status.
    coordinator.softwareUpdaterDidFindValidUpdate();
    coordinator.softwareUpdaterDidNotFindUpdate();
    EXPECT_EQ(journal.events, (std::vector<std::string>{"update available", "no update"}));
}

TEST(HVNAppDelegateMenu, TitlesAreLocalizedThroughTheCatalog) {
    QTemporaryDir folder;
    AppSettings settings(folder.filePath("Orvo.conf"));
    settings.setAppLanguageID("en");
    LocalizationManager manager(settings);
    // The titles are looked up through the application's translators, so these have to be
    // installed before the first lookup.
    ASSERT_TRUE(manager.installTranslators(*QCoreApplication::instance()));
    struct Row {
        QString title, localized;
    };
    // The first row gains an ellipsis, which shows that the catalog is really consulted, as the
    // other texts look alike before and after. A title the catalog does not know comes back
    // unchanged, and an empty one stays empty.
    const std::vector<Row> rows = {
        {"Check for Updates", "Check for Updates…"},
        {"Quit Orvo", "Quit Orvo"},
        {"Bring All to Front", "Bring All to Front"},
        {"No Such Item", "No Such Item"},
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(HVNAppDelegate::localizeTitle(row.title), row.localized)
            << row.title.toStdString();
    }

    QMenuBar bar;
    QMenu* application = bar.addMenu("Orvo");
    application->addAction("Check for Updates");
    QAction* separator = application->addSeparator();
    // A menu inside a menu: its item is reached only if localizeMenu() goes down through the
    // levels.
    QMenu* nested = application->addMenu("Window");
    nested->addAction("Bring All to Front");
    application->addAction("Unknown");
    HVNAppDelegate::localizeMenu(&bar);
    EXPECT_EQ(application->title(), "Orvo");
    const QList<QAction*> items = application->actions();
    // The submenu counts as an item of its own, so the list is: update item, separator, "Window",
    // "Unknown". Nothing may be added or dropped on the way.
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "Check for Updates…");
    EXPECT_EQ(items[1], separator);
    EXPECT_TRUE(separator->text().isEmpty());
    EXPECT_EQ(nested->title(), "Window");
    EXPECT_EQ(nested->actions().value(0)->text(), "Bring All to Front");
    EXPECT_EQ(items[3]->text(), "Unknown");
}

}  // namespace
