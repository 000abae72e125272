#include "endpoint/NetworkingResets.h"

#include <algorithm>
#include <random>

#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

using zor::net::IOChannelDispatcher;

namespace {

constexpr std::uint32_t kDrawMax = 2147483647;
constexpr unsigned kRetryCeiling = 60000;

template <class T, class U>
bool Differs(const std::optional<T>& requested, const U& current) {
    return requested.has_value() && *requested != current;
}

bool DiffersPort(const std::optional<long>& requested, std::uint32_t current) {
    return requested.has_value() && static_cast<long long>(*requested) != current;
}

}  // namespace

// ---- resets

void NetworkingCore::MarkDown(const char* what) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("%s", what);
    if (m_state != KDNS_Down) {
        UpdateState(KDNS_Down, KDNRC_Resetting, false);
    }
}

void NetworkingCore::Reset() {
    MarkDown("Reset");
    Reset(ResetType::Network);
}

void NetworkingCore::ResetSIP() {
    MarkDown("ResetSIP");
    Reset(ResetType::SIP);
}

void NetworkingCore::Reset(ResetType type) {
    // A request from outside starts the back-off again.
    m_resetFailures = 0;
    ArmReset(type, GetResetInterval());
}

unsigned NetworkingCore::GetResetInterval() {
    std::uint32_t r = 0;
    if (m_resetDraw) {
        r = std::min(m_resetDraw(), kDrawMax);
    } else {
        thread_local std::mt19937 random{std::random_device{}()};
        r = std::uniform_int_distribution<std::uint32_t>(0, kDrawMax)(random);
    }
    return static_cast<unsigned>(2000 + static_cast<std::uint64_t>(r) * 3000 / kDrawMax);
}

std::optional<NetworkingCore::ResetType> NetworkingCore::GetPendingReset() const {
    if (m_resetTimer && m_resetTimer->is_started()) {
        return m_resetTimer->type;
    }
    return std::nullopt;
}

unsigned NetworkingCore::GetPendingResetDelay() const {
    return GetPendingReset() ? m_pendingResetDelay : 0;
}

void NetworkingCore::ArmReset(ResetType type, unsigned delay) {
    IOChannelDispatcher* current = IOChannelDispatcher::GetCurrentDispatcher();
    if (m_resetTimer && &m_resetTimer->GetDispatcher() != current) {
        // The pending reset belongs to another dispatcher: replace it there.
        m_resetTimer->GetDispatcher().Post(
            m_safety.Guard([this, type, delay] { ArmReset(type, delay); }));
        return;
    }
    if (current == nullptr) {
        m_log.Error("%s: no dispatcher on this thread", "Reset");
        return;
    }
    DiscardResetTimer(type == ResetType::SIP);
    ++m_resetGeneration;
    if (!m_resetTimer) {
        m_resetTimer = std::make_unique<endpoint::NetworkResetTimer>(*current, *this, type);
    }
    m_resetTimer->type = type;
    m_resetTimer->cancelled = false;
    m_pendingResetDelay = delay;
    m_resetTimer->Start(delay);
}

void NetworkingCore::RetryReset(ResetType type) {
    ++m_resetFailures;
    unsigned delay = GetResetInterval();
    for (unsigned i = 1; i < m_resetFailures && delay < kRetryCeiling; ++i) {
        delay *= 2;
    }
    delay = std::min(delay, kRetryCeiling);
    m_log.Info("%s failed, next attempt in %u ms", type == ResetType::SIP ? "ResetSIP" : "Reset",
               delay);
    ArmReset(type, delay);
}

void NetworkingCore::DiscardResetTimer(bool runPending) {
    if (!m_resetTimer) {
        return;
    }
    m_resetTimer->cancelled = true;
    if (runPending && m_resetTimer->is_started()) {
        m_resetTimer->RunNow();
    }
    m_resetTimer->stop();
    m_pendingResetDelay = 0;
    // The timer whose reset is running stays until that reset returns.
    if (!m_inResetExpiry) {
        m_resetTimer.reset();
    }
}

