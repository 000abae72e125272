#pragma once

// One conference the local user creates, joins, is invited to or is called
// into: its identity, the results of its connection and control operations,
// its active speaker, presenter, mute-all and lock state, and the state
// machine and context that drive it. Every operation checks its rule first
// and reports a broken one by a recording throw. The flavours derive from it.
//
// Owned through shared references, used on the engine's default dispatcher.
// The service and the endpoint are held weakly: once the service went or
// forgot its endpoint, the operations that need them fail.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conference/ConferenceError.h"
#include "conference/ConferenceEventHandler.h"
#include "conference/ConferenceServiceTypes.h"
#include "conference/ConferenceStateEventHandler.h"
#include "conference/ConferenceTypes.h"
#include "conference/ParticipantsHost.h"
#include "conference/User.h"
#include "recording/ConferencesView.h"
#include "zor/base/EventSource.h"
#include "zor/base/NonCopyable.h"
#include "zor/base/SequenceGuard.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipURL.h"

class EndpointCall;

namespace zor::log {
class Category;
}

namespace conference {

class ConferenceControlOperationManager;
class ConferenceService;
class Conferences;
class CustomVideoLayout;
class IConferenceEndpoint;
class Participant;
class Participants;

namespace fsm {
class StateContextBase;
class StateMachine;
}  // namespace fsm

class Conference
    : public zor::base::NonCopyable,
      public ::events::GenericEventsSource::EventsHandlerAdapter<ConferenceEventHandler*>,
      public recording::ConferenceView,
      public std::enable_shared_from_this<Conference> {
public:
    using Events = ::events::GenericEventsSource::EventsHandlerAdapter<ConferenceEventHandler*>;
    using ParticipantPtr = std::shared_ptr<Participant>;

    // Terminates and releases the conference without raising public events.
    ~Conference() override;

    // ---- operations of the facade
    // Each returns the conference call.
    virtual std::shared_ptr<EndpointCall> Initialize();
    // Answers the invitation or the call from a conference focus.
    virtual std::shared_ptr<EndpointCall> Accept();
    virtual bool Reject();
    virtual bool Remove();
    virtual bool Leave();
    virtual std::shared_ptr<EndpointCall> CreateCall();
    virtual bool MuteAll();
    virtual bool UnmuteAll();
    virtual bool ModifyLock(bool lock);
    virtual void SetVideoLayoutMode(KDConferenceVideoLayoutMode mode);

    virtual KDConferenceConnectionState GetConnectionState();
    // The call of the state context, or empty.
    virtual std::shared_ptr<EndpointCall> GetCall();
    virtual ParticipantPtr GetActiveSpeaker();
    virtual ParticipantPtr GetPreviousActiveSpeaker();
    virtual ParticipantPtr GetPresenter();
    virtual bool GetCanMuteAll() { return false; }
    virtual bool GetCanUnmuteAll() { return false; }
    virtual bool GetCanMuteOtherParticipant() { return false; }
    virtual bool GetCanUnmuteOtherParticipant() { return false; }
    virtual void GetVideoLayouts(std::vector<std::string>& layouts) { layouts.clear(); }
    // The organizer as the engine reports it; empty here.
    virtual std::string GetOrganizerURI() const { return {}; }
    virtual std::string GetOrganizerDisplayName() const { return {}; }
    // The actions the local user may take on `participant` under
    // `privilege`; here the participant's stored set.
    virtual std::uint64_t DetermineAllowedActionsByUserPrivilege(
        const ParticipantPtr& participant,
        const std::shared_ptr<User::Privilege>& privilege) const;
    virtual std::shared_ptr<CustomVideoLayout> GetCustomVideoLayout() { return m_customLayout; }
    virtual KDRecordingSessionState GetRecordingState() { return m_recordingState; }

    // Finishes the conference; the network-down error 11 acts only while
    // the conference is still pending initialization.
    virtual void Terminate(KDConferenceError error);
    // Lets go of the control operations, the state machine, the context,
    // the service and every handler.
    virtual void Release();

    bool GetIsSTTEnabled();
    bool GetIsFailureResponsesIgnored();
    bool SetIgnoreFailureResponses(bool ignore);

    // Run when the conference collection lists it: gives it its
    // participant collection.
    virtual void OnAddToCollection(const std::shared_ptr<Conference>& self);
    // Empty until the conference is listed.
    // The handler of the machine's and the operations' internal reports.
    internal::events::ConferenceStateEventHandler* GetStateEventHandler() { return &m_stateEvents; }
    // Run by the collection that lists the conference.
    void SetCollection(std::weak_ptr<Conferences> collection) {
        m_collection = std::move(collection);
    }
    const std::shared_ptr<Participants>& GetParticipants() const { return m_participants; }

    // ---- the internal events of the state machine
    virtual void OnConnectionStateChanged(KDConferenceConnectionState state,
                                          KDConferenceConnectionReasonCode reason,
                                          long sipResult);
    virtual void OnConferenceMuteAllChanged(bool muteAll, const std::vector<std::string>& excepted,
                                            KDConferenceControlReasonCode reason);
    virtual void OnConferenceURIChanged(const std::string& uri);
    virtual void OnConferenceLockChangesOperationCompleted(bool lock,
                                                           KDConferenceControlReasonCode reason);
    virtual void OnParticipantStateChangesOperationCompleted(const ParticipantPtr& participant,
                                                             KDParticipantState state,
                                                             KDParticipantReasonCode reason,
                                                             long sipResult);
    virtual void on_participant_mute(const User& user, bool viaFocus, bool selfMute,
                                     bool remoteMute, KDParticipantReasonCode reason);
    virtual void on_participant_unmute(const User& user, KDParticipantReasonCode reason);
    virtual void on_participant_hold(const User& user, KDParticipantReasonCode reason);
    virtual void on_participant_resume(const User& user, KDParticipantReasonCode reason);
    virtual void on_participant_presentation_mode_changed(const User& user, KDMediaMode mode,
                                                          KDParticipantReasonCode reason);
    virtual void on_participant_audio_mode_changed(const User& user, KDMediaMode mode,
                                                   KDParticipantReasonCode reason);
    virtual void on_participant_video_mode_changed(const User& user, KDMediaMode mode,
                                                   KDParticipantReasonCode reason);
    virtual void on_participant_text_mode_changed(const User& user, KDMediaMode mode,
                                                  KDParticipantReasonCode reason);
    // Asks the application to unmute a muted participant's microphone.
    virtual void on_participant_unmute_microphone_request(const User& user);
    // Each reported user updates its participant; one not (or no longer)
    // listed is handed to AddParticipant.
    virtual void OnUsersStateChanged(const UserCollection& users);
    // The add operations of the participant collection: begun, executed,
    // or cancelled from the first unfinished one on.
    virtual void OnCanStartAddingParticipants();
    virtual void OnStartAddingParticipants();
    virtual void OnCancelAddingParticipants();
    virtual void OnAddingParticipantSelfFailed(KDParticipantReasonCode reason) {
        MoveSelfToOffline(reason);
    }
    // Takes the local user's URI and ID into the state context.
    virtual void OnParticipantSelfIsAddedToCollection(const ParticipantPtr& participant);
    // A failed operation on one participant is announced with its reason; a
    // success is announced by the state report that follows it.
    virtual void on_participant_mute_operation_completed(const ParticipantPtr& participant,
                                                         KDParticipantReasonCode reason,
                                                         long sipResult);
    virtual void on_participant_unmute_operation_completed(const ParticipantPtr& participant,
                                                           KDParticipantReasonCode reason,
                                                           long sipResult);
    virtual void on_participant_hold_operation_completed(const ParticipantPtr& participant,
                                                         KDParticipantReasonCode reason,
                                                         long sipResult);
    virtual void on_participant_resume_operation_completed(const ParticipantPtr& participant,
                                                           KDParticipantReasonCode reason,
                                                           long sipResult);

    // ---- the internal events the flavours take; ignored here
    virtual void on_conference_lock_changed(bool /*locked*/) {}
    virtual void on_pending_user_action() {}
    virtual void on_user_action_completed(KDConferenceControlReasonCode /*reason*/,
                                          const std::string& /*text*/) {}
    virtual void OnParticipantVideoBroadcastStateChangesOperationCompleted(
        const ParticipantPtr& /*participant*/, KDParticipantVideoBroadcastState /*state*/,
        KDParticipantReasonCode /*reason*/, long /*sipResult*/) {}
    virtual void OnParticipantSelfVideoVisibilityChangesOperationCompleted(
        const ParticipantPtr& /*participant*/, KDParticipantSelfVideoVisibility /*visibility*/,
        KDParticipantReasonCode /*reason*/, long /*sipResult*/) {}
    virtual void OnParticipantVideoLayoutChangesOperationCompleted(
        const ParticipantPtr& /*participant*/, const std::string& /*layout*/,
        KDParticipantReasonCode /*reason*/, long /*sipResult*/) {}
    virtual void OnParticipantTaggingSettingChangesOperationCompleted(
        const ParticipantPtr& /*participant*/, bool /*enabled*/,
        KDParticipantReasonCode /*reason*/, long /*sipResult*/) {}
    virtual void OnSpeakerHighlightingSettingChangesOperationCompleted(
        const ParticipantPtr& /*participant*/, bool /*enabled*/,
        KDParticipantReasonCode /*reason*/, long /*sipResult*/) {}
    virtual void OnNewValueOfParticipantSelfConnectionCallID(const std::string& /*callId*/) {}
    virtual void OnNewValueOfParticipantAlternateURI(const ParticipantPtr& /*participant*/,
                                                     const std::string& /*uri*/) {}
    virtual void OnNewValueOfParticipantEndpointID(const ParticipantPtr& /*participant*/,
                                                   const std::string& /*endpointId*/) {}
    virtual void OnVideoLayoutsOutdated() {}
    virtual void OnVideoLayoutsUpdated() {}
    virtual void OnPartiallyInService() {}
    virtual void OnBackInService() {}
    virtual void OnSwitchToCustomVideoLayoutModeCompleted(KDConferenceControlReasonCode /*reason*/,
                                                          const std::string& /*layout*/) {}
    virtual void OnSwitchToAutoVideoLayoutModeCompleted(KDConferenceControlReasonCode /*reason*/) {
    }
    virtual void OnSetVideoLayoutOperationCompleted(KDConferenceControlReasonCode /*reason*/) {}
    virtual void OnConferenceActiveSpeakerChanged(const std::string& /*activeCallId*/,
                                                  const std::string& /*previousCallId*/) {}
    virtual void on_participant_call_characteristics_changed(const User& /*user*/,
                                                             bool /*maintenance*/,
                                                             bool /*highPriority*/) {}
    virtual void on_participant_audio_mute_notification_operation_completed(
        const ParticipantPtr& /*participant*/, bool /*muted*/, KDParticipantReasonCode /*reason*/,
        long /*sipResult*/) {}
    virtual void on_participant_video_mutenotification_operation_completed(
        const ParticipantPtr& /*participant*/, bool /*muted*/, KDParticipantReasonCode /*reason*/,
        long /*sipResult*/) {}
    virtual void on_participant_local_recording_notification_operation_completed(
        const ParticipantPtr& /*participant*/, bool /*recording*/,
        KDParticipantReasonCode /*reason*/, long /*sipResult*/) {}
    virtual void on_participant_click_operation_completed(const ParticipantPtr& /*participant*/,
                                                          long /*x*/, long /*y*/,
                                                          long /*windowWidth*/,
                                                          long /*windowHeight*/,
                                                          KDParticipantReasonCode /*reason*/,
                                                          long /*sipResult*/) {}
    virtual void on_participant_set_language_operation_completed(
        const ParticipantPtr& /*participant*/, const std::optional<std::string>& /*speaking*/,
        const std::optional<std::string>& /*translation*/,
        const std::optional<std::string>& /*transcription*/, KDParticipantReasonCode /*reason*/,
        long /*sipResult*/) {}
    virtual void on_conference_recording_state_changed(KDRecordingSessionState /*state*/,
                                                       KDRSSReasonCode /*reason*/) {}
    virtual void on_participant_recording_state_changed(const std::string& /*callId*/,
                                                        KDRecordingSessionState /*state*/,
                                                        KDRSSReasonCode /*reason*/) {}

    // ---- the setters of the flavours and factories
    void SetConnectionReasonCode(KDConferenceConnectionReasonCode reason) {
        m_connectionReason = reason;
    }
    void SetControlReasonCode(KDConferenceControlReasonCode reason) { m_controlReason = reason; }
    void SetSIPResultCode(std::int64_t code) { m_sipResult = code; }
    void SetConferenceURI(const SipURL& uri) {
        m_uri = uri;
        m_uriText = uri.ToString();
    }
    void SetGuestPin(const std::string& pin) { m_guestPin = pin; }
    // The text of the endpoint's secure contact URL; the self participant's
    // secure URI is its normalised form.
    void SetSecureContactURI(const std::string& uri) { m_secureContactUri = uri; }
    void SetInvitationFromURI(const std::string& uri) { m_inviterUri = uri; }
    void SetInvitationFromDisplayName(const std::string& name) { m_inviterName = name; }
    void AssocStateContext(const std::shared_ptr<fsm::StateContextBase>& context) {
        m_context = context;
    }
    // Stores the machine and listens to its internal events.
    void AssocStateMachine(const std::shared_ptr<fsm::StateMachine>& machine);

    // ---- plain getters
    const std::string& GetID() const { return m_id; }
    const std::string& GetConversationID() const { return m_conversationId; }
    const SipAddress& GetLocalAddress() const { return m_localAddress; }
    // The text of the conference URI.
    const std::string& GetURI() const { return m_uriText; }
    const std::string& GetGuestPin() const { return m_guestPin; }
    const std::string& GetSecureContactURI() const { return m_secureContactUri; }
    const std::string& GetInvitationFromURI() const { return m_inviterUri; }
    const std::string& GetInvitationFromDisplayName() const { return m_inviterName; }
    std::int64_t GetSIPResultCode() const { return m_sipResult; }
    KDConferenceConnectionReasonCode GetConnectionReasonCode() const {
        return m_connectionReason.GetValue();
    }
    KDConferenceControlReasonCode GetControlReasonCode() const {
        return m_controlReason.GetValue();
    }
    KDConferenceVideoLayoutMode GetVideoLayoutMode() const { return m_layoutMode.GetValue(); }
    bool GetCanModifyConferenceLock() const { return m_canModifyLock; }
    bool GetIsLocked() const { return m_locked; }
    bool GetIsMuteAll() const { return m_muteAll; }
    const ConferenceError& GetError() const { return m_error; }
    // Empty once the service is gone.
    std::shared_ptr<ConferenceService> GetService() const { return m_service.lock(); }
    // Whether `service` is this conference's, also while it is being destroyed.
    bool BelongsTo(const std::weak_ptr<ConferenceService>& service) const {
        return !m_service.owner_before(service) && !service.owner_before(m_service);
    }

    // ---- recording::ConferenceView
    int GetConnectionState() const override;
    std::shared_ptr<recording::ParticipantView> GetSelfParticipant() const override;
    void AddConferenceHandler(recording::ConferenceViewEventHandler* handler) override;
    void RemoveConferenceHandler(recording::ConferenceViewEventHandler* handler) override;

protected:
    // The service is held weakly; the endpoint is reached through it.
    Conference(IConferenceEndpoint* endpoint, const std::shared_ptr<ConferenceService>& service,
               const SipAddress& localAddress, const std::string& id,
               const std::string& conversationId);

    // The call of the same conversation the user had before accepting:
    // held (a ringing one answered on hold). An empty conversation ID has
    // none.
    virtual void TryToHoldCorrelatedCall() const;
    // Adds the local participant; true when it was not there yet.
    virtual bool ForceAddSelf();
    // The local participant leaves, announced as any other.
    virtual void MoveSelfToOffline(KDParticipantReasonCode reason);
    // Mute all applied to one participant.
    virtual void ConferenceMuteAll_ApplyToParticipant(const ParticipantPtr& participant,
                                                      bool muteAll);
    // The flavour's user record for a new participant; here a user with
    // the display name only.
    virtual User BuildUser(const std::string& id, const std::string& uri,
                           const std::string& displayName);
    virtual std::string GetCallIdFromUser(const User& /*user*/) const { return {}; }
    // The flavour's participant for a user the engine reports; none here.
    virtual ParticipantPtr AddParticipant(const User& /*user*/) { return nullptr; }
    virtual void ParticipantState_Update(const ParticipantPtr& /*participant*/,
                                         const User& /*user*/, KDParticipantState /*state*/,
                                         KDParticipantReasonCode /*reason*/) {}

    // The presenter after `participant`'s presentation mode changed to
    // `mode`; announced only when it changed.
    void ApplyPresenter(const ParticipantPtr& participant, KDMediaMode mode);
    // Announces a participant's new state; a leaving active speaker is no
    // longer the active speaker.
    virtual void ParticipantState_Applied(const ParticipantPtr& participant,
                                          KDParticipantState previous, KDParticipantState state,
                                          KDParticipantReasonCode reason);

    // The endpoint while the service still has it, else null.
    IConferenceEndpoint* GetEndpoint() const;
    const std::shared_ptr<fsm::StateMachine>& GetStateMachine() const { return m_machine; }
    const std::shared_ptr<fsm::StateContextBase>& GetStateContext() const { return m_context; }
    const std::shared_ptr<ConferenceControlOperationManager>& GetControlOperationManager() const {
        return m_controlManager;
    }

    // Tells the recording agents of a recording state change of the
    // conference (no participant) or of one participant.
    void RaiseViewRecordingState(const ParticipantPtr& participant, KDRecordingSessionState state,
                                 KDRSSReasonCode reason);

    template <class Event, class... Args>
    void RaisePublic(Args&&... args) {
        Events::RaiseEvent(Event(), shared_from_this(), std::forward<Args>(args)...);
    }

    zor::log::Category& m_log;
    ConferenceError m_error;
    ParticipantPtr m_activeSpeaker;
    ParticipantPtr m_previousActiveSpeaker;
    ParticipantPtr m_presenter;
    std::shared_ptr<CustomVideoLayout> m_customLayout;
    ConferenceVideoLayoutMode m_layoutMode;
    KDRecordingSessionState m_recordingState{};
    bool m_canModifyLock = false;
    bool m_locked = false;
    bool m_muteAll = false;
    std::string m_id;
    std::string m_conversationId;
    SipURL m_uri;
    std::string m_uriText;
    std::string m_guestPin;
    std::string m_secureContactUri;
    std::string m_inviterUri;
    std::string m_inviterName;
    SipAddress m_localAddress;
    zor::base::SequenceGuard m_sequence;

private:
    // Takes the machine's internal events for the conference; kept apart so
    // the handler's own release hook never reaches Conference::Release.
    class StateEvents : public internal::events::ConferenceStateEventHandlerDefaultImpl {
    public:
        explicit StateEvents(Conference& owner) : m_owner(owner) {}
        void OnConnectionStateChanged(KDConferenceConnectionState state,
                                      KDConferenceConnectionReasonCode reason,
                                      long sipResult) override {
            m_owner.OnConnectionStateChanged(state, reason, sipResult);
        }
        void OnConferenceMuteAllChanged(bool muteAll, const std::vector<std::string>& excepted,
                                        KDConferenceControlReasonCode reason) override {
            m_owner.OnConferenceMuteAllChanged(muteAll, excepted, reason);
        }
        void OnConferenceURIChanged(const std::string& uri) override {
            m_owner.OnConferenceURIChanged(uri);
        }
        void OnConferenceLockChangesOperationCompleted(
            bool lock, KDConferenceControlReasonCode reason) override {
            m_owner.OnConferenceLockChangesOperationCompleted(lock, reason);
        }
        void OnParticipantStateChangesOperationCompleted(const ParticipantPtr& participant,
                                                         KDParticipantState state,
                                                         KDParticipantReasonCode reason,
                                                         long sipResult) override {
            m_owner.OnParticipantStateChangesOperationCompleted(participant, state, reason,
                                                                sipResult);
        }
        void on_participant_mute(const User& user, bool viaFocus, bool selfMute, bool remoteMute,
                                 KDParticipantReasonCode reason) override {
            m_owner.on_participant_mute(user, viaFocus, selfMute, remoteMute, reason);
        }
        void on_participant_unmute(const User& user, KDParticipantReasonCode reason) override {
            m_owner.on_participant_unmute(user, reason);
        }
        void on_participant_hold(const User& user, KDParticipantReasonCode reason) override {
            m_owner.on_participant_hold(user, reason);
        }
        void on_participant_resume(const User& user, KDParticipantReasonCode reason) override {
            m_owner.on_participant_resume(user, reason);
        }
        void on_participant_presentation_mode_changed(const User& user, KDMediaMode mode,
                                                      KDParticipantReasonCode reason) override {
            m_owner.on_participant_presentation_mode_changed(user, mode, reason);
        }
        void on_participant_audio_mode_changed(const User& user, KDMediaMode mode,
                                               KDParticipantReasonCode reason) override {
            m_owner.on_participant_audio_mode_changed(user, mode, reason);
        }
        void on_participant_video_mode_changed(const User& user, KDMediaMode mode,
                                               KDParticipantReasonCode reason) override {
            m_owner.on_participant_video_mode_changed(user, mode, reason);
        }
        void on_participant_text_mode_changed(const User& user, KDMediaMode mode,
                                              KDParticipantReasonCode reason) override {
            m_owner.on_participant_text_mode_changed(user, mode, reason);
        }
        void on_participant_unmute_microphone_request(const User& user) override {
            m_owner.on_participant_unmute_microphone_request(user);
        }
        void OnCanStartAddingParticipants() override { m_owner.OnCanStartAddingParticipants(); }
        void OnStartAddingParticipants() override { m_owner.OnStartAddingParticipants(); }
        void OnCancelAddingParticipants() override { m_owner.OnCancelAddingParticipants(); }
        void OnUsersStateChanged(const UserCollection& users) override {
            m_owner.OnUsersStateChanged(users);
        }
        void OnAddingParticipantSelfFailed(KDParticipantReasonCode reason) override {
            m_owner.OnAddingParticipantSelfFailed(reason);
        }
        void on_participant_mute_operation_completed(const ParticipantPtr& participant,
                                                     KDParticipantReasonCode reason,
                                                     long sipResult) override {
            m_owner.on_participant_mute_operation_completed(participant, reason, sipResult);
        }
        void on_participant_unmute_operation_completed(const ParticipantPtr& participant,
                                                       KDParticipantReasonCode reason,
                                                       long sipResult) override {
            m_owner.on_participant_unmute_operation_completed(participant, reason, sipResult);
        }
        void on_participant_hold_operation_completed(const ParticipantPtr& participant,
                                                     KDParticipantReasonCode reason,
                                                     long sipResult) override {
            m_owner.on_participant_hold_operation_completed(participant, reason, sipResult);
        }
        void on_participant_resume_operation_completed(const ParticipantPtr& participant,
                                                       KDParticipantReasonCode reason,
                                                       long sipResult) override {
            m_owner.on_participant_resume_operation_completed(participant, reason, sipResult);
        }
        void on_conference_lock_changed(bool locked) override {
            m_owner.on_conference_lock_changed(locked);
        }
        void on_pending_user_action() override { m_owner.on_pending_user_action(); }
        void on_user_action_completed(KDConferenceControlReasonCode reason,
                                      const std::string& text) override {
            m_owner.on_user_action_completed(reason, text);
        }
        void OnParticipantVideoBroadcastStateChangesOperationCompleted(
            const ParticipantPtr& participant, KDParticipantVideoBroadcastState state,
            KDParticipantReasonCode reason, long sipResult) override {
            m_owner.OnParticipantVideoBroadcastStateChangesOperationCompleted(participant, state,
                                                                              reason, sipResult);
        }
        void OnParticipantSelfVideoVisibilityChangesOperationCompleted(
            const ParticipantPtr& participant, KDParticipantSelfVideoVisibility visibility,
            KDParticipantReasonCode reason, long sipResult) override {
            m_owner.OnParticipantSelfVideoVisibilityChangesOperationCompleted(
                participant, visibility, reason, sipResult);
        }
        void OnParticipantVideoLayoutChangesOperationCompleted(const ParticipantPtr& participant,
                                                               const std::string& layout,
                                                               KDParticipantReasonCode reason,
                                                               long sipResult) override {
            m_owner.OnParticipantVideoLayoutChangesOperationCompleted(participant, layout, reason,
                                                                      sipResult);
        }
        void OnParticipantTaggingSettingChangesOperationCompleted(const ParticipantPtr& participant,
                                                                  bool enabled,
                                                                  KDParticipantReasonCode reason,
                                                                  long sipResult) override {
            m_owner.OnParticipantTaggingSettingChangesOperationCompleted(participant, enabled,
                                                                         reason, sipResult);
        }
        void OnSpeakerHighlightingSettingChangesOperationCompleted(
            const ParticipantPtr& participant, bool enabled, KDParticipantReasonCode reason,
            long sipResult) override {
            m_owner.OnSpeakerHighlightingSettingChangesOperationCompleted(participant, enabled,
                                                                          reason, sipResult);
        }
        void OnNewValueOfParticipantSelfConnectionCallID(const std::string& callId) override {
            m_owner.OnNewValueOfParticipantSelfConnectionCallID(callId);
        }
        void OnNewValueOfParticipantAlternateURI(const ParticipantPtr& participant,
                                                 const std::string& uri) override {
            m_owner.OnNewValueOfParticipantAlternateURI(participant, uri);
        }
        void OnNewValueOfParticipantEndpointID(const ParticipantPtr& participant,
                                               const std::string& endpointId) override {
            m_owner.OnNewValueOfParticipantEndpointID(participant, endpointId);
        }
        void OnVideoLayoutsOutdated() override { m_owner.OnVideoLayoutsOutdated(); }
        void OnVideoLayoutsUpdated() override { m_owner.OnVideoLayoutsUpdated(); }
        void OnPartiallyInService() override { m_owner.OnPartiallyInService(); }
        void OnBackInService() override { m_owner.OnBackInService(); }
        void OnSwitchToCustomVideoLayoutModeCompleted(KDConferenceControlReasonCode reason,
                                                      const std::string& layout) override {
            m_owner.OnSwitchToCustomVideoLayoutModeCompleted(reason, layout);
        }
        void OnSwitchToAutoVideoLayoutModeCompleted(KDConferenceControlReasonCode reason) override {
            m_owner.OnSwitchToAutoVideoLayoutModeCompleted(reason);
        }
        void OnSetVideoLayoutOperationCompleted(KDConferenceControlReasonCode reason) override {
            m_owner.OnSetVideoLayoutOperationCompleted(reason);
        }
        void OnConferenceActiveSpeakerChanged(const std::string& activeCallId,
                                              const std::string& previousCallId) override {
            m_owner.OnConferenceActiveSpeakerChanged(activeCallId, previousCallId);
        }
        void on_participant_call_characteristics_changed(const User& user, bool maintenance,
                                                         bool highPriority) override {
            m_owner.on_participant_call_characteristics_changed(user, maintenance, highPriority);
        }
        void on_participant_audio_mute_notification_operation_completed(
            const ParticipantPtr& participant, bool muted, KDParticipantReasonCode reason,
            long sipResult) override {
            m_owner.on_participant_audio_mute_notification_operation_completed(participant, muted,
                                                                               reason, sipResult);
        }
        void on_participant_video_mutenotification_operation_completed(
            const ParticipantPtr& participant, bool muted, KDParticipantReasonCode reason,
            long sipResult) override {
            m_owner.on_participant_video_mutenotification_operation_completed(participant, muted,
                                                                              reason, sipResult);
        }
        void on_participant_local_recording_notification_operation_completed(
            const ParticipantPtr& participant, bool recording, KDParticipantReasonCode reason,
            long sipResult) override {
            m_owner.on_participant_local_recording_notification_operation_completed(
                participant, recording, reason, sipResult);
        }
        void on_participant_click_operation_completed(const ParticipantPtr& participant, long x,
                                                      long y, long windowWidth, long windowHeight,
                                                      KDParticipantReasonCode reason,
                                                      long sipResult) override {
            m_owner.on_participant_click_operation_completed(participant, x, y, windowWidth,
                                                             windowHeight, reason, sipResult);
        }
        void on_participant_set_language_operation_completed(
            const ParticipantPtr& participant, const std::optional<std::string>& speaking,
            const std::optional<std::string>& translation,
            const std::optional<std::string>& transcription, KDParticipantReasonCode reason,
            long sipResult) override {
            m_owner.on_participant_set_language_operation_completed(
                participant, speaking, translation, transcription, reason, sipResult);
        }
        void on_conference_recording_state_changed(KDRecordingSessionState state,
                                                   KDRSSReasonCode reason) override {
            m_owner.on_conference_recording_state_changed(state, reason);
        }
        void on_participant_recording_state_changed(const std::string& callId,
                                                    KDRecordingSessionState state,
                                                    KDRSSReasonCode reason) override {
            m_owner.on_participant_recording_state_changed(callId, state, reason);
        }

    private:
        Conference& m_owner;
    };

    // What the participant collection asks of its conference.
    class Host : public ParticipantsHost {
    public:
        explicit Host(Conference& owner) : m_owner(owner) {}
        std::shared_ptr<Conference> AsConference() override { return m_owner.shared_from_this(); }
        KDConferenceConnectionState GetConnectionState() override {
            return m_owner.GetConnectionState();
        }
        std::shared_ptr<fsm::StateContextBase> GetStateContext() const override {
            return m_owner.m_context;
        }
        EndpointBase* GetParticipantsEndpoint() const override;
        std::string GetLocalAddressText() const override { return m_owner.m_localAddress.ToString(); }
        std::string GetSecureContactText() const override { return m_owner.m_secureContactUri; }
        User BuildUser(const std::string& id, const std::string& uri,
                       const std::string& displayName) override {
            return m_owner.BuildUser(id, uri, displayName);
        }
        std::string GetCallIdFromUser(const User& user) const override {
            return m_owner.GetCallIdFromUser(user);
        }
        std::shared_ptr<participant::OperationManager> NewParticipantOperationManager()
            const override;
        std::shared_ptr<participants::OperationManager> NewParticipantsOperationManager()
            const override;
        std::shared_ptr<Participants> GetParticipants() const override {
            return m_owner.m_participants;
        }
        void OnParticipantSelfIsAddedToCollection(
            const std::shared_ptr<Participant>& participant) override {
            m_owner.OnParticipantSelfIsAddedToCollection(participant);
        }

    private:
        Conference& m_owner;
    };

    // The participant of a reported user that has not left, or null.
    ParticipantPtr FindReported(const User& user) const;
    // That participant when `apply` changed its value, else null.
    template <class Value>
    ParticipantPtr ApplyReported(const User& user,
                                 bool (Participant::*apply)(Value, KDParticipantReasonCode, long),
                                 Value value, KDParticipantReasonCode reason);
    bool AnyParticipantConnected() const;

    void Validate_NotTerminated();
    void Initialize_Validate();
    void Accept_Validate();
    void Reject_Validate();
    void Remove_Validate();
    void CreateCall_Validate();
    void ControlPossible_Validate();
    void MuteAll_Validate();
    void UnmuteAll_Validate();
    void ModifyLock_Validate();
    // The listed conference, kept alive for the operation.
    std::shared_ptr<Conference> FindInCollection();
    // The listed conference, when nothing else keeps the endpoint busy.
    std::shared_ptr<Conference> FindStartable();
    void DetachStateEvents();
    [[noreturn]] void Fail(const zor::base::Exception& exception);

    ::events::GenericEventsSource m_events;
    std::shared_ptr<ConferenceControlOperationManager> m_controlManager;
    ConnectionReasonCode m_connectionReason;
    ConferenceControlReasonCode m_controlReason;
    std::shared_ptr<fsm::StateContextBase> m_context;
    std::shared_ptr<fsm::StateMachine> m_machine;
    IConferenceEndpoint* m_endpoint;
    std::weak_ptr<ConferenceService> m_service;
    // The collection that lists the conference, so that a finished one can
    // leave it after its service went.
    std::weak_ptr<Conferences> m_collection;
    std::int64_t m_sipResult = 0;
    StateEvents m_stateEvents{*this};
    Host m_host{*this};
    std::shared_ptr<Participants> m_participants;
    bool m_stateEventsAttached = false;
};

}  // namespace conference
