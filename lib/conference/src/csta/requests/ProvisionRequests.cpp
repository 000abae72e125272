#include "conference/csta/requests/ProvisionRequests.h"

#include <utility>

#include "CstaDocuments.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/Walker.h"

namespace conference::csta::requests {

using detail::Answer;
namespace ed5 = detail::ed5;

namespace {

struct StatusCodes {
    KDConferenceConnectionReasonCode kdccrc;
    KDNewConferenceAllowedReasonCode kdncarc;
};

// By the position of "systemStatus"; -1 (another value) gives the errors.
StatusCodes ForStatus(int status) {
    switch (status) {
        case 0: return {KDCCRC_SystemStatusIsDisabled, KDNCARC_SystemStatusIsDisabled};
        case 1:
            return {KDCCRC_SystemStatusIsPartiallyDisabled,
                    KDNCARC_SystemStatusIsPartiallyDisabled};
        case 3: return {KDCCRC_SystemStatusIsInitializing, KDNCARC_SystemStatusIsInitializing};
        case 4: return {KDCCRC_SystemStatusIsMessagesLost, KDNCARC_SystemStatusIsMessagesLost};
        case 6:
            return {KDCCRC_SystemStatusIsOverloadImminent, KDNCARC_SystemStatusIsOverloadImminent};
        case 7:
            return {KDCCRC_SystemStatusIsOverloadReached, KDNCARC_SystemStatusIsOverloadReached};
        case 2:  // enabled
        case 5:  // normal
        case 8:  // overloadRelieved
            return {KDCCRC_Success, KDNCARC_Success};
        default: return {KDCCRC_Err, KDNCARC_Err};
    }
}

template <class Code>
Code ReadStatus(const char* reader, const std::string& text, Code StatusCodes::*field, Code absent,
                Code failure) {
    try {
        const Answer answer(text);
        if (!answer.RootIs("RequestSystemStatusResponse")) {
            return absent;
        }
        const ed5::RequestSystemStatusResponseDocument_RequestSystemStatusResponse response(
            answer.Root());
        return ForStatus(response.getSystemStatus()).*field;
    } catch (const xmlbeansxx::BeansException& e) {
        detail::Log().Error("%s: Failed to deserialize: %s", reader, e.what());
        return failure;
    }
}

// Whether list names the service: its element is there, whatever it holds.
bool Listed(const xmlbeansxx::XmlObject& list, const xmlbeansxx::QName& service) {
    return list.hasContents() && !xmlbeansxx::Walker::getElemArray(list, service).empty();
}

// 0 for an absent or empty acknowledgement element, 1 for false, 2 for true.
int Digit(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    return xmlbeansxx::XmlBoolean(text).getBooleanValue() ? 2 : 1;
}

}  // namespace

void SystemStatusRequest::Build() {
    detail::BuildWith(m_text, [] {
        ed5::RequestSystemStatusDocument document;
        document.setRequestSystemStatus(ed5::RequestSystemStatusDocument_RequestSystemStatus());
        return document;
    });
}

bool SystemStatusRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "RequestSystemStatusResponse");
}

KDConferenceConnectionReasonCode SystemStatusRequest::Response::ToKDCCRC(const std::string& text) {
    return ReadStatus("ToKDCCRC", text, &StatusCodes::kdccrc, KDCCRC_Err_UnexpectedResponse,
                      KDCCRC_Err);
}

KDNewConferenceAllowedReasonCode SystemStatusRequest::Response::ToKDNCARC(
    const std::string& text) {
    return ReadStatus("ToKDNCARC", text, &StatusCodes::kdncarc, KDNCARC_Err_UnexpectedResponse,
                      KDNCARC_Err);
}

void CSTAFeaturesRequest::Build() {
    detail::BuildWith(m_text, [] {
        ed5::GetCSTAFeaturesDocument document;
        document.setGetCSTAFeatures(ed5::GetCSTAFeaturesDocument_GetCSTAFeatures());
        return document;
    });
}

bool CSTAFeaturesRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "GetCSTAFeaturesResponse");
}

KDConferenceConnectionReasonCode CSTAFeaturesRequest::Response::GetSupportedFeatures(
    const std::string& text, responses::SupportedFeatures& features) {
    try {
        const Answer answer(text);
        if (detail::IsError(answer)) {
            return detail::ErrorToKDCCRC(answer);
        }
        if (!answer.RootIs("GetCSTAFeaturesResponse")) {
            return KDCCRC_Err_UnexpectedResponse;
        }
        const ed5::SupportedServices services =
            ed5::GetCSTAFeaturesResponseDocument_GetCSTAFeaturesResponse(answer.Root())
                .getSupportedServices();
        const ed5::CallControlServList calls = services.getCallControlServList();
        const ed5::PhysDevServList devices = services.getPhysDevServList();
        using CallNames = ed5::CallControlServList::Names;
        using DeviceNames = ed5::PhysDevServList::Names;

        features.holdCall = Listed(calls, CallNames::HoldCall);
        features.retrieveCall = Listed(calls, CallNames::RetrieveCall);
        features.clearConnection = Listed(calls, CallNames::ClearConnection);

        if (!Listed(devices, DeviceNames::SetMicrophoneMute)) {
            const bool speakerMute = Listed(devices, DeviceNames::SetSpeakerMute);
            features.muteParticipant = speakerMute;
            features.unmuteParticipant = speakerMute;
            features.muteAll = speakerMute;
            features.unmuteAll = speakerMute;
        } else {
            const ed5::ServiceCaps caps = devices.getSetMicrophoneMute();
            const int n = Digit(caps.getAckModelMultiStep()) * 9 +
                          Digit(caps.getPrivateDataInAck()) * 3 + Digit(caps.getPrivateData());
            features.muteParticipant = (n & 1) == 0;
            features.unmuteParticipant = (n & 2) == 0;
            features.muteAll = (n & 4) == 0;
            features.unmuteAll = (n & 8) == 0;
        }

        features.monitorStop =
            Listed(services.getMonitoringServList(), ed5::MonitoringServList::Names::MonitorStop);
        features.conferenceLock =
            Listed(services.getLogicalServList(), ed5::LogicalServList::Names::SetDoNotDisturb);
        features.makeCall = Listed(calls, CallNames::MakeCall);
        const bool display =
            Listed(devices, DeviceNames::GetDisplay) && Listed(devices, DeviceNames::SetDisplay);
        features.videoLayout = display;
        features.videoLayoutPane = display;
        return KDCCRC_Success;
    } catch (const xmlbeansxx::BeansException& e) {
        detail::Log().Error("%s: Failed to deserialize: %s", "GetSupportedFeatures", e.what());
        return KDCCRC_Err;
    }
}

