/*
 * Sits between the main window, the call center and the coordinator: window events and menu
 * choices go to the coordinator delegate, call-center callbacks become requests to the view
 * delegate or the coordinator. Callbacks arrive through an Observer that holds the view model
 * weakly, and commands go back through a CallCenterPort that holds the controller weakly, so
 * either side may go first. The port has to be set before windowDidLoad, which is where the
 * Observer is registered. Both delegates may be null; an event without its delegate is dropped,
 * but a ringing call is then rejected.
 */
#include "App/Shell/HVNMainViewModel.h"

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr int kInfoLevel = 6;

QString boolNumber(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

// Codes count only within their own domain: code 3 is dropped in ZVAppErrorDomain but shown in
// KDCallReasonCode, where 5 and 23 are the dropped ones. An error of another domain is shown
// whatever its code.
bool isAlertShownForCallCenterError(const AppError& error) {
    if (error.domain == QLatin1String("ZVAppErrorDomain"))
        return error.code != 3 && error.code != 6;
    if (error.domain == QLatin1String("KDCallReasonCode"))
        return error.code != 5 && error.code != 23;
    return true;
}

// Feedback is withheld only when the user info holds a value that converts to 404 or 604. A
// missing key or a value that is not a number leaves isInteger false, so feedback is offered.
bool isFeedbackOfferedForCallCenterError(const AppError& error) {
    const auto result = error.userInfo.value(QStringLiteral("SipResultErrorKey"));
    bool isInteger = false;
    const auto code = result.toLongLong(&isInteger);
    return !(result.isValid() && isInteger && (code == 404 || code == 604));
}

// Forwards the call center's callbacks while the view model lives.
class HVNMainViewModel::Observer final : public CallCenterObserver {
public:
    // The methods below drop the controller argument, since the view model reaches the call center
    // through its own port.
    explicit Observer(HVNMainViewModel* model) : model_(model) {}
    void callCenterWillOpenSession(CallCenterController&) override {
        if (model_)
            model_->callCenterWillOpenSession();
    }
    void callCenterDidStartWaitingForIncomingCallAnswer(CallCenterController&,
                                                        const IncomingCallInfo& info) override {
        if (model_)
            model_->callCenterDidStartWaitingForIncomingCallAnswer(info);
    }
    void callCenterDidFailWaitingForIncomingCallAnswer(CallCenterController&) override {
        if (model_)
            model_->callCenterDidFailWaitingForIncomingCallAnswer();
    }
    void callCenterDidReceiveError(CallCenterController&, const AppError& error) override {
        if (model_)
            model_->callCenterDidReceiveError(error);
    }
    void callCenterDidChangeNetworkStatus(CallCenterController&, int status) override {
        if (model_)
            model_->callCenterDidChangeNetworkStatus(status);
    }
    void callCenterSipRegistrationStateDidChange(CallCenterController&, int state, int reason,
                                                 long response) override {
        if (model_)
            model_->callCenterSipRegistrationStateDidChange(state, reason, response);
    }

private:
    // Clears itself when the view model is destroyed, so a callback through a reference still held
    // elsewhere finds null and does nothing.
    QPointer<HVNMainViewModel> model_;
};

namespace {

// Adapts a controller it does not own to the port interface. Once the controller is destroyed,
// commands do nothing and the queries answer 0 and null.
class CallCenterControllerPort final : public CallCenterPort {
public:
    explicit CallCenterControllerPort(CallCenterController& controller)
        : controller_(&controller) {}
    void addObserver(const std::shared_ptr<CallCenterObserver>& observer) override {
        if (controller_)
            controller_->addObserver(observer);
    }
    void removeObserver(const CallCenterObserver* observer) override {
        if (controller_)
            controller_->removeObserver(observer);
    }
    void acceptIncomingCallWithAudioOnly(bool audioOnly) override {
        if (controller_)
            controller_->acceptIncomingCallWithAudioOnly(audioOnly);
    }
    void rejectIncomingCall() override {
        if (controller_)
            controller_->rejectIncomingCall();
    }
    // The fallback 0 is neither 1 nor 2, the values the view model acts on, so a vanished
    // controller neither shows nor hides the network message.
    int networkStatus() const override { return controller_ ? controller_->networkStatus() : 0; }
    std::shared_ptr<CallSessionController> callSessionController() const override {
        return controller_ ? controller_->callSessionController() : nullptr;
    }

private:
    QPointer<CallCenterController> controller_;
};

}  // namespace

// The caller owns the returned port, not the controller behind it.
std::unique_ptr<CallCenterPort> callCenterPort(CallCenterController& controller) {
    return std::make_unique<CallCenterControllerPort>(controller);
}

HVNMainViewModel::HVNMainViewModel(QObject* parent) : QObject(parent) {}

// Unregisters while the port member is still alive; without a registered observer there is nothing
// to undo.
HVNMainViewModel::~HVNMainViewModel() {
    if (observer_ && callCenterController_)
        callCenterController_->removeObserver(observer_.get());
}

// The observer leaves the old port before that port is replaced, as the new one could not remove
// it. Resetting observer_ lets the next windowDidLoad register a fresh one; nothing is observed
// until then.
void HVNMainViewModel::setCallCenterController(std::unique_ptr<CallCenterPort> controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (observer_ && callCenterController_)
        callCenterController_->removeObserver(observer_.get());
    observer_.reset();
    callCenterController_ = std::move(controller);
}

// Makes up for the message that callCenterDidChangeNetworkStatus holds back in full screen. It
// asks for the current status, so a network that recovered meanwhile shows nothing.
void HVNMainViewModel::checkNetworkStatus() {
    if (callCenterController_ && callCenterController_->networkStatus() == 2 && viewDelegate_)
        viewDelegate_->showNetworkDownMessage();
}

// The coordinator hears of the window first and is asked for the sign-in screen last, when
// call-center callbacks can already arrive. The check on observer_ keeps a second call from
// registering twice.
void HVNMainViewModel::windowDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    if (coordinatorDelegate_)
        coordinatorDelegate_->windowDidLoad();
    if (callCenterController_ && !observer_) {
        observer_ = std::make_shared<Observer>(this);
        callCenterController_->addObserver(observer_);
    }
    if (coordinatorDelegate_)
        coordinatorDelegate_->showLoginController();
}

