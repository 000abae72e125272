#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEConference.h"
#include "conference/ConferenceEventHandler.h"

namespace conference {
class Conference;
}

// The facade of one engine conference.
class ZVMEConferenceImpl final : public ZVMEConference,
                                 public facade::FacadeObject<conference::Conference> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEConferenceImpl> CreateFromConference(
        std::shared_ptr<conference::Conference> conference,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEConferenceImpl(std::shared_ptr<conference::Conference> conference,
                       std::shared_ptr<const facade::FacadeContext> context);

    std::shared_ptr<conference::Conference> impl() const { return Impl(); }

    std::shared_ptr<ZVMEParticipants> participants() const override;
    std::shared_ptr<ZVMECustomVideoLayout> customVideoLayout() const override;
    std::shared_ptr<ZVMECall> call() const override;
    std::shared_ptr<ZVMEParticipant> activeSpeaker() const override;
    std::shared_ptr<ZVMEParticipant> presenter() const override;

    std::string ID() const override;
    std::string URI() const override;
    std::string conversationID() const override;
    std::string guestPin() const override;
    std::string invitationFromURI() const override;
    std::string invitationFromDisplayName() const override;
    std::int64_t SIPResultCode() const override;

    std::int32_t connectionState() const override;
    std::int32_t connectionReasonCode() const override;
    std::int32_t controlReasonCode() const override;
    std::int32_t videoLayoutMode() const override;
    std::int32_t recordingState() const override;

    bool canModifyConferenceLock() const override;
    bool canMuteAll() const override;
    bool canUnmuteAll() const override;
    bool canMuteOtherParticipant() const override;
    bool canUnmuteOtherParticipant() const override;
    bool isLocked() const override;
    bool isMuteAll() const override;
    bool isSTTEnabled() const override;
    bool isFailureResponsesIgnored() const override;
    std::vector<std::string> videoLayouts() const override;

    ZVMEErrorPtr initialize(std::shared_ptr<ZVMECall>* call) override;
    ZVMEErrorPtr accept(std::shared_ptr<ZVMECall>* call) override;
    ZVMEErrorPtr createCall(std::shared_ptr<ZVMECall>* call) override;
    ZVMEErrorPtr reject() override;
    ZVMEErrorPtr leave() override;
    ZVMEErrorPtr remove() override;
    ZVMEErrorPtr muteAll() override;
    ZVMEErrorPtr unmuteAll() override;
    ZVMEErrorPtr modifyLock(bool lock) override;
    ZVMEErrorPtr setVideoLayoutMode(std::int32_t mode) override;
    ZVMEErrorPtr setIgnoreFailureResponses(bool ignore) override;

    void addEventHandler(std::shared_ptr<ZVMEConferenceEvents> handler) override;
    void removeEventHandler(const std::shared_ptr<ZVMEConferenceEvents>& handler) override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }

private:
    // initialize:, accept: and createCall:.
    template <class Op>
    ZVMEErrorPtr CallInto(const char* name, std::shared_ptr<ZVMECall>* call, Op op);
};

