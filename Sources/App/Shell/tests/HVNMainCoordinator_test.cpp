// The main coordinator with its real children under the offscreen platform:
// which screen the window shows through sign-in, settings, preview, call and
// hang-up, the settings pages and their locks, the About and licence
// windows, the close button, the delegate's callbacks, and a call placed
// through a real engine.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/FeedbackDataSender.h"
#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "App/Bridge/ZVLaunchParameters.h"
#include "App/Shell/AppCoordinator.h"
#include "App/Shell/HVNMainCoordinator.h"
#include "App/Shell/SignInCallCenterPort.h"
#include "BridgeBaresipFixture.h"
#include "BridgeTestEngine.h"
#include "Call/CallCenterController.h"
#include "Call/CallSessionController.h"
#include "Call/CallViewController.h"
#include "Call/HVNIncomingCallViewController.h"
#include "Call/StatisticsCoordinator.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "FakeMediaControls.h"
#include "ModalAlertCloser.h"
#include "Settings/HVNSettingsCoordinator.h"
#include "SignIn/HVNRegistrationSettingsMainContainerController.h"
#include "SignIn/HVNRegistrationSettingsViewController.h"
#include "SignIn/HVNRegistrationSettingsViewModel.h"
#include "SignIn/RegistrationController.h"
#include "SignIn/ZVLoginData.h"
#include "UIControls/HVNPopUpButton.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

// The application coordinator's side.
class AppSide final : public QObject, public HVNMainCoordinatorDelegate {
public:
    void mainCoordinatorDidSelectAnswerForLeaveConversation(bool leave) override {
        heard.push_back(leave ? "leave" : "stay");
    }
    bool handleLastWindowClosed() override {
        heard.push_back("last window closed");
        // With this answer the window refuses to close: close() returns false and the window stays
        // visible.
        return true;
    }
    void mainCoordinatorDidSelectAppUpdate() override { heard.push_back("update"); }
    std::vector<std::string> heard;
};

// Records what the sign-in screen dials.
class Dialler final : public SignInCallCenter {
public:
    int networkStatus() const override { return 1; }
    std::optional<QString> sipServiceDisplayName() const override { return QString("Me"); }
    bool startCall(const JoinCallRequest& request, AppError*) override {
        // Notes the address and reports success without starting anything, so no call screen
        // follows from a dial through this class.
        dialled.push_back(request.address);
        return true;
    }
    std::vector<QString> dialled;
};

// What a call screen asks of its services, and on which thread.
class RecordingServices final : public CallViewModelServices {
public:
    void setEnableAudioInputLevel(bool) override {
        // Stored before levelSet, so a reader that sees levelSet true also sees which thread the
        // call came on. Both are atomic because the call comes from a worker.
        levelOffGuiThread = QThread::currentThread() != qApp->thread();
        levelSet = true;
    }
    bool isMicrophoneAuthorized() const override { return true; }
    bool isCameraAuthorized() const override {
        // A plain bool is enough here, as the call is expected on the GUI thread, where the test
        // also reads it. It is mutable because the method is const.
        cameraAskedOnGuiThread = QThread::currentThread() == qApp->thread();
        return true;
    }
    QString recordingStorageRoot() const override { return {}; }
    bool setRecordingStorageRoot(const QString&) override { return false; }
    void showAlert(const QString&, const QString&, const QString&, const QString&, Handler,
                   const QString&) override {}
    void showErrorAlert(const AppError&) override {}
    std::optional<QString> chooseDirectoryFrom(const QString&) override { return {}; }
    std::optional<QString> currentTranslationLanguage() const override { return {}; }
    std::optional<QString> currentLanguage() const override { return {}; }

    std::atomic<bool> levelSet{false};
    std::atomic<bool> levelOffGuiThread{false};
    mutable bool cameraAskedOnGuiThread = false;
};

// Runs everything already posted. processEvents() does not by itself carry out deleteLater() when
// called from outside an event loop, so the deletions are sent explicitly in the middle; the last
// pass handles what they posted. It waits for no timer of a manual clock and for no other thread.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Presses Join on the sign-in screen's launch question; false when none is open.
bool joinLaunchQuestion(HVNLoginViewController* signIn) {
    QMessageBox* question = signIn ? signIn->launchQuestion() : nullptr;
    if (!question) {
        return false;
    }
    for (QAbstractButton* button : question->buttons()) {
        // Found by its role, so the button's text and language do not matter.
        if (question->buttonRole(button) == QMessageBox::AcceptRole) {
            button->click();
            // Lets what the press set off, such as the dialling, run before the caller looks at
            // the result.
            settle();
            return true;
        }
    }
    return false;
}

// A whole shell for one test: the real coordinator, its controllers, settings in a folder of their
// own and a delegate that takes notes. The members' order matters: the coordinator is given
// pointers to most of the others, so it comes last and is destroyed first. Every Main has its own
// window, so table tests make one per row and nothing carries over.
struct Main {
    explicit Main(bool withDialler = false) {
        // All parts are handed over before start(), which already makes the sign-in screen.
        coordinator.setCallCenterController(&center);
        coordinator.setRegistrationController(&registration);
        coordinator.setAppSettings(&settings);
        coordinator.setLoginData(&loginData);
        coordinator.setDelegate(&app);
        // Left out by default; tests that dial for real put their own call center in its place.
        if (withDialler)
            coordinator.setSignInCallCenter(dialler);
        coordinator.start();
        settle();
    }
    // The body of a destructor runs before any member goes, so pending deletions are carried out
    // while everything they may touch still exists.
    ~Main() { settle(); }

    HVNMainWindowController& window() { return *coordinator.mainWindowController(); }
    bool inWindow(QWidget* view) {
        // A widget counts as visible only if all its parents are, so this is also false while the
        // window itself is hidden. A view shown in some other window fails the ancestor test.
        return view && window().isAncestorOf(view) && view->isVisible();
    }
    HVNLoginViewController* signIn() {
        // Null while a call screen is up, since the sign-in coordinator is dropped then; the tests
        // use that to see which screen has the window.
        return coordinator.loginCoordinator() ? coordinator.loginCoordinator()->rootViewController()
                                              : nullptr;
    }
    HVNSettingsViewController* settingsView() {
        return coordinator.settingsCoordinator()
                   ? coordinator.settingsCoordinator()->rootViewController()
                   : nullptr;
    }
    CallViewController* callView() {
        return coordinator.callCoordinator() ? coordinator.callCoordinator()->rootViewController()
                                             : nullptr;
    }
    // A session controller over no session: the screens take it as a call
    // not yet up.
    void openSession() {
        openSession(std::make_shared<CallSessionController>(nullptr, nullptr, clock));
    }
    void openSession(std::shared_ptr<CallSessionController> session) {
        coordinator.didStartCallWithSessionController(session);
        settle();
    }
    // The call screen's hang-up button; the view model's hang-up runs on the
    // clock, then the screen goes.
    void hangUp() {
        // Needs a call screen: callView() is not checked for null here.
        callView()->hangupButton()->click();
        clock.advance(0ms);
        settle();
    }
    // Past the settings panel's slide.
    void slide() {
        // Moves the manual clock, so nothing really waits. It also fires anything else due within
        // that second, including a hang-up waiting at 0 ms.
        clock.advance(1s);
        settle();
    }

