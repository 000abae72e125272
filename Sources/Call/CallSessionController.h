// The call screens' handle on one call session: turns the session's,
// conference's, presentation and mute notifications into one observer
// protocol, carries the in-call actions (mute, video, DTMF, presentations,
// local recording, conference actions, hang-up) to the engine, sends the
// local participant's parameters once it is connected and plays the dial
// sound while the call is set up. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Bridge/LaunchRequestObservers.h"
#include "App/Bridge/ZVCallSession.h"
#include "App/Bridge/ZVParticipant.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/AppError.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ZVException.h"

namespace orvo {

class AppSettings;
class CallCenterController;
class CallSessionController;
class LocalizationManager;
class ZVMediaControls;
class ZVRecordingManager;
class ZVRecordingSession;

inline constexpr const char* kCallSessionRecordingErrorDomain = "CallSessionRecordingErrorDomain";

// Every method is optional; each is called on a later turn of the GUI loop.
class CallSessionObserver {
public:
    virtual ~CallSessionObserver() = default;
    // Status: -1 idle, 0 other, 1 active, 3 remote ringing, 4 incoming
    // ringing, 5 held locally, 6 held remotely, 7 transfer, 8 finished,
    // 9 preparing, 10 inviting.
    virtual void callSessionControllerDidChangeCallStatus(CallSessionController&, int /*status*/,
                                                          int /*state*/, int /*mode*/,
                                                          const QVariantMap& /*userInfo*/) {}
    virtual void callSessionControllerDidChangeParticipantState(CallSessionController&) {}
    // `participant` may be null; the mode is 15 when the event had none.
    virtual void callSessionControllerDidChangeConferenceParticipant(
        CallSessionController&, const ZVParticipantPtr& /*participant*/, int /*mediaMode*/,
        int /*reasonCode*/) {}
    virtual void callSessionControllerDidCloseSession(CallSessionController&) {}
    virtual void callSessionControllerDidStartIncomingPresentation(CallSessionController&) {}
    virtual void callSessionControllerDidStopIncomingPresentation(CallSessionController&) {}
    virtual void callSessionControllerDidStartOutgoingPresentation(CallSessionController&) {}
    virtual void callSessionControllerDidStopOutgoingPresentation(CallSessionController&) {}
    virtual void callSessionControllerDidChangePresentationState(CallSessionController&) {}
    virtual void callSessionControllerDidCallIntoConference(CallSessionController&) {}
    virtual void callSessionControllerConferenceDidBecomeActive(CallSessionController&) {}
    virtual void callSessionControllerDidChangeConferenceMuteAllState(CallSessionController&) {}
    virtual void callSessionControllerDidChangeConferenceLockState(CallSessionController&) {}
    virtual void callSessionControllerDidChangeAudioMuteState(CallSessionController&,
                                                              bool /*muted*/) {}
    virtual void callSessionControllerDidChangeAudioMuteStateByHost(CallSessionController&,
                                                                    bool /*muted*/) {}
    virtual void callSessionControllerDidAskChangeAudioMuteStateByHost(CallSessionController&,
                                                                       bool /*muted*/) {}
    // `error` in "CallSessionRecordingErrorDomain" when the recording could
    // not start or stopped on a fault.
    virtual void callSessionControllerDidChangeRecordingState(
        CallSessionController&, const std::optional<AppError>& /*error*/) {}
};

// The session's remote address for display: the parsed address without a
// security PIN, cut at its first ";" when it carries ";confid=" (an address
// that does not parse: the URL without "sip:", by the same rules).
QString remoteURLDisplayAddress(const QString& remoteURL);
// The text the join page reads: standard Base64 of "room[:guestPin]" without
// line breaks, "+", "/" and "=" percent-encoded.
QString inviteLinkToken(const QString& room, const QString& guestPin);
// "<base>/<token>" for the room of the remote URL; empty without a base
// address or a room. The link admits guests when a guest PIN is given.
QString conferenceInviteLink(const QString& baseAddress, const QString& remoteURL,
                             const QString& guestPin);
// The tones of a sequence, one per character (0-9, 10 "*", 11 "#"), then
// 11; none when a character is anything else.
std::vector<int> dtmfTonesForSequence(const QString& sequence);
// The layout sent to the local participant for the preferred one.
QString videoLayoutToSend(const std::optional<QString>& preferred,
                          const std::vector<std::string>& supported);
// The error of a recording that could not be created, by the engine's code.
AppError recordingCreateError(qint64 engineCode);
// The error of a running recording stopped for lack of space.
AppError recordingStoppedNoFreeSpaceError();

class CallSessionController final : public QObject {
    Q_OBJECT

public:
    // Plays the dial sound and follows the session's notifications (neither
    // without a session). `mediaControls` may be null (then media reads
    // unmuted); `clock` (outlives the controller) runs its delayed work, such
    // as taking the recording state 0.5 s after the engine tells it;
    // `callCenter` is held weakly.
    CallSessionController(ZVCallSessionPtr session, ZVMediaControls* mediaControls, AppClock& clock,
                          CallCenterController* callCenter = nullptr);
    ~CallSessionController() override;

    const ZVCallSessionPtr& session() const { return session_; }
    const ZVCallSessionPtr& callSession() const { return session_; }
    CallCenterController* callCenterController() const;

    // Stored, not owned; each outlives the controller or is not used after it.
    void setAppSettings(AppSettings* settings);
    void setLocalizationManager(LocalizationManager* manager) { localizationManager_ = manager; }
    void setRecordingManager(ZVRecordingManager* manager) { recordingManager_ = manager; }
    // The web address of the meeting service's join page.
    void setInvitationBaseAddress(const QString& address) { invitationBaseAddress_ = address; }

