#pragma once

// The events that carry the internal reports, one class per report. Each
// invocation writes its trace line, when there is one and trace is on, then
// calls the handler; whatever the handler throws is caught and written as
// the event's error line by Failed(), so the raise goes on with the next
// handler.

#include "conference/ConferenceStateEventHandler.h"

namespace zor::log {
class Category;
}

namespace conference::internal::events {

// The part every internal event shares: its handler interface and the log
// category "conference.internal.events".
class StateEvent {
public:
    using handler_type = ConferenceStateEventHandler;
    zor::log::Category& Log() const { return m_log; }

protected:
    StateEvent();

private:
    zor::log::Category& m_log;
};

// Declares one internal event: invoked with the handler and the report's
// arguments (the parameters after the handler); Failed() writes the event's
// error line.
#define ZOR_CONFERENCE_STATE_EVENT(Name, ...)                               \
    class Name : public StateEvent {                                        \
    public:                                                                 \
        void operator()(ConferenceStateEventHandler* handler __VA_OPT__(, ) \
                            __VA_ARGS__) const noexcept;                    \
        void Failed() const;                                                \
    }

ZOR_CONFERENCE_STATE_EVENT(ConnectionStateChangedEvent, KDConferenceConnectionState state,
                           KDConferenceConnectionReasonCode reason, long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ConferenceLockChangesOperationCompletedEvent, bool lock,
                           KDConferenceControlReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(ConferenceLockChangedEvent, bool locked);

ZOR_CONFERENCE_STATE_EVENT(PendingUserActionEvent);

ZOR_CONFERENCE_STATE_EVENT(UserActionCompletedEvent, KDConferenceControlReasonCode reason,
                           const std::string& text);

ZOR_CONFERENCE_STATE_EVENT(ConferenceMuteAllChangesOperationCompletedEvent, bool mute,
                           KDConferenceControlReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(ConferenceURIChangedEvent, const std::string& uri);

ZOR_CONFERENCE_STATE_EVENT(UsersStateChangedEvent, const UserCollection& users);

ZOR_CONFERENCE_STATE_EVENT(ParticipantStateChangesOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant,
                           KDParticipantState state, KDParticipantReasonCode reason,
                           long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ParticipantMuteOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant,
                           KDParticipantReasonCode reason, long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ParticipantUnmuteOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant,
                           KDParticipantReasonCode reason, long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ParticipantHoldOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant,
                           KDParticipantReasonCode reason, long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ParticipantResumeOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant,
                           KDParticipantReasonCode reason, long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ParticipantVideoBroadcastStateChangesOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant,
                           KDParticipantVideoBroadcastState state, KDParticipantReasonCode reason,
                           long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ParticipantSelfVideoVisibilityChangesOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant,
                           KDParticipantSelfVideoVisibility visibility,
                           KDParticipantReasonCode reason, long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ParticipantVideoLayoutChangesOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant,
                           const std::string& layout, KDParticipantReasonCode reason,
                           long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ParticipantVideoLayoutPaneChangesOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant, unsigned long pane,
                           const std::string& content, KDParticipantReasonCode reason,
                           long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ParticipantTaggingSettingChangesOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant, bool enabled,
                           KDParticipantReasonCode reason, long sipResult);

ZOR_CONFERENCE_STATE_EVENT(SpeakerHighlightingSettingChangesOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant, bool enabled,
                           KDParticipantReasonCode reason, long sipResult);

ZOR_CONFERENCE_STATE_EVENT(NewValueOfParticipantAlternateURIEvent,
                           const std::shared_ptr<Participant>& participant, const std::string& uri);

ZOR_CONFERENCE_STATE_EVENT(NewValueOfParticipantEndpointIDEvent,
                           const std::shared_ptr<Participant>& participant,
                           const std::string& endpointId);

ZOR_CONFERENCE_STATE_EVENT(NewValueOfParticipantSelfConnectionCallIDEvent,
                           const std::string& callId);

ZOR_CONFERENCE_STATE_EVENT(VideoLayoutsOutdatedEvent);

ZOR_CONFERENCE_STATE_EVENT(VideoLayoutsUpdatedEvent);

ZOR_CONFERENCE_STATE_EVENT(CancelAddingParticipantsEvent);

ZOR_CONFERENCE_STATE_EVENT(CanStartAddingParticipantsEvent);

ZOR_CONFERENCE_STATE_EVENT(StartAddingParticipantsEvent);

ZOR_CONFERENCE_STATE_EVENT(ParaticipantsOperationManagerFreedResourcesEvent);

ZOR_CONFERENCE_STATE_EVENT(PartiallyInServiceEvent);

ZOR_CONFERENCE_STATE_EVENT(BackInServiceEvent);

ZOR_CONFERENCE_STATE_EVENT(AddingParticipantSelfFailedEvent, KDParticipantReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(SwitchToCustomVideoLayoutModeCompletedEvent,
                           KDConferenceControlReasonCode reason, const std::string& response);

ZOR_CONFERENCE_STATE_EVENT(SwitchToAutoVideoLayoutModeCompletedEvent,
                           KDConferenceControlReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(SetVideoLayoutOperationCompletedEvent,
                           KDConferenceControlReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(ConferenceMuteAllChangedEvent, bool mute,
                           const std::vector<std::string>& excepted,
                           KDConferenceControlReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(ConferenceActiveSpeakerChangedEvent, const std::string& speakerId,
                           const std::string& previousSpeakerId);

ZOR_CONFERENCE_STATE_EVENT(ParticipantMuteEvent, const User& user, bool audioMuted, bool videoMuted,
                           bool textMuted, KDParticipantReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(ParticipantUnmuteEvent, const User& user,
                           KDParticipantReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(ParticipantUnmuteMicrophoneRequest, const User& user);

ZOR_CONFERENCE_STATE_EVENT(ParticipantHoldEvent, const User& user, KDParticipantReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(ParticipantResumeEvent, const User& user,
                           KDParticipantReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(ParticipantAudioModeChangedEvent, const User& user, KDMediaMode mode,
                           KDParticipantReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(ParticipantVideoModeChangedEvent, const User& user, KDMediaMode mode,
                           KDParticipantReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(ParticipantPresentationModeChangedEvent, const User& user,
                           KDMediaMode mode, KDParticipantReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(ParticipantTextModeChangedEvent, const User& user, KDMediaMode mode,
                           KDParticipantReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(ParticipantCallCharacteristicsChangedEvent, const User& user,
                           bool maintenanceCall, bool highPriorityCall);

ZOR_CONFERENCE_STATE_EVENT(ParticipantAudioMuteNotificationPperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant, bool muted,
                           KDParticipantReasonCode reason, long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ParticipantVideoMuteNotificationOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant, bool muted,
                           KDParticipantReasonCode reason, long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ParticipantLocalRecordingNotificationOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant, bool active,
                           KDParticipantReasonCode reason, long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ParticipantClickOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant, long x, long y,
                           long windowWidth, long windowHeight, KDParticipantReasonCode reason,
                           long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ParticipantSetLanguageOperationCompletedEvent,
                           const std::shared_ptr<Participant>& participant,
                           const std::optional<std::string>& speaking,
                           const std::optional<std::string>& translation,
                           const std::optional<std::string>& transcription,
                           KDParticipantReasonCode reason, long sipResult);

ZOR_CONFERENCE_STATE_EVENT(ConferenceRecordingStateChangedEvent, KDRecordingSessionState state,
                           KDRSSReasonCode reason);

ZOR_CONFERENCE_STATE_EVENT(ParticipantRecordingStateChangedEvent,
                           const std::string& connectionCallId, KDRecordingSessionState state,
                           KDRSSReasonCode reason);

}  // namespace conference::internal::events

#undef ZOR_CONFERENCE_STATE_EVENT
