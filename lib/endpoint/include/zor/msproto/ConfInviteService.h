#pragma once

// Takes conference invitations (application/ms-conf-invite+xml); the Lync
// conference flavour installs one on the endpoint.

#include <memory>

class SipRequest;

namespace zor::sip {
class Hop;
class SipInviteService;
class SipInviteRequestAcceptor;
}  // namespace zor::sip

namespace zor::msproto {

class ConfInviteService {
public:
    virtual ~ConfInviteService() = default;
    // The acceptor that takes the invitation, or null when it is refused.
    virtual std::shared_ptr<zor::sip::SipInviteRequestAcceptor> OnInvite(
        const zor::sip::Hop& hop, zor::sip::SipInviteService& inviteService,
        const std::shared_ptr<SipRequest>& request) = 0;
};

}  // namespace zor::msproto
