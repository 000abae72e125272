#pragma once

// The conferencing-invitation service the Lync conference service installs:
// an invitation is the focus factory's only when it came through the
// registration's proxy or flow and names a focus on the focus factory's very
// host; then it reaches the service wrapped as a conference invite session,
// else it is refused with 403.
//
// Used on the engine's default dispatcher.

#include <memory>
#include <vector>

#include "zor/msproto/ConfInviteService.h"

namespace conference {

class LyncConferenceService;

class LyncConfInviteService : public zor::msproto::ConfInviteService {
public:
    // `service` (not owned) outlives this.
    explicit LyncConfInviteService(LyncConferenceService* service);
    ~LyncConfInviteService() override;

    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> OnInvite(
        const zor::sip::Hop& hop, zor::sip::SipInviteService& inviteService,
        const std::shared_ptr<SipRequest>& request) override;
    using zor::msproto::ConfInviteService::OnInvite;
    void OnSessionCreated(std::shared_ptr<zor::msproto::ConfInviteSession> session) override;
    // The service is gone: invitations are declined from now on.
    void Detach() { m_service = nullptr; }

private:
    LyncConferenceService* m_service;
    // Sessions whose INVITE came from elsewhere than the proxy or flow.
    std::vector<std::weak_ptr<zor::msproto::ConfInviteSession>> m_strangers;
};

}  // namespace conference
