#include "zor/sip/SipOptionsClient.h"

#include "clients/ClientSupport.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipRequest.h"

namespace zor::sip {

SipOptionsClient::SipOptionsClient(const CallElement& element)
    : SipClient(element),
      m_callback(std::make_shared<SipClientGenericTransactionCallback<SipOptionsClient>>(this)) {}

SipOptionsClient::~SipOptionsClient() {
    m_safety.SetNotAlive();
}

void SipOptionsClient::Options(const std::shared_ptr<SipPayload>& payload) {
    m_request = CreateRequest(SipMethod(SipMethod::OPTIONS), {});
    clients::SetBody(*m_request, payload);
    m_request->m_Headers.push_back(context->GetAcceptHeaders());
    SinkRequest(m_request, m_callback);
}

void SipOptionsClient::OnFinalResponse(const std::shared_ptr<SipResponse>& response) {
    OnOptionsResponse(response);
}

void SipOptionsClient::OnFailed() {
    OnOptionsFailed();
}

}  // namespace zor::sip