MakeConnectionRequest::MakeConnectionRequest(std::string initiatingDevice, std::string initiator,
                                             unsigned long maxDevices)
    : m_initiatingDevice(std::move(initiatingDevice)),
      m_initiator(std::move(initiator)),
      m_maxDevices(maxDevices) {}

void MakeConnectionRequest::Build() {
    detail::BuildWith(m_text, [this] {
        ed5::MakeConnectionDocument_MakeConnection request;
        request.setInitiatingDevice(detail::Device(m_initiatingDevice))
            .setCorrelatorData(detail::Correlator(m_initiator, nullptr, nullptr))
            .setAutoOriginate(ed5::AutoOriginate::Enum::EV_DO_NOT_PROMPT)
            .setMaxDevices(m_maxDevices);
        ed5::MakeConnectionDocument document;
        document.setMakeConnection(request);
        return document;
    });
}

bool MakeConnectionRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "MakeConnectionResponse");
}

KDConferenceConnectionReasonCode MakeConnectionRequest::Response::GetFocusURI(
    const std::string& text, std::string& uri) {
    try {
        const Answer answer(text);
        if (detail::IsError(answer)) {
            return detail::ErrorToKDCCRC(answer);
        }
        if (!answer.RootIs("MakeConnectionResponse")) {
            return KDCCRC_Err_UnexpectedResponse;
        }
        uri = ed5::MakeConnectionResponseDocument_MakeConnectionResponse(answer.Root())
                  .getInitiatingDevice()
                  .getDeviceID();
        return KDCCRC_Success;
    } catch (const xmlbeansxx::BeansException& e) {
        detail::Log().Error("%s: Failed to deserialize: %s", "GetFocusURI", e.what());
        return KDCCRC_Err;
    }
}

MonitorStartRequest::MonitorStartRequest(std::string device) : m_device(std::move(device)) {}

void MonitorStartRequest::Build() {
    detail::BuildWith(m_text, [this] {
        ed5::MonitorObject object;
        object.setDeviceObject(detail::Device(m_device));
        ed5::MonitorStartDocument_MonitorStart request;
        request.setMonitorObject(object);
        ed5::MonitorStartDocument document;
        document.setMonitorStart(request);
        return document;
    });
}

bool MonitorStartRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "MonitorStartResponse");
}

KDConferenceConnectionReasonCode MonitorStartRequest::Response::GetMonitorCrossRefID(
    const std::string& text, std::string& id) {
    try {
        const Answer answer(text);
        if (detail::IsError(answer)) {
            return detail::ErrorToKDCCRC(answer);
        }
        if (!answer.RootIs("MonitorStartResponse")) {
            return KDCCRC_Err_UnexpectedResponse;
        }
        id = ed5::MonitorStartResponseDocument_MonitorStartResponse(answer.Root())
                 .getMonitorCrossRefID();
        return KDCCRC_Success;
    } catch (const xmlbeansxx::BeansException& e) {
        detail::Log().Error("%s: Failed to deserialize: %s", "GetMonitorCrossRefID", e.what());
        return KDCCRC_Err;
    }
}

MonitorStopRequest::MonitorStopRequest(std::string monitorCrossRefId)
    : m_monitorCrossRefId(std::move(monitorCrossRefId)) {}

void MonitorStopRequest::Build() {
    detail::BuildWith(m_text, [this] {
        ed5::MonitorStopDocument_MonitorStop request;
        request.setMonitorCrossRefID(m_monitorCrossRefId);
        ed5::MonitorStopDocument document;
        document.setMonitorStop(request);
        return document;
    });
}

bool MonitorStopRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "MonitorStopResponse");
}

KDConferenceConnectionReasonCode MonitorStopRequest::Response::ToKDCCRC(const std::string& text) {
    try {
        const Answer answer(text);
        if (detail::IsError(answer)) {
            return detail::ErrorToKDCCRC(answer);
        }
        return answer.RootIs("MonitorStopResponse") ? KDCCRC_Success
                                                    : KDCCRC_Err_UnexpectedResponse;
    } catch (const xmlbeansxx::BeansException& e) {
        detail::Log().Error("%s: Failed to deserialize: %s", "ToKDCCRC", e.what());
        return KDCCRC_Err;
    }
}

}  // namespace conference::csta::requests
