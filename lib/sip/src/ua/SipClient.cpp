#include "zor/sip/SipClient.h"

#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipRequest.h"

namespace zor::sip {

SipClient::SipClient(std::shared_ptr<SipCallContext> sharedContext)
    : CallElement(std::move(sharedContext)) {}

SipClient::SipClient(const CallElement& element) : CallElement(element) {}

SipClient::~SipClient() = default;

std::shared_ptr<SipRequest> SipClient::CreateRequest(const SipMethod& method,
                                                     const SipHeader::HeaderVector& extraHeaders) {
    auto request = CallElement::CreateRequest(method, extraHeaders);
    // A bare IP address in From would reveal the host; RFC 3323 anonymity.
    if (auto* from =
            static_cast<SipHdrFrom*>(SipHeader::Find(SipHeader::HDR_FROM, request->m_Headers))) {
        SipURL* url = from->m_Address.GetSipURL();
        if (url != nullptr && url->isNakedIP()) {
            url->transformToAnonymous();
        }
    }
    return request;
}

void SipClient::AddTransaction(SipTransaction* /*transaction*/) {}

void SipClient::RemoveTransaction(SipTransaction* /*transaction*/) {}

}  // namespace zor::sip
