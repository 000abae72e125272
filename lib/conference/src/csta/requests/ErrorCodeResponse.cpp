#include "conference/csta/requests/ErrorCodeResponse.h"

#include "CstaDocuments.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"

namespace conference::csta::requests {

namespace {

// Positions in the ECMA-323 edition 5 error enumerations.
enum OperationError : int {
    kInvalidParameterValue = 4,
    kInvalidMonitorCrossRefId = 39,
    kInvalidCallId = 70,
    kInvalidDeviceId = 76,
    kInvalidCalledDeviceId = 78,
    kInvalidCallingDeviceId = 79,
    kPrivilegeViolationSpecifiedDevice = 125,
    kServiceNotSupported = 152,
};
constexpr int kInvalidDeviceState = 2;

template <class Code, class Map>
Code Read(const char* function, const std::string& text, Map map) {
    try {
        return map(detail::Answer(text));
    } catch (const xmlbeansxx::BeansException& e) {
        detail::Log().Error("%s: %s", function, e.what());
        return static_cast<Code>(1);
    }
}

}  // namespace

bool ErrorCodeResponse::Is(const std::string& text) {
    return detail::RootIs(text, "CSTAErrorCode");
}

KDConferenceConnectionReasonCode ErrorCodeResponse::ToKDCCRC(const std::string& text) {
    return Read<KDConferenceConnectionReasonCode>("ToKDCCRC", text, &detail::ErrorToKDCCRC);
}

KDParticipantReasonCode ErrorCodeResponse::ToKDPRC(const std::string& text) {
    return Read<KDParticipantReasonCode>("ToKDPRC", text, &detail::ErrorToKDPRC);
}

KDConferenceControlReasonCode ErrorCodeResponse::ToKDCCLRC(const std::string& text) {
    return Read<KDConferenceControlReasonCode>("ToKDCCLRC", text, &detail::ErrorToKDCCLRC);
}

KDConferenceConnectionReasonCode ErrorCodeResponse::operation_errors_to_KDCCRC(int value) {
    switch (value) {
        case kInvalidMonitorCrossRefId: return KDCCRC_InvalidMonitorCrossRefId;
        case kInvalidCallId: return KDCCRC_InvalidCallId;
        case kInvalidDeviceId: return KDCCRC_InvalidDeviceId;
        case kInvalidCalledDeviceId: return KDCCRC_InvalidCalledDeviceId;
        case kInvalidCallingDeviceId: return KDCCRC_InvalidCallingDeviceId;
        case kPrivilegeViolationSpecifiedDevice: return KDCCRC_PrivilegeViolationSpecifiedDevice;
        case kServiceNotSupported: return KDCCRC_ServiceNotSupported;
        default: return KDCCRC_Err;  // invalidParameterValue too
    }
}

KDConferenceConnectionReasonCode ErrorCodeResponse::state_incompatibility_errors_to_KDCCRC(
    int value) {
    return value == kInvalidDeviceState ? KDCCRC_InvalidDeviceState : KDCCRC_Err;
}

KDParticipantReasonCode ErrorCodeResponse::operation_errors_to_KDPRC(int value) {
    switch (value) {
        case kInvalidParameterValue: return KDPRC_InvalidParameterValue;
        case kInvalidMonitorCrossRefId: return KDPRC_InvalidMonitorCrossRefId;
        case kInvalidCallId: return KDPRC_InvalidCallId;
        case kInvalidDeviceId: return KDPRC_InvalidDeviceId;
        case kInvalidCalledDeviceId: return KDPRC_InvalidCalledDeviceId;
        case kInvalidCallingDeviceId: return KDPRC_InvalidCallingDeviceId;
        case kPrivilegeViolationSpecifiedDevice: return KDPRC_PrivilegeViolationSpecifiedDevice;
        case kServiceNotSupported: return KDPRC_ServiceNotSupported;
        default: return KDPRC_Err;
    }
}

KDParticipantReasonCode ErrorCodeResponse::state_incompatibility_errors_to_KDPRC(int value) {
    return value == kInvalidDeviceState ? KDPRC_InvalidDeviceState : KDPRC_Err;
}

KDConferenceControlReasonCode ErrorCodeResponse::operation_errors_to_KDCCLRC(int value) {
    switch (value) {
        case kInvalidParameterValue: return KDCCLRC_InvalidParameterValue;
        case kInvalidMonitorCrossRefId: return KDCCLRC_InvalidMonitorCrossRefId;
        case kInvalidCallId: return KDCCLRC_InvalidCallId;
        case kInvalidDeviceId: return KDCCLRC_InvalidDeviceId;
        case kInvalidCalledDeviceId: return KDCCLRC_InvalidCalledDeviceId;
        case kInvalidCallingDeviceId: return KDCCLRC_InvalidCallingDeviceId;
        case kPrivilegeViolationSpecifiedDevice: return KDCCLRC_PrivilegeViolationSpecifiedDevice;
        case kServiceNotSupported: return KDCCLRC_ServiceNotSupported;
        default: return KDCCLRC_Err;
    }
}

KDConferenceControlReasonCode ErrorCodeResponse::state_incompatibility_errors_to_KDCCLRC(
    int value) {
    return value == kInvalidDeviceState ? KDCCLRC_InvalidDeviceState : KDCCLRC_Err;
}

}  // namespace conference::csta::requests