void NetworkingCore::StopAndDeleteResetTimer(bool runPending) {
    if (m_resetTimer &&
        &m_resetTimer->GetDispatcher() != IOChannelDispatcher::GetCurrentDispatcher()) {
        m_resetTimer->GetDispatcher().Post(
            m_safety.Guard([this, runPending] { StopAndDeleteResetTimer(runPending); }));
        return;
    }
    ZOR_DCHECK_SEQUENCE(m_sequence);
    DiscardResetTimer(runPending);
}

bool NetworkingCore::ResetSuperseded() const {
    return m_inResetExpiry &&
           ((m_resetTimer && m_resetTimer->cancelled) || m_resetGeneration != m_runningGeneration);
}

void NetworkingCore::RunReset(endpoint::NetworkResetTimer& timer) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const bool wasInExpiry = m_inResetExpiry;
    const std::uint64_t wasRunning = m_runningGeneration;
    m_inResetExpiry = true;
    m_runningGeneration = m_resetGeneration;
    if (timer.type == ResetType::Network) {
        doResetNetwork();
    } else if (timer.type == ResetType::SIP) {
        doResetSIP();
    }
    m_inResetExpiry = wasInExpiry;
    m_runningGeneration = wasRunning;
}

void NetworkingCore::doResetNetwork() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    TerminateSIP();
    TerminateH323();
    if (initialize(false)) {
        m_resetFailures = 0;
    } else if (!ResetSuperseded()) {
        RetryReset(ResetType::Network);
    }
}

void NetworkingCore::doResetSIP() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    TerminateSIP();
    TerminateH323();
    const KDNetworkingReasonCode result = InitializeSIP();
    if (result != KDNRC_Success) {
        m_log.Error("%s: Initialize SIP failed. Reason: %d", "doResetSIP",
                    static_cast<int>(result));
        UpdateState(KDNS_Down, result, true);
        if (!ResetSuperseded()) {
            RetryReset(ResetType::SIP);
        }
        return;
    }
    if (m_settings.GetH323Enabled()) {
        if (InitializeH323() != KDNRC_Success) {
            m_log.Error("%s H323 Initialization FAILED. Reason: %d", "doResetSIP",
                        static_cast<int>(KDNRC_H323InitializationFailed));
            UpdateState(KDNS_Down, KDNRC_H323InitializationFailed, true);
            if (!ResetSuperseded()) {
                RetryReset(ResetType::SIP);
            }
            return;
        }
    }
    m_resetFailures = 0;
    if (ResetSuperseded()) {
        return;
    }
    if (m_state != KDNS_Up) {
        UpdateState(KDNS_Up, KDNRC_Success, false);
    }
}

void NetworkingCore::terminate(bool immediate) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("terminate");
    if (m_state != KDNS_Down) {
        UpdateState(KDNS_Down, KDNRC_NetworkUnavailable, false);
    }
    IOChannelDispatcher* current = IOChannelDispatcher::GetCurrentDispatcher();
    if (immediate || current == nullptr) {
        ClearAll(false);
        return;
    }
    if (!m_inTermination) {
        m_terminationTimer.reset();
    }
    if (!m_terminationTimer) {
        m_terminationTimer = std::make_unique<endpoint::NetworkTerminationTimer>(*current, *this);
    }
    m_terminationTimer->Start(0);
}

void NetworkingCore::OnTerminationTimer() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_inTermination = true;
    ClearAll(false);
    m_inTermination = false;
    // Forgotten once its expiry has returned.
    endpoint::NetworkTerminationTimer* fired = m_terminationTimer.get();
    fired->GetDispatcher().Post(m_safety.Guard([this, fired] {
        if (m_terminationTimer.get() == fired && !fired->is_started()) {
            m_terminationTimer.reset();
        }
    }));
}

void NetworkingCore::OnSipFatalNetworkError() {
    m_log.Error(
        "A major networking error was raised from the SIP stack.  Will attempt a reset of the "
        "SIP subsystem.");
    ResetSIP();
}

// ---- change decisions

void NetworkingCore::GetSipSettingsChanging(const SipSettings& t, bool& displayName, bool& port,
                                            bool& transport, bool& size) const {
    const auto& name = std::get<0>(t);
    displayName = m_endpointNetworkings.size() == 1 && name.has_value() &&
                  *name != m_endpointNetworkings.front()->getSipDisplayName();
    port = DiffersPort(std::get<1>(t), m_settings.GetPreferredSIPPort());
    transport = DiffersPort(std::get<2>(t), NetworkingCore::GetSIPTransport());
    size = DiffersPort(std::get<3>(t), NetworkingCore::GetMaximumSIPRequestSizeForUDP());
}

