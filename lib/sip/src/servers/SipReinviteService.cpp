/*
 * Answers a re-INVITE within a call that is already up. OnRequest refuses the request unless the
 * dialog is ESTABLISHED; otherwise it starts a server INVITE transaction and leaves the answer to
 * the owner, who accepts or rejects it unless the peer cancels first. m_pTransaction is set while
 * an answer is still owed, and the dialog state in the call context goes from ESTABLISHED to
 * REINVITE_PENDING, on to REINVITE_ACCEPTED after a 200, and back once the ACK arrives or times
 * out. The pending count raised in OnRequest is lowered on reject, ACK or ACK timeout, not when
 * the 200 is sent.
 */
#include "zor/sip/SipReinviteService.h"

#include "ServerSupport.h"
#include "zor/log/Category.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace zor::sip {

void SipReinviteService::InviteCallback::OnCancelRequest() {
    if (auto* service = m_pService.get()) {
        service->OnCancelRequest();
    }
}

void SipReinviteService::InviteCallback::RemoveTransaction(SipTransaction* transaction) {
    SipServerInviteTransaction::Callback::RemoveTransaction(transaction);
    // Only the pointer to this very transaction is cleared. After an answer the member is already
    // null, or it may name the transaction of a later re-INVITE, which must stay reachable.
    if (auto* service = m_pService.get();
        service != nullptr && service->m_pTransaction == transaction) {
        service->m_pTransaction = nullptr;
    }
}

void SipReinviteService::AckCallback::OnConfirmed(const std::shared_ptr<SipRequest>& ack) {
    if (auto* service = m_pService.get()) {
        service->OnConfirmed(ack);
    }
}

void SipReinviteService::AckCallback::OnAckTimeout() {
    if (auto* service = m_pService.get()) {
        service->OnTimeout();
    }
}

SipReinviteService::SipReinviteService(SipServer& server)
    : SipService(server),
      m_pInviteCallback(std::make_shared<InviteCallback>(this)),
      m_pAckCallback(std::make_shared<AckCallback>(this)) {}

SipReinviteService::~SipReinviteService() {
    m_safety.SetNotAlive();
    // An owner that goes away without answering still owes the peer a final response, so a 500 is
    // sent. While the core shuts down nothing is sent.
    if (m_pTransaction != nullptr && !m_pServer->IsCoreShuttingDown()) {
        SipServerInviteTransaction* transaction = m_pTransaction;
        // Cleared before the send, so that code running during it finds no transaction left to
        // answer a second time. ReinviteAccept and ReinviteReject keep the same order.
        m_pTransaction = nullptr;
        transaction->TransmitNegativeResponse(
            CreateResponse(m_pReinvite, SipStatusCode(500), context->local.tag));
        RemovePendingTransaction();
    }
}

void SipReinviteService::OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    const CallDialogState state = context->dialogState;
    if (state != CallDialogState::ESTABLISHED) {
        if (GetLog().IsEnabledFor(zor::log::Priority::Notice)) {
            GetLog().Notice("%s rejects the re-INVITE because of wrong dialog state",
                            GetDescription().c_str());
        }
        // 480 remains for the states the switch does not list. A second re-INVITE that arrives
        // while the first is in REINVITE_PENDING gets 491, and one that arrives after the call has
        // finished gets 487.
        int status = 480;
        switch (state) {
            case CallDialogState::SERVER_ACCEPTED:
            case CallDialogState::REINVITE_PENDING:
            case CallDialogState::REINVITE_ACCEPTED:
                status = 491;  // RFC 3261 §14.2
                break;
            case CallDialogState::FINISHED_PENDING:
            case CallDialogState::FINISHED:
                status = 487;
                break;
            default:
                break;
        }
        ReplyWithStatus(hop, request, SipStatusCode(status));
        return;
    }

    SwitchToDialogState(CallDialogState::REINVITE_PENDING);
    m_pReinvite = request;
    auto sessions = std::make_shared<SipSessions>();
    sessions->outgoing = false;
    sessions->requestSession = SdpSessionPayload::FromPayload(request->m_pPayload);
    context->newSessions = sessions;

    auto* transaction = new SipServerInviteTransaction(request, hop, context->local.tag,
                                                       context->authentication, m_pInviteCallback);
    m_pTransaction = transaction;
    transaction->Start();
    AddPendingTransaction();
    transaction->TransmitProvisionalResponse(
        CreateResponse(request, SipStatusCode(100), context->local.tag), false);

    // Must stay last: the owner may accept or reject from inside this hook, and both need the
    // transaction, the stored request and the new sessions in place.
    OnSrvReinvite();
}

