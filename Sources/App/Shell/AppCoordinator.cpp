/*
 * Runs the application's life cycle on the GUI thread: start builds each controller once, wires
 * them together and leaves the engine for a later step, after the main window has had its chance
 * to paint. The quit paths set shouldTerminateMediaEngine_, and performMediaEngineStop reads it,
 * so the same stop code ends the engine on quit and leaves it running through sleep. Start and
 * stop steps may overlap; engineStepPending_, waitingForFirstPaint_ and pendingStopSteps_ keep an
 * engine start from running twice, after a stop, or ahead of a queued stop step. Quitting during a
 * call goes through the leave dialog, which the user, the end of the call or a signal can settle.
 * The port class passes requests on to the main coordinator and hands it the factories for its
 * call windows.
 */
#include "App/Shell/AppCoordinator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <utility>

#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/CrashReportController.h"
#include "App/Bridge/CustomURLHandlingController.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/LocalizationManager.h"
#include "App/Bridge/RemoteDialServiceController.h"
#include "App/Bridge/SharedTexts.h"
#include "App/Bridge/SignalExceptionHandler.h"
#include "App/Bridge/SoftwareUpdater.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "App/Bridge/ZVLogger.h"
#include "App/Shell/AppMediaEngineController.h"
#include "App/Shell/HVNApplication.h"
#include "Call/CallCenterController.h"
#include "Call/CallSessionController.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"
#include "ScreenSharing/SharePanelCoordinator.h"
#include "SignIn/HVNRegistrationInfoManager.h"
#include "SignIn/RegistrationController.h"
#include "Settings/BackgroundImageCoordinator.h"
#include "Settings/BackgroundImageFileManager.h"
#include "ScreenSharing/CallScreenSharingFactory.h"
#include "ScreenSharing/HVNAnnotationWindowController.h"
#include "ScreenSharing/SharePickerFactory.h"
#include "SignIn/SignInHooks.h"
#include "SignIn/ZVLoginData.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

// How often an open leave dialog looks whether its call is still there.
constexpr std::chrono::milliseconds kLeaveDialogCallCheckInterval{250};

QString isMainThreadText() {
    return QStringLiteral("isMainThread = ") +
           (isGuiThread() ? QStringLiteral("YES") : QStringLiteral("NO"));
}

// One-shot event filter owned by the widget it watches. If the widget is destroyed before it
// paints, the filter goes with it and the work does not run, so a caller that must go on needs a
// second trigger, as scheduleEngineStep has with its timer.
class FirstPaintFilter final : public QObject {
public:
    FirstPaintFilter(QWidget* widget, QObject* context, std::function<void()> work)
        : QObject(widget), context_(context), work_(std::move(work)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An event filter sees the paint before the widget handles it, so the work is queued here
        // and not called directly. fired_ limits it to one run even if more paints arrive before
        // the queued call.
        if (event->type() == QEvent::Paint && !fired_) {
            fired_ = true;
            watched->removeEventFilter(this);
            // After the paint has reached the screen.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // The context may have been destroyed between the paint and this turn; the
                    // QPointer is null then and the work is skipped.
                    if (context_) {
                        work_();
                    }
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        // False lets the event go on to the widget, which still has to paint itself.
        return false;
    }

private:
    QPointer<QObject> context_;
    std::function<void()> work_;
    bool fired_ = false;
};

// Adapts a call session to what the screen lock needs. runningCall makes a new adapter each time,
// so identity is the address of the session, not of the adapter: the handle made at lock and the
// one made at unlock compare equal for the same session. The shared pointer keeps the session
// alive while a handle is in use.
class SessionCall final : public LockableCall {
public:
    explicit SessionCall(std::shared_ptr<CallSessionController> session)
        : session_(std::move(session)) {}
    const void* identity() const override { return session_.get(); }
    bool isOutgoingPresentationActive() const override {
        return session_->isOutgoingPresentationActive();
    }
    void stopOutgoingPresentation() override { session_->stopOutgoingPresentation(); }
    bool isVideoMuted() const override { return session_->isVideoMuted(); }
    void setVideoMuted(bool muted) override { session_->setVideoMuted(muted); }

private:
    std::shared_ptr<CallSessionController> session_;
};

}  // namespace

