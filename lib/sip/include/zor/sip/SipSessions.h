#pragma once

// The SDP sessions of one offer/answer exchange (INVITE or re-INVITE, its
// 2xx and its ACK), seen from this side.

#include <memory>

#include "zor/sip/SdpSessionPayload.h"

namespace zor::sip {

class SipSessions {
public:
    using Session = std::shared_ptr<SdpSessionPayload>;

    // Each getter returns the slot itself, which may be empty.
    Session& GetLocalSession();
    Session& GetRemoteSession();
    Session& GetOfferSession();
    Session& GetAnswerSession();
    bool IsRemoteSessionOffer() const;

    // True when this side sent the INVITE or re-INVITE.
    bool outgoing = false;
    Session requestSession;
    Session responseSession;
    // Used when the INVITE carried none.
    Session ackSession;
};

}  // namespace zor::sip
