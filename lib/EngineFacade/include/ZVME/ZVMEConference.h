#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZVME/ZVMECall.h"
#include "ZVME/ZVMECustomVideoLayout.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"
#include "ZVME/ZVMEParticipant.h"
#include "ZVME/ZVMEParticipants.h"

class ZVMEConference;

// The events of one conference, on the main executor, in the order the
// engine raised them. Each first names the conference (a new object);
// participants and layouts are new objects too, null when the engine gave
// none; texts are UTF-8 (ill-formed bytes replaced); enumerations keep the
// engine's KD values.
class ZVMEConferenceEvents {
public:
    using Conference = std::shared_ptr<ZVMEConference>;
    using Participant = std::shared_ptr<ZVMEParticipant>;

    virtual ~ZVMEConferenceEvents() = default;
    // KDConferenceConnectionState, KDConferenceConnectionReasonCode.
    virtual void OnNewConferenceConnectionState(const Conference& /*conference*/,
                                                std::int32_t /*newState*/,
                                                std::int32_t /*reasonCode*/) {}
    virtual void OnPendingUserAction(const Conference& /*conference*/) {}
    // KDConferenceControlReasonCode.
    virtual void OnUserActionComplete(const Conference& /*conference*/, std::int32_t /*code*/,
                                      const std::string& /*data*/) {}
    // KDParticipantState, KDParticipantReasonCode.
    virtual void OnParticipantStateChanged(const Conference& /*conference*/,
                                           const Participant& /*pParticipant*/,
                                           std::int32_t /*newState*/, std::int32_t /*reasonCode*/) {
    }
    virtual void OnParticipantLeaveConference(const Conference& /*conference*/,
                                              const Participant& /*pParticipant*/) {}
    virtual void OnConferenceLockChanged(const Conference& /*conference*/, bool /*newLockValue*/,
                                         std::int32_t /*reasonCode*/) {}
    virtual void OnActiveSpeakerChanged(const Conference& /*conference*/,
                                        const Participant& /*activeSpeaker*/,
                                        const Participant& /*prevActiveSpeaker*/) {}
    virtual void OnMuteAllChanged(const Conference& /*conference*/, bool /*newMuteValue*/,
                                  std::int32_t /*reasonCode*/) {}
    virtual void OnParticipantVideoLayoutChanged(const Conference& /*conference*/,
                                                 const Participant& /*pParticipant*/,
                                                 const std::string& /*videoLayout*/,
                                                 std::int32_t /*reasonCode*/) {}
    // KDParticipantVideoBroadcastState.
    virtual void OnParticipantVideoBroadcastStateChanged(const Conference& /*conference*/,
                                                         const Participant& /*pParticipant*/,
                                                         std::int32_t /*videoBroadcastState*/,
                                                         std::int32_t /*reasonCode*/) {}
    // KDParticipantSelfVideoVisibility.
    virtual void OnParticipantSelfVideoVisibilityChanged(const Conference& /*conference*/,
                                                         const Participant& /*pParticipant*/,
                                                         std::int32_t /*selfVideoVisibility*/,
                                                         std::int32_t /*reasonCode*/) {}
    virtual void OnParticipantTaggingSettingChanged(const Conference& /*conference*/,
                                                    const Participant& /*pParticipant*/,
                                                    bool /*newValue*/,
                                                    std::int32_t /*reasonCode*/) {}
    virtual void OnActiveSpeakerHighlightingSettingChanged(const Conference& /*conference*/,
                                                           const Participant& /*pParticipant*/,
                                                           bool /*newValue*/,
                                                           std::int32_t /*reasonCode*/) {}
    virtual void OnCustomVideoLayoutChanged(const Conference& /*conference*/,
                                            std::int32_t /*reasonCode*/) {}
    // KDConferenceVideoLayoutMode, KDConferenceControlReasonCode.
    virtual void OnVideoLayoutModeChanged(
        const Conference& /*conference*/,
        const std::shared_ptr<ZVMECustomVideoLayout>& /*customVideoLayout*/,
        std::int32_t /*newModeValue*/, std::int32_t /*reasonCode*/) {}
    virtual void OnVideoLayoutsUpdated(const Conference& /*conference*/) {}
    virtual void OnPartiallyInService(const Conference& /*conference*/) {}
    virtual void OnBackInService(const Conference& /*conference*/) {}
    virtual void OnMuteParticipant(const Conference& /*conference*/,
                                   const Participant& /*pParticipant*/, bool /*muted_via_focus*/,
                                   bool /*is_self_mute*/, bool /*is_remote_mute*/,
                                   std::int32_t /*reasonCode*/) {}
    virtual void OnUnmuteParticipant(const Conference& /*conference*/,
                                     const Participant& /*pParticipant*/,
                                     std::int32_t /*reasonCode*/) {}
    virtual void OnUnmuteParticipantMicrophone(const Conference& /*conference*/,
                                               const Participant& /*pParticipant*/) {}
    virtual void OnHoldParticipant(const Conference& /*conference*/,
                                   const Participant& /*pParticipant*/,
                                   std::int32_t /*reasonCode*/) {}
    virtual void OnResumeParticipant(const Conference& /*conference*/,
                                     const Participant& /*pParticipant*/,
                                     std::int32_t /*reasonCode*/) {}
    // KDMediaMode bits.
    virtual void OnParticipantAudioModeChanged(const Conference& /*conference*/,
                                               const Participant& /*pParticipant*/,
                                               std::int32_t /*new_mode*/,
                                               std::int32_t /*reasonCode*/) {}
    virtual void OnParticipantVideoModeChanged(const Conference& /*conference*/,
                                               const Participant& /*pParticipant*/,
                                               std::int32_t /*new_mode*/,
                                               std::int32_t /*reasonCode*/) {}
    virtual void OnParticipantPresentationModeChanged(const Conference& /*conference*/,
                                                      const Participant& /*pParticipant*/,
                                                      std::int32_t /*new_mode*/,
                                                      std::int32_t /*reasonCode*/) {}
    virtual void OnParticipantTextModeChanged(const Conference& /*conference*/,
                                              const Participant& /*pParticipant*/,
                                              std::int32_t /*new_mode*/,
                                              std::int32_t /*reasonCode*/) {}
    virtual void OnParticipantAudioMuteNotificationComplete(const Conference& /*conference*/,
                                                            const Participant& /*pParticipant*/,
                                                            bool /*audio_mute*/,
                                                            std::int32_t /*reasonCode*/) {}
    virtual void OnParticipantVideoMuteNotificationComplete(const Conference& /*conference*/,
                                                            const Participant& /*pParticipant*/,
                                                            bool /*video_mute*/,
                                                            std::int32_t /*reasonCode*/) {}
    virtual void OnParticipantLocalRecordingNotificationComplete(
        const Conference& /*conference*/, const Participant& /*pParticipant*/, bool /*is_active*/,
        std::int32_t /*reasonCode*/) {}
    virtual void OnParticipantClickComplete(const Conference& /*conference*/,
                                            const Participant& /*pParticipant*/,
                                            std::int64_t /*xPosition*/, std::int64_t /*yPosition*/,
                                            std::int64_t /*windowWidth*/,
                                            std::int64_t /*windowHeight*/,
                                            std::int32_t /*reasonCode*/) {}
    virtual void OnSetParticipantLanguageComplete(const Conference& /*conference*/,
                                                  const Participant& /*pParticipant*/,
                                                  std::int32_t /*reasonCode*/) {}
    virtual void OnParticipantSpeakingLanguageChanged(const Conference& /*conference*/,
                                                      const Participant& /*pParticipant*/,
                                                      const std::string& /*old_value*/,
                                                      const std::string& /*new_value*/) {}
    virtual void OnParticipantTranslationLanguageChanged(const Conference& /*conference*/,
                                                         const Participant& /*pParticipant*/,
                                                         const std::string& /*old_value*/,
                                                         const std::string& /*new_value*/) {}
    virtual void OnParticipantTranscriptionLanguageChanged(const Conference& /*conference*/,
                                                           const Participant& /*pParticipant*/,
                                                           const std::string& /*old_value*/,
                                                           const std::string& /*new_value*/) {}
    // KDRecordingSessionState, KDRSSReasonCode.
    virtual void OnRecordingStateChanged(const Conference& /*conference*/,
                                         const Participant& /*pParticipant*/,
                                         std::int32_t /*state*/, std::int32_t /*reason_code*/) {}
    virtual void OnConferenceEnded(const Conference& /*conference*/) {}
    virtual void OnPresenterChanged(const Conference& /*conference*/,
                                    const Participant& /*presenter*/,
                                    const Participant& /*prev_presenter*/) {}
};

