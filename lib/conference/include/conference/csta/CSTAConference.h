#pragma once

// The conference of the CSTA flavour: its engine is controlled with CSTA
// requests and reports back with CSTA events. Adds to the base the answers
// to the permission questions from the features the engine announced, the
// actions a CSTA privilege allows on a participant, the switch between the
// automatic and the custom video layout mode, users and participants known
// by the call ID of their connection, and the reactions to the internal
// reports of the CSTA machines, event intake and operations, each raising
// its public event.
//
// Made only by the CSTA conference factory, always under shared ownership;
// used on the engine's default dispatcher.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conference/Conference.h"
#include "conference/csta/responses/SupportedFeatures.h"

namespace zor::log {
class Category;
}

namespace conference {

namespace fsm::csta {
class ConferenceStateContext;
}

class CSTAConference : public Conference {
public:
    // A connection call ID equal to it counts as none and is never stored.
    static const std::string DEFAULT_CONFERENCE_CALL_ID;

    CSTAConference(IConferenceEndpoint* endpoint, const std::shared_ptr<ConferenceService>& service,
                   const SipAddress& localAddress, const std::string& id,
                   const std::string& conversationId);
    ~CSTAConference() override;

    // Checked, then the switch is sent; the mode changes with the engine's
    // answer. The current mode sends nothing.
    void SetVideoLayoutMode(KDConferenceVideoLayoutMode mode) override;

    // The features the engine announced; false without a CSTA context.
    bool GetCanMuteAll() override;
    bool GetCanUnmuteAll() override;
    bool GetCanMuteOtherParticipant() override;
    bool GetCanUnmuteOtherParticipant() override;
    // A copy of the layouts the engine offers.
    void GetVideoLayouts(std::vector<std::string>& layouts) override;

    // A CSTA conference has no organizer.
    std::string GetOrganizerURI() const override { return {}; }
    std::string GetOrganizerDisplayName() const override { return {}; }

    // The own participant: mute and unmute, hang-up when clearing is
    // permitted, everything while its user is high priority; another
    // participant: from the own participant's privilege and the features.
    // Without a CSTA privilege the stored set stays.
    std::uint64_t DetermineAllowedActionsByUserPrivilege(
        const ParticipantPtr& participant,
        const std::shared_ptr<User::Privilege>& privilege) const override;

    // Gives the participant's CSTA identity its first real call ID; later
    // ones, "", and DEFAULT_CONFERENCE_CALL_ID change nothing.
    void ConnectionCallID_Update(const std::string& callId,
                                 const ParticipantPtr& participant) const;
    void ConnectionCallID_Update(const User& user, const ParticipantPtr& participant) const;

