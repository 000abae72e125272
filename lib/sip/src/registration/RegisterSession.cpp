#include "zor/sip/RegisterSession.h"

#include <algorithm>

#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/net/Certificate.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipMessage.h"
#include "zor/sip/SipPrivateHeaders.h"
#include "zor/sip/SipRegisterClient.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipValueHeaders.h"
#include "zor/sip/SipVia.h"
#include "zor/sip/UaCore.h"

namespace zor::sip {

// One-shot; sends the next REGISTER of its session.
class RegisterSession::RefreshTimer : public zor::base::Timer {
public:
    RefreshTimer(boost::asio::io_context& loop, RegisterSession* session)
        : Timer(loop), m_pSession(session) {}
    ~RefreshTimer() override { Shutdown(); }

protected:
    void OnExpired() override { m_pSession->SendRegisterRequest(); }

private:
    RegisterSession* m_pSession;
};

// The session's REGISTER client: forwards the client's hooks to the session.
class RegisterSession::RegisterClient : public SipRegisterClient {
public:
    RegisterClient(std::shared_ptr<SipCallContext> context, RegisterSession* session)
        : SipRegisterClient(std::move(context)), m_pSession(session) {}
    ~RegisterClient() override {
        DetachCallback();
        m_pCallback.reset();
    }

