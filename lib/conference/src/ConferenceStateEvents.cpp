/*
 * Turns each change in a conference into one call on a ConferenceStateEventHandler. Every event
 * type is a function object: its operator hands Deliver the event itself, a trace step and a
 * lambda with the handler call, and its Failed method writes the error line for that event. Some
 * events pass NoTrace in place of a trace step. The operators are noexcept, so an exception
 * leaving one would end the program, and they pass values on without checking or changing them.
 * The objects keep no record of what they raised, so suppressing repeats is up to the code that
 * raises them.
 */
#include "conference/ConferenceStateEvents.h"

#include "EventDelivery.h"
#include "conference/Utils.h"
#include "zor/log/Category.h"

namespace conference::internal::events {

using conference::events_detail::Deliver;
using conference::events_detail::kFailed;
using conference::events_detail::kOperator;
using conference::events_detail::NoTrace;

// Binds the log category once at construction, so the events share "conference.internal.events"
// and can be filtered as a group.
StateEvent::StateEvent() : m_log(zor::log::Category::GetInstance("conference.internal.events")) {}

// Reports a new connection state with its reason and SIP result. The trace shows all three, which
// makes this line the place to follow a conference's connection through the log.
void ConnectionStateChangedEvent::operator()(ConferenceStateEventHandler* handler,
                                             KDConferenceConnectionState state,
                                             KDConferenceConnectionReasonCode reason,
                                             long sipResult) const noexcept {
    Deliver(
        *this,
        [&] {
            // The format must match its arguments by hand: sipResult is a long and needs %ld, and
            // the enums go through ToString because %s expects a char pointer.
            Log().Trace(
                "%s. => Try raise OnConnectionStateChanged event. State = %s. Reason = %s, Sip "
                "Result = %ld",
                kOperator, ConnectionState::ToString(state), ConnectionReasonCode::ToString(reason),
                sipResult);
        },
        [&] { handler->OnConnectionStateChanged(state, reason, sipResult); });
}

// Receives none of the event's values, so the error line can't tell which state was being raised;
// the trace line is the place to look for that. The callback name is plain text here and has to be
// changed by hand if the callback is renamed.
void ConnectionStateChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConnectionStateChanged event", kFailed);
}

// Carries the requested lock value together with a reason, unlike ConferenceLockChangedEvent,
// which has only the flag. A handler should read the reason before taking the lock value as being
// in force.
void ConferenceLockChangesOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, bool lock,
    KDConferenceControlReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise OnConferenceLockChangesOperationCompleted event. Lock Value = "
                "%s, Reason = %s",
                kOperator, Utils::BooleanToString(lock),
                ConferenceControlReasonCode::ToString(reason));
        },
        [&] { handler->OnConferenceLockChangesOperationCompleted(lock, reason); });
}

void ConferenceLockChangesOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceLockChangesOperationCompleted event", kFailed);
}

// The trace leaves the value out, so a log shows that the lock changed but not whether to locked
// or unlocked; only the handler learns that.
void ConferenceLockChangedEvent::operator()(ConferenceStateEventHandler* handler,
                                            bool locked) const noexcept {
    Deliver(
        *this, [&] { Log().Trace("%s. => Try raise ConferenceLockChanged event", kOperator); },
        [&] { handler->on_conference_lock_changed(locked); });
}

void ConferenceLockChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise ConferenceLockChanged event", kFailed);
}

// Has no payload, so the handler learns only that an action is pending and must get any detail
// elsewhere.
void PendingUserActionEvent::operator()(ConferenceStateEventHandler* handler) const noexcept {
    Deliver(
        *this, [&] { Log().Trace("%s. => Try raise on_pending_user_action event", kOperator); },
        [&] { handler->on_pending_user_action(); });
}

void PendingUserActionEvent::Failed() const {
    Log().Error("%s: Failed to raise on_pending_user_action event", kFailed);
}

// The counterpart to PendingUserActionEvent, with the outcome attached. Neither reason nor text
// appears in the trace, so a handler that needs them in the log has to write them itself.
void UserActionCompletedEvent::operator()(ConferenceStateEventHandler* handler,
                                          KDConferenceControlReasonCode reason,
                                          const std::string& text) const noexcept {
    Deliver(
        *this, [&] { Log().Trace("%s. => Try raise on_user_action_completed event", kOperator); },
        [&] { handler->on_user_action_completed(reason, text); });
}

void UserActionCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_user_action_completed event", kFailed);
}

// For mute = true the handler receives the bool and the trace its text from
// Utils::BooleanToString. The list of excepted participants is not part of this event;
// ConferenceMuteAllChangedEvent carries it.
void ConferenceMuteAllChangesOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, bool mute,
    KDConferenceControlReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise OnConferenceMuteAllChangesOperationCompleted event. Mute Value = "
                "%s, Reason = %s",
                kOperator, Utils::BooleanToString(mute),
                ConferenceControlReasonCode::ToString(reason));
        },
        [&] { handler->OnConferenceMuteAllChangesOperationCompleted(mute, reason); });
}

void ConferenceMuteAllChangesOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceMuteAllChangesOperationCompleted event", kFailed);
}

// The new URI is passed on as given, including an empty one. The old URI is not supplied, so a
// handler that needs it must have kept it.
void ConferenceURIChangedEvent::operator()(ConferenceStateEventHandler* handler,
                                           const std::string& uri) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace("%s. => Try raise OnConferenceURIChanged event. New URI value = %s",
                        kOperator, uri.c_str());
        },
        [&] { handler->OnConferenceURIChanged(uri); });
}

void ConferenceURIChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceURIChanged event", kFailed);
}

// Hands over the whole collection in one call, not one call per user. The trace gives neither the
// number of users nor their identities, and an empty collection still reaches the handler.
void UsersStateChangedEvent::operator()(ConferenceStateEventHandler* handler,
                                        const UserCollection& users) const noexcept {
    Deliver(
        *this, [&] { Log().Trace("%s. => Try raise OnUsersStateChanged event.", kOperator); },
        [&] { handler->OnUsersStateChanged(users); });
}

void UsersStateChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnUsersStateChanged event", kFailed);
}

// Reports the result of an operation on one participant. The trace omits the participant and
// sipResult, so two operations ending alike look the same in the log.
void ParticipantStateChangesOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    KDParticipantState state, KDParticipantReasonCode reason, long sipResult) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise OnParticipantStateChangesOperationCompleted event. State = %s. "
                "Reason = %s",
                kOperator, participant::State::ToString(state),
                participant::ReasonCode::ToString(reason));
        },
        [&] {
            // The participant pointer is never dereferenced here, so an empty one reaches the
            // handler unchanged and has to be tested there.
            handler->OnParticipantStateChangesOperationCompleted(participant, state, reason,
                                                                 sipResult);
        });
}

void ParticipantStateChangesOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantStateChangesOperationCompleted event", kFailed);
}

// Carries no mute flag, since muting and unmuting have separate events and callbacks; the type of
// event alone says which operation ended. The trace shows the reason but not sipResult.
void ParticipantMuteOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    KDParticipantReasonCode reason, long sipResult) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise on_participant_mute_operation_completed event. Reason = %s",
                kOperator, participant::ReasonCode::ToString(reason));
        },
        [&] { handler->on_participant_mute_operation_completed(participant, reason, sipResult); });
}

void ParticipantMuteOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_mute_operation_completed event", kFailed);
}

// Takes the same parameters as ParticipantMuteOperationCompletedEvent, so the compiler won't
// notice if one event is raised in place of the other.
void ParticipantUnmuteOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    KDParticipantReasonCode reason, long sipResult) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise on_participant_unmute_operation_completed event. Reason = %s",
                kOperator, participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->on_participant_unmute_operation_completed(participant, reason, sipResult);
        });
}

void ParticipantUnmuteOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_unmute_operation_completed event", kFailed);
}

// The reason tells how the hold operation ended, so receiving this event alone does not mean that
// the participant is on hold. ParticipantHoldEvent reports by User and calls a different callback.
void ParticipantHoldOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    KDParticipantReasonCode reason, long sipResult) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise on_participant_hold_operation_completed event. Reason = %s",
                kOperator, participant::ReasonCode::ToString(reason));
        },
        [&] { handler->on_participant_hold_operation_completed(participant, reason, sipResult); });
}

void ParticipantHoldOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_hold_operation_completed event", kFailed);
}

// Completes the pair with the hold operation. No link between the two is kept here: a resume
// result is delivered even if no hold result came before it.
void ParticipantResumeOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    KDParticipantReasonCode reason, long sipResult) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise on_participant_resume_operation_completed event. Reason = %s",
                kOperator, participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->on_participant_resume_operation_completed(participant, reason, sipResult);
        });
}

void ParticipantResumeOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_resume_operation_completed event", kFailed);
}

// Passes the broadcast state and the reason as two separate enums. The state comes first in both
// the trace and the callback, and a handler has to weigh it together with the reason.
void ParticipantVideoBroadcastStateChangesOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    KDParticipantVideoBroadcastState state, KDParticipantReasonCode reason,
    long sipResult) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise OnParticipantVideoBroadcastStateChangesOperationCompleted event. "
                "State = %s, Reason = %s",
                kOperator, participant::VideoBroadcastState::ToString(state),
                participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->OnParticipantVideoBroadcastStateChangesOperationCompleted(participant, state,
                                                                               reason, sipResult);
        });
}

void ParticipantVideoBroadcastStateChangesOperationCompletedEvent::Failed() const {
    Log().Error(
        "%s: Failed to raise OnParticipantVideoBroadcastStateChangesOperationCompleted event",
        kFailed);
}

// Concerns the participant's own video and uses its own enum, so it can't be mixed up with the
// broadcast state of the event above without a compile error.
void ParticipantSelfVideoVisibilityChangesOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    KDParticipantSelfVideoVisibility visibility, KDParticipantReasonCode reason,
    long sipResult) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise OnParticipantSelfVideoVisibilityChangesOperationCompleted event. "
                "State = %s. Reason = %s",
                kOperator, participant::SelfVideoVisibility::ToString(visibility),
                participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->OnParticipantSelfVideoVisibilityChangesOperationCompleted(
                participant, visibility, reason, sipResult);
        });
}

void ParticipantSelfVideoVisibilityChangesOperationCompletedEvent::Failed() const {
    Log().Error(
        "%s: Failed to raise OnParticipantSelfVideoVisibilityChangesOperationCompleted event",
        kFailed);
}

// The layout is free text and is neither checked nor interpreted here, so an empty or unknown name
// reaches the handler as it is.
void ParticipantVideoLayoutChangesOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    const std::string& layout, KDParticipantReasonCode reason, long sipResult) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise OnParticipantVideoLayoutChangesOperationCompleted event. Video "
                "Layout = %s. Reason = %s",
                kOperator, layout.c_str(), participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->OnParticipantVideoLayoutChangesOperationCompleted(participant, layout, reason,
                                                                       sipResult);
        });
}

void ParticipantVideoLayoutChangesOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantVideoLayoutChangesOperationCompleted event",
                kFailed);
}

// Reports a change to a single pane of a layout, so pane and content belong together. Nothing here
// checks that the pane number exists in the current layout.
void ParticipantVideoLayoutPaneChangesOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    unsigned long pane, const std::string& content, KDParticipantReasonCode reason,
    long sipResult) const noexcept {
    Deliver(
        *this,
        [&] {
            // The cast makes pane fit %d: pane 3 prints as 3. Only the log sees the narrowed
            // value, while the handler gets the full unsigned long.
            Log().Trace(
                "%s. => Try raise OnParticipantVideoLayoutPaneChangesOperationCompleted event. "
                "Pane: %d. Content = %s. Reason = %s",
                kOperator, static_cast<int>(pane), content.c_str(),
                participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->OnParticipantVideoLayoutPaneChangesOperationCompleted(
                participant, pane, content, reason, sipResult);
        });
}

void ParticipantVideoLayoutPaneChangesOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantVideoLayoutPaneChangesOperationCompleted event",
                kFailed);
}

// Writes no trace line, so a successful delivery leaves nothing in the log from this event. When
// following this operation in a log, its absence proves nothing.
void ParticipantTaggingSettingChangesOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    bool enabled, KDParticipantReasonCode reason, long sipResult) const noexcept {
    Deliver(*this, NoTrace{}, [&] {
        handler->OnParticipantTaggingSettingChangesOperationCompleted(participant, enabled, reason,
                                                                      sipResult);
    });
}

// Gives only the callback's name. As the event has no trace step either, neither the participant
// nor the enabled flag can be found in the log from here.
void ParticipantTaggingSettingChangesOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantTaggingSettingChangesOperationCompleted event",
                kFailed);
}

