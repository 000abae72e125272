#include "zor/sip/SIPRegistration.h"

#include <algorithm>
#include <vector>

#include "zor/base/Exception.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/net/Certificate.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/IEndpointNetworking.h"
#include "zor/sip/INetworking.h"
#include "zor/sip/INetworkingCore.h"
#include "zor/sip/IRegistrationEndpoint.h"
#include "zor/sip/RegistrationSession.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipURLParser.h"
#include "zor/sip/UaCore.h"

namespace zor::sip {

bool SIPRegistration::UnRegistrationEventListener::m_bInProgress = false;

void SIPRegistration::UnRegistrationEventListener::OnUnRegistrationFinished() {
    m_bInProgress = false;
    m_pRegistration->LaunchStartTimer(2);
}

SIPRegistration::Context::Context(const SecureSettingsIO& store)
    : m_pSettings(std::make_unique<SIPRegistrationSettings>(store, true)),
      m_nState(m_pSettings->GetEnabled() ? KD_NotRegistered : KD_RegistrationDisabled) {}

SIPRegistration::Context::~Context() = default;

void SIPRegistration::Context::InitProxyCache(const zor::base::SettingsIO& store) {
    m_pProxyCache = std::make_unique<SIPProxyCache>(store);
}

namespace {

using Recovery =
    zor::base::MemberFunctionTimer<SIPRegistration, &SIPRegistration::OnRecoveryTimerExpired>;
using Unregister =
    zor::base::MemberFunctionTimer<SIPRegistration, &SIPRegistration::OnUnregisterTimerExpired>;
using RegistrationEvent =
    zor::base::MemberFunctionTimer<SIPRegistration, &SIPRegistration::DoSetRegistrationEvent>;

template <class T>
std::unique_ptr<zor::base::Timer> MakeTimer(SIPRegistration* registration) {
    zor::net::IOChannelDispatcher* dispatcher =
        zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        return nullptr;
    }
    return std::make_unique<T>(*dispatcher, registration);
}

bool IsSecureURL(const SipURL& url) {
    return url.IsSecure() || url.GetTransport().GetType() == SipTransportType::TLS;
}

// The transport a URL asks for: its parameter, else TLS for "sips:", UDP.
SipTransportType::Type TransportOf(const SipURL& url) {
    const auto type = url.GetTransport().GetType();
    if (type != SipTransportType::NONE) {
        return type;
    }
    return url.IsSecure() ? SipTransportType::TLS : SipTransportType::UDP;
}

SipURL WithTransport(const SipURL& url, SipTransportType::Type transport) {
    SipURL copy(url);
    copy.m_Transport = SipTransportType(transport);
    return copy;
}

}  // namespace

SIPRegistration::SIPRegistration(IRegistrationEndpoint* endpoint,
                                 const SecureSettingsIO& settingsStore)
    : m_pEndpoint(endpoint),
      m_log(zor::log::Category::GetInstance("endpoint.SIPRegistration")),
      m_Context(settingsStore) {
    m_pListener = std::make_unique<UnRegistrationEventListener>(this);
}

SIPRegistration::~SIPRegistration() {
    m_pRecoveryTimer.reset();
    m_pUnregisterTimer.reset();
    m_pRegistrationEventTimer.reset();
    if (m_pSession && m_pSession->IsRegistered()) {
        m_log.Warn(
            "Deleting a SIPRegistration which is still registered to the SIP registration "
            "server.");
        Stop(true, false);
    }
    m_pSession.reset();
    m_TerminatingSessions.clear();
    if (m_shutdownEnded) {
        m_shutdownEnded();
    }
}

INetworkingCore* SIPRegistration::NetworkingCore() {
    INetworking* networking = INetworking::getInstance();
    return networking ? networking->GetNetworkingCore() : nullptr;
}

bool SIPRegistration::NetworkingActive(KDSIPRegistrationReasonCode& reason) const {
    INetworkingCore* core = NetworkingCore();
    if (core != nullptr && core->GetState() == INetworkingCore::ACTIVE) {
        return true;
    }
    const int code = core ? core->GetReasonCode() : 0;
    reason = (code == 1 || code == 3) ? KDSR_NetworkReset : KDSR_NetworkDown;
    return false;
}

SipHost SIPRegistration::FirstHopHost(const SipURL& registrar) const {
    INetworkingCore* core = NetworkingCore();
    SipURL proxy;
    if (core && core->GetSIPProxyMode() == INetworkingCore::CONFIGURED_PROXY &&
        !m_Context.m_pSettings->GetBypassProxyForRegistration() &&
        proxy.FromString(core->GetSIPProxy())) {
        return proxy.GetHost();
    }
    return registrar.GetHost();
}

