#include "ServerSupport.h"

#include "../transaction/TransactionEnvironment.h"
#include "zor/base/Exception.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip::servers {

std::string ToTagOf(const SipRequest& request) {
    const auto* to = FindHeader<SipHdrTo>(request, SipHeader::HDR_TO);
    return to ? to->m_Address.GetTag() : std::string();
}

std::string RequestUriText(const SipRequest& request) {
    const SipURLBase* uri = request.GetRequestURI();
    return uri ? uri->ToString() : std::string("[none]");
}

bool VerifyRequest(const SipAuthentication& authentication,
                   const std::shared_ptr<SipRequest>& request) {
    if (auto* environment = transaction::GetEnvironment()) {
        return environment->VerifyRequest(authentication, request);
    }
    return authentication.VerifyRequestAuthentication(request);
}

boost::asio::io_context& TransactionLoop() {
    auto* environment = transaction::GetEnvironment();
    if (environment == nullptr) {
        throw zor::base::InvalidOperationException("SIP timer without a SIP core");
    }
    return environment->Loop();
}

bool IsCsta(const std::shared_ptr<SipPayload>& payload) {
    if (!payload) {
        return false;
    }
    const SipMediaType& type = payload->GetMediaType();
    return type.m_nType == SipMediaType::TYPE_APPLICATION &&
           type.m_nSubType == SipMediaType::SUBTYPE_CSTA_XML;
}

void AppendSignalDisposition(SipMessagePart& part) {
    auto header = std::make_shared<SipHdrContentDisposition>();
    header->m_Disposition.m_nType = SipContentDisposition::SIGNAL;
    header->m_Disposition.m_nHandling = SipContentDisposition::HANDLING_REQUIRED;
    part.m_Headers.push_back(header);
}

}  // namespace zor::sip::servers

namespace zor::sip::servers {
bool CanSend() {
    return transaction::GetEnvironment() != nullptr;
}
}  // namespace zor::sip::servers
