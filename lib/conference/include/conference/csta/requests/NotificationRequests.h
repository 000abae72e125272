#pragma once

// The private requests of the 2015 and 2016 vocabularies: notices of our
// mute, recording and languages, tagging, highlighting, clicks and the layout
// query, with the participant failure code of each for an answer that does
// not parse.
#include <cstdint>
#include <optional>
#include <string>

#include "conference/csta/requests/AnswerReaders.h"
#include "conference/csta/requests/CSTARequest.h"

namespace conference::csta::requests {

inline constexpr char kMuteNotificationResponse[] = "MuteNotificationResponse";
inline constexpr char kLocalRecordingNotificationResponse[] =
    "LocalRecordingNotificationResponse";
inline constexpr char kParticipantTaggingResponse[] = "ParticipantTaggingResponse";
inline constexpr char kActiveSpeakerHighlightResponse[] = "ActiveSpeakerHighlightResponse";
inline constexpr char kClickResponse[] = "ClickResponse";
inline constexpr char kSetLayout[] = "SetLayout";
inline constexpr char kSetLanguageResponse[] = "SetLanguageResponse";

// A notice whose answer cannot be read has not been taken.
inline constexpr auto kMuteNotificationFailed = static_cast<KDParticipantReasonCode>(20);
inline constexpr auto kLocalRecordingNotificationFailed =
    static_cast<KDParticipantReasonCode>(24);
inline constexpr auto kSetLanguageFailed = static_cast<KDParticipantReasonCode>(25);

// "MuteNotification" (2015); "audioMute" and "videoMute" only when given
// (20). With neither given nothing is written.
class MuteNotificationRequest : public ConferenceCallRequest {
public:
    MuteNotificationRequest(std::string conferenceId, std::string callId,
                            std::optional<bool> audioMute, std::optional<bool> videoMute);
    void Build() override;

    struct Response
        : ParticipantAndControlAnswer<kMuteNotificationResponse, kMuteNotificationFailed> {};

private:
    std::optional<bool> m_audioMute;
    std::optional<bool> m_videoMute;
};

// "LocalRecordingNotification" (2016) (24).
class LocalRecordingNotificationRequest : public ConferenceCallRequest {
public:
    LocalRecordingNotificationRequest(std::string conferenceId, std::string callId, bool active);
    void Build() override;

    struct Response {
        static bool is(const std::string& text);
        static KDParticipantReasonCode to_KDPRC(const std::string& text);
        static KDConferenceControlReasonCode to_KDCCLRC(const std::string& text);
    };

private:
    bool m_active;
};

// "ParticipantTaggingRequest" (2015) (1).
class ParticipantTaggingRequest : public ConferenceCallRequest {
public:
    ParticipantTaggingRequest(std::string conferenceId, std::string callId, bool enable);
    void Build() override;

    struct Response : ParticipantAndControlAnswer<kParticipantTaggingResponse, KDPRC_Err> {};

private:
    bool m_enable;
};

// "ActiveSpeakerHighlightRequest" (2016) (1).
class SpeakerHighlightingRequest : public ConferenceCallRequest {
public:
    SpeakerHighlightingRequest(std::string conferenceId, std::string callId, bool enable);
    void Build() override;

    struct Response : ParticipantAndControlAnswer<kActiveSpeakerHighlightResponse, KDPRC_Err> {};

private:
    bool m_enable;
};

// "ClickRequest" (2015): a point in a window of the given size (1).
class ClickRequest : public ConferenceCallRequest {
public:
    ClickRequest(std::string conferenceId, std::string callId, std::uint64_t x, std::uint64_t y,
                 std::uint64_t windowWidth, std::uint64_t windowHeight);
    void Build() override;

    struct Response : ParticipantAndControlAnswer<kClickResponse, KDPRC_Err> {};

private:
    std::uint64_t m_x;
    std::uint64_t m_y;
    std::uint64_t m_windowWidth;
    std::uint64_t m_windowHeight;
};

// "GetLayout" (2016), answered by a "SetLayout" document of any namespace.
class GetLayoutRequest : public ConferenceCallRequest {
public:
    GetLayoutRequest(std::string conferenceId, std::string callId, bool disableAutoLayout);
    void Build() override;

    struct Response : ControlAnswer<kSetLayout> {};

private:
    bool m_disableAutoLayout;
};

// "SetLanguage" (2016); each language only when given (25).
class SetLanguageRequest : public ConferenceCallRequest {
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
    std::optional<std::string> m_speaking;
    std::optional<std::string> m_translate;
    std::optional<std::string> m_transcription;
};

}  // namespace conference::csta::requests
