#include "zor/sip/SipMessageClient.h"

#include "clients/ClientSupport.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"

namespace zor::sip {

SipMessageClient::SipMessageClient(const IEndpointInfo* endpointInfo, const SipAddress& from,
                                   const SipAddress& to, const SipURL* proxy,
                                   const std::shared_ptr<SipAuthentication>& authentication)
    : SipFullClient(std::make_shared<SipCallContext>(endpointInfo, std::string(), from,
                                                     SipContact(), to, SipAddress(), proxy,
                                                     authentication, std::string())),
      m_callback(std::make_shared<SipFullClientTransactionCallback<SipMessageClient>>(this)) {}

SipMessageClient::~SipMessageClient() {
    m_safety.SetNotAlive();
}

void SipMessageClient::SendMessage(const std::string& text) {
    m_message = text;
    ObtainFirstHop(nullptr);
}

void SipMessageClient::onFirstHopAvailable() {
    m_nState = REQUEST_SENT;
    OnSipLocalAddressSelected(context->remote.hop);
    auto body = std::make_shared<SipTextPlainPayload>(std::string(m_message.c_str()));
    m_request = CreateRequest(SipMethod(SipMethod::MESSAGE), {});
    clients::SetBody(*m_request, body);
    auto* transaction = new SipClientGenericTransaction(m_request, context->remote.hop,
                                                        context->authentication, m_callback);
    transaction->Start();
}

void SipMessageClient::OnSipTransportSelected(const Hop&, const std::shared_ptr<SipRequest>&) {}

void SipMessageClient::OnFinalResponse(const std::shared_ptr<SipResponse>& response) {
    OnMessageResponse(response);
}

void SipMessageClient::OnFailed() {
    OnMessageFailed();
}

}  // namespace zor::sip