bool SIPRegistration::LoopbackRefuses(const SipURL& registrar, const char* operation) const {
    INetworkingCore* core = NetworkingCore();
    if (core == nullptr || !core->IsLoopbackOnly()) {
        return false;
    }
    const SipHost host = FirstHopHost(registrar);
    if (host.IsLoopback()) {
        return false;
    }
    m_log.Debug("%s: Only the loopback interface is up, %s cannot be reached. Registration failed!",
                operation, host.GetHost().c_str());
    return true;
}

void SIPRegistration::ReportState(
    const std::shared_ptr<zor::net::CertificateWrapper>& certificate) {
    ReportState(0, certificate);
}

void SIPRegistration::ReportState(
    std::int64_t sipStatus, const std::shared_ptr<zor::net::CertificateWrapper>& certificate) {
    if (m_pEndpoint != nullptr) {
        m_pEndpoint->OnSIPRegistrationState(m_Context.m_nState, m_Context.m_nReasonCode, sipStatus,
                                            certificate, m_Context.m_sSTSURI);
    }
}

std::string SIPRegistration::GetStateString(KDSIPRegistrationState state) {
    switch (state) {
        case KD_RegistrationDisabled:
            return "KD_RegistrationDisabled";
        case KD_NotRegistered:
            return "KD_NotRegistered";
        case KD_Registering:
            return "KD_Registering";
        case KD_Registered:
            return "KD_Registered";
    }
    return "Unknown";
}

bool SIPRegistration::IsEnabled() const {
    return m_Context.m_pSettings->GetEnabled();
}

bool SIPRegistration::IsRegistered() const {
    return m_pSession && m_pSession->IsRegistered();
}

bool SIPRegistration::IsInProgress() const {
    return m_pSession && m_pSession->HasRegisterClient();
}

void SIPRegistration::MoveSessionToTerminating() {
    std::shared_ptr<RegistrationSession> session = std::move(m_pSession);
    m_pSession.reset();
    session->MarkForTermination();
    m_TerminatingSessions.push_back(session);
    // A session with no REGISTER under way has nothing left to finish.
    if (!session->HasRegisterClient()) {
        session->Terminate();
    }
}

bool SIPRegistration::Enable() {
    SIPRegistrationSettings& settings = *m_Context.m_pSettings;
    if (settings.GetEnabled()) {
        return true;
    }
    if (!settings.SetEnabled(true)) {
        m_log.Debug("%s: Enabling registration failed, Cannot save settings.", "Enable");
        m_Context.m_nReasonCode = KDSR_UnknownReason;
        return false;
    }
    m_Context.m_nState = KD_NotRegistered;
    m_Context.m_nReasonCode = KDSR_Success;
    if (m_pSession) {
        MoveSessionToTerminating();
    }
    KDSIPRegistrationReasonCode down = KDSR_NetworkDown;
    const std::unique_ptr<SipURL> aor = settings.GetAOR();
    if (!NetworkingActive(down)) {
        if (down == KDSR_NetworkReset && aor) {
            // The endpoint starts the attempt once networking is up.
            m_log.Debug("%s: Networking is starting; registration starts when it is up", "Enable");
            m_Context.m_nState = KD_Registering;
        } else {
            m_log.Debug("%s: Enabling registration failed, Networking state is not active.",
                        "Enable");
            m_Context.m_nReasonCode = down;
        }
    } else if (aor) {
        const std::unique_ptr<SipURL> registrar = settings.GetRegistrar();
        if (LoopbackRefuses(registrar ? *registrar : *aor, "Enable")) {
            m_Context.m_nReasonCode = KDSR_NetworkDown;
        } else {
            m_Context.m_nState = KD_Registering;
            LaunchStartTimer(2);
        }
    } else {
        m_log.Debug("%s: AOR is not set. Registration failed!", "Enable");
        m_Context.m_nReasonCode = KDSR_AORNotDefined;
    }
    ReportState(0, nullptr);
    return true;
}