    // First of the members, because the center and the coordinator below are built with it.
    ManualAppClock clock;
    // The settings file lies in here, so each Main starts without stored settings and leaves none
    // behind.
    QTemporaryDir dir;
    AppSettings settings{dir.filePath("Orvo.conf")};
    ZVLoginData loginData{settings};
    // A failed or refused call shows a modal alert (in the engine of the
    // tests, no audio device): closed as it shows.
    test::ModalAlertCloser alerts;
    CallCenterController center{clock};
    RegistrationController registration;
    AppSide app;
    // Shared, so the test can still read the list after the coordinator has been given the
    // dialler.
    std::shared_ptr<Dialler> dialler = std::make_shared<Dialler>();
    HVNMainCoordinator coordinator{clock};
};

TEST(HVNMainCoordinator, StartShowsTheSignInScreenOnce) {
    Main m;
    auto* window = m.coordinator.mainWindowController();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->width(), kSignInWindowWidth);
    // A QPointer goes null when its widget is deleted. If the second start replaced the screen,
    // the comparison below would not hold.
    QPointer<QWidget> signIn = m.signIn();
    EXPECT_TRUE(m.inWindow(signIn));
    EXPECT_EQ(m.coordinator.mainViewModel()->viewDelegate(), window);
    EXPECT_TRUE(m.coordinator.isVisible());

    // A second start: no second window, the hidden one not shown again.
    window->hide();
    EXPECT_FALSE(m.coordinator.isVisible());
    m.coordinator.start();
    settle();
    EXPECT_EQ(m.coordinator.mainWindowController(), window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(m.signIn(), signIn);
    const auto windows = QApplication::topLevelWidgets();
    // Looks through all top-level widgets of the program, because a second window would not show
    // through the coordinator, which returns just one.
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](QWidget* w) { return dynamic_cast<HVNMainWindowController*>(w); }),
              1);

    m.coordinator.showMainWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(m.coordinator.isVisible());
}

// The window's events reach the call screen; without one they change nothing.
TEST(HVNMainCoordinator, WindowEventsReachTheCallScreen) {
    Main m;
    // No call screen exists yet, so these have nothing to pass the event on to and must simply
    // return.
    m.coordinator.windowWillClose();
    m.coordinator.windowDidEnterFullScreen();
    m.openSession();
    auto* call = m.coordinator.callCoordinator();
    EXPECT_FALSE(call->isMainWindowHidden());

    m.coordinator.mainViewModel()->windowWillClose();
    // The call screen is told of hiding by two routes, a closing window and a covered one. Showing
    // the window clears the state, so the second route is seen to set it again.
    EXPECT_TRUE(call->isMainWindowHidden());
    m.coordinator.showMainWindow();
    EXPECT_FALSE(call->isMainWindowHidden());
    m.coordinator.mainViewModel()->windowDidChangeVisibleOclusion(false);
    EXPECT_TRUE(call->isMainWindowHidden());

    EXPECT_FALSE(m.callView()->viewModel()->isWindowFullscreen());
    m.coordinator.mainViewModel()->windowDidEnterFullScreen();
    EXPECT_TRUE(m.callView()->viewModel()->isWindowFullscreen());
    m.coordinator.mainViewModel()->windowDidExitFullScreen();
    EXPECT_FALSE(m.callView()->viewModel()->isWindowFullscreen());
}

// The program's main coordinator, behind the port the application
// coordinator drives, gives each call screen the shell's clock, executor and
// call services.
TEST(HVNMainCoordinator, TheProgramsCallScreenTakesTheShellsClockExecutorAndServices) {
    ManualAppClock clock;
    GuiExecutor executor;
    QTemporaryDir dir;
    AppSettings settings{dir.filePath("Orvo.conf")};
    ZVLoginData loginData{settings};
    CallCenterController center{clock};
    RegistrationController registration;
    // Declared after the parts it will point to, so it is destroyed before them.
    HVNMainCoordinatorPort port(clock, nullptr);
    HVNMainCoordinator& coordinator = port.coordinator();
    coordinator.setLoginData(&loginData);
    const auto services = std::make_shared<RecordingServices>();
    // Set before the session opens, since the call screen's services come from this factory. The
    // same object is returned each time, so the test can read what was asked of it.
    coordinator.setCallServicesFactory([services] { return services; });
    port.setParts({&center, &registration, &settings, nullptr, nullptr, nullptr, &executor});
    port.start();
    settle();
    coordinator.didStartCallWithSessionController(
        std::make_shared<CallSessionController>(nullptr, nullptr, clock));
    settle();
    ASSERT_NE(coordinator.callCoordinator(), nullptr);
    CallViewController* view = coordinator.callCoordinator()->rootViewController();
    ASSERT_NE(view, nullptr);
    // Taken now because the view will be gone by the last checks, which still read the model.
    const auto model = view->viewModel();

    // The start-up media check runs on a worker and answers through the
    // executor.
    EXPECT_TRUE(test::waitUntil([&] { return services->cameraAskedOnGuiThread; }));
    // No wait is needed for the worker's part: the camera question, already seen on the GUI
    // thread, is asked after it.
    EXPECT_TRUE(services->levelSet);
    EXPECT_TRUE(services->levelOffGuiThread);

    // The view's delays and the view model's hang-up run on the shell's clock.
    model->didCopyLink();
    EXPECT_TRUE(view->isFlashMessageVisible());
    // The time the message stays plus the time it takes to slide away; until the clock moves this
    // far, it stays up however long the test really runs.
    clock.advance(CallViewController::kFlashShown + CallViewController::kPanelSlide);
    EXPECT_FALSE(view->isFlashMessageVisible());
    model->hangup();
    settle();
    // The hang-up has been asked for but waits on the shell's clock, so handling events alone must
    // not end the call. Moving the clock by 0 ms runs what is due now. A model on some other clock
    // would fail one of the two halves.
    EXPECT_FALSE(model->isCallEnded());
    EXPECT_NE(coordinator.callCoordinator(), nullptr);
    clock.advance(0ms);
    settle();
    EXPECT_TRUE(model->isCallEnded());
    EXPECT_EQ(coordinator.callCoordinator(), nullptr);
    EXPECT_NE(coordinator.loginCoordinator(), nullptr);
}

