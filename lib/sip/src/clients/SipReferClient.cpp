/*
 * Sends a REFER for an existing call element and reports how it ended. Refer() builds the request,
 * adds its headers and passes it to SinkRequest() together with m_callback; the outcome comes back
 * later through OnFinalResponse() or OnFailed(), which hand it on to OnReferResponse() and
 * OnReferFailed().
 */
#include "zor/sip/SipReferClient.h"

#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip {

SipReferClient::SipReferClient(const CallElement& element)
    : SipClient(element),
      m_callback(std::make_shared<SipClientGenericTransactionCallback<SipReferClient>>(this)) {}

SipReferClient::~SipReferClient() {
    // m_callback is shared and was built with a raw this, so it can outlive the client; the client
    // is marked as gone before its members are destroyed.
    m_safety.SetNotAlive();
}

SipCSeq SipReferClient::Refer(const SipAddress& target, bool noReferSub) {
    m_request = CreateRequest(SipMethod(SipMethod::REFER), {});
    auto& headers = m_request->m_Headers;

    auto referTo = std::make_shared<SipHdrReferTo>();
    referTo->m_Address = target;
    headers.push_back(referTo);

    // RFC 4488 §4: ask for no implicit subscription and require that the
    // peer understands the request.
    if (noReferSub) {
        auto referSub = std::make_shared<SipHdrReferSub>();
        referSub->m_bFlag = false;
        headers.push_back(referSub);
        auto require = std::make_shared<SipHdrRequire>();
        require->AddExtension(new SipExtension(SipExtension::EXTENSION_NOREFERSUB));
        headers.push_back(require);
    }
    auto supported = std::make_shared<SipHdrSupported>();
    supported->AddExtension(new SipExtension(SipExtension::EXTENSION_NOREFERSUB));
    headers.push_back(supported);

    // NOTIFYs about a REFER report progress in message/sipfrag bodies (RFC 3515), so that type
    // joins the ones the context accepts.
    auto accept = context->GetAcceptHeaders();
    accept->m_MediaTypes.push_back(
        std::make_shared<SipMediaType>(SipMediaType::TYPE_MESSAGE, SipMediaType::SUBTYPE_SIPFRAG));
    headers.push_back(accept);

    SinkRequest(m_request, m_callback);

    // A request without a CSeq header gives the caller a default SipCSeq.
    const auto* cseq = CSeqOf(m_request->m_Headers);
    return cseq != nullptr ? cseq->m_CSeq : SipCSeq();
}

void SipReferClient::OnFinalResponse(const std::shared_ptr<SipResponse>& response) {
    OnReferResponse(response);
}

void SipReferClient::OnFailed() {
    OnReferFailed();
}

}  // namespace zor::sip