bool SIPRegistration::Disable() {
    Stop(true, false);
    if (!IsRegistered() && m_pEndpoint && m_pEndpoint->GetEndpointNetworking()) {
        m_pEndpoint->GetEndpointNetworking()->setContactUser("");
    }
    if (!m_Context.m_pSettings->SetEnabled(false)) {
        return false;
    }
    m_Context.m_nState = KD_RegistrationDisabled;
    m_Context.m_nReasonCode = KDSR_Success;
    if (INetworkingCore* core = NetworkingCore()) {
        core->SetCurrentSIPProxy("");
    }
    ReportState(0, nullptr);
    m_pRecoveryTimer.reset();
    return true;
}

void SIPRegistration::Start() {
    KDSIPRegistrationReasonCode down = KDSR_NetworkDown;
    if (!NetworkingActive(down)) {
        if (down == KDSR_NetworkReset && m_Context.m_nState != KD_RegistrationDisabled &&
            m_Context.m_pSettings->GetAOR()) {
            // Networking is starting or restarting: once it is up the
            // endpoint starts the attempt again.
            m_log.Debug("%s: Networking is starting; registration starts when it is up", "Start");
            SetState(KD_Registering, KDSR_Success);
            return;
        }
        m_log.Debug("%s: Networking state is not active. Start registration process failed.",
                    "Start");
        SetState(KD_NotRegistered, down);
        return;
    }
    if (m_Context.m_nState == KD_RegistrationDisabled) {
        m_log.Debug("%s: Registration is disabled", "Start");
        return;
    }
    if (IsRegistered()) {
        m_log.Debug("%s: Already registered", "Start");
        return;
    }
    SIPRegistrationSettings& settings = *m_Context.m_pSettings;
    std::unique_ptr<SipURL> aor = settings.GetAOR();
    if (!aor) {
        m_log.Debug("%s: AOR is not set. Registration failed!", "Start");
        SetState(KD_NotRegistered, KDSR_AORNotDefined);
        return;
    }
    const std::string aorText = settings.GetAORStr();
    IEndpointNetworking* endpointNetworking =
        m_pEndpoint ? m_pEndpoint->GetEndpointNetworking() : nullptr;

    SipAddress identity(*aor, endpointNetworking ? endpointNetworking->getSipDisplayName() : "");
    if (m_pEndpoint) {
        m_pEndpoint->AddInstanceToAOR(identity);
    }
    if (endpointNetworking) {
        endpointNetworking->setContactUser(aor->GetUser());
    }
    if (m_pEndpoint) {
        m_pEndpoint->SetServerIdentity(identity);
    }

    std::unique_ptr<SipURL> registrarUrl = settings.GetRegistrar();
    if (!registrarUrl) {
        registrarUrl = std::make_unique<SipURL>();
        registrarUrl->m_Host = aor->GetHost();
        registrarUrl->m_Port = aor->GetPort();
        const std::string text = registrarUrl->ToString();
        m_log.Debug("%s: Empty Registrar, using AOR domain part..%s", "Start", text.c_str());
        settings.SetRegistrar(text);
    }
    if (LoopbackRefuses(*registrarUrl, "Start")) {
        SetState(KD_NotRegistered, KDSR_NetworkDown);
        return;
    }
    const SipAddress registrar(*registrarUrl);

    // The STS URI is kept under the AOR, for writing and reading alike.
    std::string sts;
    if (m_pAuth) {
        sts = m_pAuth->GetMSSecurityTokenServiceURI(aorText);
    }
    m_pAuth = std::make_shared<SipAuthentication>();
    if (!sts.empty()) {
        m_pAuth->SetMSSecurityTokenServiceURI(aorText, sts);
    }
    const std::string user = settings.GetRegistrarUser();
    if (!user.empty()) {
        m_pAuth->AddUserIdentity(aorText, user, settings.GetRegistrarPassword());
    }
    INetworkingCore* core = NetworkingCore();
    if (core && core->GetSIPProxyMode() != INetworkingCore::NO_PROXY &&
        !core->GetSIPProxyUser().empty()) {
        m_pAuth->AddProxyUserIdentity(aorText, core->GetSIPProxyUser(),
                                      core->GetSIPProxyPassword());
    }
    const std::string certificate = settings.GetClientCertificate();
    const std::string privateKey = settings.GetPrivateKey();
    if (!certificate.empty() && !privateKey.empty()) {
        m_pAuth->AddClientCertificateAndPKey(aorText, certificate, privateKey);
    }
    if (m_pEndpoint) {
        m_pEndpoint->SetServerAuthentication(m_pAuth);
    }

    m_pSession = std::make_shared<RegistrationSession>(this, identity, registrar, m_pAuth);
    m_pSession->m_nExpires = static_cast<std::uint32_t>(settings.GetRegistrationTimeout());
    m_pSession->m_nRetryInterval =
        static_cast<std::uint32_t>(settings.GetRegistrationRetryTimeout());
    m_pSession->m_nRefreshInterval =
        static_cast<std::uint32_t>(settings.GetRegistrationRefreshPeriod());
    m_bProxyDiscoveryUsed = false;

    const int mode = core ? core->GetSIPProxyMode() : INetworkingCore::NO_PROXY;
    const bool bypass = settings.GetBypassProxyForRegistration();
    // Hold the session: a refused proxy reports, and the report may reach
    // code that replaces the current session.
    std::shared_ptr<RegistrationSession> session = m_pSession;
    if (mode == INetworkingCore::CONFIGURED_PROXY && !bypass) {
        m_bProxyDiscoveryUsed = true;
        SetupCachedProxy(*aor);
        if (SetupConfiguredProxy() && m_pSession == session) {
            session->Start();
        }
    } else if (mode == INetworkingCore::DISCOVERED_PROXY) {
        m_bProxyDiscoveryUsed = true;
        SetupCachedProxy(*aor);
        session->SetAutodiscoverProxy(true);
        session->Start();
    } else {
        m_log.Debug("%s: Setting outbound proxy to registrar", "Start");
        if (AddOutboundProxy(*registrarUrl) && m_pSession == session) {
            session->Start();
        }
    }
}

