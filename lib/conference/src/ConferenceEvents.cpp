#include "conference/ConferenceEvents.h"

#include "PublicEventTexts.h"

namespace conference {

using events_detail::Deliver;
using events_detail::kFailed;
using events_detail::kOperator;
using events_detail::NoTrace;
using events_detail::TraceAbout;
using events_detail::TraceAboutParticipant;
using events_detail::UriOf;
using events_detail::UriOrNone;

void NewConferenceConnectionStateEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    KDConferenceConnectionState state, KDConferenceConnectionReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAbout(*this,
                       "%s. => Try raise OnNewConferenceConnectionState event. Conf. URI = %s. "
                       "State = %s. ReasonCode = %s",
                       conference, ConnectionState::ToString(state),
                       ConnectionReasonCode::ToString(reason));
        },
        [&] { handler->OnNewConferenceConnectionState(conference, state, reason); });
}

void NewConferenceConnectionStateEvent::Failed() const {
    Log().Error("%s: Failed to raise OnNewConferenceConnectionState event", kFailed);
}

void PendingUserActionEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAbout(*this, "%s. => Try raise OnPendingUserAction event. Conf. URI = %s",
                       conference);
        },
        [&] { handler->OnPendingUserAction(conference); });
}

void PendingUserActionEvent::Failed() const {
    Log().Error("%s: Failed to raise OnPendingUserAction event", kFailed);
}

void UserActionCompleteEvent::operator()(ConferenceEventHandler* handler,
                                         const std::shared_ptr<Conference>& conference,
                                         KDConferenceControlReasonCode reason,
                                         const std::string& text) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAbout(*this, "%s. => Try raise OnUserActionComplete event. Conf. URI = %s",
                       conference);
        },
        [&] { handler->OnUserActionComplete(conference, reason, text); });
}

void UserActionCompleteEvent::Failed() const {
    Log().Error("%s: Failed to raise OnUserActionComplete event", kFailed);
}

void ParticipantStateChangedEvent::operator()(ConferenceEventHandler* handler,
                                              const std::shared_ptr<Conference>& conference,
                                              const std::shared_ptr<Participant>& participant,
                                              KDParticipantState state,
                                              KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string conf = UriOf(conference);
            const std::string part = UriOf(participant);
            Log().Trace(
                "%s. => Try raise OnParticipantStateChanged event. Conf. URI = %s. Part. URI = %s. "
                "IsSelf = %d. State = %s. ReasonCode = %s",
                kOperator, conf.c_str(), part.c_str(),
                static_cast<int>(participant && participant->IsSelf()),
                participant::State::ToString(state), participant::ReasonCode::ToString(reason));
        },
        [&] { handler->OnParticipantStateChanged(conference, participant, state, reason); });
}

void ParticipantStateChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantStateChanged event", kFailed);
}

void ParticipantLeaveConferenceEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(
                *this, "%s. => Try raise OnLeaveConference event. Conf. URI = %s. Part. URI = %s",
                conference, participant);
        },
        [&] { handler->OnParticipantLeaveConference(conference, participant); });
}

void ParticipantLeaveConferenceEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantLeaveConference event", kFailed);
}

void ConferenceLockChangedEvent::operator()(ConferenceEventHandler* handler,
                                            const std::shared_ptr<Conference>& conference,
                                            bool locked,
                                            KDConferenceControlReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAbout(*this,
                       "%s. => Try raise OnConferenceLockChanged event. Conf. URI = %s. Lock value "
                       "= %d. ReasonCode = %s",
                       conference, static_cast<int>(locked),
                       ConferenceControlReasonCode::ToString(reason));
        },
        [&] { handler->OnConferenceLockChanged(conference, locked, reason); });
}

void ConferenceLockChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceLockChanged event", kFailed);
}

void ActiveSpeakerChangedEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& speaker,
    const std::shared_ptr<Participant>& previous) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string conf = UriOf(conference);
            const std::string part = UriOrNone(speaker);
            Log().Trace(
                "%s. => Try raise OnActiveSpeakerChangedEventt event. Conf. URI = %s. Active "
                "Speaker URI = %s",
                kOperator, conf.c_str(), part.c_str());
        },
        [&] { handler->OnActiveSpeakerChanged(conference, speaker, previous); });
}

void ActiveSpeakerChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnActiveSpeakerChangedEvent event", kFailed);
}

