#include "zor/sip/SipCallContext.h"

#include "ua/UaMessageUtil.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipUtils.h"
#include "zor/sip/UaCore.h"

namespace zor::sip {

SipCallContext::SipCallContext(const IEndpointInfo* info, const std::string& id,
                               const SipAddress& localIdentity, const SipContact& localContact,
                               const SipAddress& remoteIdentity, const SipAddress& remoteContact,
                               const SipURL* outboundProxy, std::shared_ptr<SipAuthentication> auth,
                               const std::string& conversation)
    : endpointInfo(info),
      callId(id),
      conversationId(conversation),
      local(localIdentity, localContact),
      remote(remoteIdentity),
      authentication(std::move(auth)),
      anyRequestUri(UaCore::Get().GetSettings().m_bLooseDialogMatching) {
    if (callId.empty()) {
        callId = UaCore::Get().GenerateCallID();
    }
    if (IsLyncMode() && conversationId.empty()) {
        conversationId = UaCore::Get().GenerateRandom();
    }
    remote.SetContact(remoteContact);
    if (outboundProxy != nullptr) {
        remote.outboundProxies.push_back(*outboundProxy);
    }
}

SipCallContext::SipCallContext(const IEndpointInfo* info, const SipContact& localContact,
                               const std::string& localTag, bool anyUri)
    : endpointInfo(info), local(localContact, localTag), anyRequestUri(anyUri) {}

SipCallContext::SipCallContext(const SipCallContext& other, bool copyTarget)
    : endpointInfo(other.endpointInfo),
      callId(other.callId),
      conversationId(other.conversationId),
      focusUri(other.focusUri),
      local(other.local),
      remote(other.remote, copyTarget),
      pendingTransactions(other.pendingTransactions),
      authentication(other.authentication),
      anyRequestUri(other.anyRequestUri),
      autodiscoverProxy(other.autodiscoverProxy) {}

SipCallContext::~SipCallContext() = default;

bool SipCallContext::IsLyncMode() const {
    return endpointInfo != nullptr && endpointInfo->get_sip_compatibility_mode() == KDCM_LyncServer;
}

void SipCallContext::Init(const Hop& hop, const std::shared_ptr<SipRequest>& request,
                          bool keepTarget) {
    if (!keepTarget) {
        if (const std::string* id = ua::GetCallId(*request)) {
            callId = *id;
        }
        if (const auto* subj = ua::FindHeader<SipHdrSubject>(*request, SipHeader::HDR_SUBJECT)) {
            subject = subj->m_sSubject;
        }
        if (IsLyncMode()) {
            if (const auto* conversation = ua::FindHeader<SipHdrMsConversationID>(
                    *request, SipHeader::HDR_MS_CONVERSATION_ID)) {
                conversationId = conversation->m_Id.m_sText;
            }
            if (const auto* focus =
                    ua::FindHeader<SipHdrMsFocusURI>(*request, SipHeader::HDR_MS_FOCUS_URI)) {
                focusUri = focus->m_Focus;
            }
        }
        local.Init(request);
    }
    remote.Init(hop, request, keepTarget);
}

void SipCallContext::Init(const std::shared_ptr<SipResponse>& response) {
    remote.Init(response);
}

namespace {

bool SameCallId(const SipMessagePart& message, const std::string& callId) {
    const std::string* id = ua::GetCallId(message);
    return id != nullptr && *id == callId;
}

}  // namespace

bool SipCallContext::Match(const std::shared_ptr<SipRequest>& request, bool initial) const {
    if (!anyRequestUri && !local.matchURL(request, true)) {
        return false;
    }
    if (!SameCallId(*request, callId)) {
        return false;
    }
    if (!local.matchTo(request, false, anyRequestUri)) {
        return false;
    }
    return remote.Match(request, initial, anyRequestUri);
}

bool SipCallContext::MatchByDialogId(const std::shared_ptr<SipRequest>& request) const {
    return SameCallId(*request, callId) && local.matchTo(request, false, true) &&
           remote.Match(request, false, true);
}

bool SipCallContext::Match(const std::shared_ptr<SipResponse>& response) const {
    return SameCallId(*response, callId) && local.matchFrom(response, false) &&
           remote.Match(response, false);
}

bool SipCallContext::MatchByDialogId(const std::shared_ptr<SipResponse>& response) const {
    if (!SameCallId(*response, callId) || !local.matchFrom(response, true)) {
        return false;
    }
    const SipHdrTo* to = ua::GetTo(*response);
    if (to == nullptr) {
        return false;
    }
    if (to->m_Address.GetTag().empty() &&
        !(static_cast<const SipAddress&>(to->m_Address) == remote.identity)) {
        return false;
    }
    return SipUtils::EqualIgnoreCase(to->m_Address.GetTag(), remote.tag);
}

std::shared_ptr<SipRequest> SipCallContext::CreateRequest(
    const SipMethod& method, const SipCSeq& cseq, const SipHeader::HeaderVector& extraHeaders) {
    auto request = std::make_shared<SipRequest>(method, remote.GetRequestURL());
    auto callIdHeader = std::make_shared<SipHdrCallID>();
    callIdHeader->m_CallID.m_sText = callId;
    request->m_Headers.push_back(callIdHeader);
    const bool isRegister = method.GetMethod() == SipMethod::REGISTER;
    local.AppendHeaders(*request, method, cseq);
    remote.AppendHeaders(*request, !isRegister);
    for (const auto& header : extraHeaders) {
        if (header) {
            request->m_Headers.push_back(header);
        }
    }
    if (!isRegister && authentication) {
        authentication->AddRequestAuthentication(request);
    }
    return request;
}

void SipCallContext::SetAuthentication(std::shared_ptr<SipAuthentication> newAuthentication) {
    authentication = std::move(newAuthentication);
}

std::shared_ptr<SipHdrAccept> SipCallContext::GetAcceptHeaders() const {
    auto accept = std::make_shared<SipHdrAccept>();
    auto add = [&accept](SipMediaType::SubType subType) {
        auto type = std::make_shared<SipMediaType>(SipMediaType::TYPE_APPLICATION, subType);
        accept->m_MediaTypes.push_back(type);
        return type;
    };
    if (acceptSdp) {
        add(SipMediaType::SUBTYPE_SDP);
    }
    if (acceptMediaControl) {
        add(SipMediaType::SUBTYPE_MEDIA_CONTROL_XML);
    }
    if (acceptCsta) {
        add(SipMediaType::SUBTYPE_CSTA_XML);
    }
    if (acceptPresentationTokenControl) {
        auto type = add(SipMediaType::SUBTYPE_PRESENTATION_TOKEN_CONTROL_XML);
        type->m_Params.emplace_back("q", "1.0");
        type->m_Params.emplace_back("m", "video");
    }
    add(SipMediaType::SUBTYPE_ZELVANE_CHAT);
    return accept;
}

void SipCallContext::OnRequest(const std::shared_ptr<SipRequest>& request) {
    remote.OnRequest(request);
}

void SipCallContext::OnResponse(const std::shared_ptr<SipResponse>& response) {
    remote.OnResponse(response);
}

}  // namespace zor::sip
