/*
 * Connects the engine's call center with the screens: it places outgoing calls, answers or rejects
 * incoming ones, holds the controller of the current session and turns engine results into
 * readable errors. Engine callbacks come in through a Hub object and notifications through
 * observer tokens, both installed by setupWithCallCenter; observers hear of them through tell,
 * which delivers on a later pass of the event loop. Accepting a call during another one takes two
 * steps: the old session is hung up, and sessionDidChange answers once it has finished.
 * incomingAnswer_, answerPending_ and closingForAnswer_ carry that state and must change together.
 */
#include "Call/CallCenterController.h"

#include <QMetaObject>

#include <exception>
#include <utility>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/CustomURLHandlingController.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/RemoteDialServiceController.h"
#include "App/Bridge/SharedTexts.h"
#include "App/Bridge/WrapperGuards.h"
#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVContact.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVMediaControls.h"
#include "App/Bridge/ZVNetworking.h"
#include "App/Bridge/ZVSIPService.h"
#include "Call/CallSessionController.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/StringHelpers.h"

namespace orvo {

namespace {

constexpr int kInfo = 6;
constexpr const char* kFailureReasonKey = "NSLocalizedFailureReason";
constexpr const char* kReasonCodeDomain = "KDCallReasonCode";
constexpr const char* kSipResultErrorKey = "SipResultErrorKey";
constexpr const char* kParamValidationErrorsKey = "ParamValidationErrorsKey";

// Chooses the heading of an error only; the explanation below it is chosen separately. Warning
// uses the shared warning caption, Abnormal says that the call ended unexpectedly.
enum class Caption { Warning, Abnormal };

QString captionText(Caption caption) {
    if (caption == Caption::Warning) {
        return warningCaptionText();
    }
    //% "Call Ended Unexpectedly"
    return qtTrId("AbnormalCallTermination_Caption_Text");
}

// The caption goes under the localized description key and the explanation under the failure
// reason key, so a reader of the error needs both entries to show the full message.
AppError errorWithTexts(const QString& domain, qint64 code, const QString& caption,
                        const QString& text) {
    return AppError{domain,
                    code,
                    {{QString::fromLatin1(kLocalizedDescriptionKey), caption},
                     {QString::fromLatin1(kFailureReasonKey), text}}};
}

// The reason code's text, or nothing for codes without an error.
std::optional<std::pair<Caption, QString>> reasonCodeText(int reason) {
    using enum Caption;
    // Reason 4 has no case because callErrorForState hands it to inviteFailureText, which needs
    // the SIP result as well.
    switch (reason) {
        case 3:
            //% "The call could not be set up in time. Please try again."
            return std::pair{Warning, qtTrId("KDCRC_InviteTimeout_Text")};
        case 5:
            //% "There is no connection to the network."
            return std::pair{Warning, qtTrId("KDCRC_NoConnection_Text")};
        case 6:
            //% "The network bandwidth is too low for this call."
            return std::pair{Abnormal, qtTrId("KDCRC_InsufficientBandwidth_Text")};
        case 7:
            //% "You cannot call yourself."
            return std::pair{Warning, qtTrId("KDCRC_CallToSelfRefused_Text")};
        case 8:
            //% "The address could not be found (DNS lookup failed)."
            return std::pair{Warning, qtTrId("KDCRC_DNSLookupFailed_Text")};
        case 9:
            //% "The call transfer timed out."
            return std::pair{Warning, qtTrId("KDCRC_TransferReferTimeout_Text")};
        case 10:
            //% "The call transfer failed."
            return std::pair{Abnormal, qtTrId("KDCRC_TransferReferFailed_Text")};
        case 11:
            //% "The call transfer was declined."
            return std::pair{Warning, qtTrId("KDCRC_TransferReferDeclined_Text")};
        case 12:
            //% "The transfer target is busy."
            return std::pair{Warning, qtTrId("KDCRC_TransferBusy_Text")};
        case 13:
            //% "The transfer target did not answer."
            return std::pair{Warning, qtTrId("KDCRC_TransferNoAnswer_Text")};
        case 14:
            //% "The call could not be put on hold for the transfer."
            return std::pair{Abnormal, qtTrId("KDCRC_TransferHoldFailed_Text")};
        case 15:
            //% "The call could not be resumed after the transfer."
            return std::pair{Abnormal, qtTrId("KDCRC_TransferResumeFailed_Text")};
        case 16:
            //% "No audio or video reached the call."
            return std::pair{Abnormal, qtTrId("KDCRC_NoMediaFlow_Text")};
        case 17:
            //% "The audio device failed."
            return std::pair{Abnormal, qtTrId("KDCRC_AudioDeviceFailed_Text")};
        case 18:
            //% "The proxy server is not secure."
            return std::pair{Abnormal, qtTrId("KDCRC_ProxyIsNotSecure_Text")};
        case 19:
            //% "Secure connections are turned off."
            return std::pair{Warning, qtTrId("KDCRC_SecureConnectionDisabled_Text")};
        case 20:
            //% "The call could not be set up."
            return std::pair{Abnormal, qtTrId("KDCRC_SetupFailed_Text")};
        case 21:
            //% "The transport type is not valid for this call."
            return std::pair{Abnormal, qtTrId("KDCRC_InvalidTransportType_Text")};
        case 22:
            //% "The video hardware encoder was lost."
            return std::pair{Warning, qtTrId("KDCRC_HardwareEncoderLost_Text")};
        case 23:
            //% "The connection check with the far end failed."
            return std::pair{Warning, qtTrId("KDCRC_ICEProbingFailed_Text")};
        // Codes without a case here, 0 to 2 among them, give no text, so callErrorForState returns
        // no error and observers hear nothing.
        default:
            return std::nullopt;
    }
}

// Shared by failed invites and by the incorrect video number notification, so both read the same.
QString inviteFailedText() {
    //% "The call could not be placed."
    return qtTrId("KDCRC_InviteFailed_Text");
}

QString noConnectionText() {
    //% "There is no connection to the network."
    return qtTrId("KDCRC_NoConnection_Text");
}

QString wrongRoomText() {
    //% "The meeting room does not exist. Check the address."
    return qtTrId("SipResultCode_WrongRoomId_Text");
}

// Reason 4 (invite failed) by the SIP result code and the warning.
std::optional<std::pair<Caption, QString>> inviteFailureText(qint64 sip, qint64 warningCode,
                                                             const QString& warning,
                                                             bool presentationOnlySession) {
    using enum Caption;
    // The SIP result narrows down a failed invite. Results with no case of their own, 500 for
    // example, get the "could not be placed" text under the Abnormal caption.
    switch (sip) {
        // A missing SIP result also reads as 0, so reason 4 alone yields no error here, and
        // callCenterFailedWithError then falls back to its general message.
        case 0:
            return std::nullopt;
        case 401:
        case 486:
            // Both the code and the exact text, case included, must match. Result 486 with warning
            // 399 "Conference is locked" says that the meeting is locked; the same text with
            // another warning code says only that the call was rejected.
            if (warningCode == 399 && warning == QLatin1String("Conference is locked")) {
                //% "The meeting is locked."
                return std::pair{Warning, qtTrId("SipResultCode_ConferenceIsLocked_Text")};
            }
            if (warningCode == 399 && warning == QLatin1String("No free resources")) {
                //% "The meeting has no free resources for sharing."
                return std::pair{
                    Warning, qtTrId("SipResultCode_ConferenceNoFreeResources_DataSharing_Text")};
            }
            //% "The call was rejected."
            return std::pair{Warning, qtTrId("SipResultCode_CallRejected_Text")};
        case 403:
            // Only the warning text is compared here, not its code. It comes before the session
            // type, so a presentation-only call refused with this text does not blame the PIN.
            if (warning == QLatin1String("Presentation not allowed")) {
                //% "The call was rejected: presentations are not allowed."
                return std::pair{Warning,
                                 qtTrId("SipResultCode_CallRejectedPresentationNotAllowed_Text")};
            }
            if (presentationOnlySession) {
                //% "The call was rejected: the PIN is not correct."
                return std::pair{Warning,
                                 qtTrId("SipResultCode_CallRejectedIncorrectPIN_DataSharing_Text")};
            }
            // A refusal is still a failed call: said as one.
            return std::pair{Warning, qtTrId("SipResultCode_CallRejected_Text")};
        case 404:
        case 604:
            return std::pair{Warning, wrongRoomText()};
        // Borrows only the timeout text and caption of reason 3; the error built from them still
        // carries code 4.
        case 408:
            return reasonCodeText(3);
        case 420:
        case 600:
        case 603:
            return std::pair{Warning, inviteFailedText()};
        default:
            return std::pair{Abnormal, inviteFailedText()};
    }
}

}  // namespace

// Turns the user info of a call state change into an error, or into nothing when the call ended
// without one. presentationOnlySession matters only for reason 4 with SIP result 403.
std::optional<AppError> callErrorForState(const QVariantMap& userInfo,
                                          bool presentationOnlySession) {
    const int reason = callReasonCode(userInfo).toInt();
    const QVariant sipValue = callSipResultCode(userInfo);
    const qint64 sip = sipValue.toLongLong();
    const auto texts = reason == 4
                           ? inviteFailureText(sip, sipInviteWarningCode(userInfo).toLongLong(),
                                               sipInviteWarningMessage(userInfo).toString(),
                                               presentationOnlySession)
                           : reasonCodeText(reason);
    if (!texts) {
        return std::nullopt;
    }
    AppError error = errorWithTexts(QString::fromLatin1(kReasonCodeDomain), reason,
                                    captionText(texts->first), texts->second);
    // Adds the SIP result only when the room was not found, so that a receiver can tell this case
    // from other failed invites, which share code 4. A 404 yields code 4 with 404 under this key.
    if (reason == 4 && (sip == 404 || sip == 604)) {
        error.userInfo.insert(QString::fromLatin1(kSipResultErrorKey), sipValue);
    }
    return error;
}

// The delegate and observer objects the engine side holds weakly.
class CallCenterController::Hub final : public ZVCallCenterDelegate,
                                        public CustomURLHandlingObserver,
                                        public RemoteDialServiceObserver {
public:
    // The hub is a shared object of its own because the call center and the observed controllers
    // take shared pointers. It keeps no state and passes each callback on to its owner.
    explicit Hub(CallCenterController* owner) : owner_(owner) {}

    void callCenterWaitAnswer(const ZVCallCenterAnswerPtr& answer) override {
        if (owner_) {
            owner_->callCenterWaitAnswer(answer);
        }
    }
    // The second argument is dropped; the owner needs only the answer to tell whether it is still
    // the current one.
    void callCenterWaitAnswerFailed(const ZVCallCenterAnswerPtr& answer, double) override {
        if (owner_) {
            owner_->callCenterWaitAnswerFailed(answer);
        }
    }
    void callCenterWillOpenSession(const ZVCallSessionPtr& session) override {
        if (owner_) {
            owner_->callCenterWillOpenSession(session);
        }
    }
    void callCenterDidOpenSession(const ZVCallSessionPtr& session) override {
        if (owner_) {
            owner_->callCenterDidOpenSession(session);
        }
    }
    void callCenterSessionFailed(const ZVCallSessionPtr& session, const AppError& error) override {
        if (owner_) {
            owner_->callCenterSessionFailed(session, error);
        }
    }
    void callCenterFailedWithError(const AppError& error) override {
        if (owner_) {
            owner_->callCenterFailedWithError(error);
        }
    }
    // The parameters passed in are ignored in favour of the ones the controller holds, the same
    // source that setupWithCallCenter reads.
    void customURLHandlingDidReceiveURL(CustomURLHandlingController& controller,
                                        const ZVLaunchParametersPtr&) override {
        if (owner_) {
            owner_->handleLaunchingParameters(controller.launchParameters());
        }
    }
    void remoteDialServiceDidReceiveInputParameters(RemoteDialServiceController& controller,
                                                    const ZVLaunchParametersPtr&) override {
        if (owner_) {
            owner_->handleLaunchingParameters(controller.launchParameters());
        }
    }

private:
    // A QPointer, because someone may still hold the hub when the controller is gone; the
    // callbacks then do nothing.
    QPointer<CallCenterController> owner_;
};

CallCenterController::CallCenterController(AppClock& clock, QObject* parent)
    : QObject(parent), clock_(clock), hub_(std::make_shared<Hub>(this)) {}

// Removes the hub from both controllers, if they still exist, before its owner goes.
CallCenterController::~CallCenterController() {
    if (urlController_) {
        urlController_->removeObserver(hub_.get());
    }
    if (remoteDialController_) {
        remoteDialController_->removeObserver(hub_.get());
    }
}

void CallCenterController::setAppSettings(AppSettings* settings) {
    appSettings_ = settings;
}

// Only stores the pointer. The hub is registered in setupWithCallCenter, so this and the remote
// dial controller must be set before the setup call.
void CallCenterController::setCustomURLHandlingController(CustomURLHandlingController* controller) {
    urlController_ = controller;
}

void CallCenterController::setRemoteDialServiceController(RemoteDialServiceController* controller) {
    remoteDialController_ = controller;
}

// A null engine passes null on for both parts: calls then fail with an error in placeCall, and the
// SIP getters return their defaults.
void CallCenterController::setupWithEngine(ZVEngine* engine) {
    engine_ = engine;
    setupWithCallCenter(engine ? engine->callCenter() : nullptr,
                        engine ? engine->mediaControls() : nullptr);
}

// May run again, for instance with a new engine: the hub and the notification tokens are taken out
// before they are put back, so an event is not handled twice.
void CallCenterController::setupWithCallCenter(ZVCallCenter* callCenter,
                                               ZVMediaControls* mediaControls) {
    ORVO_DCHECK_GUI_THREAD();
    callCenter_ = callCenter;
    mediaControls_ = mediaControls;
    if (callCenter) {
        callCenter->setDelegate(hub_);
    }
    if (remoteDialController_) {
        remoteDialController_->removeObserver(hub_.get());
        remoteDialController_->addObserver(hub_);
    }
    if (urlController_) {
        urlController_->removeObserver(hub_.get());
        urlController_->addObserver(hub_);
        // A link may have arrived before the hub was registered, in which case no callback will
        // follow for it. Delivery is queued, so observers added right after setup still receive
        // it.
        if (urlController_->launchParameters()) {
            handleLaunchingParameters(urlController_->launchParameters());
        }
    }
    auto& center = NotificationCenter::defaultCenter();
    for (const auto& token : tokens_) {
        center.removeObserver(token);
    }
    // The observers below copy this lambda, so it may go out of scope when setup returns.
    const auto warning = [this](const char* domain, qint64 code, const QString& text) {
        notifyObserversAboutError(
            errorWithTexts(QString::fromLatin1(domain), code, captionText(Caption::Warning), text));
    };
    tokens_ = {
        center.observe(QString::fromLatin1(ZVEngineNetworkinglStateChangedNotification), this,
                       [this](const Notification& n) {
                           // The engine's networking state: 0 up, 1 down.
                           const int state =
                               n.userInfo.value(QString::fromLatin1(kZVNetworkingStateKey)).toInt();
                           ORVO_APP_LOG(kInfo, QStringLiteral("isNetworkDown: %1").arg(state));
                           networkDown_ = state != 0;
                           // The engine's numbers differ from the ones observers get: state 0
                           // becomes status 1 (up), any other state becomes status 2 (down).
                           setNetworkStatus(networkDown_ ? 2 : 1);
                       }),
        center.observe(QString::fromLatin1(kZVCallStateChangedNotification), this,
                       [this](const Notification& n) {
                           // Only the current session's call: another call's error
                           // would show in this call's context.
                           const auto& session =
                               callSessionController_ ? callSessionController_->session() : nullptr;
                           const bool current =
                               session && n.sender && session->call().get() == n.sender;
                           // The session controller may already be released when the call's last
                           // state change arrives. releaseSessionController remembered that call,
                           // so the reason it ended is still reported.
                           const bool released = !current && n.sender && releasedCall_ == n.sender;
                           if (!current && !released) {
                               return;
                           }
                           // For a released call the session can no longer be asked, so the value
                           // saved at its release is used.
                           const bool presentationOnly =
                               current ? callSessionController_->isPresentationOnly()
                                       : releasedPresentationOnly_;
                           if (const auto error = callErrorForState(n.userInfo, presentationOnly)) {
                               notifyObserversAboutError(*error);
                           }
                       }),
        center.observe(QString::fromLatin1(ZVEngineNewCallAllowedStateChangedNotification), this,
                       [this](const Notification& n) { onNewCallAllowedState(n.userInfo); }),
        center.observe(QString::fromLatin1(kZVSIPServiceRegistrationStateNotification), this,
                       [this](const Notification& n) { onRegistrationState(n.userInfo); }),
        center.observe(
            QString::fromLatin1(kZVP2PCallRoomVideoNumberDoesNotExistNotification), this,
            [warning](const Notification&) { warning(kZVEngineErrorDomain, 0, wrongRoomText()); }),
        center.observe(
            QString::fromLatin1(kZVCallCenterVideoNumberIncorrectNotification), this,
            [warning](const Notification&) { warning(kZVAppErrorDomain, 5, inviteFailedText()); }),
        // A deferred call that found no network within its wait.
        center.observe(
            QString::fromLatin1(kZVCallCenterNetworkReadyTimerExpiredNotification), this,
            [warning](const Notification&) { warning(kZVAppErrorDomain, 8, noConnectionText()); }),
        center.observe(QString::fromLatin1(kZVCallSessionDidCloseNotification), this,
                       [this](const Notification& n) { sessionDidChange(n.sender, true); }),
        center.observe(QString::fromLatin1(kZVCallSessionDidChangeStateNotification), this,
                       [this](const Notification& n) { sessionDidChange(n.sender, false); }),
    };
}

// Checks the address and then hands over to placeCall. A refused address returns before any device
// or mute setting is touched.
bool CallCenterController::startCallWithUsername(const QString& userName, const QString& address,
                                                 const QString& securityPin, int callMode,
                                                 bool audioOnly, bool audioInputMute,
                                                 bool videoMute, AppError* error) {
    ORVO_DCHECK_GUI_THREAD();
    const QString target = securityPin.isEmpty() ? address : addSecurityPin(address, securityPin);
    // The name and the target stay apart: the engine quotes the name in the
    // From header, and angle brackets never make a part of the URI.
    const bool bracketed = target.contains(u'<') || target.contains(u'>');
    // A bracketed target takes the same failure path as one that ZVContact refuses. The name is
    // not checked for brackets.
    const auto contact =
        bracketed ? std::nullopt
                  : ZVContact::contactWithName(trimSpacesAndTabs(userName), trimSpacesAndTabs(target));
    if (!contact) {
        // The error pointer is optional; a caller that passes null learns of the failure from the
        // return value alone.
        if (error) {
            //% "Please check the address."
            const QString message = qtTrId("Invalid input address string");
            //% "Validation Error"
            *error = errorWithTexts(QString::fromLatin1(kZVAppErrorDomain), 3,
                                    qtTrId("Validation Error"),
                                    //% "Invalid parameters"
                                    qtTrId("Invalid parameters"));
            // The contact check does not say which field was wrong, so the name and the address
            // field get the same message.
            error->userInfo.insert(
                QString::fromLatin1(kParamValidationErrorsKey),
                QVariantMap{{QStringLiteral("UserNameParamValidationErrorMessageKey"), message},
                            {QStringLiteral("AddressParamValidationErrorMessageKey"), message}});
        }
        return false;
    }
    return placeCall(*contact, callMode, audioOnly, audioInputMute, videoMute, error);
}

// Prepares devices and mutes first and dials last, so the call starts with the settings in place.
// Returns false with error code 4 when dialling throws; true means only that the call was handed
// to the call center, later failures arrive through the observers.
bool CallCenterController::placeCall(const ZVContact& contact, int callMode, bool audioOnly,
                                     bool audioInputMute, bool videoMute, AppError* error) {
    ORVO_DCHECK_GUI_THREAD();
    const bool presentationOnly = callMode != 0;
    if (presentationOnly) {
        setPresentationOnlyMode();
        if (mediaControls_) {
            mediaControls_->setStartCallsWithVideoMuteOn(true);
        }
        // A presentation call ignores the caller's two video choices. With callMode 1, audioOnly
        // true and videoMute true, the call center gets mode 1, false and false, while the
        // controls are still told to start calls with video muted.
        audioOnly = false;
        videoMute = false;
    } else {
        // A presentation call that was placed leaves its mode on, so a standard call undoes it
        // first. Otherwise it would run with simulated devices.
        restoreStandardMode();
        if (mediaControls_) {
            mediaControls_->setStartCallsWithVideoMuteOn(videoMute);
        }
    }
    if (mediaControls_) {
        mediaControls_->setAudioInputMute(audioInputMute);
        mediaControls_->setAudioOutputMute(false);
        mediaControls_->setVideoMute(videoMute);
    }
    try {
        if (!callCenter_) {
            // Thrown rather than returned so that a missing call center shares the logging, error
            // and cleanup below with a failure inside call().
            throw ZVException(QString::fromLatin1(kZVCallCenterException),
                              QStringLiteral("Could not create call"));
        }
        callCenter_->call(std::make_shared<ZVContact>(contact), presentationOnly ? 1 : 0,
                          audioOnly, videoMute);
    } catch (...) {
        const ZVException exception = asZVException(std::current_exception());
        dump(exception, this);
        if (error) {
            *error = errorWithTexts(QString::fromLatin1(kZVAppErrorDomain), 4,
                                    captionText(Caption::Abnormal), exception.reason());
        }
        // The mode was switched before dialling; without this the simulated devices would stay
        // after a call that never started.
        if (presentationOnly) {
            restoreStandardMode();
        }
        return false;
    }
    return true;
}

// Switches the SIP compatibility mode and puts simulated devices in place of the real ones.
// restoreStandardMode is the counterpart.
void CallCenterController::setPresentationOnlyMode() {
    ORVO_DCHECK_GUI_THREAD();
    if (auto* networking = engine_ ? engine_->networking() : nullptr) {
        networking->setSIPCompatibilityMode(2);
    }
    if (mediaControls_) {
        // Saved before the simulation starts, so that the data kept for later describes the real
        // devices.
        mediaControls_->saveDeviceData();
        mediaControls_->simulateDevices(true, true, true);
    }
}

void CallCenterController::restoreStandardMode() {
    ORVO_DCHECK_GUI_THREAD();
    if (auto* networking = engine_ ? engine_->networking() : nullptr) {
        // Standard for the configured server type (0 for a plain SIP server).
        const auto* sip = engine_->sipService();
        // Negative server types become 0: -1 gives mode 0, 2 gives mode 2. Without a SIP service
        // the mode is 0 too.
        networking->setSIPCompatibilityMode(
            static_cast<unsigned>(sip ? std::max(sip->serverType(), 0) : 0));
    }
    if (mediaControls_) {
        // Simulation ends before the saved data is restored, the reverse of
        // setPresentationOnlyMode.
        mediaControls_->simulateDevices(false, false, false);
        mediaControls_->restoreDeviceData();
    }
}

void CallCenterController::handleLaunchingParameters(const ZVLaunchParametersPtr& parameters) {
    ORVO_DCHECK_GUI_THREAD();
    // Only told: the screens ask before they dial.
    tell([parameters](CallCenterObserver& o, CallCenterController& c) {
        o.callCenterDidReceiveLaunchingParameters(c, parameters);
    });
}

void CallCenterController::rejectIncomingCall() {
    ORVO_DCHECK_GUI_THREAD();
    // Comes first so that an earlier accept still waiting for its hangup cannot answer the call
    // after it was rejected.
    forgetPendingAnswer();
    // The member is emptied before the answer is sent, so a callback during setAnswer finds no
    // waiting call and the call is not answered twice. 1 rejects, 0 in answerIncomingCall accepts.
    if (const auto answer = std::exchange(incomingAnswer_, nullptr)) {
        answer->setAnswer(1);
    }
}

void CallCenterController::forgetPendingAnswer() {
    answerPending_ = false;
    closingForAnswer_.reset();
}

// Answers at once when no session exists. During a session it hangs that one up and leaves the
// answer to sessionDidChange; until then incomingAnswer_ stays set, so the call can still be
// rejected.
void CallCenterController::acceptIncomingCallWithAudioOnly(bool audioOnly) {
    ORVO_DCHECK_GUI_THREAD();
    // Ignores a second press while the old call is still closing, so it is not hung up twice.
    if (!incomingAnswer_ || answerPending_) {
        return;
    }
    // Joined muted unless the settings turn it off.
    const bool audioMuted = !appSettings_ || !appSettings_->isJoinAudioMutedDisabled();
    // Without settings both media start muted, because a null appSettings_ makes the condition
    // true.
    const bool videoMuted = !appSettings_ || !appSettings_->isJoinVideoMutedDisabled();
    if (mediaControls_) {
        mediaControls_->setStartCallsWithVideoMuteOn(videoMuted);
        mediaControls_->setAudioInputMute(audioMuted);
        mediaControls_->setVideoMute(videoMuted);
    }
    incomingAnswer_->setAudioOnly(audioOnly);
    incomingAnswer_->setVideoMuted(videoMuted);
    if (callSessionController_ && callSessionController_->session()) {
        // Own references to the controller and the session: hangup may report the end of the call
        // before it returns, and that releases the controller member.
        const auto controller = callSessionController_;
        const auto session = controller->session();
        // Set before hangup for the same reason: a session that closes during the call must
        // already find an answer pending.
        answerPending_ = true;
        closingForAnswer_ = session;
        controller->setHangUpByLocalUser(true);
        try {
            session->hangup();
        } catch (...) {
            ORVO_APP_LOG(3, QStringLiteral("Hangup before answering failed"));
            // Not waited for: the next accept tries again.
            controller->setHangUpByLocalUser(false);
            forgetPendingAnswer();
            return;
        }
        // Covers a session that finished during hangup without a notification. If it is still open
        // nothing happens and the notification is awaited; if the close was already handled,
        // answerPending_ is false and this returns early.
        sessionDidChange(session.get(), false);
        return;
    }
    answerIncomingCall();
}

// For a caller that knows the old call is over: answers at once instead of waiting for a session
// change. If sessionDidChange has already queued its answer, answerPending_ is false and this does
// nothing.
void CallCenterController::acceptPendingIncomingCallAfterPreviousHangup() {
    ORVO_DCHECK_GUI_THREAD();
    if (!answerPending_) {
        return;
    }
    forgetPendingAnswer();
    answerIncomingCall();
}

// Announces a call that still waits once more after the session ended. Skipped after an accept,
// because that call is about to be answered and should not ring again.
void CallCenterController::handlePendingIncomingCallAfterSessionFinished() {
    ORVO_DCHECK_GUI_THREAD();
    if (incomingAnswer_ && !answerPending_) {
        callCenterWaitAnswer(incomingAnswer_);
    }
}

void CallCenterController::answerIncomingCall() {
    if (const auto answer = std::exchange(incomingAnswer_, nullptr)) {
        answer->setAnswer(0);
    }
}

int CallCenterController::sipRegistrationState() const {
    const auto* sip = engine_ ? engine_->sipService() : nullptr;
    const int state = sip ? sip->registrarState() : 0;
    // Values outside 1 to 3 are reported as 0, as in onRegistrationState, so asking and being told
    // give the same number: 2 stays 2, 4 becomes 0.
    return state >= 1 && state <= 3 ? state : 0;
}

QString CallCenterController::sipRegistrationTransport() const {
    const auto* sip = engine_ ? engine_->sipService() : nullptr;
    return sip ? sip->registeredTransport() : QString();
}

QString CallCenterController::sipServiceDisplayName() const {
    const auto* sip = engine_ ? engine_->sipService() : nullptr;
    const QString name = sip ? sip->displayName() : QString();
    return name.isEmpty() ? QStringLiteral("Orvo") : name;
}

QString CallCenterController::sipServiceAccountName() const {
    const auto* sip = engine_ ? engine_->sipService() : nullptr;
    return sip ? removeSipPrefix(sip->sipUri()) : QString();
}

int CallCenterController::sipTransportProtocol() const {
    const auto* sip = engine_ ? engine_->sipService() : nullptr;
    return sip ? sip->sipTransportProtocol() : 0;
}

void CallCenterController::addObserver(const std::shared_ptr<CallCenterObserver>& observer) {
    observers_.add(observer);
}

void CallCenterController::removeObserver(const CallCenterObserver* observer) {
    observers_.remove(observer);
}

// Delivers later, even when called on the GUI thread, so observers never run in the middle of a
// state change here. The observer list is read at delivery, which means one added in between is
// told too. Values captured by the lambda are from the time of the event, while values read from
// the controller may be newer. Deliveries still queued when the controller dies are dropped.
template <typename Call>
void CallCenterController::tell(Call call) {
    QMetaObject::invokeMethod(
        this, [this, call] { observers_.forEach([&](CallCenterObserver& o) { call(o, *this); }); },
        Qt::QueuedConnection);
}

// Errors raised while notifications are ignored are dropped, not kept for later. The flag is read
// now, not at delivery.
void CallCenterController::notifyObserversAboutError(const AppError& error) {
    if (ignoreNotifications_) {
        return;
    }
    tell([error](CallCenterObserver& o, CallCenterController& c) {
        o.callCenterDidReceiveError(c, error);
    });
}

// Also called by handlePendingIncomingCallAfterSessionFinished with the answer already stored,
// which tells the observers again without changing the pending state.
void CallCenterController::callCenterWaitAnswer(const ZVCallCenterAnswerPtr& answer) {
    ORVO_DCHECK_GUI_THREAD();
    if (!answer) {
        return;
    }
    // A wait for an earlier answer's old call ends with that answer.
    if (answer != incomingAnswer_) {
        forgetPendingAnswer();
    }
    incomingAnswer_ = answer;
    IncomingCallInfo info;
    info.calleeIdentifier = answer->calleeIdentifier();
    QString address = answer->from() ? answer->from()->url() : QString();
    // Removes four characters in any letter case: "SIP:room@host" becomes "room@host". An address
    // with "sips:" does not match and stays whole.
    if (address.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)) {
        address.remove(0, 4);
    }
    info.sipIdentifier = address;
    // The call offers no video.
    info.audioOnly = answer->isPresentationOnly();
    tell([info](CallCenterObserver& o, CallCenterController& c) {
        o.callCenterDidStartWaitingForIncomingCallAnswer(c, info);
    });
}

