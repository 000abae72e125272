// The call screens' side of the call center: places calls, becomes the engine
// call center's delegate, turns the engine's call failures into error texts,
// follows the network, new-call and registration states, passes launch
// requests from the URL handler and the remote-dial service on, and tells its
// observers. Holds the incoming call waiting for the user and the controller
// of the open call session. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "App/Bridge/LaunchRequestObservers.h"
#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVLaunchParameters.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/AppError.h"
#include "Core/Base/NotificationCenter.h"

namespace orvo {

class AppSettings;
class CallCenterController;
class CallSessionController;
class CustomURLHandlingController;
class LocalizationManager;
class RemoteDialServiceController;
class ZVContact;
class ZVEngine;
class ZVMediaControls;

// What the screens show of a ringing call.
struct IncomingCallInfo {
    QString calleeIdentifier;
    // The caller's address without "sip:".
    QString sipIdentifier;
    bool audioOnly = false;
};

// One entry of the dial history; the PIN stays in memory only.
struct HVNCallAddressInfo {
    QString address;
    QString pinCode;
};

// Every method is optional; each is called on a later turn of the GUI loop.
class CallCenterObserver {
public:
    virtual ~CallCenterObserver() = default;
    // The session's controller already exists (callSessionController()).
    virtual void callCenterWillOpenSession(CallCenterController&) {}
    virtual void callCenterDidStartWaitingForIncomingCallAnswer(CallCenterController&,
                                                                const IncomingCallInfo&) {}
    virtual void callCenterDidFailWaitingForIncomingCallAnswer(CallCenterController&) {}
    // The error's caption under "NSLocalizedDescription", its text under
    // "NSLocalizedFailureReason".
    virtual void callCenterDidReceiveError(CallCenterController&, const AppError&) {}
    virtual void callCenterDidChangeNewCallAllowedState(CallCenterController&) {}
    // State 0 disabled, 1 not registered, 2 registering, 3 registered.
    virtual void callCenterSipRegistrationStateDidChange(CallCenterController&, int /*state*/,
                                                         int /*reason*/, long /*response*/) {}
    virtual void callCenterDidReceiveLaunchingParameters(CallCenterController&,
                                                         const ZVLaunchParametersPtr&) {}
    // 1 up, 2 down.
    virtual void callCenterDidChangeNetworkStatus(CallCenterController&, int /*status*/) {}
};

// The error a call-state notification's user info gives, if any: the reason
// code's text, for reason 4 by the SIP result code and warning.
// `presentationOnlySession`: the open session is presentation-only.
std::optional<AppError> callErrorForState(const QVariantMap& userInfo,
                                          bool presentationOnlySession);

class CallCenterController final : public QObject {
    Q_OBJECT

public:
    // `clock` (outlives the controller) runs the session controllers' delayed work.
    explicit CallCenterController(AppClock& clock, QObject* parent = nullptr);
    ~CallCenterController() override;

    // Stored, not owned; each outlives the controller or is not used after it goes.
    void setLocalizationManager(LocalizationManager* manager) { localizationManager_ = manager; }
    void setAppSettings(AppSettings* settings);
    void setCustomURLHandlingController(CustomURLHandlingController* controller);
    void setRemoteDialServiceController(RemoteDialServiceController* controller);
    // The join page's web address, for the sessions' invitation links.
    void setInvitationBaseAddress(const QString& address) { invitationBaseAddress_ = address; }
    const QString& invitationBaseAddress() const { return invitationBaseAddress_; }

    // Becomes the delegate of the engine's call center, observes the engine's
    // notifications and both launch-request controllers (a request the URL
    // handler holds is handled at once).
    void setupWithEngine(ZVEngine* engine);
    // The same over the engine's parts (either may be null).
    void setupWithCallCenter(ZVCallCenter* callCenter, ZVMediaControls* mediaControls);

    // Places a call to the address (with the PIN inserted when given); call
    // mode 0 is audio and video, any other presentation-only. False with
    // "ZVAppErrorDomain" 3 when the target does not parse, 4 when placing
    // raised; true only means the request was handed over.
    bool startCallWithUsername(const QString& userName, const QString& address,
                               const QString& securityPin, int callMode, bool audioOnly,
                               bool audioInputMute, bool videoMute, AppError* error = nullptr);
    // Places a call to `contact` as startCallWithUsername does once it has
    // one: the engine's modes and its microphone, speaker and camera mutes
    // are set before the call goes out, so its first packet is as the call
    // screen shows. False with "ZVAppErrorDomain" 4 when placing raised.
    bool placeCall(const ZVContact& contact, int callMode, bool audioOnly, bool audioInputMute,
                   bool videoMute, AppError* error = nullptr);
    void setPresentationOnlyMode();
    void restoreStandardMode();

