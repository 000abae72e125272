#include "zor/sip/SipInviteService.h"

#include "ServerSupport.h"
#include "zor/log/Category.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipPrivateHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace zor::sip {

// ---------------------------------------------------------------- service

SipInviteService::SipInviteService(SipStandaloneServer& server) : SipService(server) {}

SipInviteService::~SipInviteService() = default;

void SipInviteService::OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    if (!servers::ToTagOf(*request).empty()) {
        if (GetLog().IsEnabledFor(zor::log::Priority::Notice)) {
            GetLog().Notice("%s rejects the INVITE with a tag\n", GetDescription().c_str());
        }
        ReplyWithStatus(hop, request, SipStatusCode(481));
        return;
    }
    const SipStatusCode decision = AcceptRequest(hop, request);
    if (decision.GetClass() != 1 && decision.GetClass() != 2) {
        ReplyWithStatus(hop, request, decision);
        return;
    }
    // Held only for the hand-over: the owner may drop the acceptor in one of
    // its hooks, which must not end it while it still works.
    std::shared_ptr<SipInviteRequestAcceptor> acceptor = CreateInviteRequestAcceptor(hop, request);
    if (!acceptor) {
        ReplyWithStatus(hop, request, SipStatusCode(406));
        return;
    }
    acceptor->OnInitialInvite(hop, request);
}

// ---------------------------------------------------------------- callbacks

void SipInviteRequestAcceptor::InviteCallback::OnCancelRequest() {
    if (auto* acceptor = m_pAcceptor.get()) {
        acceptor->OnCancelRequest();
    }
}

void SipInviteRequestAcceptor::InviteCallback::RemoveTransaction(SipTransaction* transaction) {
    SipServerInviteTransaction::Callback::RemoveTransaction(transaction);
    // A transaction the acceptor still points to ended on its own (the
    // core's shut-down): forget it.
    if (auto* acceptor = m_pAcceptor.get();
        acceptor != nullptr && acceptor->m_pTransaction == transaction) {
        acceptor->m_pTransaction = nullptr;
    }
}

void SipInviteRequestAcceptor::AckCallback::OnConfirmed(const std::shared_ptr<SipRequest>& ack) {
    if (auto* acceptor = m_pAcceptor.get()) {
        acceptor->OnConfirmed(ack);
    }
}

void SipInviteRequestAcceptor::AckCallback::OnAckTimeout() {
    if (auto* acceptor = m_pAcceptor.get()) {
        acceptor->OnTimeout();
    }
}

// ---------------------------------------------------------------- acceptor

SipInviteRequestAcceptor::SipInviteRequestAcceptor(const CallElement& element,
                                                   const SipInviteService* /*service*/)
    : InviteAcceptor(element),
      m_pInviteCallback(std::make_shared<InviteCallback>(this)),
      m_pAckCallback(std::make_shared<AckCallback>(this)),
      m_pLog(&zor::log::Category::GetInstance("sip.InviteRequestAcceptor")) {
    context->local.MakeNewTag();
}

SipInviteRequestAcceptor::~SipInviteRequestAcceptor() {
    m_safety.SetNotAlive();
    if (m_pTransaction != nullptr) {
        // Every INVITE gets a final answer, even one whose owner went away.
        auto response = CreateResponse(m_pInvite, SipStatusCode(500), context->local.tag);
        SipServerInviteTransaction* transaction = m_pTransaction;
        m_pTransaction = nullptr;
        transaction->TransmitNegativeResponse(response);
    }
    m_pInviteCallback.reset();
    m_pAckCallback.reset();
}

