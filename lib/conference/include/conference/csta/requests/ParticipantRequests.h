#pragma once

// The requests on one participant of a CSTA conference, with the failure
// code each answer reader gives for a text that does not parse.
#include <string>

#include "conference/csta/requests/AnswerReaders.h"
#include "conference/csta/requests/CSTARequest.h"

namespace conference::csta::requests {

inline constexpr char kMakeCallResponse[] = "MakeCallResponse";
inline constexpr char kClearConnectionResponse[] = "ClearConnectionResponse";
inline constexpr char kHoldCallResponse[] = "HoldCallResponse";
inline constexpr char kRetrieveCallResponse[] = "RetrieveCallResponse";
inline constexpr char kSetSpeakerMuteResponse[] = "SetSpeakerMuteResponse";
inline constexpr char kHideSelfResponse[] = "HideSelfResponse";
inline constexpr char kStartVideoBroadcastResponse[] = "StartVideoBroadcastResponse";
inline constexpr char kStopVideoBroadcastResponse[] = "StopVideoBroadcastResponse";

// "MakeCall": the conference calls a participant (2).
class MakeCallRequest : public CSTARequest {
public:
    MakeCallRequest(std::string callingDevice, std::string calledNumber, std::string initiator,
                    std::string participantId);
    void Build() override;

    struct Response
        : ParticipantAnswer<kMakeCallResponse, KDPRC_Err_ParticipantInvitationFailed> {};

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

    struct Response
        : ParticipantAnswer<kClearConnectionResponse, KDPRC_Err_HangupParticipantFailed> {};

private:
    std::string m_device;
    std::string m_callId;
    std::string m_initiator;
};

// A request on a call that names it by its identifier alone; the device is
// kept, not written.
class CallRequest : public CSTARequest {
protected:
    CallRequest(std::string device, std::string callId);

    std::string m_device;
    std::string m_callId;
};

// "HoldCall" (7).
class HoldCallRequest : public CallRequest {
public:
    HoldCallRequest(std::string device, std::string callId);
    void Build() override;

    struct Response : ParticipantAnswer<kHoldCallResponse, KDPRC_Err_HoldParticipantFailed> {};
};

// "RetrieveCall" (8).
class RetrieveCallRequest : public CallRequest {
public:
    RetrieveCallRequest(std::string device, std::string callId);
    void Build() override;

    struct Response
        : ParticipantAnswer<kRetrieveCallResponse, KDPRC_Err_ResumeParticipantFailed> {};
};

// "SetSpeakerMute": mutes one participant (apparatus = its call ID) or all
// ("0"); 9, and as conference control 1.
class SetSpeakerMuteRequest : public CSTARequest {
public:
    SetSpeakerMuteRequest(std::string device, std::string auditoryApparatus, bool muteOn);
    void Build() override;

    struct Response
        : ParticipantAndControlAnswer<kSetSpeakerMuteResponse, KDPRC_Err_MuteParticipantFailed> {};

private:
    std::string m_device;
    std::string m_auditoryApparatus;
    bool m_muteOn;
};

// The 2014 extension "HideSelfRequest" (14).
class HideSelfRequest : public ConferenceCallRequest {
public:
    HideSelfRequest(std::string conferenceId, std::string callId, bool hide);
    void Build() override;

    struct Response : ParticipantAnswer<kHideSelfResponse, KDPRC_Err_HideSelfVideoFailed> {};

private:
    bool m_hide;
};

// The 2014 extension "StartVideoBroadcastRequest" (16).
class StartVideoBroadcastRequest : public ConferenceCallRequest {
public:
    StartVideoBroadcastRequest(std::string conferenceId, std::string callId);
    void Build() override;

    struct Response
        : ParticipantAnswer<kStartVideoBroadcastResponse, KDPRC_Err_StartVideoBroadcastFailed> {};
};

// The 2014 extension "StopVideoBroadcastRequest" (17), about the whole
// conference.
class StopVideoBroadcastRequest : public CSTARequest {
public:
    explicit StopVideoBroadcastRequest(std::string conferenceId);
    void Build() override;

    struct Response
        : ParticipantAnswer<kStopVideoBroadcastResponse, KDPRC_Err_StopVideoBroadcastFailed> {};

private:
    std::string m_conferenceId;
};

}  // namespace conference::csta::requests