void afterFirstPaint(QWidget* widget, QObject* context, std::function<void()> work) {
    // Without a widget there is no paint to wait for. The call is queued on the context, so Qt
    // drops it if the context is destroyed first.
    if (widget == nullptr) {
        QMetaObject::invokeMethod(
            context, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
        return;
    }
    // No pointer is kept: the filter is a child of the widget and deletes itself after its work.
    new FirstPaintFilter(widget, context, std::move(work));
}

HVNMainCoordinatorPort::HVNMainCoordinatorPort(AppClock& clock, DisplaySleepInhibitor* inhibitor)
    : clock_(clock), coordinator_(std::make_unique<HVNMainCoordinator>(clock)) {
    coordinator_->setDisplaySleepInhibitor(inhibitor);
}

HVNMainCoordinatorPort::~HVNMainCoordinatorPort() = default;

// AppCoordinator::start calls this on each start, so after a wake the setters run again and the
// factories are replaced by new ones. The factories that need the executor or the settings
// dereference them, hence the null checks; without those parts the earlier factory, if one was
// set, stays.
void HVNMainCoordinatorPort::setParts(const Parts& parts) {
    coordinator_->setCallCenterController(parts.callCenterController);
    coordinator_->setRegistrationController(parts.registrationController);
    coordinator_->setAppSettings(parts.appSettings);
    coordinator_->setFeedbackManager(parts.feedbackManager);
    coordinator_->setLocalizationManager(parts.localizationManager);
    coordinator_->setGuiExecutor(parts.executor);
    // The call window's background panel.
    if (parts.appSettings != nullptr && parts.executor != nullptr) {
        coordinator_->setCallBackgroundImageFactory(
            makeBackgroundImageCoordinatorFactory(*parts.appSettings, *parts.executor));
    }
    // Each call window's window list and sharing controller, and the
    // overlay with its annotation over the shared area.
    if (parts.executor != nullptr) {
        coordinator_->setCallScreenSharingFactory(makeCallScreenSharingFactory(
            clock_, *parts.executor, makeAnnotationOverlayFactory(clock_, *parts.executor)));
        // The share picker over that window list and controller.
        coordinator_->setCallShareScreenFactory(makeSharePickerFactory(clock_, *parts.executor));
    }
    // The share panel of a call's outgoing presentation.
    coordinator_->setCallSharePanelFactory([] { return std::make_unique<SharePanelCoordinator>(); });
    // A null delegate leaves the one set before in place.
    if (parts.delegate != nullptr) {
        coordinator_->setDelegate(parts.delegate);
    }
}

void HVNMainCoordinatorPort::setFeedbackManager(ZVFeedbackManager* manager) {
    coordinator_->setFeedbackManager(manager);
}

void HVNMainCoordinatorPort::setSoftwareUpdateController(SoftwareUpdateController* controller) {
    coordinator_->setSoftwareUpdateController(controller);
}

void HVNMainCoordinatorPort::start() {
    coordinator_->start();
}

void HVNMainCoordinatorPort::stop() {
    coordinator_->stop();
}

void HVNMainCoordinatorPort::showMainWindow() {
    coordinator_->showMainWindow();
}

bool HVNMainCoordinatorPort::isInCall() const {
    return coordinator_->isInCall();
}

bool HVNMainCoordinatorPort::isHasIncomingCall() const {
    return coordinator_->isHasIncomingCall();
}

void HVNMainCoordinatorPort::softwareUpdateAvailableStatusChanged(bool available) {
    coordinator_->softwareUpdateAvailableStatusChanged(available);
}

// scheduleEngineStep watches this window for its first paint.
QWidget* HVNMainCoordinatorPort::mainWindow() const {
    return coordinator_->mainWindowController();
}

AppCoordinator::AppCoordinator(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // Q_ASSERT is compiled out when QT_NO_DEBUG is defined, so the caller has to supply these
    // three parts itself; start uses them without further checks.
    Q_ASSERT(env_.executor != nullptr && env_.clock != nullptr && env_.makeMainCoordinator);
}

AppCoordinator::~AppCoordinator() {
    // Members are destroyed in reverse order of declaration, so mainCoordinator_ goes before the
    // update controller. Clearing the delegate first keeps the update controller from calling back
    // into a coordinator that is being taken apart.
    if (softwareUpdateController_) {
        softwareUpdateController_->clearDelegate();
    }
}

AppSettings& AppCoordinator::settings() const {
    return env_.settings ? *env_.settings : AppSettings::sharedInstance();
}

ZVFeedbackManager& AppCoordinator::feedbackManager() const {
    return env_.feedbackManager ? *env_.feedbackManager : ZVFeedbackManager::sharedManager();
}

// Serves both the first launch and each wake. Parts are created under a null check and then
// started or wired unconditionally, because performStop has stopped several of them. The order
// matters: the later parts take pointers to the earlier ones, and the main coordinator starts
// after everything it was given exists.
void AppCoordinator::start() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, isMainThreadText());
    // A new run begins with no quit decided, so a sleep after this start keeps the engine and a
    // quit during a call asks again.
    shouldTerminateMediaEngine_ = false;
    ZVFeedbackManager& feedback = feedbackManager();
    feedback.start();

    if (!crashReportController_) {
        crashReportController_ = std::make_unique<CrashReportController>(
            env_.cacheFolder.isEmpty() ? applicationCacheFolder() : env_.cacheFolder);
        if (env_.installCrashCapture) {
            // The signals first, so the offered report finds backtrace.plist.
            crashReportController_->installSignalExceptionHandler(
                [this] { quitRequestedBySignal(); });
            crashReportController_->createSpecificAppHangsFile(
                [&feedback] { feedback.offerReportAfterAppHangs(); });
        }
    }
    crashReportController_->setup();

    AppSettings& appSettings = settings();
    if (!remoteDialServiceController_) {
        remoteDialServiceController_ =
            std::make_unique<RemoteDialServiceController>(*env_.executor, appSettings);
        // Runs once, before the controller's first start, so the configuration is in place by
        // then.
        if (env_.configureRemoteDial) {
            env_.configureRemoteDial(*remoteDialServiceController_);
        }
    }
    remoteDialServiceController_->start();

    if (!customURLHandlingController_) {
        customURLHandlingController_ =
            std::make_unique<CustomURLHandlingController>(*env_.executor);
    }
    customURLHandlingController_->start();

    if (!localizationManager_) {
        localizationManager_ = std::make_unique<LocalizationManager>(appSettings);
        // The translators go in before the main coordinator starts, so texts looked up while the
        // main window is being made are already translated.
        if (QCoreApplication* application = QCoreApplication::instance()) {
            localizationManager_->installTranslators(*application);
        }
    }

    // mediaEngineController_ stands for the whole group: the call center, the registration
    // controller and the engine controller are made together here. The unchecked dereference of
    // callCenterController_ below relies on that.
    if (!mediaEngineController_) {
        installSignInHooks(&feedback);
        callCenterController_ = std::make_unique<CallCenterController>(*env_.clock);
        callCenterController_->setInvitationBaseAddress(
            appSettings.invitationBaseAddress().value_or(QString()));
        callCenterController_->setLocalizationManager(localizationManager_.get());
        // The accounts in the settings, their passwords in the Keychain.
        RegistrationController::Parts registrationParts;
        registrationParts.infoStore = std::make_unique<HVNRegistrationInfoManager>(
            HVNRegistrationInfoManager::Services{&appSettings, nullptr, env_.clock});
        registrationController_ =
            std::make_unique<RegistrationController>(std::move(registrationParts));
        mediaEngineController_ =
            std::make_unique<AppMediaEngineController>(localizationManager_.get());
        mediaEngineController_->setAppSettings(&appSettings);
        mediaEngineController_->setClock(env_.clock);
        if (env_.frameworksPath) {
            mediaEngineController_->setFrameworksPath(*env_.frameworksPath);
        }
        // The hook is stored in the engine controller, so it holds a QPointer and does nothing
        // once the call center is gone. The settings are captured by reference and have to outlive
        // the hooks.
        QPointer<CallCenterController> callCenter = callCenterController_.get();
        mediaEngineController_->setHooks({[callCenter](ZVEngine& engine) {
                                              if (callCenter) {
                                                  callCenter->setupWithEngine(&engine);
                                              }
                                          },
                                          [&appSettings] {
                                              // The path is looked up each time the hook is
                                              // called, not once at start; with no image selected
                                              // it is an empty string.
                                              return BackgroundImageFileManager(appSettings)
                                                  .getSelectedBackgroundImagePath()
                                                  .value_or(QString());
                                          }});
    }

    CallCenterController& callCenter = *callCenterController_;
    callCenter.setAppSettings(&appSettings);
    callCenter.setCustomURLHandlingController(customURLHandlingController_.get());
    callCenter.setRemoteDialServiceController(remoteDialServiceController_.get());
    // Undoes the setIgnoreNotifications(true) of performStop; without this the call center would
    // stay told to ignore notifications after a wake.
    callCenter.setIgnoreNotifications(false);

    if (!mainCoordinator_) {
        mainCoordinator_ = env_.makeMainCoordinator();
    }
    // The values are matched to the fields of Parts by position, so a change to the order of the
    // fields must be repeated here.
    mainCoordinator_->setParts({&callCenter, registrationController_.get(), &appSettings, &feedback,
                                localizationManager_.get(), this, env_.executor});
    mainCoordinator_->setFeedbackManager(&feedback);

    if (!softwareUpdateController_) {
        SoftwareUpdater* updater = env_.makeSoftwareUpdater ? env_.makeSoftwareUpdater() : nullptr;
        // A factory that is unset or returns null leads to an own updater. ownUpdater_ is declared
        // before the update controller that refers to it, so it is destroyed after it. An updater
        // from the factory is not owned here.
        if (updater == nullptr) {
            ownUpdater_ =
                std::make_unique<SoftwareUpdater>(appSettings, *env_.clock, bundleVersion());
            updater = ownUpdater_.get();
        }
        softwareUpdateController_ = std::make_unique<SoftwareUpdateController>(*updater);
    }
    // Set on each start because stop clears it.
    softwareUpdateController_->setDelegate(this);
    softwareUpdateController_->start();
    mainCoordinator_->setSoftwareUpdateController(softwareUpdateController_.get());

    // Has to come before scheduleEngineStep, which asks for the main window that this call makes.
    mainCoordinator_->start();
    scheduleEngineStep();
}