// What the call screen asks of the window.
TEST(HVNMainCoordinator, CallScreenRequestsReachTheWindow) {
    Main m;
    m.openSession();
    // Called through the call screen's delegate interface, which is the way the call screen's own
    // requests arrive.
    CallCoordinatorDelegate& asked = m.coordinator;
    EXPECT_FALSE(asked.isIgnoreNotifications());
    m.center.setIgnoreNotifications(true);
    EXPECT_TRUE(asked.isIgnoreNotifications());

    asked.miniaturizeWindow();
    EXPECT_TRUE(m.window().isMinimized());
    asked.becomeActiveAppWindow();
    EXPECT_FALSE(m.window().isMinimized());
    EXPECT_TRUE(m.window().isVisible());
    // Hidden is a different state from minimised, and becoming active has to undo both.
    m.window().hide();
    asked.becomeActiveAppWindow();
    EXPECT_TRUE(m.window().isVisible());

    EXPECT_FALSE(asked.isWindowFullScreen());
    asked.didSelectToggleFullScreen();
    EXPECT_TRUE(asked.isWindowFullScreen());
    // Switched on from the call side and off from the window's side: both act on the same state,
    // so one toggle undoes the other.
    m.coordinator.mainViewModel()->didToggleFullscreenMode();
    EXPECT_FALSE(asked.isWindowFullScreen());
}

TEST(HVNMainCoordinator, FeedbackManagerReachesTheSettings) {
    Main m;
    // Both lookups the sender is given return nothing; the test compares manager pointers and
    // sends no report.
    FeedbackDataSender sender([] { return std::optional<QString>(); },
                              [] { return std::optional<QString>(); });
    FeedbackEnvironment environment;
    environment.cacheFolder = m.dir.filePath("cache");
    environment.reportsFolder = m.dir.filePath("reports");
    ZVFeedbackManager first(m.settings, sender, environment);
    ZVFeedbackManager second(m.settings, sender, environment);
    m.coordinator.setFeedbackManager(&first);
    m.signIn()->settingsButton()->click();
    ASSERT_NE(m.settingsView(), nullptr);
    // Set before the settings existed, so the manager was handed on when they were made. The next
    // change shows that settings already open are updated too.
    EXPECT_EQ(m.coordinator.settingsCoordinator()->feedbackManager(), &first);
    m.coordinator.setFeedbackManager(&second);
    EXPECT_EQ(m.coordinator.settingsCoordinator()->feedbackManager(), &second);
    // Clearing has to reach the settings as well. Both managers are declared after m and go before
    // it, so a pointer kept in there would outlive them.
    m.coordinator.setFeedbackManager(nullptr);
    EXPECT_EQ(m.coordinator.feedbackManager(), nullptr);
    EXPECT_EQ(m.coordinator.settingsCoordinator()->feedbackManager(), nullptr);
}

TEST(HVNMainCoordinator, SessionReplacesSettingsPreviewAndSignIn) {
    Main m;
    m.signIn()->settingsButton()->click();
    m.coordinator.didSelectShowPreview();
    settle();
    // Settings, preview, sign-in screen and message are all up at this point, so the one session
    // below has to clear four things.
    ASSERT_TRUE(m.window().isSettingsControllerVisible());
    ASSERT_NE(m.coordinator.videoPreviewCoordinator(), nullptr);
    EXPECT_TRUE(
        m.coordinator.videoPreviewCoordinator()->rootViewController()->viewModel()->isVisible());
    QPointer<QWidget> signIn = m.signIn();
    m.window().showMessageViewController(new QLabel("message"));

    const auto first = std::make_shared<CallSessionController>(nullptr, nullptr, m.clock);
    m.openSession(first);
    // The settings panel slides out on the clock, so it is checked after the slide.
    m.slide();
    EXPECT_FALSE(m.window().isSettingsControllerVisible());
    EXPECT_EQ(m.coordinator.videoPreviewCoordinator(), nullptr);
    EXPECT_FALSE(m.window().isMessageViewControllerVisible());
    EXPECT_EQ(m.coordinator.loginCoordinator(), nullptr);
    // Null means that the old screen was really deleted, not just hidden behind the call.
    EXPECT_EQ(signIn, nullptr);
    ASSERT_NE(m.coordinator.callCoordinator(), nullptr);
    EXPECT_EQ(m.coordinator.callCoordinator()->callSessionController(), first);
    QPointer<QWidget> firstView = m.callView();
    EXPECT_TRUE(m.inWindow(firstView));
    EXPECT_TRUE(m.window().isCallControllerVisible());

    // A second session replaces the call screen.
    const auto second = std::make_shared<CallSessionController>(nullptr, nullptr, m.clock);
    m.openSession(second);
    // Only one call screen lives at a time: the first view is deleted and the coordinator now
    // returns the second session.
    EXPECT_EQ(firstView, nullptr);
    ASSERT_NE(m.coordinator.callCoordinator(), nullptr);
    EXPECT_EQ(m.coordinator.callCoordinator()->callSessionController(), second);
    EXPECT_TRUE(m.inWindow(m.callView()));
    EXPECT_EQ(m.coordinator.loginCoordinator(), nullptr);
}

TEST(HVNMainCoordinator, HangUpWithSettingsOpenReturnsToAFreshSignIn) {
    Main m;
    QPointer<QWidget> before = m.signIn();
    m.openSession();
    // From a call that is not presentation-only, which is what the argument says.
    m.coordinator.didSelectSettingsFromCall(false);
    settle();
    ASSERT_TRUE(m.window().isSettingsControllerVisible());
    // A title left over from the call must not stay; the way back to sign-in sets it to "Orvo"
    // again.
    m.window().setWindowTitle("In a call");

    m.callView()->hangupButton()->click();
    // The second that passes here covers both waits: the view model's hang-up, due at 0 ms, and
    // the panel's slide.
    m.slide();
    EXPECT_EQ(m.coordinator.callCoordinator(), nullptr);
    EXPECT_FALSE(m.window().isSettingsControllerVisible());
    EXPECT_FALSE(m.window().isCallControllerVisible());
    // The sign-in screen from before the call was deleted, so the one shown now is new and has
    // nothing typed into it.
    EXPECT_EQ(before, nullptr);
    ASSERT_NE(m.coordinator.loginCoordinator(), nullptr);
    EXPECT_TRUE(m.inWindow(m.signIn()));
    EXPECT_EQ(m.window().windowTitle(), "Orvo");
    EXPECT_TRUE(m.coordinator.canHandleIncomingCall());
}

// Closing the panel keeps it: the next opening shows the same root and
// pages, with what was typed into them.
TEST(HVNMainCoordinator, SettingsKeepTheirPagesBetweenOpenings) {
    Main m;
    m.signIn()->settingsButton()->click();
    settle();
    // Held as a reference through all openings, so the settings coordinator itself has to survive
    // the closing of its panel.
    HVNSettingsCoordinator& settings = *m.coordinator.settingsCoordinator();
    const QPointer<QWidget> root = settings.rootViewController();
    const QPointer<QWidget> page = settings.mainSettingsViewController();
    // Twice, so a panel that survives one closing but is rebuilt at the next is caught as well.
    for (int i = 0; i < 2; ++i) {
        m.coordinator.didSelectCloseSettings();
        m.slide();
        settle();
        EXPECT_FALSE(m.window().isSettingsControllerVisible());
        ASSERT_TRUE(root);
        m.signIn()->settingsButton()->click();
        settle();
        EXPECT_EQ(settings.rootViewController(), root.data());
        EXPECT_EQ(settings.mainSettingsViewController(), page.data());
        EXPECT_TRUE(m.inWindow(root));
    }
}

