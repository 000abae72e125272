#include "conference/ConferenceTypes.h"

#include <cstdint>
#include <iterator>

#include "EnumCase.h"

namespace conference {

const char* ConnectionState::ToString(KDConferenceConnectionState state) {
    static constexpr const char* kTexts[] = {
        "KDCCS_Invalid",      "KDCCS_InitializationPending",
        "KDCCS_Initializing", "KDCCS_AcceptPending",
        "KDCCS_Accepting",    "KDCCS_Connecting",
        "KDCCS_Active",       "KDCCS_Finished",
    };
    const auto index = static_cast<std::uint32_t>(state);
    return index < std::size(kTexts) ? kTexts[index] : "";
}

const char* ConnectionReasonCode::ToString(KDConferenceConnectionReasonCode reason) {
    switch (reason) {
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Success);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_IncomingInviteAcceptFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_AddUserFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_ConferenceInfoSubscriptionFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_OutgoingCallFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_CallLocalHoldFailedDuringDualTransfer);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_ObtainingConferenceProvisioningDataFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_ParticipantInvitationFailedDuringDualTransfer);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_HWNotInitOrFailedDuringMakingConferenceCall);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_Unauthorized);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_IncomingInviteCanceled);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_SystemRequestFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_GetCSTAFeaturesFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_MakeConnectionFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_MonitorStartFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_MonitorStopFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_CreatingCSTASessionForCallFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_CallAnswerFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_UnexpectedResponse);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_ConnectingToConferenceFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_ForceDisconnect);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Err_InvalidCallState);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_ConferenceDoesntExist);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_Forbidden);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_AnonymousUsersNotAllowed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_ConferenceExistsAlready);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_EntitySettingsTooLarge);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_FederatedUsersNotAllowed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidAdmissionPolicy);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidEncryptionKeyUsed);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidConferenceId);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidExpiryTime);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidPasscode);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidRole);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidUserEntity);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_MaxMeetingSizeExceeded);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_McuTypeNotAvailable);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_MaxConferencesExceeded);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_NotificationDataTooLarge);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_OrganizerRoamingDataTooLarge);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidVersion);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_ActiveMediaDeletionForbidden);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_OtherFailure);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_PstnBridgeNotEnabled);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_SystemStatusIsDisabled);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_SystemStatusIsPartiallyDisabled);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_SystemStatusIsInitializing);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_SystemStatusIsMessagesLost);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_SystemStatusIsOverloadImminent);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_SystemStatusIsOverloadReached);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_ServiceNotSupported);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidDeviceId);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidDeviceState);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_PrivilegeViolationSpecifiedDevice);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidMonitorCrossRefId);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidCallId);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidCalledDeviceId);
        ZOR_CONFERENCE_ENUM_CASE(KDCCRC_InvalidCallingDeviceId);
    }
    return "";
}

const char* ConferenceControlReasonCode::ToString(KDConferenceControlReasonCode reason) {
    switch (reason) {
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_Success);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_Err);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_Err_UnexpectedResponse);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_Err_Unauthorized);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_OtherFailure);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_ConferenceDoesntExist);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_InvalidDeviceState);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_InvalidDeviceId);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_InvalidCallId);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_InvalidCalledDeviceId);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_InvalidCallingDeviceId);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_InvalidMonitorCrossRefId);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_ServiceNotSupported);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_PrivilegeViolationSpecifiedDevice);
        ZOR_CONFERENCE_ENUM_CASE(KDCCLRC_InvalidParameterValue);
    }
    return "";
}

const char* ConferenceVideoLayoutMode::ToString(KDConferenceVideoLayoutMode mode) {
    switch (mode) {
        ZOR_CONFERENCE_ENUM_CASE(KDCVLM_Auto);
        ZOR_CONFERENCE_ENUM_CASE(KDCVLM_Custom);
    }
    return "";
}

}  // namespace conference
