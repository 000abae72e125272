// The call screens' side of the call center: becomes the engine call center's
// delegate, follows the engine's state notifications, takes launch requests
// from the URL handler and the remote-dial service, and tells its observers.
// Holds the incoming call waiting for the user and the controller of the open
// call session. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "App/Bridge/LaunchRequestObservers.h"
#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVLaunchParameters.h"
#include "Core/Base/AppError.h"
#include "Core/Base/NotificationCenter.h"

namespace orvo {

class AppSettings;
class CallCenterController;
class CallSessionController;
class CustomURLHandlingController;
class LocalizationManager;
class RemoteDialServiceController;
class ZVEngine;
class ZVMediaControls;

// What the screens show of a ringing call.
struct IncomingCallInfo {
    QString calleeIdentifier;
    // The caller's address without "sip:".
    QString sipIdentifier;
    bool audioOnly = false;
};

// Every method is optional; each is called on a later turn of the GUI loop.
class CallCenterObserver {
public:
    virtual ~CallCenterObserver() = default;
    virtual void callCenterWillOpenSession(CallCenterController&) {}
    virtual void callCenterDidStartWaitingForIncomingCallAnswer(CallCenterController&,
                                                                const IncomingCallInfo&) {}
    virtual void callCenterDidFailWaitingForIncomingCallAnswer(CallCenterController&) {}
    virtual void callCenterDidReceiveError(CallCenterController&, const AppError&) {}
    virtual void callCenterDidChangeNewCallAllowedState(CallCenterController&) {}
    virtual void callCenterSipRegistrationStateDidChange(CallCenterController&, int /*state*/,
                                                         int /*reason*/, long /*response*/) {}
    virtual void callCenterDidReceiveLaunchingParameters(CallCenterController&,
                                                         const ZVLaunchParametersPtr&) {}
    virtual void callCenterDidChangeNetworkStatus(CallCenterController&, int /*status*/) {}
};

class CallCenterController final : public QObject {
    Q_OBJECT

public:
    explicit CallCenterController(QObject* parent = nullptr);
    ~CallCenterController() override;

    // Stored, not owned; each outlives the controller or is not used after it goes.
    void setLocalizationManager(LocalizationManager* manager) { localizationManager_ = manager; }
    void setAppSettings(AppSettings* settings);
    void setCustomURLHandlingController(CustomURLHandlingController* controller);
    void setRemoteDialServiceController(RemoteDialServiceController* controller);

    // Becomes the delegate of the engine's call center, observes the engine's
    // notifications and both launch-request controllers (a request the URL
    // handler holds is handled at once).
    void setupWithEngine(ZVEngine* engine);
    // The same over the engine's parts (either may be null).
    void setupWithCallCenter(ZVCallCenter* callCenter, ZVMediaControls* mediaControls);

    // Broadcasts the request to the observers.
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
    // session is hung up first and the answer follows its close. Nothing
    // without a waiting call.
    void acceptIncomingCallWithAudioOnly(bool audioOnly);

    // 0 unknown, 1 up, 2 down.
    int networkStatus() const { return networkStatus_; }

    // Held weakly; adding one twice keeps one.
    void addObserver(const std::shared_ptr<CallCenterObserver>& observer);
    void removeObserver(const CallCenterObserver* observer);

private:
    class Hub;
    friend class Hub;

    void waitAnswer(const ZVCallCenterAnswerPtr& answer);
    void waitAnswerFailed(const ZVCallCenterAnswerPtr& answer);
    void willOpenSession();
    void didOpenSession(const ZVCallSessionPtr& session);
    void sessionFailed(const AppError& error);
    // A session closed or changed state: a finished one is let go, and a
    // waiting answer follows the end of the session hung up for it.
    void sessionDidChange(QObject* sender, bool closed);
    void answerIncomingCall();
    // Stops waiting for an old call to end before answering.
    void forgetPendingAnswer();
    void setNetworkStatus(int status);
    // `call` runs on each live observer on a later turn of the GUI loop.
    template <typename Call>
    void tell(Call call);

    QPointer<ZVMediaControls> mediaControls_;
    LocalizationManager* localizationManager_ = nullptr;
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
    bool ignoreNotifications_ = false;
    int networkStatus_ = 0;
};

}  // namespace orvo