void MuteAllChangedEvent::operator()(ConferenceEventHandler* handler,
                                     const std::shared_ptr<Conference>& conference, bool mute,
                                     KDConferenceControlReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAbout(*this,
                       "%s. => Try raise OnMuteAllChangedEvent event. Conf. URI = %s. Mute value = "
                       "%d. ReasonCode = %s",
                       conference, static_cast<int>(mute),
                       ConferenceControlReasonCode::ToString(reason));
        },
        [&] { handler->OnMuteAllChanged(conference, mute, reason); });
}

void MuteAllChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnMuteAllChangedEvent event", kFailed);
}

void ParticipantVideoLayoutChangedEvent::operator()(ConferenceEventHandler* handler,
                                                    const std::shared_ptr<Conference>& conference,
                                                    const std::shared_ptr<Participant>& participant,
                                                    const std::string& layout,
                                                    KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this,
                                  "%s. => Try raise OnParticipantVideoLayoutChanged event. Conf. "
                                  "URI = %s. Part. URI = %s. Layout = %s. Reason = %s",
                                  conference, participant, layout.c_str(),
                                  participant::ReasonCode::ToString(reason));
        },
        [&] { handler->OnParticipantVideoLayoutChanged(conference, participant, layout, reason); });
}

void ParticipantVideoLayoutChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantVideoLayoutChanged event", kFailed);
}

void ParticipantVideoBroadcastStateChangedEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant, KDParticipantVideoBroadcastState state,
    KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(
                *this,
                "%s. => Try raise OnParticipantVideoBroadcastStateChanged event. Conf. URI = %s. "
                "Part. URI = %s. Broadcast state = %s. Reason = %s",
                conference, participant, participant::VideoBroadcastState::ToString(state),
                participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->OnParticipantVideoBroadcastStateChanged(conference, participant, state,
                                                             reason);
        });
}

void ParticipantVideoBroadcastStateChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantVideoBroadcastStateChanged event", kFailed);
}

void ParticipantSelfVideoVisibilityChangedEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant, KDParticipantSelfVideoVisibility visibility,
    KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(
                *this,
                "%s. => Try raise OnParticipantSelfVideoVisibilityChanged event. Conf. URI = %s. "
                "Part. URI = %s. Self video visibility = %s. Reason = %s",
                conference, participant, participant::SelfVideoVisibility::ToString(visibility),
                participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->OnParticipantSelfVideoVisibilityChanged(conference, participant, visibility,
                                                             reason);
        });
}

void ParticipantSelfVideoVisibilityChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantSelfVideoVisibilityChanged event", kFailed);
}

void ParticipantTaggingSettingChangedEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant, bool enabled,
    KDParticipantReasonCode reason) const noexcept {
    Deliver(*this, NoTrace{}, [&] {
        handler->OnParticipantTaggingSettingChanged(conference, participant, enabled, reason);
    });
}

void ParticipantTaggingSettingChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantTaggingSettingChanged event", kFailed);
}

void ActiveSpeakerHighlightingSettingChangedEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant, bool enabled,
    KDParticipantReasonCode reason) const noexcept {
    Deliver(*this, NoTrace{}, [&] {
        handler->OnActiveSpeakerHighlightingSettingChanged(conference, participant, enabled,
                                                           reason);
    });
}

void ActiveSpeakerHighlightingSettingChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnActiveSpeakerHighlightingSettingChanged event", kFailed);
}

void CustomVideoLayoutChangedEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    KDConferenceControlReasonCode reason) const noexcept {
    Deliver(*this, NoTrace{}, [&] { handler->OnCustomVideoLayoutChanged(conference, reason); });
}

void CustomVideoLayoutChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnCustomVideoLayoutChanged event", kFailed);
}

void VideoLayoutModeChangedEvent::operator()(ConferenceEventHandler* handler,
                                             const std::shared_ptr<Conference>& conference,
                                             const std::shared_ptr<CustomVideoLayout>& layout,
                                             KDConferenceVideoLayoutMode mode,
                                             KDConferenceControlReasonCode reason) const noexcept {
    Deliver(*this, NoTrace{},
            [&] { handler->OnVideoLayoutModeChanged(conference, layout, mode, reason); });
}

void VideoLayoutModeChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnVideoLayoutModeChanged event", kFailed);
}

void VideoLayoutsUpdatedEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAbout(*this, "%s. => Try raise VideoLayoutsUpdatedEvent event. Conf. URI = %s",
                       conference);
        },
        [&] { handler->OnVideoLayoutsUpdated(conference); });
}