TEST(HVNMainCoordinator, SettingsPagesAndLocks) {
    // The open step brings up the settings in some way; page is the one that must then be in
    // front. The two flags say whether the registration and the device pages accept input.
    struct Row {
        const char* name;
        std::function<void(Main&)> open;
        int page;
        bool registration;
        bool devices;
    };
    const auto settingsButton = [](Main& m) { m.signIn()->settingsButton()->click(); };
    const auto registrationButton = [](Main& m) { m.signIn()->registrationButton()->click(); };
    const auto close = [](Main& m) {
        m.coordinator.didSelectCloseSettings();
        m.slide();
    };
    const std::vector<Row> rows = {
        {"settings button", settingsButton, HVNSettingsCoordinator::General, true, true},
        {"registration button", registrationButton, HVNSettingsCoordinator::SipRegistration,
         true, true},
        {"settings button keeps the page shown last",
         [&](Main& m) {
             // The registration button picks a page, while the settings button leaves the choice
             // alone. After closing and reopening, the registration page is therefore still in
             // front.
             registrationButton(m);
             close(m);
             settingsButton(m);
         },
         HVNSettingsCoordinator::SipRegistration, true, true},
        {"the window's settings item keeps it too",
         [&](Main& m) {
             settingsButton(m);
             m.coordinator.settingsCoordinator()->setControllerType(HVNSettingsCoordinator::Support);
             close(m);
             m.coordinator.didSelectSettings();
         },
         HVNSettingsCoordinator::Support, true, true},
        {"reopened while it slides out",
         [&](Main& m) {
             // The panel is asked for again before its slide has finished. When the clock then
             // moves past the slide, the end of the first closing must not hide the reopened
             // panel.
             registrationButton(m);
             m.coordinator.didSelectCloseSettings();
             settingsButton(m);
             m.slide();
         },
         HVNSettingsCoordinator::SipRegistration, true, true},
        {"from a call",
         [](Main& m) {
             m.openSession();
             m.coordinator.didSelectSettingsFromCall(false);
         },
         HVNSettingsCoordinator::General, false, true},
        {"from a presentation-only call",
         [](Main& m) {
             // The flag for a presentation-only call locks the device page on top of the
             // registration page, which any call locks.
             m.openSession();
             m.coordinator.didSelectSettingsFromCall(true);
         },
         HVNSettingsCoordinator::General, false, false},
        {"from a call after the registration page",
         [&](Main& m) {
             // The page chosen on the sign-in screen is kept into the call, but its input is now
             // locked: which page is shown and whether it can be changed are separate matters.
             registrationButton(m);
             m.openSession();
             m.slide();
             m.coordinator.didSelectSettingsFromCall(false);
         },
         HVNSettingsCoordinator::SipRegistration, false, true},
        {"the sign-in screen unlocks after a call",
         [&](Main& m) {
             // Both pages are locked when the call ends, and opening the settings from the sign-in
             // screen has to unlock both.
             m.openSession();
             m.coordinator.didSelectSettingsFromCall(true);
             m.callView()->hangupButton()->click();
             m.slide();
             settingsButton(m);
         },
         HVNSettingsCoordinator::General, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Main m;
        row.open(m);
        settle();
        auto* view = m.settingsView();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(m.window().isSettingsControllerVisible());
        EXPECT_TRUE(m.inWindow(view));
        HVNSettingsCoordinator& settings = *m.coordinator.settingsCoordinator();
        // The widget in front and the type number are kept separately, so both are compared with
        // the row.
        EXPECT_EQ(view->currentViewController(), settings.pageOfType(row.page));
        EXPECT_EQ(view->settingsType(), row.page);
        ASSERT_TRUE(settings.registrationSettingsViewModel());
        EXPECT_EQ(settings.registrationSettingsViewModel()->isInputEnabled(), row.registration);
        // The page comes back as a more general type; a null result would mean that a different
        // kind of page sits there.
        auto* registration = dynamic_cast<HVNRegistrationSettingsViewController*>(
            settings.registrationSettingsViewController());
        ASSERT_NE(registration, nullptr);
        // The lock is checked twice, in the view model and in the view that shows it, so a change
        // that never reaches the page is noticed.
        EXPECT_EQ(registration->mainContainerController()->isRegistrationEnabled(),
                  row.registration);
        ASSERT_TRUE(settings.deviceSettingsViewModel());
        EXPECT_EQ(settings.deviceSettingsViewModel()->isInputEnabled(), row.devices);
    }
}

TEST(HVNMainCoordinator, AboutAndLicenceWindows) {
    struct Window {
        const char* name;
        std::function<void(HVNMainCoordinator&)> open;
        // Returns null once the window's coordinator is gone, which is how the test sees that
        // closing has ended it.
        std::function<ShellWindowHost*(HVNMainCoordinator&)> host;
        std::function<QPushButton*(HVNMainCoordinator&)> closeButton;
    };
    const std::vector<Window> windows = {
        {"About", [](HVNMainCoordinator& c) { c.didSelectAboutScreen(); },
         [](HVNMainCoordinator& c) -> ShellWindowHost* {
             return c.aboutCoordinator() ? c.aboutCoordinator()->rootWindowController() : nullptr;
         },
         [](HVNMainCoordinator& c) {
             return c.aboutCoordinator()
                 ->rootWindowController()
                 ->aboutViewController()
                 ->closeButton();
         }},
        {"licence", [](HVNMainCoordinator& c) { c.didSelectEULAScreen(); },
         [](HVNMainCoordinator& c) -> ShellWindowHost* {
             return c.eulaCoordinator() ? c.eulaCoordinator()->rootWindowController() : nullptr;
         },
         [](HVNMainCoordinator& c) {
             return c.eulaCoordinator()
                 ->rootWindowController()
                 ->eulaViewController()
                 ->closeButton();
         }},
    };
    struct Row {
        const char* name;
        bool inCall;
        bool byCloseButton;
        bool messageViewStays;
    };
    // The close button during a call closes the window too (the message
    // view goes with it).
    const Row rows[] = {
        {"close button", false, true, true},
        {"close button during a call", true, true, false},
        {"window closed", false, false, true},
        {"window closed during a call", true, false, true},
    };
    // Two windows times four rows, each with a new Main: eight runs.
    for (const auto& w : windows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(w.name) + ": " + row.name);
            Main m;
            if (row.inCall)
                m.openSession();
            // Stands in for whatever message the main window shows. The closing of a separate
            // window removes it in just one of the four rows.
            QPointer<QWidget> message = new QLabel("message");
            m.window().showMessageViewController(message);

            // Asked twice: the same window, in front.
            w.open(m.coordinator);
            auto* host = w.host(m.coordinator);
            ASSERT_NE(host, nullptr);
            QPointer<QWidget> shown = host->window();
            // Moved away from where it opened, so the second request is seen to leave the window
            // in place. A rebuilt or newly positioned window would not be at 40, 50.
            shown->move(40, 50);
            w.open(m.coordinator);
            settle();
            EXPECT_EQ(w.host(m.coordinator), host);
            EXPECT_TRUE(shown->isVisible());
            EXPECT_EQ(shown->pos(), QPoint(40, 50));

            if (row.byCloseButton)
                w.closeButton(m.coordinator)->click();
            else
                shown->close();
            settle();
            EXPECT_EQ(w.host(m.coordinator), nullptr);
            // Closing may delete the window or only hide it; either is accepted, as long as it is
            // not on the screen.
            EXPECT_TRUE(shown.isNull() || !shown->isVisible());
            EXPECT_EQ(m.window().isMessageViewControllerVisible(), row.messageViewStays);

            // A new request opens a new window.
            w.open(m.coordinator);
            // Shows that closing left nothing behind that would stop the next opening.
            ASSERT_NE(w.host(m.coordinator), nullptr);
            EXPECT_TRUE(w.host(m.coordinator)->window()->isVisible());
        }
    }
}

