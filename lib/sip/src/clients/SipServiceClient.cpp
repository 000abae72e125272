/*
 * Sends a SERVICE request with a call context of its own. ServiceRequest() builds the request and
 * asks for the first hop; onFirstHopAvailable() continues from there and starts the transaction,
 * whose outcome reaches OnServiceResponse() or OnServiceFailed() through m_callback.
 */
#include "zor/sip/SipServiceClient.h"

#include "clients/ClientSupport.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"

namespace zor::sip {

SipServiceClient::SipServiceClient(const IEndpointInfo* endpointInfo, const SipAddress& from,
                                   const SipAddress& to, const SipURL* proxy,
                                   const std::shared_ptr<SipAuthentication>& authentication)
    : SipFullClient(std::make_shared<SipCallContext>(endpointInfo, std::string(), from,
                                                     SipContact(), to, SipAddress(), proxy,
                                                     authentication, std::string())),
      m_callback(std::make_shared<SipFullClientTransactionCallback<SipServiceClient>>(this)) {}

SipServiceClient::~SipServiceClient() {
    m_safety.SetNotAlive();
}

void SipServiceClient::ServiceRequest(SipPayload* payload,
                                      const std::vector<std::shared_ptr<SipHeader>>& headers) {
    // Takes ownership of the raw pointer, so the caller must neither delete the payload nor pass
    // it in a second time.
    std::shared_ptr<SipPayload> body(payload);
    m_request = CreateRequest(SipMethod(SipMethod::SERVICE), headers);
    clients::SetBody(*m_request, body);
    // m_request has to be complete before this call, because onFirstHopAvailable() sends whatever
    // is stored there.
    ObtainFirstHop(nullptr);
}

void SipServiceClient::onFirstHopAvailable() {
    m_nState = REQUEST_SENT;
    // context->remote.hop is read here and not in ServiceRequest(), where the hop has yet to be
    // found.
    auto* transaction = new SipClientGenericTransaction(m_request, context->remote.hop,
                                                        context->authentication, m_callback);
    transaction->Start();
}

void SipServiceClient::OnSipTransportSelected(const Hop&, const std::shared_ptr<SipRequest>&) {}

void SipServiceClient::OnSipLocalAddressSelected(const Hop&) {}

void SipServiceClient::OnFinalResponse(const std::shared_ptr<SipResponse>& response) {
    OnServiceResponse(response);
}

void SipServiceClient::OnFailed() {
    OnServiceFailed();
}

}  // namespace zor::sip
