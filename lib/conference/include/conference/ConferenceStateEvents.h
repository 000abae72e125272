/*
 * Turns each internal report into a small callable class, so that a raise can treat differing
 * argument lists in one way: call the event with a handler, then with the report's values. The
 * classes derive from StateEvent, which supplies the handler type and the log category, and add no
 * data of their own. The values exist solely as call arguments, which means that one event object
 * can serve several handlers and that nothing is left over from an earlier raise. The call
 * operators are const and noexcept, so a raise neither alters the event nor lets an exception
 * through.
 */
#pragma once

// The events that carry the internal reports, one class per report. Each
// invocation writes its trace line, when there is one and trace is on, then
// calls the handler; whatever the handler throws is caught and written as
// the event's error line by Failed(), so the raise goes on with the next
// handler.

#include "conference/ConferenceStateEventHandler.h"

namespace zor::log {
// Declared without its definition because StateEvent just holds and returns a reference. Code that
// writes to the category needs the full logging header.
class Category;
}

namespace conference::internal::events {

// The part every internal event shares: its handler interface and the log
// category "conference.internal.events".
class StateEvent {
public:
    using handler_type = ConferenceStateEventHandler;
    // Returns a non-const category from a const method, which works because a const object does
    // not make the target of its reference member const. The call operators and Failed() are const
    // and could not obtain a writable category otherwise.
    zor::log::Category& Log() const { return m_log; }

protected:
    // Protected, so that a bare StateEvent cannot be created by itself; it has neither a call
    // operator nor a Failed() to offer.
    StateEvent();

private:
    // Being a reference, it has to be bound in the constructor and cannot be changed later. The
    // category must outlive the event. The member also rules out assigning one event to another,
    // while copying by construction still works.
    zor::log::Category& m_log;
};

// The pattern for the classes that follow: the values after the handler have the same types and
// order as the parameters of the handler method. Changing a report means changing the interface,
// its empty override and the event together.
class ConnectionStateChangedEvent : public StateEvent {
public:
    // An exception that left this noexcept function would end the process through std::terminate.
    // The catch therefore has to enclose the handler call, and the error path must not throw
    // either.
    void operator()(ConferenceStateEventHandler* handler, KDConferenceConnectionState state,
                    KDConferenceConnectionReasonCode reason, long sipResult) const noexcept;
    // Takes no arguments, and the class stores none, so the error line cannot show the values of
    // the raise. Details of the exception can be had just while it is being handled, which ties
    // the call to the catch block.
    void Failed() const;
};

class ConferenceLockChangesOperationCompletedEvent : public StateEvent {
public:
    // The flag and the reason are passed by value, so each handler receives its own copies and
    // cannot influence what the next one sees.
    void operator()(ConferenceStateEventHandler* handler, bool lock,
                    KDConferenceControlReasonCode reason) const noexcept;
    void Failed() const;
};

class ConferenceLockChangedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler, bool locked) const noexcept;
    void Failed() const;
};

class PendingUserActionEvent : public StateEvent {
public:
    // With no values to pass, the handler pointer is the sole argument. Raising this event twice
    // gives a handler two identical calls that it cannot tell apart.
    void operator()(ConferenceStateEventHandler* handler) const noexcept;
    void Failed() const;
};

class UserActionCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler, KDConferenceControlReasonCode reason,
                    const std::string& text) const noexcept;
    void Failed() const;
};

class ConferenceMuteAllChangesOperationCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler, bool mute,
                    KDConferenceControlReasonCode reason) const noexcept;
    void Failed() const;
};

class ConferenceURIChangedEvent : public StateEvent {
public:
    // The string is borrowed for the duration of the call. A temporary built from a literal lasts
    // until the end of the calling expression, which suffices for a handler that reads it at once
    // but not for one that keeps the reference.
    void operator()(ConferenceStateEventHandler* handler, const std::string& uri) const noexcept;
    void Failed() const;
};

class UsersStateChangedEvent : public StateEvent {
public:
    // The same collection object can be shown to handler after handler without being copied for
    // each. The const reference keeps one handler from changing what the following ones read.
    void operator()(ConferenceStateEventHandler* handler,
                    const UserCollection& users) const noexcept;
    void Failed() const;
};

class ParticipantStateChangesOperationCompletedEvent : public StateEvent {
public:
    // The shared_ptr is taken by reference, so the signature itself adds no owner. The caller's
    // pointer has to stay in place until the call returns; a handler that wants the participant
    // longer copies the shared_ptr.
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant, KDParticipantState state,
                    KDParticipantReasonCode reason, long sipResult) const noexcept;
    void Failed() const;
};