bool SIPRegistration::RegisterNow() {
    if (UnRegistrationEventListener::m_bInProgress || m_Context.m_nState == KD_Registering) {
        return true;
    }
    if (IsRegistered()) {
        m_pSession->RegisterSession::Start();
    } else {
        Start();
    }
    return true;
}

void SIPRegistration::LaunchStartTimer(std::uint32_t seconds) {
    m_log.Debug("%s: delay %d", "LaunchStartTimer", static_cast<int>(seconds));
    if (!m_pRecoveryTimer) {
        m_pRecoveryTimer = MakeTimer<Recovery>(this);
        if (!m_pRecoveryTimer) {
            return;
        }
    }
    if (m_pRecoveryTimer->is_started()) {
        return;
    }
    m_pRecoveryTimer->Start(seconds * 1000u);
}

void SIPRegistration::OnRecoveryTimerExpired() {
    if (!IsRegistered()) {
        Start();
    }
}

void SIPRegistration::SetState(KDSIPRegistrationState state, KDSIPRegistrationReasonCode reason) {
    if (m_Context.m_nState == KD_RegistrationDisabled) {
        return;
    }
    m_Context.m_nState = state;
    m_Context.m_nReasonCode = reason;
    ReportState(0, nullptr);
}

void SIPRegistration::Stop(bool force, bool skipUnregister) {
    m_log.Debug("%s: force = %s", "Stop", force ? "true" : "false");
    m_pAuth.reset();
    if (m_pEndpoint) {
        m_pEndpoint->SetServerAuthentication(nullptr);
    }
    if (!m_pSession) {
        m_log.Debug("%s: No registration session to stop.", "Stop");
        m_Context.m_nReasonCode = KDSR_Success;
        return;
    }
    std::shared_ptr<RegistrationSession> session = m_pSession;
    if (session->IsRegistered()) {
        INetworkingCore* core = NetworkingCore();
        const bool skip = skipUnregister || (core && core->GetState() == INetworkingCore::DOWN);
        session->Unregister(force, skip);
    } else {
        session->RegisterSession::Stop();
    }
    if (m_pSession == session) {
        MoveSessionToTerminating();
    }
}

void SIPRegistration::Shutdown() {
    Stop(true, false);
    m_pRecoveryTimer.reset();
}

void SIPRegistration::ShutdownByEndpoint(std::function<void()> ended) {
    m_shutdownEnded = std::move(ended);
    if (IsRegistered()) {
        LaunchUnRegistration(nullptr, true);
    } else {
        Shutdown();
    }
    TellShutdownEndedWhenIdle();
}

void SIPRegistration::TellShutdownEndedWhenIdle() {
    if (!m_shutdownEnded || (m_pSession && m_pSession->HasRegisterClient())) {
        return;
    }
    for (const auto& session : m_TerminatingSessions) {
        if (session->HasRegisterClient()) {
            return;
        }
    }
    std::function<void()> ended = std::move(m_shutdownEnded);
    m_shutdownEnded = nullptr;
    ended();
}

