#include "endpoint/EndpointSipServices.h"

#include "endpoint/Calls.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointInviteService.h"
#include "zor/log/Category.h"
#include "zor/msproto/AppInviteService.h"
#include "zor/net/Certificate.h"
#include "zor/sip/Call.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipHeader.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipServer.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValueHeaders.h"
#include "zor/sip/TLSProfile.h"

namespace endpoint {

// ---------------------------------------------------------------- MESSAGE

MessageService::MessageService(zor::sip::SipStandaloneServer& server, EndpointSipServicesHost& host)
    : zor::sip::SipMessageService(server),
      m_host(host),
      m_log(zor::log::Category::GetInstance("endpoint.message_service")) {
    m_log.Trace("MESSAGE service created");
}

MessageService::~MessageService() {
    m_log.Trace("MESSAGE service destroyed");
}

bool MessageService::WasContentTypeAccepted(const SipRequest& request) {
    for (const auto& failure : request.m_Exceptions) {
        if (failure.GetType() == SipParsingException::UnsupportedContentType) {
            return false;
        }
    }
    return true;
}

SipStatusCode MessageService::AcceptRequest(const zor::sip::Hop& /*hop*/,
                                            const std::shared_ptr<SipRequest>& request) {
    return SipStatusCode(WasContentTypeAccepted(*request) ? 200 : 415);
}

void MessageService::OnIncomingMessage(const std::string& text, const SipAddress& from,
                                       const SipAddress& to) {
    m_host.OnIncomingMessage(text, from.ToString(), to.ToString());
}

// ---------------------------------------------------------------- OPTIONS

OptionsService::OptionsService(zor::sip::SipStandaloneServer& server)
    : zor::sip::SipOptionsService(server),
      m_log(zor::log::Category::GetInstance("endpoint.options_service")) {
    m_log.Trace("OPTIONS service created");
}

OptionsService::~OptionsService() {
    m_log.Trace("OPTIONS service destroyed");
}

void OptionsService::OnOptions() {
    ReplyResponse(SipStatusCode(200));
}

// ---------------------------------------------------------------- MWI NOTIFY

MWIMailboxService::MWIMailboxService(zor::sip::SipStandaloneServer& server,
                                     EndpointSipServicesHost& host)
    : zor::sip::SipNotifyService(server),
      m_host(host),
      m_log(zor::log::Category::GetInstance("endpoint.mwimailbox_service")) {
    m_log.Trace("MWI Mailbox NONIFY service created");
}

MWIMailboxService::~MWIMailboxService() {
    m_log.Trace("MWI Mailbox NONIFY service destroyed");
}

void MWIMailboxService::ReplyResponse(const SipStatusCode& status) {
    if (!m_pNotify || m_bAnswered) {
        return;
    }
    m_log.Notice("%s Reply the Notify response", GetDescription().c_str());
    zor::sip::SipNotifyService::ReplyResponse(status);
}

void MWIMailboxService::OnNotify() {
    const std::shared_ptr<SipRequest> request = m_pNotify;
    const auto* event =
        static_cast<const SipHdrEvent*>(SipHeader::Find(SipHeader::HDR_EVENT, request->m_Headers));
    const auto* type = static_cast<const SipHdrContentType*>(
        SipHeader::Find(SipHeader::HDR_CONTENT_TYPE, request->m_Headers));
    // Only message summaries come without a subscription; a NOTIFY of any
    // other package matches none of ours (RFC 6665 4.1.3).
    if (event == nullptr || event->m_Event.GetPackage() != "message-summary") {
        ReplyResponse(SipStatusCode(481));
        return;
    }
    const bool summary = type != nullptr && type->m_MediaType.GetSubType() ==
                                                SipMediaType::SUBTYPE_SIMPLE_MESSAGE_SUMMARY;
    if (!summary) {
        ReplyResponse(SipStatusCode(405));
        return;
    }
    // Mailbox state is taken only from the proxy or registrar.
    if (!IncomingPolicy::IsFromProxy(m_host, m_Hop)) {
        m_log.Debug("MWI NOTIFY from %s refused: not the proxy or registrar",
                    m_Hop.getRemoteAddress().to_string().c_str());
        ReplyResponse(SipStatusCode(403));
        return;
    }
    m_host.OnMWIMailboxNotify(request);
    ReplyResponse(SipStatusCode(200));
}

// ---------------------------------------------------------------- setup

void InstallEndpointSipServices(zor::sip::SipStandaloneServer& server,
                                EndpointSipServicesHost& host) {
    // The INVITE policy reads SDP bodies as sessions; the SIP layer parses
    // them so only once a factory is installed.
    zor::sip::InstallSdpSessionFactory();
    new InviteService(server, host);
    new MessageService(server, host);
    new OptionsService(server);
    new MWIMailboxService(server, host);
}

std::shared_ptr<SipAuthentication> SetupCallNetworking(
    zor::sip::Call& call, const CallProxySettings& proxy,
    const std::shared_ptr<SipAuthentication>& serverAuthentication) {
    std::shared_ptr<SipAuthentication> authentication = serverAuthentication;
    if (proxy.mode != 0 && call.subType != zor::sip::SIP_H323) {
        SipURL url;
        if (url.FromString(proxy.currentProxy)) {
            call.setOutboundProxy(&url);
        }
        // Proxy routing: a discovered proxy (mode 2) is found again per call.
        if (proxy.mode == 1) {
            call.autodiscoverProxy = false;
        } else if (proxy.mode == 2) {
            call.autodiscoverProxy = true;
        }
        if (!authentication) {
            authentication = std::make_shared<SipAuthentication>();
            if (!proxy.user.empty()) {
                authentication->AddProxyUserIdentity(proxy.aor, proxy.user, proxy.password);
            }
        }
    }
    if (authentication) {
        call.setAuthentication(authentication);
    }
    return authentication;
}

// ---------------------------------------------------------------- endpoint side

EndpointSipServices::EndpointSipServices(EndpointBase& endpoint, SipServicesNetworking& networking)
    : m_endpoint(endpoint), m_networking(networking), m_contact(*this) {}

void EndpointSipServices::SetSipServer(zor::sip::SipStandaloneServer* server) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_server = server;
    if (server != nullptr) {
        InstallEndpointSipServices(*server, *this);
    }
}

