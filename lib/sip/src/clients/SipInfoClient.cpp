#include "zor/sip/SipInfoClient.h"

#include <algorithm>

#include "clients/ClientSupport.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipRequest.h"

namespace zor::sip {

namespace {
constexpr unsigned kShortTimeoutMs = 1000;
}

SipInfoClient::SipInfoClient(const CallElement& element)
    : SipClient(element),
      m_callback(std::make_shared<SipClientGenericTransactionCallback<SipInfoClient>>(this)) {}

SipInfoClient::~SipInfoClient() {
    m_safety.SetNotAlive();
}

void SipInfoClient::Info(const std::shared_ptr<SipPayload>& payload, bool shortTimeout) {
    m_request = CreateRequest(SipMethod(SipMethod::INFO), {});
    clients::SetBody(*m_request, payload);
    m_request->m_Headers.push_back(context->GetAcceptHeaders());
    clients::AddCstaDisposition(*m_request, payload);
    auto* transaction = new SipClientGenericTransaction(m_request, context->remote.hop,
                                                        context->authentication, m_callback);
    if (shortTimeout) {
        SipTimeout& timeout = transaction->GetTimeout();
        timeout.TransactionTimeout = std::min(timeout.TransactionTimeout, kShortTimeoutMs);
    }
    transaction->Start();
}

void SipInfoClient::OnFinalResponse(const std::shared_ptr<SipResponse>& response) {
    OnInfoResponse(response);
}

void SipInfoClient::OnFailed() {
    OnInfoFailed();
}

}  // namespace zor::sip