void SIPRegistration::OnUnregisterRetransmitted() {
    if (m_shutdownEnded) {
        std::function<void()> ended = std::move(m_shutdownEnded);
        m_shutdownEnded = nullptr;
        ended();
    }
}

void SIPRegistration::TerminateRegistration() {
    if (m_pSession) {
        MoveSessionToTerminating();
    }
}

void SIPRegistration::RemoveTerminatedSession(const RegistrationSession* session) {
    if (session == nullptr) {
        return;
    }
    // Moved out first: the session's destructor must not run inside the
    // list's own erase.
    std::list<std::shared_ptr<RegistrationSession>> removed;
    for (auto it = m_TerminatingSessions.begin(); it != m_TerminatingSessions.end();) {
        if (it->get() == session) {
            removed.push_back(std::move(*it));
            it = m_TerminatingSessions.erase(it);
        } else {
            ++it;
        }
    }
    // The un-registration waited for has ended before its 5 s bound.
    if (!removed.empty() && m_TerminatingSessions.empty() && m_pUnregisterTimer) {
        FireRegistrationEvent();
    }
    TellShutdownEndedWhenIdle();
}

void SIPRegistration::FireRegistrationEvent() {
    if (!m_pRegistrationEventTimer) {
        m_pRegistrationEventTimer = MakeTimer<RegistrationEvent>(this);
    }
    if (m_pRegistrationEventTimer) {
        m_pRegistrationEventTimer->expires_now();
    }
    m_pUnregisterTimer.reset();
}

void SIPRegistration::LaunchUnRegistration(IUnRegistrationEventSubscriber* subscriber,
                                           bool stopRecovery) {
    m_log.Debug("LaunchUnRegistration");
    if (stopRecovery) {
        m_pRecoveryTimer.reset();
    }
    const bool busy = m_pSession && (m_pSession->HasRegisterClient() ||
                                     (m_pSession->IsRegistered() && IsEnabled()));
    if (busy) {
        if (subscriber != nullptr) {
            m_Subscribers.insert(subscriber);
        }
        if (m_pSession->HasRegisterClient()) {
            MoveSessionToTerminating();
            FireRegistrationEvent();
        } else {
            ContinueLaunchUnregistration();
        }
        return;
    }
    if (subscriber == nullptr) {
        return;
    }
    m_Subscribers.insert(subscriber);
    FireRegistrationEvent();
}

void SIPRegistration::ContinueLaunchUnregistration() {
    m_log.Debug("ContinueLaunchUnregistration");
    if (m_pUnregisterTimer) {
        return;
    }
    m_pUnregisterTimer = MakeTimer<Unregister>(this);
    if (m_pUnregisterTimer) {
        m_pUnregisterTimer->Start(5000u);
    }
    Stop(false, false);
}

void SIPRegistration::OnUnregisterTimerExpired() {
    if (IsRegistered()) {
        Stop(true, false);
    }
    FireRegistrationEvent();
}

void SIPRegistration::SetRegistrationEvent(bool fire) {
    if (fire) {
        FireRegistrationEvent();
    }
}

void SIPRegistration::DoSetRegistrationEvent() {
    std::set<IUnRegistrationEventSubscriber*> subscribers;
    subscribers.swap(m_Subscribers);
    for (IUnRegistrationEventSubscriber* subscriber : subscribers) {
        subscriber->OnUnRegistrationFinished();
    }
}

void SIPRegistration::SetSIPRegistration_Validate(const std::optional<std::string>& aor,
                                                  const std::optional<std::string>& registrar) {
    auto check = [](const std::optional<std::string>& text, unsigned index, const char* name) {
        if (!text || text->empty()) {
            return;
        }
        try {
            SipURLParser parser(*text);
        } catch (const SipParsingException& e) {
            throw zor::base::InvalidStringParameterException(
                zor::base::InvalidParameterException::InvalidSyntax, index, name, *text, nullptr,
                zor::base::InvalidStringParameterException::NoMaximumLength,
                static_cast<std::uint64_t>(std::max(0, e.GetColumn())));
        }
    };
    check(aor, 1, "sipAOR");
    check(registrar, 2, "sipRegistrarURL");
}