// Shares its parameter list with the tagging event above: participant, enabled, reason, sipResult.
// The callback name is the only thing that tells the two settings apart, so take care when copying
// one from the other.
void SpeakerHighlightingSettingChangesOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    bool enabled, KDParticipantReasonCode reason, long sipResult) const noexcept {
    Deliver(*this, NoTrace{}, [&] {
        handler->OnSpeakerHighlightingSettingChangesOperationCompleted(participant, enabled, reason,
                                                                       sipResult);
    });
}

void SpeakerHighlightingSettingChangesOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnSpeakerHighlightingSettingChangesOperationCompleted event",
                kFailed);
}

// Sends the participant along with the new URI, because the value belongs to that one participant.
// The trace shows only the URI, so the log does not say whose it is.
void NewValueOfParticipantAlternateURIEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    const std::string& uri) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise OnNewValueOfParticipantAlternateURI event. New URI value = %s",
                kOperator, uri.c_str());
        },
        [&] { handler->OnNewValueOfParticipantAlternateURI(participant, uri); });
}

void NewValueOfParticipantAlternateURIEvent::Failed() const {
    Log().Error("%s: Failed to raise OnNewValueOfParticipantAlternateURI event", kFailed);
}

// Like the alternate URI event, this gives the new value but not the one it replaces. A handler
// that indexes participants by endpoint ID has to find the old key itself.
void NewValueOfParticipantEndpointIDEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    const std::string& endpointId) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise OnNewValueOfParticipantEndpointID event. New Endpoint ID value = "
                "%s",
                kOperator, endpointId.c_str());
        },
        [&] { handler->OnNewValueOfParticipantEndpointID(participant, endpointId); });
}

void NewValueOfParticipantEndpointIDEvent::Failed() const {
    Log().Error("%s: Failed to raise OnNewValueOfParticipantEndpointID event", kFailed);
}

// Has no participant argument, unlike the two events before it, so the call ID is all that a
// handler receives.
void NewValueOfParticipantSelfConnectionCallIDEvent::operator()(
    ConferenceStateEventHandler* handler, const std::string& callId) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise OnNewValueOfParticipantSelfConnectionCallID event. New "
                "Connection Call ID value = %s",
                kOperator, callId.c_str());
        },
        [&] { handler->OnNewValueOfParticipantSelfConnectionCallID(callId); });
}

void NewValueOfParticipantSelfConnectionCallIDEvent::Failed() const {
    Log().Error("%s: Failed to raise OnNewValueOfParticipantSelfConnectionCallID event", kFailed);
}

// Signals only that layouts are out of date and brings no replacement. A handler should wait for
// VideoLayoutsUpdatedEvent or fetch the layouts some other way.
void VideoLayoutsOutdatedEvent::operator()(ConferenceStateEventHandler* handler) const noexcept {
    Deliver(
        *this, [&] { Log().Trace("%s. => Try raise OnVideoLayoutsOutdated event.", kOperator); },
        [&] { handler->OnVideoLayoutsOutdated(); });
}

void VideoLayoutsOutdatedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnVideoLayoutsOutdated event", kFailed);
}

// Does not hand over the layouts either; a handler has to read them from wherever they are kept.
void VideoLayoutsUpdatedEvent::operator()(ConferenceStateEventHandler* handler) const noexcept {
    Deliver(
        *this, [&] { Log().Trace("%s. => Try raise OnVideoLayoutsUpdated event.", kOperator); },
        [&] { handler->OnVideoLayoutsUpdated(); });
}

void VideoLayoutsUpdatedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnVideoLayoutsUpdated event", kFailed);
}

// This event and the two after it call three separate callbacks. No order among cancel, can-start
// and start is enforced here, so that rests with the code raising them.
void CancelAddingParticipantsEvent::operator()(
    ConferenceStateEventHandler* handler) const noexcept {
    Deliver(
        *this,
        [&] { Log().Trace("%s. => Try raise OnCancelAddingParticipants event.", kOperator); },
        [&] { handler->OnCancelAddingParticipants(); });
}

void CancelAddingParticipantsEvent::Failed() const {
    Log().Error("%s: Failed to raise OnCancelAddingParticipants event", kFailed);
}

// Tells handlers that adding may begin, as distinct from StartAddingParticipantsEvent, which has
// its own callback. A handler should not treat the two as one signal.
void CanStartAddingParticipantsEvent::operator()(
    ConferenceStateEventHandler* handler) const noexcept {
    Deliver(
        *this,
        [&] { Log().Trace("%s. => Try raise OnCanStartAddingParticipants event.", kOperator); },
        [&] { handler->OnCanStartAddingParticipants(); });
}