// One conference. Objects are not cached: several may stand for the same
// engine conference; compare them by ID() or isImplementedBy. Without an
// engine object readers answer null, "", 0 or false and commands the code-0
// error.
class ZVMEConference : public virtual ZVMEObject {
public:
    // New objects on every call; null when the engine has none.
    virtual std::shared_ptr<ZVMEParticipants> participants() const = 0;
    virtual std::shared_ptr<ZVMECustomVideoLayout> customVideoLayout() const = 0;
    virtual std::shared_ptr<ZVMECall> call() const = 0;
    virtual std::shared_ptr<ZVMEParticipant> activeSpeaker() const = 0;
    virtual std::shared_ptr<ZVMEParticipant> presenter() const = 0;

    // The key of the conference collection.
    virtual std::string ID() const = 0;
    virtual std::string URI() const = 0;
    virtual std::string conversationID() const = 0;
    virtual std::string guestPin() const = 0;
    virtual std::string invitationFromURI() const = 0;
    virtual std::string invitationFromDisplayName() const = 0;
    virtual std::int64_t SIPResultCode() const = 0;

    // KDConferenceConnectionState, KDConferenceConnectionReasonCode,
    // KDConferenceControlReasonCode, KDConferenceVideoLayoutMode and
    // KDRecordingSessionState, unchanged.
    virtual std::int32_t connectionState() const = 0;
    virtual std::int32_t connectionReasonCode() const = 0;
    virtual std::int32_t controlReasonCode() const = 0;
    virtual std::int32_t videoLayoutMode() const = 0;
    virtual std::int32_t recordingState() const = 0;