TEST(HVNMainCoordinator, CloseButtonAsksTheDelegateAndKeepsTheWindow) {
    Main m;
    // close() returns false when the window refuses the close event.
    EXPECT_FALSE(m.window().close());
    EXPECT_TRUE(m.window().isVisible());
    // Comparing the whole list also shows that the delegate was asked exactly once.
    EXPECT_EQ(m.app.heard, std::vector<std::string>{"last window closed"});
}

TEST(HVNMainCoordinator, DelegateHearsTheLeaveAnswerAndTheUpdateButton) {
    Main m;
    m.coordinator.mainViewModel()->didSelectAnswerForLeaveConversation(true);
    m.coordinator.mainViewModel()->didSelectAnswerForLeaveConversation(false);
    // Looked up by object name, so renaming the button in the window breaks this lookup.
    auto* update = m.window().findChild<QPushButton*>("updateButton");
    ASSERT_NE(update, nullptr);
    EXPECT_FALSE(update->isVisible());
    m.coordinator.softwareUpdateAvailableStatusChanged(true);
    EXPECT_TRUE(update->isVisible());
    // Clicked while the update is on offer; the button hides again as soon as the status is
    // withdrawn.
    update->click();
    m.coordinator.softwareUpdateAvailableStatusChanged(false);
    EXPECT_FALSE(update->isVisible());
    // All answers land in one list, so their order is checked along with the values.
    EXPECT_EQ(m.app.heard, (std::vector<std::string>{"leave", "stay", "update"}));
}