    void onConnectionError(ConnectionError error) override {
        auto keep = shared_from_this();
        m_pSession->OnRegisterClientConnectionError(error);
    }
    void OnSipTransportSelected(const Hop& hop,
                                const std::shared_ptr<SipRequest>& request) override {
        m_pSession->m_LastRequestHop = hop;
        m_pSession->onSipTransportSelected(hop, request);
    }
    void OnSipLocalAddressSelected(const Hop& hop) override {
        m_pSession->onSipLocalAddressSelected(hop);
    }
    void OnRegisterResponse(const std::shared_ptr<SipResponse>& response) override {
        auto keep = shared_from_this();
        m_pSession->OnRegisterClientResponse(response);
    }
    void OnRegisterError() override {
        auto keep = shared_from_this();
        m_pSession->OnRegisterClientFailed();
    }
    void OnRegisterRetransmitted() override { m_pSession->OnRegisterClientRetransmitted(); }

private:
    RegisterSession* m_pSession;
};

namespace {

constexpr const char* kMsReceivedCid = "ms-received-cid";

std::string ParamValue(const SipGenericParam& param) {
    return param.m_nKind == SipGenericParam::QUOTED ? param.m_sQuoted : param.m_sToken;
}

bool FindParam(const std::vector<SipGenericParam>& params, const std::string& name,
               std::string& value) {
    const SipGenericParam* param = SipGenericParam::FindByName(params, name);
    if (param == nullptr) {
        return false;
    }
    value = ParamValue(*param);
    return true;
}

}  // namespace

RegisterSession::RegisterSession(IEndpointInfo* endpointInfo, const SipAddress& aor,
                                 const SipAddress& registrar,
                                 std::shared_ptr<SipAuthentication> authentication)
    : m_log(zor::log::Category::GetInstance("sip.RegisterSession")),
      m_pContext(std::make_shared<SipCallContext>(endpointInfo, std::string(), aor, SipContact(),
                                                  registrar, registrar, nullptr,
                                                  std::move(authentication), std::string())) {}

RegisterSession::~RegisterSession() {
    m_safety.SetNotAlive();
    m_pRefreshTimer.reset();
    m_pClient.reset();
}

// ---- configuration

void RegisterSession::SetAutodiscoverProxy(bool on) {
    m_pContext->autodiscoverProxy = on;
    if (m_pClient) {
        m_pClient->m_bAutodiscoverProxy = on;
    }
}

void RegisterSession::AddOutboundProxy(const SipURL& url) {
    m_pContext->remote.outboundProxies.push_back(url);
}

void RegisterSession::AddOutboundProxy(const SipURL* url) {
    if (url != nullptr) {
        AddOutboundProxy(*url);
    }
}

void RegisterSession::RemoveAllOutboundProxies() {
    m_pContext->remote.outboundProxies.clear();
}

const std::vector<SipURL>& RegisterSession::GetOutboundProxies() const {
    return m_pContext->remote.outboundProxies;
}

const SipURL& RegisterSession::GetCurrentOutboundProxy() const {
    return m_pContext->currentOutboundProxy;
}

std::shared_ptr<SipAuthentication> RegisterSession::GetAuthentication() const {
    return m_pContext->authentication;
}

void RegisterSession::SetAuthentication(std::shared_ptr<SipAuthentication> authentication) {
    m_pContext->SetAuthentication(std::move(authentication));
}

// ---- driving

void RegisterSession::MarkForTermination() {
    m_bTerminating = true;
    if (m_pClient) {
        m_pClient->MarkForTermination();
    }
}

void RegisterSession::Start() {
    m_pDispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (!UaCore::Get().Exists() || m_pDispatcher == nullptr) {
        m_log.Warn("Sending SIP REGISTER is impossibly because the network is down");
        return;
    }
    m_pRefreshTimer = std::make_unique<RefreshTimer>(*m_pDispatcher, this);
    // Never from within Start: the first REGISTER leaves on the next turn.
    m_pRefreshTimer->Start(0u);
}

bool RegisterSession::SendRegisterRequest() {
    if (m_pRefreshTimer) {
        m_pRefreshTimer->stop();
    }
    if (!UaCore::Get().Exists()) {
        m_log.Warn("Sending SIP REGISTER is impossibly because the network is down");
        return false;
    }
    if (m_pClient) {
        return false;
    }
    auto client = std::make_shared<RegisterClient>(m_pContext, this);
    m_pClient = client;
    client->m_bAutodiscoverProxy = m_pContext->autodiscoverProxy;
    m_log.Debug("Sending SIP REGISTER with expired time %d", static_cast<int>(m_nExpires));
    const zor::base::SafetyFlag::Token alive = m_safety.GetToken();
    client->Register(m_nExpires);
    if (!alive.IsAlive()) {
        return true;
    }
    if (m_pClient == client) {
        OnRegistrationRequestSent();
    }
    return true;
}

void RegisterSession::StartRefreshTimer(std::uint32_t seconds) {
    if (m_pRefreshTimer) {
        m_pRefreshTimer->stop();
        m_pRefreshTimer->Start(seconds * 1000u);
    }
}

bool RegisterSession::IsRefreshTimerStarted() const {
    return m_pRefreshTimer && m_pRefreshTimer->is_started();
}

void RegisterSession::Stop() {
    m_pRefreshTimer.reset();
}

bool RegisterSession::Unregister(bool force, bool localOnly) {
    if (localOnly) {
        if (m_pRefreshTimer) {
            m_pRefreshTimer->stop();
        }
        SetRegistered(false);
        ResetRemoteHop();
        return false;
    }
    m_nExpires = 0;
    const zor::base::SafetyFlag::Token alive = m_safety.GetToken();
    const bool sent = SendRegisterRequest();
    if (force && alive.IsAlive()) {
        SetRegistered(false);
        ResetRemoteHop();
    }
    return sent;
}

// ---- state

void RegisterSession::SetRegistered(bool registered) {
    m_bRegistered = registered;
    if (registered) {
        m_RegistrarHop = m_pContext->remote.hop;
        m_pContext->currentOutboundProxy = m_RegistrarHop.getRemoteUrl();
        m_RegistrarFallbackFromTls = m_pContext->fallbackFromTls;
    } else {
        m_pGRUU.reset();
        m_pContext->currentOutboundProxy = SipURL();
        m_RegistrarFallbackFromTls = SipURL();
    }
}

void RegisterSession::ResetRemoteHop() {
    m_pContext->remote.resetHop();
}

void RegisterSession::ReleaseClient() {
    m_pClient.reset();
}

const SipContact& RegisterSession::GetLocalContact() const {
    return m_pContext->local.contact;
}

void RegisterSession::SetLocalContact(const SipContact& contact,
                                      const std::shared_ptr<SipRequest>& request) {
    m_pContext->local.SetContact(contact);
    if (request) {
        request->RemoveAllHeaders(SipHeader::HDR_CONTACT);
        auto header = std::make_shared<SipHdrContact>();
        header->m_Contacts.push_back(std::make_shared<SipContact>(contact));
        request->m_Headers.push_back(header);
    }
}

bool RegisterSession::GetHopForRegisterChannel(Hop& hop) const {
    hop = m_RegistrarHop;
    return !(m_RegistrarHop == Hop());
}

bool RegisterSession::CreateServerCertificate(
    std::shared_ptr<zor::net::CertificateWrapper>& certificate) const {
    if (!m_bRegistered || m_RegistrarHop == Hop() || !UaCore::Get().Exists()) {
        return false;
    }
    std::shared_ptr<zor::net::Certificate> peer;
    if (!UaCore::Get().GetRemoteCertificateForSecuredChannel(m_RegistrarHop, peer) || !peer) {
        return false;
    }
    certificate = std::make_shared<zor::net::CertificateWrapper>(peer);
    return true;
}

std::shared_ptr<zor::net::CertificateWrapper> RegisterSession::GetServerCertificate() {
    if (!m_pServerCertificate && !CreateServerCertificate(m_pServerCertificate)) {
        m_log.Error("Could not create Certificate");
    }
    return m_pServerCertificate;
}

void RegisterSession::Terminate() {
    if (!(m_RegistrarHop == Hop()) && UaCore::Get().Exists()) {
        UaCore::Get().enableKeepAlive(m_RegistrarHop, false, 0);
        UaCore::Get().DispatchCleanupChannelCommand(m_RegistrarHop);
    }
}

bool RegisterSession::AcceptRedirectProxy(const SipURL& /*url*/) {
    return true;
}

RegisterSession::SIP_SESSION_ERROR RegisterSession::ConnectionErrorToSessionError(int error) {
    static const SIP_SESSION_ERROR table[] = {DNS_LOOKUP_FAILURE,  DNS_LOOKUP_REFUSED,
                                              NO_SESSION_ERROR,    NO_SECURE_CONNECTION,
                                              PROXY_IS_NOT_SECURE, INVALID_TRANSPORT_TYPE};
    if (error < 1 || error > 6) {
        return NO_SESSION_ERROR;
    }
    return table[error - 1];
}

// ---- responses

void RegisterSession::OnRegisterClientResponse(const std::shared_ptr<SipResponse>& response) {
    const bool terminatingOnEntry = m_bTerminating;
    const zor::base::SafetyFlag::Token alive = m_safety.GetToken();
    // Any 2xx grants (or, without our binding, ends) the registration.
    if (response->GetStatus().GetClass() == 2) {
        OnRegisterClientSuccessfulResponse(response);
        if (!alive.IsAlive() || terminatingOnEntry) {
            return;
        }
        ReleaseClient();
        UaCore::Get().enableKeepAlive(response, m_bRegistered);
        return;
    }
    OnRegisterClientFailResponse(response);
    if (!alive.IsAlive() || terminatingOnEntry) {
        return;
    }
    UaCore::Get().enableKeepAlive(response, m_bRegistered);
}

void RegisterSession::FailureTail(std::uint32_t retrySeconds) {
    SetRegistered(false);
    if (m_bTerminating) {
        Terminate();
        return;
    }
    const zor::base::SafetyFlag::Token alive = m_safety.GetToken();
    OnRegisterFailed();
    if (!alive.IsAlive()) {
        return;
    }
    if (retrySeconds == 0) {
        SendRegisterRequest();
        return;
    }
    StartRefreshTimer(retrySeconds);
    SetRegistrationEvent(m_nExpires == 0);
}

void RegisterSession::HandleRegistrationError(std::uint32_t retrySeconds) {
    FailureTail(retrySeconds);
}

void RegisterSession::OnRegisterClientSuccessfulResponse(
    const std::shared_ptr<SipResponse>& response) {
    const auto contacts = SipHeader::FindAll(SipHeader::HDR_CONTACT, response->m_Headers);
    const auto* expiresHeader = static_cast<const SipHdrExpires*>(
        SipHeader::Find(SipHeader::HDR_EXPIRES, response->m_Headers));
    std::string receivedCid;
    if (const SipVia* via = response->GetTopmostVia()) {
        FindParam(via->GetParams(), kMsReceivedCid, receivedCid);
    }

    // What this REGISTER carried.
    SipURL sentUrl;
    std::string sentInstance;
    bool hasSentInstance = false;
    const SipContact* sent =
        (m_pClient && m_pClient->m_request) ? m_pClient->m_request->GetBestContact() : nullptr;
    if (sent != nullptr) {
        if (const SipURL* url = sent->GetSipURL()) {
            sentUrl = *url;
            sentUrl.m_Maddr.clear();
        }
        hasSentInstance = FindParam(sent->m_Params, SIP_INSTANCE, sentInstance);
    }

    const SipContact* binding = nullptr;
    for (const auto& header : contacts) {
        const auto* contactHeader = static_cast<const SipHdrContact*>(header.get());
        for (const auto& contact : contactHeader->m_Contacts) {
            const SipURL* url = contact->GetSipURL();
            std::string cid;
            std::string instance;
            if ((url != nullptr && sent != nullptr && *url == sentUrl) ||
                (url != nullptr && !receivedCid.empty() &&
                 url->GetOtherParameter(kMsReceivedCid, cid) && cid == receivedCid) ||
                (hasSentInstance && FindParam(contact->m_Params, SIP_INSTANCE, instance) &&
                 instance == sentInstance)) {
                binding = contact.get();
                break;
            }
        }
        if (binding != nullptr) {
            break;
        }
    }

    const bool headerZero = expiresHeader != nullptr && expiresHeader->m_Expires.IsSet() &&
                            expiresHeader->m_Expires.m_nSeconds == 0;
    const bool bindingHasExpiry =
        binding != nullptr && binding->m_Expires.m_nKind == SipExpires::DELTA_SECONDS;
    if (binding == nullptr || headerZero ||
        (bindingHasExpiry && binding->m_Expires.m_nSeconds == 0)) {
        SetRegistered(false);
        ResetRemoteHop();
        if (m_bTerminating) {
            Terminate();
        } else {
            OnUnregistered(response);
        }
        return;
    }

    std::uint32_t granted = 0;
    if (bindingHasExpiry) {
        granted = binding->m_Expires.m_nSeconds;
    } else if (expiresHeader != nullptr &&
               expiresHeader->m_Expires.m_nKind == SipExpires::DELTA_SECONDS) {
        granted = expiresHeader->m_Expires.m_nSeconds;
    } else {
        m_nSessionError = NO_EXPIRE_TIME_RESPONSE;
        FailureTail(m_nRetryInterval);
        return;
    }

    std::uint32_t delay = 0;
    if (granted > m_nRefreshInterval + 10) {
        delay = m_nRefreshInterval;
    } else if (granted >= 20) {
        delay = granted - 10;
    } else if (granted >= 10) {
        delay = 10;
    } else {
        m_log.Warn("Expiration interval = %d is too short, interpreting as registration failure.",
                   static_cast<int>(granted));
        m_nSessionError = SHORT_EXPIRE_TIME_RESPONSE;
        FailureTail(m_nRetryInterval);
        return;
    }

    if (m_bTerminating) {
        // Granted while we were ending: take the binding back. The session
        // ends when the un-REGISTER does.
        ReleaseClient();
        m_nExpires = 0;
        const zor::base::SafetyFlag::Token alive = m_safety.GetToken();
        const bool sent = SendRegisterRequest();
        if (!alive.IsAlive()) {
            return;
        }
        SetRegistered(false);
        if (!sent) {
            ResetRemoteHop();
            Terminate();
        }
        return;
    }

    m_log.Debug("Expiration interval = %d, refresh in %d seconds", static_cast<int>(granted),
                static_cast<int>(delay));
    StartRefreshTimer(delay);
    SetRegistered(true);

    std::string gruu;
    if (FindParam(binding->m_Params, GRUU_DRAFT_10_CONTACT_PARAM, gruu) &&
        m_pContext->endpointInfo != nullptr &&
        m_pContext->endpointInfo->get_sip_compatibility_mode() == KDCM_LyncServer) {
        SipURL url;
        if (url.FromString(gruu)) {
            auto contact = std::make_shared<const SipContact>(SipAddress(url));
            m_pGRUU = contact;
            m_pContext->local.SetContact(*contact);
        }
    }
    OnRegistered(response);
}

bool RegisterSession::IsRegistrarChannelTrusted() const {
    const Hop& hop = m_LastRequestHop;
    if (hop.getTransport().GetType() != SipTransportType::TLS || !UaCore::Get().Exists()) {
        return false;
    }
    std::shared_ptr<zor::net::Certificate> peer;
    return UaCore::Get().GetRemoteCertificateForSecuredChannel(hop, peer) && peer != nullptr;
}

bool RegisterSession::HandleRedirect(const std::shared_ptr<SipResponse>& response) {
    m_pContext->remote.outboundProxies.clear();
    m_pContext->autodiscoverProxy = false;
    if (m_pClient) {
        m_pClient->m_bAutodiscoverProxy = false;
    }
    if (IsRegistrarChannelTrusted()) {
        std::vector<SipHeader*> headers;
        for (const auto& header : SipHeader::FindAll(SipHeader::HDR_CONTACT, response->m_Headers)) {
            headers.push_back(header.get());
        }
        SetOutboundProxiesFromContacts(headers);
    }
    if (m_pContext->remote.outboundProxies.empty()) {
        return false;
    }
    if (m_pContext->authentication) {
        m_pContext->authentication->Reset();
    }
    ResetRemoteHop();
    return true;
}

void RegisterSession::OnRegisterClientFailResponse(const std::shared_ptr<SipResponse>& response) {
    const int code = response->GetStatus().GetCode();
    const zor::base::SafetyFlag::Token alive = m_safety.GetToken();
    auto& auth = m_pContext->authentication;
    if (m_bTerminating) {
        // An un-REGISTER answers its challenge like any request.
        if ((code == 401 || code == 407) && m_nExpires == 0 && auth &&
            auth->OnAuthFailedResponse(response)) {
            ReleaseClient();
            if (SendRegisterRequest() || !alive.IsAlive()) {
                return;
            }
        }
        SetRegistered(false);
        Terminate();
        return;
    }
    m_LastStatus = response->GetStatus();
    std::uint32_t retry = m_nRetryInterval;

    auto generic = [&] {
        m_log.Info("SIP REGISTER failed with error %s", m_LastStatus.GetReason().c_str());
        ResetRemoteHop();
        RestartRegistration();
        if (!alive.IsAlive()) {
            return;
        }
        m_nSessionError = NO_SESSION_ERROR;
        FailureTail(retry);
    };

    if (code == 401 || code == 407) {
        if (auth && auth->OnAuthFailedResponse(response)) {
            m_log.Debug("reattempt registration in 0 sec");
            m_nSessionError = AUTHENTICATING;
            ReleaseClient();
            FailureTail(0);
        } else if (auth) {
            m_log.Debug("no Retry");
            ResetRemoteHop();
            m_nSessionError = NO_SESSION_ERROR;
            ReleaseClient();
            FailureTail(retry);
        } else {
            FailureTail(retry);
        }
        return;
    }
    if (code == 423) {
        const auto* minExpires = static_cast<const SipHdrMinExpires*>(
            SipHeader::Find(SipHeader::HDR_MIN_EXPIRES, response->m_Headers));
        if (minExpires != nullptr && minExpires->m_Expires.IsSet()) {
            m_log.Error("Expires interval too brief, setting it to %d seconds",
                        static_cast<int>(minExpires->m_Expires.m_nSeconds));
            m_nExpires = minExpires->m_Expires.m_nSeconds;
            ReleaseClient();
            FailureTail(0);
        } else {
            m_log.Error(
                "Min-Expires header not provided in the response for interval too brief(423) "
                "error");
            generic();
        }
        return;
    }
    if ((code == 301 || code == 302) && m_pContext->endpointInfo != nullptr &&
        m_pContext->endpointInfo->get_sip_compatibility_mode() == KDCM_LyncServer) {
        if (HandleRedirect(response)) {
            ReleaseClient();
            FailureTail(0);
        } else {
            m_log.Error(
                "Registration has been redirected but no redirection contacts was provided");
            generic();
        }
        return;
    }
    if (code == 403) {
        const auto* diagPublic = static_cast<const SipHdr_MsDiagnostics*>(
            SipHeader::Find(SipHeader::HDR_MS_DIAGNOSTICS_PUBLIC, response->m_Headers));
        const auto* diag = static_cast<const SipHdr_MsDiagnostics*>(
            SipHeader::Find(SipHeader::HDR_MS_DIAGNOSTICS, response->m_Headers));
        if (auth) {
            auth->OnAuthForbiddenResponse();
        }
        m_nSessionError = NO_SESSION_ERROR;
        if ((diagPublic == nullptr || diagPublic->m_nCode != 4003) && diag != nullptr &&
            diag->m_nCode == 4172) {
            m_log.Debug(
                "Forbidden registration. MS Diagnostics - No certificate found for the user, "
                "reattempt in 2 sec.");
            ReleaseClient();
            FailureTail(2);
            return;
        }
        if (diagPublic != nullptr && diagPublic->m_nCode == 4003) {
            m_log.Error(
                "Forbidden registration. MS Diagnostics - From URI not enabled for remote "
                "access");
        }
        SetRegistered(false);
        OnRegisterFailed();
        if (!alive.IsAlive()) {
            return;
        }
        m_bTerminating = true;
        if (m_pClient) {
            m_pClient->MarkForTermination();
        }
        return;
    }
    generic();
}

void RegisterSession::SetOutboundProxiesFromContacts(const std::vector<SipHeader*>& headers) {
    std::vector<const SipContact*> contacts;
    for (const SipHeader* header : headers) {
        if (header == nullptr || header->GetType() != SipHeader::HDR_CONTACT) {
            continue;
        }
        for (const auto& contact : static_cast<const SipHdrContact*>(header)->m_Contacts) {
            contacts.push_back(contact.get());
        }
    }
    // Highest q first; no q below any q; equal ones keep their order.
    std::stable_sort(
        contacts.begin(), contacts.end(),
        [](const SipContact* a, const SipContact* b) { return a->m_Q.m_nValue > b->m_Q.m_nValue; });
    for (const SipContact* contact : contacts) {
        const SipURL* url = contact->GetSipURL();
        if (url != nullptr && AcceptRedirectProxy(*url)) {
            m_pContext->remote.outboundProxies.push_back(*url);
        }
    }
}

void RegisterSession::OnRegisterClientFailed() {
    const bool terminatingOnEntry = m_bTerminating;
    m_LastStatus = SipStatusCode(408);
    const zor::base::SafetyFlag::Token alive = m_safety.GetToken();
    FailureTail(m_nTransactionRetryInterval);
    if (alive.IsAlive() && !terminatingOnEntry) {
        ReleaseClient();
    }
}

void RegisterSession::OnRegisterClientRetransmitted() {
    if (m_bTerminating && m_nExpires == 0) {
        OnUnregisterRetransmitted();
    }
}

void RegisterSession::OnRegisterClientConnectionError(int error) {
    m_nSessionError = ConnectionErrorToSessionError(error);
    OnRegisterClientFailed();
}

}  // namespace zor::sip