void VideoLayoutsUpdatedEvent::Failed() const {
    Log().Error("%s: Failed to raise VideoLayoutsUpdatedEvent event", kFailed);
}

void PartiallyInServiceEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAbout(*this, "%s. => Try raise OnPartiallyInService event. Conf. URI = %s",
                       conference);
        },
        [&] { handler->OnPartiallyInService(conference); });
}

void PartiallyInServiceEvent::Failed() const {
    Log().Error("%s: Failed to raise OnPartiallyInService event", kFailed);
}

void BackInServiceEvent::operator()(ConferenceEventHandler* handler,
                                    const std::shared_ptr<Conference>& conference) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAbout(*this, "%s. => Try raise OnBackInService event. Conf. URI = %s", conference);
        },
        [&] { handler->OnBackInService(conference); });
}

void BackInServiceEvent::Failed() const {
    Log().Error("%s: Failed to raise OnBackInService event", kFailed);
}

void MuteParticipantEvent::operator()(ConferenceEventHandler* handler,
                                      const std::shared_ptr<Conference>& conference,
                                      const std::shared_ptr<Participant>& participant,
                                      bool audioMuted, bool videoMuted, bool textMuted,
                                      KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this,
                                  "%s. => Try raise OnMuteParticipant event. Conf. URI = %s. Part. "
                                  "URI = %s. Reason = %s",
                                  conference, participant,
                                  participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->OnMuteParticipant(conference, participant, audioMuted, videoMuted, textMuted,
                                       reason);
        });
}

void MuteParticipantEvent::Failed() const {
    Log().Error("%s: Failed to raise OnMuteParticipant event", kFailed);
}

void UnmuteParticipantEvent::operator()(ConferenceEventHandler* handler,
                                        const std::shared_ptr<Conference>& conference,
                                        const std::shared_ptr<Participant>& participant,
                                        KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this,
                                  "%s. => Try raise OnUnmuteParticipant event. Conf. URI = %s. "
                                  "Part. URI = %s. Reason = %s",
                                  conference, participant,
                                  participant::ReasonCode::ToString(reason));
        },
        [&] { handler->OnUnmuteParticipant(conference, participant, reason); });
}

void UnmuteParticipantEvent::Failed() const {
    Log().Error("%s: Failed to raise OnUnmuteParticipant event", kFailed);
}

void UnmuteParticipantMicrophoneEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this, "%s. => Try raise event. Conf. URI = %s. Part. URI = %s",
                                  conference, participant);
        },
        [&] { handler->OnUnmuteParticipantMicrophone(conference, participant); });
}

void UnmuteParticipantMicrophoneEvent::Failed() const {
    Log().Error("Failed");
}

void HoldParticipantEvent::operator()(ConferenceEventHandler* handler,
                                      const std::shared_ptr<Conference>& conference,
                                      const std::shared_ptr<Participant>& participant,
                                      KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this,
                                  "%s. => Try raise OnHoldParticipant event. Conf. URI = %s. Part. "
                                  "URI = %s. Reason = %s",
                                  conference, participant,
                                  participant::ReasonCode::ToString(reason));
        },
        [&] { handler->OnHoldParticipant(conference, participant, reason); });
}

void HoldParticipantEvent::Failed() const {
    Log().Error("%s: Failed to raise OnHoldParticipant event", kFailed);
}

void ResumeParticipantEvent::operator()(ConferenceEventHandler* handler,
                                        const std::shared_ptr<Conference>& conference,
                                        const std::shared_ptr<Participant>& participant,
                                        KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this,
                                  "%s. => Try raise OnResumeParticipant event. Conf. URI = %s. "
                                  "Part. URI = %s. Reason = %s",
                                  conference, participant,
                                  participant::ReasonCode::ToString(reason));
        },
        [&] { handler->OnResumeParticipant(conference, participant, reason); });
}

void ResumeParticipantEvent::Failed() const {
    Log().Error("%s: Failed to raise OnResumeParticipant event", kFailed);
}

void ParticipantAudioModeChangedEvent::operator()(ConferenceEventHandler* handler,
                                                  const std::shared_ptr<Conference>& conference,
                                                  const std::shared_ptr<Participant>& participant,
                                                  KDMediaMode mode,
                                                  KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this,
                                  "%s. => Try raise OnParticipantAudioModeChanged event. Conf. URI "
                                  "= %s. Part. URI = %s. Reason = %s",
                                  conference, participant,
                                  participant::ReasonCode::ToString(reason));
        },
        [&] { handler->OnParticipantAudioModeChanged(conference, participant, mode, reason); });
}

void ParticipantAudioModeChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantAudioModeChanged event", kFailed);
}

void ParticipantVideoModeChangedEvent::operator()(ConferenceEventHandler* handler,
                                                  const std::shared_ptr<Conference>& conference,
                                                  const std::shared_ptr<Participant>& participant,
                                                  KDMediaMode mode,
                                                  KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this,
                                  "%s. => Try raise OnParticipantVideoModeChanged event. Conf. URI "
                                  "= %s. Part. URI = %s. Reason = %s",
                                  conference, participant,
                                  participant::ReasonCode::ToString(reason));
        },
        [&] { handler->OnParticipantVideoModeChanged(conference, participant, mode, reason); });
}

void ParticipantVideoModeChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantVideoModeChanged event", kFailed);
}

void ParticipantPresentationModeChangedEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant, KDMediaMode mode,
    KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this,
                                  "%s. => Try raise OnParticipantPresentationModeChanged event. "
                                  "Conf. URI = %s. Part. URI = %s. Reason = %s",
                                  conference, participant,
                                  participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->OnParticipantPresentationModeChanged(conference, participant, mode, reason);
        });
}

void ParticipantPresentationModeChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantPresentationModeChanged event", kFailed);
}

void ParticipantTextModeChangedEvent::operator()(ConferenceEventHandler* handler,
                                                 const std::shared_ptr<Conference>& conference,
                                                 const std::shared_ptr<Participant>& participant,
                                                 KDMediaMode mode,
                                                 KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this,
                                  "%s. => Try raise OnParticipantTextModeChanged event. Conf. URI "
                                  "= %s. Part. URI = %s. Reason = %s",
                                  conference, participant,
                                  participant::ReasonCode::ToString(reason));
        },
        [&] { handler->OnParticipantTextModeChanged(conference, participant, mode, reason); });
}

void ParticipantTextModeChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantTextModeChanged event", kFailed);
}

void ParticipantAudioMuteNotificationCompleteEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant, bool muted,
    KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(
                *this,
                "%s. => Try raise OnParticipantAudioMuteNotificationComplete event. Conf. URI = "
                "%s. Part. URI = %s. Audio Mute = %d. Reason = %s",
                conference, participant, static_cast<int>(muted),
                participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->OnParticipantAudioMuteNotificationComplete(conference, participant, muted,
                                                                reason);
        });
}

void ParticipantAudioMuteNotificationCompleteEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantAudioMuteNotificationComplete event", kFailed);
}

void ParticipantVideoMuteNotificationCompleteEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant, bool muted,
    KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(
                *this,
                "%s. => Try raise OnParticipantVideoMuteNotificationComplete event. Conf. URI = "
                "%s. Part. URI = %s. Video Mute = %d. Reason = %s",
                conference, participant, static_cast<int>(muted),
                participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->OnParticipantVideoMuteNotificationComplete(conference, participant, muted,
                                                                reason);
        });
}

void ParticipantVideoMuteNotificationCompleteEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantVideoMuteNotificationComplete event", kFailed);
}

void ParticipantLocalRecordingNotificationCompleteEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant, bool active,
    KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(
                *this,
                "%s. => Try raise OnParticipantLocalRecordingNotificationComplete event. Conf. URI "
                "= %s. Part. URI = %s. Is Active = %d. Reason = %s",
                conference, participant, static_cast<int>(active),
                participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->OnParticipantLocalRecordingNotificationComplete(conference, participant,
                                                                     active, reason);
        });
}

void ParticipantLocalRecordingNotificationCompleteEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantLocalRecordingNotificationComplete event",
                kFailed);
}

void ParticipantClickCompleteEvent::operator()(ConferenceEventHandler* handler,
                                               const std::shared_ptr<Conference>& conference,
                                               const std::shared_ptr<Participant>& participant,
                                               long x, long y, long windowWidth, long windowHeight,
                                               KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this,
                                  "%s. => Try raise OnParticipantClickComplete event. Conf. URI = "
                                  "%s. Part. URI = %s. Reason = %s",
                                  conference, participant,
                                  participant::ReasonCode::ToString(reason));
        },
        [&] {
            handler->OnParticipantClickComplete(conference, participant, x, y, windowWidth,
                                                windowHeight, reason);
        });
}

void ParticipantClickCompleteEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantClickComplete event", kFailed);
}

void SetParticipantLanguageCompleteEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant,
    KDParticipantReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this,
                                  "%s. => Try raise OnSetParticipantLanguageComplete event. Conf. "
                                  "URI = %s. Part. URI = %s. Reason = %s",
                                  conference, participant,
                                  participant::ReasonCode::ToString(reason));
        },
        [&] { handler->OnSetParticipantLanguageComplete(conference, participant, reason); });
}

void SetParticipantLanguageCompleteEvent::Failed() const {
    Log().Error("%s: Failed to raise OnSetParticipantLanguageComplete event", kFailed);
}

void ParticipantSpeakingLanguageChangedEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant, const std::string& oldValue,
    const std::string& newValue) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this,
                                  "%s. => Try raise OnParticipantSpeakingLanguageChanged event. "
                                  "Conf. URI = %s. Part. URI = %s. Old Value = %s. New Value = %s",
                                  conference, participant, oldValue.c_str(), newValue.c_str());
        },
        [&] {
            handler->OnParticipantSpeakingLanguageChanged(conference, participant, oldValue,
                                                          newValue);
        });
}

void ParticipantSpeakingLanguageChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantSpeakingLanguageChanged event", kFailed);
}

void ParticipantTranslationLanguageChangedEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant, const std::string& oldValue,
    const std::string& newValue) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(*this,
                                  "%s. => Try raise OnParticipantTranslationLanguageChanged event. "
                                  "Conf. URI = %s. Part. URI = %s. Old Value = %s. New Value = %s",
                                  conference, participant, oldValue.c_str(), newValue.c_str());
        },
        [&] {
            handler->OnParticipantTranslationLanguageChanged(conference, participant, oldValue,
                                                             newValue);
        });
}

void ParticipantTranslationLanguageChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantTranslationLanguageChanged event", kFailed);
}

void ParticipantTranscriptionLanguageChangedEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& participant, const std::string& oldValue,
    const std::string& newValue) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAboutParticipant(
                *this,
                "%s. => Try raise OnParticipantTranscriptionLanguageChanged event. Conf. URI = %s. "
                "Part. URI = %s. Old Value = %s. New Value = %s",
                conference, participant, oldValue.c_str(), newValue.c_str());
        },
        [&] {
            handler->OnParticipantTranscriptionLanguageChanged(conference, participant, oldValue,
                                                               newValue);
        });
}

void ParticipantTranscriptionLanguageChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnParticipantTranscriptionLanguageChanged event", kFailed);
}

void RecordingStateChangedEvent::operator()(ConferenceEventHandler* handler,
                                            const std::shared_ptr<Conference>& conference,
                                            const std::shared_ptr<Participant>& participant,
                                            KDRecordingSessionState state,
                                            KDRSSReasonCode reason) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string conf = UriOf(conference);
            const std::string part = UriOrNone(participant);
            Log().Trace(
                "%s. => Try raise OnRecordingStateChanged event. Conf. URI = %s. Part. URI = %s",
                kOperator, conf.c_str(), part.c_str());
        },
        [&] { handler->OnRecordingStateChanged(conference, participant, state, reason); });
}

void RecordingStateChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnRecordingStateChanged event", kFailed);
}

void ConferenceEndedEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference) const noexcept {
    Deliver(
        *this,
        [&] {
            TraceAbout(*this, "%s. => Try raise OnConferenceEnded event. Conf. URI = %s",
                       conference);
        },
        [&] { handler->OnConferenceEnded(conference); });
}

void ConferenceEndedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnConferenceEnded event", kFailed);
}

void PresenterChangedEvent::operator()(
    ConferenceEventHandler* handler, const std::shared_ptr<Conference>& conference,
    const std::shared_ptr<Participant>& presenter,
    const std::shared_ptr<Participant>& previous) const noexcept {
    Deliver(
        *this,
        [&] {
            const std::string conf = UriOf(conference);
            const std::string part = UriOrNone(presenter);
            Log().Trace("%s. => Try raise OnPresenterChanged event. Conf. URI = %s. Part. URI = %s",
                        kOperator, conf.c_str(), part.c_str());
        },
        [&] { handler->OnPresenterChanged(conference, presenter, previous); });
}

void PresenterChangedEvent::Failed() const {
    Log().Error("%s: Failed to raise OnPresenterChanged event", kFailed);
}

}  // namespace conference
