// One meeting as the screens see it: wraps the facade conference, hears its
// events and its participant list's, and passes them on as notifications
// (posted without a sender) or calls to its delegate, the conference room.
// Keeps the conference's call, the local participant once found and the
// local-recording flag. GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ZVME/ZVMEConference.h>
#include <ZVME/ZVMEParticipants.h>

#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVParticipant.h"
#include "App/Bridge/ZVContact.h"

namespace orvo {

inline constexpr const char* kZVConferenceActiveSpeakerDidStateChangedNotification =
    "ZVConferenceActiveSpeakerDidStateChangedNotification";
inline constexpr const char* kZVConferenceEndNotification = "ZVConferenceEndNotification";
inline constexpr const char* kZVConferenceLockChangedNotification =
    "ZVConferenceLockChangedNotification";
inline constexpr const char* kZVConferenceMuteAllChangedNotification =
    "ZVConferenceMuteAllChangedNotification";
inline constexpr const char* kZVConferenceParticipantAudioInputMuteChangedNotification =
    "ZVConferenceParticipantAudioInputMuteChangedNotification";
inline constexpr const char* kZVConferenceParticipantMediaStateChangedNotification =
    "ZVConferenceParticipantMediaStateChangedNotification";
inline constexpr const char* kZVConferenceParticipantVideoLayoutChangedNotification =
    "ZVConferenceParticipantVideoLayoutChangedNotification";
inline constexpr const char* kZVConferencePendingUserActionNotification =
    "ZVConferencePendingUserActionNotification";
inline constexpr const char* kZVConferenceUserActionCompleteNotification =
    "ZVConferenceUserActionCompleteNotification";
inline constexpr const char* kZVConferenceVideoLayoutsUpdatedNotification =
    "ZVConferenceVideoLayoutsUpdatedNotification";

inline constexpr const char* kZVConferenceParticipantKey = "ZVConferenceParticipantKey";
inline constexpr const char* kZVConferenceParticipantNewMediaModeKey =
    "ZVConferenceParticipantNewMediaModeKey";
inline constexpr const char* kZVConferenceParticipantReasonCodeKey =
    "ZVConferenceParticipantReasonCodeKey";
inline constexpr const char* kZVConferenceParticipantNewAudioInputMuted =
    "ZVConferenceParticipantNewAudioInputMuted";
inline constexpr const char* kZVConferenceParticipantAudioInputPushedByHost =
    "ZVConferenceParticipantAudioInputPushedByHost";
inline constexpr const char* kZVConferenceParticipantAskAudioInputUnmute =
    "ZVConferenceParticipantAskAudioInputUnmute";
inline constexpr const char* kZVConferenceParticipantNewVideoLayoutKey =
    "ZVConferenceParticipantNewVideoLayoutKey";
inline constexpr const char* kRemotePeerTypeKey = "remotePeerType";
inline constexpr const char* kCodeKey = "code";
inline constexpr const char* kDataKey = "data";

// The media mode of mute, unmute, hold and resume events: none.
inline constexpr int kZVConferenceNoMediaMode = 15;

class ZVConference;

class ZVConferenceDelegate {
public:
    virtual ~ZVConferenceDelegate() = default;
    virtual void conferenceDidChangeStatus(ZVConference* conference, int state, int reason) = 0;
    virtual void conferenceDidUpdateCall(ZVConference* conference,
                                         const std::shared_ptr<ZVCall>& call) = 0;
    virtual void conferenceParticipantInfoChanged(ZVConference* conference,
                                                  const ZVParticipantPtr& participant) = 0;
    // Never sent by ZVConference: a participant that leaves is removed.
    virtual void conferenceParticipantDidLeave(ZVConference* conference,
                                               const ZVParticipantPtr& participant) = 0;
};

class ZVConference final : public QObject,
                           public ZVMEConferenceEvents,
                           public ZVMEParticipantsEvents {
    Q_OBJECT

public:
    // Registers for the conference's and its participant list's events.
    explicit ZVConference(std::shared_ptr<ZVMEConference> conferenceProxy,
                          QObject* parent = nullptr);
    ~ZVConference() override;

    // Ends event delivery and drops conference and call.
    void shutdown();

    const std::shared_ptr<ZVMEConference>& proxyObject() const { return conference_; }
    void setDelegate(std::weak_ptr<ZVConferenceDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // Starts the conference on the engine and adopts `call`; a refusal is
    // raised as "ZVEngineValidationException".
    void initializeWithCall(const std::shared_ptr<ZVCall>& call);
    // Replace the call when its identifier changes, telling the delegate.
    void setConferenceZVCall(const std::shared_ptr<ZVCall>& call);
    void setConferenceCall(const std::shared_ptr<ZVMECall>& call);
    const std::shared_ptr<ZVCall>& conferenceCall() const { return conferenceCall_; }

    QString uniqueId() const;
    QString URI() const;
    std::optional<ZVContact> invitationContact() const;
    int connectionState() const;
    bool isNewUserAllowed() const;
    bool isSupportMutualHold() const { return true; }
    bool canModifyConferenceLock() const;
    bool canMuteAll() const;
    bool canUnmuteAll() const;
    bool canMuteOtherParticipant() const;
    bool canUnmuteOtherParticipant() const;
    bool isMuteAll() const;
    bool isLocked() const;
    bool isSTTEnabled() const;
    QString guestPin() const;
    std::vector<std::string> videoLayouts() const;
    QList<ZVParticipantPtr> participants() const;
    // The last participant of the list with that identifier.
    ZVParticipantPtr findParticipantWithID(const QString& participantId) const;
    // Searched for until found, then kept.
    ZVParticipantPtr selfParticipant();
    // Never null: without an active speaker a participant that answers nothing.
    ZVParticipantPtr activeSpeaker() const;

    // Refusals are only logged.
    void muteAll();
    void unmuteAll();
    void modifyLock(bool lock);
    void lock() { modifyLock(true); }
    void unlock() { modifyLock(false); }

    // Tells the local participant; its refusal reaches the caller.
    void setLocalRecording(bool recording);
    bool localRecording() const { return localRecording_; }

    // The conference's events.
    void OnNewConferenceConnectionState(const Conference& conference, std::int32_t newState,
                                        std::int32_t reasonCode) override;
    void OnPendingUserAction(const Conference& conference) override;
    void OnUserActionComplete(const Conference& conference, std::int32_t code,
                              const std::string& data) override;
    void OnParticipantStateChanged(const Conference& conference, const Participant& participant,
                                   std::int32_t newState, std::int32_t reasonCode) override;
    void OnParticipantLeaveConference(const Conference& conference,
                                      const Participant& participant) override;
    void OnConferenceLockChanged(const Conference& conference, bool newLockValue,
                                 std::int32_t reasonCode) override;
    void OnActiveSpeakerChanged(const Conference& conference, const Participant& activeSpeaker,
                                const Participant& prevActiveSpeaker) override;
    void OnMuteAllChanged(const Conference& conference, bool newMuteValue,
                          std::int32_t reasonCode) override;
    void OnParticipantVideoLayoutChanged(const Conference& conference,
                                         const Participant& participant,
                                         const std::string& videoLayout,
                                         std::int32_t reasonCode) override;
    void OnVideoLayoutsUpdated(const Conference& conference) override;
    void OnMuteParticipant(const Conference& conference, const Participant& participant,
                           bool mutedViaFocus, bool isSelfMute, bool isRemoteMute,
                           std::int32_t reasonCode) override;
    void OnUnmuteParticipant(const Conference& conference, const Participant& participant,
                             std::int32_t reasonCode) override;
    void OnUnmuteParticipantMicrophone(const Conference& conference,
                                       const Participant& participant) override;
    void OnHoldParticipant(const Conference& conference, const Participant& participant,
                           std::int32_t reasonCode) override;
    void OnResumeParticipant(const Conference& conference, const Participant& participant,
                             std::int32_t reasonCode) override;
    void OnParticipantAudioModeChanged(const Conference& conference, const Participant& participant,
                                       std::int32_t newMode, std::int32_t reasonCode) override;
    void OnParticipantVideoModeChanged(const Conference& conference, const Participant& participant,
                                       std::int32_t newMode, std::int32_t reasonCode) override;
    void OnParticipantPresentationModeChanged(const Conference& conference,
                                              const Participant& participant, std::int32_t newMode,
                                              std::int32_t reasonCode) override;
    void OnParticipantTextModeChanged(const Conference& conference, const Participant& participant,
                                      std::int32_t newMode, std::int32_t reasonCode) override;
    void OnConferenceEnded(const Conference& conference) override;

    // The participant list's events.
    void OnParticipantCreated(std::shared_ptr<ZVMEConference> conference,
                              std::shared_ptr<ZVMEParticipant> participant, std::int32_t state,
                              std::int32_t reasonCode) override;
    void OnParticipantRemoved(std::shared_ptr<ZVMEConference> conference,
                              std::shared_ptr<ZVMEParticipant> participant) override;

private:
    class Events;

    bool matches(const Conference& conference) const;
    void participantInfoChanged(const Participant& participant);
    void postMediaState(const Conference& conference, const Participant& participant, int mode,
                        int reasonCode, const QVariantMap& extra = {});
    template <typename T, typename Query>
    T guarded(T fallback, Query&& query) const;

    std::shared_ptr<ZVMEConference> conference_;
    std::shared_ptr<ZVMEParticipants> participantList_;
    std::shared_ptr<Events> events_;
    std::weak_ptr<ZVConferenceDelegate> delegate_;
    std::shared_ptr<ZVCall> conferenceCall_;
    ZVParticipantPtr selfParticipant_;
    bool localRecording_ = false;
};

}  // namespace orvo
