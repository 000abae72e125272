#include "zor/sip/SipInfoService.h"

#include "ServerSupport.h"
#include "zor/log/Category.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip {

SipInfoService::SipInfoService(SipServer& server)
    : SipService(server), m_pInfoCallback(std::make_shared<InfoCallback>()) {}

SipInfoService::~SipInfoService() {
    // Answered provisionally and never finally: end them, or they would wait
    // for ever.
    std::vector<SipTransaction*> open = m_pInfoCallback->GetTransactions();
    const bool answer = !m_pServer->IsCoreShuttingDown() && servers::CanSend();
    for (SipTransaction* transaction : open) {
        auto* generic = static_cast<SipServerGenericTransaction*>(transaction);
        if (answer && generic->GetState() != SipServerGenericTransaction::Completed) {
            generic->TransmitFinalResponse(
                CreateResponse(generic->GetRequest(), SipStatusCode(500), ReplyTag()));
            RemovePendingTransaction();
        }
    }
}

void SipInfoService::OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    m_pInfo = request;
    m_Hop = hop;
    OnInfo();
}

std::shared_ptr<SipPayload> SipInfoService::GetPayload() const {
    return m_pInfo ? m_pInfo->m_pPayload : nullptr;
}

SipServerGenericTransaction* SipInfoService::GetTransaction(
    const std::shared_ptr<SipRequest>& request) const {
    if (!m_pInfoCallback || !request) {
        return nullptr;
    }
    const auto* cseq = CSeqOf(request->m_Headers);
    if (cseq == nullptr) {
        return nullptr;
    }
    return static_cast<SipServerGenericTransaction*>(
        m_pInfoCallback->GetTransaction(cseq->m_CSeq.m_nNumber));
}

void SipInfoService::ReplyProvisionalResponse(const SipStatusCode& status) {
    if (!m_pInfo) {
        return;
    }
    if (GetLog().IsEnabledFor(zor::log::Priority::Trace)) {
        GetLog().Trace("%s provisional replying to the INFO response", GetDescription().c_str());
    }
    if (SipServerGenericTransaction* open = GetTransaction(m_pInfo);
        open != nullptr && open->GetState() != SipServerGenericTransaction::Completed) {
        // Another provisional answer to the same INFO: its transaction goes on.
        open->TransmitProvisionalResponse(CreateResponse(m_pInfo, status, ReplyTag()));
        return;
    }
    const std::string tag = ReplyTag();
    auto response = CreateResponse(m_pInfo, status, tag);
    // On the hop the INFO came on, as every answer.
    auto* transaction = new SipServerGenericTransaction(m_pInfo, m_Hop, tag,
                                                        context->authentication, m_pInfoCallback);
    transaction->Start();
    transaction->TransmitProvisionalResponse(response);
    AddPendingTransaction();
}

void SipInfoService::ReplyResponse(const SipStatusCode& status,
                                   const std::shared_ptr<SipRequest>& request) {
    if (GetLog().IsEnabledFor(zor::log::Priority::Trace)) {
        GetLog().Trace("%s replying to the INFO request with status code",
                       GetDescription().c_str());
    }
    if (!request) {
        if (m_pInfo) {
            ReplyWithStatus(m_Hop, m_pInfo, status);
        }
        return;
    }
    SipServerGenericTransaction* transaction = GetTransaction(request);
    if (transaction == nullptr ||
        transaction->GetState() == SipServerGenericTransaction::Completed) {
        return;  // never answered provisionally, or answered already
    }
    transaction->TransmitFinalResponse(CreateResponse(request, status, ReplyTag()));
    RemovePendingTransaction();
}

void SipInfoService::ReplyResponse(const SipStatusCode& status,
                                   const std::shared_ptr<SipPayload>& payload,
                                   const std::shared_ptr<SipRequest>& request) {
    if (GetLog().IsEnabledFor(zor::log::Priority::Trace)) {
        GetLog().Trace("%s replying to the INFO response with payload", GetDescription().c_str());
    }
    if (!request) {
        if (!m_pInfo) {
            return;
        }
        auto response = CreateResponse(m_pInfo, status, context->local.tag);
        response->m_pPayload = payload;
        auto* transaction = new SipServerGenericTransaction(m_pInfo, m_Hop, context->local.tag,
                                                            context->authentication, nullptr);
        transaction->Start();
        transaction->TransmitFinalResponse(response);
        return;
    }
    SipServerGenericTransaction* transaction = GetTransaction(request);
    if (transaction == nullptr ||
        transaction->GetState() == SipServerGenericTransaction::Completed) {
        return;  // never answered provisionally, or answered already
    }
    auto response = CreateResponse(request, status, context->local.tag);
    response->m_pPayload = payload;
    if (servers::IsCsta(payload)) {
        servers::AppendSignalDisposition(*response);
    }
    transaction->TransmitFinalResponse(response);
    RemovePendingTransaction();
}

}  // namespace zor::sip