TEST(HVNMainCoordinator, IncomingCallAnswersByCallScreen) {
    struct Row {
        const char* name;
        bool callScreen;
        // Expected for canHandleIncomingCall(): true in both rows, since a call screen alone does
        // not block a new call. A connected call does, as the baresip test shows.
        bool canHandle;
        bool secondary;
    };
    const Row rows[] = {
        {"no call screen", false, true, false},
        // A session not yet up counts as finished, and allows no second call.
        {"call screen of a call not up", true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Main m;
        if (row.callScreen)
            m.openSession();
        EXPECT_EQ(m.coordinator.canHandleIncomingCall(), row.canHandle);
        EXPECT_EQ(m.coordinator.allowsSecondaryCall(), row.secondary);
        // Both stay false in either row: neither a call screen over no session nor a sign-in
        // screen is a call.
        EXPECT_FALSE(m.coordinator.isInCall());
        EXPECT_FALSE(m.coordinator.isHasIncomingCall());
    }
}

TEST(HVNMainCoordinator, ARejectedIncomingCallReturnsToTheSignInScreen) {
    Main m;
    // Makes sure the sign-in screen was up before, so that its absence below comes from the
    // incoming call.
    ASSERT_TRUE(m.inWindow(m.signIn()));
    // The incoming-call view takes the sign-in screen's place.
    m.window().showIncomingCallDialog("caller@example.org", false);
    settle();
    EXPECT_FALSE(m.inWindow(m.signIn()));
    m.coordinator.didRejectIncomingCall();
    settle();
    EXPECT_TRUE(m.inWindow(m.signIn()));
    // The window must return to the sign-in width as well as to the sign-in screen.
    EXPECT_EQ(m.window().width(), kSignInWindowWidth);
}

TEST(HVNMainCoordinator, APreviewCameraChangeTakesTheBackgroundEffectOfItsSettings) {
    const struct {
        // Each row turns on just one of the two effects, so the row's text names the one that must
        // be applied.
        bool blur, image;
        const char* effect;
    } rows[] = {
        {true, false, "blur"},
        {false, true, "background "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.effect);
        Main m;
        // The picture is never created; the test follows its path and not its contents.
        const QString picture = m.dir.filePath("beach.png");
        m.settings.setBlurBackgroundEnabled(row.blur);
        m.settings.setBackgroundImageEnabled(row.image);
        m.settings.setBackgroundImageFileURL(QUrl::fromLocalFile(picture));
        auto service = std::make_shared<test::FakeService>();
        service->blurSupported = true;
        VideoPreviewCoordinator::Environment environment;
        environment.mediaControls.service = service;
        // Has to be set before the preview opens, because the preview is built with it.
        m.coordinator.setVideoPreviewEnvironment(environment);
        m.coordinator.didSelectShowPreview();
        settle();
        ASSERT_NE(m.coordinator.videoPreviewCoordinator(), nullptr);
        auto* panel = qobject_cast<MediaControlsViewController*>(
            m.coordinator.videoPreviewCoordinator()->rootViewController()->accessoryView());
        ASSERT_NE(panel, nullptr);

        // The listing waits on the coordinator's clock.
        m.clock.advance(MediaControlsViewModel::kListingDelay);
        // Exactly one listing may be waiting. With none, taking the front below would read an
        // empty list.
        ASSERT_EQ(service->pending.size(), 1u);
        const test::Device one("cam-1", "Camera 1"), two("cam-2", "Camera 2");
        // Takes the callback out and leaves the list empty, so the test decides when the listing
        // is answered.
        const auto listed = std::exchange(service->pending, {}).front();
        listed(nullptr, {}, nullptr, {}, one.view(), {one.view(), two.view()}, true, 50, true, 50);
        // Throws away what the listing itself made the service do. What take() returns below then
        // comes from the camera change alone.
        service->take();
        HVNPopUpButton& cameras = *panel->videoDevicePopupButtonView()->popUpButton();
        cameras.setCurrentIndex(1);
        // Setting the index from code does not emit activated(), which Qt keeps for the user's
        // choice, so the test emits it itself. Index 1 is "cam-2", the second of the two listed.
        emit cameras.activated(1);
        // The image row's text ends in a space because the path is added to it: "background "
        // followed by the full path of beach.png. The blur row is used as it stands.
        const QString effect = row.image ? row.effect + picture : QString(row.effect);
        // The order counts: the camera is switched, then stored, and the effect is applied last,
        // to the new camera.
        EXPECT_EQ(service->take(),
                  (std::vector<QString>{"camera cam-2", "stored camera cam-2", effect}));
    }
}

TEST(HVNMainCoordinator, StopEndsTheCallScreenAndALaterStartKeepsTheWindow) {
    Main m;
    // Opened first, so stop() is tried after a session that already replaced a preview.
    m.coordinator.didSelectShowPreview();
    m.openSession();
    auto* window = m.coordinator.mainWindowController();
    m.coordinator.stop();
    settle();
    EXPECT_EQ(m.coordinator.callCoordinator(), nullptr);
    EXPECT_FALSE(window->isCallControllerVisible());
    // Stopping does not leave an empty window: the sign-in screen is back before start() is called
    // again.
    EXPECT_TRUE(m.inWindow(m.signIn()));
    m.coordinator.start();
    // The later start finds the window and its screen in place and goes on with them.
    EXPECT_EQ(m.coordinator.mainWindowController(), window);
    EXPECT_TRUE(m.inWindow(m.signIn()));
}

TEST(HVNMainCoordinator, StatisticsWindowIsMadeOnceAndBroughtBack) {
    Main m;
    m.coordinator.mainViewModel()->didPressStatisticsKeyboardShortcut();
    auto* statistics = m.coordinator.statisticsCoordinator();
    ASSERT_NE(statistics, nullptr);
    QPointer<StatisticsWindow> shown = statistics->window();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    // Hidden, not closed, so the second press has a window to bring back.
    shown->hide();
    m.coordinator.mainViewModel()->didPressStatisticsKeyboardShortcut();
    EXPECT_EQ(m.coordinator.statisticsCoordinator(), statistics);
    EXPECT_EQ(statistics->window(), shown);
    EXPECT_TRUE(shown->isVisible());
    // Two presses give 2, so the first opening counts as well.
    EXPECT_EQ(shown->viewModel().reopenedCount(), 2);
}

// A launch request the call-center controller broadcasts reaches the sign-in
// screen, which dials it; none is dialled while the call screen is up.
TEST(HVNMainCoordinator, LaunchRequestsReachTheSignInScreen) {
    // Takes the recording dialler, so joining adds an address to a list and no call begins.
    Main m(true);
    const auto request =
        ZVLaunchParametersUtils::parseURLString("sip:7001@meet.example;fromuser=Ann");
    ASSERT_NE(request, nullptr);
    m.center.handleLaunchingParameters(request);
    settle();
    // It asks first.
    EXPECT_TRUE(m.dialler->dialled.empty());
    ASSERT_TRUE(joinLaunchQuestion(m.signIn()));
    EXPECT_EQ(m.dialler->dialled, std::vector<QString>{"7001@meet.example"});
    EXPECT_EQ(m.signIn()->addressField()->text(), "7001@meet.example");

    // The dialler starts no call, so the call screen has to be brought up by hand.
    m.openSession();
    m.clock.advance(2s);
    m.center.handleLaunchingParameters(request);
    settle();
    // Still the one address from before: with the call screen up, no sign-in screen was there to
    // take the request.
    EXPECT_EQ(m.dialler->dialled.size(), 1u);
}

// Without a call center nothing is placed; without a name none is offered.
TEST(HVNMainCoordinator, SignInPortWithoutACallCenter) {
    // The call center is fetched through a function at the time of need, and here that function
    // finds none. The name is fetched the same way and is empty.
    const auto port = signInCallCenter(
        nullptr, [] { return static_cast<ZVCallCenter*>(nullptr); }, [] { return QString(); });
    EXPECT_EQ(port->networkStatus(), 0);
    // An empty name counts as no name, so the result has no value rather than an empty string.
    EXPECT_EQ(port->sipServiceDisplayName(), std::nullopt);
    AppError error;
    // The error is filled in along with the false result, so the caller has something to show.
    EXPECT_FALSE(port->startCall({"Ann", "room@host", "", 0, false, false, false}, &error));
    EXPECT_EQ(error.domain, "ZVEngineErrorDomain");
    EXPECT_EQ(signInCallCenter(nullptr)->sipServiceDisplayName(), std::nullopt);
}

TEST(HVNMainCoordinator, JoinAddressWithPin) {
    // The PIN goes behind the user part, before the "@": "room@host" with 1234 gives
    // "room:1234@host". An address without "@" has no such place and stays "room", and without a
    // PIN nothing changes.
    const struct {
        const char* address;
        const char* pin;
        const char* dialled;
    } rows[] = {
        {"room@host", "", "room@host"},
        {"room@host", "1234", "room:1234@host"},
        {"room", "1234", "room"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(joinAddressWithPin(row.address, row.pin), row.dialled) << row.address;
}

// The caller's name names the dialled contact; the PIN travels only in its
// URI, and a missing name falls back to the URI without the PIN.
TEST(HVNMainCoordinator, JoinContactKeepsThePinInTheUriOnly) {
    const struct {
        const char* userName;
        const char* address;
        const char* pin;
        const char* name;
        const char* uri;
    } rows[] = {
        {"Ann", "bob@host", "1234", "Ann", "bob:1234@host"},
        {" Ann\t", " bob@host ", "", "Ann", "bob@host"},
        {"", "bob@host", "1234", "bob@host", "bob:1234@host"},
        {"", "sip:bob@127.0.0.1:5060", "42", "bob@127.0.0.1:5060", "sip:bob:42@127.0.0.1:5060"},
    };
    for (const auto& row : rows) {
        const auto contact = joinContact(row.userName, row.address, row.pin);
        ASSERT_TRUE(contact.has_value()) << row.address;
        EXPECT_EQ(contact->name(), row.name) << row.address;
        EXPECT_EQ(contact->uri(), row.uri) << row.address;
    }
    // Without an address there is nothing to dial, whatever name and PIN were given.
    EXPECT_FALSE(joinContact("Ann", "", "1234").has_value());
}

// The join button dials through a real engine's call center (to a closed
// port): the session's opening shows the call screen in place of the
// sign-in screen; its hang-up button brings a fresh sign-in screen back.
TEST(HVNMainCoordinator, JoinButtonDialsAndTheCallScreenFollows) {
    // Declared first and so destroyed last, after the shell that uses its calls.
    test::BridgeTestEngine engine("OrvoMainCoordinator");
    ASSERT_EQ(engine.error(), nullptr);
    const auto endpoint = engine.root()->endpoint();
    // The endpoint does not take calls at once, and dialling too early would fail for the wrong
    // reason.
    ASSERT_TRUE(test::waitUntil([&] { return endpoint->calls()->isNewCallAllowed(); }));
    Main m;
    // The engine's call center runs on this clock and the shell on m.clock, so moving the shell's
    // clock does not set off timers of the call center.
    ManualAppClock clock;
    auto center = std::make_unique<ZVCallCenter>(endpoint, nullptr, clock);
    m.center.setupWithCallCenter(center.get(), nullptr);
    m.coordinator.setSignInCallCenter(signInCallCenter(
        &m.center, [&] { return center.get(); }, [] { return QString(); }));
    // A sign-in screen made from here on dials through it.
    m.openSession();
    // The first sign-in screen was made before the call center was set. Going through a call and
    // back replaces it with one that has it.
    m.hangUp();
    ASSERT_NE(m.signIn(), nullptr);

    QPointer<QWidget> signIn = m.signIn();
    m.signIn()->setUserNameText("Ann");
    m.signIn()->addressField()->setText("bob@127.0.0.1:9");
    m.signIn()->joinButton()->click();
    const auto session = m.center.callSessionController();
    // The session is there as soon as the button returns, while the call screen comes later
    // through events and has to be waited for.
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->session()->remoteURL(), "sip:bob@127.0.0.1:9");
    ASSERT_TRUE(test::waitUntil([&] { return m.coordinator.callCoordinator() != nullptr; }));
    settle();
    EXPECT_TRUE(m.inWindow(m.callView()));
    EXPECT_EQ(m.coordinator.loginCoordinator(), nullptr);
    EXPECT_EQ(signIn, nullptr);

    m.hangUp();
    EXPECT_EQ(m.coordinator.callCoordinator(), nullptr);
    EXPECT_TRUE(m.inWindow(m.signIn()));
    // Gone before the queue is drained, so that what its end posts to the executor is run too.
    center.reset();
    // What the engine posted for the ended call runs before the engine goes.
    test::drainPosted(*engine.executor());
}

// The quit path against baresip: a ringing call shows the incoming-call
// view and stop() declines it (603 at baresip); an answered call is a call
// in progress (no new call handled, a second one may switch) and stop()
// ends it (baresip hears the hang-up) and brings the sign-in screen back.
class HVNMainCoordinatorBaresipRealPeer : public test::BridgeBaresipFixture {
protected:
    // The main coordinator over the engine's call center; its sign-in
    // screen dials through it.
    void startMain() {
        // Uses the engine's clock, not the shell's; clockUntil() moves the shell's clock alone.
        engineCenter = std::make_unique<ZVCallCenter>(endpoint, nullptr, engineClock);
        shell = std::make_unique<Main>();
        shell->center.setupWithCallCenter(engineCenter.get(), nullptr);
        // The lambda reads the member when it is called, so it follows engineCenter and keeps no
        // pointer of its own.
        shell->coordinator.setSignInCallCenter(signInCallCenter(
            &shell->center, [this] { return engineCenter.get(); }, [] { return QString("Me"); }));
        // A sign-in screen made from here on dials it.
        shell->openSession();
        // Ends the session opened above and leaves the new sign-in screen, which the tests dial
        // from.
        shell->hangUp();
        ASSERT_NE(shell->signIn(), nullptr);
    }
    void TearDown() override {
        // The shell points to the call center, and the call center uses the engine of the base
        // fixture, so they are taken down in that order. Left to the members' own destruction,
        // both would go after the base had already torn down.
        shell.reset();
        engineCenter.reset();
        test::BridgeBaresipFixture::TearDown();
    }
    bool rings() {
        // Asks baresip in slices of 20 ms, so the local event loop keeps running in between and
        // can send what the call needs. One long wait would hold it up.
        return test::waitUntil(
            [&] {
                return peer->WaitEvent("CALL_INCOMING", std::chrono::milliseconds(20)).type ==
                       "CALL_INCOMING";
            },
            kWaitMs);
    }
    // A launch request for baresip's address: the sign-in screen dials it,
    // baresip answers and the call screen shows the call.
    void launchAnsweredCall() {
        // The ASSERTs return from this method alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test as well.
        const auto request =
            ZVLaunchParametersUtils::parseURLString(QString::fromStdString(peerUri()));
        ASSERT_NE(request, nullptr);
        shell->center.handleLaunchingParameters(request);
        settle();
        ASSERT_TRUE(joinLaunchQuestion(shell->signIn()));
        ASSERT_TRUE(rings()) << logs();
        ASSERT_TRUE(peer->Accept().ok) << logs();
        // The far end's answer takes time to arrive; until it does, the call is not counted as in
        // progress.
        ASSERT_TRUE(test::waitUntil([&] { return shell->coordinator.isInCall(); }, kWaitMs))
            << logs();
        peerEvent("CALL_ESTABLISHED");
        settle();
        ASSERT_TRUE(shell->inWindow(shell->callView()));
    }
    // Runs the shell's clock until `done`.
    bool clockUntil(const std::function<bool()>& done) {
        return test::waitUntil(
            [&] {
                // Moves no time but runs what is due now. It is repeated each round because the
                // timer waited for may be set at any moment, by an event that has yet to arrive.
                shell->clock.advance(0ms);
                return done();
            },
            kWaitMs);
    }

    ManualAppClock engineClock;
    std::unique_ptr<ZVCallCenter> engineCenter;
    // Tests that call startMain() use this one; the other two build their own Main and leave it
    // null.
    std::unique_ptr<Main> shell;
};

TEST_F(HVNMainCoordinatorBaresipRealPeer, StopDeclinesTheRingingCallAndEndsTheCall) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startPeers("OrvoMainCoordinatorPeer"));
    ManualAppClock clock;
    auto center = std::make_unique<ZVCallCenter>(endpoint, nullptr, clock);
    auto m = std::make_unique<Main>();
    m->center.setupWithCallCenter(center.get(), nullptr);
    // The ringing as this side sees it: both the call state and the view have to be there, since
    // the view is used right after. The fixture's rings() asks baresip instead.
    const auto rings = [&] {
        return test::waitUntil(
            [&] {
                return m->coordinator.isHasIncomingCall() &&
                       m->window().incomingCallView() != nullptr;
            },
            kWaitMs);
    };

    ASSERT_TRUE(peer->Dial(ourUri()).ok) << logs();
    ASSERT_TRUE(rings()) << logs();
    // Ringing alone does not count as a call in progress.
    EXPECT_TRUE(m->coordinator.canHandleIncomingCall());
    m->coordinator.stop();
    // Checked without waiting: on this side the ringing call is gone when stop() returns.
    EXPECT_FALSE(m->coordinator.isHasIncomingCall());
    const auto declined = peerEvent("CALL_CLOSED");
    // The code tells a deliberate refusal apart from a call that merely timed out or was dropped.
    EXPECT_NE(declined.param.find("603"), std::string::npos) << declined.param;

    ASSERT_TRUE(peer->Dial(ourUri()).ok) << logs();
    ASSERT_TRUE(rings()) << logs();
    // The window returns the view as a plain widget; the cast reaches its answer buttons.
    auto* incoming = qobject_cast<HVNIncomingCallViewController*>(m->window().incomingCallView());
    ASSERT_NE(incoming, nullptr);
    // The answer goes on from the event loop.
    incoming->acceptAudioButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return m->coordinator.isInCall(); }, kWaitMs)) << logs();
    peerEvent("CALL_ESTABLISHED");
    settle();
    EXPECT_TRUE(m->inWindow(m->callView()));
    EXPECT_EQ(m->coordinator.loginCoordinator(), nullptr);
    // With a call up, a new one is not handled as a first call, but a second one may be switched
    // to.
    EXPECT_FALSE(m->coordinator.canHandleIncomingCall());
    EXPECT_TRUE(m->coordinator.allowsSecondaryCall());

    m->coordinator.stop();
    // Locally the call is over at once, and its controller is released. That baresip hears of it
    // takes a few turns of the event loop.
    EXPECT_FALSE(m->coordinator.isInCall());
    EXPECT_EQ(m->center.callSessionController(), nullptr);
    // The hang-up leaves through the event loop.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return peer->WaitEvent("CALL_CLOSED", std::chrono::milliseconds(20)).type ==
                   "CALL_CLOSED";
        },
        kWaitMs))
        << logs();
    EXPECT_EQ(m->coordinator.callCoordinator(), nullptr);
    settle();
    EXPECT_TRUE(m->inWindow(m->signIn()));
    // The shell goes before the call center it points to.
    m.reset();
    center.reset();
}

