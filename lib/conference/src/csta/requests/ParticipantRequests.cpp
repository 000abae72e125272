#include "conference/csta/requests/ParticipantRequests.h"

#include <utility>

#include "CstaDocuments.h"
#include "zor/webapi/csta/CstaExt2014.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"

namespace conference::csta::requests {

namespace ed5 = detail::ed5;
namespace x2014 = com::zelvane::conference::cstaExt::x2014::NS;

namespace {

ed5::ConnectionID Connection(const std::string& callId) {
    ed5::ConnectionID connection;
    connection.setCallID(callId);
    return connection;
}

}  // namespace

MakeCallRequest::MakeCallRequest(std::string callingDevice, std::string calledNumber,
                                 std::string initiator, std::string participantId)
    : m_callingDevice(std::move(callingDevice)),
      m_calledNumber(std::move(calledNumber)),
      m_initiator(std::move(initiator)),
      m_participantId(std::move(participantId)) {}

void MakeCallRequest::Build() {
    detail::BuildWith(m_text, [this] {
        ed5::MakeCallDocument_MakeCall request;
        request.setCorrelatorData(
                   detail::Correlator(m_initiator, "InviteParticipant", &m_participantId))
            .setCallingDevice(detail::Device(m_callingDevice))
            .setCalledDirectoryNumber(detail::Device(m_calledNumber))
            .setAutoOriginate(ed5::AutoOriginate::Enum::EV_DO_NOT_PROMPT);
        ed5::MakeCallDocument document;
        document.setMakeCall(request);
        return document;
    });
}

bool MakeCallRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "MakeCallResponse");
}

KDParticipantReasonCode MakeCallRequest::Response::ToKDPRC(const std::string& text) {
    return detail::ReadKDPRC("ToKDPRC", text, "MakeCallResponse",
                             KDPRC_Err_ParticipantInvitationFailed);
}

ClearConnectionRequest::ClearConnectionRequest(std::string device, std::string callId,
                                               std::string initiator)
    : m_device(std::move(device)), m_callId(std::move(callId)), m_initiator(std::move(initiator)) {}

void ClearConnectionRequest::Build() {
    detail::BuildWith(m_text, [this] {
        ed5::ClearConnectionDocument_ClearConnection request;
        request.setConnectionToBeCleared(Connection(m_callId))
            .setCorrelatorData(detail::Correlator(m_initiator, "HangupParticipant", nullptr));
        ed5::ClearConnectionDocument document;
        document.setClearConnection(request);
        return document;
    });
}

bool ClearConnectionRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "ClearConnectionResponse");
}

KDParticipantReasonCode ClearConnectionRequest::Response::ToKDPRC(const std::string& text) {
    return detail::ReadKDPRC("ToKDPRC", text, "ClearConnectionResponse",
                             KDPRC_Err_HangupParticipantFailed);
}

HoldCallRequest::HoldCallRequest(std::string device, std::string callId)
    : m_device(std::move(device)), m_callId(std::move(callId)) {}

void HoldCallRequest::Build() {
    detail::BuildWith(m_text, [this] {
        ed5::HoldCallDocument_HoldCall request;
        request.setCallToBeHeld(Connection(m_callId));
        ed5::HoldCallDocument document;
        document.setHoldCall(request);
        return document;
    });
}

bool HoldCallRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "HoldCallResponse");
}

KDParticipantReasonCode HoldCallRequest::Response::ToKDPRC(const std::string& text) {
    return detail::ReadKDPRC("ToKDPRC", text, "HoldCallResponse", KDPRC_Err_HoldParticipantFailed);
}

RetrieveCallRequest::RetrieveCallRequest(std::string device, std::string callId)
    : m_device(std::move(device)), m_callId(std::move(callId)) {}

void RetrieveCallRequest::Build() {
    detail::BuildWith(m_text, [this] {
        ed5::RetrieveCallDocument_RetrieveCall request;
        request.setCallToBeRetrieved(Connection(m_callId));
        ed5::RetrieveCallDocument document;
        document.setRetrieveCall(request);
        return document;
    });
}

bool RetrieveCallRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "RetrieveCallResponse");
}

KDParticipantReasonCode RetrieveCallRequest::Response::ToKDPRC(const std::string& text) {
    return detail::ReadKDPRC("ToKDPRC", text, "RetrieveCallResponse",
                             KDPRC_Err_ResumeParticipantFailed);
}

