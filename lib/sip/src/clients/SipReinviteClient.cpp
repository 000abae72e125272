/*
 * Runs a re-INVITE inside an established dialog, from the offer to the ACK. Reinvite() moves the
 * dialog to REINVITE_PENDING, records the session pair in context->newSessions and starts an
 * INVITE transaction whose events return through m_adaptor. A failure or timeout puts the dialog
 * back to ESTABLISHED and drops newSessions; a 2xx fills in the response session and leaves the
 * ACK to TransmitAck().
 */
#include "zor/sip/SipReinviteClient.h"

#include <utility>

#include "clients/ClientSupport.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipPrivateHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace zor::sip {

SipReinviteClient::SipReinviteClient(const CallElement& element)
    : SipClient(element), m_adaptor(std::make_shared<Adaptor>(this, context)) {}

SipReinviteClient::~SipReinviteClient() {
    m_safety.SetNotAlive();
}

void SipReinviteClient::Adaptor::OnPositive(const std::shared_ptr<SipResponse>& response) {
    // A 2xx can arrive after the client is gone. The adaptor has the context itself and can build
    // the ACK from it; without one the peer would go on retransmitting its 2xx.
    if (GetClient() != nullptr) {
        SipInviteTransactionCallback<SipReinviteClient>::OnPositive(response);
        return;
    }
    CallElement element(m_context);
    if (auto ack = element.CreateAck(response)) {
        clients::TransmitOutsideTransaction(m_context->remote.hop, ack);
    }
}

void SipReinviteClient::AckLate2xx(const std::shared_ptr<SipResponse>& response) {
    // RFC 3261 §13.2.2.4: every 2xx is ACKed, even one to an exchange that
    // is over for us; the offer it answers is not taken up.
    if (auto ack = CreateAck(response)) {
        clients::TransmitOutsideTransaction(context->remote.hop, ack);
    }
}

void SipReinviteClient::Reinvite(const std::shared_ptr<SipPayload>& payload) {
    SwitchToDialogState(CallDialogState::REINVITE_PENDING);
    auto sessions = std::make_shared<SipSessions>();
    sessions->outgoing = true;
    sessions->requestSession = SdpSessionPayload::FromPayload(payload);
    context->newSessions = sessions;

    std::vector<std::shared_ptr<SipHeader>> extra;
    if (context->IsLyncMode() && !context->conversationId.empty()) {
        auto header = std::make_shared<SipHdrMsConversationID>();
        header->m_Id.SetIdAtHost(context->conversationId, std::string());
        extra.push_back(header);
    }
    m_request = CreateRequest(SipMethod(SipMethod::INVITE), extra);
    // A retry after a 401 or 407 is a new INVITE and needs its own provisional response; a flag
    // left over from the rejected one would let a CANCEL out too early.
    m_provisionalSeen = false;
    clients::SetBody(*m_request, payload);
    m_request->m_Headers.push_back(context->GetAcceptHeaders());
    clients::AddCstaDisposition(*m_request, payload);

    auto* transaction = new SipClientInviteTransaction(m_request, context->remote.hop,
                                                       context->authentication, m_adaptor);
    transaction->Start();
    AddPendingTransaction();
}

void SipReinviteClient::Cancel() {
    if (!m_request || m_cancelRequested) {
        return;
    }
    // Stays set even when no CANCEL can be built, which also keeps OnNegative() from retrying with
    // credentials.
    m_cancelRequested = true;
    auto cancel = CreateCancel(m_request);
    if (!cancel) {
        return;
    }
    // RFC 3261 §9.1 wants a provisional response before a CANCEL is sent, so an early one is
    // parked in m_heldCancel.
    if (m_provisionalSeen) {
        SinkRequest(cancel, nullptr);
    } else {
        m_heldCancel = std::move(cancel);
    }
}

void SipReinviteClient::OnProvisional(const std::shared_ptr<SipResponse>& response) {
    m_provisionalSeen = true;
    if (m_heldCancel) {
        // The CANCEL waited for this response.
        SinkRequest(std::exchange(m_heldCancel, nullptr), nullptr);
        // The response that releases the CANCEL is not reported to OnProvisionalStatus().
        return;
    }
    OnProvisionalStatus(response->GetStatus());
}

void SipReinviteClient::OnNegative(const std::shared_ptr<SipResponse>& response) {
    m_finalResponse = response;
    m_heldCancel.reset();
    const int code = response->GetStatus().GetCode();
    if ((code == 401 || code == 407) && !m_cancelRequested && context->authentication &&
        context->authentication->OnAuthFailedResponse(response)) {
        // Undo what the rejected attempt set up, so that Reinvite() starts from the same state as
        // a first call. The body is fetched from the old request before Reinvite() replaces
        // m_request.
        RemovePendingTransaction();
        SwitchToDialogState(CallDialogState::ESTABLISHED);
        Reinvite(clients::GetBody(*m_request));
        return;
    }
    RemovePendingTransaction();
    // A dialog that has moved on to another state in the meantime must not be set back to
    // ESTABLISHED.
    if (context->dialogState == CallDialogState::REINVITE_PENDING) {
        SwitchToDialogState(CallDialogState::ESTABLISHED);
    }
    context->newSessions.reset();
    // From here on OnPositive() just acknowledges a 2xx through AckLate2xx() and reports no
    // success.
    m_gaveUp = true;
    OnReinviteFailed(response->GetStatus());
}

void SipReinviteClient::OnPositive(const std::shared_ptr<SipResponse>& response) {
    m_heldCancel.reset();
    if (m_gaveUp) {
        AckLate2xx(response);
        return;
    }
    m_finalResponse = response;
    if (m_firstPositive) {
        m_firstPositive = false;
        context->OnResponse(response);
        if (context->dialogState == CallDialogState::REINVITE_PENDING) {
            SwitchToDialogState(CallDialogState::ESTABLISHED);
        }
        bool remoteOffer = true;
        if (auto& sessions = context->newSessions) {
            sessions->responseSession = SdpSessionPayload::FromPayload(clients::GetBody(*response));
            // If our INVITE carried no session, the 2xx holds the peer's offer and the ACK has to
            // carry the answer. With a requestSession the 2xx is the answer and remoteOffer is
            // false.
            remoteOffer = !sessions->requestSession;
        }
        OnReinviteSucceeded(remoteOffer);
        return;
    }
    // A repeated 2xx suggests that the ACK was lost. The stored m_ack goes out again; if
    // TransmitAck() has not built one yet, DoSendAck() does nothing.
    if (m_reAck) {
        DoSendAck();
    }
}

void SipReinviteClient::OnTransactionTimeout() {
    m_heldCancel.reset();
    RemovePendingTransaction();
    if (context->dialogState == CallDialogState::REINVITE_PENDING) {
        SwitchToDialogState(CallDialogState::ESTABLISHED);
    }
    context->newSessions.reset();
    m_gaveUp = true;
    OnReinviteTimeout();
}

void SipReinviteClient::OnTransactionFinished() {
    RemovePendingTransaction();
    OnReinviteFinished();
}

void SipReinviteClient::TransmitAck(const std::shared_ptr<SipPayload>& payload) {
    if (!m_finalResponse || m_finalResponse->GetStatus().GetClass() != 2) {
        return;
    }
    m_ack = CreateAck(m_finalResponse);
    clients::SetBody(*m_ack, payload);
    DoSendAck();
}

void SipReinviteClient::DoSendAck() {
    if (m_ack) {
        clients::TransmitOutsideTransaction(context->remote.hop, m_ack);
    }
}

}  // namespace zor::sip