    // ---- the internal reports of the CSTA machines, intake and operations
    void OnConferenceActiveSpeakerChanged(const std::string& activeCallId,
                                          const std::string& previousCallId) override;
    void OnParticipantVideoBroadcastStateChangesOperationCompleted(
        const ParticipantPtr& participant, KDParticipantVideoBroadcastState state,
        KDParticipantReasonCode reason, long sipResult) override;
    void OnParticipantSelfVideoVisibilityChangesOperationCompleted(
        const ParticipantPtr& participant, KDParticipantSelfVideoVisibility visibility,
        KDParticipantReasonCode reason, long sipResult) override;
    void OnParticipantVideoLayoutChangesOperationCompleted(const ParticipantPtr& participant,
                                                           const std::string& layout,
                                                           KDParticipantReasonCode reason,
                                                           long sipResult) override;
    void OnSwitchToCustomVideoLayoutModeCompleted(KDConferenceControlReasonCode reason,
                                                  const std::string& layout) override;
    void OnSwitchToAutoVideoLayoutModeCompleted(KDConferenceControlReasonCode reason) override;
    void OnSetVideoLayoutOperationCompleted(KDConferenceControlReasonCode reason) override;
    void OnNewValueOfParticipantSelfConnectionCallID(const std::string& callId) override;
    void OnVideoLayoutsOutdated() override;
    void OnVideoLayoutsUpdated() override;
    void on_conference_lock_changed(bool locked) override;
    void OnPartiallyInService() override;
    void OnBackInService() override;
    void OnParticipantTaggingSettingChangesOperationCompleted(const ParticipantPtr& participant,
                                                              bool enabled,
                                                              KDParticipantReasonCode reason,
                                                              long sipResult) override;
    void OnSpeakerHighlightingSettingChangesOperationCompleted(const ParticipantPtr& participant,
                                                               bool enabled,
                                                               KDParticipantReasonCode reason,
                                                               long sipResult) override;
    void on_participant_audio_mute_notification_operation_completed(
        const ParticipantPtr& participant, bool muted, KDParticipantReasonCode reason,
        long sipResult) override;
    void on_participant_video_mutenotification_operation_completed(
        const ParticipantPtr& participant, bool muted, KDParticipantReasonCode reason,
        long sipResult) override;
    void on_participant_local_recording_notification_operation_completed(
        const ParticipantPtr& participant, bool recording, KDParticipantReasonCode reason,
        long sipResult) override;
    void on_participant_call_characteristics_changed(const User& user, bool maintenance,
                                                     bool highPriority) override;
    void on_participant_click_operation_completed(const ParticipantPtr& participant, long x,
                                                  long y, long windowWidth, long windowHeight,
                                                  KDParticipantReasonCode reason,
                                                  long sipResult) override;
    void on_participant_set_language_operation_completed(
        const ParticipantPtr& participant, const std::optional<std::string>& speaking,
        const std::optional<std::string>& translation,
        const std::optional<std::string>& transcription, KDParticipantReasonCode reason,
        long sipResult) override;
    void on_pending_user_action() override;
    void on_user_action_completed(KDConferenceControlReasonCode reason,
                                  const std::string& text) override;
    void on_conference_recording_state_changed(KDRecordingSessionState state,
                                               KDRSSReasonCode reason) override;
    void on_participant_recording_state_changed(const std::string& callId,
                                                KDRecordingSessionState state,
                                                KDRSSReasonCode reason) override;

    // Each raises its participant's public event with the value and reason.
    void ParticipantVideoBroadcastState_Applied(const std::shared_ptr<Conference>& conference,
                                                const ParticipantPtr& participant,
                                                KDParticipantVideoBroadcastState state,
                                                KDParticipantReasonCode reason);
    void ParticipantSelfVideoVisibility_Applied(const std::shared_ptr<Conference>& conference,
                                                const ParticipantPtr& participant,
                                                KDParticipantSelfVideoVisibility visibility,
                                                KDParticipantReasonCode reason);
    void ParticipantVideoLayout_Applied(const std::shared_ptr<Conference>& conference,
                                        const ParticipantPtr& participant,
                                        const std::string& layout, KDParticipantReasonCode reason);

protected:
    // The call ID of the user's CSTA identity, "" without one.
    std::string GetCallIdFromUser(const User& user) const override;
    // A pending CSTA user with `id` as its identity's ID.
    User BuildUser(const std::string& id, const std::string& uri,
                   const std::string& displayName) override;
    // Leaves out the users whose call ID the mute-all list names.
    void ConferenceMuteAll_ApplyToParticipant(const ParticipantPtr& participant,
                                              bool muteAll) override;
    // Null, adding nothing, for a user whose identity has no URI.
    ParticipantPtr AddParticipant(const User& user) override;
    void ParticipantState_Update(const ParticipantPtr& participant, const User& user,
                                 KDParticipantState state, KDParticipantReasonCode reason) override;

private:
    // The error record cleared; a control manager with nothing unfinished
    // and an active conference, else a recording throw.
    void SetVideoLayoutMode_Validate();
    // The context as the CSTA one, or null.
    fsm::csta::ConferenceStateContext* GetCSTAContext() const;
    // The participant of a connection call ID that has not left, or null.
    ParticipantPtr FindByCallId(const std::string& callId) const;
    std::shared_ptr<Conference> Self() { return shared_from_this(); }

    // What a high-priority mark of the local user raised, to be taken back
    // when a later report clears the mark.
    struct Elevation {
        bool canModifyLock = false;
        std::optional<csta::responses::SupportedFeatures> features;
        std::uint64_t allowedActions = 0;
    };

    zor::log::Category& m_cstaLog;
    std::optional<Elevation> m_elevation;
    // Shared with the refresh operation that writes into it.
    std::shared_ptr<std::vector<std::string>> m_videoLayouts;
};

}  // namespace conference