bool NetworkingCore::IsSipSettingsChanging(const SipSettings& t, bool& displayName) const {
    bool port = false;
    bool transport = false;
    bool size = false;
    GetSipSettingsChanging(t, displayName, port, transport, size);
    return port || transport || size;
}

void NetworkingCore::GetSecureSipSettingsChanging(const SecureSipSettings& t, bool& port,
                                                  bool& transport, bool& incomingTLS,
                                                  bool& outgoingTLS) const {
    port = DiffersPort(std::get<0>(t), m_settings.GetPreferredSecureSIPPort());
    transport = DiffersPort(std::get<1>(t), NetworkingCore::GetSecureSIPTransport());
    incomingTLS = Differs(std::get<2>(t), NetworkingCore::GetEnableBestEffortIncomingTLS());
    outgoingTLS = Differs(std::get<3>(t), NetworkingCore::GetEnableBestEffortOutgoingTLS());
}

bool NetworkingCore::IsSecureSipSettingsChanging(const SecureSipSettings& t) const {
    bool c[4] = {};
    GetSecureSipSettingsChanging(t, c[0], c[1], c[2], c[3]);
    return std::any_of(std::begin(c), std::end(c), [](bool b) { return b; });
}

void NetworkingCore::GetSipProxySettingsChanging(const SipProxySettings& t, bool& mode, bool& proxy,
                                                 bool& alternativeProxy, bool& user, bool& password,
                                                 bool& domainCallsOnly) const {
    mode = DiffersPort(std::get<0>(t), static_cast<std::uint32_t>(m_proxyMode));
    proxy = Differs(std::get<1>(t), m_proxy);
    alternativeProxy = Differs(std::get<2>(t), m_alternativeProxy);
    user = Differs(std::get<3>(t), m_proxyUser);
    password = Differs(std::get<4>(t), m_proxyPassword);
    domainCallsOnly = Differs(std::get<5>(t), m_domainCallsOnly);
}

bool NetworkingCore::IsSipProxySettingsChanging(const SipProxySettings& t) const {
    bool c[6] = {};
    GetSipProxySettingsChanging(t, c[0], c[1], c[2], c[3], c[4], c[5]);
    return std::any_of(std::begin(c), std::end(c), [](bool b) { return b; });
}

void NetworkingCore::GetPreferredInterfaceChanging(const PreferredInterfaceSettings& t, bool& name,
                                                   bool& allowOther) const {
    name = Differs(std::get<0>(t), m_preferredInterface);
    allowOther = Differs(std::get<1>(t), m_allowOtherInterfaces);
}

bool NetworkingCore::IsPreferredInterfaceChanging(const PreferredInterfaceSettings& t) const {
    bool name = false;
    bool allowOther = false;
    GetPreferredInterfaceChanging(t, name, allowOther);
    return name || allowOther;
}

void NetworkingCore::get_preferred_ip_address_family_changing(
    const PreferredAddressFamilySettings& t, bool& family, bool& useOther) const {
    family = Differs(std::get<0>(t), m_preferredFamily);
    useOther = Differs(std::get<1>(t), m_useOtherFamily);
}

bool NetworkingCore::is_preferred_ip_address_family_changing(
    const PreferredAddressFamilySettings& t) const {
    bool family = false;
    bool useOther = false;
    get_preferred_ip_address_family_changing(t, family, useOther);
    return family || useOther;
}

void NetworkingCore::GetSipDefaultsChanging(const SipSettings& t, bool& displayName, bool& port,
                                            bool& transport, bool& size) const {
    displayName = !m_settings.IsSipDisplayNameExist() && std::get<0>(t).has_value();
    port = !m_settings.IsSipPortExist() &&
           DiffersPort(std::get<1>(t), m_settings.GetPreferredSIPPort());
    transport = !m_settings.IsSipTransportExist() &&
                DiffersPort(std::get<2>(t), m_settings.GetSIPTransport());
    const auto& requested = std::get<3>(t);
    size = !m_settings.IsMaxRequestSizeExist() && requested.has_value() &&
           *requested != m_settings.GetMaximumSIPRequestSizeForUDP();
}

