#pragma once

// The endpoint's INVITE service: every new incoming INVITE outside a dialog
// is offered to it; it decides through the incoming policy and hands the
// dialog to the object the policy picks.

#include <memory>

#include "endpoint/IncomingPolicy.h"
#include "zor/sip/SipInviteService.h"

namespace zor::log {
class Category;
}

namespace endpoint {

class InviteService : public zor::sip::SipInviteService {
public:
    // Registers with the server, which owns the service from then on.
    InviteService(zor::sip::SipStandaloneServer& server, IncomingPolicyHost& host);
    ~InviteService() override;

    // An instant-message session offer is 488; otherwise the policy's answer.
    SipStatusCode AcceptRequest(const zor::sip::Hop& hop,
                                const std::shared_ptr<SipRequest>& request) override;
    // Gives the dialog the local contact of the hop, then asks the policy.
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request) override;

    // The body is SDP and its first m-line's media name is "message".
    static bool IsMessageSessionOffer(const SipRequest& request);

private:
    IncomingPolicyHost& m_host;
    zor::log::Category& m_log;
};

}  // namespace endpoint
