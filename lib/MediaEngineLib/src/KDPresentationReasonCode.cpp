/*
 * Maps a presentation reason code to its enumerator's spelling as a string literal, which callers
 * must not free.
 */
#include "MediaEngineLib/KDPresentationReasonCode.h"

const char* to_string(KDPresentationReasonCode reason) {
    switch (reason) {
        case KDPR_Success:
            return "KDPR_Success";
        case KDPR_ActivePresentationExists:
            return "KDPR_ActivePresentationExists";
        case KDPR_TokenRequestRejected:
            return "KDPR_TokenRequestRejected";
        case KDPR_TokenRequestFailed:
            return "KDPR_TokenRequestFailed";
        case KDPR_ReinviteFailed:
            return "KDPR_ReinviteFailed";
        case KDPR_ReinviteTimedOut:
            return "KDPR_ReinviteTimedOut";
        case KDPR_Timeout:
            return "KDPR_Timeout";
    }
    // Reached by a value that matches no case, such as a cast integer, so the result is never
    // null.
    return "<<unknown>>";
}