// Requests one engine step. The first time, it waits for a paint or the timeout; once that wait is
// over, later starts post the step directly.
void AppCoordinator::scheduleEngineStep() {
    engineStepPending_ = true;
    if (!firstPaintSeen_) {
        // A start that arrives during the wait adds no second trigger. For example, start,
        // performStop and start again before any paint: performStop cleared engineStepPending_,
        // this start has set it again, and the triggers of the first start carry out the step.
        if (waitingForFirstPaint_) {
            return;
        }
        waitingForFirstPaint_ = true;
        // The paint or the wait, whichever comes first.
        const auto step = [this] {
            // Both triggers hold a copy of this step. With a paint at 200 ms the flag is cleared
            // and the engine step runs; the timer at 1000 ms then finds the flag false and
            // returns.
            if (!waitingForFirstPaint_) {
                return;
            }
            firstPaintSeen_ = true;
            waitingForFirstPaint_ = false;
            runEngineStep();
        };
        afterFirstPaint(mainCoordinator_->mainWindow(), this, step);
        env_.clock->singleShot(kEngineStartPaintWait, this, step);
        return;
    }
    // Queued after every sleep step posted before it.
    env_.executor->post(this, [this] { runEngineStep(); });
}

void AppCoordinator::runEngineStep() {
    // stop and performStop cancel a step by clearing the flag, not by removing it from the queue.
    // The same check absorbs a second queued step when two starts each posted one.
    if (!engineStepPending_) {
        return;
    }
    // The paint and the timer call this directly, so it can run ahead of a sleep step that is
    // still queued. Posting it again puts it behind that step, and the engine is not started
    // before the stop step has had its turn.
    if (pendingStopSteps_ > 0) {
        env_.executor->post(this, [this] { runEngineStep(); });
        return;
    }
    engineStepPending_ = false;
    std::optional<AppError> error;
    // A failure ends here: the error is shown and the application asked to terminate. If the
    // engine controller gives no error, one in the engine's domain with code 2 stands in, so there
    // is something to show.
    if (!mediaEngineController_->initializeMediaEngine(&error)) {
        showEngineStartError(engineStartErrorForDisplay(
            error.value_or(AppError{QString::fromLatin1(kZVEngineErrorDomain), 2, {}})));
        return;
    }
    mediaEngineController_->setDelegate(this);
    // Installed once per coordinator, and not before the engine has initialized, as both callbacks
    // are functions of ZVEngine.
    if (!engineCallbacksInstalled_) {
        engineCallbacksInstalled_ = true;
        feedbackManager().setEngineCallbacks(&ZVEngine::endpointUUID,
                                             &ZVEngine::appUserAgentString);
    }
    ORVO_APP_LOG(6, QStringLiteral("Media engine DID start"));
}

