// Where calls start and incoming calls wait for the user: places outgoing
// calls (deferred up to 60 s while new calls are not allowed or the
// registration is under way), refuses a second ringing call (486) and
// WebRTC presentation calls (403), hands the screens an answer object per
// incoming call, and opens a call session per accepted or placed call, one at
// a time. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <ZVME/ZVMEEndpoint.h>

#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallSession.h"
#include "App/Bridge/ZVContact.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/AppError.h"
#include "Core/Base/NotificationCenter.h"

namespace orvo {

inline constexpr const char* kZVCallCenterNetworkReadyTimerExpiredNotification =
    "ZVCallCenterNetworkReadyTimerExpiredNotification";
inline constexpr const char* kZVCallCenterVideoNumberIncorrectNotification =
    "ZVCallCenterVideoNumberIncorrectNotification";
inline constexpr const char* kCallCenterDidCallIntoConferenceNotification =
    "CallCenterDidCallIntoConferenceNotification";
inline constexpr const char* kZVCallCenterException = "ZVCallCenterException";
// The exception of a failed placement travels in the user info (it is no
// QObject to send): its name and reason.
inline constexpr const char* kZVCallCenterExceptionNameKey = "ZVCallCenterExceptionName";
inline constexpr const char* kZVCallCenterExceptionReasonKey = "ZVCallCenterExceptionReason";

// How long a deferred call waits for the network.
inline constexpr std::chrono::milliseconds kNetworkReadyWait{60000};

class ZVCallCenterAnswer;

// What an answer tells its call center.
class ZVCallCenterAnswerDelegate {
public:
    virtual ~ZVCallCenterAnswerDelegate() = default;
    virtual void callCenterAnswerDidAnswer(ZVCallCenterAnswer* answer) = 0;
};

// One incoming call waiting for the user: 0 accepts, other codes reject.
class ZVCallCenterAnswer {
public:
    ZVCallCenterAnswer(QString callID, QString confID, std::shared_ptr<ZVSimpleContact> from,
                       bool presentationOnly, std::weak_ptr<ZVCallCenterAnswerDelegate> delegate);

    // Stores the code, then tells the call center.
    void setAnswer(int code);
    int code() const { return code_; }
    bool isAudioOnly() const { return audioOnly_; }
    void setAudioOnly(bool value) { audioOnly_ = value; }
    bool isVideoMuted() const { return videoMuted_; }
    void setVideoMuted(bool value) { videoMuted_ = value; }
    bool isPresentationOnly() const { return presentationOnly_; }
    const QString& callID() const { return callID_; }
    const QString& confID() const { return confID_; }
    const std::shared_ptr<ZVSimpleContact>& from() const { return from_; }
    // The caller's display name, else the address of its URL.
    QString calleeIdentifier() const;

private:
    std::weak_ptr<ZVCallCenterAnswerDelegate> delegate_;
    int code_ = 0;
    bool audioOnly_ = false;
    bool videoMuted_ = false;
    bool presentationOnly_ = false;
    QString callID_;
    QString confID_;
    std::shared_ptr<ZVSimpleContact> from_;
};
using ZVCallCenterAnswerPtr = std::shared_ptr<ZVCallCenterAnswer>;

// An outgoing call, kept while it is deferred.
struct ZVCallParameters {
    std::shared_ptr<ZVSimpleContact> contact;
    // 0 standard, 2 presentation only.
    int compatibilityMode = 0;
    bool audioOnly = false;
    bool videoMuted = false;
};

// The call screens (the call-UI module's controller adopts it).
class ZVCallCenterDelegate {
public:
    virtual ~ZVCallCenterDelegate() = default;
    virtual void callCenterWaitAnswer(const ZVCallCenterAnswerPtr& answer) = 0;
    // `timeout` is always 0.
    virtual void callCenterWaitAnswerFailed(const ZVCallCenterAnswerPtr& answer,
                                            double timeout) = 0;
    virtual void callCenterWillOpenSession(const ZVCallSessionPtr& session) = 0;
    virtual void callCenterDidOpenSession(const ZVCallSessionPtr& session) = 0;
    virtual void callCenterSessionFailed(const ZVCallSessionPtr& session,
                                         const AppError& error) = 0;
    // Never sent by the call center.
    virtual void callCenterFailedWithError(const AppError&) {}
};

class ZVSIPService;

class ZVCallCenter final : public QObject {
    Q_OBJECT

public:
    // Registers with the endpoint and the three state notifications; the SIP
    // service is not used. Timers go through `clock`, which outlives it.
    ZVCallCenter(std::shared_ptr<ZVMEEndpoint> endpoint, ZVSIPService* sipService, AppClock& clock,
                 QObject* parent = nullptr);
    ~ZVCallCenter() override;

