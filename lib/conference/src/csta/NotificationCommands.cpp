#include "conference/ConferenceStateEvents.h"
#include "conference/csta/ParticipantCommands.h"
#include "conference/csta/SessionHelper.h"
#include "conference/csta/requests/NotificationRequests.h"
#include "zor/log/Category.h"

// Every notice reports, with an answer, the SIP status of that answer; when
// the request was not sent, the status of the session's last failed request;
// when it failed, the status the session reported.

namespace conference::participant::csta {

namespace ev = conference::internal::events;
namespace rq = conference::csta::requests;
using conference::csta::SessionHelper;

namespace {

const char* OnOff(bool value) {
    return value ? "on" : "off";
}

const char* OnOff(const std::optional<bool>& value) {
    return value ? OnOff(*value) : "";
}

constexpr auto kTaggingFailed = static_cast<KDParticipantReasonCode>(21);
constexpr auto kHighlightingFailed = static_cast<KDParticipantReasonCode>(23);
constexpr auto kClickFailed = static_cast<KDParticipantReasonCode>(23);

}  // namespace

// ---- mute notice

MuteNotificationAsync::MuteNotificationAsync(std::shared_ptr<fsm::StateContextBase> context,
                                             std::shared_ptr<Participant> participant,
                                             std::optional<bool> audioMute,
                                             std::optional<bool> videoMute)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant),
                                  rq::kMuteNotificationFailed,
                                  &rq::MuteNotificationRequest::Response::ToKDPRC),
      m_audioMute(audioMute),
      m_videoMute(videoMute) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace("%s. Established connection call ID = %s, AudioMute = %s, VideoMute = %s",
                     "MuteNotificationAsync", GetTarget().c_str(), OnOff(m_audioMute),
                     OnOff(m_videoMute));
}

MuteNotificationAsync::~MuteNotificationAsync() {
    m_category.Trace("~MuteNotificationAsync");
}

void MuteNotificationAsync::RaiseNotificationCompletitionCompletionEvent(
    KDParticipantReasonCode reason, long sipResult) {
    if (m_audioMute) {
        Complete<ev::ParticipantAudioMuteNotificationPperationCompletedEvent>(*m_audioMute, reason,
                                                                              sipResult);
    } else if (m_videoMute) {
        Complete<ev::ParticipantVideoMuteNotificationOperationCompletedEvent>(*m_videoMute, reason,
                                                                              sipResult);
    } else {
        OnSucceeded();
    }
}

void MuteNotificationAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    RaiseNotificationCompletitionCompletionEvent(reason, sipResult);
}

std::string MuteNotificationAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    if (!m_audioMute && !m_videoMute) {
        return {};
    }
    rq::MuteNotificationRequest request(SessionHelper::GetFocusURI(context), GetTarget(),
                                        m_audioMute, m_videoMute);
    return request.ToString();
}

// ---- local recording notice

LocalRecordingNotificationAsync::LocalRecordingNotificationAsync(
    std::shared_ptr<fsm::StateContextBase> context, std::shared_ptr<Participant> participant,
    bool active)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant),
                                  rq::kLocalRecordingNotificationFailed,
                                  &rq::LocalRecordingNotificationRequest::Response::to_KDPRC),
      m_active(active) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace("%s. Established connection call ID = %s, IsActive = %s",
                     "LocalRecordingNotificationAsync", GetTarget().c_str(),
                     m_active ? "YES" : "NO");
}

LocalRecordingNotificationAsync::~LocalRecordingNotificationAsync() {
    m_category.Trace("~LocalRecordingNotificationAsync");
}

void LocalRecordingNotificationAsync::RaiseNotificationCompletitionCompletionEvent(
    KDParticipantReasonCode reason, long sipResult) {
    Complete<ev::ParticipantLocalRecordingNotificationOperationCompletedEvent>(m_active, reason,
                                                                               sipResult);
}

void LocalRecordingNotificationAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    RaiseNotificationCompletitionCompletionEvent(reason, sipResult);
}

std::string LocalRecordingNotificationAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::LocalRecordingNotificationRequest request(SessionHelper::GetFocusURI(context), GetTarget(),
                                                  m_active);
    return request.ToString();
}

// ---- tagging

ParticipantTaggingAsync::ParticipantTaggingAsync(std::shared_ptr<fsm::StateContextBase> context,
                                                 std::shared_ptr<Participant> participant,
                                                 bool enable)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant), kTaggingFailed,
                                  &rq::ParticipantTaggingRequest::Response::ToKDPRC),
      m_enable(enable) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace("%s. Established connection call ID = %s, EnableTagging = %s",
                     "ParticipantTaggingAsync", GetTarget().c_str(), OnOff(m_enable));
}