void AppCoordinator::showEngineStartError(const AppError& error) {
    if (env_.showErrorAlert) {
        env_.showErrorAlert(error);
    } else {
        AlertMessagesController::showErrorAlert(error, nullptr);
    }
    terminateApplication();
}

// Tries the environment's function first, then the running HVNApplication, then a plain Qt quit
// when the application is of another type.
void AppCoordinator::terminateApplication() {
    if (env_.terminateApplication) {
        env_.terminateApplication();
    } else if (HVNApplication* application = HVNApplication::instance()) {
        application->terminate();
    } else {
        QCoreApplication::quit();
    }
}

// Shuts down synchronously, unlike performStop, which posts its engine part. The engine comes
// after the update controller and the main coordinator, so both are stopped while it still exists.
void AppCoordinator::stop() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("stop"));
    // No engine start after this.
    engineStepPending_ = false;
    if (softwareUpdateController_) {
        softwareUpdateController_->clearDelegate();
        softwareUpdateController_->stop();
    }
    if (mainCoordinator_) {
        mainCoordinator_->stop();
    }
    performMediaEngineStop();
    // Counterpart of createSpecificAppHangsFile in start, under the same flag. The file goes away
    // on an orderly stop; one that is left behind tells of a run that did not get this far.
    if (crashReportController_ && env_.installCrashCapture) {
        crashReportController_->removeSpecificAppHangsFile();
    }
}

