// The root coordinator: brings the controllers up in order (again after
// wake, reusing them), starts the engine after the main window's first
// paint (or kEngineStartPaintWait without one), decides whether quitting
// needs the leave-conversation dialog, shuts down with the engine
// terminated last, stops the screens at sleep with the engine kept, and
// mutes the camera of a running call while the screen is locked. GUI
// thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "App/Bridge/SoftwareUpdateController.h"
#include "App/Shell/HVNMainCoordinator.h"
#include "Core/Base/AppError.h"

class QWidget;

namespace orvo {

class AppClock;
class AppMediaEngineController;
class AppSettings;
class CallCenterController;
class CallSessionController;
class CrashReportController;
class CustomURLHandlingController;
class DisplaySleepInhibitor;
class GuiExecutor;
class LocalizationManager;
class RegistrationController;
class RemoteDialServiceController;
class SoftwareUpdater;
class ZVFeedbackManager;

// What start-up asks of the main coordinator (the program's is the main
// coordinator itself; tests give a double).
class AppCoordinator;

class MainCoordinatorPort {
public:
    struct Parts {
        CallCenterController* callCenterController = nullptr;
        RegistrationController* registrationController = nullptr;
        AppSettings* appSettings = nullptr;
        ZVFeedbackManager* feedbackManager = nullptr;
        LocalizationManager* localizationManager = nullptr;
        AppCoordinator* delegate = nullptr;
        GuiExecutor* executor = nullptr;
    };
    virtual ~MainCoordinatorPort() = default;
    // Given before each start.
    virtual void setParts(const Parts& parts) = 0;
    virtual void setFeedbackManager(ZVFeedbackManager* manager) = 0;
    virtual void setSoftwareUpdateController(SoftwareUpdateController* controller) = 0;
    // Makes and shows the main window the first time only.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void showMainWindow() = 0;
    virtual bool isInCall() const = 0;
    virtual bool isHasIncomingCall() const = 0;
    virtual void softwareUpdateAvailableStatusChanged(bool available) = 0;
    // Null before the first start.
    virtual QWidget* mainWindow() const = 0;
};

// How long the engine start waits for the main window's first paint: a
// window that is not exposed (covered, on another desktop) gets none.
inline constexpr std::chrono::milliseconds kEngineStartPaintWait{1000};

// The running call as a screen lock acts on it.
class LockableCall {
public:
    virtual ~LockableCall() = default;
    // The same for every handle on one call.
    virtual const void* identity() const = 0;
    virtual bool isOutgoingPresentationActive() const = 0;
    virtual void stopOutgoingPresentation() = 0;
    virtual bool isVideoMuted() const = 0;
    virtual void setVideoMuted(bool muted) = 0;
};

class AppCoordinator final : public QObject,
                             public HVNMainCoordinatorDelegate,
                             public SoftwareUpdateControllerDelegate {
    Q_OBJECT

public:
    // What the coordinator takes from the program (tests give their own).
    struct Environment {
        GuiExecutor* executor = nullptr;               // required
        AppClock* clock = nullptr;                     // required; outlives the engine
        AppSettings* settings = nullptr;               // none: the shared settings
        ZVFeedbackManager* feedbackManager = nullptr;  // none: the shared manager
        // The crash reporting's cache folder (empty: the application's).
        QString cacheFolder;
        // Required: the main coordinator.
        std::function<std::unique_ptr<MainCoordinatorPort>()> makeMainCoordinator;
        // The updater the software-update controller drives (none: one over
        // the settings and the clock).
        std::function<SoftwareUpdater*()> makeSoftwareUpdater;
        // Configures the remote-dial controller once made (tests: a free port).
        std::function<void(RemoteDialServiceController&)> configureRemoteDial;
        // The confirmation of leaving a call (none: the modal dialog).
        std::function<bool()> leaveConversationDialog;
        // Shows an engine start error (none: AlertMessagesController).
        std::function<void(const AppError&)> showErrorAlert;
        // Asks the application to terminate (none: HVNApplication's).
        std::function<void()> terminateApplication;
        // The segmentation folder for the engine (none: the program's).
        std::optional<QString> frameworksPath;
        // The running call (none: the call center's open session).
        std::function<std::shared_ptr<LockableCall>()> runningCall;
        // Installs the signal handlers and the forced-quit marker (the
        // program: true; tests of one process: false).
        bool installCrashCapture = false;
    };

    explicit AppCoordinator(Environment environment, QObject* parent = nullptr);
    ~AppCoordinator() override;

    void start();
    void stop();
    void performStop(std::function<void()> finished = {});
    void performMediaEngineStop();
    void willSleep(std::function<void()> finished = {}) { performStop(std::move(finished)); }
    void didWake() { start(); }
    void setScreenLocked(bool locked);

    // true: terminate now; false: cancel.
    bool applicationShouldTerminate() { return applicationShouldTerminateAndAskIfNeed(true); }
    bool applicationShouldTerminateAndAskIfNeed(bool ask);
    // true when the user confirms, or when the question settled itself while
    // it was open (the call ended, or a signal decided the quit).
    bool showLeaveConversationModalDialog();
    // SIGTERM or SIGINT: a decided quit, asked of nobody (there may be no one
    // to answer): the call ends, then the application. An open leave dialog
    // is settled as confirmed and its quit goes on.
    void quitRequestedBySignal();
    void didSelectQuitApplication();
    void performTerminateApp();
    void showMainWindow();
    void checkForUpdates(QObject* sender);

    // HVNMainCoordinatorDelegate
    void mainCoordinatorDidSelectAnswerForLeaveConversation(bool leave) override;
    bool handleLastWindowClosed() override;
    void mainCoordinatorDidSelectAppUpdate() override { checkForUpdates(nullptr); }

    // SoftwareUpdateControllerDelegate
    void softwareUpdaterDidFindValidUpdate() override;
    void softwareUpdaterDidNotFindUpdate() override;

    // What start made (null before).
    MainCoordinatorPort* mainCoordinator() const { return mainCoordinator_.get(); }
    AppMediaEngineController* mediaEngineController() const { return mediaEngineController_.get(); }
    CallCenterController* callCenterController() const { return callCenterController_.get(); }
    RegistrationController* registrationController() const { return registrationController_.get(); }
    CustomURLHandlingController* customURLHandlingController() const {
        return customURLHandlingController_.get();
    }
    RemoteDialServiceController* remoteDialServiceController() const {
        return remoteDialServiceController_.get();
    }
    SoftwareUpdateController* softwareUpdateController() const {
        return softwareUpdateController_.get();
    }
    LocalizationManager* localizationManager() const { return localizationManager_.get(); }
    CrashReportController* crashReportController() const { return crashReportController_.get(); }
    bool shouldTerminateMediaEngine() const { return shouldTerminateMediaEngine_; }
    bool isMutedVideoViaScreenLock() const { return isMutedVideoViaScreenLock_; }
    // Whether the engine step of the last start is still to run.
    bool isEngineStepPending() const { return engineStepPending_; }

private:
    AppSettings& settings() const;
    ZVFeedbackManager& feedbackManager() const;
    void scheduleEngineStep();
    void runEngineStep();
    void showEngineStartError(const AppError& error);
    void terminateApplication();
    std::shared_ptr<LockableCall> runningCall() const;
    bool hasCallOrIncomingCall() const;
    void settleLeaveDialog();

    Environment env_;
    bool isMutedVideoViaScreenLock_ = false;
    bool shouldTerminateMediaEngine_ = false;
    // Sleep steps posted and not yet run.
    int pendingStopSteps_ = 0;
    bool engineStepPending_ = false;
    bool firstPaintSeen_ = false;
    bool waitingForFirstPaint_ = false;
    bool engineCallbacksInstalled_ = false;
    // The call whose camera the lock muted.
    const void* mutedCall_ = nullptr;
    // While the leave dialog is open: whether its question settled, and
    // what closes the dialog's window (none for a test's dialog).
    bool leaveDialogOpen_ = false;
    bool leaveDialogSettled_ = false;
    std::function<void()> closeLeaveDialog_;

    std::unique_ptr<CrashReportController> crashReportController_;
    std::unique_ptr<RemoteDialServiceController> remoteDialServiceController_;
    std::unique_ptr<CustomURLHandlingController> customURLHandlingController_;
    std::unique_ptr<LocalizationManager> localizationManager_;
    std::unique_ptr<CallCenterController> callCenterController_;
    std::unique_ptr<RegistrationController> registrationController_;
    std::unique_ptr<AppMediaEngineController> mediaEngineController_;
    std::unique_ptr<SoftwareUpdater> ownUpdater_;
    std::unique_ptr<SoftwareUpdateController> softwareUpdateController_;
    std::unique_ptr<MainCoordinatorPort> mainCoordinator_;
};

// The program's main coordinator behind the port.
class HVNMainCoordinatorPort final : public MainCoordinatorPort {
public:
    // `clock` outlives it; `inhibitor` (may be null) keeps the display awake
    // during calls.
    HVNMainCoordinatorPort(AppClock& clock, DisplaySleepInhibitor* inhibitor);
    ~HVNMainCoordinatorPort() override;

    HVNMainCoordinator& coordinator() { return *coordinator_; }

    void setParts(const Parts& parts) override;
    void setFeedbackManager(ZVFeedbackManager* manager) override;
    void setSoftwareUpdateController(SoftwareUpdateController* controller) override;
    void start() override;
    void stop() override;
    void showMainWindow() override;
    bool isInCall() const override;
    bool isHasIncomingCall() const override;
    void softwareUpdateAvailableStatusChanged(bool available) override;
    QWidget* mainWindow() const override;

private:
    AppClock& clock_;
    std::unique_ptr<HVNMainCoordinator> coordinator_;
};

// Runs `work` once, on a later turn of the event loop, after the next paint
// of `widget` (its first, when it was just shown); without a widget on the
// next turn. Dropped when `context` is gone.
void afterFirstPaint(QWidget* widget, QObject* context, std::function<void()> work);

}  // namespace orvo
