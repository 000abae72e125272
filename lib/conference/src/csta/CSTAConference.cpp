/*
 * Turns CSTA-specific results and notifications into updates on the conference and its
 * participants, then announces them as events. Permissions combine the local user's privilege, the
 * features held by the state context and the high-priority mark, so a change in one of them means
 * recomputing the participant's allowed actions. Layout requests go out through the control
 * operation manager, and the mode changes only when the matching completion handler reports
 * success. Participants are matched by the call id in their CSTA identity, which is filled in once
 * and then kept. The completion and notification handlers check m_sequence before touching state.
 */
#include "conference/csta/CSTAConference.h"

#include <algorithm>

#include "conference/ConferenceControlOperationManager.h"
#include "conference/ConferenceEvents.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceInfo.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/csta/CSTACustomVideoLayout.h"
#include "conference/csta/User.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "zor/log/Category.h"

namespace conference {

namespace {

// The custom layout's set-layout requests, through the conference's
// control manager while it lives.
class ControlManagerLayoutStarter : public SetLayoutOperationStarter {
public:
    // Takes the pointer by value and moves it into the member, which avoids a second
    // reference-count update.
    explicit ControlManagerLayoutStarter(std::weak_ptr<ConferenceControlOperationManager> manager)
        : m_manager(std::move(manager)) {}
    std::shared_ptr<fsm::AsyncOperation> StartSetLayoutAsync(
        const std::shared_ptr<fsm::StateContextBase>& context, const std::string& layout,
        bool beginNow) override {
        // Locks once into a local, so the manager cannot be destroyed between the null test and
        // the call. A null result tells the caller that nothing was started.
        const std::shared_ptr<ConferenceControlOperationManager> manager = m_manager.lock();
        return manager != nullptr ? manager->StartSetLayoutAsync(context, layout, beginNow)
                                  : nullptr;
    }

private:
    // Weak because the conference's custom layout owns this starter through a shared pointer. A
    // strong pointer here would keep the manager alive for as long as anyone held the layout.
    std::weak_ptr<ConferenceControlOperationManager> m_manager;
};

// Gives null when the user has no identity or the identity is not a CSTA one, so callers must test
// the result. The cast shares ownership, so a call id set through the result lands on the user's
// own identity object.
std::shared_ptr<csta::UserIdentity> CstaIdentity(const User& user) {
    return std::dynamic_pointer_cast<csta::UserIdentity>(user.identity);
}

std::shared_ptr<csta::UserPrivilege> CstaPrivilege(const std::shared_ptr<User::Privilege>& p) {
    return std::dynamic_pointer_cast<csta::UserPrivilege>(p);
}

}  // namespace

// ConnectionCallID_Update treats this id like an empty one and does not store it, which leaves
// room for a later real id.
const std::string CSTAConference::DEFAULT_CONFERENCE_CALL_ID = "0";

// The layout list is allocated here so that GetVideoLayouts can dereference it before any refresh
// has run; until then it yields an empty list.
CSTAConference::CSTAConference(IConferenceEndpoint* endpoint,
                               const std::shared_ptr<ConferenceService>& service,
                               const SipAddress& localAddress, const std::string& id,
                               const std::string& conversationId)
    : Conference(endpoint, service, localAddress, id, conversationId),
      m_cstaLog(zor::log::Category::GetInstance("conference.cstaconference")),
      m_videoLayouts(std::make_shared<std::vector<std::string>>()) {
    m_cstaLog.Trace("New CSTA conference constructed. Id = %s. URI = %s", GetID().c_str(),
                    GetURI().c_str());
}

CSTAConference::~CSTAConference() { m_cstaLog.Trace("~CSTAConference"); }

// Returns a borrowed pointer that must not outlive the state context. It is null when there is no
// context or when the context is of another kind, and callers rely on that to deny features.
fsm::csta::ConferenceStateContext* CSTAConference::GetCSTAContext() const {
    return dynamic_cast<fsm::csta::ConferenceStateContext*>(GetStateContext().get());
}

// ---- permissions

bool CSTAConference::GetCanMuteAll() {
    // Without a CSTA context the answer is false, and the three getters below follow the same
    // rule. The features are read at each call, so a high-priority elevation shows up here at
    // once.
    const auto* context = GetCSTAContext();
    return context != nullptr && context->GetSupportedFeatures().muteAll;
}

bool CSTAConference::GetCanUnmuteAll() {
    const auto* context = GetCSTAContext();
    return context != nullptr && context->GetSupportedFeatures().unmuteAll;
}

bool CSTAConference::GetCanMuteOtherParticipant() {
    const auto* context = GetCSTAContext();
    return context != nullptr && context->GetSupportedFeatures().muteParticipant;
}

bool CSTAConference::GetCanUnmuteOtherParticipant() {
    const auto* context = GetCSTAContext();
    return context != nullptr && context->GetSupportedFeatures().unmuteParticipant;
}

void CSTAConference::GetVideoLayouts(std::vector<std::string>& layouts) {
    // Copies the list, so the caller's vector does not change when a later refresh runs.
    layouts = *m_videoLayouts;
}

// Computes the action mask but does not store it; the caller passes the result to
// SetAllowedActions. Although const, it also updates the state context's make-call permission when
// the participant is the local user and a CSTA privilege is given.
std::uint64_t CSTAConference::DetermineAllowedActionsByUserPrivilege(
    const ParticipantPtr& participant, const std::shared_ptr<User::Privilege>& privilege) const {
    if (participant == nullptr) {
        return 0;
    }
    // The present mask is the fallback wherever no CSTA privilege is known, so missing data
    // neither grants nor removes actions.
    const std::uint64_t current = participant->GetAllowedActions();
    if (participant->IsSelf()) {
        const bool highPriority = participant->GetUser().isHighPriority;
        const std::shared_ptr<csta::UserPrivilege> own = CstaPrivilege(privilege);
        if (own == nullptr) {
            // With no privilege, high priority only adds bits: a current mask of 0x1 becomes 0x1 |
            // kAllActions. Those bits cannot be taken out again here, so
            // on_participant_call_characteristics_changed restores the saved mask when the mark is
            // cleared.
            return highPriority ? (current | csta::kAllActions) : current;
        }
        if (GetStateContext() != nullptr) {
            GetStateContext()->SetMakeCallAllowed(own->makeCallPermitted);
        }
        return csta::OwnParticipantActions(*own, highPriority);
    }
    // What may be done to another participant depends on the local user's privilege, so the
    // privilege argument is not used on this path.
    ParticipantPtr self;
    if (GetParticipants() != nullptr) {
        GetParticipants()->FindParticipantSelf(self);
    }
    const std::shared_ptr<csta::UserPrivilege> own =
        self != nullptr ? CstaPrivilege(self->GetUser().privilege) : nullptr;
    if (own == nullptr) {
        return current;
    }
    const auto* context = GetCSTAContext();
    // Without a CSTA context a default-constructed feature set stands in, so the calculation still
    // has a valid input.
    return csta::OtherParticipantActions(
        *own, context != nullptr ? context->GetSupportedFeatures() : csta::responses::SupportedFeatures());
}

// ---- users and participants

std::string CSTAConference::GetCallIdFromUser(const User& user) const {
    const auto identity = CstaIdentity(user);
    return identity != nullptr ? identity->GetCallId() : std::string();
}

User CSTAConference::BuildUser(const std::string& id, const std::string& uri,
                               const std::string& displayName) {
    // The user starts as pending. The id is set on the identity afterwards, and only if the
    // builder produced one.
    User user = csta::UserBuilder::BuildUser(uri, displayName, KDPS_Pending);
    if (user.identity != nullptr) {
        user.identity->SetId(id);
    }
    return user;
}

// Returns null when the user has no identity or an empty URI, or when there is no participant
// list. State and privilege are not passed on to the list; ParticipantState_Update is what applies
// them to a participant.
Conference::ParticipantPtr CSTAConference::AddParticipant(const User& user) {
    if (user.identity == nullptr || user.identity->GetUri().empty() ||
        GetParticipants() == nullptr) {
        return nullptr;
    }
    m_cstaLog.Trace("The participant added. URI = %s, DisplayName = %s, State = %s",
                    user.identity->GetUri().c_str(), user.displayName.c_str(),
                    participant::State::ToString(user.state));
    return GetParticipants()->AddParticipant(user.identity->GetUri(), user.displayName, false,
                                             false, user.isMaintainance, user.isHighPriority);
}

// The first real call id wins. If the identity holds "7", a later "9" is ignored; if it is empty,
// "9" is stored. A null participant, an empty id and the default id are ignored as well, so
// callers need not check for them.
void CSTAConference::ConnectionCallID_Update(const std::string& callId,
                                             const ParticipantPtr& participant) const {
    if (participant == nullptr || callId.empty() || callId == DEFAULT_CONFERENCE_CALL_ID) {
        return;
    }
    const auto identity = CstaIdentity(participant->GetUser());
    if (identity == nullptr || !identity->GetCallId().empty()) {
        return;
    }
    identity->SetCallId(callId);
}

void CSTAConference::ConnectionCallID_Update(const User& user,
                                             const ParticipantPtr& participant) const {
    const auto identity = CstaIdentity(user);
    if (identity != nullptr) {
        ConnectionCallID_Update(identity->GetCallId(), participant);
    }
}

// Merges a freshly reported user into an existing participant, which must not be null. The steps
// run in the order call id, privilege, actions, display name, mute-all, state, and the later ones
// depend on the earlier ones.
void CSTAConference::ParticipantState_Update(const ParticipantPtr& participant, const User& user,
                                             KDParticipantState state,
                                             KDParticipantReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Must come before the mute-all step, which looks up the participant's call id in the
    // exemption list. A newly added participant with no id yet could not be recognised as exempt.
    ConnectionCallID_Update(user, participant);
    if (user.privilege != nullptr) {
        participant->SetPrivilege(user.privilege);
    }
    // A report without a privilege leaves the local user's mask as it is, apart from the bits high
    // priority adds. For others the mask is worked out again from the local user's stored
    // privilege.
    participant->SetAllowedActions(DetermineAllowedActionsByUserPrivilege(participant, user.privilege));
    // Read before the new state is applied, because the final notification needs the old state as
    // well as the new one.
    const KDParticipantState current = participant->GetState();
    if (!user.displayName.empty() &&
        participant->ApplyNewValueOfDisplayName(user.displayName, reason, 0)) {
        // A name change is announced as a transition from the current state to itself, so
        // listeners refresh the participant without seeing a state change.
        ParticipantState_Applied(participant, current, current, KDPRC_Success);
    }
    const auto info = GetStateContext() != nullptr ? GetStateContext()->GetConfInfo() : nullptr;
    // Mute-all is applied again on each update while it is in force, so someone who joins after it
    // was switched on is covered too.
    if (info != nullptr && info->muteAllState == 1) {
        ConferenceMuteAll_ApplyToParticipant(participant, true);
    }
    if (participant->ApplyNewValueOfState(state, reason, 0)) {
        ParticipantState_Applied(participant, current, state, reason);
    }
}

// Participants whose call id is in muteAllList are left alone. With a list of "3" and "5", call id
// "5" returns early while "8" goes on to the base class. Without an identity or conference info
// there is no exemption. The participant must not be null.
void CSTAConference::ConferenceMuteAll_ApplyToParticipant(const ParticipantPtr& participant,
                                                          bool muteAll) {
    const auto identity = CstaIdentity(participant->GetUser());
    const auto info = GetStateContext() != nullptr ? GetStateContext()->GetConfInfo() : nullptr;
    if (identity != nullptr && info != nullptr &&
        std::find(info->muteAllList.begin(), info->muteAllList.end(), identity->GetCallId()) !=
            info->muteAllList.end()) {
        return;
    }
    Conference::ConferenceMuteAll_ApplyToParticipant(participant, muteAll);
}

// Builds a temporary user from the call id and lets the participant list do the matching. An empty
// id returns null at once instead of being searched for.
Conference::ParticipantPtr CSTAConference::FindByCallId(const std::string& callId) const {
    if (callId.empty() || GetParticipants() == nullptr) {
        return nullptr;
    }
    return GetParticipants()->FindParticipant(csta::UserBuilder::BuildUser(callId, KDPS_Connected),
                                              true);
}

// ---- video layout

void CSTAConference::SetVideoLayoutMode_Validate() {
    // Clears the error of an earlier request first, so what m_error holds afterwards belongs to
    // this one.
    m_error.Clear();
    const auto& manager = GetControlOperationManager();
    // A mode switch needs an endpoint, an active connection and a manager with no unfinished
    // operation, so two control operations started this way do not overlap. The cast makes name
    // lookup start in Conference and allows only const members.
    if (GetEndpoint() == nullptr || manager == nullptr || !manager->AllFinished() ||
        static_cast<const Conference*>(this)->GetConnectionState() != KDCCS_Active) {
        ThrowRecorded(m_error, IllegalConferenceStateException());
    }
}

void CSTAConference::SetVideoLayoutMode(KDConferenceVideoLayoutMode mode) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Validation runs before the comparison, so a request in the wrong state is rejected even if
    // the mode would not change.
    SetVideoLayoutMode_Validate();
    if (mode == GetVideoLayoutMode()) {
        return;
    }
    const auto& manager = GetControlOperationManager();
    const auto operation =
        mode == KDCVLM_Custom
            ? manager->StartSwitchToCustomVideoLayoutModeAsync(GetStateContext(), false)
            : manager->StartSwitchToAutoVideoLayoutModeAsync(GetStateContext(), false);
    // No operation means the manager could not start the switch. On success this method returns
    // with the old mode still in place, and the completion handler changes it later.
    if (operation == nullptr) {
        ThrowRecorded(m_error, IncompatibleConferenceServiceTypeException());
    }
}