void AppCoordinator::performMediaEngineStop() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, isMainThreadText());
    // Sleep reaches this point with the flag false and the engine stays up. If a quit is decided
    // before the queued step runs, the flag is true by then and the engine is terminated.
    if (!shouldTerminateMediaEngine_) {
        return;
    }
    ORVO_APP_LOG(6, QStringLiteral("STOP ME"));
    if (mediaEngineController_) {
        mediaEngineController_->terminateMediaEngine();
    }
    ORVO_APP_LOG(6, QStringLiteral("Media engine DID terminate"));
    // Comes last, after the engine has terminated and the lines about it are logged.
    ZVLogger::setStaticLoggingActive(false);
}

// Stops the screens and services for sleep but keeps the objects, so that start can reuse them.
// `finished` is called from the posted step, after the engine part, and not before this method
// returns.
void AppCoordinator::performStop(std::function<void()> finished) {
    ORVO_DCHECK_GUI_THREAD();
    // An engine start still waiting is left to the next start.
    engineStepPending_ = false;
    if (callCenterController_) {
        // Comes before the main coordinator stops, so notifications that its stopping causes are
        // already ignored.
        callCenterController_->setIgnoreNotifications(true);
    }
    if (mainCoordinator_) {
        mainCoordinator_->stop();
    }
    if (customURLHandlingController_) {
        customURLHandlingController_->stop();
    }
    if (remoteDialServiceController_) {
        remoteDialServiceController_->stop();
    }
    ZVLoginData::sharedLoginData().saveToDefaults();
    if (mainCoordinator_) {
        // The main coordinator lets go of the feedback manager before that manager stops; start
        // hands it back.
        mainCoordinator_->setFeedbackManager(nullptr);
    }
    feedbackManager().stop();
    if (crashReportController_) {
        crashReportController_->stop();
    }
    // The engine step runs on a later turn of the GUI thread; the next
    // start's engine step is queued after it.
    ++pendingStopSteps_;
    env_.executor->post(this, [this, finished = std::move(finished)] {
        --pendingStopSteps_;
        performMediaEngineStop();
        if (finished) {
            finished();
        }
    });
}

