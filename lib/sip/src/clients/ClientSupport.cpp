#include "clients/ClientSupport.h"

#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipMessage.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipValueHeaders.h"
#include "zor/sip/UaCore.h"

namespace zor::sip::clients {

void SetBody(SipMessage& message, const std::shared_ptr<SipPayload>& payload) {
    message.GetMainPart()->m_pPayload = payload;
}

std::shared_ptr<SipPayload> GetBody(const SipMessage& message) {
    return message.GetMainPart()->m_pPayload;
}

void AddCstaDisposition(SipMessage& message, const std::shared_ptr<SipPayload>& payload) {
    if (!payload) {
        return;
    }
    const SipMediaType& type = payload->GetMediaType();
    if (type.m_nType != SipMediaType::TYPE_APPLICATION ||
        type.m_nSubType != SipMediaType::SUBTYPE_CSTA_XML) {
        return;
    }
    auto header = std::make_shared<SipHdrContentDisposition>();
    header->m_Disposition.m_nType = SipContentDisposition::SIGNAL;
    header->m_Disposition.m_nHandling = SipContentDisposition::HANDLING_REQUIRED;
    message.m_Headers.push_back(header);
}

bool TransmitOutsideTransaction(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    return request && UaCore::Get().Transmit(hop, request, true);
}

}  // namespace zor::sip::clients