void CSTAConference::OnSwitchToCustomVideoLayoutModeCompleted(KDConferenceControlReasonCode reason,
                                                              const std::string& layout) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (reason == KDCCLRC_Success) {
        m_layoutMode = KDCVLM_Custom;
        // Each successful switch creates a new layout object seeded with the reported layout. A
        // listener that kept the previous pointer still holds the previous object.
        m_customLayout = std::make_shared<CSTACustomVideoLayout>(
            GetStateContext(),
            std::make_shared<ControlManagerLayoutStarter>(GetControlOperationManager()), layout);
    }
    // Raised for failures too. The mode argument is the one requested, and the layout is whatever
    // is currently held, which after a failed switch is the unchanged one, possibly null.
    RaisePublic<VideoLayoutModeChangedEvent>(m_customLayout, KDCVLM_Custom, reason);
}

void CSTAConference::OnSwitchToAutoVideoLayoutModeCompleted(KDConferenceControlReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (reason == KDCCLRC_Success) {
        m_layoutMode = KDCVLM_Auto;
        // Dropped before the event is raised, so listeners receive a null layout once automatic
        // mode is in force.
        m_customLayout.reset();
    }
    RaisePublic<VideoLayoutModeChangedEvent>(m_customLayout, KDCVLM_Auto, reason);
}

