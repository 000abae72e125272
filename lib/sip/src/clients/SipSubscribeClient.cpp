/*
 * Opens a subscription and refreshes it. SendSubscribe() stores the SUBSCRIBE in m_request and
 * asks for the first hop, then onFirstHopAvailable() starts a transaction that reports through
 * Callback. m_nState follows the exchange from REQUEST_SENT to ACCEPTED, and the first final
 * response updates the dialog data in the context before OnSubscribeResponse() sees it.
 */
#include "zor/sip/SipSubscribeClient.h"

#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip {

void SipSubscribeClient::Callback::OnProvisionalResponse(
    const std::shared_ptr<SipResponse>& response) {
    // The transaction shares this callback and may hold it longer than the client lives;
    // GetClient() is then null and the event is dropped.
    if (auto* client = GetClient()) {
        client->OnProvisionalResponse(response);
    }
}

void SipSubscribeClient::Callback::OnFinalResponse(const std::shared_ptr<SipResponse>& response) {
    if (auto* client = GetClient()) {
        client->OnFinalResponse(response);
    }
}

void SipSubscribeClient::Callback::OnFailed() {
    if (auto* client = GetClient()) {
        client->OnFailed();
    }
}

// Subscribes to the address's own state: the same address serves as the local party and as the
// target.
SipSubscribeClient::SipSubscribeClient(const IEndpointInfo* endpointInfo, const SipAddress& address,
                                       const SipContact& contact, const SipURL* proxy,
                                       const std::shared_ptr<SipAuthentication>& authentication)
    : SipSubscribeClient(endpointInfo, address, contact, address, proxy, authentication) {}

SipSubscribeClient::SipSubscribeClient(const IEndpointInfo* endpointInfo, const SipAddress& address,
                                       const SipContact& contact, const SipAddress& target,
                                       const SipURL* proxy,
                                       const std::shared_ptr<SipAuthentication>& authentication)
    : SipFullClient(std::make_shared<SipCallContext>(endpointInfo, std::string(), address, contact,
                                                     target, SipAddress(), proxy, authentication,
                                                     std::string())),
      m_callback(std::make_shared<Callback>(this)) {}

SipSubscribeClient::~SipSubscribeClient() {
    m_safety.SetNotAlive();
}

void SipSubscribeClient::SendSubscribe(const EventPackage& package,
                                       const std::shared_ptr<SipMediaType>& acceptType) {
    m_request = CreateRequest(SipMethod(SipMethod::SUBSCRIBE), {});
    auto event = std::make_shared<SipHdrEvent>();
    event->m_Event = package;
    m_request->m_Headers.push_back(event);
    // Without an Accept header the notifier uses the default body type of the event package (RFC
    // 6665).
    if (acceptType) {
        auto accept = std::make_shared<SipHdrAccept>();
        // The header gets its own copy, so later changes to the caller's object do not reach the
        // request.
        accept->m_MediaTypes.push_back(std::make_shared<SipMediaType>(*acceptType));
        m_request->m_Headers.push_back(accept);
    }
    ObtainFirstHop(nullptr);
}

void SipSubscribeClient::onFirstHopAvailable() {
    // This also reopens OnFinalResponse() for a refresh: were the state still ACCEPTED from the
    // previous exchange, the new response would be dropped as a duplicate.
    m_nState = REQUEST_SENT;
    auto* transaction = new SipClientGenericTransaction(m_request, context->remote.hop,
                                                        context->authentication, m_callback);
    transaction->Start();
}

void SipSubscribeClient::OnSipTransportSelected(const Hop&, const std::shared_ptr<SipRequest>&) {}

void SipSubscribeClient::OnSipLocalAddressSelected(const Hop&) {}

void SipSubscribeClient::OnProvisionalResponse(const std::shared_ptr<SipResponse>& response) {
    // A 100 comes from the next hop and tells nothing about the notifier, so the state stays as it
    // is; a 183, for example, moves it to PROCEEDING.
    if (response->GetStatus().GetCode() != 100) {
        m_nState = PROCEEDING;
    }
}

void SipSubscribeClient::OnFinalResponse(const std::shared_ptr<SipResponse>& response) {
    // Only the first final response makes the subscription dialog; a later
    // one comes from another fork (RFC 6665 §4.1.2.4 leaves those to NOTIFY).
    if (m_nState == ACCEPTED) {
        return;
    }
    // ACCEPTED records that a final response came, not that it was a 2xx. A 403 ends up here too,
    // so OnSubscribeResponse() has to look at the status.
    m_nState = ACCEPTED;
    // An empty remote tag means there is no dialog yet, and the context is set up from this
    // response.
    if (context->remote.tag.empty()) {
        context->Init(response);
    } else if (response->GetStatus().GetClass() == 2) {
        // A refresh inside the dialog: its 2xx may move the remote target,
        // never the route set (RFC 3261 12.2.1.2).
        if (const SipContact* best = response->GetBestContact()) {
            context->remote.SetContact(static_cast<const SipAddress&>(*best));
        }
    }
    OnSubscribeResponse(response);
}

void SipSubscribeClient::OnFailed() {
    OnSubscribeFailed();
}

void SipSubscribeClient::OnSubscribeResponse(const std::shared_ptr<SipResponse>&) {}

void SipSubscribeClient::OnSubscribeFailed() {}

void SipSubscribeClient::OnSubscribeNotified() {}

}  // namespace zor::sip
