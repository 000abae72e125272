#pragma once

// The requests on one participant of a CSTA conference. Each answer reader
// gives 0 for its answer, the mapped reason of a CSTA error, 3 for another
// answer and the request's own failure code for a text that does not parse.
#include <string>

#include "conference/csta/requests/CSTARequest.h"

namespace conference::csta::requests {

// "MakeCall": the conference calls a participant (failure code 2).
class MakeCallRequest : public CSTARequest {
public:
    MakeCallRequest(std::string callingDevice, std::string calledNumber, std::string initiator,
                    std::string participantId);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDParticipantReasonCode ToKDPRC(const std::string& text);
    };

private:
    std::string m_callingDevice;
    std::string m_calledNumber;
    std::string m_initiator;
    std::string m_participantId;
};

// "ClearConnection": hangs a participant up (6). The device is kept, not
// written: the call identifier names the connection.
class ClearConnectionRequest : public CSTARequest {
public:
    ClearConnectionRequest(std::string device, std::string callId, std::string initiator);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDParticipantReasonCode ToKDPRC(const std::string& text);
    };

private:
    std::string m_device;
    std::string m_callId;
    std::string m_initiator;
};

// "HoldCall" (7).
class HoldCallRequest : public CSTARequest {
public:
    HoldCallRequest(std::string device, std::string callId);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDParticipantReasonCode ToKDPRC(const std::string& text);
    };

private:
    std::string m_device;
    std::string m_callId;
};

// "RetrieveCall" (8).
class RetrieveCallRequest : public CSTARequest {
public:
    RetrieveCallRequest(std::string device, std::string callId);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDParticipantReasonCode ToKDPRC(const std::string& text);
    };

private:
    std::string m_device;
    std::string m_callId;
};

// "SetSpeakerMute": mutes one participant (apparatus = its call ID) or all
// ("0"). Failure code 9; as conference control 2 for another answer, 1
// unreadable.
class SetSpeakerMuteRequest : public CSTARequest {
public:
    SetSpeakerMuteRequest(std::string device, std::string auditoryApparatus, bool muteOn);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDParticipantReasonCode ToKDPRC(const std::string& text);
        static KDConferenceControlReasonCode ToKDCCLRC(const std::string& text);
    };

private:
    std::string m_device;
    std::string m_auditoryApparatus;
    bool m_muteOn;
};

// The 2014 extension "HideSelfRequest" (14).
class HideSelfRequest : public CSTARequest {
public:
    HideSelfRequest(std::string conferenceId, std::string callId, bool hide);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDParticipantReasonCode ToKDPRC(const std::string& text);
    };

private:
    std::string m_conferenceId;
    std::string m_callId;
    bool m_hide;
};

// The 2014 extension "StartVideoBroadcastRequest" (16).
class StartVideoBroadcastRequest : public CSTARequest {
public:
    StartVideoBroadcastRequest(std::string conferenceId, std::string callId);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDParticipantReasonCode ToKDPRC(const std::string& text);
    };

private:
    std::string m_conferenceId;
    std::string m_callId;
};

// The 2014 extension "StopVideoBroadcastRequest" (17).
class StopVideoBroadcastRequest : public CSTARequest {
public:
    explicit StopVideoBroadcastRequest(std::string conferenceId);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDParticipantReasonCode ToKDPRC(const std::string& text);
    };

private:
    std::string m_conferenceId;
};

}  // namespace conference::csta::requests
