/*
 * Holds one conference member's user data, state, media modes and settings, and starts control
 * operations on it. An operation such as Hold goes through Run, which validates, locks the weakly
 * held conference and starts the work on the manager that conference supplied. Run itself changes
 * none of the stored values; the methods that apply new values do, recording reason and result and
 * returning whether the value changed. Run and identity watching hand out shared pointers to the
 * participant, so it must be owned by a shared_ptr. After Terminate it has neither manager nor
 * conference, and operations are refused.
 */
#include "conference/Participant.h"

#include <algorithm>

#include "conference/Conference.h"
#include "conference/ConferenceException.h"
#include "conference/ParticipantOperationManager.h"
#include "conference/Participants.h"
#include "conference/ParticipantsHost.h"
#include "conference/Utils.h"
#include "zor/log/Category.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipUtils.h"

namespace conference {

Participant::Participant(const std::shared_ptr<ParticipantsHost>& conference,
                         const std::string& uri, const std::string& displayName, bool isSelf,
                         bool isMaintainance, bool isHighPriority)
    : m_log(zor::log::Category::GetInstance("conference.Participant")),
      m_conference(conference),
      m_id(Utils::GenerateRandom()),
      m_isSelf(isSelf),
      m_error(m_log) {
    if (conference) {
        m_user = conference->BuildUser(m_id, uri, displayName);
        m_manager = conference->NewParticipantOperationManager();
    } else {
        // Without a conference no user is built and there is no manager: the display name is kept,
        // the URI is only logged, and Generic_Validation refuses operations.
        m_user.displayName = displayName;
    }
    // Set after BuildUser, whose result replaces the whole of m_user and would overwrite these
    // flags.
    m_user.isMaintainance = isMaintainance;
    m_user.isHighPriority = isHighPriority;
    m_log.Trace("Participant constructed. URI = %s", uri.c_str());
}

// A conference that does not implement ParticipantsHost casts to null and is treated like no
// conference at all.
Participant::Participant(const std::shared_ptr<Conference>& conference, const std::string& uri,
                         const std::string& displayName, bool isSelf, bool isMaintainance,
                         bool isHighPriority)
    : Participant(std::dynamic_pointer_cast<ParticipantsHost>(conference), uri, displayName, isSelf,
                  isMaintainance, isHighPriority) {}

Participant::~Participant() {
    Terminate();
    m_log.Trace("~Participant");
}

void Participant::Terminate() {
    // Moving the manager out empties m_manager before anything is cancelled. A second Terminate,
    // such as the destructor's, then skips this block, and a call that comes back during Cancel
    // fails validation instead of starting new work.
    if (std::shared_ptr<participant::OperationManager> manager = std::move(m_manager)) {
        auto operations = manager->GetOperations();
        // Finished operations at the front are skipped; if all are finished, first equals end()
        // and nothing is cancelled.
        auto first = std::find_if(operations.begin(), operations.end(),
                                  [](const auto& operation) { return !operation->IsFinished(); });
        for (auto it = first; it != operations.end(); ++it) {
            (*it)->Cancel();
        }
    }
    // From here on Remove_Validate fails too, and GetConference returns null.
    m_conference.reset();
}

void Participant::SetURI(const std::string& uri) {
    // Without an identity there is nowhere to store the URI, and the call has no effect.
    if (m_user.identity) {
        m_user.identity->SetUri(uri);
    }
}

void Participant::SetIdentity(const std::shared_ptr<User::Identity>& identity) {
    // Setting the same object again neither renews the watch nor tells the watcher.
    if (identity == m_user.identity) {
        return;
    }
    if (m_user.identity) {
        // The old identity is released from the watch first, so its later changes are not reported
        // as this participant's.
        m_user.identity->Unwatch(this);
    }
    m_user.identity = identity;
    WatchIdentity();
    // Replacing the identity counts as a change for the watcher, also when the new one is null.
    TellIdentityWatcher();
}

void Participant::SetIdentityWatcher(const std::shared_ptr<IdentityWatcher>& watcher) {
    // Held weakly: the caller must keep the watcher alive, and once it is gone notifications
    // simply stop.
    m_identityWatcher = watcher;
    // Removing the watcher also ends the watch on the identity; WatchIdentity below then does
    // nothing, because the stored pointer is empty.
    if (!watcher && m_user.identity) {
        m_user.identity->Unwatch(this);
    }
    WatchIdentity();
}

// Watches only while there is both an identity and a living watcher. An identity set during
// construction is therefore not watched until SetIdentityWatcher is called.
void Participant::WatchIdentity() {
    if (m_user.identity && !m_identityWatcher.expired()) {
        // The lock gives null while no shared_ptr owns the participant, as during construction,
        // and then no watch is set.
        if (const std::shared_ptr<Participant> self = weak_from_this().lock()) {
            // Shares ownership with the participant but points at its Watcher base, so no separate
            // watcher object is needed.
            m_user.identity->Watch(std::shared_ptr<User::Identity::Watcher>(
                self, static_cast<User::Identity::Watcher*>(this)));
        }
    }
}

// The argument is not needed: the watcher receives the participant and can read the new identity
// from it.
void Participant::OnIdentityChanged(const User::Identity&) {
    TellIdentityWatcher();
}

void Participant::TellIdentityWatcher() const {
    if (const std::shared_ptr<IdentityWatcher> watcher = m_identityWatcher.lock()) {
        watcher->OnIdentityChanged(*this);
    }
}

std::string Participant::GetCallID() const {
    const std::shared_ptr<ParticipantsHost> conference = m_conference.lock();
    // The conference works out the call ID from the user data; once it has gone, the result is
    // empty.
    return conference ? conference->GetCallIdFromUser(m_user) : std::string();
}

std::string Participant::GetDisplayName() const {
    // Three cases: an empty name gives the normalised URI, a name that parses as a SIP URL is
    // normalised as well, and another text such as "Room 5" is returned as it is.
    if (m_user.displayName.empty()) {
        return SipUtils::NormalizeUri(GetURI());
    }
    SipURL url;
    if (url.FromString(m_user.displayName)) {
        return SipUtils::NormalizeUri(m_user.displayName);
    }
    return m_user.displayName;
}

bool Participant::IsEqualByID(const std::shared_ptr<Participant>& other) const {
    // Compares the random ID given at construction, so two participants with the same URI are
    // still different. Null is never equal.
    return other != nullptr && other->m_id == m_id;
}

std::shared_ptr<Conference> Participant::GetConference() const {
    const std::shared_ptr<ParticipantsHost> conference = m_conference.lock();
    return conference ? conference->AsConference() : nullptr;
}

// ---- checks

void Participant::Fail(const zor::base::Exception& exception) const {
    ThrowRecorded(m_error, exception);
}

void Participant::Generic_Validation() const {
    m_error.Clear();
    // A participant whose conference has gone has nothing to act through.
    if (!m_manager || m_conference.expired() || m_state.GetValue() != KDPS_Connected) {
        Fail(IllegalParticipantStateException());
    }
}

void Participant::CheckAllowed(std::uint64_t action) const {
    // State comes before permission: a participant that is not connected gets the illegal-state
    // exception even if the action is not allowed either.
    Generic_Validation();
    if ((m_allowedActions & action) == 0) {
        Fail(UnsupportedServiceTypeException());
    }
}

void Participant::Hold_Validate() const {
    CheckAllowed(kAllowHold);
}
void Participant::Resume_Validate() const {
    CheckAllowed(kAllowResume);
}
void Participant::Hangup_Validate() const {
    CheckAllowed(kAllowHangup);
}

void Participant::Mute_Validate() const {
    // The local participant needs no permission bit to mute itself, only a connected state; others
    // need kAllowMute.
    if (m_isSelf) {
        Generic_Validation();
    } else {
        CheckAllowed(kAllowMute);
    }
}

void Participant::Unmute_Validate() const {
    if (m_isSelf) {
        Generic_Validation();
    } else {
        CheckAllowed(kAllowUnmute);
    }
}

void Participant::Remove_Validate() const {
    m_error.Clear();
    // The opposite of the other checks: only a disconnected participant can be removed, and its
    // conference must still exist.
    if (m_state.GetValue() != KDPS_Disconnected || m_conference.expired()) {
        Fail(IllegalParticipantStateException());
    }
}

// ---- control operations

template <class Validate, class Start>
bool Participant::Run(Validate validate, Start start) {
    // Throws if the operation is not permitted, so nothing below runs in that case.
    validate();
    // Locked for the whole call, so the conference cannot vanish between reading its context and
    // starting the operation.
    const std::shared_ptr<ParticipantsHost> conference = m_conference.lock();
    std::shared_ptr<fsm::StateContextBase> context;
    if (conference) {
        context = conference->GetStateContext();
    }
    // Kept alive for the call: an operation may end the participant's run.
    const std::shared_ptr<participant::OperationManager> manager = m_manager;
    // The conference can still go between validation and the lock, hence the second test. A start
    // that returns false is reported as a service that does not support the operation.
    if (!conference || !start(*manager, context, shared_from_this())) {
        Fail(IncompatibleConferenceServiceTypeException());
    }
    // True means that the operation was started, not that it has finished; failures leave by
    // exception, so false is never returned.
    return true;
}

#define ZOR_PARTICIPANT_CHECK(Check) [this] { Check(); }
// Call is pasted after "manager.", so context and self in it name the lambda's parameters. The
// caller's own arguments are captured by reference, which holds because Run uses the lambda before
// returning.
#define ZOR_PARTICIPANT_START(Call)                                  \
    [&](participant::OperationManager& manager, const auto& context, \
        const std::shared_ptr<Participant>& self) { return manager.Call; }

// Typical path: Hold_Validate requires a connected state and the kAllowHold bit, then Run calls
// StartHoldAsync. m_onHold is not set here but in apply_new_value_of_hold_state.
bool Participant::Hold() {
    return Run(ZOR_PARTICIPANT_CHECK(Hold_Validate),
               ZOR_PARTICIPANT_START(StartHoldAsync(context, self, false)));
}
bool Participant::Resume() {
    return Run(ZOR_PARTICIPANT_CHECK(Resume_Validate),
               ZOR_PARTICIPANT_START(StartResumeAsync(context, self, false)));
}
bool Participant::Hangup() {
    return Run(ZOR_PARTICIPANT_CHECK(Hangup_Validate),
               ZOR_PARTICIPANT_START(StartHangupAsync(context, self, false)));
}
bool Participant::Mute() {
    return Run(ZOR_PARTICIPANT_CHECK(Mute_Validate),
               ZOR_PARTICIPANT_START(StartMuteAsync(context, self, false)));
}
bool Participant::Unmute() {
    return Run(ZOR_PARTICIPANT_CHECK(Unmute_Validate),
               ZOR_PARTICIPANT_START(StartUnmuteAsync(context, self, false)));
}
// Only the audio value is filled in; the empty video value keeps this notification apart from the
// one for video, which does the reverse.
bool Participant::AudioMuteNotification(bool muted) {
    return Run(ZOR_PARTICIPANT_CHECK(Generic_Validation),
               ZOR_PARTICIPANT_START(StartMuteNotificationAsync(
                   context, self, std::optional<bool>(muted), std::nullopt, false)));
}
bool Participant::VideoMuteNotification(bool muted) {
    return Run(ZOR_PARTICIPANT_CHECK(Generic_Validation),
               ZOR_PARTICIPANT_START(StartMuteNotificationAsync(
                   context, self, std::nullopt, std::optional<bool>(muted), false)));
}
std::shared_ptr<recording::ParticipantView> Participant::AsView() {
    // An aliasing pointer: it points at the member m_view but counts as a reference to the
    // participant, so a view in use keeps its participant alive.
    return std::shared_ptr<recording::ParticipantView>(shared_from_this(), &m_view);
}

std::shared_ptr<Participant> Participant::FromView(
    const std::shared_ptr<recording::ParticipantView>& view) {
    // Gives null both for a null view and for a view that is not of this class, and the caller
    // then gets null.
    const auto* own = dynamic_cast<const View*>(view.get());
    if (own == nullptr) {
        return nullptr;
    }
    // The reverse of AsView: shares the view's reference count and points at the participant that
    // owns it.
    return std::shared_ptr<Participant>(view, &own->Owner());
}

bool Participant::LocalRecordingNotification(bool recording) {
    return Run(ZOR_PARTICIPANT_CHECK(Generic_Validation),
               ZOR_PARTICIPANT_START(
                   StartLocalRecordingNotificationAsync(context, self, recording, false)));
}
bool Participant::EnableTagging(bool enable) {
    return Run(ZOR_PARTICIPANT_CHECK(Generic_Validation),
               ZOR_PARTICIPANT_START(StartParticipantTaggingAsync(context, self, enable, false)));
}
bool Participant::EnableActiveSpeakerHighlighting(bool enable) {
    return Run(ZOR_PARTICIPANT_CHECK(Generic_Validation),
               ZOR_PARTICIPANT_START(StartSpeakerHighlightingAsync(context, self, enable, false)));
}
bool Participant::Click(unsigned long x, unsigned long y, unsigned long windowWidth,
                        unsigned long windowHeight) {
    return Run(ZOR_PARTICIPANT_CHECK(Generic_Validation),
               ZOR_PARTICIPANT_START(
                   StartClickAsync(context, self, x, y, windowWidth, windowHeight, false)));
}
bool Participant::HideSelfVideo() {
    return Run(ZOR_PARTICIPANT_CHECK(Generic_Validation),
               ZOR_PARTICIPANT_START(StartHideSelfVideoAsync(context, self, false)));
}
bool Participant::ShowSelfVideo() {
    return Run(ZOR_PARTICIPANT_CHECK(Generic_Validation),
               ZOR_PARTICIPANT_START(StartShowSelfVideoAsync(context, self, false)));
}
bool Participant::StartVideoBroadcast() {
    return Run(ZOR_PARTICIPANT_CHECK(Generic_Validation),
               ZOR_PARTICIPANT_START(StartVideoBroadcastStartAsync(context, self, false)));
}
bool Participant::StopVideoBroadcast() {
    return Run(ZOR_PARTICIPANT_CHECK(Generic_Validation),
               ZOR_PARTICIPANT_START(StartVideoBroadcastStopAsync(context, self, false)));
}
bool Participant::ModifyVideoLayout(const std::string& layout) {
    return Run(ZOR_PARTICIPANT_CHECK(Generic_Validation),
               ZOR_PARTICIPANT_START(StartModifyVideoLayoutAsync(context, self, layout, false)));
}
bool Participant::ModifyVideoLayoutPane(unsigned long pane, const std::string& layout) {
    return Run(
        ZOR_PARTICIPANT_CHECK(Generic_Validation),
        ZOR_PARTICIPANT_START(StartModifyVideoLayoutPaneAsync(context, self, pane, layout, false)));
}
// Each language is optional, and an absent one is passed on as absent, which is distinct from an
// empty string.
bool Participant::SetLanguage(const std::optional<std::string>& speaking,
                              const std::optional<std::string>& translation,
                              const std::optional<std::string>& transcription) {
    return Run(ZOR_PARTICIPANT_CHECK(Generic_Validation),
               ZOR_PARTICIPANT_START(start_set_language_async(context, self, speaking, translation,
                                                              transcription, false)));
}

#undef ZOR_PARTICIPANT_CHECK
#undef ZOR_PARTICIPANT_START

bool Participant::Remove() {
    Remove_Validate();
    if (const std::shared_ptr<ParticipantsHost> conference = m_conference.lock()) {
        m_log.Trace("remove Participant ID %s", m_id.c_str());
        // The participants list may be missing; the call then removes nothing and still returns
        // true.
        if (const std::shared_ptr<Participants> participants = conference->GetParticipants()) {
            participants->RemoveParticipant(m_id);
        }
    }
    return true;
}

// ---- new values

template <class T>
bool Participant::ApplyValue(T& field, const T& value, KDParticipantReasonCode reason,
                             long result) {
    // Reason and result are recorded even when the value is refused or unchanged, so they describe
    // the latest attempt and not the latest change.
    m_reason = reason;
    m_lastResult = result;
    // For example, applying muted = true with KDPRC_Err to an unmuted participant leaves it
    // unmuted and returns false, yet m_reason is then KDPRC_Err. With KDPRC_Success the first call
    // returns true and a repeat returns false.
    if (reason != KDPRC_Success || field == value) {
        return false;
    }
    field = value;
    return true;
}

// Does not use ApplyValue, because a disconnection must take effect even when its reason is a
// failure.
bool Participant::ApplyNewValueOfState(KDParticipantState state, KDParticipantReasonCode reason,
                                       long result) {
    m_reason = reason;
    m_lastResult = result;
    // Not-set and repeated states only update reason and result, so a second disconnection does
    // not reset the fields again.
    if (state == kParticipantStateNotSet || state == m_state.GetValue()) {
        return false;
    }
    // A failed attempt to reach another state keeps the old one: Connected with an error reason is
    // ignored, Disconnected with the same reason is applied.
    if (state != KDPS_Disconnected && reason != KDPRC_Success) {
        return false;
    }
    m_log.Trace("%s. Old Value = %s. New value = %s", "ApplyNewValueOfState",
                participant::State::ToString(m_state.GetValue()),
                participant::State::ToString(state));
    m_state = state;
    // A disconnected participant has no running media, so these fields are cleared in one go. They
    // are written directly, not through ApplyValue, which would replace the reason of the
    // disconnection; the single true result covers them all.
    if (state == KDPS_Disconnected) {
        m_audioMuted = false;
        m_onHold = false;
        // No action is permitted any more; after a return to Connected, Hold and the other checked
        // actions stay refused until bits are set again.
        m_allowedActions = 0;
        m_audioMode = m_videoMode = m_presentationMode = m_textMode = KDMediaMode{};
        m_selfVideoVisibility = KDPSVV_Invisible;
        m_videoBroadcastState = KDPVBS_Stopped;
    }
    return true;
}

bool Participant::apply_new_value_of_hold_state(bool onHold, KDParticipantReasonCode reason,
                                                long result) {
    return ApplyValue(m_onHold, onHold, reason, result);
}
bool Participant::apply_new_value_of_audio_mute_state(bool muted, KDParticipantReasonCode reason,
                                                      long result) {
    return ApplyValue(m_audioMuted, muted, reason, result);
}
bool Participant::apply_new_value_of_audio_mode(KDMediaMode mode, KDParticipantReasonCode reason,
                                                long result) {
    return ApplyValue(m_audioMode, mode, reason, result);
}
bool Participant::apply_new_value_of_video_mode(KDMediaMode mode, KDParticipantReasonCode reason,
                                                long result) {
    return ApplyValue(m_videoMode, mode, reason, result);
}
bool Participant::apply_new_value_of_presentation_mode(KDMediaMode mode,
                                                       KDParticipantReasonCode reason,
                                                       long result) {
    return ApplyValue(m_presentationMode, mode, reason, result);
}
bool Participant::apply_new_value_of_text_mode(KDMediaMode mode, KDParticipantReasonCode reason,
                                               long result) {
    return ApplyValue(m_textMode, mode, reason, result);
}
bool Participant::ApplyNewValueOfVideoBroadcastState(KDParticipantVideoBroadcastState state,
                                                     KDParticipantReasonCode reason, long result) {
    // ApplyValue needs a reference to a plain value, so the wrapped state is copied out and
    // written back. When nothing was applied, the same value is stored again.
    KDParticipantVideoBroadcastState value = m_videoBroadcastState.GetValue();
    const bool changed = ApplyValue(value, state, reason, result);
    m_videoBroadcastState = value;
    return changed;
}
bool Participant::ApplyNewValueOfSelfVideoVisibility(KDParticipantSelfVideoVisibility visibility,
                                                     KDParticipantReasonCode reason, long result) {
    // Copied out and back for the same reason as the broadcast state.
    KDParticipantSelfVideoVisibility value = m_selfVideoVisibility.GetValue();
    const bool changed = ApplyValue(value, visibility, reason, result);
    m_selfVideoVisibility = value;
    return changed;
}
bool Participant::ApplyNewValueOfVideoLayout(const std::string& layout,
                                             KDParticipantReasonCode reason, long result) {
    return ApplyValue(m_videoLayout, layout, reason, result);
}
bool Participant::ApplyNewValueOfDisplayName(const std::string& name,
                                             KDParticipantReasonCode reason, long result) {
    // Changes the name that GetDisplayName reads; an empty one makes it fall back to the URI.
    return ApplyValue(m_user.displayName, name, reason, result);
}
bool Participant::ApplyNewValueOfTaggingSetting(bool enabled, KDParticipantReasonCode reason,
                                                long result) {
    return ApplyValue(m_taggingEnabled, enabled, reason, result);
}
bool Participant::ApplyNewValueOfSpeakerHighlightingSetting(bool enabled,
                                                            KDParticipantReasonCode reason,
                                                            long result) {
    return ApplyValue(m_speakerHighlightingEnabled, enabled, reason, result);
}
bool Participant::apply_new_value_of_speaking_language(const std::string& language,
                                                       KDParticipantReasonCode reason, long result,
                                                       std::string& previous) {
    // Taken before the change, so the caller can report old and new together. When the result is
    // false, previous equals the language still in force.
    previous = m_speakingLanguage;
    return ApplyValue(m_speakingLanguage, language, reason, result);
}
bool Participant::apply_new_value_of_translation_language(const std::string& language,
                                                          KDParticipantReasonCode reason,
                                                          long result, std::string& previous) {
    previous = m_translationLanguage;
    return ApplyValue(m_translationLanguage, language, reason, result);
}
bool Participant::apply_new_value_of_transcription_language(const std::string& language,
                                                            KDParticipantReasonCode reason,
                                                            long result, std::string& previous) {
    previous = m_transcriptionLanguage;
    return ApplyValue(m_transcriptionLanguage, language, reason, result);
}
bool Participant::apply_new_value_of_recording_state(KDRecordingSessionState state,
                                                     KDRSSReasonCode reason) {
    // The recording reason has its own type and is reduced to two values: 0 becomes success and
    // lets the state through, anything else becomes KDPRC_Err and keeps the old state. The stored
    // result is set to 0 in both cases.
    return ApplyValue(m_recordingState, state, reason != 0 ? KDPRC_Err : KDPRC_Success, 0);
}

}  // namespace conference