SetSpeakerMuteRequest::SetSpeakerMuteRequest(std::string device, std::string auditoryApparatus,
                                             bool muteOn)
    : m_device(std::move(device)),
      m_auditoryApparatus(std::move(auditoryApparatus)),
      m_muteOn(muteOn) {}

void SetSpeakerMuteRequest::Build() {
    detail::BuildWith(m_text, [this] {
        ed5::SetSpeakerMuteDocument_SetSpeakerMute request;
        request.setDevice(detail::Device(m_device))
            .setAuditoryApparatus(m_auditoryApparatus)
            .setSpeakerMuteOn(m_muteOn);
        ed5::SetSpeakerMuteDocument document;
        document.setSetSpeakerMute(request);
        return document;
    });
}

bool SetSpeakerMuteRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "SetSpeakerMuteResponse");
}

KDParticipantReasonCode SetSpeakerMuteRequest::Response::ToKDPRC(const std::string& text) {
    return detail::ReadKDPRC("ToKDPRC", text, "SetSpeakerMuteResponse",
                             KDPRC_Err_MuteParticipantFailed);
}

KDConferenceControlReasonCode SetSpeakerMuteRequest::Response::ToKDCCLRC(const std::string& text) {
    return detail::ReadKDCCLRC("ToKDCCLRC", text, "SetSpeakerMuteResponse");
}

HideSelfRequest::HideSelfRequest(std::string conferenceId, std::string callId, bool hide)
    : m_conferenceId(std::move(conferenceId)), m_callId(std::move(callId)), m_hide(hide) {}

void HideSelfRequest::Build() {
    detail::BuildWith(m_text, [this] {
        x2014::HideSelfRequestDocument_HideSelfRequest request;
        request.setConferenceId(m_conferenceId).setCallId(m_callId).setHideSelf(m_hide);
        x2014::HideSelfRequestDocument document;
        document.setHideSelfRequest(request);
        return document;
    });
}

bool HideSelfRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "HideSelfResponse");
}

KDParticipantReasonCode HideSelfRequest::Response::ToKDPRC(const std::string& text) {
    return detail::ReadKDPRC("ToKDPRC", text, "HideSelfResponse", KDPRC_Err_HideSelfVideoFailed);
}

StartVideoBroadcastRequest::StartVideoBroadcastRequest(std::string conferenceId,
                                                       std::string callId)
    : m_conferenceId(std::move(conferenceId)), m_callId(std::move(callId)) {}

void StartVideoBroadcastRequest::Build() {
    detail::BuildWith(m_text, [this] {
        x2014::StartVideoBroadcastRequestDocument_StartVideoBroadcastRequest request;
        request.setConferenceId(m_conferenceId).setCallId(m_callId);
        x2014::StartVideoBroadcastRequestDocument document;
        document.setStartVideoBroadcastRequest(request);
        return document;
    });
}

bool StartVideoBroadcastRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "StartVideoBroadcastResponse");
}

KDParticipantReasonCode StartVideoBroadcastRequest::Response::ToKDPRC(const std::string& text) {
    return detail::ReadKDPRC("ToKDPRC", text, "StartVideoBroadcastResponse",
                             KDPRC_Err_StartVideoBroadcastFailed);
}

StopVideoBroadcastRequest::StopVideoBroadcastRequest(std::string conferenceId)
    : m_conferenceId(std::move(conferenceId)) {}

void StopVideoBroadcastRequest::Build() {
    detail::BuildWith(m_text, [this] {
        x2014::StopVideoBroadcastRequestDocument_StopVideoBroadcastRequest request;
        request.setConferenceId(m_conferenceId);
        x2014::StopVideoBroadcastRequestDocument document;
        document.setStopVideoBroadcastRequest(request);
        return document;
    });
}

bool StopVideoBroadcastRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "StopVideoBroadcastResponse");
}

KDParticipantReasonCode StopVideoBroadcastRequest::Response::ToKDPRC(const std::string& text) {
    return detail::ReadKDPRC("ToKDPRC", text, "StopVideoBroadcastResponse",
                             KDPRC_Err_StopVideoBroadcastFailed);
}

}  // namespace conference::csta::requests
