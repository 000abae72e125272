// One call or meeting as the call screens hold it, over a call room: a
// point-to-point room (one call, and the call replacing it after a transfer)
// or a conference room (a meeting and its call). Rooms turn their events into
// five room events; the session posts them as notifications and tells the
// call center. GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVConference.h"
#include "App/Bridge/ZVContact.h"
#include "App/Bridge/ZVParticipant.h"
#include "Core/Base/AppError.h"

namespace orvo {

inline constexpr const char* kZVCallSessionDidOpenNotification = "ZVCallSessionDidOpenNotification";
inline constexpr const char* kZVCallSessionDidCloseNotification =
    "ZVCallSessionDidCloseNotification";
inline constexpr const char* kZVCallSessionDidChangeStateNotification =
    "ZVCallSessionDidChangeStateNotification";
inline constexpr const char* kZVCallSessionDidChangeParticipantStateNotification =
    "ZVCallSessionDidChangeParticipantStateNotification";
inline constexpr const char* kZVCallSessionConferenceDidBecomeActiveNotification =
    "ZVCallSessionConferenceDidBecomeActiveNotification";
inline constexpr const char* kZVP2PCallRoomVideoNumberDoesNotExistNotification =
    "ZVP2PCallRoomVideoNumberDoesNotExistNotification";

// The values don't follow one pattern: this one begins with "k", the status key's value does not.
// Read the map through the constants, since a key typed by hand from the constant's name would
// find nothing.
inline constexpr const char* kZVCallSessionCallParticipantKey = "kZVCallSessionCallParticipant";
inline constexpr const char* kZVCallSessionCallStatusKey = "ZVCallSessionCallStatus";
inline constexpr const char* kZVCallSessionCallModeKey = "ZVCallSessionCallMode";
inline constexpr const char* kZVCallSessionCallReasonCodeKey = "ZVCallSessionCallReasonCode";
inline constexpr const char* kZVCallSessionCallStateKey = "ZVCallSessionCallState";
inline constexpr const char* kZVCallSessionSipResultCodeKey = "ZVCallSessionSipResultCode";
inline constexpr const char* kZVCallSessionSipInviteWarningCodeKey =
    "ZVCallSessionSipInviteWarningCode";
inline constexpr const char* kZVCallSessionSipInviteWarningMessageKey =
    "ZVCallSessionSipInviteWarningMessage";
inline constexpr const char* kZVPRemoteURLStringKey = "ZVPRemoteURLStringKey";

// The room and its delegate name each other. This declaration is enough for the delegate, which
// takes the room only by pointer.
class ZVCallRoom;

// The way back from a room to its owner. The room and call arrive as raw pointers, borrowed for
// the length of the callback; to keep the call longer, take the shared pointer from room->call().
class ZVCallRoomDelegate {
public:
    virtual ~ZVCallRoomDelegate() = default;
    virtual void callRoomCallIsActivated(ZVCallRoom* room, ZVCall* call) = 0;
    virtual void callRoomCallDidFinish(ZVCallRoom* room, ZVCall* call) = 0;
    virtual void callRoomCallStateChanged(ZVCallRoom* room, int status, int mode, int reason,
                                          const QVariantMap& userInfo) = 0;
    virtual void callRoomCallParticipantStateChanged(ZVCallRoom* room,
                                                     const ZVParticipantPtr& participant) = 0;
    virtual void callRoomConferenceDidBecomeActive(ZVCallRoom* room) = 0;
};

// What a session needs from either kind of room, so that the session code need not know which one
// it holds. What differs shows in the answers: conference() is null for a point-to-point room.
class ZVCallRoom {
public:
    virtual ~ZVCallRoom() = default;
    virtual std::shared_ptr<ZVCall> call() const = 0;
    virtual std::shared_ptr<ZVConference> conference() const = 0;
    virtual bool inCall() const = 0;
    // Weak on purpose: the session owns its room through a shared pointer, so a strong pointer
    // back would make a cycle and neither would ever be destroyed.
    virtual void setDelegate(std::weak_ptr<ZVCallRoomDelegate> delegate) = 0;
    // Null when no delegate was set or when it has already been destroyed, so test the result.
    // While held, it keeps the delegate alive through the callback being made.
    virtual std::shared_ptr<ZVCallRoomDelegate> delegate() const = 0;
};
using ZVCallRoomPtr = std::shared_ptr<ZVCallRoom>;

// A point-to-point call; a transferred call waits beside it until it is
// active or held by the far end (it then becomes the call) or ends.
class ZVP2PCallRoom final : public QObject,
                            public ZVCallRoom,
                            public ZVCallDelegate,
                            public std::enable_shared_from_this<ZVP2PCallRoom> {
    Q_OBJECT

public:
    // The constructor is private, so a room is made through here and owned by a shared pointer.
    // shared_from_this() needs that owner and cannot work while the constructor is still running.
    static std::shared_ptr<ZVP2PCallRoom> create(std::shared_ptr<ZVCall> call);
    ~ZVP2PCallRoom() override;

    // Not the same object for the room's whole life: once a transfer succeeds the transferred call
    // takes this place. Ask again after an event instead of keeping an earlier answer.
    std::shared_ptr<ZVCall> call() const override { return call_; }
    // There is no meeting behind this room, so code that reaches for the conference through the
    // base class has to expect null.
    std::shared_ptr<ZVConference> conference() const override { return nullptr; }
    // The call's status is none of -1, 0, 4 and 8.
    bool inCall() const override;
    void setDelegate(std::weak_ptr<ZVCallRoomDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ZVCallRoomDelegate> delegate() const override { return delegate_.lock(); }
    // Null while no transfer is pending. The reference follows the member, so copy the pointer if
    // the call must outlive the next event.
    const std::shared_ptr<ZVCall>& transferedCall() const { return transferedCall_; }
    // Ends the transferred call still setting up, as the user's hang-up:
    // its end without a SIP result is then no missing number.
    void hangUpTransferedCall(bool now);

    // The room can hold two calls at once, so `call` is what tells whose status this is: the
    // current call's or that of the transferred one still waiting.
    void callDidChangeStatus(ZVCall* call, int status, int reason, qint64 sipResultCode,
                             const QVariantMap& userInfo) override;
    // The new call comes as a shared pointer so that the room can keep it in transferedCall_
    // beside the current call while it sets up.
    void callTransferedToCall(ZVCall* call, const std::shared_ptr<ZVCall>& newCall) override;

private:
    explicit ZVP2PCallRoom(std::shared_ptr<ZVCall> call);

    // A copy by value of how the call ended, because the report is put off and the arguments of
    // the original callback are gone by then. Status, reason and userInfo match three arguments of
    // callRoomCallStateChanged; the mode is not kept.
    struct FinishedCall {
        int status;
        int reason;
        QVariantMap userInfo;
    };

    std::shared_ptr<ZVCall> call_;
    std::shared_ptr<ZVCall> transferedCall_;
    // A member, not an argument, because the hang-up is asked for in one call and the end of the
    // transferred call is reported in a later callback.
    bool transferedCallHungUp_ = false;
    // The end of the call while its transfer was pending, told when the
    // transferred call ends too.
    std::optional<FinishedCall> finishedCall_;
    // Does not keep the session alive; once the session is gone, delegate() gives null and there
    // is nobody left to tell.
    std::weak_ptr<ZVCallRoomDelegate> delegate_;
};

// A meeting: ends for its session once both its call and the conference
// have finished.
class ZVConferenceCallRoom final : public ZVCallRoom,
                                   public ZVConferenceDelegate,
                                   public ZVCallDelegate,
                                   public std::enable_shared_from_this<ZVConferenceCallRoom> {
public:
    // Like the point-to-point room, it must be owned by a shared pointer before shared_from_this()
    // can be used, hence the factory and the private constructor.
    static std::shared_ptr<ZVConferenceCallRoom> create(std::shared_ptr<ZVConference> conference);
    ~ZVConferenceCallRoom() override;

    // The room has no call member of its own: the call belongs to the conference and may be
    // replaced there, which conferenceDidUpdateCall reports.
    std::shared_ptr<ZVCall> call() const override;
    std::shared_ptr<ZVConference> conference() const override { return conference_; }
    // The call is active or the conference's connection is active.
    bool inCall() const override;
    void setDelegate(std::weak_ptr<ZVCallRoomDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ZVCallRoomDelegate> delegate() const override { return delegate_.lock(); }
    // One half of the end of a meeting. With the call finished but the conference still running,
    // the flags read true and false, and the session must not be told of the end yet.
    bool isCallFinished() const { return isCallFinished_; }
    bool isConferenceFinished() const { return isConferenceFinished_; }
    void checkFinishedState();

    void callDidChangeStatus(ZVCall* call, int status, int reason, qint64 sipResultCode,
                             const QVariantMap& userInfo) override;
    // Does nothing for a meeting: a new call reaches this room through conferenceDidUpdateCall,
    // not through a transfer.
    void callTransferedToCall(ZVCall*, const std::shared_ptr<ZVCall>&) override {}
    // ZVConference hands over state and reason unchanged from the engine's connection event, so
    // `state` is on the scale of connectionState(), not on that of a call status.
    void conferenceDidChangeStatus(ZVConference* conference, int state, int reason) override;
    // ZVConference sends this only for a call whose id differs from the one it holds, and never
    // with null. The conference has already stored the call by then.
    void conferenceDidUpdateCall(ZVConference* conference,
                                 const std::shared_ptr<ZVCall>& call) override;
    // ZVConference sends this alike for a participant created, removed or changed in state, so the
    // receiver must read the details from the participant. The wrapper is new for each event:
    // compare participants by ID(), not by pointer.
    void conferenceParticipantInfoChanged(ZVConference* conference,
                                          const ZVParticipantPtr& participant) override;
    void conferenceParticipantDidLeave(ZVConference* conference,
                                       const ZVParticipantPtr& participant) override;

private:
    explicit ZVConferenceCallRoom(std::shared_ptr<ZVConference> conference);

    // Shared ownership: the conference wrapper lives at least as long as this room.
    std::shared_ptr<ZVConference> conference_;
    std::weak_ptr<ZVCallRoomDelegate> delegate_;
    bool isCallFinished_ = false;
    bool isConferenceFinished_ = false;
};

class ZVCallSession;

// Narrower than the room's delegate: it learns of status changes and the end, while participant
// and conference events are left to the notifications.
class ZVCallSessionDelegate {
public:
    virtual ~ZVCallSessionDelegate() = default;
    // Both statuses are passed, so a receiver can react to a transition without remembering the
    // last status itself.
    virtual void callSessionCallStateChanged(ZVCallSession* session, int status,
                                             int prevStatus) = 0;
    virtual void callSessionDidFinish(ZVCallSession* session) = 0;
};

// Declared only, as the session handles both types through shared pointers here; code that uses a
// text manager needs its own header.
class ZVTextManager;
class ZVTextManagerInterface;

// A QObject whose lifetime is ruled by shared pointers. It must not be given a QObject parent, as
// the parent would delete it as well.
class ZVCallSession final : public QObject,
                            public ZVCallRoomDelegate,
                            public std::enable_shared_from_this<ZVCallSession> {
    Q_OBJECT

public:
    // Null without a room. `callCenter` is its creator, kept as a guarded
    // pointer (the call center owns its sessions).
    static std::shared_ptr<ZVCallSession> create(QObject* callCenter, ZVCallRoomPtr room);
    ~ZVCallSession() override;

    // An error when the room is already in a call or the engine refused.
    std::optional<AppError> answer();
    // To be read like the result of answer(): an empty optional means the request went through, a
    // value says why it did not.
    std::optional<AppError> invite();
    // Raise the call's exception (after clearing isCallHangup).
    void hangup();
    void hangupNow();
    void shutdown();
    // Return once the request is made.
    void hold();
    void resume();
    void escalateToVideoCall(bool start);
    void sendDTMFTone(int tone);
    // A successful transfer can put another call in the room, so call() may return a different
    // object afterwards.
    void transferCallToContact(const ZVSimpleContact& contact);
    // Once: a second call does nothing. A refusal is raised, the session kept.
    void resolveRoomForConference(std::shared_ptr<ZVConference> conference);

    // The reference follows room_, so copy the pointer to hold on to a room beyond a change of
    // that member.
    const ZVCallRoomPtr& room() const { return room_; }
    std::shared_ptr<ZVCall> call() const;
    std::shared_ptr<ZVConference> conference() const;
    // Null once the call center has been destroyed, since the guarded pointer clears itself; test
    // it before use.
    QObject* callCenter() const { return callCenter_; }
    void setDelegate(std::weak_ptr<ZVCallSessionDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ZVCallSessionDelegate> delegate() const { return delegate_.lock(); }
    int prevStatus() const { return prevStatus_; }
    int compatibilityMode() const { return compatibilityMode_; }
    void setCompatibilityMode(int mode) { compatibilityMode_ = mode; }
    bool isCallHangup() const { return isCallHangup_; }
    bool isConferenceCall() const { return isConferenceCall_; }
    // Changes the flag alone and leaves the room as it is. isConferenceCall() and isConference()
    // both read this flag, so their answer is independent of whether conference() is null.
    void setIsConferenceCall(bool value) { isConferenceCall_ = value; }
    ZVParticipantPtr activeSpeaker() const { return nullptr; }

    bool isOpened() const;
    bool onHold() const;
    bool isCallFinished() const;
    bool isCallActive() const;
    bool isConference() const { return isConferenceCall_; }
    QString remoteURL() const;
    QString remoteDisplayName() const;
    int callType() const;
    bool hasVideo() const;
    bool isReceivingVideo() const;
    bool isSendingVideo() const;
    bool isAudioOnly() const;

    void setCallView(std::shared_ptr<zor::medialib::VideoView> view);
    std::shared_ptr<zor::medialib::VideoView> callView() const;
    void setPresentationView(std::shared_ptr<zor::medialib::VideoView> view);
    std::shared_ptr<zor::medialib::VideoView> presentationView() const;

    int outgoingPresentationState() const;
    int incomingPresentationState() const;
    bool isIncomingPresentation() const;
    bool isOutgoingPresentation() const;
    bool canStartOutgoingPresentation() const;
    void startOutgoingMonitorPresentation(qint64 monitor);
    void startOutgoingWindowPresentation(quint64 window);
    void startOutgoingAreaPresentation(const QRectF& area);
    void continueOutgoingMonitorPresentation(qint64 monitor);
    void continueOutgoingWindowPresentation(quint64 window);
    void continueOutgoingAreaPresentation(const QRectF& area);
    void stopOutgoingPresentation();

    // Made on first demand while the call carries text; null otherwise.
    std::shared_ptr<ZVTextManager> textManager();
    std::shared_ptr<ZVTextManagerInterface> chatInterface();
    std::shared_ptr<ZVTextManagerInterface> speechToTextInterface();

    // Meeting operations: those of a point-to-point session answer NO, ""
    // or nothing.
    void muteAll();
    void unmuteAll();
    bool isMuteAll() const;
    void lockRoom();
    void unlockRoom();
    bool isRoomLocked() const;
    bool canLockRoom() const;
    bool canMuteAll() const;
    bool canUnmuteAll() const;
    bool canMuteOtherParticipant() const;
    bool canUnmuteOtherParticipant() const;
    bool isConferenceActive() const;
    QString conferenceGuestPin() const;
    // A list by value: it does not follow later joins and leaves, so fetch it again after a
    // participant event.
    QList<ZVParticipantPtr> participants() const;
    std::vector<std::string> supportedVideoLayouts() const;
    QString videoLayout() const;
    void modifyVideoLayout(const QString& layout);
    bool isParticipantTaggingEnabled() const;
    void enableParticipantTagging(bool enable);
    bool isActiveSpeakerHighlightingEnabled() const;
    void enableActiveSpeakerHighlighting(bool enable);
    void click(qint64 x, qint64 y, qint64 windowWidth, qint64 windowHeight);
    // Optionals let a caller leave out any of the three; an absent value is distinct from an empty
    // string.
    void setLanguageSpeaking(const std::optional<QString>& speaking,
                             const std::optional<QString>& translate,
                             const std::optional<QString>& transcription);
    bool isSelfParticipantMuted() const;
    bool isSelfParticipantConnected() const;
    void sendMuteNotificationWithAudioMute(bool muted);
    void sendMuteNotificationWithVideoMute(bool muted);
    bool isParticipantWithIDMuted(const QString& participantId) const;
    void muteParticipantWithID(const QString& participantId);
    void unmuteParticipantWithID(const QString& participantId);

    // The room's events.
    void callRoomCallIsActivated(ZVCallRoom* room, ZVCall* call) override;
    void callRoomCallDidFinish(ZVCallRoom* room, ZVCall* call) override;
    void callRoomCallStateChanged(ZVCallRoom* room, int status, int mode, int reason,
                                  const QVariantMap& userInfo) override;
    void callRoomCallParticipantStateChanged(ZVCallRoom* room,
                                             const ZVParticipantPtr& participant) override;
    void callRoomConferenceDidBecomeActive(ZVCallRoom* room) override;

private:
    ZVCallSession(QObject* callCenter, ZVCallRoomPtr room);

    std::optional<AppError> open(bool incoming);
    void hangUp(bool now);
    ZVParticipantPtr selfParticipant() const;

    // The strong side of the pair: the session keeps the room alive, and the room points back
    // weakly.
    ZVCallRoomPtr room_;
    QPointer<QObject> callCenter_;
    std::weak_ptr<ZVCallSessionDelegate> delegate_;
    int prevStatus_ = 0;
    int compatibilityMode_ = 0;
    // Null until textManager() is first asked for while the call carries text, so go through that
    // method instead of reading the member.
    std::shared_ptr<ZVTextManager> textManager_;
    bool isCallHangup_ = false;
    bool isHangupDeferred_ = false;
    bool isConferenceCall_ = false;
};

using ZVCallSessionPtr = std::shared_ptr<ZVCallSession>;

}  // namespace orvo
