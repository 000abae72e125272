#pragma once

#include <cstdint>

// Why a presentation changed state; passed with every state change.
enum KDPresentationReasonCode : std::int32_t {
    KDPR_Success = 0,
    KDPR_ActivePresentationExists = 1,
    KDPR_TokenRequestRejected = 2,
    KDPR_TokenRequestFailed = 3,
    KDPR_ReinviteFailed = 4,
    KDPR_ReinviteTimedOut = 5,
    KDPR_Timeout = 6,
};

// "KDPR_Success" ... "KDPR_Timeout"; "<<unknown>>" for other values.
const char* to_string(KDPresentationReasonCode reason);
