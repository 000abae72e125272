#pragma once

// The events of a conference's announcements, one class per announcement.

#include "conference/ConferenceEventHandler.h"
#include "conference/PublicEvent.h"

namespace conference {

ZOR_CONFERENCE_PUBLIC_EVENT(NewConferenceConnectionStateEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            KDConferenceConnectionState state,
                            KDConferenceConnectionReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(PendingUserActionEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference);

ZOR_CONFERENCE_PUBLIC_EVENT(UserActionCompleteEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            KDConferenceControlReasonCode reason, const std::string& text);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantStateChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant,
                            KDParticipantState state, KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantLeaveConferenceEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant);

ZOR_CONFERENCE_PUBLIC_EVENT(ConferenceLockChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference, bool locked,
                            KDConferenceControlReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ActiveSpeakerChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& speaker,
                            const std::shared_ptr<Participant>& previous);

ZOR_CONFERENCE_PUBLIC_EVENT(MuteAllChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference, bool mute,
                            KDConferenceControlReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantVideoLayoutChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant,
                            const std::string& layout, KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantVideoBroadcastStateChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant,
                            KDParticipantVideoBroadcastState state, KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantSelfVideoVisibilityChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant,
                            KDParticipantSelfVideoVisibility visibility,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantTaggingSettingChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant, bool enabled,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ActiveSpeakerHighlightingSettingChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant, bool enabled,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(CustomVideoLayoutChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            KDConferenceControlReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(VideoLayoutModeChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<CustomVideoLayout>& layout,
                            KDConferenceVideoLayoutMode mode, KDConferenceControlReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(VideoLayoutsUpdatedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference);

ZOR_CONFERENCE_PUBLIC_EVENT(PartiallyInServiceEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference);

ZOR_CONFERENCE_PUBLIC_EVENT(BackInServiceEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference);

ZOR_CONFERENCE_PUBLIC_EVENT(MuteParticipantEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant, bool audioMuted,
                            bool videoMuted, bool textMuted, KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(UnmuteParticipantEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(UnmuteParticipantMicrophoneEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant);

ZOR_CONFERENCE_PUBLIC_EVENT(HoldParticipantEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ResumeParticipantEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantAudioModeChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant, KDMediaMode mode,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantVideoModeChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant, KDMediaMode mode,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantPresentationModeChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant, KDMediaMode mode,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantTextModeChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant, KDMediaMode mode,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantAudioMuteNotificationCompleteEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant, bool muted,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantVideoMuteNotificationCompleteEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant, bool muted,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantLocalRecordingNotificationCompleteEvent,
                            ConferenceEventHandler, const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant, bool active,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantClickCompleteEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant, long x, long y,
                            long windowWidth, long windowHeight, KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(SetParticipantLanguageCompleteEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant,
                            KDParticipantReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantSpeakingLanguageChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant,
                            const std::string& oldValue, const std::string& newValue);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantTranslationLanguageChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant,
                            const std::string& oldValue, const std::string& newValue);

ZOR_CONFERENCE_PUBLIC_EVENT(ParticipantTranscriptionLanguageChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant,
                            const std::string& oldValue, const std::string& newValue);

ZOR_CONFERENCE_PUBLIC_EVENT(RecordingStateChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& participant,
                            KDRecordingSessionState state, KDRSSReasonCode reason);

ZOR_CONFERENCE_PUBLIC_EVENT(ConferenceEndedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference);

ZOR_CONFERENCE_PUBLIC_EVENT(PresenterChangedEvent, ConferenceEventHandler,
                            const std::shared_ptr<Conference>& conference,
                            const std::shared_ptr<Participant>& presenter,
                            const std::shared_ptr<Participant>& previous);

}  // namespace conference
