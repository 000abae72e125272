#include "zor/sip/SipReferService.h"

#include "ServerSupport.h"
#include "zor/log/Category.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip {

// ---------------------------------------------------------------- service

SipReferService::SipReferService(SipServer& server) : SipService(server) {}

SipReferService::~SipReferService() = default;

void SipReferService::OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    if (SipHeader::CountAll(SipHeader::HDR_REFER_TO, request->m_Headers) != 1) {
        GetLog().Error("The number of Refer-To headers is not one");
        ReplyWithStatus(hop, request, SipStatusCode(400));
        return;
    }
    // RFC 4488: Refer-Sub counts only when the sender also supports
    // "norefersub".
    bool subscription = true;
    const auto* supported =
        servers::FindHeader<SipHdrSupported>(*request, SipHeader::HDR_SUPPORTED);
    const auto* referSub = servers::FindHeader<SipHdrReferSub>(*request, SipHeader::HDR_REFER_SUB);
    if (supported && referSub &&
        supported->IsExtensionPresent(SipExtension::EXTENSION_NOREFERSUB)) {
        subscription = referSub->m_bFlag;
    }
    std::shared_ptr<SipReferRequestAcceptor> acceptor = GetOrCreateReferAcceptor();
    if (!acceptor) {
        ReplyWithStatus(hop, request, SipStatusCode(406));
        return;
    }
    acceptor->SetSubscription(subscription);
    acceptor->OnInitialRefer(hop, request);
}

// ---------------------------------------------------------------- acceptor

void SipReferRequestAcceptor::ReferCallback::RemoveTransaction(SipTransaction* transaction) {
    SipServerInviteTransaction::Callback::RemoveTransaction(transaction);
    if (auto* acceptor = m_pAcceptor.get();
        acceptor != nullptr && acceptor->m_pTransaction == transaction) {
        acceptor->m_pTransaction = nullptr;
    }
}

SipReferRequestAcceptor::SipReferRequestAcceptor(const CallElement& element)
    : DialogAcceptor(element), m_pReferCallback(std::make_shared<ReferCallback>(this)) {}

SipReferRequestAcceptor::~SipReferRequestAcceptor() {
    m_safety.SetNotAlive();
    if (m_pTransaction != nullptr) {
        // Every REFER gets a final answer, even one whose owner went away.
        SipServerReferTransaction* transaction = m_pTransaction;
        m_pTransaction = nullptr;
        transaction->TransmitNegativeResponse(
            CreateResponse(m_pRefer, SipStatusCode(500), ReplyTag()));
        delete transaction;
        RemovePendingTransaction();
    }
}

void SipReferRequestAcceptor::DropTransaction() {
    SipServerReferTransaction* transaction = m_pTransaction;
    m_pTransaction = nullptr;
    delete transaction;
}

void SipReferRequestAcceptor::OnInitialRefer(const Hop& hop,
                                             const std::shared_ptr<SipRequest>& request) {
    if (m_pTransaction != nullptr) {
        // The earlier REFER was never answered: it ends with 500 (every
        // request gets a final response) and stops counting.
        m_pTransaction->TransmitNegativeResponse(
            CreateResponse(m_pRefer, SipStatusCode(500), ReplyTag()));
        DropTransaction();
        RemovePendingTransaction();
    }
    m_pRefer = request;
    auto* transaction = new SipServerReferTransaction(request, hop, context->local.tag,
                                                      context->authentication, m_pReferCallback);
    m_pTransaction = transaction;
    transaction->Start();
    AddPendingTransaction();
    transaction->TransmitProvisionalResponse(
        CreateResponse(request, SipStatusCode(100), context->local.tag), false);
    OnRefer();
}

SipAddress SipReferRequestAcceptor::GetTarget() const {
    if (!m_pRefer) {
        return SipAddress();
    }
    const auto* referTo = servers::FindHeader<SipHdrReferTo>(*m_pRefer, SipHeader::HDR_REFER_TO);
    return referTo ? referTo->m_Address : SipAddress();
}

void SipReferRequestAcceptor::ReferNotify(const SipStatusCode& status, bool repeat,
                                          const std::shared_ptr<SipPayload>& payload) {
    if (m_pTransaction == nullptr) {
        return;
    }
    auto response = CreateResponse(m_pRefer, status, context->local.tag);
    response->m_pPayload = payload;
    m_pTransaction->TransmitProvisionalResponse(response, repeat);
}

void SipReferRequestAcceptor::Finish(const std::shared_ptr<SipResponse>& response, bool positive) {
    if (positive) {
        m_pTransaction->TransmitPositiveResponse(response);
    } else {
        m_pTransaction->TransmitNegativeResponse(response);
    }
    DropTransaction();
    RemovePendingTransaction();
}

void SipReferRequestAcceptor::ReferAccept() {
    if (m_pTransaction == nullptr) {
        return;
    }
    auto response = CreateResponse(m_pRefer, SipStatusCode(202), ReplyTag());
    if (!m_bSubscription) {
        auto referSub = std::make_shared<SipHdrReferSub>();
        referSub->m_bFlag = false;
        response->m_Headers.push_back(referSub);
    }
    Finish(response, true);
}

void SipReferRequestAcceptor::ReferReject(const SipStatusCode& status) {
    if (m_pTransaction == nullptr) {
        return;
    }
    auto response = CreateResponse(m_pRefer, status, ReplyTag());
    if (!m_bSubscription) {
        auto require = std::make_shared<SipHdrRequire>();
        require->AddExtension(new SipExtension(SipExtension::EXTENSION_NOREFERSUB));
        response->m_Headers.push_back(require);
        auto referSub = std::make_shared<SipHdrReferSub>();
        referSub->m_bFlag = false;
        response->m_Headers.push_back(referSub);
    }
    Finish(response, false);
}

}  // namespace zor::sip
