/*
 * Keeps the main window and creates, shows and drops the coordinators behind its screens: sign-in,
 * video preview, settings and call, plus the separate about, licence and statistics windows.
 * Requests arrive as delegate callbacks from the window controller, the view model and the child
 * coordinators, and as call-center events through a relay; most end in a create function that
 * builds or reuses a coordinator and a show or hide call on the window. A starting call takes down
 * the settings, preview and sign-in screens, and a hang-up takes down the call and brings sign-in
 * back. Whether callCoordinator_ and loginCoordinator_ are set therefore decides how incoming
 * calls and launch requests are treated. The call center, inhibitor and other dependencies are
 * read when a screen is built, so they belong in place before start().
 */
#include "App/Shell/HVNMainCoordinator.h"

#include <QApplication>
#include <QWindow>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/SoftwareUpdateController.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVFeedbackManager.h"
#include "App/Shell/DisplaySleepInhibitor.h"
#include "App/Shell/MainWindowSeams.h"
#include "App/Shell/SignInCallCenterPort.h"
#include "Call/CallCenterController.h"
#include "Call/CallSessionController.h"
#include "Call/StatisticsCoordinator.h"
#include "Core/Base/ThreadCheck.h"
#include "SignIn/RegistrationController.h"
#include "Settings/BackgroundImageFileManager.h"
#include "SignIn/ZVLoginData.h"