void CSTAConference::OnSetVideoLayoutOperationCompleted(KDConferenceControlReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RaisePublic<CustomVideoLayoutChangedEvent>(reason);
}

void CSTAConference::OnVideoLayoutsOutdated() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (GetControlOperationManager() != nullptr) {
        // The operation receives the same shared vector that GetVideoLayouts copies from, not a
        // separate list.
        GetControlOperationManager()->StartRefreshVideoLayoutsAsync(GetStateContext(),
                                                                    m_videoLayouts, false);
    }
}

void CSTAConference::OnVideoLayoutsUpdated() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The event carries no data; listeners fetch the list through GetVideoLayouts.
    RaisePublic<VideoLayoutsUpdatedEvent>();
}

// ---- participant operation results

void CSTAConference::ParticipantVideoBroadcastState_Applied(
    const std::shared_ptr<Conference>& conference, const ParticipantPtr& participant,
    KDParticipantVideoBroadcastState state, KDParticipantReasonCode reason) {
    Events::RaiseEvent(ParticipantVideoBroadcastStateChangedEvent(), conference, participant,
                       state, reason);
}

void CSTAConference::ParticipantSelfVideoVisibility_Applied(
    const std::shared_ptr<Conference>& conference, const ParticipantPtr& participant,
    KDParticipantSelfVideoVisibility visibility, KDParticipantReasonCode reason) {
    Events::RaiseEvent(ParticipantSelfVideoVisibilityChangedEvent(), conference, participant,
                       visibility, reason);
}