std::shared_ptr<LockableCall> AppCoordinator::runningCall() const {
    if (env_.runningCall) {
        return env_.runningCall();
    }
    std::shared_ptr<CallSessionController> session =
        callCenterController_ ? callCenterController_->callSessionController() : nullptr;
    // A session that exists but is not active counts as no call, so a screen lock leaves it alone.
    if (!session || !session->isCallActive()) {
        return nullptr;
    }
    return std::make_shared<SessionCall>(std::move(session));
}

// Mutes the camera on lock and restores it on unlock, but just what the lock itself changed. With
// the camera on, a lock records the call and mutes, and the unlock unmutes. If the user had muted
// already, nothing is recorded and the camera stays off after the unlock. A presentation stopped
// by the lock is not resumed.
void AppCoordinator::setScreenLocked(bool locked) {
    ORVO_DCHECK_GUI_THREAD();
    const std::shared_ptr<LockableCall> call = runningCall();
    if (!call) {
        return;
    }
    if (locked) {
        if (call->isOutgoingPresentationActive()) {
            call->stopOutgoingPresentation();
        }
        if (!call->isVideoMuted()) {
            isMutedVideoViaScreenLock_ = true;
            mutedCall_ = call->identity();
            call->setVideoMuted(true);
        }
        // A repeated lock notice leaves a camera the lock muted muted.
        return;
    }
    // Only the call whose camera the lock muted is unmuted.
    if (isMutedVideoViaScreenLock_ && mutedCall_ == call->identity() && call->isVideoMuted()) {
        call->setVideoMuted(false);
    }
    // Cleared whether or not the camera was unmuted, so the next lock starts with no mark from
    // this one.
    isMutedVideoViaScreenLock_ = false;
    mutedCall_ = nullptr;
}

bool AppCoordinator::hasCallOrIncomingCall() const {
    return mainCoordinator_ &&
           (mainCoordinator_->isInCall() || mainCoordinator_->isHasIncomingCall());
}

// The order of the conditions decides whether a dialog appears: it opens only when asking is
// allowed, a call is active or incoming, and no quit was decided before. With `ask` false a call
// does not hold up the quit. A true result also records the decision, so performMediaEngineStop
// will end the engine; a cancel changes nothing.
bool AppCoordinator::applicationShouldTerminateAndAskIfNeed(bool ask) {
    ORVO_DCHECK_GUI_THREAD();
    // A quit already decided is not asked again.
    const bool busy = !shouldTerminateMediaEngine_ && hasCallOrIncomingCall();
    if (!ask || !busy || showLeaveConversationModalDialog()) {
        shouldTerminateMediaEngine_ = true;
        return true;
    }
    return false;
}