// A launch request after a call baresip turned down (486 Busy Here): the
// finished call's screen gives way to a sign-in screen, which dials again.
TEST_F(HVNMainCoordinatorBaresipRealPeer, ALaunchRequestAfterARejectedCallDialsAgain) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startPeers("OrvoMainCoordinatorRejected"));
    ManualAppClock clock;
    auto center = std::make_unique<ZVCallCenter>(endpoint, nullptr, clock);
    auto m = std::make_unique<Main>();
    m->center.setupWithCallCenter(center.get(), nullptr);
    m->coordinator.setSignInCallCenter(signInCallCenter(
        &m->center, [&] { return center.get(); }, [] { return QString("Me"); }));
    // A sign-in screen made from here on dials through it.
    m->openSession();
    // Replaces the sign-in screen made before the call center was set.
    m->hangUp();
    const auto rings = [&] {
        return test::waitUntil(
            [&] {
                return peer->WaitEvent("CALL_INCOMING", std::chrono::milliseconds(20)).type ==
                       "CALL_INCOMING";
            },
            kWaitMs);
    };
    const auto request = ZVLaunchParametersUtils::parseURLString(QString::fromStdString(peerUri()));
    ASSERT_NE(request, nullptr);

    m->center.handleLaunchingParameters(request);
    settle();
    ASSERT_TRUE(joinLaunchQuestion(m->signIn()));
    ASSERT_TRUE(rings()) << logs();
    // The call has not been answered yet, so hanging up refuses it; in the next test the same
    // command ends an answered call.
    ASSERT_TRUE(peer->Hangup().ok) << logs();
    // Ended: the call screen's session finished, or its controller already
    // released (which can come first under load).
    const auto finished = [&] {
        const auto* call = m->coordinator.callCoordinator();
        if (!call) {
            return false;
        }
        const auto session = call->callSessionController();
        // A released session controller counts as ended too. The inner session is checked first,
        // because a controller can exist without one.
        return !session || (session->session() && session->session()->isCallFinished());
    };
    ASSERT_TRUE(test::waitUntil(finished, kWaitMs)) << logs();
    settle();
    // The refusal's error now takes the window to the sign-in screen at once
    // (a call screen left after a finished call is the other way here).
    const bool signInShown = m->coordinator.loginCoordinator() != nullptr;
    // Noted in the test's results and not checked, since either screen is accepted at this point.
    RecordProperty("sign_in_before_the_request", signInShown ? 1 : 0);

    // Time passes on the shell's clock before the same request is sent a second time.
    m->clock.advance(2s);
    m->center.handleLaunchingParameters(request);
    settle();
    // If the finished call's screen was still up, the request itself must have replaced it with a
    // sign-in screen by now, or there would be no question to answer.
    EXPECT_TRUE(joinLaunchQuestion(m->signIn()));
    EXPECT_TRUE(rings()) << logs();
    settle();
    EXPECT_TRUE(m->inWindow(m->callView()));
    ASSERT_TRUE(peer->Hangup().ok) << logs();
    ASSERT_TRUE(test::waitUntil(finished, kWaitMs)) << logs();
    // Shell first, then the call center it was set up with, both before the fixture's engine goes.
    m.reset();
    center.reset();
}