    // Hangs up every session and drops every call, answer and the endpoint.
    void shutdown();

    // Mode 1 is a presentation-only call. Raises "ZVCallCenterException"
    // ("Network is down") when the call is not deferred and the network is
    // down; every failure of the placement itself is only posted.
    void call(std::shared_ptr<ZVSimpleContact> contact, int mode, bool audioOnly, bool videoMuted);

    int numberOfActiveSessions() const { return static_cast<int>(sessions_.size()); }
    const std::vector<ZVCallSessionPtr>& sessions() const { return sessions_; }
    bool isNetworkConnectionAvailable() const;
    bool isNewCallAllowed() const { return newCallAllowedState_ == 2; }
    // 0 disabled, 1 not registered, 2 registering, 3 registered.
    int SIPRegistrationState() const;
    bool isNewSessionAllowed() const { return isNewSessionAllowed_; }
    void setIsNewSessionAllowed(bool value) { isNewSessionAllowed_ = value; }
    const std::optional<ZVCallParameters>& pendingCallParameters() const {
        return pendingCallParameters_;
    }
    void setPendingCallParameters(std::optional<ZVCallParameters> parameters) {
        pendingCallParameters_ = std::move(parameters);
    }
    void setDelegate(std::weak_ptr<ZVCallCenterDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ZVCallCenterDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<ZVMEEndpoint>& endpoint() const { return endpoint_; }
    // The incoming call waiting under `callID`, or null.
    std::shared_ptr<ZVCall> callFromCacheByID(const QString& callID) const;
    bool isCallsCacheEmpty() const { return callsCache_.empty(); }
    bool hasAnswerRequest(const QString& callID) const;

private:
    class Hub;
    friend class Hub;

    // Endpoint, call, session and answer callbacks.
    void onIncomingCall(const std::shared_ptr<ZVMECall>& call,
                        const std::shared_ptr<ZVMEConference>& conference);
    void onCalledIntoConference(const std::shared_ptr<ZVMEConference>& conference,
                                const std::shared_ptr<ZVMECall>& call);
    void cachedCallDidChangeStatus(ZVCall* call, int status);
    void callSessionDidFinish(ZVCallSession* session);
    void callCenterAnswerDidAnswer(ZVCallCenterAnswer* answer);

    void onNetworkingState(const QVariantMap& userInfo);
    void onNewCallAllowedState(const QVariantMap& userInfo);
    void onRegistrationState(const QVariantMap& userInfo);

    void openSession(const ZVCallSessionPtr& session, bool audioOnly, bool muteVideo,
                     bool isIncomingCall);
    void stopNetworkReadyTimer();
    void networkDownTimerCallback();
    void makePendingCall();
    void makeCall(const ZVCallParameters& parameters);
    ZVCallRoomPtr createCallRoom(const ZVContact& contact);
    void performUserAnswer(const QString& callID, std::shared_ptr<ZVSimpleContact> from,
                           bool isPresentationOnlyCall, const QString& confID);
    void accept(const QString& callID, bool audioOnly, bool videoIsMuted, const QString& confID);
    void reject(const QString& callID);
    void openSessionForActiveCall(const std::shared_ptr<ZVCall>& call);
    void addSession(const ZVCallSessionPtr& session);
    void removeSession(ZVCallSession* session);
    // The session the call was resolved into, or null.
    ZVCallSession* resolveConference(const QString& callID,
                                     const std::shared_ptr<ZVMEConference>& proxy);
    void refuse(ZVCall& call, int sipCode);

    bool cacheCall(const std::shared_ptr<ZVCall>& call, const QString& callID);
    void removeCallFromCacheWithID(const QString& callID);
    QString lastCallIDInCache() const;

    std::shared_ptr<ZVMEEndpoint> endpoint_;
    AppClock& clock_;
    std::shared_ptr<Hub> hub_;
    std::weak_ptr<ZVCallCenterDelegate> delegate_;
    std::vector<ZVCallSessionPtr> sessions_;
    std::vector<std::pair<QString, ZVCallCenterAnswerPtr>> answerRequests_;
    bool isNewSessionAllowed_ = false;
    int networkingState_ = 1;
    int newCallAllowedState_ = 1;
    AppClock::TimerId networkReadyTimer_ = 0;
    // In the order they came.
    std::vector<std::pair<QString, std::shared_ptr<ZVCall>>> callsCache_;
    std::optional<ZVCallParameters> pendingCallParameters_;
    std::vector<NotificationCenter::Token> tokens_;
};

}  // namespace orvo