void CSTAConference::ParticipantVideoLayout_Applied(const std::shared_ptr<Conference>& conference,
                                                    const ParticipantPtr& participant,
                                                    const std::string& layout,
                                                    KDParticipantReasonCode reason) {
    Events::RaiseEvent(ParticipantVideoLayoutChangedEvent(), conference, participant, layout,
                       reason);
}

// This handler and the four after it apply the value first and raise the event second, so a
// listener that queries the participant sees the outcome of the apply. The event is raised
// whatever the apply returns, so listeners must check the reason.
void CSTAConference::OnParticipantVideoBroadcastStateChangesOperationCompleted(
    const ParticipantPtr& participant, KDParticipantVideoBroadcastState state,
    KDParticipantReasonCode reason, long sipResult) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    participant->ApplyNewValueOfVideoBroadcastState(state, reason, sipResult);
    ParticipantVideoBroadcastState_Applied(Self(), participant, state, reason);
}

void CSTAConference::OnParticipantSelfVideoVisibilityChangesOperationCompleted(
    const ParticipantPtr& participant, KDParticipantSelfVideoVisibility visibility,
    KDParticipantReasonCode reason, long sipResult) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    participant->ApplyNewValueOfSelfVideoVisibility(visibility, reason, sipResult);
    ParticipantSelfVideoVisibility_Applied(Self(), participant, visibility, reason);
}

