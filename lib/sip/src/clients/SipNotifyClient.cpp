#include "zor/sip/SipNotifyClient.h"

#include <cstring>

#include "clients/ClientSupport.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip {

SipNotifyClient::SipNotifyClient(const EventPackage& package, const CallElement& element)
    : SipClient(element),
      m_callback(std::make_shared<SipClientGenericTransactionCallback<SipNotifyClient>>(this)),
      m_package(package) {}

SipNotifyClient::~SipNotifyClient() {
    m_safety.SetNotAlive();
}

void SipNotifyClient::Notify(const std::string& state, const std::string& body, int expires,
                             const std::string& reason, int retryAfter, bool withAccept) {
    m_request = CreateRequest(SipMethod(SipMethod::NOTIFY), {});
    auto& headers = m_request->m_Headers;

    auto event = std::make_shared<SipHdrEvent>();
    event->m_Event = m_package;
    headers.push_back(event);

    // The header prints each parameter only when it has a value to give.
    auto subscriptionState = std::make_shared<SipHdrSubscriptionState>();
    subscriptionState->m_sState = state;
    subscriptionState->m_nExpires = expires;
    subscriptionState->m_sReason = reason;
    subscriptionState->m_nRetryAfter = retryAfter;
    headers.push_back(subscriptionState);

    if (withAccept) {
        auto accept = context->GetAcceptHeaders();
        accept->m_MediaTypes.push_back(std::make_shared<SipMediaType>(
            SipMediaType::TYPE_MESSAGE, SipMediaType::SUBTYPE_SIPFRAG));
        headers.push_back(accept);
    }

    clients::SetBody(*m_request, std::make_shared<SipSipfragPayload>(std::string(body.c_str())));
    SinkRequest(m_request, m_callback);
}

void SipNotifyClient::OnFinalResponse(const std::shared_ptr<SipResponse>& response) {
    OnNotifyResponse(response);
}

void SipNotifyClient::OnFailed() {
    OnNotifyFailed();
}

}  // namespace zor::sip