bool NetworkingCore::IsSipDefaultsChanging(const SipSettings& t) const {
    bool c[4] = {};
    GetSipDefaultsChanging(t, c[0], c[1], c[2], c[3]);
    return std::any_of(std::begin(c), std::end(c), [](bool b) { return b; });
}

void NetworkingCore::GetSecureSipDefaultsChanging(const SecureSipSettings& t, bool& port,
                                                  bool& transport, bool& incomingTLS,
                                                  bool& outgoingTLS) const {
    port = !m_settings.IsSecureSipPortExist() && DiffersPort(std::get<0>(t), m_secureSipPort);
    transport = !m_settings.IsSecureSipTransportExist() &&
                DiffersPort(std::get<1>(t), m_settings.GetSecureSIPTransport());
    incomingTLS = !m_settings.IsBestEffortIncomingTLSExist() &&
                  Differs(std::get<2>(t), m_settings.GetEnableBestEffortIncomingTLS());
    outgoingTLS = !m_settings.IsBestEffortOutgoingTLSExist() &&
                  Differs(std::get<3>(t), m_settings.GetEnableBestEffortOutgoingTLS());
}

bool NetworkingCore::IsSecureSipDefaultsChanging(const SecureSipSettings& t) const {
    bool c[4] = {};
    GetSecureSipDefaultsChanging(t, c[0], c[1], c[2], c[3]);
    return std::any_of(std::begin(c), std::end(c), [](bool b) { return b; });
}

// ---- changes

bool NetworkingCore::SetSIPSettings(const SipSettings& t) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    bool displayName = false;
    bool port = false;
    bool transport = false;
    bool size = false;
    GetSipSettingsChanging(t, displayName, port, transport, size);
    if (displayName && m_settings.SetSipDisplayName(*std::get<0>(t)) &&
        !m_endpointNetworkings.front()->setSipDisplayName(*std::get<0>(t))) {
        m_log.Error("Save display name failed");
        return false;
    }
    if (port) {
        const auto value = static_cast<std::uint32_t>(*std::get<1>(t) & 0xFFFF);
        if (!m_settings.SetSipPort(value)) {
            m_log.Error("Save port failed");
            return false;
        }
        m_sipPort = value;
    }
    if (transport && !m_settings.SetSipTransport(static_cast<std::uint32_t>(*std::get<2>(t)))) {
        m_log.Error("Save transport failed");
        return false;
    }
    if (size && !m_settings.SetMaximumSipRequestSizeForUDP(*std::get<3>(t))) {
        m_log.Error("Save maxSIPRequestSizeForUDP failed");
        return false;
    }
    if (port || transport || size) {
        ResetSIP();
    }
    return true;
}

bool NetworkingCore::SetSecureSIPSettings(const SecureSipSettings& t) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    bool port = false;
    bool transport = false;
    bool incoming = false;
    bool outgoing = false;
    GetSecureSipSettingsChanging(t, port, transport, incoming, outgoing);
    if (port) {
        const auto value = static_cast<std::uint32_t>(*std::get<0>(t) & 0xFFFF);
        if (!m_settings.SetSecureSipPort(value)) {
            m_log.Error("Save secure port failed");
            return false;
        }
        m_secureSipPort = value;
    }
    if (transport &&
        !m_settings.SetSecureSipTransport(static_cast<std::uint32_t>(*std::get<1>(t)))) {
        m_log.Error("Save secure transport failed");
        return false;
    }
    if (incoming && !m_settings.SetEnableBestEffortIncomingTLS(*std::get<2>(t))) {
        m_log.Error("Save enable best-effort incoming TLS failed");
        return false;
    }
    if (outgoing && !m_settings.SetEnableBestEffortOutgoingTLS(*std::get<3>(t))) {
        m_log.Error("Save enable best-effort outgoing TLS failed");
        return false;
    }
    if (port || transport || incoming || outgoing) {
        ResetSIP();
    }
    return true;
}