    // Broadcasts the request to the observers; nothing is dialled here.
    void handleLaunchingParameters(const ZVLaunchParametersPtr& parameters);

    // While set: no call errors and no network-status changes are told.
    void setIgnoreNotifications(bool value) { ignoreNotifications_ = value; }
    bool isIgnoreNotifications() const { return ignoreNotifications_; }

    // The open session's controller, null when none is open.
    std::shared_ptr<CallSessionController> callSessionController() const {
        return callSessionController_;
    }

    bool isHasIncomingCall() const { return incomingAnswer_ != nullptr; }
    // Declines the waiting call; nothing without one.
    void rejectIncomingCall();
    // Answers the waiting call (muted as the join settings say); an open
    // session is hung up first and the answer follows its end. Nothing
    // without a waiting call.
    void acceptIncomingCallWithAudioOnly(bool audioOnly);
    // The session hung up for the waiting call has finished: answers it.
    void acceptPendingIncomingCallAfterPreviousHangup();
    // A session ended by other means: a waiting call is announced again.
    void handlePendingIncomingCallAfterSessionFinished();

    // 0 unknown, 1 up, 2 down.
    int networkStatus() const { return networkStatus_; }
    bool isNetworkDown() const { return networkDown_; }
    bool isNewCallAllowed() const { return newCallAllowed_; }
    qint64 newCallAllowedReasonCode() const { return newCallAllowedReasonCode_; }
    // 0 disabled (also any other engine value), 1 not registered,
    // 2 registering, 3 registered.
    int sipRegistrationState() const;
    // The registration's transport ("TLS", "TCP", "UDP"); "" when unknown.
    QString sipRegistrationTransport() const;
    // "Orvo" without a display name.
    QString sipServiceDisplayName() const;
    // The address of record without "sip:".
    QString sipServiceAccountName() const;
    int sipTransportProtocol() const;

    // Held weakly; adding one twice keeps one.
    void addObserver(const std::shared_ptr<CallCenterObserver>& observer);
    void removeObserver(const CallCenterObserver* observer);

    // What the engine's call center tells its delegate.
    void callCenterWaitAnswer(const ZVCallCenterAnswerPtr& answer);
    void callCenterWaitAnswerFailed(const ZVCallCenterAnswerPtr& answer);
    void callCenterWillOpenSession(const ZVCallSessionPtr& session);
    void callCenterDidOpenSession(const ZVCallSessionPtr& session);
    void callCenterSessionFailed(const ZVCallSessionPtr& session, const AppError& error);
    void callCenterFailedWithError(const AppError& error);

private:
    class Hub;
    friend class Hub;

    // A session closed or changed state: a finished one is let go, and a
    // waiting answer follows the end of the session hung up for it.
    void sessionDidChange(QObject* sender, bool closed);
    // Drops the session controller on a later turn (it may be the one
    // hearing the notification now).
    void releaseSessionController();
    void makeSessionController(const ZVCallSessionPtr& session);
    void answerIncomingCall();
    // Stops waiting for an old call to end before answering.
    void forgetPendingAnswer();
    void setNetworkStatus(int status);
    void onNewCallAllowedState(const QVariantMap& userInfo);
    void onRegistrationState(const QVariantMap& userInfo);
    void notifyObserversAboutError(const AppError& error);
    // `call` runs on each live observer on a later turn of the GUI loop.
    template <typename Call>
    void tell(Call call);

    QPointer<ZVCallCenter> callCenter_;
    QPointer<ZVMediaControls> mediaControls_;
    QPointer<ZVEngine> engine_;
    LocalizationManager* localizationManager_ = nullptr;
    AppClock& clock_;
    QString invitationBaseAddress_;
    QPointer<AppSettings> appSettings_;
    QPointer<CustomURLHandlingController> urlController_;
    QPointer<RemoteDialServiceController> remoteDialController_;
    std::shared_ptr<Hub> hub_;
    LaunchRequestObservers<CallCenterObserver> observers_;
    std::vector<NotificationCenter::Token> tokens_;
    ZVCallCenterAnswerPtr incomingAnswer_;
    // The session being hung up before the waiting call is answered.
    bool answerPending_ = false;
    std::weak_ptr<ZVCallSession> closingForAnswer_;
    std::shared_ptr<CallSessionController> callSessionController_;
    // The call of the session last let go, and its mode: a refusal can come
    // after its session closed, and is still that call's.
    QPointer<QObject> releasedCall_;
    bool releasedPresentationOnly_ = false;
    bool ignoreNotifications_ = false;
    int networkStatus_ = 0;
    bool networkDown_ = false;
    bool newCallAllowed_ = false;
    qint64 newCallAllowedReasonCode_ = 0;
};

}  // namespace orvo