    // Held weakly; adding one twice keeps one.
    void addObserver(const std::shared_ptr<CallSessionObserver>& observer);
    void removeObserver(const CallSessionObserver* observer);

    bool isHangUpByLocalUser() const { return hangUpByLocalUser_; }
    void setHangUpByLocalUser(bool value) { hangUpByLocalUser_ = value; }
    bool isConferenceCall() const { return conferenceCall_; }
    bool isRecordingEnabled() const { return recordingEnabled_; }

    QString remoteDisplayName() const;
    QString remoteURL() const;
    QString remoteURLDisplayAddress() const;
    QString conferenceInviteLink() const;

    bool isPresentationOnly() const;
    bool isOutgoingPresentationActive() const;
    bool isIncomingPresentationActive() const;
    bool canStartOutgoingPresentation() const;
    bool isAudioOnly() const;
    bool hasVideo() const;
    bool isSendingVideo() const;
    bool isReceivingVideo() const;
    bool isSelfParticipantMuted() const;
    bool isSelfParticipantConnected() const;
    bool isCallFinished() const;
    bool isCallActive() const;
    bool isConferenceActive() const;
    // The session's answer, else the flag kept.
    bool isConference() const;
    void escalateToVideoCall(bool start);

    bool isParticipantWithIDMuted(const QString& participantId) const;
    void muteParticipantWithID(const QString& participantId);
    void unmuteParticipantWithID(const QString& participantId);
    void setMuteAll(bool mute);
    bool isMuteAll() const;
    bool canMuteAll() const;
    bool canUnmuteAll() const;
    bool canMuteOtherParticipant() const;
    bool canUnmuteOtherParticipant() const;
    bool canLockRoom() const;
    bool isRoomLocked() const;
    void setLockRoom(bool lock);
    bool isParticipantTaggingEnabled() const;
    void setEnableParticipantTagging(bool enable);
    bool isActiveSpeakerHighlightingEnabled() const;
    void setEnableActiveSpeakerHighlighting(bool enable);
    void setLanguageSpeaking(const std::optional<QString>& speaking,
                             const std::optional<QString>& translate,
                             const std::optional<QString>& transcription);

    void setAudioOutputMuted(bool muted);
    bool isAudioOutputMuted() const;
    void setAudioInputMuted(bool muted);
    bool isAudioInputMuted() const;
    bool isVideoMuted() const;
    // Sets the camera mute and tells the peers.
    void setVideoMuted(bool muted);

    // 0-9 the digits, 10 "*", 11 "#"; a refusal is logged without the tone.
    void sendDTMFTone(int tone);
    // See dtmfTonesForSequence(); nothing is sent for other characters.
    void sendDTMFToneSequence(const QString& sequence);

    // A refusal of the session is logged, dumped and answered (none when
    // the call took the request).
    std::optional<ZVException> startOutgoingMonitorPresentation(quint64 monitor);
    std::optional<ZVException> continueOutgoingMonitorPresentation(quint64 monitor);
    std::optional<ZVException> startOutgoingWindowPresentation(quint64 window);
    std::optional<ZVException> continueOutgoingWindowPresentation(quint64 window);
    std::optional<ZVException> startOutgoingAreaPresentation(const QRectF& area);
    std::optional<ZVException> continueOutgoingAreaPresentation(const QRectF& area);
    void stopOutgoingPresentation();

    // False while a recording exists or when it cannot be made (the
    // observers are told why).
    bool startRecording();
    void stopRecording();
    void pauseRecording();
    void resumeRecording();
    bool isRecordingActive() const;
    bool isRecordingStarted() const;
    bool isRecordingPaused() const;

    void playDialSound();
    void stopDialSound();
    void hangup();
    // Ends a hang-up still waiting for the event loop at once, then lets the
    // session's call go.
    void shutdown();

private:
    class RecordingHub;
    friend class RecordingHub;

    void observeSession();
    void onStateChanged(const Notification& n);
    void onClosed(const Notification& n);
    // Conference events carry their conference: only the own one counts.
    bool fromOwnConference(const Notification& n) const;
    void onParticipantState(const Notification& n);
    void onParticipantMediaState(const Notification& n);
    void onHostMuteRequest(const Notification& n);
    void onAudioInputMuteChanged();
    void sendSelfParticipantParametersWhenConnected(const ZVParticipantPtr& participant);
    void recordingSessionDidChangeState(ZVRecordingSession* session, int state, int reasonCode);
    void handleRecordingState(int state, int reasonCode);
    void destroyRecordingSession();
    void notifyRecordingState(const std::optional<AppError>& error);
    template <typename Run>
    std::optional<ZVException> presentation(Run&& run);
    // `call` runs on each live observer on a later turn of the GUI loop.
    template <typename Call>
    void tell(Call call);

    ZVCallSessionPtr session_;
    QPointer<ZVMediaControls> mediaControls_;
    QPointer<CallCenterController> callCenter_;
    QPointer<AppSettings> appSettings_;
    LocalizationManager* localizationManager_ = nullptr;
    ZVRecordingManager* recordingManager_ = nullptr;
    AppClock& clock_;
    QString invitationBaseAddress_;
    LaunchRequestObservers<CallSessionObserver> observers_;
    std::vector<NotificationCenter::Token> tokens_;
    std::shared_ptr<RecordingHub> recordingHub_;
    std::unique_ptr<ZVRecordingSession> recordingSession_;
    std::function<void(int)> recordingStateHandler_;
    bool recordingEnabled_ = true;
    bool hangUpByLocalUser_ = false;
    bool hangupRequested_ = false;
    bool conferenceCall_ = false;
};

}  // namespace orvo