// Kept apart from the unmute, hold and resume events although the arguments are the same, because
// the type of the event selects the handler method. Raising the wrong class would report a
// different operation without any compile error.
class ParticipantMuteOperationCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant, KDParticipantReasonCode reason,
                    long sipResult) const noexcept;
    void Failed() const;
};

class ParticipantUnmuteOperationCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant, KDParticipantReasonCode reason,
                    long sipResult) const noexcept;
    void Failed() const;
};

class ParticipantHoldOperationCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant, KDParticipantReasonCode reason,
                    long sipResult) const noexcept;
    void Failed() const;
};

class ParticipantResumeOperationCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant, KDParticipantReasonCode reason,
                    long sipResult) const noexcept;
    void Failed() const;
};

class ParticipantVideoBroadcastStateChangesOperationCompletedEvent : public StateEvent {
public:
    // The state and the visibility in the next event are distinct types, so these two can have
    // similar lists and still be harder to confuse than the four events above.
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant,
                    KDParticipantVideoBroadcastState state, KDParticipantReasonCode reason,
                    long sipResult) const noexcept;
    void Failed() const;
};

class ParticipantSelfVideoVisibilityChangesOperationCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant,
                    KDParticipantSelfVideoVisibility visibility, KDParticipantReasonCode reason,
                    long sipResult) const noexcept;
    void Failed() const;
};

class ParticipantVideoLayoutChangesOperationCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant, const std::string& layout,
                    KDParticipantReasonCode reason, long sipResult) const noexcept;
    void Failed() const;
};

class ParticipantVideoLayoutPaneChangesOperationCompletedEvent : public StateEvent {
public:
    // The pane number and the content belong together: one raise describes one pane. Reporting a
    // change to three panes takes three raises.
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant, unsigned long pane,
                    const std::string& content, KDParticipantReasonCode reason,
                    long sipResult) const noexcept;
    void Failed() const;
};

class ParticipantTaggingSettingChangesOperationCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant, bool enabled,
                    KDParticipantReasonCode reason, long sipResult) const noexcept;
    void Failed() const;
};

class SpeakerHighlightingSettingChangesOperationCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant, bool enabled,
                    KDParticipantReasonCode reason, long sipResult) const noexcept;
    void Failed() const;
};

// Carries neither a reason nor a SIP result, as it announces a value and not the outcome of an
// operation.
class NewValueOfParticipantAlternateURIEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant,
                    const std::string& uri) const noexcept;
    void Failed() const;
};

class NewValueOfParticipantEndpointIDEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant,
                    const std::string& endpointId) const noexcept;
    void Failed() const;
};

class NewValueOfParticipantSelfConnectionCallIDEvent : public StateEvent {
public:
    // Needs the ID alone, while the two events above also need the participant. A caller without a
    // participant object at hand can still raise this one.
    void operator()(ConferenceStateEventHandler* handler, const std::string& callId) const noexcept;
    void Failed() const;
};

// Outdated and updated are two types instead of one with a flag, so a listener receives them
// through separate methods and needs no argument to tell them apart.
class VideoLayoutsOutdatedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler) const noexcept;
    void Failed() const;
};

class VideoLayoutsUpdatedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler) const noexcept;
    void Failed() const;
};

class CancelAddingParticipantsEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler) const noexcept;
    void Failed() const;
};

// Permission to start and the actual start are separate events. Raising one does not raise the
// other, so the code that raises them is responsible for their order.
class CanStartAddingParticipantsEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler) const noexcept;
    void Failed() const;
};

class StartAddingParticipantsEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler) const noexcept;
    void Failed() const;
};

class ParaticipantsOperationManagerFreedResourcesEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler) const noexcept;
    void Failed() const;
};

class PartiallyInServiceEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler) const noexcept;
    void Failed() const;
};

class BackInServiceEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler) const noexcept;
    void Failed() const;
};

class AddingParticipantSelfFailedEvent : public StateEvent {
public:
    // The reason is the whole content of this event. Whoever raises it has to choose the code with
    // care, because no SIP result follows to refine it.
    void operator()(ConferenceStateEventHandler* handler,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class SwitchToCustomVideoLayoutModeCompletedEvent : public StateEvent {
public:
    // The response is passed by reference next to the reason. When there is no text to give, the
    // caller still has to supply a string, since a reference cannot be left out.
    void operator()(ConferenceStateEventHandler* handler, KDConferenceControlReasonCode reason,
                    const std::string& response) const noexcept;
    void Failed() const;
};

class SwitchToAutoVideoLayoutModeCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    KDConferenceControlReasonCode reason) const noexcept;
    void Failed() const;
};

class SetVideoLayoutOperationCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    KDConferenceControlReasonCode reason) const noexcept;
    void Failed() const;
};

