#include "zor/sip/RegistrationSession.h"

#include <map>

#include "zor/base/Ascii.h"
#include "zor/log/Category.h"
#include "zor/sip/IEndpointNetworking.h"
#include "zor/sip/INetworking.h"
#include "zor/sip/INetworkingCore.h"
#include "zor/sip/IRegistrationEndpoint.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/UaCore.h"

namespace zor::sip {

namespace {

INetworkingCore* Core() {
    INetworking* networking = INetworking::getInstance();
    return networking ? networking->GetNetworkingCore() : nullptr;
}

// The host of an absolute URI ("https://host:port/path"), lower-cased.
std::string HostOf(const std::string& uri) {
    std::string::size_type start = uri.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    std::string::size_type end = uri.find_first_of(":/?#", start);
    std::string host =
        uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const auto at = host.rfind('@'); at != std::string::npos) {
        host.erase(0, at + 1);
    }
    zor::base::ascii::ToLowerInPlace(host);
    return host;
}

bool IsSameOrSubdomain(const std::string& host, const std::string& domain) {
    if (host.empty() || domain.empty()) {
        return false;
    }
    return host == domain ||
           (host.size() > domain.size() &&
            host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
            host[host.size() - domain.size() - 1] == '.');
}

bool HostEndsWith(const std::string& host, const std::string& suffix) {
    return host.size() > suffix.size() &&
           host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

SIPRegistration::RegistrationSession::RegistrationSession(
    SIPRegistration* owner, const SipAddress& identity, const SipAddress& registrar,
    std::shared_ptr<SipAuthentication> authentication)
    : RegisterSession(owner->GetEndpoint(), identity, registrar, std::move(authentication)),
      m_pOwner(owner),
      m_Identity(identity),
      m_Registrar(registrar),
      m_sessionLog(zor::log::Category::GetInstance("endpoint.RegistrationSession")) {}

SIPRegistration::RegistrationSession::~RegistrationSession() = default;

KDSIPRegistrationReasonCode SIPRegistration::RegistrationSession::GetReasonCode(
    const SipStatusCode& status) {
    const int code = status.GetCode();
    switch (code) {
        case 200:
            return KDSR_Success;
        case 400:
            return KDSR_InvalidRequest;
        case 401:
        case 407:
            return KDSR_AuthenticationFailed;
        case 403:
            return KDSR_Forbidden;
        case 404:
            return KDSR_InvalidAOR;
        case 408:
            return KDSR_Timeout;
        case 416:
            return KDSR_UnsupportedURIScheme;
        case 423:
            return KDSR_IntervalBrief;
        case 503:
            return KDSR_ServiceUnavailable;
        default:
            return code >= 500 && code <= 599 ? KDSR_ServerError : KDSR_UnknownReason;
    }
}

KDSIPRegistrationReasonCode
SIPRegistration::RegistrationSession::session_error_to_registartion_reason(
    SIP_SESSION_ERROR error) {
    static const std::map<SIP_SESSION_ERROR, KDSIPRegistrationReasonCode> table = {
        {NO_SESSION_ERROR, KDSR_Success},
        {SHORT_EXPIRE_TIME_RESPONSE, KDSR_ShortExpireTimeResponse},
        {NO_EXPIRE_TIME_RESPONSE, KDSR_InvalidServerResponse},
        {DNS_LOOKUP_FAILURE, KDSR_DnsLookupFailure},
        {DNS_LOOKUP_REFUSED, KDSR_DnsLookupRefused},
        {NO_SECURE_CONNECTION, KDSR_SecureConnectionIsNotAllowed},
        {PROXY_IS_NOT_SECURE, KDSR_ProxyConnectionIsNotSecure},
        {INVALID_TRANSPORT_TYPE, KDSR_InvalidTransportType},
        {AUTHENTICATING, KDSR_Authenticating},
    };
    const auto found = table.find(error);
    return found == table.end() ? KDSR_UnknownReason : found->second;
}

void SIPRegistration::RegistrationSession::OnRegistrationRequestSent() {
    // The un-REGISTER of a session set aside is no attempt of the owner's.
    if (IsTerminating()) {
        return;
    }
    Context& ctx = m_pOwner->GetContext();
    if (ctx.m_nState == KD_NotRegistered ||
        (ctx.m_nState != KD_RegistrationDisabled && ctx.m_nState != KD_Registering &&
         ctx.m_nState != KD_Registered)) {
        ctx.m_nState = KD_Registering;
        ctx.m_nReasonCode = KDSR_Success;
        ctx.m_nSipStatus = 0;
        m_pOwner->ReportState(nullptr);
    }
}

void SIPRegistration::RegistrationSession::OnRegistered(
    const std::shared_ptr<SipResponse>& response) {
    Context& ctx = m_pOwner->GetContext();
    if (ctx.m_nState == KD_RegistrationDisabled) {
        m_sessionLog.Debug("%s: Registration was disabled before positive response received",
                           "OnRegistered");
        m_pOwner->Stop(false, false);
        return;
    }
    const auto& current = m_pOwner->GetSession();
    // The session's client is released only after this hook returns; a
    // session that is no longer the owner's current one is out of date.
    if (!current || current.get() != this || !current->HasRegisterClient()) {
        m_sessionLog.Debug("%s: Registration has been terminated", "OnRegistered");
        return;
    }
    const SipStatusCode& status = response->GetStatus();
    const KDSIPRegistrationReasonCode reason = GetReasonCode(status);
    if (ctx.m_nState == KD_Registered && reason == ctx.m_nReasonCode &&
        status.GetCode() == ctx.m_nSipStatus) {
        return;
    }
    INetworkingCore* core = Core();
    Hop hop;
    if (m_pOwner->IsProxyDiscoveryUsed() && GetHopForRegisterChannel(hop) && core) {
        core->SetSipProxyTransport(hop.getTransport());
    }
    if (core) {
        core->SetCurrentSIPProxy(GetCurrentOutboundProxy().ToString());
    }
    ctx.m_nState = KD_Registered;
    ctx.m_nReasonCode = reason;
    ctx.m_nSipStatus = status.GetCode();
    // Only a proxy that passes the configured proxies' checks is kept (a
    // discovered or redirected one included).
    if (ctx.m_pProxyCache && m_pOwner->CheckOutboundProxy(GetCurrentOutboundProxy()) == 0) {
        ctx.m_pProxyCache->SetProxy(ctx.m_pSettings->GetAORStr(), GetCurrentOutboundProxy(),
                                    GetCurrentFallbackFromTls());
    }
    if (auto certificate = GetServerCertificate()) {
        ctx.m_pServerCertificate = certificate;
    }
    m_pOwner->ReportState(ctx.m_nSipStatus, ctx.m_pServerCertificate);
}

void SIPRegistration::RegistrationSession::OnUnregistered(
    const std::shared_ptr<SipResponse>& response) {
    IRegistrationEndpoint* endpoint = m_pOwner->GetEndpoint();
    if (endpoint && endpoint->GetEndpointNetworking()) {
        endpoint->GetEndpointNetworking()->setContactUser("");
    }
    if (INetworkingCore* core = Core()) {
        core->SetSipProxyTransport(SipTransportType());
        core->SetCurrentSIPProxy("");
    }
    m_pOwner->SetRegistrationEvent(true);
    Context& ctx = m_pOwner->GetContext();
    if (ctx.m_nState != KD_RegistrationDisabled) {
        ctx.m_nReasonCode = GetReasonCode(response->GetStatus());
        ctx.m_nSipStatus = response->GetStatus().GetCode();
        if (endpoint) {
            ctx.m_nState = KD_NotRegistered;
            m_pOwner->ReportState(ctx.m_nSipStatus, nullptr);
        }
    }
}

bool SIPRegistration::RegistrationSession::IsTrustedSTSURI(const std::string& uri) const {
    if (uri.empty() || !IsRegistrarChannelTrusted()) {
        return false;
    }
    const SipURL* registrar = m_Registrar.GetSipURL();
    if (registrar == nullptr) {
        return false;
    }
    std::string domain = registrar->GetHost().GetHost();
    zor::base::ascii::ToLowerInPlace(domain);
    return IsSameOrSubdomain(HostOf(uri), domain);
}

void SIPRegistration::RegistrationSession::OnRegisterFailed() {
    Context& ctx = m_pOwner->GetContext();
    if (ctx.m_nState == KD_RegistrationDisabled) {
        return;
    }
    ctx.m_nState = KD_NotRegistered;

    const auto& auth = m_pOwner->GetAuthentication();
    if (auth) {
        std::string sts = auth->GetMSSecurityTokenServiceURI(ctx.m_pSettings->GetAORStr());
        if (!IsTrustedSTSURI(sts)) {
            sts.clear();
        }
        ctx.m_sSTSURI = sts;
        ctx.m_pSettings->SetMSSecurityTokenServiceURI(sts);
    }
    INetworkingCore* core = Core();
    if (core) {
        core->SetSipProxyTransport(SipTransportType());
        core->SetCurrentSIPProxy("");
    }
    IRegistrationEndpoint* endpoint = m_pOwner->GetEndpoint();
    if (endpoint && endpoint->SIP_compatibility_mode() == 1 && auth && core &&
        IsTrustedSTSURI(auth->GetLastSTSURI()) &&
        HostEndsWith(HostOf(auth->GetLastSTSURI()), ".lync.com") &&
        core->GetSIPUserAgent().find("UCCAPI/") == std::string::npos) {
        core->SetSIPUserAgent(core->GetSIPUserAgent() + " UCCAPI/4.0.7577.4388 OC/4.0.7577.4388");
        m_sessionLog.Debug("User-Agent is modified for compatibility with Office 365 Lync server.");
    }

    const SIP_SESSION_ERROR error = GetSessionError();
    ctx.m_nReasonCode = session_error_to_registartion_reason(error);
    const char* op = "OnRegisterFailed";
    switch (error) {
        case NO_SESSION_ERROR:
            m_sessionLog.Debug("%s. NO_SESSION_ERROR", op);
            ctx.m_nReasonCode = GetReasonCode(GetLastStatus());
            ctx.m_nSipStatus = GetLastStatus().GetCode();
            break;
        case SHORT_EXPIRE_TIME_RESPONSE:
            m_sessionLog.Debug("%s. SHORT_EXPIRE_TIME_RESPONSE", op);
            ctx.m_nSipStatus = 200;
            break;
        case NO_EXPIRE_TIME_RESPONSE:
            m_sessionLog.Debug("%s. NO_EXPIRE_TIME_RESPONSE", op);
            ctx.m_nSipStatus = 200;
            break;
        case DNS_LOOKUP_FAILURE:
        case DNS_LOOKUP_REFUSED:
            m_sessionLog.Debug("%s. DNS_LOOKUP_FAILURE", op);
            ctx.m_nSipStatus = 200;
            break;
        case NO_SECURE_CONNECTION: {
            auto proxy = m_pOwner->GetOutboundProxy();
            if (proxy && core && core->GetSIPProxyMode() != 0 && !proxy->IsSecure() &&
                proxy->GetTransport().GetType() != SipTransportType::TLS) {
                m_sessionLog.Debug("%s. NO_SECURE_CONNECTION. KDSR_ProxyConnectionIsNotSecure", op);
                ctx.m_nReasonCode = KDSR_ProxyConnectionIsNotSecure;
            } else {
                ctx.m_nReasonCode = KDSR_NoSecureConnection;
            }
            ctx.m_nSipStatus = GetLastStatus().GetCode();
            break;
        }
        case PROXY_IS_NOT_SECURE:
            m_sessionLog.Debug("%s. PROXY_IS_NOT_SECURE", op);
            ctx.m_nSipStatus = GetLastStatus().GetCode();
            break;
        case INVALID_TRANSPORT_TYPE:
            m_sessionLog.Debug("%s. INVALID_TRANSPORT_TYPE", op);
            ctx.m_nSipStatus = 200;
            break;
        case AUTHENTICATING:
            m_sessionLog.Debug("%s. AUTHENTICATING", op);
            ctx.m_nSipStatus = GetLastStatus().GetCode();
            ctx.m_nState = KD_Registering;
            break;
        default:
            ctx.m_nReasonCode = KDSR_UnknownReason;
            break;
    }
    m_pOwner->ReportState(ctx.m_nSipStatus, nullptr);
}

void SIPRegistration::RegistrationSession::MarkForTermination() {
    RegisterSession::MarkForTermination();
    Context& ctx = m_pOwner->GetContext();
    if (ctx.m_nState == KD_Registering || ctx.m_nState == KD_Registered) {
        ctx.m_nState = KD_NotRegistered;
        m_pOwner->ReportState(ctx.m_nSipStatus, ctx.m_pServerCertificate);
    }
}

void SIPRegistration::RegistrationSession::Terminate() {
    RegisterSession::Terminate();
    if (m_pOwner != nullptr) {
        // May destroy this session: nothing may follow.
        m_pOwner->RemoveTerminatedSession(this);
    }
}

void SIPRegistration::RegistrationSession::OnUnregisterRetransmitted() {
    if (m_pOwner != nullptr) {
        m_pOwner->OnUnregisterRetransmitted();
    }
}

void SIPRegistration::RegistrationSession::onSipTransportSelected(
    const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    m_sessionLog.Debug("onSipTransportSelected");
    IRegistrationEndpoint* endpoint = m_pOwner->GetEndpoint();
    if (endpoint == nullptr) {
        return;
    }
    const SipURL local = hop.getLocalUrl();
    const bool secure = hop.getTransport().GetType() == SipTransportType::TLS;
    SetLocalContact(endpoint->CreateLocalContact(local, secure), request);
}

void SIPRegistration::RegistrationSession::onSipLocalAddressSelected(const Hop& /*hop*/) {}

void SIPRegistration::RegistrationSession::RestartRegistration() {
    m_pOwner->LaunchStartTimer(m_nRetryInterval);
}

void SIPRegistration::RegistrationSession::SetRegistrationEvent(bool fire) {
    m_pOwner->SetRegistrationEvent(fire);
}

bool SIPRegistration::RegistrationSession::AcceptRedirectProxy(const SipURL& url) {
    // A REGISTER redirect is followed only from a registrar whose TLS
    // certificate was accepted, and only to proxies a configuration could
    // name. The owner's current session is this one while it registers.
    if (!IsRegistrarChannelTrusted()) {
        return false;
    }
    const bool secure = url.IsSecure() || url.GetTransport().GetType() == SipTransportType::TLS;
    if (secure && UaCore::Get().GetSettings().m_nSecureTransport == 0) {
        return false;
    }
    const SipURL* registrar = m_Registrar.GetSipURL();
    return secure || registrar == nullptr || !registrar->IsSecure();
}

}  // namespace zor::sip