void SipInviteRequestAcceptor::OnInitialInvite(const Hop& hop,
                                               const std::shared_ptr<SipRequest>& request) {
    SwitchToDialogState(CallDialogState::EARLY);
    context->Init(hop, request, false);
    OnSrvContextInitialized();

    m_pInvite = request;
    auto sessions = std::make_shared<SipSessions>();
    sessions->outgoing = false;
    sessions->requestSession = SdpSessionPayload::FromPayload(request->m_pPayload);
    context->currentSessions = sessions;

    if (m_pTransaction != nullptr) {
        // A second INVITE on one acceptor: the first one is over for us.
        SipServerInviteTransaction* previous = m_pTransaction;
        m_pTransaction = nullptr;
        previous->TransmitNegativeResponse(
            CreateResponse(previous->GetRequest(), SipStatusCode(500), context->local.tag));
        RemovePendingTransaction();
    }
    auto* transaction = new SipServerInviteTransaction(request, hop, context->local.tag,
                                                       context->authentication, m_pInviteCallback);
    m_pTransaction = transaction;
    transaction->Start();
    AddPendingTransaction();
    transaction->TransmitProvisionalResponse(
        CreateResponse(request, SipStatusCode(100), context->local.tag), false);

    OnSrvInvite();
}

void SipInviteRequestAcceptor::InviteNotify(const SipStatusCode& status, bool repeat,
                                            const std::shared_ptr<SipPayload>& payload) {
    if (m_pTransaction == nullptr) {
        m_pLog->Error("%s: no INVITE waits for an answer", "InviteNotify");
        return;
    }
    auto response = CreateResponse(m_pInvite, status, context->local.tag);
    response->m_pPayload = payload;
    m_pTransaction->TransmitProvisionalResponse(response, repeat);
}

void SipInviteRequestAcceptor::InviteAccept(const std::shared_ptr<SipPayload>& payload) {
    if (m_pTransaction == nullptr) {
        m_pLog->Error("%s: no INVITE waits for an answer", "InviteAccept");
        return;
    }
    if (context->dialogState != CallDialogState::EARLY) {
        m_pLog->Error("%s: wrong dialog state %s, expected %s", "InviteAccept",
                      GetStateName(context->dialogState), GetStateName(CallDialogState::EARLY));
    }
    if (payload) {
        if (m_pLog->IsEnabledFor(zor::log::Priority::Trace)) {
            m_pLog->Trace("%s  for call id <%s> SipPayloadPtr is <%s>", "InviteAccept",
                          context->callId.c_str(),
                          SipHeader::MaskMessageForTrace(payload->GetData()).c_str());
        }
    } else if (m_pLog->IsEnabledFor(zor::log::Priority::Debug)) {
        m_pLog->Debug("%s SipPayloadPtr is empty for call id %s", "InviteAccept",
                      context->callId.c_str());
    }
    SwitchToDialogState(CallDialogState::SERVER_ACCEPTED);
    if (context->currentSessions) {
        context->currentSessions->responseSession = SdpSessionPayload::FromPayload(payload);
    }

    auto response = CreateResponse(m_pInvite, SipStatusCode(200), context->local.tag);
    response->m_pPayload = payload;
    response->m_Headers.push_back(context->GetAcceptHeaders());
    if (servers::IsCsta(payload)) {
        servers::AppendSignalDisposition(*response);
    }

    SipServerInviteTransaction* transaction = m_pTransaction;
    m_pTransaction = nullptr;
    const Hop hop = transaction->GetHop();
    transaction->TransmitPositiveResponse(response);  // ends the transaction

    // RFC 3261 §13.3.1.4: the 2xx is resent until the ACK or 64*T1; the
    // pending count stays raised until then.
    auto* ackTransaction = new SipServerAckTransaction(m_pInvite, hop, context->local.tag, response,
                                                       context->authentication, m_pAckCallback);
    ackTransaction->Start();
}

void SipInviteRequestAcceptor::SendFailure(const std::shared_ptr<SipResponse>& response) {
    SipServerInviteTransaction* transaction = m_pTransaction;
    m_pTransaction = nullptr;
    // The transaction waits for the failure's ACK itself.
    transaction->TransmitNegativeResponse(response);
}

