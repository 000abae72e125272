#pragma once

// The private requests of the 2015 and 2016 vocabularies: notices of our
// mute, recording and languages, tagging, highlighting, clicks and the layout
// query. Each writes "conferenceId" and "callId" first. Their readers give 0
// for the answer, the mapped reason of a CSTA error, 3 (participant) or 2
// (conference control) for another answer, and for a text that does not
// parse the request's failure code (participant) or 1 (conference control).
#include <cstdint>
#include <optional>
#include <string>

#include "conference/csta/requests/CSTARequest.h"

namespace conference::csta::requests {

// "MuteNotification" (2015); "audioMute" and "videoMute" only when given.
// Failure code 20.
class MuteNotificationRequest : public CSTARequest {
public:
    MuteNotificationRequest(std::string conferenceId, std::string callId,
                            std::optional<bool> audioMute, std::optional<bool> videoMute);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDParticipantReasonCode ToKDPRC(const std::string& text);
        static KDConferenceControlReasonCode ToKDCCLRC(const std::string& text);
    };

private:
    std::string m_conferenceId;
    std::string m_callId;
    std::optional<bool> m_audioMute;
    std::optional<bool> m_videoMute;
};

// "LocalRecordingNotification" (2016). Failure code 24.
class LocalRecordingNotificationRequest : public CSTARequest {
public:
    LocalRecordingNotificationRequest(std::string conferenceId, std::string callId, bool active);
    void Build() override;

    struct Response {
        static bool is(const std::string& text);
        static KDParticipantReasonCode to_KDPRC(const std::string& text);
        static KDConferenceControlReasonCode to_KDCCLRC(const std::string& text);
    };

private:
    std::string m_conferenceId;
    std::string m_callId;
    bool m_active;
};

// "ParticipantTaggingRequest" (2015). Failure code 1.
class ParticipantTaggingRequest : public CSTARequest {
public:
    ParticipantTaggingRequest(std::string conferenceId, std::string callId, bool enable);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDParticipantReasonCode ToKDPRC(const std::string& text);
        static KDConferenceControlReasonCode ToKDCCLRC(const std::string& text);
    };

private:
    std::string m_conferenceId;
    std::string m_callId;
    bool m_enable;
};

// "ActiveSpeakerHighlightRequest" (2016). Failure code 1.
class SpeakerHighlightingRequest : public CSTARequest {
public:
    SpeakerHighlightingRequest(std::string conferenceId, std::string callId, bool enable);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDParticipantReasonCode ToKDPRC(const std::string& text);
        static KDConferenceControlReasonCode ToKDCCLRC(const std::string& text);
    };

private:
    std::string m_conferenceId;
    std::string m_callId;
    bool m_enable;
};

// "ClickRequest" (2015): a point in a window of the given size. Failure
// code 1.
class ClickRequest : public CSTARequest {
public:
    ClickRequest(std::string conferenceId, std::string callId, std::uint64_t x, std::uint64_t y,
                 std::uint64_t windowWidth, std::uint64_t windowHeight);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDParticipantReasonCode ToKDPRC(const std::string& text);
        static KDConferenceControlReasonCode ToKDCCLRC(const std::string& text);
    };

private:
    std::string m_conferenceId;
    std::string m_callId;
    std::uint64_t m_x;
    std::uint64_t m_y;
    std::uint64_t m_windowWidth;
    std::uint64_t m_windowHeight;
};

// "GetLayout" (2016), answered by a "SetLayout" document.
class GetLayoutRequest : public CSTARequest {
public:
    GetLayoutRequest(std::string conferenceId, std::string callId, bool disableAutoLayout);
    void Build() override;

    struct Response {
        // True for a well-formed "SetLayout" of any namespace.
        static bool Is(const std::string& text);
        static KDConferenceControlReasonCode ToKDCCLRC(const std::string& text);
    };

private:
    std::string m_conferenceId;
    std::string m_callId;
    bool m_disableAutoLayout;
};

// "SetLanguage" (2016); each language only when given. Failure code 25.
class SetLanguageRequest : public CSTARequest {
public:
    SetLanguageRequest(std::string conferenceId, std::string callId,
                       std::optional<std::string> speaking, std::optional<std::string> translate,
                       std::optional<std::string> transcription);
    void Build() override;

    struct Response {
        static bool is(const std::string& text);
        static KDParticipantReasonCode to_KDPRC(const std::string& text);
    };

private:
    std::string m_conferenceId;
    std::string m_callId;
    std::optional<std::string> m_speaking;
    std::optional<std::string> m_translate;
    std::optional<std::string> m_transcription;
};

}  // namespace conference::csta::requests
