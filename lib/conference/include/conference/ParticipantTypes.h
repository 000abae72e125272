#pragma once

// The state of a participant, why it changed, its video broadcast state and
// its self-video visibility, with their texts.

#include <cstdint>

#include "conference/Enum.h"

enum KDParticipantState : std::int32_t {
    KDPS_Pending = 0,
    KDPS_Connecting = 1,
    KDPS_Connected = 2,
    KDPS_Disconnecting = 3,
    KDPS_Disconnected = 4,
};

enum KDParticipantReasonCode : std::int32_t {
    KDPRC_Success = 0,
    KDPRC_Err = 1,
    KDPRC_Err_ParticipantInvitationFailed = 2,
    KDPRC_Err_UnexpectedResponse = 3,
    KDPRC_Err_CallLocalHoldFailedDuringTransfer = 4,
    KDPRC_Err_Unauthorized = 5,
    KDPRC_Err_HangupParticipantFailed = 6,
    KDPRC_Err_HoldParticipantFailed = 7,
    KDPRC_Err_ResumeParticipantFailed = 8,
    KDPRC_Err_MuteParticipantFailed = 9,
    KDPRC_Err_CallTransferFailed = 10,
    KDPRC_Err_CallDualTransferFailed = 11,
    KDPRC_Err_Declined = 12,
    KDPRC_Err_ForceDisconnect = 13,
    KDPRC_Err_HideSelfVideoFailed = 14,
    KDPRC_Err_ShowSelfVideoFailed = 15,
    KDPRC_Err_StartVideoBroadcastFailed = 16,
    KDPRC_Err_StopVideoBroadcastFailed = 17,
    KDPRC_Err_ModifyVideoLayoutFailed = 18,
    KDPRC_ConferenceDoesntExist = 200,
    KDPRC_UserExistsAlready = 201,
    KDPRC_UserDoesntExist = 202,
    KDPRC_UserBusy = 203,
    KDPRC_UserNotAnswered = 204,
    KDPRC_UserDeclined = 205,
    KDPRC_UserUnknown = 206,
    KDPRC_OtherFailure = 207,
    KDPRC_ConferenceFull = 208,
    KDPRC_AlreadyGranted = 209,
    KDPRC_IllegalConferenceState = 210,
    KDPRC_EndpointDoesntExist = 211,
    KDPRC_MediaExistsAlready = 212,
    KDPRC_Pending = 213,
    KDPRC_ServiceNotSupported = 400,
    KDPRC_InvalidDeviceId = 401,
    KDPRC_InvalidDeviceState = 402,
    KDPRC_PrivilegeViolationSpecifiedDevice = 403,
    KDPRC_InvalidMonitorCrossRefId = 404,
    KDPRC_InvalidCallId = 405,
    KDPRC_InvalidCalledDeviceId = 406,
    KDPRC_InvalidCallingDeviceId = 407,
    KDPRC_Busy = 408,
    KDPRC_InvalidParameterValue = 409,
};

enum KDParticipantVideoBroadcastState : std::int32_t {
    KDPVBS_Started = 0,
    KDPVBS_Stopped = 1,
};

enum KDParticipantSelfVideoVisibility : std::int32_t {
    KDPSVV_Visible = 0,
    KDPSVV_Invisible = 1,
};

namespace conference {

// The state a user holds until one is reported: outside the named states,
// without a text.
inline constexpr auto kParticipantStateNotSet = static_cast<KDParticipantState>(5);

namespace participant {

// Every text is the enumerator's name, of static storage; a value without
// an enumerator gives "".

class State : public Enum<KDParticipantState> {
public:
    explicit State(KDParticipantState value = KDPS_Pending) : Enum(value) {}
    using Enum::operator=;
    const char* GetText() const override { return ToString(GetValue()); }
    static const char* ToString(KDParticipantState state);
};

class ReasonCode : public Enum<KDParticipantReasonCode> {
public:
    explicit ReasonCode(KDParticipantReasonCode value = KDPRC_Success) : Enum(value) {}
    using Enum::operator=;
    const char* GetText() const override { return ToString(GetValue()); }
    static const char* ToString(KDParticipantReasonCode reason);
};

class SelfVideoVisibility : public Enum<KDParticipantSelfVideoVisibility> {
public:
    explicit SelfVideoVisibility(KDParticipantSelfVideoVisibility value = KDPSVV_Visible)
        : Enum(value) {}
    using Enum::operator=;
    const char* GetText() const override { return ToString(GetValue()); }
    static const char* ToString(KDParticipantSelfVideoVisibility visibility);
};

class VideoBroadcastState : public Enum<KDParticipantVideoBroadcastState> {
public:
    explicit VideoBroadcastState(KDParticipantVideoBroadcastState value = KDPVBS_Stopped)
        : Enum(value) {}
    using Enum::operator=;
    const char* GetText() const override { return ToString(GetValue()); }
    static const char* ToString(KDParticipantVideoBroadcastState state);
};

}  // namespace participant
}  // namespace conference
