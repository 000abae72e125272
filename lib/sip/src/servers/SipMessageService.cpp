#include "zor/sip/SipMessageService.h"

#include "ServerSupport.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipRequest.h"

namespace zor::sip {

SipMessageService::SipMessageService(SipServer& server) : SipService(server) {}

SipMessageService::~SipMessageService() = default;

void SipMessageService::OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    const SipStatusCode decision = AcceptRequest(hop, request);
    if (decision.GetClass() == 1 || decision.GetClass() == 2) {
        ReplyWithStatus(hop, request, SipStatusCode(200));
        const auto* from = servers::FindHeader<SipHdrFrom>(*request, SipHeader::HDR_FROM);
        const auto* to = servers::FindHeader<SipHdrTo>(*request, SipHeader::HDR_TO);
        const SipAddress fromAddress = from ? SipAddress(from->m_Address) : SipAddress();
        const SipAddress toAddress = to ? SipAddress(to->m_Address) : SipAddress();
        const std::string text = request->m_pPayload ? request->m_pPayload->GetData() : "";
        OnIncomingMessage(text, fromAddress, toAddress);
        return;
    }
    SipHeader::HeaderVector extra;
    if (decision.GetCode() == 415) {
        // RFC 3261 §21.4.13: tell what we take.
        auto accept = std::make_shared<SipHdrAccept>();
        accept->m_MediaTypes.push_back(
            std::make_shared<SipMediaType>(SipMediaType::TYPE_TEXT, SipMediaType::SUBTYPE_PLAIN));
        extra.push_back(accept);
    }
    ReplyWithStatus(hop, request, decision, extra);
}

}  // namespace zor::sip