bool SIPRegistration::WriteSettings(const std::optional<std::string>& aor,
                                    const std::optional<std::string>& registrar,
                                    const std::optional<std::string>& user,
                                    const std::optional<std::string>& password, bool savePassword,
                                    const std::optional<std::int64_t>& registrationTimeout,
                                    const std::optional<std::int64_t>& retryTimeout,
                                    const std::optional<std::int64_t>& refreshPeriod,
                                    const std::optional<bool>& bypassProxy,
                                    const std::optional<std::string>& privateKey,
                                    const std::optional<std::string>& clientCertificate) {
    SIPRegistrationSettings& s = *m_Context.m_pSettings;
    return (!aor || s.SetAOR(*aor)) && (!registrar || s.SetRegistrar(*registrar)) &&
           (!user || s.SetRegistrarUser(*user)) &&
           (!password || s.SetRegistrarPassword(*password, savePassword)) &&
           (!registrationTimeout || s.SetRegistrationTimeout(*registrationTimeout)) &&
           (!retryTimeout || s.SetRegistrationRetryTimeout(*retryTimeout)) &&
           (!refreshPeriod || s.SetRegistrationRefreshPeriod(*refreshPeriod)) &&
           (!bypassProxy || s.SetBypassProxyForRegistration(*bypassProxy)) &&
           (!privateKey || s.SetPrivateKey(*privateKey)) &&
           (!clientCertificate || s.SetClientCertificate(*clientCertificate));
}

void SIPRegistration::StartReRegistrationCycle() {
    if (m_Context.m_nState != KD_RegistrationDisabled) {
        UnRegistrationEventListener::m_bInProgress = true;
        LaunchUnRegistration(m_pListener.get(), false);
    }
}

bool SIPRegistration::SetSIPRegistration(
    const std::optional<std::string>& aor, const std::optional<std::string>& registrar,
    const std::optional<std::string>& user, const std::optional<std::string>& password,
    const std::optional<std::int64_t>& registrationTimeout,
    const std::optional<std::int64_t>& retryTimeout,
    const std::optional<std::int64_t>& refreshPeriod, const std::optional<bool>& bypassProxy,
    const std::optional<bool>& savePassword, const std::optional<std::string>& privateKey,
    const std::optional<std::string>& clientCertificate) {
    m_log.Debug("SetSIPRegistration");
    SetSIPRegistration_Validate(aor, registrar);
    m_log.Debug("AOR=%s, sRegistrar=%s, user=%s", aor.value_or("").c_str(),
                registrar.value_or("").c_str(), user.value_or("").c_str());
    if (!WriteSettings(aor, registrar, user, password, savePassword.value_or(false),
                       registrationTimeout, retryTimeout, refreshPeriod, bypassProxy, privateKey,
                       clientCertificate)) {
        return false;
    }
    StartReRegistrationCycle();
    return true;
}

bool SIPRegistration::SetRegistrationSettings(
    const std::string& aor, const std::string& registrar, const std::string& user,
    const std::string& password, std::int64_t registrationTimeout, std::int64_t retryTimeout,
    std::int64_t refreshPeriod, bool bypassProxy, bool savePassword, const std::string& privateKey,
    const std::string& clientCertificate, std::uint32_t mask) {
    m_log.Debug("SetRegistrationSettings");
    m_log.Debug("AOR=%s, sRegistrar= %s, user=%s", aor.c_str(), registrar.c_str(), user.c_str());
    auto pick = [mask](std::uint32_t bit, const auto& value) {
        using T = std::decay_t<decltype(value)>;
        return (mask & bit) ? std::optional<T>(value) : std::optional<T>();
    };
    using M = SIPRegistrationSettings::Mask;
    SetSIPRegistration_Validate(pick(M::MASK_AOR, aor), pick(M::MASK_REGISTRAR, registrar));
    if (!m_Context.m_pSettings->IsRegistrationSettingsChanging(
            aor, registrar, user, password, registrationTimeout, retryTimeout, refreshPeriod,
            bypassProxy, privateKey, clientCertificate, mask)) {
        return true;
    }
    const bool persist = savePassword && (mask & M::MASK_SAVE_PASSWORD);
    if (!WriteSettings(
            pick(M::MASK_AOR, aor), pick(M::MASK_REGISTRAR, registrar), pick(M::MASK_USER, user),
            pick(M::MASK_PASSWORD, password), persist, pick(M::MASK_TIMEOUT, registrationTimeout),
            pick(M::MASK_RETRY_TIMEOUT, retryTimeout), pick(M::MASK_REFRESH_PERIOD, refreshPeriod),
            pick(M::MASK_BYPASS, bypassProxy), pick(M::MASK_PRIVATE_KEY, privateKey),
            pick(M::MASK_CLIENT_CERTIFICATE, clientCertificate))) {
        return false;
    }
    StartReRegistrationCycle();
    return true;
}

