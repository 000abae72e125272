/*
 * Small helpers shared by SIP client code: access to a message body, a disposition header for CSTA
 * content, sending without a transaction, reading the CSeq number, and closing a dialog nobody
 * wants.
 */
#include "clients/ClientSupport.h"

#include "zor/sip/CallElement.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipMessage.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipValueHeaders.h"
#include "zor/sip/UaCore.h"

namespace zor::sip::clients {

// The message shares the payload with the caller, so later changes to that object show up in the
// message. A null payload removes the body.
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
    // Both type and subtype must match; other bodies get no header. Existing headers are not
    // searched, so a second call would add a second one.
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
    // A null request returns false before the core is touched.
    return request && UaCore::Get().Transmit(hop, request, true);
}

std::uint32_t CSeqNumber(const SipMessage& message) {
    const auto* cseq = CSeqOf(message.m_Headers);
    // A missing header gives 0, which callers cannot tell from a real CSeq of 0.
    return cseq != nullptr ? cseq->m_CSeq.m_nNumber : 0;
}

void AckAndEndOrphanDialog(const std::shared_ptr<SipCallContext>& context,
                           const std::shared_ptr<SipResponse>& response, const Hop& hop,
                           bool sendBye) {
    if (!context || !response) {
        return;
    }
    // Works on a copy of the context, so the caller's own dialog state is not changed by the
    // response.
    auto dialog = std::make_shared<SipCallContext>(*context, true);
    dialog->Init(response);
    // Set after Init, so the given hop has the last word on where the ACK goes.
    dialog->remote.setHop(hop);
    CallElement element(dialog);
    // No session is made here: the ACK goes without body even when the 2xx
    // carried an offer, and the BYE follows at once.
    if (auto ack = element.CreateAck(response)) {
        TransmitOutsideTransaction(dialog->remote.hop, ack);
    }
    // The ACK goes first, and the BYE is still created when no ACK could be made.
    if (sendBye) {
        element.SinkRequest(element.CreateRequest(SipMethod(SipMethod::BYE)), nullptr);
    }
}

}  // namespace zor::sip::clients
