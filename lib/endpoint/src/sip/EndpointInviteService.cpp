#include "endpoint/EndpointInviteService.h"

#include "zor/log/Category.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipLocalEndpoint.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipURL.h"

namespace endpoint {

InviteService::InviteService(zor::sip::SipStandaloneServer& server, IncomingPolicyHost& host)
    : zor::sip::SipInviteService(server),
      m_host(host),
      m_log(zor::log::Category::GetInstance("endpoint.invite_service")) {
    m_log.Trace("INVITE service created");
}

InviteService::~InviteService() {
    m_log.Trace("INVITE service destroyed");
}

bool InviteService::IsMessageSessionOffer(const SipRequest& request) {
    const zor::sip::SdpSession* sdp = IncomingPolicy::SdpOf(request);
    return sdp != nullptr && !sdp->m_MediaChannels.empty() && sdp->m_MediaChannels.front() &&
           sdp->m_MediaChannels.front()->m_sMediaName == "message";
}

SipStatusCode InviteService::AcceptRequest(const zor::sip::Hop& hop,
                                           const std::shared_ptr<SipRequest>& request) {
    if (IsMessageSessionOffer(*request)) {
        return SipStatusCode(488);
    }
    return IncomingPolicy::AcceptRequest(m_host, hop, request);
}

std::shared_ptr<zor::sip::SipInviteRequestAcceptor> InviteService::CreateInviteRequestAcceptor(
    const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request) {
    // The call copies the context with the contact of the hop the INVITE
    // came on; the server shares the context and keeps its own contact, so
    // that it stays reachable on every transport it listens on.
    const bool secure = hop.getTransport().GetType() == SipTransportType::TLS;
    auto& local = GetContext()->local;
    struct Restore {
        zor::sip::SipLocalEndpoint& local;
        SipContact saved;
        ~Restore() { local.SetContact(saved); }
    } restore{local, local.contact};
    local.SetContact(m_host.CreateLocalContact(hop.getLocalUrl(), secure));
    return IncomingPolicy::CreateInviteRequestAcceptor(m_host, *this, hop, request);
}

}  // namespace endpoint