void CSTAConference::OnParticipantVideoLayoutChangesOperationCompleted(
    const ParticipantPtr& participant, const std::string& layout, KDParticipantReasonCode reason,
    long sipResult) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    participant->ApplyNewValueOfVideoLayout(layout, reason, sipResult);
    ParticipantVideoLayout_Applied(Self(), participant, layout, reason);
}

void CSTAConference::OnParticipantTaggingSettingChangesOperationCompleted(
    const ParticipantPtr& participant, bool enabled, KDParticipantReasonCode reason,
    long sipResult) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    participant->ApplyNewValueOfTaggingSetting(enabled, reason, sipResult);
    RaisePublic<ParticipantTaggingSettingChangedEvent>(participant, enabled, reason);
}

void CSTAConference::OnSpeakerHighlightingSettingChangesOperationCompleted(
    const ParticipantPtr& participant, bool enabled, KDParticipantReasonCode reason,
    long sipResult) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    participant->ApplyNewValueOfSpeakerHighlightingSetting(enabled, reason, sipResult);
    RaisePublic<ActiveSpeakerHighlightingSettingChangedEvent>(participant, enabled, reason);
}

// Only reports that the notification was delivered or failed. Nothing is stored on the participant
// and the SIP result is dropped; the video, recording and click handlers below work the same way.
void CSTAConference::on_participant_audio_mute_notification_operation_completed(
    const ParticipantPtr& participant, bool muted, KDParticipantReasonCode reason, long) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RaisePublic<ParticipantAudioMuteNotificationCompleteEvent>(participant, muted, reason);
}

void CSTAConference::on_participant_video_mutenotification_operation_completed(
    const ParticipantPtr& participant, bool muted, KDParticipantReasonCode reason, long) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RaisePublic<ParticipantVideoMuteNotificationCompleteEvent>(participant, muted, reason);
}