class ConferenceMuteAllChangedEvent : public StateEvent {
public:
    // The exceptions are a vector of strings and not of participants, so the raise needs no
    // participant objects. A handler has to match the entries with its own records.
    void operator()(ConferenceStateEventHandler* handler, bool mute,
                    const std::vector<std::string>& excepted,
                    KDConferenceControlReasonCode reason) const noexcept;
    void Failed() const;
};

class ConferenceActiveSpeakerChangedEvent : public StateEvent {
public:
    // The first string is the current speaker and the second the one before. The order must match
    // the handler method exactly, as the compiler accepts either arrangement.
    void operator()(ConferenceStateEventHandler* handler, const std::string& speakerId,
                    const std::string& previousSpeakerId) const noexcept;
    void Failed() const;
};

class ParticipantMuteEvent : public StateEvent {
public:
    // Three neighbouring bools make this call easy to get wrong: audio, video, text. Passing
    // false, true, false reports a mute of video alone.
    void operator()(ConferenceStateEventHandler* handler, const User& user, bool audioMuted,
                    bool videoMuted, bool textMuted, KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantUnmuteEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler, const User& user,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

// Lacks the ending that the other class names carry, yet it derives from StateEvent and is called
// in the same way. A search by that ending would miss it.
class ParticipantUnmuteMicrophoneRequest : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler, const User& user) const noexcept;
    void Failed() const;
};

class ParticipantHoldEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler, const User& user,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantResumeEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler, const User& user,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantAudioModeChangedEvent : public StateEvent {
public:
    // The four mode events use one KDMediaMode type for audio, video, presentation and text. The
    // mode value does not reveal the medium; the event class does.
    void operator()(ConferenceStateEventHandler* handler, const User& user, KDMediaMode mode,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantVideoModeChangedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler, const User& user, KDMediaMode mode,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantPresentationModeChangedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler, const User& user, KDMediaMode mode,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantTextModeChangedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler, const User& user, KDMediaMode mode,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantCallCharacteristicsChangedEvent : public StateEvent {
public:
    // Both characteristics are passed in each raise, even if one alone has changed. The caller
    // must supply the current value of the other, or the handler will take the wrong one as new.
    void operator()(ConferenceStateEventHandler* handler, const User& user, bool maintenanceCall,
                    bool highPriorityCall) const noexcept;
    void Failed() const;
};

class ParticipantAudioMuteNotificationPperationCompletedEvent : public StateEvent {
public:
    // The flag tells which notification has been completed, muted or unmuted. The reason then says
    // how it went, so the flag on its own is no proof of success.
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant, bool muted,
                    KDParticipantReasonCode reason, long sipResult) const noexcept;
    void Failed() const;
};

class ParticipantVideoMuteNotificationOperationCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant, bool muted,
                    KDParticipantReasonCode reason, long sipResult) const noexcept;
    void Failed() const;
};

class ParticipantLocalRecordingNotificationOperationCompletedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant, bool active,
                    KDParticipantReasonCode reason, long sipResult) const noexcept;
    void Failed() const;
};

class ParticipantClickOperationCompletedEvent : public StateEvent {
public:
    // Four longs in a row, position first and window size second. A call with 10, 20, 640, 480
    // means the point 10, 20 in a window 640 wide and 480 high.
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant, long x, long y,
                    long windowWidth, long windowHeight, KDParticipantReasonCode reason,
                    long sipResult) const noexcept;
    void Failed() const;
};

class ParticipantSetLanguageOperationCompletedEvent : public StateEvent {
public:
    // An absent language is passed as std::nullopt. A plain string converts to a filled optional,
    // so giving an empty string by mistake would be seen as a language that is present.
    void operator()(ConferenceStateEventHandler* handler,
                    const std::shared_ptr<Participant>& participant,
                    const std::optional<std::string>& speaking,
                    const std::optional<std::string>& translation,
                    const std::optional<std::string>& transcription, KDParticipantReasonCode reason,
                    long sipResult) const noexcept;
    void Failed() const;
};

class ConferenceRecordingStateChangedEvent : public StateEvent {
public:
    // Concerns the conference as a whole and thus names nobody. The event below uses the same
    // state and reason types but starts with a connection call ID, which keeps the two from being
    // exchanged.
    void operator()(ConferenceStateEventHandler* handler, KDRecordingSessionState state,
                    KDRSSReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantRecordingStateChangedEvent : public StateEvent {
public:
    void operator()(ConferenceStateEventHandler* handler, const std::string& connectionCallId,
                    KDRecordingSessionState state, KDRSSReasonCode reason) const noexcept;
    void Failed() const;
};

}  // namespace conference::internal::events
