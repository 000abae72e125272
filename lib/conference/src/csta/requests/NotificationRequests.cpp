#include "conference/csta/requests/NotificationRequests.h"

#include <utility>

#include "CstaDocuments.h"
#include "zor/webapi/csta/CstaExt2015.h"
#include "zor/webapi/csta/CstaExt2016.h"

namespace conference::csta::requests {

namespace x2015 = com::zelvane::conference::cstaExt::x2015::NS;
namespace x2016 = com::zelvane::conference::cstaExt::x2016::NS;

MuteNotificationRequest::MuteNotificationRequest(std::string conferenceId, std::string callId,
                                                 std::optional<bool> audioMute,
                                                 std::optional<bool> videoMute)
    : ConferenceCallRequest(std::move(conferenceId), std::move(callId)),
      m_audioMute(audioMute),
      m_videoMute(videoMute) {}

void MuteNotificationRequest::Build() {
    // A notice of nothing would tell the engine no mute at all.
    if (!m_audioMute && !m_videoMute) {
        detail::Log().Error("%s: Failed to serialize: %s", "Build",
                            "a mute notice needs an audio or a video mute");
        return;
    }
    detail::BuildWith(m_text, [this] {
        x2015::MuteNotificationDocument_MuteNotification notice;
        notice.setConferenceId(m_conferenceId).setCallId(m_callId);
        if (m_audioMute) {
            notice.setAudioMute(*m_audioMute);
        }
        if (m_videoMute) {
            notice.setVideoMute(*m_videoMute);
        }
        x2015::MuteNotificationDocument document;
        document.setMuteNotification(notice);
        return document;
    });
}

LocalRecordingNotificationRequest::LocalRecordingNotificationRequest(std::string conferenceId,
                                                                     std::string callId,
                                                                     bool active)
    : ConferenceCallRequest(std::move(conferenceId), std::move(callId)), m_active(active) {}

void LocalRecordingNotificationRequest::Build() {
    detail::BuildWith(m_text, [this] {
        x2016::LocalRecordingNotificationDocument_LocalRecordingNotification notice;
        notice.setConferenceId(m_conferenceId).setCallId(m_callId).setActive(m_active);
        x2016::LocalRecordingNotificationDocument document;
        document.setLocalRecordingNotification(notice);
        return document;
    });
}

bool LocalRecordingNotificationRequest::Response::is(const std::string& text) {
    return detail::RootIs(text, "LocalRecordingNotificationResponse");
}

KDParticipantReasonCode LocalRecordingNotificationRequest::Response::to_KDPRC(
    const std::string& text) {
    return detail::ReadKDPRC("to_KDPRC", text, "LocalRecordingNotificationResponse",
                             kLocalRecordingNotificationFailed);
}

KDConferenceControlReasonCode LocalRecordingNotificationRequest::Response::to_KDCCLRC(
    const std::string& text) {
    return detail::ReadKDCCLRC("to_KDCCLRC", text, "LocalRecordingNotificationResponse");
}

ParticipantTaggingRequest::ParticipantTaggingRequest(std::string conferenceId, std::string callId,
                                                     bool enable)
    : ConferenceCallRequest(std::move(conferenceId), std::move(callId)), m_enable(enable) {}

void ParticipantTaggingRequest::Build() {
    detail::BuildWith(m_text, [this] {
        x2015::ParticipantTaggingRequestDocument_ParticipantTaggingRequest request;
        request.setConferenceId(m_conferenceId).setCallId(m_callId).setEnable(m_enable);
        x2015::ParticipantTaggingRequestDocument document;
        document.setParticipantTaggingRequest(request);
        return document;
    });
}

SpeakerHighlightingRequest::SpeakerHighlightingRequest(std::string conferenceId,
                                                       std::string callId, bool enable)
    : ConferenceCallRequest(std::move(conferenceId), std::move(callId)), m_enable(enable) {}

void SpeakerHighlightingRequest::Build() {
    detail::BuildWith(m_text, [this] {
        x2016::ActiveSpeakerHighlightRequestDocument_ActiveSpeakerHighlightRequest request;
        request.setConferenceId(m_conferenceId).setCallId(m_callId).setEnable(m_enable);
        x2016::ActiveSpeakerHighlightRequestDocument document;
        document.setActiveSpeakerHighlightRequest(request);
        return document;
    });
}

ClickRequest::ClickRequest(std::string conferenceId, std::string callId, std::uint64_t x,
                           std::uint64_t y, std::uint64_t windowWidth, std::uint64_t windowHeight)
    : ConferenceCallRequest(std::move(conferenceId), std::move(callId)),
      m_x(x),
      m_y(y),
      m_windowWidth(windowWidth),
      m_windowHeight(windowHeight) {}

void ClickRequest::Build() {
    detail::BuildWith(m_text, [this] {
        x2015::ClickRequestDocument_ClickRequest request;
        request.setConferenceId(m_conferenceId)
            .setCallId(m_callId)
            .setX(m_x)
            .setY(m_y)
            .setWindowWidth(m_windowWidth)
            .setWindowHeight(m_windowHeight);
        x2015::ClickRequestDocument document;
        document.setClickRequest(request);
        return document;
    });
}

GetLayoutRequest::GetLayoutRequest(std::string conferenceId, std::string callId,
                                   bool disableAutoLayout)
    : ConferenceCallRequest(std::move(conferenceId), std::move(callId)),
      m_disableAutoLayout(disableAutoLayout) {}

void GetLayoutRequest::Build() {
    detail::BuildWith(m_text, [this] {
        x2016::GetLayoutDocument_GetLayout request;
        request.setConferenceId(m_conferenceId)
            .setCallId(m_callId)
            .setDisableAutoLayout(m_disableAutoLayout);
        x2016::GetLayoutDocument document;
        document.setGetLayout(request);
        return document;
    });
}

SetLanguageRequest::SetLanguageRequest(std::string conferenceId, std::string callId,
                                       std::optional<std::string> speaking,
                                       std::optional<std::string> translate,
                                       std::optional<std::string> transcription)
    : ConferenceCallRequest(std::move(conferenceId), std::move(callId)),
      m_speaking(std::move(speaking)),
      m_translate(std::move(translate)),
      m_transcription(std::move(transcription)) {}

void SetLanguageRequest::Build() {
    detail::BuildWith(m_text, [this] {
        x2016::SetLanguageDocument_SetLanguage request;
        request.setConferenceId(m_conferenceId).setCallId(m_callId);
        if (m_speaking) {
            request.setSpeaking(*m_speaking);
        }
        if (m_translate) {
            request.setTranslate(*m_translate);
        }
        if (m_transcription) {
            request.setTranscription(*m_transcription);
        }
        x2016::SetLanguageDocument document;
        document.setSetLanguage(request);
        return document;
    });
}

bool SetLanguageRequest::Response::is(const std::string& text) {
    return detail::RootIs(text, "SetLanguageResponse");
}

KDParticipantReasonCode SetLanguageRequest::Response::to_KDPRC(const std::string& text) {
    return detail::ReadKDPRC("to_KDPRC", text, "SetLanguageResponse", kSetLanguageFailed);
}

}  // namespace conference::csta::requests