ParticipantTaggingAsync::~ParticipantTaggingAsync() {
    m_category.Trace("~ParticipantTaggingAsync");
}

void ParticipantTaggingAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    Complete<ev::ParticipantTaggingSettingChangesOperationCompletedEvent>(m_enable, reason,
                                                                          sipResult);
}

std::string ParticipantTaggingAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::ParticipantTaggingRequest request(SessionHelper::GetFocusURI(context), GetTarget(),
                                          m_enable);
    return request.ToString();
}

// ---- highlighting

SpeakerHighlightingAsync::SpeakerHighlightingAsync(std::shared_ptr<fsm::StateContextBase> context,
                                                   std::shared_ptr<Participant> participant,
                                                   bool enable)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant), kHighlightingFailed,
                                  &rq::SpeakerHighlightingRequest::Response::ToKDPRC),
      m_enable(enable) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace("%s. Established connection call ID = %s, EnableSpeakerHighlighting = %s",
                     "SpeakerHighlightingAsync", GetTarget().c_str(), OnOff(m_enable));
}

SpeakerHighlightingAsync::~SpeakerHighlightingAsync() {
    m_category.Trace("~SpeakerHighlightingAsync");
}

void SpeakerHighlightingAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    Complete<ev::SpeakerHighlightingSettingChangesOperationCompletedEvent>(m_enable, reason,
                                                                           sipResult);
}

std::string SpeakerHighlightingAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::SpeakerHighlightingRequest request(SessionHelper::GetFocusURI(context), GetTarget(),
                                           m_enable);
    return request.ToString();
}

// ---- click

ClickAsync::ClickAsync(std::shared_ptr<fsm::StateContextBase> context,
                       std::shared_ptr<Participant> participant, std::uint64_t x, std::uint64_t y,
                       std::uint64_t windowWidth, std::uint64_t windowHeight)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant), kClickFailed,
                                  &rq::ClickRequest::Response::ToKDPRC),
      m_x(x),
      m_y(y),
      m_windowWidth(windowWidth),
      m_windowHeight(windowHeight) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace(
        "%s. Established connection call ID = %s, x = %d, y = %d, width = %d, "
        "height = %d",
        "ClickAsync", GetTarget().c_str(), static_cast<int>(m_x), static_cast<int>(m_y),
        static_cast<int>(m_windowWidth), static_cast<int>(m_windowHeight));
}

ClickAsync::~ClickAsync() {
    m_category.Trace("~ClickAsync");
}

void ClickAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    Complete<ev::ParticipantClickOperationCompletedEvent>(
        static_cast<long>(m_x), static_cast<long>(m_y), static_cast<long>(m_windowWidth),
        static_cast<long>(m_windowHeight), reason, sipResult);
}

std::string ClickAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::ClickRequest request(SessionHelper::GetFocusURI(context), GetTarget(), m_x, m_y,
                             m_windowWidth, m_windowHeight);
    return request.ToString();
}

// ---- language

SetLanguageAsync::SetLanguageAsync(std::shared_ptr<fsm::StateContextBase> context,
                                   std::shared_ptr<Participant> participant,
                                   std::optional<std::string> speaking,
                                   std::optional<std::string> translation,
                                   std::optional<std::string> transcription)
    : ParticipantCommandBaseAsync(std::move(context), std::move(participant),
                                  rq::kSetLanguageFailed,
                                  &rq::SetLanguageRequest::Response::to_KDPRC),
      m_speaking(std::move(speaking)),
      m_translation(std::move(translation)),
      m_transcription(std::move(transcription)) {
    SetTarget(ConnectionCallID(GetParticipant()));
    m_category.Trace("%s. Established connection call ID = %s", "SetLanguageAsync",
                     GetTarget().c_str());
}

SetLanguageAsync::~SetLanguageAsync() {
    m_category.Trace("~SetLanguageAsync");
}

void SetLanguageAsync::OnComplete(KDParticipantReasonCode reason, long sipResult) {
    Complete<ev::ParticipantSetLanguageOperationCompletedEvent>(m_speaking, m_translation,
                                                                m_transcription, reason, sipResult);
}

std::string SetLanguageAsync::OnBuildRequest(
    const std::shared_ptr<fsm::StateContextBase>& context) const {
    rq::SetLanguageRequest request(SessionHelper::GetFocusURI(context), GetTarget(), m_speaking,
                                   m_translation, m_transcription);
    return request.ToString();
}

}  // namespace conference::participant::csta