std::shared_ptr<zor::net::CertificateWrapper> SIPRegistration::GetClientCertificate() {
    if (m_Context.m_pClientCertificate) {
        return m_Context.m_pClientCertificate;
    }
    const std::string key = m_Context.m_pSettings->GetPrivateKey();
    const std::string certificate = m_Context.m_pSettings->GetClientCertificate();
    if (key.empty() || certificate.empty()) {
        return nullptr;
    }
    try {
        auto parsed = std::make_shared<zor::net::Certificate>(certificate, key);
        m_Context.m_pClientCertificate = std::make_shared<zor::net::CertificateWrapper>(parsed);
    } catch (const std::exception&) {
        m_log.Error("%s: the stored client certificate or private key is not usable",
                    "GetClientCertificate");
    }
    return m_Context.m_pClientCertificate;
}

std::shared_ptr<zor::net::CertificateWrapper> SIPRegistration::GetServerCertificate() {
    return m_pSession ? m_pSession->GetServerCertificate() : nullptr;
}

// Without a session (never started, stopped, set aside) the session's
// values are empty.
SipAddress SIPRegistration::GetAOR() const {
    return m_pSession ? m_pSession->GetIdentity() : SipAddress();
}

SipAddress SIPRegistration::GetRegistrar() const {
    return m_pSession ? m_pSession->GetRegistrarAddress() : SipAddress();
}

SipContact SIPRegistration::GetLocalContact() const {
    return m_pSession ? m_pSession->GetLocalContact() : SipContact();
}

std::shared_ptr<const SipContact> SIPRegistration::GetGRUU() const {
    return m_pSession ? m_pSession->GetGRUU() : nullptr;
}

std::string SIPRegistration::GetLocalAddress() const {
    if (!m_pSession) {
        return {};
    }
    Hop hop;
    m_pSession->GetHopForRegisterChannel(hop);
    return hop.getLocalHost().GetHost();
}

std::string SIPRegistration::GetRegisteredTransport() const {
    Hop hop;
    if (!IsRegistered() || !m_pSession->GetHopForRegisterChannel(hop)) {
        return {};
    }
    return hop.getTransport().get_token(true);
}

std::unique_ptr<SipURL> SIPRegistration::GetOutboundProxy() const {
    m_log.Debug("%s: m_Session is %s", "GetOutboundProxy", m_pSession ? "valid" : "not valid");
    if (!m_pSession || m_pSession->GetCurrentOutboundProxy().IsEmpty()) {
        return nullptr;
    }
    return std::make_unique<SipURL>(m_pSession->GetCurrentOutboundProxy());
}

void SIPRegistration::ResetProxyCache() {
    if (m_Context.m_pProxyCache) {
        m_Context.m_pProxyCache->ResetProxy();
    }
}

// ---- outbound proxies

KDSIPRegistrationReasonCode SIPRegistration::CheckOutboundProxy(const SipURL& url) const {
    const bool secure = IsSecureURL(url);
    if (secure && UaCore::Get().GetSettings().m_nSecureTransport == 0) {
        return KDSR_SecureConnectionIsNotAllowed;
    }
    const SipURL* registrar = m_pSession ? m_pSession->GetRegistrarAddress().GetSipURL() : nullptr;
    if (!secure && registrar != nullptr && registrar->IsSecure()) {
        return KDSR_ProxyConnectionIsNotSecure;
    }
    return KDSR_Success;
}

bool SIPRegistration::AddOutboundProxy(const SipURL& url) {
    switch (CheckOutboundProxy(url)) {
        case KDSR_SecureConnectionIsNotAllowed:
            m_log.Debug("%s: Secure connection is not allowed", "AddOutboundProxy");
            SetState(KD_NotRegistered, KDSR_SecureConnectionIsNotAllowed);
            return false;
        case KDSR_ProxyConnectionIsNotSecure:
            m_log.Debug("%s: SIP proxy connection is not secure", "AddOutboundProxy");
            SetState(KD_NotRegistered, KDSR_ProxyConnectionIsNotSecure);
            return false;
        default:
            break;
    }
    if (m_pSession) {
        m_pSession->AddOutboundProxy(url);
    }
    return true;
}

