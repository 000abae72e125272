#pragma once

// The owner of conference invitations (application/ms-conf-invite+xml): the
// endpoint hands it every such INVITE, and the invitation sessions it creates
// report to it. Runs on the dispatcher of the SIP stack.

#include <memory>

class SipRequest;
class SipResponse;
class SipStatusCode;

namespace zor::sip {
class Hop;
class SipInviteService;
class SipInviteRequestAcceptor;
}  // namespace zor::sip

namespace zor::msproto {

class AppInviteService {
public:
    virtual ~AppInviteService() = default;
    // The acceptor that takes the invitation, or null when it is refused.
    virtual std::shared_ptr<zor::sip::SipInviteRequestAcceptor> OnInvite(
        const zor::sip::Hop& hop, zor::sip::SipInviteService& inviteService,
        const std::shared_ptr<SipRequest>& request) = 0;
    // The session created for the invitation rings.
    virtual void OnInvite() = 0;
    virtual void OnRequest(const std::shared_ptr<SipRequest>& /*request*/) {}
    // A success response to `request`.
    virtual void onResponse(std::shared_ptr<SipRequest> request,
                            std::shared_ptr<SipResponse> response) = 0;
    virtual void onResponseFailed(std::shared_ptr<SipRequest> request,
                                  const SipStatusCode& status) = 0;
    // The INVITE was answered with a failure within a dialog.
    virtual void onInviteFailed(const SipStatusCode& status) = 0;
    virtual void onNewState() = 0;
    virtual void OnError(long /*code*/) {}
};

}  // namespace zor::msproto