void CSTAConference::on_participant_local_recording_notification_operation_completed(
    const ParticipantPtr& participant, bool recording, KDParticipantReasonCode reason, long) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RaisePublic<ParticipantLocalRecordingNotificationCompleteEvent>(participant, recording,
                                                                    reason);
}

void CSTAConference::on_participant_click_operation_completed(const ParticipantPtr& participant,
                                                              long x, long y, long windowWidth,
                                                              long windowHeight,
                                                              KDParticipantReasonCode reason,
                                                              long) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RaisePublic<ParticipantClickCompleteEvent>(participant, x, y, windowWidth, windowHeight,
                                               reason);
}

// An absent optional means that language was not part of the request, which differs from a present
// but empty string. Completion is announced first, then one event for each language that actually
// changed.
void CSTAConference::on_participant_set_language_operation_completed(
    const ParticipantPtr& participant, const std::optional<std::string>& speaking,
    const std::optional<std::string>& translation,
    const std::optional<std::string>& transcription, KDParticipantReasonCode reason,
    long sipResult) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Keeps the conference alive until the method ends, since several events are raised and a
    // listener may release its own reference in between.
    const std::shared_ptr<Conference> self = Self();
    RaisePublic<SetParticipantLanguageCompleteEvent>(participant, reason);
    // On failure the participant records only the result, and its three languages stay as they
    // were.
    if (reason != KDPRC_Success) {
        participant->SetResult(reason, sipResult);
        return;
    }
    // Shared by the three blocks below. Each event is raised straight after its own apply call,
    // before the next one can overwrite the value.
    std::string previous;
    if (speaking.has_value() && participant->apply_new_value_of_speaking_language(
                                    *speaking, KDPRC_Success, sipResult, previous)) {
        RaisePublic<ParticipantSpeakingLanguageChangedEvent>(participant, previous, *speaking);
    }
    if (translation.has_value() && participant->apply_new_value_of_translation_language(
                                       *translation, KDPRC_Success, sipResult, previous)) {
        RaisePublic<ParticipantTranslationLanguageChangedEvent>(participant, previous,
                                                                *translation);
    }
    if (transcription.has_value() && participant->apply_new_value_of_transcription_language(
                                         *transcription, KDPRC_Success, sipResult, previous)) {
        RaisePublic<ParticipantTranscriptionLanguageChangedEvent>(participant, previous,
                                                                  *transcription);
    }
}

// ---- users' call characteristics

void CSTAConference::on_participant_call_characteristics_changed(const User& user,
                                                                 bool maintenance,
                                                                 bool highPriority) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const ParticipantPtr participant =
        GetParticipants() != nullptr ? GetParticipants()->FindParticipant(user, true) : nullptr;
    if (participant == nullptr) {
        return;
    }
    // Set before the mask is recomputed at the end, because that calculation reads the
    // high-priority mark from the participant's user.
    participant->SetHighPriority(highPriority);
    participant->SetMaintainance(maintenance);
    if (!participant->IsSelf()) {
        return;
    }
    auto* context = GetCSTAContext();
    // The snapshot is taken only on the first elevation. If the mark were reported twice and saved
    // twice, the second copy would hold the raised rights and clearing the mark would restore
    // those.
    if (highPriority && !m_elevation.has_value()) {
        // What the engine granted, restored once the mark is cleared.
        m_elevation = Elevation{m_canModifyLock,
                                context != nullptr ? std::optional(context->GetSupportedFeatures())
                                                   : std::nullopt,
                                participant->GetAllowedActions()};
    }
    if (highPriority) {
        m_canModifyLock = true;
        if (context != nullptr) {
            // Overwrites the features inside the state context, so the GetCan methods and the
            // action calculation both see the raised set.
            context->GetSupportedFeatures() =
                csta::FeaturesInForce(context->GetSupportedFeatures(), true);
        }
    } else if (m_elevation.has_value()) {
        m_canModifyLock = m_elevation->canModifyLock;
        if (context != nullptr && m_elevation->features.has_value()) {
            context->GetSupportedFeatures() = *m_elevation->features;
        }
        // Needed before the recalculation below: when the user has no CSTA privilege, that
        // calculation returns the current mask, which would otherwise still contain the elevated
        // bits.
        participant->SetAllowedActions(m_elevation->allowedActions);
        m_elevation.reset();
    } else {
        // The mark is clear and was not raised before, so no rights have changed and the mask
        // needs no recalculation.
        return;
    }
    participant->SetAllowedActions(
        DetermineAllowedActionsByUserPrivilege(participant, participant->GetUser().privilege));
}