bool SIPRegistration::AddOutboundTLSProxy(const SipURL& url) {
    if (UaCore::Get().GetSettings().m_nSecureTransport == 0) {
        return true;
    }
    INetworkingCore* core = NetworkingCore();
    const bool noParameter = url.GetTransport().GetType() == SipTransportType::NONE;
    if (TransportOf(url) == SipTransportType::TLS) {
        return AddOutboundProxy(WithTransport(url, SipTransportType::TLS));
    }
    if (noParameter && core && core->GetEnableBestEffortOutgoingTLS()) {
        SipURL tls = WithTransport(url, SipTransportType::TLS);
        // 5060 is the plain port: TLS goes to its default one (RFC 3263).
        if (tls.m_Port.m_nPort == SipPort::GetDefaultPort(SipTransportType::TCP)) {
            tls.m_Port = SipPort();
        }
        return AddOutboundProxy(tls);
    }
    return true;
}

bool SIPRegistration::AddOutboundTCPProxy(const SipURL& url) {
    const auto type = url.GetTransport().GetType();
    if ((UaCore::Get().GetSettings().m_nTransports & 1) == 0 || url.IsSecure() ||
        (type != SipTransportType::NONE && type != SipTransportType::TCP)) {
        return true;
    }
    return AddOutboundProxy(WithTransport(url, SipTransportType::TCP));
}

bool SIPRegistration::AddOutboundUDPProxy(const SipURL& url) {
    const auto type = url.GetTransport().GetType();
    if ((UaCore::Get().GetSettings().m_nTransports & 2) == 0 || url.IsSecure() ||
        (type != SipTransportType::NONE && type != SipTransportType::UDP)) {
        return true;
    }
    return AddOutboundProxy(WithTransport(url, SipTransportType::UDP));
}

void SIPRegistration::SetupCachedProxy(const SipURL& aor) {
    if (!m_Context.m_pProxyCache) {
        return;
    }
    std::unique_ptr<SipURL> cached = m_Context.m_pProxyCache->GetProxy(aor);
    if (!cached) {
        return;
    }
    // A plain transport taken because TLS could not be reached holds for
    // that attempt only: TLS first again, as for a fresh destination.
    const SIPProxyCache::TransportRecord record = m_Context.m_pProxyCache->GetTransportRecord(aor);
    INetworkingCore* core = NetworkingCore();
    const bool bestEffortTls = UaCore::Get().GetSettings().m_nSecureTransport != 0 && core &&
                               core->GetEnableBestEffortOutgoingTLS();
    if (bestEffortTls && !record.recorded && !IsSecureURL(*cached)) {
        // Written before the records: a fallback cannot be told from a
        // transport the registration was given.
        m_log.Debug("%s: cached proxy %s not used, its transport may be a fallback from TLS",
                    "SetupCachedProxy", cached->ToString().c_str());
        m_Context.m_pProxyCache->ResetProxy(aor);
        return;
    }
    if (bestEffortTls && record.fallbackFromTls) {
        m_log.Debug("%s: %s was a fallback from %s, which is tried first", "SetupCachedProxy",
                    cached->ToString().c_str(), record.fallbackFromTls->ToString().c_str());
        AddOutboundTLSProxy(*record.fallbackFromTls);
    }
    AddOutboundTLSProxy(*cached);
    AddOutboundTCPProxy(*cached);
    AddOutboundUDPProxy(*cached);
    m_log.Debug("%s: Using cached proxy %s as first candidate", "SetupCachedProxy",
                cached->ToString().c_str());
    m_Context.m_pProxyCache->ResetProxy(aor);
}

bool SIPRegistration::SetupConfiguredProxy() {
    m_log.Debug("SetupConfiguredProxy");
    INetworkingCore* core = NetworkingCore();
    const std::string proxyText = core ? core->GetSIPProxy() : std::string();
    SipURL proxy;
    if (!proxy.FromString(proxyText)) {
        m_log.Warn("%s: Invalid SIP proxy URL: %s", "SetupConfiguredProxy", proxyText.c_str());
        return false;
    }
    SipURL alternative;
    if (!alternative.FromString(core->GetAlternativeSIPProxy())) {
        return AddOutboundProxy(proxy);
    }
    const bool udp = proxy.GetTransport().GetType() == SipTransportType::UDP;
    if (!AddOutboundTLSProxy(proxy) || !AddOutboundTCPProxy(proxy)) {
        return false;
    }
    if (udp && !AddOutboundUDPProxy(proxy)) {
        return false;
    }
    if (!AddOutboundTLSProxy(alternative) || !AddOutboundTCPProxy(alternative)) {
        return false;
    }
    if (!udp && !AddOutboundUDPProxy(proxy)) {
        return false;
    }
    return AddOutboundUDPProxy(alternative);
}

}  // namespace zor::sip