void CallCenterController::callCenterWaitAnswerFailed(const ZVCallCenterAnswerPtr& answer) {
    ORVO_DCHECK_GUI_THREAD();
    // A late failure of an earlier call must not end the one ringing now. A null answer names no
    // call and is taken to mean the current one.
    if (answer && answer != incomingAnswer_) {
        return;
    }
    forgetPendingAnswer();
    incomingAnswer_.reset();
    tell([](CallCenterObserver& o, CallCenterController& c) {
        o.callCenterDidFailWaitingForIncomingCallAnswer(c);
    });
}

// The new controller gets its settings before it becomes callSessionController_, so nobody can
// reach a half-configured one through the member.
void CallCenterController::makeSessionController(const ZVCallSessionPtr& session) {
    auto controller =
        std::make_shared<CallSessionController>(session, mediaControls_.data(), clock_, this);
    controller->setAppSettings(appSettings_.data());
    controller->setLocalizationManager(localizationManager_);
    controller->setRecordingManager(engine_ ? engine_->recordingManager() : nullptr);
    controller->setInvitationBaseAddress(invitationBaseAddress_);
    callSessionController_ = std::move(controller);
}

// Observers are told even when the session is null; in that case the previous controller, if any,
// stays.
void CallCenterController::callCenterWillOpenSession(const ZVCallSessionPtr& session) {
    ORVO_DCHECK_GUI_THREAD();
    if (session) {
        makeSessionController(session);
    }
    tell([](CallCenterObserver& o, CallCenterController& c) { o.callCenterWillOpenSession(c); });
}