// The bridge of one conference's 38 events to one application handler
// object: each event's objects are made on "DefDisp" and delivered on the
// main executor.
class FacadeConferenceEventHandler final
    : public facadeevents::FacadeEventsHandler<conference::ConferenceEventHandler,
                                               ZVMEConferenceEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;
    using ConferencePtr = std::shared_ptr<conference::Conference>;
    using ParticipantPtr = std::shared_ptr<conference::Participant>;

    void OnNewConferenceConnectionState(const ConferencePtr& conference,
                                        KDConferenceConnectionState state,
                                        KDConferenceConnectionReasonCode reason) override;
    void OnPendingUserAction(const ConferencePtr& conference) override;
    void OnUserActionComplete(const ConferencePtr& conference, KDConferenceControlReasonCode reason,
                              const std::string& text) override;
    void OnParticipantStateChanged(const ConferencePtr& conference,
                                   const ParticipantPtr& participant, KDParticipantState state,
                                   KDParticipantReasonCode reason) override;
    void OnParticipantLeaveConference(const ConferencePtr& conference,
                                      const ParticipantPtr& participant) override;
    void OnConferenceLockChanged(const ConferencePtr& conference, bool locked,
                                 KDConferenceControlReasonCode reason) override;
    void OnActiveSpeakerChanged(const ConferencePtr& conference, const ParticipantPtr& speaker,
                                const ParticipantPtr& previous) override;
    void OnMuteAllChanged(const ConferencePtr& conference, bool mute,
                          KDConferenceControlReasonCode reason) override;
    void OnParticipantVideoLayoutChanged(const ConferencePtr& conference,
                                         const ParticipantPtr& participant,
                                         const std::string& layout,
                                         KDParticipantReasonCode reason) override;
    void OnParticipantVideoBroadcastStateChanged(const ConferencePtr& conference,
                                                 const ParticipantPtr& participant,
                                                 KDParticipantVideoBroadcastState state,
                                                 KDParticipantReasonCode reason) override;
    void OnParticipantSelfVideoVisibilityChanged(const ConferencePtr& conference,
                                                 const ParticipantPtr& participant,
                                                 KDParticipantSelfVideoVisibility visibility,
                                                 KDParticipantReasonCode reason) override;
    void OnParticipantTaggingSettingChanged(const ConferencePtr& conference,
                                            const ParticipantPtr& participant, bool enabled,
                                            KDParticipantReasonCode reason) override;
    void OnActiveSpeakerHighlightingSettingChanged(const ConferencePtr& conference,
                                                   const ParticipantPtr& participant, bool enabled,
                                                   KDParticipantReasonCode reason) override;
    void OnCustomVideoLayoutChanged(const ConferencePtr& conference,
                                    KDConferenceControlReasonCode reason) override;
    void OnVideoLayoutModeChanged(const ConferencePtr& conference,
                                  const std::shared_ptr<conference::CustomVideoLayout>& layout,
                                  KDConferenceVideoLayoutMode mode,
                                  KDConferenceControlReasonCode reason) override;
    void OnVideoLayoutsUpdated(const ConferencePtr& conference) override;
    void OnPartiallyInService(const ConferencePtr& conference) override;
    void OnBackInService(const ConferencePtr& conference) override;
    void OnMuteParticipant(const ConferencePtr& conference, const ParticipantPtr& participant,
                           bool viaFocus, bool selfMute, bool remoteMute,
                           KDParticipantReasonCode reason) override;
    void OnUnmuteParticipant(const ConferencePtr& conference, const ParticipantPtr& participant,
                             KDParticipantReasonCode reason) override;
    void OnUnmuteParticipantMicrophone(const ConferencePtr& conference,
                                       const ParticipantPtr& participant) override;
    void OnHoldParticipant(const ConferencePtr& conference, const ParticipantPtr& participant,
                           KDParticipantReasonCode reason) override;
    void OnResumeParticipant(const ConferencePtr& conference, const ParticipantPtr& participant,
                             KDParticipantReasonCode reason) override;
    void OnParticipantAudioModeChanged(const ConferencePtr& conference,
                                       const ParticipantPtr& participant, KDMediaMode mode,
                                       KDParticipantReasonCode reason) override;
    void OnParticipantVideoModeChanged(const ConferencePtr& conference,
                                       const ParticipantPtr& participant, KDMediaMode mode,
                                       KDParticipantReasonCode reason) override;
    void OnParticipantPresentationModeChanged(const ConferencePtr& conference,
                                              const ParticipantPtr& participant, KDMediaMode mode,
                                              KDParticipantReasonCode reason) override;
    void OnParticipantTextModeChanged(const ConferencePtr& conference,
                                      const ParticipantPtr& participant, KDMediaMode mode,
                                      KDParticipantReasonCode reason) override;
    void OnParticipantAudioMuteNotificationComplete(const ConferencePtr& conference,
                                                    const ParticipantPtr& participant, bool muted,
                                                    KDParticipantReasonCode reason) override;
    void OnParticipantVideoMuteNotificationComplete(const ConferencePtr& conference,
                                                    const ParticipantPtr& participant, bool muted,
                                                    KDParticipantReasonCode reason) override;
    void OnParticipantLocalRecordingNotificationComplete(const ConferencePtr& conference,
                                                         const ParticipantPtr& participant,
                                                         bool active,
                                                         KDParticipantReasonCode reason) override;
    void OnParticipantClickComplete(const ConferencePtr& conference,
                                    const ParticipantPtr& participant, long x, long y,
                                    long windowWidth, long windowHeight,
                                    KDParticipantReasonCode reason) override;
    void OnSetParticipantLanguageComplete(const ConferencePtr& conference,
                                          const ParticipantPtr& participant,
                                          KDParticipantReasonCode reason) override;
    void OnParticipantSpeakingLanguageChanged(const ConferencePtr& conference,
                                              const ParticipantPtr& participant,
                                              const std::string& oldValue,
                                              const std::string& newValue) override;
    void OnParticipantTranslationLanguageChanged(const ConferencePtr& conference,
                                                 const ParticipantPtr& participant,
                                                 const std::string& oldValue,
                                                 const std::string& newValue) override;
    void OnParticipantTranscriptionLanguageChanged(const ConferencePtr& conference,
                                                   const ParticipantPtr& participant,
                                                   const std::string& oldValue,
                                                   const std::string& newValue) override;
    void OnRecordingStateChanged(const ConferencePtr& conference, const ParticipantPtr& participant,
                                 KDRecordingSessionState state, KDRSSReasonCode reason) override;
    void OnConferenceEnded(const ConferencePtr& conference) override;
    void OnPresenterChanged(const ConferencePtr& conference, const ParticipantPtr& presenter,
                            const ParticipantPtr& previous) override;

private:
    std::shared_ptr<ZVMEConference> Conf(const ConferencePtr& conference) const;
    std::shared_ptr<ZVMEParticipant> Part(const ParticipantPtr& participant) const;
};