bool NetworkingCore::SetSIPProxy(const SipProxySettings& t) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    bool mode = false;
    bool proxy = false;
    bool alternative = false;
    bool user = false;
    bool password = false;
    bool domain = false;
    GetSipProxySettingsChanging(t, mode, proxy, alternative, user, password, domain);
    if (!(mode || proxy || alternative || user || password || domain)) {
        m_log.Debug("No change in SIP proxy settings");
        return true;
    }
    m_log.Debug("SIP proxy settings changed applying and resetting SIP");
    if (mode && !setSipProxyMode(static_cast<KDSIPProxyMode>(*std::get<0>(t)))) {
        m_log.Error("Save SIP proxy mode failed");
        return false;
    }
    if (proxy && !setSipProxy(*std::get<1>(t))) {
        m_log.Error("Save SIP proxy failed");
        return false;
    }
    if (alternative && !setAlternativeSipProxy(*std::get<2>(t))) {
        m_log.Error("Save SIP alternative proxy failed");
        return false;
    }
    if (user && !setSipProxyUser(*std::get<3>(t))) {
        m_log.Error("Save proxy user failed");
        return false;
    }
    if (password && !setSipProxyPassword(*std::get<4>(t), std::get<6>(t).value_or(false))) {
        m_log.Error("Save proxy password failed");
        return false;
    }
    if (domain && !setSipProxyDomainCallsOnly(*std::get<5>(t))) {
        m_log.Error("Save proxy domain calls restriction failed");
        return false;
    }
    ResetSIP();
    return true;
}

bool NetworkingCore::SetPreferredInterface(const PreferredInterfaceSettings& t) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    bool name = false;
    bool allowOther = false;
    GetPreferredInterfaceChanging(t, name, allowOther);
    if (!name && !allowOther) {
        m_log.Debug("No change to the current interface settings");
        return true;
    }
    if (allowOther) {
        if (!setAllowUseOtherInterfaces(*std::get<1>(t))) {
            m_log.Error("SetAllowUseOtherInterfaces failed");
            return false;
        }
        if (!name) {
            if (!m_allowOtherInterfaces || m_state != KDNS_Up) {
                Reset();
            }
            return true;
        }
    }
    if (!setPreferredInterface(*std::get<0>(t))) {
        m_log.Error("setPreferredInterface failed");
        return false;
    }
    Reset();
    return true;
}

bool NetworkingCore::set_preferred_ip_address_family(const PreferredAddressFamilySettings& t) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    bool family = false;
    bool useOther = false;
    get_preferred_ip_address_family_changing(t, family, useOther);
    if (!family && !useOther) {
        m_log.Debug("No change to the current address family settings");
        return true;
    }
    if (useOther) {
        if (!m_settings.set_allow_use_other_address_family(*std::get<1>(t))) {
            m_log.Error("set_allow_use_other_address_family failed");
            return false;
        }
        {
            std::lock_guard lock(m_published);
            m_useOtherFamily = *std::get<1>(t);
        }
        if (!family) {
            if (!m_useOtherFamily || m_state != KDNS_Up) {
                Reset();
            }
            return true;
        }
    }
    if (!m_settings.set_preferred_ip_address_family(*std::get<0>(t))) {
        m_log.Error("set_preferred_ip_address_family failed");
        return false;
    }
    {
        std::lock_guard lock(m_published);
        m_preferredFamily = *std::get<0>(t);
    }
    Reset();
    return true;
}

bool NetworkingCore::SetSIPDefaults(const SipSettings& t) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_settings.SetSipDefaults(t);
    bool displayName = false;
    bool port = false;
    bool transport = false;
    bool size = false;
    GetSipDefaultsChanging(t, displayName, port, transport, size);
    if (displayName && !m_endpointNetworkings.empty()) {
        m_endpointNetworkings.front()->setSipDisplayName(*std::get<0>(t));
    }
    if (port) {
        m_sipPort = static_cast<std::uint32_t>(*std::get<1>(t) & 0xFFFF);
    }
    if (displayName || port || transport || size) {
        ResetSIP();
    }
    return true;
}

bool NetworkingCore::SetSecureSIPDefaults(const SecureSipSettings& t) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_settings.SetSecureSipDefaults(t);
    bool port = false;
    bool transport = false;
    bool incoming = false;
    bool outgoing = false;
    GetSecureSipDefaultsChanging(t, port, transport, incoming, outgoing);
    if (port) {
        m_secureSipPort = static_cast<std::uint32_t>(*std::get<0>(t) & 0xFFFF);
    }
    if (port || transport || incoming || outgoing) {
        ResetSIP();
    }
    return true;
}