// Blocks its caller, but exec runs a nested event loop, so the timer below and a quit signal are
// still handled while the box is open.
bool AppCoordinator::showLeaveConversationModalDialog() {
    ORVO_DCHECK_GUI_THREAD();
    leaveDialogOpen_ = true;
    leaveDialogSettled_ = false;
    // A call that ends while the question is open leaves nothing to ask.
    const AppClock::TimerId watch =
        env_.clock->repeating(kLeaveDialogCallCheckInterval, this, [this] {
            if (!hasCallOrIncomingCall()) {
                settleLeaveDialog();
            }
        });
    bool confirmed = false;
    // With a dialog from the environment closeLeaveDialog_ stays empty: settling is then recorded
    // but cannot close the dialog, and the result waits for the function to return.
    if (env_.leaveConversationDialog) {
        confirmed = env_.leaveConversationDialog();
    } else {
        QMessageBox box(QMessageBox::Warning, QString(), QString());
        //% "Leave the call?"
        box.setWindowTitle(qtTrId("AppClose_ActiveCallConfirmation_Title"));
        box.setTextFormat(Qt::PlainText);
        box.setText(warningCaptionText());
        //% "A call is in progress. Quitting ends the call."
        box.setInformativeText(qtTrId("AppClose_ActiveCallConfirmation_Text"));
        //% "Cancel"
        QPushButton* cancel =
            box.addButton(qtTrId("AppClose_Cancel_Button_Text"), QMessageBox::RejectRole);
        //% "Quit"
        QPushButton* ok = box.addButton(qtTrId("AppClose_OK_Button_Text"), QMessageBox::AcceptRole);
        // Both Enter and Escape lead to Cancel, so a stray key does not end the call.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.setWindowModality(Qt::ApplicationModal);
        // Holds a reference to the local box, so it must be reset as soon as exec returns; a later
        // settleLeaveDialog would otherwise use a destroyed box.
        closeLeaveDialog_ = [&box] { box.done(QDialog::Rejected); };
        box.exec();
        closeLeaveDialog_ = nullptr;
        // A box closed by closeLeaveDialog_ has not had its OK button clicked, so this is false.
        // leaveDialogSettled_ then makes the method return true all the same.
        confirmed = box.clickedButton() == ok;
    }
    env_.clock->cancel(watch);
    leaveDialogOpen_ = false;
    // Reads the result and resets it in one step, so it does not carry over to the next dialog.
    const bool settled = std::exchange(leaveDialogSettled_, false);
    return confirmed || settled;
}

void AppCoordinator::settleLeaveDialog() {
    // Recorded before the box is closed, because the opener reads it once exec returns.
    leaveDialogSettled_ = true;
    if (closeLeaveDialog_) {
        closeLeaveDialog_();
    }
}

void AppCoordinator::quitRequestedBySignal() {
    ORVO_DCHECK_GUI_THREAD();
    // Terminating here as well would run the quit inside the dialog's nested event loop, and then
    // once more from the opener when the dialog returns true.
    if (leaveDialogOpen_) {
        // Its opener goes on with the quit.
        settleLeaveDialog();
        return;
    }
    performTerminateApp();
}

void AppCoordinator::didSelectQuitApplication() {
    ORVO_DCHECK_GUI_THREAD();
    // Without a call the quit goes on with no dialog; a cancelled dialog leaves the application as
    // it was.
    if (hasCallOrIncomingCall() && !showLeaveConversationModalDialog()) {
        return;
    }
    performTerminateApp();
}

void AppCoordinator::performTerminateApp() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("performTerminateApp"));
    // Set before the termination is requested, so that applicationShouldTerminateAndAskIfNeed sees
    // a decided quit and does not ask again, and so that performMediaEngineStop ends the engine.
    shouldTerminateMediaEngine_ = true;
    if (mainCoordinator_) {
        mainCoordinator_->stop();
    }
    terminateApplication();
}

void AppCoordinator::showMainWindow() {
    if (mainCoordinator_) {
        mainCoordinator_->showMainWindow();
    }
}

void AppCoordinator::checkForUpdates(QObject* sender) {
    // Null until the first start; a request before that is dropped.
    if (softwareUpdateController_) {
        softwareUpdateController_->checkForUpdates(sender);
    }
}

void AppCoordinator::mainCoordinatorDidSelectAnswerForLeaveConversation(bool leave) {
    if (leave) {
        // The user answered already: the termination does not ask again.
        shouldTerminateMediaEngine_ = true;
        terminateApplication();
    }
}

bool AppCoordinator::handleLastWindowClosed() {
    // The question comes first, so a cancel leaves the main coordinator running. The return value
    // is true in both cases and does not tell whether the application quits.
    if (applicationShouldTerminateAndAskIfNeed(true)) {
        performTerminateApp();
    }
    return true;
}

void AppCoordinator::softwareUpdaterDidFindValidUpdate() {
    // The result is passed on as a plain available or not available status; before the first start
    // there is no main coordinator to receive it.
    if (mainCoordinator_) {
        mainCoordinator_->softwareUpdateAvailableStatusChanged(true);
    }
}

void AppCoordinator::softwareUpdaterDidNotFindUpdate() {
    if (mainCoordinator_) {
        mainCoordinator_->softwareUpdateAvailableStatusChanged(false);
    }
}

}  // namespace orvo
