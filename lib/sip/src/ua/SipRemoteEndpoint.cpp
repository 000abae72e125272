#include "zor/sip/SipRemoteEndpoint.h"

#include <algorithm>

#include "ua/UaMessageUtil.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipUtils.h"
#include "zor/sip/SipVia.h"

namespace zor::sip {

namespace {

const char* const CONFERENCE_PRODUCT = "Brenlo-X7-Conference";
const char* const SFU_PRODUCT = "Brenlo-X7-SFU";

void AppendAllowAndAccept(const SipMessage& message, std::vector<SipMethod>& methods,
                          std::vector<std::shared_ptr<SipMediaType>>& types) {
    for (const auto& header : message.m_Headers) {
        if (header->GetType() == SipHeader::HDR_ALLOW) {
            const auto& allow = static_cast<const SipHdrAllow&>(*header);
            methods.insert(methods.end(), allow.m_Methods.begin(), allow.m_Methods.end());
        }
    }
    for (const auto& header : message.m_Headers) {
        if (header->GetType() == SipHeader::HDR_ACCEPT) {
            const auto& accept = static_cast<const SipHdrAccept&>(*header);
            types.insert(types.end(), accept.m_MediaTypes.begin(), accept.m_MediaTypes.end());
        }
    }
}

}  // namespace

SipRemoteEndpoint::SipRemoteEndpoint() = default;

SipRemoteEndpoint::SipRemoteEndpoint(const SipAddress& address) : identity(address) {}

SipRemoteEndpoint::SipRemoteEndpoint(const SipRemoteEndpoint& other, bool copyTarget)
    : outboundProxies(other.outboundProxies) {
    if (copyTarget) {
        identity = other.identity;
        hop = other.hop;
    }
}

SipRemoteEndpoint::~SipRemoteEndpoint() = default;

void SipRemoteEndpoint::SetIdentity(const SipAddress& address) {
    identity = address;
}

void SipRemoteEndpoint::SetContact(const SipAddress& address) {
    contact = address;
}

void SipRemoteEndpoint::InsertRoute(const SipAddress& address) {
    const SipURL* url = address.GetSipURL();
    if (url == nullptr) {
        return;
    }
    if (!routeSet.empty() && *routeSet.front() == static_cast<const SipURLBase&>(*url)) {
        return;
    }
    routeSet.insert(routeSet.begin(), std::make_shared<SipURL>(*url));
}

void SipRemoteEndpoint::setHop(const Hop& newHop) {
    hop = newHop;
}

void SipRemoteEndpoint::resetHop() {
    hop.reset();
}

void SipRemoteEndpoint::Init(const Hop& requestHop, const std::shared_ptr<SipRequest>& request,
                             bool keepTarget) {
    const SipHdrFrom* from = ua::GetFrom(*request);
    if (!keepTarget) {
        hop = requestHop;
        if (from != nullptr) {
            identity = static_cast<const SipAddress&>(from->m_Address);
        }
    }
    tag = from != nullptr ? from->m_Address.GetTag() : std::string();
    const SipHdrCSeq* cseqHeader = ua::GetCSeq(*request);
    cseq = cseqHeader != nullptr ? cseqHeader->m_CSeq : SipCSeq();
    InitRoute(*request, true);
    InitVias(*request);
    if (const auto* agent = ua::FindHeader<SipHdrUserAgent>(*request, SipHeader::HDR_USER_AGENT)) {
        userAgentProducts = agent->m_Products;
    }
    if (const auto* subj = ua::FindHeader<SipHdrSubject>(*request, SipHeader::HDR_SUBJECT)) {
        subject = subj->m_sSubject;
    }
    userAgent = request->GetUserAgent();
    AppendAllowAndAccept(*request, allowedMethods, acceptedTypes);
    if (!keepTarget) {
        update_remote_endpoint_description(*request);
    }
}

void SipRemoteEndpoint::Init(const std::shared_ptr<SipResponse>& response) {
    tag = ua::GetToTag(*response);
    InitRoute(*response, false);
    InitVias(*response);
    if (const auto* server = ua::FindHeader<SipHdrServer>(*response, SipHeader::HDR_SERVER)) {
        serverProducts = server->m_Products;
    }
    if (const auto* agent = ua::FindHeader<SipHdrUserAgent>(*response, SipHeader::HDR_USER_AGENT)) {
        userAgentProducts = agent->m_Products;
    }
    userAgent = response->GetUserAgent();
    if (const auto* subj = ua::FindHeader<SipHdrSubject>(*response, SipHeader::HDR_SUBJECT)) {
        subject = subj->m_sSubject;
    }
    if (const auto* action = ua::FindHeader<SipHdrZelvaneUserActionRequired>(
            *response, SipHeader::HDR_ZELVANE_USER_ACTION_REQUIRED)) {
        userActionRequired = action->m_bRequired;
    }
    AppendAllowAndAccept(*response, allowedMethods, acceptedTypes);
    update_remote_endpoint_description(*response);
}

void SipRemoteEndpoint::InitRoute(const SipMessage& message, bool requestOrder) {
    routeSet.clear();
    contact = SipAddress();
    for (const auto& header : message.m_Headers) {
        if (header->GetType() != SipHeader::HDR_RECORD_ROUTE) {
            continue;
        }
        for (const auto& address : static_cast<const SipHdrRecordRoute&>(*header).m_Addresses) {
            if (const SipURL* url = address ? address->GetSipURL() : nullptr) {
                routeSet.push_back(std::make_shared<SipURL>(*url));
            }
        }
    }
    if (!requestOrder) {
        std::reverse(routeSet.begin(), routeSet.end());
    }
    if (const SipContact* best = message.GetBestContact()) {
        contact = static_cast<const SipAddress&>(*best);
    }
}

void SipRemoteEndpoint::InitVias(const SipMessage& message) {
    vias.clear();
    for (const auto& header : message.m_Headers) {
        if (header->GetType() == SipHeader::HDR_VIA) {
            const auto& via = static_cast<const SipHdrVia&>(*header);
            vias.insert(vias.end(), via.m_Vias.begin(), via.m_Vias.end());
        }
    }
}

void SipRemoteEndpoint::update_remote_endpoint_description(const SipMessage& message) {
    if (const auto* stt = ua::FindHeader<SipHdrSTTLanguage>(message, SipHeader::HDR_STT_LANGUAGE)) {
        sttLanguage = stt->m_sLanguage;
    }
    isConferenceServer = false;
    isSfu = false;
    acceptsChat = false;
    for (const auto& header : message.m_Headers) {
        if (isConferenceServer && isSfu && acceptsChat) {
            break;
        }
        if (header->GetType() == SipHeader::HDR_ACCEPT && !acceptsChat) {
            for (const auto& type : static_cast<const SipHdrAccept&>(*header).m_MediaTypes) {
                if (type && type->GetType() == SipMediaType::TYPE_APPLICATION &&
                    type->GetSubType() == SipMediaType::SUBTYPE_ZELVANE_CHAT) {
                    acceptsChat = true;
                    break;
                }
            }
        } else if (header->GetType() == SipHeader::HDR_USER_AGENT) {
            for (const auto& product : static_cast<const SipHdrUserAgent&>(*header).m_Products) {
                if (!product) {
                    continue;
                }
                if (product->m_sProduct == CONFERENCE_PRODUCT) {
                    isConferenceServer = true;
                } else if (product->m_sProduct == SFU_PRODUCT) {
                    isSfu = true;
                }
            }
        }
    }
}

bool SipRemoteEndpoint::Match(const std::shared_ptr<SipRequest>& request, bool initial,
                              bool tagOnly) const {
    const SipHdrFrom* from = ua::GetFrom(*request);
    if (from == nullptr) {
        return false;
    }
    if (!tagOnly && !(static_cast<const SipAddress&>(from->m_Address) == identity)) {
        return false;
    }
    if (initial) {
        return tag.empty() && !from->m_Address.GetTag().empty();
    }
    return SipUtils::EqualIgnoreCase(from->m_Address.GetTag(), tag);
}

bool SipRemoteEndpoint::Match(const std::shared_ptr<SipResponse>& response, bool tagOnly) const {
    const SipHdrTo* to = ua::GetTo(*response);
    if (to == nullptr) {
        return false;
    }
    if (!tagOnly && !(static_cast<const SipAddress&>(to->m_Address) == identity)) {
        return false;
    }
    return SipUtils::EqualIgnoreCase(to->m_Address.GetTag(), tag);
}

bool SipRemoteEndpoint::CheckCSeq(const std::shared_ptr<SipRequest>& request) {
    const SipHdrCSeq* header = ua::GetCSeq(*request);
    if (header == nullptr) {
        return false;
    }
    if (header->m_CSeq.m_bPresent && cseq.m_bPresent &&
        header->m_CSeq.m_nNumber <= cseq.m_nNumber) {
        return false;
    }
    cseq = header->m_CSeq;
    return true;
}

const SipURLBase* SipRemoteEndpoint::GetRequestURL() const {
    if (!routeSet.empty() && !routeSet.front()->IsLooseRouter()) {
        return routeSet.front().get();
    }
    if (contact.GetURL() != nullptr) {
        return contact.GetURL();
    }
    return identity.GetURL();
}

void SipRemoteEndpoint::AppendHeaders(SipRequest& request, bool addTo) const {
    if (addTo) {
        auto to = std::make_shared<SipHdrTo>();
        to->m_Address = SipTaggedAddress(identity);
        to->m_Address.SetTag(tag);
        request.m_Headers.push_back(to);
    }
    auto appendRoute = [&request](const SipAddress& address) {
        auto route = std::make_shared<SipHdrRoute>();
        route->m_Addresses.push_back(std::make_shared<SipAddress>(address));
        request.m_Headers.push_back(route);
    };
    if (routeSet.empty()) {
        return;
    }
    const bool loose = routeSet.front()->IsLooseRouter();
    if (loose) {
        appendRoute(SipAddress(*routeSet.front()));
    }
    for (std::size_t i = 1; i < routeSet.size(); ++i) {
        appendRoute(SipAddress(*routeSet[i]));
    }
    if (!loose && contact.GetURL() != nullptr) {
        appendRoute(contact);
    }
}

void SipRemoteEndpoint::OnRequest(const std::shared_ptr<SipRequest>& request) {
    for (const auto& header : request->m_Headers) {
        if (header->GetType() != SipHeader::HDR_ACCEPT) {
            continue;
        }
        for (const auto& type : static_cast<const SipHdrAccept&>(*header).m_MediaTypes) {
            if (std::find(acceptedTypes.begin(), acceptedTypes.end(), type) ==
                acceptedTypes.end()) {
                acceptedTypes.push_back(type);
            }
        }
    }
    if (request->GetMethod().GetMethod() == SipMethod::INVITE) {
        update_remote_endpoint_description(*request);
    }
}

void SipRemoteEndpoint::OnResponse(const std::shared_ptr<SipResponse>& response) {
    const SipHdrCSeq* header = ua::GetCSeq(*response);
    if (header != nullptr && header->m_Method.GetMethod() == SipMethod::INVITE) {
        update_remote_endpoint_description(*response);
    }
}

bool SipRemoteEndpoint::IsSupportTransfer() const {
    return std::any_of(allowedMethods.begin(), allowedMethods.end(),
                       [](const SipMethod& m) { return m.GetMethod() == SipMethod::REFER; });
}

bool SipRemoteEndpoint::HasSecureOutboundProxy() const {
    return std::any_of(outboundProxies.begin(), outboundProxies.end(),
                       [](const SipURL& url) { return url.IsTransportSecure(); });
}

void SipRemoteEndpoint::ResetContact() {
    tag.clear();
    cseq = SipCSeq();
    contact = SipAddress();
    routeSet.clear();
    hop.reset();
    vias.clear();
    serverProducts.clear();
    userAgentProducts.clear();
    allowedMethods.clear();
}

}  // namespace zor::sip
