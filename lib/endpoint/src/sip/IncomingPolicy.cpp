#include "endpoint/IncomingPolicy.h"

#include <exception>
#include <string>

#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/Calls.h"
#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipContentDisposition.h"
#include "zor/sip/SipHeader.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipMessage.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValueHeaders.h"

namespace endpoint {

using zor::sip::SdpMediaChannel;
using zor::sip::SdpSession;

namespace {

zor::log::Category& Log() {
    static zor::log::Category& log = zor::log::Category::GetInstance("endpoint.invite_service");
    return log;
}

SipStatusCode Status(int code) {
    return SipStatusCode(static_cast<SipStatusCode::Code>(code));
}

SipStatusCode StatusWithWarning(int code, int warning, const char* text) {
    SipStatusCode status = Status(code);
    SipWarnCode warn(warning);
    warn.SetText(text);
    status.SetWarning(warn);
    return status;
}

// The body of the message's main part.
const SipPayload* BodyOf(const SipMessage& message) {
    const auto& main = message.GetMainPart();
    return main ? main->m_pPayload.get() : message.m_pPayload.get();
}

bool IsMediaType(const SipPayload* body, SipMediaType::Type type, SipMediaType::SubType sub) {
    return body != nullptr && body->GetMediaType().GetType() == type &&
           body->GetMediaType().GetSubType() == sub;
}

bool IsAppSubtype(const SipPayload* body, SipMediaType::SubType sub) {
    return IsMediaType(body, SipMediaType::TYPE_APPLICATION, sub);
}

bool HasBody(const SipPayload* body) {
    return body != nullptr && body->GetMediaType().GetType() != SipMediaType::TYPE_NONE;
}

bool IsSrtpTransport(zor::sip::SdpTransportType t) {
    return t == zor::sip::SDP_TRANSPORT_RTP_SAVP || t == zor::sip::SDP_TRANSPORT_TCP_RTP_SAVP;
}

bool IsBfcpTransport(zor::sip::SdpTransportType t) {
    return t == zor::sip::SDP_TRANSPORT_TCP_BFCP || t == zor::sip::SDP_TRANSPORT_TCP_TLS_BFCP ||
           t == zor::sip::SDP_TRANSPORT_UDP_BFCP;
}

bool HasAttribute(const SdpMediaChannel& media, zor::sip::SdpAttribute::Type type) {
    return media.FindAttribute(type) != nullptr;
}

bool HasSessionAttribute(const SdpSession& session, zor::sip::SdpAttribute::Type type) {
    for (const auto& attribute : session.m_Attributes) {
        if (attribute && attribute->GetType() == type) {
            return true;
        }
    }
    return false;
}

// One m-line passes the "reject non-SRTP offers" rule.
bool IsAcceptableSrtpLine(const SdpMediaChannel& media, std::uint32_t policy) {
    const auto t = media.m_nTransportType;
    if (IsSrtpTransport(t) || IsBfcpTransport(t)) {
        return true;
    }
    if (t == zor::sip::SDP_TRANSPORT_UDP_TLS_RTP_SAVPF) {
        return HasAttribute(media, zor::sip::SdpAttribute::FINGERPRINT);
    }
    if (t == zor::sip::SDP_TRANSPORT_RTP_AVP) {
        return (policy & USE_MS_BEST_EFFORT_SRTP) != 0 && media.GetNumCryptoAttributes() > 0;
    }
    return false;
}

bool IsLoopback(const zor::net::inet_address& address) {
    const std::string text = address.to_address_string();
    return text == "127.0.0.1" || text == "::1";
}

// Same IP, ports not compared: a proxy may send from any of its ports.
bool SameHost(const zor::net::inet_address& a, const zor::net::inet_address& b) {
    return a.family() == b.family() && a.to_address_string() == b.to_address_string();
}

const SipExtensionHeader* FindExtension(const SipRequest& request, const char* part) {
    for (const auto& header : request.m_Headers) {
        if (header && header->GetType() == SipHeader::HDR_EXTENSION) {
            const auto* extension = static_cast<const SipExtensionHeader*>(header.get());
            if (extension->m_sName.find(part) != std::string::npos) {
                return extension;
            }
        }
    }
    return nullptr;
}

bool HasUserAgentProduct(const SipRequest& request, const char* part) {
    for (const auto& header : request.m_Headers) {
        if (header && header->GetType() == SipHeader::HDR_USER_AGENT) {
            for (const auto& product :
                 static_cast<const SipHdrUserAgent*>(header.get())->m_Products) {
                if (product && product->m_sProduct.find(part) != std::string::npos) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

std::size_t CollectionIncomingCalls::CountRingingCalls() const {
    const std::shared_ptr<Calls> calls = m_calls.lock();
    return calls ? calls->CountRingingCalls() : 0;
}

std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CollectionIncomingCalls::CreateCall(
    const zor::sip::SipInviteService& service, zor::sip::SIPSubType kind) {
    const std::shared_ptr<Calls> calls = m_calls.lock();
    const Calls::CallPtr call = calls ? calls->CreateCall(service, kind) : nullptr;
    return call ? call->getInviteRequestAcceptorPtr() : nullptr;
}

const SdpSession* IncomingPolicy::SdpOf(const SipRequest& request) {
    return dynamic_cast<const SdpSession*>(BodyOf(request));
}

bool IncomingPolicy::isCSTAMessage(const SipMessage* message) {
    return message != nullptr && IsAppSubtype(BodyOf(*message), SipMediaType::SUBTYPE_CSTA_XML);
}

bool IncomingPolicy::isEqualSubtype(const SipRequest& request, SipMediaType::SubType subtype) {
    return IsAppSubtype(BodyOf(request), subtype);
}

bool IncomingPolicy::isSDPInvite(const SipRequest& request) {
    const SipPayload* body = BodyOf(request);
    return !HasBody(body) || IsAppSubtype(body, SipMediaType::SUBTYPE_SDP);
}

bool IncomingPolicy::IsWebRtcStyle(const SdpSession& session, const SdpMediaChannel& media) {
    if (media.m_nMediaType != SdpMediaChannel::MEDIA_AUDIO &&
        media.m_nMediaType != SdpMediaChannel::MEDIA_VIDEO) {
        return false;
    }
    return media.m_nTransportType == zor::sip::SDP_TRANSPORT_UDP_TLS_RTP_SAVPF &&
           (HasAttribute(media, zor::sip::SdpAttribute::FINGERPRINT) ||
            HasSessionAttribute(session, zor::sip::SdpAttribute::FINGERPRINT)) &&
           media.GetNumCryptoAttributes() == 0 &&
           // a=setup may stand at session level too (RFC 4145 section 4).
           (HasAttribute(media, zor::sip::SdpAttribute::SETUP) ||
            HasSessionAttribute(session, zor::sip::SdpAttribute::SETUP)) &&
           HasAttribute(media, zor::sip::SdpAttribute::ICE_CANDIDATE);
}

bool IncomingPolicy::IsFromProxy(const IncomingPolicyHost& host, const zor::sip::Hop& hop) {
    if (host.GetSIPProxyMode() == 0) {
        return true;
    }
    if (host.IsRegistrationFlow(hop)) {
        return true;
    }
    const zor::net::inet_address& remote = hop.getRemoteAddress();
    if (!remote.is_address_specified()) {
        return false;
    }
    for (const auto& proxy : host.GetProxyAddresses()) {
        if (SameHost(proxy, remote)) {
            return true;
        }
    }
    return false;
}

SipStatusCode IncomingPolicy::AcceptRequest(IncomingPolicyHost& host, const zor::sip::Hop& hop,
                                            const std::shared_ptr<SipRequest>& request) {
    // 1. Lync multipart.
    if (host.GetSIPCompatibilityMode() == KDCM_LyncServer) {
        const SipStatusCode status = host.ProcessLyncInvite(request);
        if (status.GetCode() != 200) {
            return status;
        }
    }

    // 2. Calls from outside the proxy.
    if (host.GetSIPProxyMode() != 0 && host.GetSIPProxyDomainCallsOnly()) {
        const auto& remote = hop.getRemoteAddress();
        const auto& local = hop.getLocalAddress();
        bool allowed = false;
        if (remote.is_address_specified() && local.is_address_specified()) {
            allowed = IsLoopback(remote) || SameHost(remote, local) || IsFromProxy(host, hop);
        }
        if (!allowed) {
            std::string proxies;
            for (const auto& proxy : host.GetProxyAddresses()) {
                proxies += (proxies.empty() ? "" : ",") + proxy.to_address_string();
            }
            Log().Debug(
                "Proxy registered. Outer call received. Forbidden. Local host: %s; Proxy: %s; "
                "Remote host: %s.",
                local.to_address_string().c_str(), proxies.c_str(),
                remote.to_address_string().c_str());
            return Status(403);
        }
    }

    const bool overTls = hop.getTransport().GetType() == SipTransportType::TLS;

    // 3. SIPS over a transport that is not TLS.
    if (const auto* uri = request->GetRequestURI(); uri != nullptr && uri->IsSipURL() &&
                                                    static_cast<const SipURL*>(uri)->IsSecure() &&
                                                    !overTls) {
        Log().Debug(
            "Incoming request was rejected because the request URI was specified with sips, but "
            "the transport was not TLS");
        return StatusWithWarning(480, 380, "Use of SIPS is not allowed over an insecure transport");
    }

    const std::uint32_t policy = host.GetMediaEncryptionPolicy();
    const SdpSession* sdp = SdpOf(*request);

    // An offer past the bound is refused before anything is made of it.
    if (sdp != nullptr && sdp->m_MediaChannels.size() > kMaxMediaDescriptions) {
        Log().Notice("Incoming request was rejected: its offer carries %zu media descriptions",
                     sdp->m_MediaChannels.size());
        return TooManyMediaDescriptions();
    }

    // 4. SRTP keys over a transport that is not TLS.
    if (!overTls && (policy & SRTP_WITHOUT_TLS) == 0 && sdp != nullptr) {
        for (const auto& media : sdp->m_MediaChannels) {
            if (media && IsSrtpTransport(media->m_nTransportType)) {
                Log().Debug(
                    "Incoming request was rejected because its offer carries SRTP keys over a "
                    "transport that is not TLS");
                return StatusWithWarning(488, 302, "Incompatible Transport Protocol");
            }
        }
    }

    // 5. Non-SRTP offers.
    if ((policy & REJECT_NON_SRTP_OFFERS) != 0 && sdp != nullptr) {
        for (const auto& media : sdp->m_MediaChannels) {
            if (media && !IsAcceptableSrtpLine(*media, policy)) {
                Log().Debug("Incoming request was rejected by 'reject non-SRTP offers' flag");
                return StatusWithWarning(488, 302, "Incompatible Transport Protocol");
            }
        }
    }

    // 6. Content type.
    const SipPayload* body = BodyOf(*request);
    if (IsAppSubtype(body, SipMediaType::SUBTYPE_CSTA_XML)) {
        if (!host.IsCSTASessionEnabled()) {
            return Status(415);
        }
        // A new CSTA session is taken only from the proxy or registrar.
        if (!IsFromProxy(host, hop)) {
            Log().Debug("CSTA INVITE from %s refused: not the proxy or registrar",
                        hop.getRemoteAddress().to_string().c_str());
            return Status(403);
        }
        return Status(200);
    }
    if (IsAppSubtype(body, SipMediaType::SUBTYPE_MS_CONF_INVITE_XML)) {
        return Status(200);
    }
    if (isSDPInvite(*request)) {
        return host.AcceptNewCall();
    }
    return Status(488);
}

SipStatusCode IncomingPolicy::TooManyMediaDescriptions() {
    return StatusWithWarning(488, 399, kTooManyMediaDescriptions);
}

SipStatusCode IncomingPolicy::AcceptNewCall(IncomingPolicyHost& host) {
    HardwareHandler* hardware = host.GetHardwareHandler();
    if (hardware == nullptr) {
        Log().Notice("No hardware handler, incoming call rejected");
        return Status(503);
    }
    if (hardware->GetState() == HardwareHandler::State::Inactive) {
        hardware->HardwareInit(false);
        if (hardware->GetState() == HardwareHandler::State::Inactive) {
            Log().Notice("Hardware is INACTIVE, incoming call rejected");
            return Status(503);
        }
    }
    IncomingCalls* calls = host.GetIncomingCalls();
    if (calls == nullptr) {
        Log().Notice("No call collection, incoming call rejected");
        return Status(480);
    }
    if (calls->CountRingingCalls() >= kMaxRingingCalls) {
        Log().Notice("Too many ringing calls, incoming call rejected");
        return Status(503);
    }
    return Status(200);
}

SipStatusCode IncomingPolicy::ProcessLyncInvite(const std::shared_ptr<SipRequest>& request) {
    if (!request || request->GetMethod().GetMethod() != SipMethod::INVITE ||
        request->GetParts().size() < 2) {
        return Status(200);
    }
    std::shared_ptr<SipMessagePart> remembered;
    for (const auto& part : request->GetParts()) {
        if (!part || !part->m_pPayload ||
            !IsAppSubtype(part->m_pPayload.get(), SipMediaType::SUBTYPE_SDP)) {
            continue;
        }
        const auto* disposition = static_cast<const SipHdrContentDisposition*>(
            SipHeader::Find(SipHeader::HDR_CONTENT_DISPOSITION, part->m_Headers));
        if (disposition != nullptr &&
            disposition->m_Disposition.m_nType == SipContentDisposition::SESSION) {
            const bool fallback = SipGenericParam::FindByName(disposition->m_Disposition.m_Params,
                                                              "ms-proxy-2007fallback") != nullptr;
            const auto* sdp = dynamic_cast<const SdpSession*>(part->m_pPayload.get());
            const bool sharing = sdp != nullptr && !sdp->m_MediaChannels.empty() &&
                                 sdp->m_MediaChannels.back() &&
                                 sdp->m_MediaChannels.back()->m_nMediaType ==
                                     SdpMediaChannel::MEDIA_APPLICATIONSHARING;
            if (sharing || !fallback) {
                request->SetMainPart(part);
                return Status(200);
            }
            continue;
        }
        if (!remembered) {
            remembered = part;
        }
    }
    if (remembered) {
        request->SetMainPart(remembered);
        Log().Debug(
            "%s to choose message part without Content-Disposition header as main part "
            "for multipart INVITE",
            "ProcessLyncInvite");
        return Status(200);
    }
    Log().Error("%s can not choose appropriated part as main part for multipart INVITE",
                "ProcessLyncInvite");
    return Status(400);
}

zor::sip::SIPSubType IncomingPolicy::ChooseCallKind(const SipRequest& request) {
    using zor::sip::SIPSubType;
    auto presentation = [&request]() {
        Log().Debug("INVITE server creates a new WebRTC Presentation call.");
        return FindExtension(request, "X-FX-WebRTC") != nullptr ? zor::sip::SIP_STANDARD
                                                                : zor::sip::SIP_WEBRTC_PRESENATION;
    };
    auto webrtc = []() {
        Log().Debug("INVITE server creates a new WebRTC call.");
        return zor::sip::SIP_WEBRTC;
    };
    auto ordinary = []() {
        Log().Debug("INVITE server creates a new call.");
        return zor::sip::SIP_STANDARD;
    };
    if (const SdpSession* sdp = SdpOf(request)) {
        const auto& lines = sdp->m_MediaChannels;
        for (const auto& media : lines) {
            if (media && media->m_nMediaType == SdpMediaChannel::MEDIA_APPLICATIONSHARING) {
                Log().Debug("INVITE server creates a new RDP call.");
                return zor::sip::SIP_RDP;
            }
        }
        auto style = [&](std::size_t i) { return lines[i] && IsWebRtcStyle(*sdp, *lines[i]); };
        if (lines.size() >= 2) {
            return style(0) && style(1) ? webrtc() : ordinary();
        }
        if (lines.size() == 1 && style(0)) {
            return lines[0]->m_nMediaType == SdpMediaChannel::MEDIA_AUDIO ? webrtc()
                                                                          : presentation();
        }
        return ordinary();
    }
    if (HasUserAgentProduct(request, "WebRTC-Client") &&
        FindExtension(request, "Presentation-Conversation-Id") != nullptr) {
        return presentation();
    }
    return ordinary();
}

std::shared_ptr<zor::sip::SipInviteRequestAcceptor> IncomingPolicy::CreateInviteRequestAcceptor(
    IncomingPolicyHost& host, zor::sip::SipInviteService& service, const zor::sip::Hop& hop,
    const std::shared_ptr<SipRequest>& request) {
    if (host.IsNetworkingDown()) {
        return nullptr;
    }
    if (isCSTAMessage(request.get())) {
        return host.CreateCSTASessionForInvite(service, request);
    }
    if (isEqualSubtype(*request, SipMediaType::SUBTYPE_MS_CONF_INVITE_XML)) {
        return host.OnConfInvite(hop, service, request);
    }
    const zor::sip::SIPSubType kind = ChooseCallKind(*request);
    IncomingCalls* calls = host.GetIncomingCalls();
    if (calls == nullptr) {
        Log().Error("%s: Couldn't create a call because: %s", "CreateInviteRequestAcceptor",
                    "no call collection");
        return nullptr;
    }
    try {
        return calls->CreateCall(service, kind);
    } catch (const std::exception& e) {
        Log().Error("%s: Couldn't create a call because: %s", "CreateInviteRequestAcceptor",
                    e.what());
    } catch (...) {
        Log().Error("%s: Couldn't create a call because: %s", "CreateInviteRequestAcceptor",
                    "unknown error");
    }
    return nullptr;
}

}  // namespace endpoint
