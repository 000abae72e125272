#include "zor/sip/SipPublishClient.h"

#include "clients/ClientSupport.h"
#include "clients/PresenceDocument.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip {

SipPublishClient::SipPublishClient(const IEndpointInfo* endpointInfo, const SipAddress& address,
                                   const SipURL* proxy,
                                   const std::shared_ptr<SipAuthentication>& authentication)
    : SipFullClient(std::make_shared<SipCallContext>(endpointInfo, std::string(), address,
                                                     SipContact(), address, SipAddress(), proxy,
                                                     authentication, std::string())),
      m_callback(std::make_shared<SipFullClientTransactionCallback<SipPublishClient>>(this)) {}

SipPublishClient::~SipPublishClient() {
    m_safety.SetNotAlive();
}

bool SipPublishClient::SendPublish(bool open, const std::string& activity,
                                   const std::string& note) {
    std::string entity;
    if (!context->local.identities.empty() && context->local.identities.front().GetURL()) {
        entity = context->local.identities.front().GetURL()->ToString();
    }
    auto document = clients::BuildPresenceDocument(entity, open, activity, note);
    if (!document) {
        m_log.Error("PUBLISH refused: \"%s\" is not a presence activity", activity.c_str());
        return false;
    }
    m_request = CreateRequest(SipMethod(SipMethod::PUBLISH), {});
    auto event = std::make_shared<SipHdrEvent>();
    event->m_Event = EventPackage("presence");
    m_request->m_Headers.push_back(event);
    clients::SetBody(*m_request, std::make_shared<SipPidfPayload>(std::move(*document)));
    ObtainFirstHop(nullptr);
    return true;
}

void SipPublishClient::onFirstHopAvailable() {
    m_nState = REQUEST_SENT;
    auto* transaction = new SipClientGenericTransaction(m_request, context->remote.hop,
                                                        context->authentication, m_callback);
    transaction->Start();
}

void SipPublishClient::OnSipTransportSelected(const Hop&, const std::shared_ptr<SipRequest>&) {}

void SipPublishClient::OnSipLocalAddressSelected(const Hop&) {}

void SipPublishClient::OnFinalResponse(const std::shared_ptr<SipResponse>& response) {
    OnPublishResponse(response);
}

void SipPublishClient::OnFailed() {
    OnPublishFailed();
}

void SipPublishClient::OnPublishResponse(const std::shared_ptr<SipResponse>&) {}

void SipPublishClient::OnPublishFailed() {}

}  // namespace zor::sip
