#include "zor/sip/SipByeService.h"

#include "ServerSupport.h"
#include "zor/log/Category.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipRequest.h"

namespace zor::sip {

SipByeService::SipByeService(SipServer& server) : SipService(server) {}

SipByeService::~SipByeService() {
    if (!m_bAnswered && !m_pServer->IsCoreShuttingDown() && servers::CanSend()) {
        ReplyWithStatus(m_Hop, m_pBye, SipStatusCode(500));
    }
}

void SipByeService::OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    if (!m_bAnswered && m_pBye) {
        // Superseded before its owner answered: it still gets an answer.
        ReplyWithStatus(m_Hop, m_pBye, SipStatusCode(500));
    }
    m_pBye = request;
    m_Hop = hop;
    switch (context->dialogState) {
        case CallDialogState::EARLY:
        case CallDialogState::SERVER_ACCEPTED:
            // A BYE before the ACK of our 2xx, or even before our final
            // answer, ends the dialog too (RFC 3261 §15.1.2); the owner
            // ends the INVITE exchange.
        case CallDialogState::ESTABLISHED:
        case CallDialogState::REINVITE_PENDING:
        case CallDialogState::REINVITE_ACCEPTED:
            SwitchToDialogState(context->pendingTransactions > 0 ? CallDialogState::FINISHED_PENDING
                                                                 : CallDialogState::FINISHED);
            m_bAnswered = false;
            OnBye(request);
            return;
        default:
            break;
    }
    if (GetLog().IsEnabledFor(zor::log::Priority::Notice)) {
        GetLog().Notice("%s rejects the BYE because of wrong dialog state",
                        GetDescription().c_str());
    }
    m_bAnswered = true;
    ReplyWithStatus(hop, request, SipStatusCode(480));
}

void SipByeService::ReplyResponse(const SipStatusCode& status) {
    if (!m_pBye) {
        return;
    }
    if (GetLog().IsEnabledFor(zor::log::Priority::Trace)) {
        GetLog().Trace("%s Reply the Bye response", GetDescription().c_str());
    }
    if (status.IsFinal()) {
        m_bAnswered = true;
    }
    ReplyWithStatus(m_Hop, m_pBye, status);
}

}  // namespace zor::sip