void CallCenterController::callCenterDidOpenSession(const ZVCallSessionPtr& session) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(kInfo, QString());
    // Normally the controller was made in callCenterWillOpenSession and is kept, along with its
    // state. One is made here only if that step did not happen for this session.
    if (session && (!callSessionController_ || callSessionController_->session() != session)) {
        makeSessionController(session);
    }
}

void CallCenterController::callCenterSessionFailed(const ZVCallSessionPtr& session,
                                                   const AppError& error) {
    ORVO_DCHECK_GUI_THREAD();
    // The session never opened: its controller goes.
    if (callSessionController_ && session && callSessionController_->session() == session) {
        // Released before the error is reported, so observers who hear of the error no longer find
        // the failed session here.
        releaseSessionController();
    }
    callCenterFailedWithError(error);
}

void CallCenterController::callCenterFailedWithError(const AppError& error) {
    ORVO_DCHECK_GUI_THREAD();
    // An error in the reason code domain is given the text for its code: code 3 becomes the setup
    // timeout message. A code without a text falls through to the general error below.
    if (error.domain == QLatin1String(kReasonCodeDomain)) {
        if (const auto reasonError =
                callErrorForState({{QString::fromLatin1(kCallReasonCodeKey), error.code}}, false)) {
            notifyObserversAboutError(*reasonError);
            return;
        }
    }
    // The engine's own message is preferred; the error's localized description is used only when
    // that is empty.
    const QString message =
        error.userInfo.value(QString::fromLatin1(kZVEngineMessageKey)).toString();
    notifyObserversAboutError(
        errorWithTexts(QString::fromLatin1(kZVAppErrorDomain), 4, captionText(Caption::Abnormal),
                       message.isEmpty() ? localizedDescription(error) : message));
}

