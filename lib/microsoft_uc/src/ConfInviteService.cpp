/*
 * Creates a session for an incoming INVITE and announces it later. The first OnInvite builds and
 * checks the session; the one without arguments, called by the session once the INVITE is being
 * served, passes m_session on.
 */
#include "zor/msproto/ConfInviteService.h"

#include "zor/msproto/ConfInviteSession.h"
#include "zor/sip/SipInviteService.h"

namespace zor::msproto {

ConfInviteService::ConfInviteService(std::function<std::string()> domain)
    : m_domain(std::move(domain)) {}

ConfInviteService::~ConfInviteService() = default;

std::shared_ptr<zor::sip::SipInviteRequestAcceptor> ConfInviteService::OnInvite(
    const zor::sip::Hop& hop, zor::sip::SipInviteService& inviteService,
    const std::shared_ptr<SipRequest>& request) {
    m_session = std::make_shared<ConfInviteSession>(inviteService, this);
    // Must precede Init, which checks the focus against this domain; an empty domain makes Init
    // refuse the invitation.
    m_session->SetRegistrationDomain(m_domain ? m_domain() : std::string());
    if (!m_session->Init(hop, request)) {
        return nullptr;
    }
    return m_session->getInviteRequestAcceptorPtr();
}

void ConfInviteService::OnInvite() {
    OnSessionCreated(m_session);
}

}  // namespace zor::msproto