void HVNMainViewModel::windowDidMiniaturize() {
    if (coordinatorDelegate_)
        coordinatorDelegate_->windowDidMiniaturize();
}
void HVNMainViewModel::windowDidDeminiaturize() {
    if (coordinatorDelegate_)
        coordinatorDelegate_->windowDidDeminiaturize();
}
// Without a coordinator nobody can object, so the window may close.
bool HVNMainViewModel::windowShouldClose() {
    return coordinatorDelegate_ ? coordinatorDelegate_->windowShouldClose() : true;
}
void HVNMainViewModel::windowWillClose() {
    if (coordinatorDelegate_)
        coordinatorDelegate_->windowWillClose();
}
void HVNMainViewModel::windowDidChangeVisibleOclusion(bool visible) {
    if (coordinatorDelegate_)
        coordinatorDelegate_->windowDidChangeVisibleOclusion(visible);
}
void HVNMainViewModel::windowDidEnterFullScreen() {
    if (coordinatorDelegate_)
        coordinatorDelegate_->windowDidEnterFullScreen();
}
void HVNMainViewModel::windowDidExitFullScreen() {
    if (coordinatorDelegate_)
        coordinatorDelegate_->windowDidExitFullScreen();
    checkNetworkStatus();
}

// The coordinator is told only when the plain incoming-call view was refused. For a switch dialog
// the running call goes on, so the refusal ends at the call center.
void HVNMainViewModel::didSelectRejectIncomingCallWithIsSwitch(bool isSwitch) {
    ORVO_DCHECK_GUI_THREAD();
    if (callCenterController_)
        callCenterController_->rejectIncomingCall();
    if (!isSwitch && coordinatorDelegate_)
        coordinatorDelegate_->didRejectIncomingCall();
}
void HVNMainViewModel::didSelectAcceptIncomingCallWithAudioOnly(bool audioOnly) {
    ORVO_DCHECK_GUI_THREAD();
    if (callCenterController_)
        callCenterController_->acceptIncomingCallWithAudioOnly(audioOnly);
}
void HVNMainViewModel::didSelectAboutMenuItem() {
    if (coordinatorDelegate_)
        coordinatorDelegate_->didSelectAboutScreen();
}
void HVNMainViewModel::didSelectAnswerForLeaveConversation(bool leave) {
    if (coordinatorDelegate_)
        coordinatorDelegate_->didSelectAnswerForLeaveConversation(leave);
}
void HVNMainViewModel::didPressStatisticsKeyboardShortcut() {
    if (coordinatorDelegate_)
        coordinatorDelegate_->didPressStatisticsKeyboardShortcut();
}
void HVNMainViewModel::didToggleFullscreenMode() {
    if (coordinatorDelegate_)
        coordinatorDelegate_->didToggleFullscreenMode();
}
void HVNMainViewModel::didSelectSettings() {
    if (coordinatorDelegate_)
        coordinatorDelegate_->didSelectSettings();
}