void CallCenterController::releaseSessionController() {
    if (callSessionController_ && callSessionController_->session()) {
        const auto call = callSessionController_->session()->call();
        // Remembered because the state change that carries the call's reason may still be to come;
        // the observer in setupWithCallCenter compares its sender with this.
        releasedCall_ = call.get();
        releasedPresentationOnly_ = callSessionController_->isPresentationOnly();
    }
    // The member is cleared now, but the controller is kept until a later pass of the event loop,
    // since this may run inside a call made by the session or its controller, which must not be
    // destroyed under it.
    if (auto released = std::exchange(callSessionController_, nullptr)) {
        QMetaObject::invokeMethod(
            this, [released = std::move(released)]() mutable { released.reset(); },
            Qt::QueuedConnection);
    }
}

// Does two things for one notification: lets the current controller go when its session is over,
// then checks whether an accepted call was waiting for that. The second check looks at
// closingForAnswer_ rather than the sender, so a change in any session can trigger it.
void CallCenterController::sessionDidChange(QObject* sender, bool closed) {
    if (callSessionController_ && callSessionController_->session().get() == sender &&
        (closed || callSessionController_->session()->isCallFinished())) {
        releaseSessionController();
    }
    if (!answerPending_) {
        return;
    }
    // Held weakly: a session that no longer exists counts as finished, so the waiting call is not
    // held up by it.
    const auto closing = closingForAnswer_.lock();
    if (closing && !closing->isCallFinished()) {
        return;
    }
    // Cleared before the answer is queued, so the further notifications of the same closing
    // session do not queue another one.
    answerPending_ = false;
    closingForAnswer_.reset();
    // After the call center has let the finished session go; only to the
    // caller still waiting then (not one who rang after a give-up).
    QMetaObject::invokeMethod(
        this,
        [this, accepted = incomingAnswer_] {
            // If caller A was accepted, gave up, and B rang before this runs, incomingAnswer_ is B
            // while accepted is A, and B keeps ringing unanswered.
            if (accepted && accepted == incomingAnswer_) {
                answerIncomingCall();
            }
        },
        Qt::QueuedConnection);
}