void EndpointSipServices::SetServerIdentity(const SipAddress& address) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_server != nullptr) {
        m_server->RemoveAllIdentities();
        m_server->AddIdentity(address);
    }
}

void EndpointSipServices::SetServerAuthentication(
    const std::shared_ptr<SipAuthentication>& authentication) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_serverAuthentication = authentication;
    if (m_server != nullptr) {
        m_server->SetAuthentication(authentication);
    }
    if (authentication) {
        if (auto calls = std::dynamic_pointer_cast<Calls>(m_endpoint.GetCalls())) {
            calls->UpdateAuthentication(authentication);
        }
    }
}

void EndpointSipServices::SetupCallNetworking(zor::sip::Call* call) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (call != nullptr) {
        endpoint::SetupCallNetworking(*call, m_networking.GetCallProxySettings(),
                                      m_serverAuthentication);
    }
}

KDSIPCompatibilityMode EndpointSipServices::GetSIPCompatibilityMode() const {
    return m_endpoint.GetSIPCompatibilityMode();
}
std::uint32_t EndpointSipServices::GetMediaEncryptionPolicy() const {
    return m_networking.GetMediaEncryptionPolicy();
}
int EndpointSipServices::GetSIPProxyMode() const {
    return m_networking.GetCallProxySettings().mode;
}
bool EndpointSipServices::GetSIPProxyDomainCallsOnly() const {
    return m_networking.GetSIPProxyDomainCallsOnly();
}
std::vector<zor::net::inet_address> EndpointSipServices::GetProxyAddresses() const {
    return m_networking.GetProxyAddresses();
}
bool EndpointSipServices::IsRegistrationFlow(const zor::sip::Hop& hop) const {
    return m_networking.IsRegistrationFlow(hop);
}
bool EndpointSipServices::IsNetworkingDown() const {
    return m_networking.IsNetworkingDown();
}
bool EndpointSipServices::IsCSTASessionEnabled() const {
    const auto& sessions = m_endpoint.GetCSTASessions();
    return sessions != nullptr && sessions->IsEnabled();
}
HardwareHandler* EndpointSipServices::GetHardwareHandler() const {
    return m_endpoint.GetHardwareHandler();
}