    virtual bool canModifyConferenceLock() const = 0;
    // The flavour's rights; false for a focus conference.
    virtual bool canMuteAll() const = 0;
    virtual bool canUnmuteAll() const = 0;
    virtual bool canMuteOtherParticipant() const = 0;
    virtual bool canUnmuteOtherParticipant() const = 0;
    virtual bool isLocked() const = 0;
    virtual bool isMuteAll() const = 0;
    virtual bool isSTTEnabled() const = 0;
    virtual bool isFailureResponsesIgnored() const = 0;
    // The layout names in the engine's order; empty for a focus conference.
    virtual std::vector<std::string> videoLayouts() const = 0;

    // Each hands the conference's call to `*call` (null when the engine gave
    // none or refused) and answers null; a null `call` gives the code-0
    // error without touching the engine.
    virtual ZVMEErrorPtr initialize(std::shared_ptr<ZVMECall>* call) = 0;
    virtual ZVMEErrorPtr accept(std::shared_ptr<ZVMECall>* call) = 0;
    virtual ZVMEErrorPtr createCall(std::shared_ptr<ZVMECall>* call) = 0;

    // Null when the engine accepted; the code-0 error when it refused; the
    // engine exception's error when its rules refused.
    virtual ZVMEErrorPtr reject() = 0;
    virtual ZVMEErrorPtr leave() = 0;
    virtual ZVMEErrorPtr remove() = 0;
    virtual ZVMEErrorPtr muteAll() = 0;
    virtual ZVMEErrorPtr unmuteAll() = 0;
    virtual ZVMEErrorPtr modifyLock(bool lock) = 0;
    // KDConferenceVideoLayoutMode; refused by a focus conference.
    virtual ZVMEErrorPtr setVideoLayoutMode(std::int32_t mode) = 0;
    virtual ZVMEErrorPtr setIgnoreFailureResponses(bool ignore) = 0;

    // Every call registers one more delivery of each event; removal takes
    // the first one of that object (null and unknown objects are ignored).
    virtual void addEventHandler(std::shared_ptr<ZVMEConferenceEvents> handler) = 0;
    virtual void removeEventHandler(const std::shared_ptr<ZVMEConferenceEvents>& handler) = 0;
};