void CallCenterController::setNetworkStatus(int status) {
    if (status == networkStatus_) {
        return;
    }
    // Stored even while notifications are ignored, so the getter side stays current; a status that
    // changed in that time is not announced afterwards unless it changes again.
    networkStatus_ = status;
    if (ignoreNotifications_) {
        return;
    }
    tell([status](CallCenterObserver& o, CallCenterController& c) {
        o.callCenterDidChangeNetworkStatus(c, status);
    });
}

void CallCenterController::onNewCallAllowedState(const QVariantMap& userInfo) {
    newCallAllowed_ = newCallAllowedState(userInfo).toBool();
    // Queued before the reason code is stored, yet observers see both new values, because delivery
    // waits until this method has returned.
    tell([](CallCenterObserver& o, CallCenterController& c) {
        o.callCenterDidChangeNewCallAllowedState(c);
    });
    newCallAllowedReasonCode_ = orvo::newCallAllowedReasonCode(userInfo).toLongLong();
    // Reasons 2, 3 and 4 are shown as a missing connection; others, such as 1 or 5, change only
    // the stored state.
    if (newCallAllowedReasonCode_ >= 2 && newCallAllowedReasonCode_ <= 4) {
        notifyObserversAboutError(errorWithTexts(QString::fromLatin1(kZVAppErrorDomain), 6,
                                                 captionText(Caption::Warning),
                                                 noConnectionText()));
    }
}

// Passes reason and response on unchanged and limits only the state. It does not look at
// ignoreNotifications_, so registration changes are told even while errors are held back.
void CallCenterController::onRegistrationState(const QVariantMap& userInfo) {
    const int engineState = userInfo.value(QString::fromLatin1(kZVSIPServiceStateKey)).toInt();
    const int reason = userInfo.value(QString::fromLatin1(kZVSIPServiceReasonCodeKey)).toInt();
    const long response =
        userInfo.value(QString::fromLatin1(kZVSIPServiceResponseCodeKey)).toLongLong();
    const int state = engineState >= 1 && engineState <= 3 ? engineState : 0;
    tell([=](CallCenterObserver& o, CallCenterController& c) {
        o.callCenterSipRegistrationStateDidChange(c, state, reason, response);
    });
}

}  // namespace orvo
