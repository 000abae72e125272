#pragma once

// The reason codes the CSTA documents return.
#include <cstdint>

#include "conference/ConferenceTypes.h"
#include "conference/ParticipantTypes.h"

// Stand-in until the new-conference reasons land with the conference
// information: only the values the system-status reader returns.
enum KDNewConferenceAllowedReasonCode : std::int32_t {
    KDNCARC_Success = 0,
    KDNCARC_Err = 8,
    KDNCARC_SystemStatusIsDisabled = 9,
    KDNCARC_SystemStatusIsPartiallyDisabled = 10,
    KDNCARC_SystemStatusIsInitializing = 11,
    KDNCARC_SystemStatusIsMessagesLost = 12,
    KDNCARC_SystemStatusIsOverloadImminent = 13,
    KDNCARC_SystemStatusIsOverloadReached = 14,
    KDNCARC_Err_UnexpectedResponse = 15,
};
