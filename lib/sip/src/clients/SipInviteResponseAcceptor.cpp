#include "zor/sip/SipInviteResponseAcceptor.h"

#include "clients/ClientSupport.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipInviteClient.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace zor::sip {

SipInviteResponseAcceptor::SipInviteResponseAcceptor(const CallElement& element,
                                                     SipInviteClient& client)
    : InviteAcceptor(element), m_client(client.weak_from_this()) {
    auto sessions = std::make_shared<SipSessions>();
    sessions->outgoing = true;
    if (const auto& invite = client.m_request) {
        sessions->requestSession = SdpSessionPayload::FromPayload(clients::GetBody(*invite));
    }
    context->currentSessions = sessions;
}

SipInviteResponseAcceptor::~SipInviteResponseAcceptor() {
    if (auto client = m_client.lock()) {
        static_cast<SipInviteClient&>(*client).RemoveInviteResponseAcceptors(this);
    }
}

void SipInviteResponseAcceptor::InitContext(const std::shared_ptr<SipResponse>& response) {
    context->Init(response);
    OnCliContextInitialized();
}

void SipInviteResponseAcceptor::OnProvisional(SipInviteClient& /*client*/,
                                              const std::shared_ptr<SipResponse>& response) {
    if (context->dialogState == CallDialogState::INITIAL) {
        SwitchToDialogState(CallDialogState::EARLY);
        OnActivate();
        InitContext(response);
    }
    OnCliInviteProvisional(response->GetStatus());
}

void SipInviteResponseAcceptor::OnPositive(SipInviteClient& /*client*/,
                                           const std::shared_ptr<SipResponse>& response) {
    m_finalResponse = response;
    if (m_firstPositive) {
        m_firstPositive = false;
        SwitchToDialogState(CallDialogState::ESTABLISHED);
        OnActivate();
        InitContext(response);
        bool remoteOffer = true;
        if (auto& sessions = context->currentSessions) {
            sessions->responseSession = SdpSessionPayload::FromPayload(clients::GetBody(*response));
            remoteOffer = !sessions->requestSession;
        }
        OnCliInviteSucceeded(remoteOffer);
        return;
    }
    // A retransmitted 2xx: our ACK was lost (RFC 3261 §13.2.2.4).
    if (m_reAck) {
        DoSendAck();
    }
}

void SipInviteResponseAcceptor::OnNegative(SipInviteClient& /*client*/,
                                           const std::shared_ptr<SipResponse>& response) {
    m_finalResponse = response;
    RemovePendingTransaction();
    SwitchToDialogState(CallDialogState::FINISHED);
    OnCliInviteFailed(response);
}

void SipInviteResponseAcceptor::OnTimeout(SipInviteClient& /*client*/) {
    RemovePendingTransaction();
    SwitchToDialogState(CallDialogState::FINISHED);
    OnCliInviteTimeout();
}

void SipInviteResponseAcceptor::OnFinished(SipInviteClient& /*client*/) {
    RemovePendingTransaction();
    OnCliInviteFinished();
}

void SipInviteResponseAcceptor::TransmitAck(const std::shared_ptr<SipPayload>& payload) {
    if (!m_finalResponse || m_finalResponse->GetStatus().GetClass() != 2) {
        return;
    }
    m_ack = CreateAck(m_finalResponse);
    clients::SetBody(*m_ack, payload);
    DoSendAck();
}

void SipInviteResponseAcceptor::DoSendAck() {
    if (m_ack) {
        clients::TransmitOutsideTransaction(context->remote.hop, m_ack);
    }
}

}  // namespace zor::sip
