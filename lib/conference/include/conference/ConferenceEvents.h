/*
 * Passes one conference announcement at a time to a ConferenceEventHandler as a function object
 * whose type says which announcement it is. The classes declare no fields: the facts travel as
 * arguments of the call operator, which takes the handler first, the conference second and the
 * details after them. Since the operator is const, calling it for one handler leaves nothing in
 * these classes that changes the call for the next. The handler_type alias lets generic code learn
 * from the event type which handler pointer the operator expects. Several classes share one
 * argument list, so the compiler can't notice when one is used in place of another.
 */
#pragma once

// The events of a conference's announcements, one class per announcement.

#include "conference/ConferenceEventHandler.h"
#include "conference/PublicEvent.h"

namespace conference {

class NewConferenceConnectionStateEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // The handler is a raw pointer, so the event shares no ownership of it and it must outlive the
    // call. The conference comes by reference to the caller's shared pointer; code that needs it
    // after the call has to copy that pointer. As the operator is noexcept, an exception that
    // escapes its body ends the process through std::terminate instead of reaching the code that
    // raised the event.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    KDConferenceConnectionState state,
                    KDConferenceConnectionReasonCode reason) const noexcept;
    // Takes no arguments, and the class declares no field to remember any, so it can't tell from
    // its own class which handler or conference a call concerned. Unlike the call operator it
    // isn't noexcept, so callers can't count on it not throwing.
    void Failed() const;
};

class PendingUserActionEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // Only the conference is passed, so whatever a handler needs to know about the pending action
    // has to come from that object.
    void operator()(ConferenceEventHandler* handler,
                    const std::shared_ptr<Conference>& conference) const noexcept;
    void Failed() const;
};

class UserActionCompleteEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // The reason is of the conference-control family, not the participant family used by the
    // per-participant events; the two are separate types. The text is a reference to the caller's
    // string and has to be copied to be kept.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    KDConferenceControlReasonCode reason, const std::string& text) const noexcept;
    void Failed() const;
};

class ParticipantStateChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // Carries the state reported now but not the one before it, so a handler that cares about the
    // transition must remember the earlier state itself.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, KDParticipantState state,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantLeaveConferenceEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // No reason code comes with this one, unlike the state change above; a handler that needs a
    // cause can't get it from the arguments.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant) const noexcept;
    void Failed() const;
};

class ConferenceLockChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // One event type serves both directions: locked is true for a locked conference and false for
    // an unlocked one, so handlers must test the flag and not treat the event itself as a lock.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    bool locked, KDConferenceControlReasonCode reason) const noexcept;
    void Failed() const;
};

class ActiveSpeakerChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // The new speaker comes before the previous one. Both have the same type, so swapped arguments
    // still compile and would report the change backwards.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& speaker,
                    const std::shared_ptr<Participant>& previous) const noexcept;
    void Failed() const;
};

class MuteAllChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // Same argument list as the lock event: true with a control reason means muted here and locked
    // there, and only the event class tells the two apart.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    bool mute, KDConferenceControlReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantVideoLayoutChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // The layout travels as a string and concerns one participant, while the conference-wide mode
    // event further down passes a CustomVideoLayout object.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, const std::string& layout,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantVideoBroadcastStateChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant,
                    KDParticipantVideoBroadcastState state,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantSelfVideoVisibilityChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant,
                    KDParticipantSelfVideoVisibility visibility,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantTaggingSettingChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // The flag gives the resulting setting, so turning it on and turning it off both arrive
    // through this event.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, bool enabled,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ActiveSpeakerHighlightingSettingChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // The arguments match those of the tagging event exactly; picking the wrong class would
    // compile and report the wrong setting.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, bool enabled,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class CustomVideoLayoutChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // Says that the custom layout changed without passing it, so a handler has to obtain the new
    // layout by way of the conference.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    KDConferenceControlReasonCode reason) const noexcept;
    void Failed() const;
};

class VideoLayoutModeChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // Layout and mode are delivered in one call, so a handler can apply both together and needn't
    // pair up two events.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<CustomVideoLayout>& layout,
                    KDConferenceVideoLayoutMode mode,
                    KDConferenceControlReasonCode reason) const noexcept;
    void Failed() const;
};

class VideoLayoutsUpdatedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler,
                    const std::shared_ptr<Conference>& conference) const noexcept;
    void Failed() const;
};

class PartiallyInServiceEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler,
                    const std::shared_ptr<Conference>& conference) const noexcept;
    void Failed() const;
};

class BackInServiceEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler,
                    const std::shared_ptr<Conference>& conference) const noexcept;
    void Failed() const;
};

class MuteParticipantEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // Three neighbouring flags of one type, in the order audio, video, text: true, false, false
    // means that only audio is muted. A swapped pair compiles unnoticed, so check the order at
    // each call.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, bool audioMuted,
                    bool videoMuted, bool textMuted, KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class UnmuteParticipantEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // Has no per-media flags, unlike the mute event, so the arguments don't show which media were
    // unmuted.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class UnmuteParticipantMicrophoneEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // Carries neither a reason nor a flag; the event type itself is the whole message about this
    // participant.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant) const noexcept;
    void Failed() const;
};

class HoldParticipantEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ResumeParticipantEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantAudioModeChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // The audio, video, presentation and text mode events take identical arguments, and
    // KDMediaMode doesn't name the medium. The class chosen by the sender is what tells the
    // handler which medium the mode belongs to.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, KDMediaMode mode,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantVideoModeChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, KDMediaMode mode,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantPresentationModeChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, KDMediaMode mode,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantTextModeChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, KDMediaMode mode,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantAudioMuteNotificationCompleteEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // The flag is needed because completion is reported for muting and unmuting alike: muted false
    // is a finished unmute, not a failed mute. Success or failure has to be read from the reason.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, bool muted,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantVideoMuteNotificationCompleteEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, bool muted,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantLocalRecordingNotificationCompleteEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, bool active,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantClickCompleteEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // Four longs in a row: the click position, then the window size it was measured against. With
    // 640, 360, 1280, 720 the click lies at the middle of the window. The size lets a handler
    // scale the position to another resolution; exchanging the two pairs would still compile.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, long x, long y,
                    long windowWidth, long windowHeight,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class SetParticipantLanguageCompleteEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // The language that was set isn't among the arguments; only the participant and the outcome
    // are.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant,
                    KDParticipantReasonCode reason) const noexcept;
    void Failed() const;
};

class ParticipantSpeakingLanguageChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // The old value comes first and the new one second, the reverse of the speaker and presenter
    // events, which put the new participant first. A change from en to de is passed as en, de.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, const std::string& oldValue,
                    const std::string& newValue) const noexcept;
    void Failed() const;
};

class ParticipantTranslationLanguageChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, const std::string& oldValue,
                    const std::string& newValue) const noexcept;
    void Failed() const;
};

class ParticipantTranscriptionLanguageChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, const std::string& oldValue,
                    const std::string& newValue) const noexcept;
    void Failed() const;
};

class RecordingStateChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // The reason is a KDRSSReasonCode, a type no other event here uses, so handling written for
    // participant reason codes can't be reused for it unchanged.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& participant, KDRecordingSessionState state,
                    KDRSSReasonCode reason) const noexcept;
    void Failed() const;
};

class ConferenceEndedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // Passes no error or reason; a handler that must tell a plain end from a failure has to find
    // that out from the conference.
    void operator()(ConferenceEventHandler* handler,
                    const std::shared_ptr<Conference>& conference) const noexcept;
    void Failed() const;
};

class PresenterChangedEvent : public PublicEvent {
public:
    using handler_type = ConferenceEventHandler;
    // Keeps the order of the active-speaker event, new participant first and previous one second,
    // and is just as open to an unnoticed swap.
    void operator()(ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
                    const std::shared_ptr<Participant>& presenter,
                    const std::shared_ptr<Participant>& previous) const noexcept;
    void Failed() const;
};

}  // namespace conference