void CanStartAddingParticipantsEvent::Failed() const {
    Log().Error("%s: Failed to raise OnCanStartAddingParticipants event", kFailed);
}

// Says nothing about who is to be added, so the handler must already hold the participants it
// wants to act on.
void StartAddingParticipantsEvent::operator()(ConferenceStateEventHandler* handler) const noexcept {
    Deliver(
        *this, [&] { Log().Trace("%s. => Try raise OnStartAddingParticipants event", kOperator); },
        [&] { handler->OnStartAddingParticipants(); });
}

void StartAddingParticipantsEvent::Failed() const {
    Log().Error("%s: Failed to raise OnStartAddingParticipants event", kFailed);
}

// The type, the callback and both log texts share the same spelling, so a rename has to cover all
// of them, and a log search needs the spelling used here.
void ParaticipantsOperationManagerFreedResourcesEvent::operator()(
    ConferenceStateEventHandler* handler) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace("%s. => Try raise OnParaticipantsOperationManagerFreedResources event",
                        kOperator);
        },
        [&] { handler->OnParaticipantsOperationManagerFreedResources(); });
}

void ParaticipantsOperationManagerFreedResourcesEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParaticipantsOperationManagerFreedResources event", kFailed);
}

// Brings no reason for the reduced service. Raising it twice calls the handler twice, so a handler
// that counts or shows a notice should keep its own state.
void PartiallyInServiceEvent::operator()(ConferenceStateEventHandler* handler) const noexcept {
    Deliver(
        *this, [&] { Log().Trace("%s. => Try raise OnPartiallyInService event", kOperator); },
        [&] { handler->OnPartiallyInService(); });
}

void PartiallyInServiceEvent::Failed() const {
    Log().Error("%s: Failed to raise OnPartiallyInService event", kFailed);
}

// The opposite signal to PartiallyInServiceEvent. It is delivered whether or not that one came
// first, so a handler must cope with it on its own.
void BackInServiceEvent::operator()(ConferenceStateEventHandler* handler) const noexcept {
    Deliver(
        *this, [&] { Log().Trace("%s. => Try raise OnBackInService event", kOperator); },
        [&] { handler->OnBackInService(); });
}

void BackInServiceEvent::Failed() const {
    Log().Error("%s: Failed to raise OnBackInService event", kFailed);
}

// Has only a reason: no participant object and no SIP result are passed, so a handler can't expect
// either when adding the local participant fails.
void AddingParticipantSelfFailedEvent::operator()(ConferenceStateEventHandler* handler,
                                                  KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace("%s. => Try raise OnAddingParticipantSelfFailed event. Reason = %s",
                        kOperator, participant::ReasonCode::ToString(reason));
        },
        [&] { handler->OnAddingParticipantSelfFailed(reason); });
}

void AddingParticipantSelfFailedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnAddingParticipantSelfFailed event", kFailed);
}

// Gives the handler a response text besides the reason, which the switch to automatic mode lacks.
// The trace prints the reason only, so the response is lost to the log unless the handler writes
// it.
void SwitchToCustomVideoLayoutModeCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, KDConferenceControlReasonCode reason,
    const std::string& response) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise OnSwitchToCustomVideoLayoutModeCompleted event. Reason = %s",
                kOperator, ConferenceControlReasonCode::ToString(reason));
        },
        [&] { handler->OnSwitchToCustomVideoLayoutModeCompleted(reason, response); });
}

void SwitchToCustomVideoLayoutModeCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnSwitchToCustomVideoLayoutModeCompleted event", kFailed);
}

// A single callback covers success and failure, told apart by the reason alone. Handlers must
// check it before showing the automatic mode as active.
void SwitchToAutoVideoLayoutModeCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, KDConferenceControlReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace(
                "%s. => Try raise OnSwitchToAutoVideoLayoutModeCompleted event. Reason = %s",
                kOperator, ConferenceControlReasonCode::ToString(reason));
        },
        [&] { handler->OnSwitchToAutoVideoLayoutModeCompleted(reason); });
}

void SwitchToAutoVideoLayoutModeCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnSwitchToAutoVideoLayoutModeCompleted event", kFailed);
}

