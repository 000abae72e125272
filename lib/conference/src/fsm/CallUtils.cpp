/*
 * Wraps hanging up, resuming and holding an EndpointCall behind state checks, so that a request
 * goes out just where the call's state allows it. Each function tolerates a null call and reports
 * the outcome as a bool, logging the call's error code if the request failed.
 */
#include "conference/fsm/CallUtils.h"

#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"

namespace conference::fsm::CallUtils {

namespace {

zor::log::Category& Log() {
    return zor::log::Category::GetInstance("conference.callutils");
}

long LastError(const EndpointCall& call) {
    return call.GetError().GetCode();
}

}  // namespace

// A null call, or one that is INVALID, IDLE or FINISHED, counts as hung up already: the result is
// true and nothing is sent or logged.
bool Call_Hangup(const std::shared_ptr<EndpointCall>& call) {
    if (!call) {
        return true;
    }
    switch (call->GetState()) {
        case zor::sip::INVALID:
        case zor::sip::IDLE:
        case zor::sip::FINISHED:
            return true;
        default:
            break;
    }
    const bool result = call->Hangup();
    Log().Error("%s. Hangup Call. Result = %d. Error = %ld", "Call_Hangup", result ? 1 : 0,
                result ? 0L : LastError(*call));
    return result;
}

bool Call_Resume(const std::shared_ptr<EndpointCall>& call) {
    if (!call || call->GetState() != zor::sip::ESTABLISHED ||
        call->GetMode() != zor::sip::KDCallMode_LocalHold) {
        return false;
    }
    const bool result = call->Resume();
    Log().Error("%s. Resume Call. Result = %d. Error = %ld", "Call_Resume", result ? 1 : 0,
                result ? 0L : LastError(*call));
    return result;
}

bool Call_Hold(const std::shared_ptr<EndpointCall>& call) {
    bool result = false;
    if (call) {
        const zor::sip::KDCallState state = call->GetState();
        const zor::sip::KDCallMode mode = call->GetMode();
        // Hold comes before Answer so that the ringing call is picked up already held; if Hold
        // fails, && leaves the call unanswered.
        if (state == zor::sip::RECV_RINGING) {
            result = call->Hold(zor::sip::MODE_OFFERING) && call->Answer();
        } else if (state == zor::sip::ESTABLISHED && mode == zor::sip::KDCallMode_LocalHold) {
            // Already held locally, so holding twice succeeds without a second request.
            result = true;
        } else if (state == zor::sip::ESTABLISHED && mode == zor::sip::KDCallMode_Active) {
            result = call->Hold(zor::sip::MODE_OFFERING);
        }
    }
    // The !call test keeps LastError from dereferencing a null call, which does reach this line.
    Log().Debug("%s. Hold Call. Result = %d. Error = %ld", "Call_Hold", result ? 1 : 0,
                result || !call ? 0L : LastError(*call));
    return result;
}

}  // namespace conference::fsm::CallUtils