namespace orvo {

namespace {

// Drops a window's coordinator: its window, if still open, closes unheard.
template <class Coordinator>
void dropCoordinator(QPointer<Coordinator>& field, bool closeWindow) {
    // The field is emptied before the window closes, so a callback arriving during close() finds
    // no coordinator and returns at the null check below.
    Coordinator* coordinator = field;
    field = nullptr;
    if (!coordinator)
        return;
    // closeWindow is false when the window itself reported that it is closing; closing it again
    // from there would be redundant.
    if (auto* window = coordinator->rootWindowController(); window && closeWindow) {
        window->setNotifyCloseEventsDisabled(true);
        window->close();
    }
    // The request usually comes from the coordinator's own window, whose code may still be on the
    // stack, so deletion waits for the event loop.
    coordinator->deleteLater();
}

// The chosen background picture of the settings, read afresh each time.
class SettingsBackgroundImages final : public IBackgroundImageFileManager {
public:
    // Holds a plain reference: the settings object must outlive every screen this is handed to.
    explicit SettingsBackgroundImages(AppSettings& settings) : settings_(settings) {}
    std::optional<QString> getSelectedBackgroundImagePath() const override {
        return BackgroundImageFileManager(settings_).getSelectedBackgroundImagePath();
    }

private:
    AppSettings& settings_;
};

// Brings an open window to the front, where it is.
void orderFront(ShellWindowHost* host) {
    // A null host and a host without a window are both accepted and do nothing.
    if (auto* window = host ? host->window() : nullptr) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

}  // namespace

// Hands the call-center controller's launch requests and errors to the
// sign-in screen shown at the time.
class HVNMainCoordinator::CallCenterRelay final : public CallCenterObserver {
public:
    // The owner is held as a QPointer, which turns null when the coordinator is destroyed, so each
    // callback tests it first. Errors and registration states that arrive while no sign-in
    // coordinator exists are dropped, not queued.
    explicit CallCenterRelay(HVNMainCoordinator* owner) : owner_(owner) {}
    void callCenterDidReceiveError(CallCenterController&, const AppError& error) override {
        if (auto* login = owner_ ? owner_->loginCoordinator() : nullptr)
            login->didReceiveError(error);
    }
    void callCenterSipRegistrationStateDidChange(CallCenterController&, int state, int reasonCode,
                                                 long responseCode) override {
        if (auto* login = owner_ ? owner_->loginCoordinator() : nullptr)
            login->sipRegistrationStateDidChange(state, reasonCode, static_cast<int>(responseCode));
    }
    void callCenterDidReceiveLaunchingParameters(CallCenterController&,
                                                 const ZVLaunchParametersPtr& request) override {
        // Goes through the owner and not straight to the sign-in coordinator, because a finished
        // call screen may first have to give way before there is one to receive the request.
        if (owner_ && request)
            owner_->didReceiveLaunchingParameters(*request);
    }

private:
    QPointer<HVNMainCoordinator> owner_;
};

// self_ is a shared pointer to this with a deleter that does nothing. It owns nothing; it exists
// so that children can be given weak pointers as delegates, and these expire as soon as self_ is
// reset.
HVNMainCoordinator::HVNMainCoordinator(AppClock& clock, QObject* parent)
    : QObject(parent), clock_(clock), self_(this, [](HVNMainCoordinator*) {}) {}

// Takes things down in a fixed order: first the relay, so no call-center event arrives, then the
// weak handles, then the children, and last the raw links from the window and view model.
HVNMainCoordinator::~HVNMainCoordinator() {
    if (callCenterController_ && relay_)
        callCenterController_->removeObserver(relay_.get());
    // The children's weak handles on this expire first.
    self_.reset();
    // Reset here and not left to member destruction, so the main window and its view model still
    // exist while these two go.
    callCoordinator_.reset();
    videoPreviewCoordinator_.reset();
    // This window's coordinator is also a Qt child of this object, but QObject would delete it
    // only after the members are gone, when its raw delegate pointer would lead to a
    // half-destroyed object.
    if (aboutCoordinator_)
        delete aboutCoordinator_;
    if (eulaCoordinator_)
        delete eulaCoordinator_;
    // The window controller and view model are destroyed as members after this body. They hold raw
    // pointers to this object and to each other, so the links are cut while both ends are alive.
    if (mainWindowController_) {
        mainWindowController_->setDelegate(nullptr);
        mainWindowController_->setViewModel(nullptr);
    }
    if (mainViewModel_) {
        mainViewModel_->setCoordinatorDelegate(nullptr);
        mainViewModel_->setViewDelegate(nullptr);
    }
}

// Moves the relay from the old controller to the new one; null only detaches. Setting the same
// controller again returns early, so the observer is not replaced needlessly. The view model
// receives its port in start(), so the controller has to be set before that.
void HVNMainCoordinator::setCallCenterController(CallCenterController* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (callCenterController_ == controller)
        return;
    if (callCenterController_ && relay_)
        callCenterController_->removeObserver(relay_.get());
    callCenterController_ = controller;
    // Replaces whatever setSignInCallCenter stored, so a custom sign-in port must be set after the
    // controller.
    signInCallCenter_ = signInCallCenter(controller);
    relay_.reset();
    if (controller) {
        relay_ = std::make_shared<CallCenterRelay>(this);
        controller->addObserver(relay_);
    }
}

void HVNMainCoordinator::setSignInCallCenter(std::shared_ptr<SignInCallCenter> callCenter) {
    signInCallCenter_ = std::move(callCenter);
}

// Falls back to the shared settings, so the result is never null and callers dereference it
// without a test.
AppSettings* HVNMainCoordinator::appSettings() const {
    return appSettings_ ? appSettings_ : &AppSettings::sharedInstance();
}

// Passes the manager on to the call and settings coordinators that exist now; later ones take it
// from the field when they are created.
void HVNMainCoordinator::setFeedbackManager(ZVFeedbackManager* manager) {
    if (feedbackManager_ == manager)
        return;
    feedbackManager_ = manager;
    if (callCoordinator_)
        callCoordinator_->setFeedbackManager(manager);
    if (settingsCoordinator_)
        settingsCoordinator_->setFeedbackManager(manager);
}

// Only stored here: the window controller takes it in its constructor, so it must be set before
// start().
void HVNMainCoordinator::setDisplaySleepInhibitor(DisplaySleepInhibitor* inhibitor) {
    inhibitor_ = inhibitor;
}

// delegate_ is handed out only while delegateObject_ is non-null, so callers must test the result
// on each use and not keep it.
HVNMainCoordinatorDelegate* HVNMainCoordinator::delegate() const {
    return delegateObject_ ? delegate_ : nullptr;
}

ZVLoginData& HVNMainCoordinator::loginData() const {
    return loginData_ ? *loginData_ : ZVLoginData::sharedLoginData();
}

// --- Operations of the application coordinator ---

void HVNMainCoordinator::start() {
    // A second call does nothing while the window exists. The window controller, view model and
    // this coordinator are linked in both directions before show(), because showing the window can
    // already cause events that need those links.
    ORVO_DCHECK_GUI_THREAD();
    if (mainWindowController_)
        return;
    mainViewModel_ = std::make_unique<HVNMainViewModel>();
    mainWindowController_ = std::make_unique<HVNMainWindowController>(clock_, inhibitor_);
    mainWindowController_->setDelegate(this);
    mainWindowController_->setViewModel(mainViewModel_.get());
    mainViewModel_->setViewDelegate(mainWindowController_.get());
    mainViewModel_->setCoordinatorDelegate(this);
    if (callCenterController_)
        mainViewModel_->setCallCenterController(callCenterPort(*callCenterController_));
    mainWindowController_->show();
    mainWindowController_->windowDidLoad();
}

void HVNMainCoordinator::stop() {
    ORVO_DCHECK_GUI_THREAD();
    // The ringing call is rejected before the active one is hung up, then the preview stops and
    // the sign-in screen is reset. The main window stays as it is.
    if (callCenterController_)
        callCenterController_->rejectIncomingCall();
    if (callCoordinator_)
        callCoordinator_->forceHangup();
    if (videoPreviewCoordinator_)
        videoPreviewCoordinator_->stop();
    if (loginCoordinator_)
        loginCoordinator_->resetUI();
    // Destroyed at once, unlike in hideCurrentCallViewController. If the hang-up above already
    // called back into didSelectHangup, the field is empty by now and this does nothing.
    callCoordinator_.reset();
}

void HVNMainCoordinator::showMainWindow() {
    ORVO_DCHECK_GUI_THREAD();
    if (!mainWindowController_)
        return;
    // Key and in front: a minimized window comes back too.
    auto* window = mainWindowController_.get();
    // Clears only the minimized bit and keeps the others: a window that was maximized and then
    // minimized comes back maximized.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    // Tells the call coordinator that its window is open again, the counterpart of the notice in
    // windowWillClose.
    windowWillOpen();
}

bool HVNMainCoordinator::isInCall() const {
    if (!callCoordinator_)
        return false;
    const auto session = callCoordinator_->callSessionController();
    return session && session->isCallActive();
}

bool HVNMainCoordinator::isHasIncomingCall() const {
    return callCenterController_ && callCenterController_->isHasIncomingCall();
}

void HVNMainCoordinator::softwareUpdateAvailableStatusChanged(bool available) {
    if (mainWindowController_)
        mainWindowController_->showUpdateButton(available);
}

void HVNMainCoordinator::showLeaveConversationDialog() {
    if (mainWindowController_)
        mainWindowController_->showLeaveConversationDialog();
}

// Stricter than QWidget::isVisible, which stays true for a minimized window: the native window
// must also exist and be exposed by the window system.
bool HVNMainCoordinator::isVisible() const {
    if (!mainWindowController_)
        return false;
    const auto* window = mainWindowController_.get();
    const auto* handle = window->windowHandle();
    return window->isVisible() && !window->isMinimized() && handle && handle->isExposed();
}

// --- Screens ---

QWidget* HVNMainCoordinator::createLoginViewController() {
    if (loginCoordinator_) {
        if (auto* root = loginCoordinator_->rootViewController())
            return root;
        // The window deleted the view (an incoming call took its place).
        return loginCoordinator_->createRootViewController();
    }
    // Reached at the first sign-in and again after each call, since hideLoginController destroys
    // the coordinator. Everything is set before the root view is created.
    loginCoordinator_ = std::make_unique<HVNLoginCoordinator>(clock_, loginData());
    loginCoordinator_->setDelegate(std::weak_ptr<HVNLoginCoordinatorDelegate>(self_));
    loginCoordinator_->setCallCenterController(signInCallCenter_);
    loginCoordinator_->setAppSettings(appSettings());
    // The program's executor: one that would be the coordinator's own is
    // deleted later, after the last event loop when the program ends.
    loginCoordinator_->setExecutor(executor_);
    return loginCoordinator_->createRootViewController();
}

QWidget* HVNMainCoordinator::createVideoPreviewViewController() {
    if (videoPreviewCoordinator_)
        return videoPreviewCoordinator_->rootViewController();
    // Works on a copy: the defaults below fill only this preview's environment, and
    // videoPreviewEnvironment_ keeps its gaps, to be resolved afresh for the next preview.
    VideoPreviewCoordinator::Environment environment = videoPreviewEnvironment_;
    MediaControlsViewModel::Environment& devices = environment.mediaControls;
    if (!devices.clock)
        devices.clock = &clock_;
    if (!devices.settings)
        devices.settings = appSettings();
    // Comes after the settings default because it dereferences devices.settings.
    if (!devices.backgrounds)
        devices.backgrounds = std::make_shared<SettingsBackgroundImages>(*devices.settings);
    // The devices reference points into the environment moved from here and must not be used after
    // this line.
    videoPreviewCoordinator_ = std::make_unique<VideoPreviewCoordinator>(std::move(environment));
    videoPreviewCoordinator_->setDelegate(std::weak_ptr<VideoPreviewCoordinatorDelegate>(self_));
    videoPreviewCoordinator_->setMediaControlsHidden(false);
    return videoPreviewCoordinator_->createRootViewController();
}

QWidget* HVNMainCoordinator::createSettingsViewController() {
    // One root for the coordinator's life: its pages keep their state.
    if (settingsCoordinator_)
        return settingsCoordinator_->createRootViewController();
    settingsCoordinator_ = std::make_unique<HVNSettingsCoordinator>();
    settingsCoordinator_->setDelegate(std::weak_ptr<HVNSettingsCoordinatorDelegate>(self_));
    settingsCoordinator_->setRegistrationController(registrationController_);
    settingsCoordinator_->setCallCenterController(signInCallCenter_);
    settingsCoordinator_->setRegistrationCallCenter(callCenterController_);
    settingsCoordinator_->setAppSettings(appSettings());
    settingsCoordinator_->setClock(&clock_);
    settingsCoordinator_->setLocalizationManager(localizationManager_);
    settingsCoordinator_->setFeedbackManager(feedbackManager_);
    return settingsCoordinator_->createRootViewController();
}

QWidget* HVNMainCoordinator::createCallViewControllerWithSession(
    const std::shared_ptr<CallSessionController>& session) {
    // didStartCallWithSessionController retires the old coordinator first, so a new call gets a
    // new one. A coordinator still present is reused and given the new session.
    if (!callCoordinator_) {
        callCoordinator_ = std::make_unique<CallCoordinator>();
        callCoordinator_->setDelegate(std::weak_ptr<CallCoordinatorDelegate>(self_));
    }
    callCoordinator_->setCallSessionController(session);
    callCoordinator_->setAppSettings(appSettings());
    callCoordinator_->setFeedbackManager(feedbackManager_);
    callCoordinator_->setLocalizationManager(localizationManager_);
    ZVEngine* engine = ZVEngine::sharedEngine();
    // Without an engine the media controls and the recording manager are both null, and they are
    // passed on as null.
    ZVMediaControls* media = engine ? engine->mediaControls() : nullptr;
    callCoordinator_->setClock(&clock_);
    callCoordinator_->setExecutor(executor_);
    callCoordinator_->setMediaControls(media);
    // makeCallServices_, when set, replaces the standard services entirely; otherwise they are
    // built from the engine's parts fetched above.
    callCoordinator_->setServices(
        makeCallServices_
            ? makeCallServices_()
            : makeCallViewModelServices(media, engine ? engine->recordingManager() : nullptr,
                                        localizationManager_));
    callCoordinator_->setBackgroundImages(
        std::make_shared<SettingsBackgroundImages>(*appSettings()));
    callCoordinator_->setScreenSharingFactory(makeScreenSharing_);
    callCoordinator_->setBackgroundImageCoordinatorFactory(makeBackgroundImage_);
    callCoordinator_->setShareScreenCoordinatorFactory(makeShareScreen_);
    callCoordinator_->setSharePanelCoordinatorFactory(makeSharePanel_);
    return callCoordinator_->createRootViewController();
}

void HVNMainCoordinator::showLoginController() {
    auto* login = createLoginViewController();
    if (mainWindowController_)
        mainWindowController_->showLoginController(login);
}

void HVNMainCoordinator::hideLoginController() {
    if (!loginCoordinator_)
        return;
    // The view leaves the window before its coordinator is destroyed, since the window call needs
    // the coordinator's root view.
    if (mainWindowController_)
        mainWindowController_->hideLoginController(loginCoordinator_->rootViewController());
    loginCoordinator_.reset();
}

void HVNMainCoordinator::hideSettings() {
    if (!settingsCoordinator_)
        return;
    // Only the view is hidden. The coordinator is kept, so the pages keep their state for the next
    // opening.
    if (mainWindowController_)
        mainWindowController_->hideSettingsController(settingsCoordinator_->rootViewController());
}

void HVNMainCoordinator::hideVideoPreview() {
    if (mainWindowController_)
        mainWindowController_->hideVideoPreviewController();
}

void HVNMainCoordinator::hideCurrentCallViewController() {
    if (mainWindowController_ && callCoordinator_)
        mainWindowController_->hideCallController(callCoordinator_->rootViewController());
    // The hang-up reaches here from inside the coordinator (its view's button
    // handler): it is destroyed on a later turn.
    if (std::shared_ptr<CallCoordinator> retired = std::move(callCoordinator_))
        QMetaObject::invokeMethod(
            this, [retired] {}, Qt::QueuedConnection);
}

void HVNMainCoordinator::showStatistics() {
    // Created on first use and then kept, so it holds the call-center controller that was set when
    // the statistics were first opened.
    if (!statisticsCoordinator_) {
        statisticsCoordinator_ = std::make_unique<StatisticsCoordinator>();
        statisticsCoordinator_->setCallCenterController(callCenterController_);
        statisticsCoordinator_->setClock(&clock_);
    }
    statisticsCoordinator_->showWindow();
}

void HVNMainCoordinator::didReceiveLaunchingParameters(const ZVLaunchParameters& request) {
    ORVO_DCHECK_GUI_THREAD();
    // A call screen whose call has ended (its session finished, or its
    // session controller already released) gives way to a sign-in screen; a
    // live call keeps it.
    if (!loginCoordinator_ && callCoordinator_) {
        const auto call = callCoordinator_->callSessionController();
        // A session controller that has no session yet counts as live: with call set and session()
        // null, the inner test is false and live is true. Only a missing controller or a finished
        // session gives false.
        const bool live = call && !(call->session() && call->session()->isCallFinished());
        if (!live)
            didSelectHangup();
    }
    if (loginCoordinator_)
        loginCoordinator_->didReceiveLaunchingParameters(request);
}

// --- The main view model ---

void HVNMainCoordinator::didStartCallWithSessionController(
    const std::shared_ptr<CallSessionController>& session) {
    ORVO_DCHECK_GUI_THREAD();
    // The previous call goes first. This empties callCoordinator_, so the creation below makes a
    // fresh one instead of putting the new session into the old screen.
    if (callCoordinator_)
        hideCurrentCallViewController();
    if (mainWindowController_) {
        if (mainWindowController_->isMessageViewControllerVisible())
            mainWindowController_->hideMessageViewController();
        mainWindowController_->hideIncomingCallDialog();
    }
    hideSettings();
    hideVideoPreview();
    hideLoginController();
    auto* call = createCallViewControllerWithSession(session);
    if (mainWindowController_)
        mainWindowController_->showCallController(call);
}

void HVNMainCoordinator::showCallQualityDialog() {
    if (callCoordinator_)
        callCoordinator_->showCallQualityDialog();
}

bool HVNMainCoordinator::canHandleIncomingCall() {
    // With no call screen, or one whose call has finished, a new call can be taken. For a call in
    // progress allowsSecondaryCall decides instead, and it is false when there is no call
    // coordinator.
    return !callCoordinator_ || callCoordinator_->isCallFinished();
}

bool HVNMainCoordinator::allowsSecondaryCall() {
    return callCoordinator_ && callCoordinator_->shouldAllowSecondaryIncomingCall();
}

void HVNMainCoordinator::didSelectAnswerForLeaveConversation(bool leave) {
    if (auto* d = delegate())
        d->mainCoordinatorDidSelectAnswerForLeaveConversation(leave);
}

void HVNMainCoordinator::makeWindowFrontRegardless() {
    if (mainWindowController_)
        mainWindowController_->makeWindowFrontRegardless();
}

void HVNMainCoordinator::didPressStatisticsKeyboardShortcut() {
    ORVO_APP_LOG(6, QStringLiteral("Statistics keyboard shortcut"));
    showStatistics();
}

void HVNMainCoordinator::showNetworkDownMessage() {
    if (mainWindowController_)
        mainWindowController_->showNetworkDownMessage();
}

void HVNMainCoordinator::didToggleFullscreenMode() {
    didSelectToggleFullScreen();
}

void HVNMainCoordinator::didSelectSettings() {
    didSelectSettings(0);
}

void HVNMainCoordinator::didRejectIncomingCall() {
    didSelectHangup();
}

void HVNMainCoordinator::hideMutedStateAlert() {
    if (callCoordinator_)
        callCoordinator_->hideMutedStateAlert();
}

// --- Window events ---

bool HVNMainCoordinator::windowShouldClose() {
    auto* d = delegate();
    // handleLastWindowClosed returning true means the delegate has dealt with the request, so the
    // window stays open. With false, or without a delegate, the window closes.
    return !(d && d->handleLastWindowClosed());
}

void HVNMainCoordinator::windowWillClose() {
    if (callCoordinator_)
        callCoordinator_->didCloseWindow();
}

void HVNMainCoordinator::windowWillOpen() {
    if (callCoordinator_)
        callCoordinator_->didOpenWindow();
}

void HVNMainCoordinator::windowDidChangeVisibleOclusion(bool visible) {
    if (callCoordinator_)
        callCoordinator_->windowDidChangeVisibleOclusion(visible);
}

void HVNMainCoordinator::windowDidEnterFullScreen() {
    if (callCoordinator_)
        callCoordinator_->didDidEnterFullScreen();
}

void HVNMainCoordinator::windowDidExitFullScreen() {
    if (callCoordinator_)
        callCoordinator_->didExitFullScreen();
}

// --- The login coordinator ---

void HVNMainCoordinator::didSelectShowPreview() {
    auto* preview = createVideoPreviewViewController();
    if (mainWindowController_)
        mainWindowController_->showVideoPreviewController(preview);
}

void HVNMainCoordinator::didSelectHidePreview() {
    hideVideoPreview();
}

void HVNMainCoordinator::didSelectSettings(int pageType) {
    auto* settings = createSettingsViewController();
    // settingsCoordinator_ needs no test here, because createSettingsViewController has just
    // ensured that it exists.
    settingsCoordinator_->setRegistrationInputEnabled(true, true);
    if (mainWindowController_)
        mainWindowController_->showSettingsController(settings);
    // The page is chosen after the view is in the window. didSelectSettingsFromCall makes no such
    // choice, so there the settings open on the page they last had.
    settingsCoordinator_->setControllerType(pageType);
}

// --- The settings coordinator ---

void HVNMainCoordinator::didSelectCloseSettings() {
    if (!settingsCoordinator_)
        return;
    // The sign-in coordinator is told first, while the settings view is still shown.
    if (loginCoordinator_)
        loginCoordinator_->didCloseSettings();
    if (mainWindowController_)
        mainWindowController_->hideSettingsController(settingsCoordinator_->rootViewController());
}

void HVNMainCoordinator::didSelectAboutScreen() {
    // One window at a time: a second request brings the open one forward. The pointer is cleared
    // by dropCoordinator when the window closes, so the next request builds a new one.
    if (aboutCoordinator_) {
        orderFront(aboutCoordinator_->rootWindowController());
        return;
    }
    auto* about = new AboutCoordinator(this);
    about->setDelegate(this);
    about->setSoftwareUpdateController(softwareUpdateController_);
    about->createRootWindowController()->showWindow();
    aboutCoordinator_ = about;
}

void HVNMainCoordinator::didSelectEULAScreen() {
    if (eulaCoordinator_) {
        orderFront(eulaCoordinator_->rootWindowController());
        return;
    }
    auto* eula = new EULACoordinator(this);
    eula->setDelegate(this);
    eula->createRootWindowController()->showWindow();
    eulaCoordinator_ = eula;
}

// --- The call coordinator ---

bool HVNMainCoordinator::isIgnoreNotifications() const {
    return callCenterController_ && callCenterController_->isIgnoreNotifications();
}

void HVNMainCoordinator::didSelectHangup() {
    ORVO_DCHECK_GUI_THREAD();
    // Also used for a rejected incoming call and for a finished call that blocks a launch request,
    // so each step must cope with nothing to hide. The call view goes first and sign-in is shown
    // only once the other screens are down.
    hideCurrentCallViewController();
    if (mainWindowController_ && mainWindowController_->isMessageViewControllerVisible())
        mainWindowController_->hideMessageViewController();
    hideSettings();
    if (mainWindowController_)
        mainWindowController_->hideIncomingCallDialog();
    showLoginController();
    if (mainWindowController_)
        mainWindowController_->setDefaultWindowTitle();
}

void HVNMainCoordinator::didSelectSettingsFromCall(bool presentationOnly) {
    auto* settings = createSettingsViewController();
    // During a call the first input stays disabled in both cases. The second follows
    // presentationOnly: true gives (false, false), false gives (false, true).
    settingsCoordinator_->setRegistrationInputEnabled(false, !presentationOnly);
    if (mainWindowController_)
        mainWindowController_->showSettingsController(settings);
}

void HVNMainCoordinator::didSelectToggleFullScreen() {
    if (mainWindowController_)
        mainWindowController_->toggleFullScreen();
}

void HVNMainCoordinator::becomeActiveAppWindow() {
    if (!mainWindowController_)
        return;
    // A window that is already on screen is only raised. Otherwise showMainWindow brings it back
    // and also notifies the call coordinator that the window is open.
    if (isVisible()) {
        auto* window = mainWindowController_.get();
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
    } else {
        showMainWindow();
    }
}

bool HVNMainCoordinator::isWindowFullScreen() const {
    return mainWindowController_ && mainWindowController_->isFullScreenWindow();
}

void HVNMainCoordinator::miniaturizeWindow() {
    if (mainWindowController_)
        mainWindowController_->showMinimized();
}

// --- The window controller ---

void HVNMainCoordinator::didShowVideoPreview(QWidget*) {
    if (videoPreviewCoordinator_)
        videoPreviewCoordinator_->didShowViewController();
}

void HVNMainCoordinator::didHideVideoPreview(QWidget*) {
    if (videoPreviewCoordinator_)
        videoPreviewCoordinator_->didHideViewController();
    // This is where the preview coordinator ends, after it has been told that its view is hidden;
    // hideVideoPreview itself only asks the window. The next preview starts with a new
    // coordinator.
    videoPreviewCoordinator_.reset();
}

void HVNMainCoordinator::didSelectAppUpdate() {
    if (auto* d = delegate())
        d->mainCoordinatorDidSelectAppUpdate();
}

// --- About and the licence agreement ---

void HVNMainCoordinator::didSelectCloseAbout() {
    if (!aboutCoordinator_)
        return;
    // During a call the message view goes too; the window closes either way.
    if (mainWindowController_ && mainWindowController_->isCallControllerVisible())
        mainWindowController_->hideMessageViewController();
    // The close came from a control, so the window is still open and is closed here;
    // didCloseAboutWindow handles a window that is already closing and passes false.
    dropCoordinator(aboutCoordinator_, true);
}

void HVNMainCoordinator::didCloseAboutWindow() {
    dropCoordinator(aboutCoordinator_, false);
}

void HVNMainCoordinator::didSelectCloseEULA() {
    if (!eulaCoordinator_)
        return;
    if (mainWindowController_ && mainWindowController_->isCallControllerVisible())
        mainWindowController_->hideMessageViewController();
    dropCoordinator(eulaCoordinator_, true);
}

void HVNMainCoordinator::didCloseEULAWindow() {
    dropCoordinator(eulaCoordinator_, false);
}

}  // namespace orvo
