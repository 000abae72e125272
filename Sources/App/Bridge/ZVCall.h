// One engine call as the application sees it: forwards the screens' questions
// and commands to the facade call, raises its refusals as validation
// exceptions, and turns the call's events into application statuses,
// notifications and delegate calls. GUI thread only.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>

#include <ZVME/ZVMECall.h>
#include <ZVME/ZVMECallEvents.h>

Q_DECLARE_METATYPE(std::shared_ptr<ZVMECall>)

namespace orvo {

inline constexpr const char* kZVCallStateChangedNotification = "ZVCallStateChangedNotification";
inline constexpr const char* kZVIncomingPresentationNotification =
    "ZVIncomingPresentationNotification";
inline constexpr const char* kZVOutgoingPresentationNotification =
    "ZVOutgoingPresentationNotification";
inline constexpr const char* kZVIncomingPresentationStateChangedNotification =
    "ZVIncomingPresentationStateChangedNotification";
inline constexpr const char* kZVOutgoingPresentationStateChangedNotification =
    "ZVOutgoingPresentationStateChangedNotification";

// The application's call status; 2 is never produced.
enum ZVCallStatus : int {
    ZVCallStatusIdle = -1,
    ZVCallStatusNone = 0,
    ZVCallStatusActive = 1,
    ZVCallStatusRinging = 3,
    ZVCallStatusIncoming = 4,
    ZVCallStatusHeld = 5,
    ZVCallStatusRemoteHeld = 6,
    ZVCallStatusTransferring = 7,
    ZVCallStatusFinished = 8,
    ZVCallStatusPreparing = 9,
    ZVCallStatusInviting = 10,
};

// The engine's call reason (0-33) folded to the codes the screens show
// texts for (0-24).
using ZVCallReasonCode = int;

class ZVCall;

class ZVCallDelegate {
public:
    virtual ~ZVCallDelegate() = default;
    virtual void callDidChangeStatus(ZVCall* call, int status, int reason, qint64 sipResultCode,
                                     const QVariantMap& userInfo) = 0;
    // `newCall` replaces `call` after an accepted transfer.
    virtual void callTransferedToCall(ZVCall* call, const std::shared_ptr<ZVCall>& newCall) = 0;
};

class ZVCall final : public QObject, public ZVMECallEvents {
    Q_OBJECT

public:
    // Logs "ZVCall: init [%p]" and registers for the call's events.
    explicit ZVCall(std::shared_ptr<ZVMECall> callProxy, QObject* parent = nullptr);
    ~ZVCall() override;

    // Unregisters, drops the delegate, the view and the call: afterwards
    // queries answer 0, NO or nil and commands do nothing.
    void shutdown();

    static ZVCallStatus callStatusWithKDCallState(int state, int mode);
    static ZVCallReasonCode reasonCodeWithKDCallReasonCode(int reason);

    const std::shared_ptr<ZVMECall>& proxyObject() const { return call_; }
    void setDelegate(std::weak_ptr<ZVCallDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ZVCallDelegate> delegate() const { return delegate_.lock(); }

    // Queries; those of the call information and the presentations answer
    // their fallback after a dump when the engine throws.
    QString uniqueId() const;
    bool isEqualToUniqueId(const QString& callId) const;
    bool hasVideo() const;
    bool isChatEnabled() const;
    int mode() const;
    int videoMode() const;
    int audioMode() const;
    int textMode() const;
    int subType() const;
    ZVCallStatus status() const;
    bool isNewCall() const;
    bool canStartOutgoingPresentation() const;
    // Seconds; 0 without a start time.
    double duration() const;
    // Seconds since 1970; now without a start time.
    double startTime() const;
    QString localDisplayName() const;
    QString localURL() const;
    QString remoteDisplayName() const;
    QString remoteURL() const;
    QString remoteContact() const;
    int callType() const;
    bool isSecured() const;
    qint64 SIPResultCode() const;
    int allowedAudioMode() const;
    int allowedVideoMode() const;
    bool offerVideo() const;
    bool acceptVideo() const;
    std::shared_ptr<zor::medialib::VideoView> view() const;
    std::shared_ptr<zor::medialib::VideoView> presentationView() const;
    int outgoingPresentationState() const;
    int incomingPresentationState() const;
    bool isIncomingPresentation() const { return isIncomingPresentation_; }
    bool isOutgoingPresentation() const { return isOutgoingPresentation_; }

    void setAllowedAudioMode(int mode);
    void setAllowedVideoMode(int mode);
    void setOfferVideo(bool offer);
    void setAcceptVideo(bool accept);

    // Commands: a facade refusal is raised as "ZVEngineValidationException";
    // every exception is dumped and raised again.
    void invite();
    void reinvite();
    void answer();
    void refuse(qint64 sipStatusCode);
    void performHangup();
    void hold();
    void resume();
    void transfer(const QString& address, const QString& displayName);
    void setView(std::shared_ptr<zor::medialib::VideoView> view);
    void setPresentationView(std::shared_ptr<zor::medialib::VideoView> view);
    void startOutgoingMonitorPresentation(qint64 monitor);
    void startOutgoingWindowPresentation(quint64 window);
    void startOutgoingAreaPresentation(const QRectF& area);
    void continueOutgoingMonitorPresentation(qint64 monitor);
    void continueOutgoingWindowPresentation(quint64 window);
    void continueOutgoingAreaPresentation(const QRectF& area);
    void stopOutgoingPresentation();

    // Hangs up from the GUI event loop later; nothing once the wrapper is gone.
    void hangup();
    void hangupNow();
    // The result is ignored.
    void sendDTMFTone(int tone);

    // The call's events.
    void OnCallState(const std::shared_ptr<ZVMECall>& call, std::int32_t nState, std::int32_t nMode,
                     std::int32_t nNextMode, std::int32_t reasonCode,
                     std::int64_t sipResultCode) override;
    // Accepted at once for a sip: or sips: target, refused otherwise.
    void OnTransferOffered(const std::shared_ptr<ZVMECall>& call, const std::string& targetURL,
                           const std::string& targetDisplayName) override;
    void OnIncomingPresentationState(const std::shared_ptr<ZVMECall>& call,
                                     std::int32_t presentationState,
                                     std::int32_t reasonCode) override;
    void OnOutgoingPresentationState(const std::shared_ptr<ZVMECall>& call,
                                     std::int32_t presentationState,
                                     std::int32_t reasonCode) override;

private:
    class Events;

    // Runs a facade command: its error becomes the validation exception.
    template <typename Command>
    void command(Command&& run);
    template <typename T, typename Query>
    T guarded(T fallback, Query&& query) const;

    std::shared_ptr<ZVMECall> call_;
    bool isHungUp_ = false;  // at once: a queued hang-up is dropped
    std::shared_ptr<Events> events_;
    std::weak_ptr<ZVCallDelegate> delegate_;
    bool isIncomingPresentation_ = false;
    bool isOutgoingPresentation_ = false;
};

}  // namespace orvo