// ---- active speaker, lock, recording, service

void CSTAConference::OnConferenceActiveSpeakerChanged(const std::string& activeCallId,
                                                      const std::string& previousCallId) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const ParticipantPtr active = FindByCallId(activeCallId);
    // An unknown call id keeps the last known speaker, and a repeat of the same speaker raises
    // nothing. If "3" is speaking, another "3" is ignored while "5" goes through.
    if (active == nullptr || active == m_activeSpeaker) {
        return;
    }
    m_activeSpeaker = active;
    // May be null when the previous id is empty or no longer matches a participant; the event is
    // still raised, so listeners must allow for that.
    m_previousActiveSpeaker = FindByCallId(previousCallId);
    RaisePublic<ActiveSpeakerChangedEvent>(m_activeSpeaker, m_previousActiveSpeaker);
}

void CSTAConference::on_conference_lock_changed(bool locked) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_locked = locked;
    // Raised for each report, even when the lock state is the same as before.
    RaisePublic<ConferenceLockChangedEvent>(m_locked, KDCCLRC_Success);
}

void CSTAConference::on_conference_recording_state_changed(KDRecordingSessionState state,
                                                           KDRSSReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A non-zero reason leaves the stored state alone and raises nothing, as does a repeat of the
    // current state.
    if (reason != 0 || state == m_recordingState) {
        return;
    }
    m_recordingState = state;
    // A null participant marks the event as concerning the whole conference; the per-participant
    // handler below passes the real one.
    RaisePublic<RecordingStateChangedEvent>(ParticipantPtr(), state, reason);
    RaiseViewRecordingState(nullptr, state, reason);
}

void CSTAConference::on_participant_recording_state_changed(const std::string& callId,
                                                            KDRecordingSessionState state,
                                                            KDRSSReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const ParticipantPtr participant = FindByCallId(callId);
    // Unlike the conference-wide case, the reason is handed to the participant, whose return value
    // decides whether the events are raised.
    if (participant == nullptr || !participant->apply_new_value_of_recording_state(state, reason)) {
        return;
    }
    RaisePublic<RecordingStateChangedEvent>(participant, state, reason);
    RaiseViewRecordingState(participant, state, reason);
}

void CSTAConference::on_pending_user_action() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RaisePublic<PendingUserActionEvent>();
}

void CSTAConference::on_user_action_completed(KDConferenceControlReasonCode reason,
                                              const std::string& text) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RaisePublic<UserActionCompleteEvent>(reason, text);
}

void CSTAConference::OnPartiallyInService() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RaisePublic<PartiallyInServiceEvent>();
}

void CSTAConference::OnBackInService() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    RaisePublic<BackInServiceEvent>();
}

void CSTAConference::OnNewValueOfParticipantSelfConnectionCallID(const std::string& callId) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (GetStateContext() != nullptr) {
        // The guest PIN is refreshed from the conference password before the participant check, so
        // it is updated even when there is no participant list yet.
        SetGuestPin(GetStateContext()->GetConferencePassword());
    }
    if (GetParticipants() == nullptr) {
        return;
    }
    ParticipantPtr self;
    // If the local user is not in the list, self stays null and the update below does nothing. A
    // call id that is already set is kept.
    GetParticipants()->FindParticipantSelf(self);
    ConnectionCallID_Update(callId, self);
}

}  // namespace conference