// Reports that setting a layout ended, without naming the layout. A handler with several requests
// under way can't match this result to one of them from the arguments.
void SetVideoLayoutOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, KDConferenceControlReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            Log().Trace("%s. => Try raise OnSetVideoLayoutOperationCompleted event. Reason = %s",
                        kOperator, ConferenceControlReasonCode::ToString(reason));
        },
        [&] { handler->OnSetVideoLayoutOperationCompleted(reason); });
}

void SetVideoLayoutOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnSetVideoLayoutOperationCompleted event", kFailed);
}

// Combines the mute value with the list of exceptions, so a handler must read both: mute = true
// with two entries in excepted is a different state from mute = true with none.
void ConferenceMuteAllChangedEvent::operator()(
    ConferenceStateEventHandler* handler, bool mute, const std::vector<std::string>& excepted,
    KDConferenceControlReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            // The excepted list is left out, so the log shows the mute value and reason but not
            // which participants were exempt.
            Log().Trace(
                "%s. => Try raise OnConferenceMuteAllChanged event. Mute Value = %s, Reason = %s",
                kOperator, Utils::BooleanToString(mute),
                ConferenceControlReasonCode::ToString(reason));
        },
        [&] { handler->OnConferenceMuteAllChanged(mute, excepted, reason); });
}

void ConferenceMuteAllChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceMuteAllChanged event", kFailed);
}

// Passes two strings of the same type, the new speaker first and the previous one second. Swapping
// them would still compile, so keep this order in step with the callback.
void ConferenceActiveSpeakerChangedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::string& speakerId,
    const std::string& previousSpeakerId) const noexcept {
    Deliver(
        *this,
        [&] {
            // Both IDs are printed as they come, so an empty one leaves a blank after the equals
            // sign.
            Log().Trace(
                "%s. => Try raise OnConferenceActiveSpeakerChanged event. Active Speaker ID = %s. "
                "Prev.  Active Speaker ID = %s",
                kOperator, speakerId.c_str(), previousSpeakerId.c_str());
        },
        [&] { handler->OnConferenceActiveSpeakerChanged(speakerId, previousSpeakerId); });
}

void ConferenceActiveSpeakerChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceActiveSpeakerChanged event", kFailed);
}

// The three flags are audio, video and text in that order. Audio muted alone arrives as (user,
// true, false, false, reason); the compiler would accept the flags in any other order.
void ParticipantMuteEvent::operator()(ConferenceStateEventHandler* handler, const User& user,
                                      bool audioMuted, bool videoMuted, bool textMuted,
                                      KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            // The text is built inside the trace step and held in a named string, so the pointer
            // from c_str() stays valid until Trace returns.
            const std::string part = user.ToString();
            Log().Trace("%s. => Try raise on_participant_mute event. Part ID = %s.", kOperator,
                        part.c_str());
        },
        [&] { handler->on_participant_mute(user, audioMuted, videoMuted, textMuted, reason); });
}

void ParticipantMuteEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_mute event", kFailed);
}

// Carries no media flags, unlike ParticipantMuteEvent, so a handler can't tell from the arguments
// which of audio, video or text was released.
void ParticipantUnmuteEvent::operator()(ConferenceStateEventHandler* handler, const User& user,
                                        KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string part = user.ToString();
            Log().Trace("%s. => Try raise on_participant_unmute event. Part ID = %s.", kOperator,
                        part.c_str());
        },
        [&] { handler->on_participant_unmute(user, reason); });
}

void ParticipantUnmuteEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_umute event", kFailed);
}

// This is a request and not a report: the microphone is not unmuted here, and the handler decides
// what to do. It has no reason argument, and no answer is returned to whoever raised it.
void ParticipantUnmuteMicrophoneRequest::operator()(ConferenceStateEventHandler* handler,
                                                    const User& user) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string part = user.ToString();
            Log().Trace("%s. => Try raise on_participant_microphone_unmute event. Part ID = %s.",
                        kOperator, part.c_str());
        },
        [&] { handler->on_participant_unmute_microphone_request(user); });
}

void ParticipantUnmuteMicrophoneRequest::Failed() const {
    Log().Error("%s: Failed to raise on_participant_microphone_unmute event", kFailed);
}

// Reports a hold by User reference, while ParticipantHoldOperationCompletedEvent uses a
// Participant pointer and adds a SIP result. The trace identifies the user but leaves the reason
// out.
void ParticipantHoldEvent::operator()(ConferenceStateEventHandler* handler, const User& user,
                                      KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string part = user.ToString();
            Log().Trace("%s. => Try raise on_participant_hold event. Part ID = %s.", kOperator,
                        part.c_str());
        },
        [&] { handler->on_participant_hold(user, reason); });
}

void ParticipantHoldEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_hold event", kFailed);
}

// The arguments mirror those of ParticipantHoldEvent, so handlers can treat both alike and differ
// only in the state they set.
void ParticipantResumeEvent::operator()(ConferenceStateEventHandler* handler, const User& user,
                                        KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string part = user.ToString();
            Log().Trace("%s. => Try raise on_participant_resume event. Part ID = %s.", kOperator,
                        part.c_str());
        },
        [&] { handler->on_participant_resume(user, reason); });
}

void ParticipantResumeEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_resume event", kFailed);
}

// The first of four media mode events with the same parameters. The mode is not traced, so the log
// shows whose audio mode changed but not what it became.
void ParticipantAudioModeChangedEvent::operator()(ConferenceStateEventHandler* handler,
                                                  const User& user, KDMediaMode mode,
                                                  KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string part = user.ToString();
            Log().Trace("%s. => Try raise on_participant_audio_mode_changed event. Part ID = %s.",
                        kOperator, part.c_str());
        },
        [&] { handler->on_participant_audio_mode_changed(user, mode, reason); });
}

void ParticipantAudioModeChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_audio_mode_changed event", kFailed);
}

// The callback name is what marks the mode as a video mode, because KDMediaMode is also used for
// audio, presentation and text. Wiring it to the wrong callback would compile.
void ParticipantVideoModeChangedEvent::operator()(ConferenceStateEventHandler* handler,
                                                  const User& user, KDMediaMode mode,
                                                  KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string part = user.ToString();
            Log().Trace("%s. => Try raise on_participant_video_mode_changed event. Part ID = %s.",
                        kOperator, part.c_str());
        },
        [&] { handler->on_participant_video_mode_changed(user, mode, reason); });
}

void ParticipantVideoModeChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_video_mode_changed event", kFailed);
}

// Presentation is reported separately from video, so a handler that tracks both needs a field for
// each and must not let one overwrite the other.
void ParticipantPresentationModeChangedEvent::operator()(
    ConferenceStateEventHandler* handler, const User& user, KDMediaMode mode,
    KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string part = user.ToString();
            Log().Trace(
                "%s. => Try raise on_participant_presentation_mode_changed event. Part ID = %s.",
                kOperator, part.c_str());
        },
        [&] { handler->on_participant_presentation_mode_changed(user, mode, reason); });
}

void ParticipantPresentationModeChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_presentation_mode_changed event", kFailed);
}

// Only the text mode is covered; a change touching several media needs one event for each of them.
void ParticipantTextModeChangedEvent::operator()(ConferenceStateEventHandler* handler,
                                                 const User& user, KDMediaMode mode,
                                                 KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string part = user.ToString();
            Log().Trace("%s. => Try raise on_participant_text_mode_changed event. Part ID = %s.",
                        kOperator, part.c_str());
        },
        [&] { handler->on_participant_text_mode_changed(user, mode, reason); });
}

void ParticipantTextModeChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_text_mode_changed event", kFailed);
}

// Both flags come with every call, so a handler should store the pair as it stands. With
// maintenanceCall = false and highPriorityCall = true, the first flag means not set, and not
// unchanged.
void ParticipantCallCharacteristicsChangedEvent::operator()(ConferenceStateEventHandler* handler,
                                                            const User& user, bool maintenanceCall,
                                                            bool highPriorityCall) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string part = user.ToString();
            Log().Trace(
                "%s. => Try raise on_participant_call_characteristics_changed event. Part ID = %s.",
                kOperator, part.c_str());
        },
        [&] {
            handler->on_participant_call_characteristics_changed(user, maintenanceCall,
                                                                 highPriorityCall);
        });
}

void ParticipantCallCharacteristicsChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_call_characteristics_changed event", kFailed);
}

// muted is passed on with the reason and the SIP result of the notification. As there is no trace
// step, a handler that needs a record of the outcome has to log it.
void ParticipantAudioMuteNotificationPperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    bool muted, KDParticipantReasonCode reason, long sipResult) const noexcept {
    Deliver(*this, NoTrace{}, [&] {
        handler->on_participant_audio_mute_notification_operation_completed(participant, muted,
                                                                            reason, sipResult);
    });
}

