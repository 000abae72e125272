/*
 * Turns the values of four participant enums into C strings, with one switch for each enum. The
 * cases are built by ZOR_CONFERENCE_ENUM_CASE from the enumerator, and a return after the switch
 * covers a value that matches no case. The functions share no state and do not call one another,
 * so they can be used in any order.
 */
#include "conference/ParticipantTypes.h"

#include "EnumCase.h"

namespace conference::participant {

const char* State::ToString(KDParticipantState state) {
    // Without a default label, a compiler that warns about unhandled enumerators can point here
    // when the enum gains a value; a default would silence that warning.
    switch (state) {
        ZOR_CONFERENCE_ENUM_CASE(KDPS_Pending);
        ZOR_CONFERENCE_ENUM_CASE(KDPS_Connecting);
        ZOR_CONFERENCE_ENUM_CASE(KDPS_Connected);
        ZOR_CONFERENCE_ENUM_CASE(KDPS_Disconnecting);
        ZOR_CONFERENCE_ENUM_CASE(KDPS_Disconnected);
    }
    // Reached by a value outside the list, such as an integer cast to the enum; the caller gets a
    // literal here, not a null pointer.
    return "";
}

// Success and pending codes are listed alongside the errors, so a caller that wants to know
// whether something failed has to compare the enum value, not test for a returned string. The
// order of the cases has no effect, but a new reason code needs its own line or it ends at the
// final return.
const char* ReasonCode::ToString(KDParticipantReasonCode reason) {
    switch (reason) {
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Success);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_ParticipantInvitationFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_UnexpectedResponse);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_CallLocalHoldFailedDuringTransfer);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_Unauthorized);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_HangupParticipantFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_HoldParticipantFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_ResumeParticipantFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_MuteParticipantFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_CallTransferFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_CallDualTransferFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_Declined);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_ForceDisconnect);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_HideSelfVideoFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_ShowSelfVideoFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_StartVideoBroadcastFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_StopVideoBroadcastFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Err_ModifyVideoLayoutFailed);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_ConferenceDoesntExist);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_UserExistsAlready);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_UserDoesntExist);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_UserBusy);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_UserNotAnswered);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_UserDeclined);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_UserUnknown);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_OtherFailure);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_ConferenceFull);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_AlreadyGranted);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_IllegalConferenceState);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_EndpointDoesntExist);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_MediaExistsAlready);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Pending);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_ServiceNotSupported);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_InvalidDeviceId);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_InvalidDeviceState);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_PrivilegeViolationSpecifiedDevice);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_InvalidMonitorCrossRefId);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_InvalidCallId);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_InvalidCalledDeviceId);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_InvalidCallingDeviceId);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_Busy);
        ZOR_CONFERENCE_ENUM_CASE(KDPRC_InvalidParameterValue);
    }
    return "";
}

// Both visibilities are named explicitly, so an out-of-range value is not mistaken for either one.
const char* SelfVideoVisibility::ToString(KDParticipantSelfVideoVisibility visibility) {
    switch (visibility) {
        ZOR_CONFERENCE_ENUM_CASE(KDPSVV_Visible);
        ZOR_CONFERENCE_ENUM_CASE(KDPSVV_Invisible);
    }
    return "";
}

// As with the visibility, neither state serves as the fallback for an unlisted value.
const char* VideoBroadcastState::ToString(KDParticipantVideoBroadcastState state) {
    switch (state) {
        ZOR_CONFERENCE_ENUM_CASE(KDPVBS_Started);
        ZOR_CONFERENCE_ENUM_CASE(KDPVBS_Stopped);
    }
    return "";
}

}  // namespace conference::participant