// The session is read from the port at this moment and passed on as it is, null included.
void HVNMainViewModel::callCenterWillOpenSession() {
    ORVO_DCHECK_GUI_THREAD();
    if (coordinatorDelegate_ && callCenterController_)
        coordinatorDelegate_->didStartCallWithSessionController(
            callCenterController_->callSessionController());
}

// Tries three outcomes in order: the plain view if the coordinator can take the call, the switch
// dialog if a second call is allowed and the call screen is visible, otherwise a rejection. For
// example, a second call that is allowed while the call screen is hidden is rejected and logged
// with 1 and 0.
void HVNMainViewModel::callCenterDidStartWaitingForIncomingCallAnswer(
    const IncomingCallInfo& info) {
    auto* center = callCenterController_.get();
    ORVO_DCHECK_GUI_THREAD();
    // With a delegate missing nobody could answer, so the call is refused rather than left
    // ringing.
    if (!coordinatorDelegate_ || !viewDelegate_) {
        if (center)
            center->rejectIncomingCall();
        return;
    }
    if (coordinatorDelegate_->canHandleIncomingCall()) {
        viewDelegate_->showIncomingCallDialog(info.calleeIdentifier, info.audioOnly);
        return;
    }
    // Both answers are fetched before the test so that the log line below can report the two of
    // them.
    const bool allowsSecondary = coordinatorDelegate_->allowsSecondaryCall();
    const bool callVisible = viewDelegate_->isCallControllerVisible();
    if (allowsSecondary && callVisible) {
        coordinatorDelegate_->hideMutedStateAlert();
        viewDelegate_->showIncomingCallSwitchDialog(info.calleeIdentifier, info.sipIdentifier,
                                                    info.audioOnly);
        return;
    }
    if (center)
        center->rejectIncomingCall();
    ORVO_APP_LOG(kInfoLevel, "Cancelling call, cannot handle incoming call, allowsSecondaryCall: " +
                                 boolNumber(allowsSecondary) +
                                 ", isCallCOntrollerVisible: " + boolNumber(callVisible));
}

// Closes the dialog, then follows the path of a refusal by the user, so that the coordinator gets
// didRejectIncomingCall. With an active call that step is skipped and the running call stays on
// screen.
void HVNMainViewModel::callCenterDidFailWaitingForIncomingCallAnswer() {
    ORVO_DCHECK_GUI_THREAD();
    if (viewDelegate_)
        viewDelegate_->hideIncomingCallDialog();
    const auto session =
        callCenterController_ ? callCenterController_->callSessionController() : nullptr;
    if (!session || !session->isCallActive())
        didSelectRejectIncomingCallWithIsSwitch(false);
}

void HVNMainViewModel::callCenterDidReceiveError(const AppError& error) {
    ORVO_DCHECK_GUI_THREAD();
    if (!isAlertShownForCallCenterError(error) || !viewDelegate_)
        return;
    // Stays empty when feedback is not offered; the view then leaves out the button.
    std::function<void()> feedback;
    if (isFeedbackOfferedForCallCenterError(error)) {
        // The button may be pressed long after this returns, so the view model is held weakly and
        // the coordinator is looked up at that time.
        feedback = [self = QPointer<HVNMainViewModel>(this)] {
            if (self && self->coordinatorDelegate_)
                self->coordinatorDelegate_->showCallQualityDialog();
        };
    }
    viewDelegate_->showAlertWithError(error, std::move(feedback));
}

// Status 1 takes the message away; status 2 shows it only while there is a session and the window
// is not in full screen. Other values change nothing. What full screen holds back is checked again
// in windowDidExitFullScreen.
void HVNMainViewModel::callCenterDidChangeNetworkStatus(int status) {
    auto* center = callCenterController_.get();
    ORVO_DCHECK_GUI_THREAD();
    if (!viewDelegate_)
        return;
    if (status == 1) {
        viewDelegate_->hideNetworkDownMessage();
    } else if (status == 2 && center && center->callSessionController() &&
               !viewDelegate_->isFullScreenWindow()) {
        viewDelegate_->showNetworkDownMessage();
    }
}

// Only logs the change; no state or screen depends on it.
void HVNMainViewModel::callCenterSipRegistrationStateDidChange(int state, int reason,
                                                               long response) {
    ORVO_APP_LOG(kInfoLevel, QStringLiteral("RegistrationStateDidChange: state - %1, reason - %2, "
                                            "response - %3")
                                 .arg(state)
                                 .arg(reason)
                                 .arg(response));
}

}  // namespace orvo
