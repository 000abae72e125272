#include "zor/sip/SipSessions.h"

namespace zor::sip {

SipSessions::Session& SipSessions::GetLocalSession() {
    if (outgoing) {
        return requestSession ? requestSession : ackSession;
    }
    return responseSession;
}

SipSessions::Session& SipSessions::GetRemoteSession() {
    if (outgoing) {
        return responseSession;
    }
    return requestSession ? requestSession : ackSession;
}

SipSessions::Session& SipSessions::GetOfferSession() {
    return requestSession ? requestSession : responseSession;
}

SipSessions::Session& SipSessions::GetAnswerSession() {
    return requestSession ? responseSession : ackSession;
}

bool SipSessions::IsRemoteSessionOffer() const {
    return outgoing ? !requestSession : static_cast<bool>(requestSession);
}

}  // namespace zor::sip
