/*
 * Screens incoming conference invitations before they reach the LyncConferenceService. OnInvite
 * lets the base class build the session, notes the sender's address and remembers sessions that
 * did not come through the endpoint's proxy. OnSessionCreated later consults that list and the
 * focus host, and either refuses the session or hands it on as a LyncInviteSession. The two steps
 * are linked through m_strangers, because the hop is known only in the first.
 */
#include "conference/lync/LyncConfInviteService.h"

#include <string>
#include <utility>

#include "../SipUriCheck.h"
#include "conference/IConferenceEndpoint.h"
#include "conference/lync/LyncConferenceService.h"
#include "conference/lync/LyncInviteSession.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/IncomingPolicy.h"
#include "endpoint/EndpointSipServices.h"
#include "zor/log/Category.h"
#include "zor/msproto/ConfInviteSession.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipURL.h"

namespace conference {

namespace {

// The host of the focus factory URI: invitations naming a focus elsewhere
// are refused.
std::string FocusFactoryHost(const LyncConferenceService* service) {
    SipURL url;
    // No service or an unparsable URI yields an empty host.
    if (service == nullptr || !ParseSipURL(service->GetURI(), url)) {
        return {};
    }
    return url.GetHost().GetHost();
}

}  // namespace

// The base is constructed before m_service is set, so the callback may run only after
// construction. It reads the service's URI anew at each call instead of keeping a host.
LyncConfInviteService::LyncConfInviteService(LyncConferenceService* service)
    : ConfInviteService([this] { return FocusFactoryHost(m_service); }), m_service(service) {}

LyncConfInviteService::~LyncConfInviteService() = default;

std::shared_ptr<zor::sip::SipInviteRequestAcceptor> LyncConfInviteService::OnInvite(
    const zor::sip::Hop& hop, zor::sip::SipInviteService& inviteService,
    const std::shared_ptr<SipRequest>& request) {
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> acceptor =
        ConfInviteService::OnInvite(hop, inviteService, request);
    const std::shared_ptr<zor::msproto::ConfInviteSession>& session = CurrentSession();
    // Without an acceptor or a session there is nothing to mark, and the base class's result is
    // passed on unchanged.
    if (!acceptor || !session) {
        return acceptor;
    }
    if (request) {
        if (const auto* from = static_cast<const SipHdrFrom*>(
                SipHeader::Find(SipHeader::HDR_FROM, request->m_Headers))) {
            session->remoteAddress = from->m_Address;
        }
    }
    // Without an endpoint there is no proxy either.
    IConferenceEndpoint* endpoint = m_service != nullptr ? m_service->GetEndpoint() : nullptr;
    if (endpoint != nullptr &&
        !endpoint::IncomingPolicy::IsFromProxy(endpoint->GetEndpointBase().GetSipServices(), hop)) {
        // The list holds weak references, so it keeps no session alive; entries whose session has
        // ended are dropped before a new one is added.
        std::erase_if(m_strangers, [](const auto& weak) { return weak.expired(); });
        m_strangers.push_back(session);
    }
    return acceptor;
}

void LyncConfInviteService::OnSessionCreated(
    std::shared_ptr<zor::msproto::ConfInviteSession> session) {
    if (!session) {
        return;
    }
    if (m_service == nullptr) {
        session->Refuse(SipStatusCode(480));
        return;
    }
    bool stranger = false;
    // One pass both looks the session up and tidies the list: its own entry and all expired ones
    // go. The flag stays true once a match was found, whatever entries follow.
    std::erase_if(m_strangers, [&](const std::weak_ptr<zor::msproto::ConfInviteSession>& weak) {
        const auto held = weak.lock();
        stranger = stranger || held == session;
        return !held || held == session;
    });
    // The session's own test lets subdomains in; a focus is the factory's
    // only on its very host.
    if (stranger || !m_service->IsOnFocusFactoryHost(session->FocusUri())) {
        zor::log::Category::GetInstance("conference.lyncconferenceservice")
            .Info("%s. Invitation not from the focus factory refused", "OnSessionCreated");
        session->Refuse(SipStatusCode(403));
        return;
    }
    // From here on the wrapper holds the session; the local pointer is empty after the move.
    m_service->OnInviteSessionCreated(std::make_shared<LyncInviteSession>(std::move(session)));
}

}  // namespace conference