IncomingCalls* EndpointSipServices::GetIncomingCalls() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto calls = std::dynamic_pointer_cast<Calls>(m_endpoint.GetCalls());
    m_incoming = calls ? std::make_unique<CollectionIncomingCalls>(calls) : nullptr;
    return m_incoming.get();
}

SipStatusCode EndpointSipServices::AcceptNewCall() {
    return m_endpoint.AcceptNewCall();
}
SipStatusCode EndpointSipServices::ProcessLyncInvite(const std::shared_ptr<SipRequest>& request) {
    return m_endpoint.ProcessLyncInvite(request);
}

std::shared_ptr<zor::sip::SipInviteRequestAcceptor> EndpointSipServices::CreateCSTASessionForInvite(
    zor::sip::SipInviteService& service, const std::shared_ptr<SipRequest>& request) {
    return m_cstaSessions ? m_cstaSessions(service, request) : nullptr;
}

std::shared_ptr<zor::sip::SipInviteRequestAcceptor> EndpointSipServices::OnConfInvite(
    const zor::sip::Hop& hop, zor::sip::SipInviteService& service,
    const std::shared_ptr<SipRequest>& request) {
    zor::msproto::AppInviteService* conf = m_endpoint.GetConfInviteService();
    return conf != nullptr ? conf->OnInvite(hop, service, request) : nullptr;
}

SipContact EndpointSipServices::CreateLocalContact(const SipURL& url, bool secure) {
    return m_contact.CreateLocalContact(url, secure);
}

void EndpointSipServices::OnIncomingMessage(const std::string& text, const std::string& from,
                                            const std::string& to) {
    m_endpoint.OnIncomingMessage(text, from, to);
}
void EndpointSipServices::OnMWIMailboxNotify(const std::shared_ptr<SipRequest>& request) {
    m_endpoint.OnMWIMailboxNotify(request);
}

std::string EndpointSipServices::GetInstanceId() const {
    return m_endpoint.GetInstanceUUID();
}
std::string EndpointSipServices::GetEPID() const {
    return m_endpoint.GetEPID();
}
std::string EndpointSipServices::GetContactUser() const {
    return m_networking.GetContactUser();
}
std::string EndpointSipServices::GetSipDisplayName() const {
    return m_networking.GetSipDisplayName();
}
bool EndpointSipServices::GetUseSipsSecureUrl() const {
    return m_networking.GetUseSipsSecureUrl();
}
SipURL EndpointSipServices::GetContactUrl() const {
    return m_networking.GetContactUrl();
}
SipURL EndpointSipServices::GetSecureContactUrl() const {
    return m_networking.GetSecureContactUrl();
}

std::optional<SipURL> EndpointSipServices::GetRegisteredAor() const {
    const auto& registration = m_endpoint.GetRegistration();
    if (!registration || !registration->IsEnabled() || !registration->IsRegistered()) {
        return std::nullopt;
    }
    const SipAddress aor = registration->GetAOR();
    if (const SipURL* url = aor.GetSipURL(); url != nullptr && !url->IsEmpty()) {
        return *url;
    }
    return std::nullopt;
}

std::shared_ptr<const zor::sip::TLSProfile> GetWebRtcTlsProfile() {
    static const std::shared_ptr<const zor::sip::TLSProfile> profile =
        []() -> std::shared_ptr<const zor::sip::TLSProfile> {
        zor::log::Category& log = zor::log::Category::GetInstance("endpoint.webrtc_tls_profile");
        auto made = std::make_shared<zor::sip::TLSProfile>();
        if (!zor::net::Certificate::GenerateCertificateAndPrivateKeyStrings(
                made->certificate, made->privateKey, zor::net::Certificate::HashSHA256)) {
            log.Error("The WebRTC certificate could not be generated");
            return nullptr;
        }
        const zor::net::Certificate certificate(made->certificate);
        made->fingerprint =
            zor::net::Certificate::FingerprintToRfc4572(certificate.GetSHA256Fingerprint());
        made->hashFunction = zor::encryption::HASH_FUNC_SHA256;
        return made;
    }();
    return profile;
}

}  // namespace endpoint