// A launch request after a call baresip answered and then ended (BYE, no
// error): the call screen gives way to the sign-in screen once the call view
// model's hang-up has run on the shell's clock, and the request dials again.
TEST_F(HVNMainCoordinatorBaresipRealPeer, ALaunchRequestAfterACallEndedByTheFarEndDialsAgain) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startPeers("OrvoMainCoordinatorBye"));
    ASSERT_NO_FATAL_FAILURE(startMain());
    ASSERT_NO_FATAL_FAILURE(launchAnsweredCall());
    // Kept from before the hang-up, because the view it came from is gone when isCallEnded() is
    // read.
    const auto model = shell->callView()->viewModel();

    ASSERT_TRUE(peer->Hangup().ok) << logs();
    // Waiting alone would not do: the screen goes through a hang-up timed on the shell's clock,
    // which stands still unless it is moved.
    ASSERT_TRUE(clockUntil([&] { return shell->coordinator.callCoordinator() == nullptr; }))
        << logs();
    settle();
    EXPECT_TRUE(model->isCallEnded());
    EXPECT_TRUE(shell->inWindow(shell->signIn()));
    EXPECT_TRUE(shell->coordinator.canHandleIncomingCall());

    shell->clock.advance(2s);
    // The whole path again: question, dialling, ringing, answer and call screen. Anything the
    // first call left behind would stop it somewhere along the way.
    ASSERT_NO_FATAL_FAILURE(launchAnsweredCall());
    ASSERT_TRUE(peer->Hangup().ok) << logs();
    // Waits until the second call's controller is released too, so the fixture is not torn down in
    // the middle of a call.
    EXPECT_TRUE(clockUntil([&] { return shell->center.callSessionController() == nullptr; }))
        << logs();
}

// The call screen's hang-up button ends the call at the far end, then the
// screen goes. The events the press leaves are handled before the shell's
// clock runs the view model's hang-up, as a Qt loop handles posted events
// before a zero timer.
TEST_F(HVNMainCoordinatorBaresipRealPeer, TheHangupButtonEndsTheCallAtTheFarEnd) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(startPeers("OrvoMainCoordinatorHangup"));
    ASSERT_NO_FATAL_FAILURE(startMain());
    ASSERT_NO_FATAL_FAILURE(launchAnsweredCall());

    shell->callView()->hangupButton()->click();
    // Here the events run before the clock moves; hangUp() in Main moves the clock straight after
    // the click and would not show this order.
    settle();
    EXPECT_TRUE(clockUntil([&] { return shell->coordinator.callCoordinator() == nullptr; }));
    settle();
    EXPECT_TRUE(shell->inWindow(shell->signIn()));
    // The local screen may be gone before the far end hears anything, so the end of the call is
    // checked at baresip as well.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return peer->WaitEvent("CALL_CLOSED", std::chrono::milliseconds(20)).type ==
                   "CALL_CLOSED";
        },
        kWaitMs))
        << logs();
    // The session controller can outlast the call screen, so its release is waited for separately.
    EXPECT_TRUE(clockUntil([&] { return shell->center.callSessionController() == nullptr; }));
}

}  // namespace
}  // namespace orvo