void SipReinviteService::ReinviteNotify(const SipStatusCode& status,
                                        const std::shared_ptr<SipPayload>& payload) {
    // Progress that comes after the final answer or a CANCEL is dropped without an error, while a
    // late accept or reject is logged.
    if (m_pTransaction == nullptr) {
        return;
    }
    auto response = CreateResponse(m_pReinvite, status, context->local.tag);
    response->m_pPayload = payload;
    m_pTransaction->TransmitProvisionalResponse(response, true);
}

void SipReinviteService::ReinviteAccept(const std::shared_ptr<SipPayload>& payload) {
    if (m_pTransaction == nullptr) {
        GetLog().Error("%s: no re-INVITE waits for an answer", "ReinviteAccept");
        return;
    }
    if (context->dialogState == CallDialogState::REINVITE_PENDING) {
        SwitchToDialogState(CallDialogState::REINVITE_ACCEPTED);
    }
    if (context->newSessions) {
        context->newSessions->responseSession = SdpSessionPayload::FromPayload(payload);
    }
    auto response = CreateResponse(m_pReinvite, SipStatusCode(200), context->local.tag);
    response->m_pPayload = payload;
    response->m_Headers.push_back(context->GetAcceptHeaders());
    if (servers::IsCsta(payload)) {
        servers::AppendSignalDisposition(*response);
    }
    SipServerInviteTransaction* transaction = m_pTransaction;
    m_pTransaction = nullptr;
    // The hop is read before the 200 goes out, because the INVITE transaction is not touched after
    // that send.
    const Hop hop = transaction->GetHop();
    transaction->TransmitPositiveResponse(response);
    // A second transaction takes over the 200 and waits for its ACK. The re-INVITE stays pending
    // until OnConfirmed or OnTimeout is called through m_pAckCallback.
    auto* ackTransaction = new SipServerAckTransaction(
        m_pReinvite, hop, context->local.tag, response, context->authentication, m_pAckCallback);
    ackTransaction->Start();
}

void SipReinviteService::ReinviteReject(const SipStatusCode& status,
                                        const std::shared_ptr<SipPayload>& payload) {
    if (m_pTransaction == nullptr) {
        GetLog().Error("%s: no re-INVITE waits for an answer", "ReinviteReject");
        return;
    }
    if (context->dialogState == CallDialogState::REINVITE_PENDING) {
        SwitchToDialogState(CallDialogState::ESTABLISHED);
    }
    // Drops the offer stored by OnRequest, so no half-finished negotiation stays in the context.
    context->newSessions.reset();
    auto response = CreateResponse(m_pReinvite, status, context->local.tag);
    response->m_pPayload = payload;
    response->m_Headers.push_back(context->GetAcceptHeaders());
    SipServerInviteTransaction* transaction = m_pTransaction;
    m_pTransaction = nullptr;
    transaction->TransmitNegativeResponse(response);
    RemovePendingTransaction();
}

void SipReinviteService::OnCancelRequest() {
    // A CANCEL is a reject with 487 and no body. The hook runs afterwards, so the owner finds the
    // transaction gone and a pending dialog back in ESTABLISHED.
    ReinviteReject(SipStatusCode(487), nullptr);
    OnSrvReinviteCancelled();
}

void SipReinviteService::OnConfirmed(const std::shared_ptr<SipRequest>& ack) {
    if (context->dialogState == CallDialogState::REINVITE_ACCEPTED) {
        SwitchToDialogState(CallDialogState::ESTABLISHED);
    }
    // When the 200 carried the offer, the answer comes in the ACK, so its body is kept with the
    // other two.
    if (context->newSessions) {
        context->newSessions->ackSession = SdpSessionPayload::FromPayload(ack->m_pPayload);
    }
    RemovePendingTransaction();
    OnSrvReinviteAck();
}

void SipReinviteService::OnTimeout() {
    // Unlike the initial INVITE, a lost ACK leaves the dialog established.
    if (context->dialogState == CallDialogState::REINVITE_ACCEPTED) {
        SwitchToDialogState(CallDialogState::ESTABLISHED);
    }
    RemovePendingTransaction();
    OnSrvReinviteAckTimeout();
}

}  // namespace zor::sip