bool NetworkingCore::SetSipTransports(KDSIPTransport transport,
                                      KDSIPSecureTransport secureTransport) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    bool changed = false;
    if (static_cast<std::uint32_t>(transport) != GetSIPTransport()) {
        if (m_settings.SetSipTransport(static_cast<std::uint32_t>(transport))) {
            changed = true;
        } else {
            m_log.Error("Save transport failed");
        }
    }
    if (static_cast<std::uint32_t>(secureTransport) != GetSecureSIPTransport()) {
        if (m_settings.SetSecureSipTransport(static_cast<std::uint32_t>(secureTransport))) {
            ResetSIP();
            return true;
        }
        m_log.Error("Save secure transport failed");
    }
    if (changed) {
        ResetSIP();
        return true;
    }
    return false;
}

// ---- single values

bool NetworkingCore::setSipPort(std::uint32_t port) {
    if (!m_settings.SetSipPort(port)) {
        return false;
    }
    m_sipPort = port;
    return true;
}

bool NetworkingCore::setSecureSipPort(std::uint32_t port) {
    if (!m_settings.SetSecureSipPort(port)) {
        return false;
    }
    m_secureSipPort = port;
    return true;
}

bool NetworkingCore::setSipTransport(std::uint32_t transport) {
    return m_settings.SetSipTransport(transport);
}

bool NetworkingCore::setSecureSipTransport(std::uint32_t transport) {
    return m_settings.SetSecureSipTransport(transport);
}

bool NetworkingCore::setEnableBestEffortIncomingTLS(bool on) {
    return m_settings.SetEnableBestEffortIncomingTLS(on);
}

bool NetworkingCore::setEnableBestEffortOutgoingTLS(bool on) {
    return m_settings.SetEnableBestEffortOutgoingTLS(on);
}

bool NetworkingCore::setMaxSipRequestSizeForUDP(std::int64_t size) {
    return m_settings.SetMaximumSipRequestSizeForUDP(size);
}

bool NetworkingCore::setSipProxyMode(KDSIPProxyMode mode) {
    if (!m_settings.SetSipProxyMode(mode)) {
        return false;
    }
    m_proxyMode = mode;
    if (mode != KDPM_ConfiguredProxy) {
        m_currentProxy.clear();
    }
    return true;
}

bool NetworkingCore::setSipProxy(const std::string& proxy) {
    if (!m_settings.SetSipProxy(proxy)) {
        return false;
    }
    m_proxy = proxy;
    m_currentProxy = m_proxyMode == KDPM_ConfiguredProxy ? proxy : std::string();
    return true;
}

bool NetworkingCore::setAlternativeSipProxy(const std::string& proxy) {
    if (!m_settings.SetAlternativeSipProxy(proxy)) {
        return false;
    }
    m_alternativeProxy = proxy;
    return true;
}

bool NetworkingCore::setSipProxyUser(const std::string& user) {
    if (!m_settings.SetSipProxyUser(user)) {
        return false;
    }
    m_proxyUser = user;
    return true;
}

bool NetworkingCore::setSipProxyPassword(const std::string& password, bool remember) {
    if (!m_settings.SetSipProxyPassword(password, remember)) {
        return false;
    }
    m_proxyPassword = password;
    return true;
}

bool NetworkingCore::setSipProxyDomainCallsOnly(bool on) {
    if (!m_settings.SetSipProxyDomainCallsOnly(on)) {
        return false;
    }
    m_domainCallsOnly = on;
    return true;
}

bool NetworkingCore::setSipUserAgent(const std::string& userAgent) {
    if (!m_settings.SetSipUserAgent(userAgent)) {
        return false;
    }
    m_userAgent = userAgent;
    return true;
}

bool NetworkingCore::setPreferredInterface(const std::string& text) {
    if (!m_settings.SetPreferredInterface(text)) {
        return false;
    }
    m_preferredInterface = text;
    return true;
}

bool NetworkingCore::setAllowUseOtherInterfaces(bool on) {
    if (!m_settings.SetAllowUseOtherInterfaces(on)) {
        return false;
    }
    m_allowOtherInterfaces = on;
    return true;
}