void ParticipantAudioMuteNotificationPperationCompletedEvent::Failed() const {
    Log().Error(
        "%s: Failed to raise on_participant_audio_mute_notification_operation_completed event",
        kFailed);
}

// The video twin of the audio event above, with identical parameters and a separate callback. A
// handler that serves both media must implement the two callbacks.
void ParticipantVideoMuteNotificationOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    bool muted, KDParticipantReasonCode reason, long sipResult) const noexcept {
    Deliver(*this, NoTrace{}, [&] {
        handler->on_participant_video_mutenotification_operation_completed(participant, muted,
                                                                           reason, sipResult);
    });
}

void ParticipantVideoMuteNotificationOperationCompletedEvent::Failed() const {
    Log().Error(
        "%s: Failed to raise on_participant_video_mutenotification_operation_completed event",
        kFailed);
}

// The active flag and the reason answer different questions: which recording state was notified,
// and how that notification ended. A handler should not read active as proof of success.
void ParticipantLocalRecordingNotificationOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    bool active, KDParticipantReasonCode reason, long sipResult) const noexcept {
    Deliver(*this, NoTrace{}, [&] {
        handler->on_participant_local_recording_notification_operation_completed(
            participant, active, reason, sipResult);
    });
}

void ParticipantLocalRecordingNotificationOperationCompletedEvent::Failed() const {
    Log().Error(
        "%s: Failed to raise on_participant_local_recording_notification_operation_completed event",
        kFailed);
}

// Sends back the click position with the window size it relates to, so a handler can scale it: x =
// 160 in a window 640 wide is a quarter of the way across.
void ParticipantClickOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant, long x,
    long y, long windowWidth, long windowHeight, KDParticipantReasonCode reason,
    long sipResult) const noexcept {
    Deliver(*this, NoTrace{}, [&] {
        // Four longs in a row, x, y, width and height, can be swapped without a compile error.
        // Nothing here rules out a zero size or a point outside the window, so test before
        // dividing.
        handler->on_participant_click_operation_completed(participant, x, y, windowWidth,
                                                          windowHeight, reason, sipResult);
    });
}

void ParticipantClickOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_click_operation_completed event", kFailed);
}

// The three languages are optional and independent. An empty optional differs from one holding an
// empty string, and both are passed on unchanged, so a handler must test each before reading it.
void ParticipantSetLanguageOperationCompletedEvent::operator()(
    ConferenceStateEventHandler* handler, const std::shared_ptr<Participant>& participant,
    const std::optional<std::string>& speaking, const std::optional<std::string>& translation,
    const std::optional<std::string>& transcription, KDParticipantReasonCode reason,
    long sipResult) const noexcept {
    Deliver(*this, NoTrace{}, [&] {
        // Speaking, translation and transcription share one type, so their order here must follow
        // the callback's declaration; the compiler can't tell them apart.
        handler->on_participant_set_language_operation_completed(participant, speaking, translation,
                                                                 transcription, reason, sipResult);
    });
}

void ParticipantSetLanguageOperationCompletedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_set_language_operation_completed event",
                kFailed);
}

// Concerns the conference as a whole and therefore names no participant. The reason has its own
// type, KDRSSReasonCode, and can't be handled with the code written for conference control
// reasons.
void ConferenceRecordingStateChangedEvent::operator()(ConferenceStateEventHandler* handler,
                                                      KDRecordingSessionState state,
                                                      KDRSSReasonCode reason) const noexcept {
    Deliver(*this, NoTrace{},
            [&] { handler->on_conference_recording_state_changed(state, reason); });
}

void ConferenceRecordingStateChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_conference_recording_state_changed event", kFailed);
}

// Identifies the recording by connection call ID and not by a Participant or User, so a handler
// has to map the ID to a participant itself and allow for an ID that it doesn't know.
void ParticipantRecordingStateChangedEvent::operator()(ConferenceStateEventHandler* handler,
                                                       const std::string& connectionCallId,
                                                       KDRecordingSessionState state,
                                                       KDRSSReasonCode reason) const noexcept {
    Deliver(*this, NoTrace{}, [&] {
        handler->on_participant_recording_state_changed(connectionCallId, state, reason);
    });
}

void ParticipantRecordingStateChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise on_participant_recording_state_changed event", kFailed);
}

}  // namespace conference::internal::events
