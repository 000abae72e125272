#pragma once

// The state of a conference, why it changed, the outcome of a conference
// control operation and the video layout mode, with their texts. The values
// cross to the application unchanged; 0 is success in every reason code.

#include <cstdint>

#include "conference/Enum.h"

enum KDConferenceConnectionState : std::int32_t {
    KDCCS_Invalid = 0,
    KDCCS_InitializationPending = 1,
    KDCCS_Initializing = 2,
    KDCCS_AcceptPending = 3,
    KDCCS_Accepting = 4,
    KDCCS_Connecting = 5,
    KDCCS_Active = 6,
    KDCCS_Finished = 7,
};

enum KDConferenceConnectionReasonCode : std::int32_t {
    // The engine's own results.
    KDCCRC_Success = 0,
    KDCCRC_Err = 1,
    KDCCRC_Err_IncomingInviteAcceptFailed = 2,
    KDCCRC_Err_AddUserFailed = 3,
    KDCCRC_Err_ConferenceInfoSubscriptionFailed = 4,
    KDCCRC_Err_OutgoingCallFailed = 5,
    KDCCRC_Err_CallLocalHoldFailedDuringDualTransfer = 6,
    KDCCRC_Err_ObtainingConferenceProvisioningDataFailed = 7,
    KDCCRC_Err_ParticipantInvitationFailedDuringDualTransfer = 8,
    KDCCRC_Err_HWNotInitOrFailedDuringMakingConferenceCall = 9,
    KDCCRC_Err_Unauthorized = 10,
    KDCCRC_Err_IncomingInviteCanceled = 11,
    KDCCRC_Err_SystemRequestFailed = 12,
    KDCCRC_Err_GetCSTAFeaturesFailed = 13,
    KDCCRC_Err_MakeConnectionFailed = 14,
    KDCCRC_Err_MonitorStartFailed = 15,
    KDCCRC_Err_MonitorStopFailed = 16,
    KDCCRC_Err_CreatingCSTASessionForCallFailed = 17,
    KDCCRC_Err_CallAnswerFailed = 18,
    KDCCRC_Err_UnexpectedResponse = 19,
    KDCCRC_Err_ConnectingToConferenceFailed = 20,
    KDCCRC_ForceDisconnect = 21,
    KDCCRC_Err_InvalidCallState = 22,
    KDCCRC_ConferenceDoesntExist = 23,
    KDCCRC_Forbidden = 24,
    // Failures a focus reports for a conference request; 204 has no name.
    KDCCRC_AnonymousUsersNotAllowed = 200,
    KDCCRC_ConferenceExistsAlready = 201,
    KDCCRC_EntitySettingsTooLarge = 202,
    KDCCRC_FederatedUsersNotAllowed = 203,
    KDCCRC_InvalidAdmissionPolicy = 205,
    KDCCRC_InvalidEncryptionKeyUsed = 206,
    KDCCRC_InvalidConferenceId = 207,
    KDCCRC_InvalidExpiryTime = 208,
    KDCCRC_InvalidPasscode = 209,
    KDCCRC_InvalidRole = 210,
    KDCCRC_InvalidUserEntity = 211,
    KDCCRC_MaxMeetingSizeExceeded = 212,
    KDCCRC_McuTypeNotAvailable = 213,
    KDCCRC_MaxConferencesExceeded = 214,
    KDCCRC_NotificationDataTooLarge = 215,
    KDCCRC_OrganizerRoamingDataTooLarge = 216,
    KDCCRC_InvalidVersion = 217,
    KDCCRC_ActiveMediaDeletionForbidden = 218,
    KDCCRC_OtherFailure = 219,
    KDCCRC_PstnBridgeNotEnabled = 220,
    // System statuses and CSTA errors.
    KDCCRC_SystemStatusIsDisabled = 400,
    KDCCRC_SystemStatusIsPartiallyDisabled = 401,
    KDCCRC_SystemStatusIsInitializing = 402,
    KDCCRC_SystemStatusIsMessagesLost = 403,
    KDCCRC_SystemStatusIsOverloadImminent = 404,
    KDCCRC_SystemStatusIsOverloadReached = 405,
    KDCCRC_ServiceNotSupported = 406,
    KDCCRC_InvalidDeviceId = 407,
    KDCCRC_InvalidDeviceState = 408,
    KDCCRC_PrivilegeViolationSpecifiedDevice = 409,
    KDCCRC_InvalidMonitorCrossRefId = 410,
    KDCCRC_InvalidCallId = 411,
    KDCCRC_InvalidCalledDeviceId = 412,
    KDCCRC_InvalidCallingDeviceId = 413,
};

enum KDConferenceControlReasonCode : std::int32_t {
    KDCCLRC_Success = 0,
    KDCCLRC_Err = 1,
    KDCCLRC_Err_UnexpectedResponse = 2,
    KDCCLRC_Err_Unauthorized = 3,
    KDCCLRC_OtherFailure = 200,
    KDCCLRC_ConferenceDoesntExist = 201,
    KDCCLRC_InvalidDeviceState = 400,
    KDCCLRC_InvalidDeviceId = 401,
    KDCCLRC_InvalidCallId = 402,
    KDCCLRC_InvalidCalledDeviceId = 403,
    KDCCLRC_InvalidCallingDeviceId = 404,
    KDCCLRC_InvalidMonitorCrossRefId = 405,
    KDCCLRC_ServiceNotSupported = 406,
    KDCCLRC_PrivilegeViolationSpecifiedDevice = 407,
    KDCCLRC_InvalidParameterValue = 408,
};

enum KDConferenceVideoLayoutMode : std::int32_t {
    KDCVLM_Auto = 0,
    KDCVLM_Custom = 1,
};

namespace conference {

// Every text is the enumerator's name, of static storage; a value without
// an enumerator gives "".

class ConnectionState {
public:
    static const char* ToString(KDConferenceConnectionState state);
};

class ConnectionReasonCode : public Enum<KDConferenceConnectionReasonCode> {
public:
    explicit ConnectionReasonCode(KDConferenceConnectionReasonCode value = KDCCRC_Success)
        : Enum(value) {}
    using Enum::operator=;
    const char* GetText() const override { return ToString(GetValue()); }
    static const char* ToString(KDConferenceConnectionReasonCode reason);
};

class ConferenceControlReasonCode : public Enum<KDConferenceControlReasonCode> {
public:
    explicit ConferenceControlReasonCode(KDConferenceControlReasonCode value = KDCCLRC_Success)
        : Enum(value) {}
    using Enum::operator=;
    const char* GetText() const override { return ToString(GetValue()); }
    static const char* ToString(KDConferenceControlReasonCode reason);
};

class ConferenceVideoLayoutMode : public Enum<KDConferenceVideoLayoutMode> {
public:
    explicit ConferenceVideoLayoutMode(KDConferenceVideoLayoutMode value = KDCVLM_Auto)
        : Enum(value) {}
    using Enum::operator=;
    const char* GetText() const override { return ToString(GetValue()); }
    static const char* ToString(KDConferenceVideoLayoutMode mode);
};

}  // namespace conference