void SipInviteRequestAcceptor::InviteReject(const SipStatusCode& status,
                                            const std::shared_ptr<SipPayload>& payload) {
    if (m_pTransaction == nullptr) {
        m_pLog->Error("%s: no INVITE waits for an answer", "InviteReject");
        return;
    }
    SwitchToDialogState(CallDialogState::FINISHED);
    RemovePendingTransaction();
    auto response = CreateResponse(m_pInvite, status, context->local.tag);
    response->m_pPayload = payload;
    response->m_Headers.push_back(context->GetAcceptHeaders());
    if (servers::IsCsta(payload)) {
        servers::AppendSignalDisposition(*response);
    }
    SendFailure(response);
}

void SipInviteRequestAcceptor::InviteReject(const SipStatusCode& status, int errorCode,
                                            const std::string& text,
                                            const std::shared_ptr<SipPayload>& payload) {
    if (m_pTransaction == nullptr) {
        m_pLog->Error("%s: no INVITE waits for an answer", "InviteReject");
        return;
    }
    SwitchToDialogState(CallDialogState::FINISHED);
    RemovePendingTransaction();
    auto response = CreateResponse(m_pInvite, status, context->local.tag);
    response->m_pPayload = payload;
    auto errorHeader = std::make_shared<SipHdrZelvaneErrorCode>();
    errorHeader->m_nCode = errorCode;
    errorHeader->m_sText = text;
    response->m_Headers.push_back(errorHeader);
    response->m_Headers.push_back(context->GetAcceptHeaders());
    if (servers::IsCsta(payload)) {
        servers::AppendSignalDisposition(*response);
    }
    SendFailure(response);
}

void SipInviteRequestAcceptor::InviteRedirect(const SipStatusCode& status,
                                              const SipAddress& target) {
    if (m_pTransaction == nullptr) {
        m_pLog->Error("%s: no INVITE waits for an answer", "InviteRedirect");
        return;
    }
    SwitchToDialogState(CallDialogState::FINISHED);
    RemovePendingTransaction();
    SendFailure(CreateRedirectResponse(m_pInvite, status, context->local.tag, target));
}

void SipInviteRequestAcceptor::StopAckWait() {
    const std::vector<SipTransaction*> waiting = m_pAckCallback->GetTransactions();
    for (SipTransaction* transaction : waiting) {
        delete transaction;
        RemovePendingTransaction();
    }
}

void SipInviteRequestAcceptor::EndByBye() {
    if (m_pTransaction != nullptr) {
        InviteReject(SipStatusCode(487), nullptr);
    } else {
        StopAckWait();
    }
}

void SipInviteRequestAcceptor::OnCancelRequest() {
    // The transaction has answered the CANCEL; the INVITE's 487 is the
    // owner's to send.
    OnSrvInviteCancelled();
}

bool SipInviteRequestAcceptor::EndedByBye() {
    const CallDialogState state = context->dialogState;
    if (state != CallDialogState::FINISHED_PENDING && state != CallDialogState::FINISHED) {
        return false;
    }
    // A BYE came before the ACK and ended the dialog: the ACK wait only
    // stops counting, and nobody is told (the call is over already).
    RemovePendingTransaction();
    return true;
}

void SipInviteRequestAcceptor::OnConfirmed(const std::shared_ptr<SipRequest>& ack) {
    if (EndedByBye()) {
        return;
    }
    SwitchToDialogState(CallDialogState::ESTABLISHED);
    RemovePendingTransaction();
    if (context->currentSessions) {
        context->currentSessions->ackSession = SdpSessionPayload::FromPayload(ack->m_pPayload);
    }
    OnSrvAck();
}

void SipInviteRequestAcceptor::OnTimeout() {
    if (EndedByBye()) {
        return;
    }
    SwitchToDialogState(CallDialogState::SERVER_TIMED_OUT);
    RemovePendingTransaction();
    OnSrvAckTimeout();
}

}  // namespace zor::sip
