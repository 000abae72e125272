#include "zor/sip/CallElement.h"

#include "ua/UaMessageUtil.h"
#include "zor/log/Category.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/UaCore.h"

namespace zor::sip {

const char* GetStateName(CallDialogState state) {
    switch (state) {
        case CallDialogState::INITIAL:
            return "INITIAL";
        case CallDialogState::EARLY:
            return "EARLY";
        case CallDialogState::SERVER_ACCEPTED:
            return "SERVER_ACCEPTED";
        case CallDialogState::ESTABLISHED:
            return "ESTABLISHED";
        case CallDialogState::REINVITE_PENDING:
            return "REINVITE_PENDING";
        case CallDialogState::REINVITE_ACCEPTED:
            return "REINVITE_ACCEPTED";
        case CallDialogState::SERVER_TIMED_OUT:
            return "SERVER_TIMED_OUT";
        case CallDialogState::FINISHED_PENDING:
            return "FINISHED_PENDING";
        case CallDialogState::FINISHED:
            return "FINISHED";
    }
    return "UnknownDialogState";
}

CallElement::CallElement(std::shared_ptr<SipCallContext> sharedContext)
    : m_elementLog(zor::log::Category::GetInstance("sip.call.element")),
      context(std::move(sharedContext)) {}

CallElement::CallElement(const CallElement& other)
    : m_elementLog(other.m_elementLog), context(other.context) {}

CallElement::~CallElement() = default;

void CallElement::SwitchToDialogState(CallDialogState state) {
    if (m_elementLog.IsEnabledFor(zor::log::Priority::Debug)) {
        m_elementLog.Debug("[%s]: switch from %s to %s", context->callId.c_str(),
                           GetStateName(context->dialogState), GetStateName(state));
    }
    context->dialogState = state;
}

CallDialogState CallElement::GetDialogState() const {
    return context->dialogState;
}

void CallElement::AddPendingTransaction() {
    ++context->pendingTransactions;
    m_elementLog.Trace("[%s]: ++pendingTransactions = %u", context->callId.c_str(),
                       context->pendingTransactions);
}

void CallElement::RemovePendingTransaction() {
    // Never below zero: a stray removal must not wrap the count.
    if (context->pendingTransactions > 0) {
        --context->pendingTransactions;
    }
    m_elementLog.Trace("[%s]: --pendingTransactions = %u", context->callId.c_str(),
                       context->pendingTransactions);
    if (context->pendingTransactions == 0 &&
        context->dialogState == CallDialogState::FINISHED_PENDING) {
        SwitchToDialogState(CallDialogState::FINISHED);
    }
}

std::shared_ptr<SipRequest> CallElement::CreateRequest(
    const SipMethod& method, const SipHeader::HeaderVector& extraHeaders) {
    return context->CreateRequest(method, SipCSeq(), extraHeaders);
}

std::shared_ptr<SipResponse> CallElement::CreateResponse(const std::shared_ptr<SipRequest>& request,
                                                         const SipStatusCode& status,
                                                         const std::string& toTag) {
    auto response = std::make_shared<SipResponse>(status, request, SipToken(toTag));
    const SipLocalEndpoint& local = context->local;
    if (request->CanAddContactToResponse() && (local.gruu || local.contact.GetURL() != nullptr)) {
        auto contact = std::make_shared<SipHdrContact>();
        contact->m_Contacts.push_back(std::make_shared<SipContact>(local.GetAdvertisedContact()));
        response->m_Headers.push_back(contact);
    }
    const SipWarnCode& warning = status.GetWarning();
    if (warning.GetCode() != 0) {
        auto header = std::make_shared<SipHdrWarning>();
        header->m_WarnCode = warning;
        // The agent is our own host; without a SIP contact it stays empty.
        if (const SipURL* url = local.contact.GetSipURL()) {
            header->m_Agent = url->GetHost();
        }
        response->m_Headers.push_back(header);
    }
    if (context->authentication) {
        context->authentication->AddResponseAuthentication(response);
    }
    return response;
}

std::shared_ptr<SipResponse> CallElement::CreateRedirectResponse(
    const std::shared_ptr<SipRequest>& request, const SipStatusCode& status,
    const std::string& toTag, const SipAddress& target) {
    auto response = std::make_shared<SipResponse>(status, request, SipToken(toTag));
    auto contact = std::make_shared<SipHdrContact>();
    contact->m_Contacts.push_back(std::make_shared<SipContact>(target));
    response->m_Headers.push_back(contact);
    if (context->authentication) {
        context->authentication->AddResponseAuthentication(response);
    }
    return response;
}

std::shared_ptr<SipRequest> CallElement::CreateCancel(const std::shared_ptr<SipRequest>& request) {
    const SipHdrCSeq* cseq = request ? ua::GetCSeq(*request) : nullptr;
    if (cseq == nullptr || request->GetRequestURI() == nullptr) {
        return nullptr;
    }
    // RFC 3261 9.1: Request-URI, Call-ID, From, To, the CSeq number and the
    // Route of the request cancelled, as it went (tags included; the dialog
    // may have learnt another since), and only its top Via.
    auto cancel =
        std::make_shared<SipRequest>(SipMethod(SipMethod::CANCEL), request->GetRequestURI());
    bool viaTaken = false;
    for (const auto& header : request->m_Headers) {
        if (!header) {
            continue;
        }
        switch (header->GetType()) {
            case SipHeader::HDR_VIA: {
                const auto& vias = static_cast<const SipHdrVia&>(*header).m_Vias;
                if (!viaTaken && !vias.empty()) {
                    auto top = std::make_shared<SipHdrVia>();
                    top->m_Vias.push_back(std::make_shared<SipVia>(*vias.front()));
                    cancel->m_Headers.push_back(top);
                    viaTaken = true;
                }
                break;
            }
            case SipHeader::HDR_CSEQ: {
                auto number = std::make_shared<SipHdrCSeq>();
                number->m_CSeq = static_cast<const SipHdrCSeq&>(*header).m_CSeq;
                number->m_Method = SipMethod(SipMethod::CANCEL);
                cancel->m_Headers.push_back(number);
                break;
            }
            case SipHeader::HDR_FROM:
            case SipHeader::HDR_TO:
            case SipHeader::HDR_CALL_ID:
            case SipHeader::HDR_ROUTE:
                cancel->m_Headers.emplace_back(header->Clone());
                break;
            default:
                break;
        }
    }
    if (context->authentication) {
        context->authentication->AddRequestAuthentication(cancel);
    }
    return cancel;
}

std::shared_ptr<SipRequest> CallElement::CreateAck(const std::shared_ptr<SipResponse>& response) {
    const SipHdrCSeq* cseq = response ? ua::GetCSeq(*response) : nullptr;
    if (cseq == nullptr) {
        return nullptr;
    }
    auto ack = context->CreateRequest(SipMethod::ACK, SipCSeq(cseq->m_CSeq.m_nNumber));
    if (auto* from =
            static_cast<SipHdrFrom*>(SipHeader::Find(SipHeader::HDR_FROM, ack->m_Headers))) {
        SipURL* url = from->m_Address.GetSipURL();
        if (url != nullptr && url->isNakedIP()) {
            url->transformToAnonymous();
        }
    }
    return ack;
}

void CallElement::SinkRequest(
    const std::shared_ptr<SipRequest>& request,
    const std::shared_ptr<SipClientGenericTransaction::Callback>& callback) {
    auto* transaction = new SipClientGenericTransaction(request, context->remote.hop,
                                                        context->authentication, callback);
    transaction->Start();
}

std::string CallElement::ReplyTag() const {
    if (!context->local.tag.empty()) {
        return context->local.tag;
    }
    return UaCore::Get().GenerateTag();
}

void CallElement::ReplyWithStatus(const Hop& hop, const std::shared_ptr<SipRequest>& request,
                                  const SipStatusCode& status,
                                  const SipHeader::HeaderVector& extraHeaders) {
    const std::string tag = ReplyTag();
    auto response = CreateResponse(request, status, tag);
    for (const auto& header : extraHeaders) {
        if (header) {
            response->m_Headers.push_back(header);
        }
    }
    auto* transaction =
        new SipServerGenericTransaction(request, hop, tag, context->authentication, nullptr);
    transaction->Start();
    transaction->TransmitFinalResponse(response);
}

SipServerGenericTransaction* CallElement::ReplyProvisionalWithStatus(
    const Hop& hop, const std::shared_ptr<SipRequest>& request, const SipStatusCode& status,
    const SipHeader::HeaderVector& extraHeaders) {
    const std::string tag = ReplyTag();
    auto response = CreateResponse(request, status, tag);
    for (const auto& header : extraHeaders) {
        if (header) {
            response->m_Headers.push_back(header);
        }
    }
    auto* transaction =
        new SipServerGenericTransaction(request, hop, tag, context->authentication, nullptr);
    transaction->Start();
    transaction->TransmitProvisionalResponse(response);
    return transaction;
}

}  // namespace zor::sip
