#include "endpoint/DeferredNetworkingChanges.h"

#include <utility>

#include "endpoint/NetworkingImpl.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURLParser.h"

namespace endpoint {

namespace {

template <class Tuple>
bool AnyPresent(const Tuple& t) {
    return std::apply([](const auto&... e) { return (e.has_value() || ...); }, t);
}

template <class Tuple>
void Empty(Tuple& t) {
    std::apply([](auto&... e) { (e.reset(), ...); }, t);
}

// Throws when `text` is no SIP URL.
void ParseProxy(const std::string& text, unsigned position, const char* name) {
    try {
        zor::sip::SipURLParser parser(text);
    } catch (const SipParsingException& e) {
        throw zor::base::InvalidStringParameterException(
            zor::base::InvalidParameterException::InvalidSyntax, position, name, text, nullptr,
            zor::base::InvalidStringParameterException::NoMaximumLength,
            static_cast<std::uint64_t>(e.GetColumn()), true);
    }
}

}  // namespace

void UnRegistrationEventListener::OnUnRegistrationFinished() {
    // A report of an earlier, replaced pass finds nothing to count.
    if (m_pendingCount <= 0) {
        return;
    }
    if (--m_pendingCount > 0) {
        return;
    }
    m_pNetworking->Complete(m_kind);
}

void NetworkingImpl::BeginSipDeregistration(UnRegistrationEventListener& listener) {
    listener.reset();
    // Counted before any report: the registrations report from a timer.
    ++listener.m_pendingCount;
    const auto networkings = EndpointNetworkings();
    for (IEndpointNetworking* networking : networkings) {
        ++listener.m_pendingCount;
        if (!networking->LaunchUnRegistration(&listener)) {
            --listener.m_pendingCount;
        }
        networking->ResetProxyCache();
    }
    // Only the starter's count left: either the pass is still out, or no
    // endpoint had a registration and the change applies now.
    listener.OnUnRegistrationFinished();
}

void NetworkingImpl::Complete(DeferredChange kind) {
    switch (kind) {
        case DeferredChange::SipSettings:
            OnUnRegistrationFinishedSetSip();
            break;
        case DeferredChange::SecureSipSettings:
            OnUnRegistrationFinishedSetSipSecure();
            break;
        case DeferredChange::SipProxy:
            OnUnRegistrationFinishedSetSipProxy();
            break;
        case DeferredChange::PreferredInterface:
            OnUnRegistrationFinishedSetPreferredInterface();
            break;
        case DeferredChange::PreferredAddressFamily:
            on_unregistration_finished_set_preferred_address_family();
            break;
        case DeferredChange::SipDefaults:
            OnUnRegistrationFinishedSetSipDefaults();
            break;
        case DeferredChange::SecureSipDefaults:
            OnUnRegistrationFinishedSetSecureSipDefaults();
            break;
        case DeferredChange::CompatibilityMode:
            OnUnRegistrationFinishedSetCompatibilityMode();
            break;
    }
}

// ---- deferred setters

bool NetworkingImpl::SetSIPSettings(std::optional<std::string> displayName,
                                    std::optional<long> port, std::optional<long> transport,
                                    std::optional<long> maxRequestSize) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("SetSIPSettings");
    SipSettings t{std::move(displayName), port, transport, maxRequestSize};
    bool nameOnly = false;
    if (IsSipSettingsChanging(t, nameOnly)) {
        m_pendingSipSettings = std::move(t);
        BeginSipDeregistration(Listener(DeferredChange::SipSettings));
    } else if (nameOnly) {
        ContinueSetSipSettings(t);
    }
    return true;
}

bool NetworkingImpl::SetSecureSIPSettings(std::optional<long> port, std::optional<long> transport,
                                          std::optional<bool> incomingTLS,
                                          std::optional<bool> outgoingTLS) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("SetSecureSIPSettings");
    SecureSipSettings t{port, transport, incomingTLS, outgoingTLS};
    if (IsSecureSipSettingsChanging(t)) {
        m_pendingSecureSipSettings = t;
        BeginSipDeregistration(Listener(DeferredChange::SecureSipSettings));
    }
    return true;
}

void NetworkingImpl::SetSIPProxy_Validate(const std::optional<long>& mode,
                                          const std::optional<std::string>& sipProxy,
                                          const std::optional<std::string>& alternativeSipProxy) {
    if (!mode || *mode != KDPM_ConfiguredProxy) {
        return;
    }
    if (sipProxy) {
        ParseProxy(*sipProxy, 2, "sipProxy");
    }
    if (alternativeSipProxy && !alternativeSipProxy->empty()) {
        ParseProxy(*alternativeSipProxy, 3, "alternativeSipProxy");
    }
}

bool NetworkingImpl::SetSIPProxy(std::optional<long> mode, std::optional<std::string> sipProxy,
                                 std::optional<std::string> alternativeSipProxy,
                                 std::optional<std::string> user,
                                 std::optional<std::string> password,
                                 std::optional<bool> domainCallsOnly,
                                 std::optional<bool> rememberPassword) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    SetSIPProxy_Validate(mode, sipProxy, alternativeSipProxy);
    m_log.Trace("SetSIPProxy");
    SipProxySettings t{mode,
                       std::move(sipProxy),
                       std::move(alternativeSipProxy),
                       std::move(user),
                       std::move(password),
                       domainCallsOnly,
                       rememberPassword};
    if (IsSipProxySettingsChanging(t)) {
        m_pendingSipProxy = std::move(t);
        BeginSipDeregistration(Listener(DeferredChange::SipProxy));
    }
    return true;
}

bool NetworkingImpl::SetPreferredInterface(std::optional<std::string> interface,
                                           std::optional<bool> allowOther) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("SetPreferredInterface");
    PreferredInterfaceSettings t{std::move(interface), allowOther};
    if (IsPreferredInterfaceChanging(t)) {
        m_pendingPreferredInterface = std::move(t);
        BeginSipDeregistration(Listener(DeferredChange::PreferredInterface));
    }
    return true;
}

bool NetworkingImpl::SetPreferredIpAddressFamily(std::optional<zor::net::ip_address_family> family,
                                                 std::optional<bool> useOther) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    PreferredAddressFamilySettings t{family, useOther};
    if (is_preferred_ip_address_family_changing(t)) {
        m_pendingPreferredAddressFamily = t;
        BeginSipDeregistration(Listener(DeferredChange::PreferredAddressFamily));
    }
    return true;
}

bool NetworkingImpl::SetSIPDefaults(std::optional<std::string> displayName,
                                    std::optional<long> port, std::optional<long> transport,
                                    std::optional<long> maxRequestSize) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("SetSIPDefaults");
    SipSettings t{std::move(displayName), port, transport, maxRequestSize};
    if (IsSipDefaultsChanging(t)) {
        m_pendingSipDefaults = std::move(t);
        BeginSipDeregistration(Listener(DeferredChange::SipDefaults));
    }
    return true;
}

bool NetworkingImpl::SetSecureSIPDefaults(std::optional<long> port, std::optional<long> transport,
                                          std::optional<bool> incomingTLS,
                                          std::optional<bool> outgoingTLS) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("SetSecureSIPDefaults");
    SecureSipSettings t{port, transport, incomingTLS, outgoingTLS};
    if (IsSecureSipDefaultsChanging(t)) {
        m_pendingSecureSipDefaults = t;
        BeginSipDeregistration(Listener(DeferredChange::SecureSipDefaults));
    }
    return true;
}

bool NetworkingImpl::SetSIPCompatibilityMode(KDSIPCompatibilityMode mode) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("SetSIPCompatibilityMode");
    const int current = GetSIPCompatibilityMode();
    if (mode == current) {
        return true;
    }
    if (mode != compat_mode_requires_reset && current != compat_mode_requires_reset) {
        return NetworkingCore::SetSIPCompatibilityMode(mode);
    }
    m_pendingCompatibilityMode = mode;
    BeginSipDeregistration(Listener(DeferredChange::CompatibilityMode));
    return true;
}

// ---- direct setters

bool NetworkingImpl::SetRTP(std::optional<long> firstPort, std::optional<long> lastPort,
                            std::optional<long> maxPacketSize, std::optional<long> audioTOS,
                            std::optional<long> videoTOS, std::optional<long> rtcpTOS) {
    m_log.Trace("SetRTP");
    return NetworkingCore::SetRTP(
        RTPSettings{firstPort, lastPort, maxPacketSize, audioTOS, videoTOS, rtcpTOS});
}

bool NetworkingImpl::SetRTPDefaults(std::optional<long> firstPort, std::optional<long> lastPort,
                                    std::optional<long> maxPacketSize, std::optional<long> audioTOS,
                                    std::optional<long> videoTOS, std::optional<long> rtcpTOS) {
    m_log.Trace("SetRTPDefaults");
    return NetworkingCore::SetRTPDefaults(NetworkingSettings::RTPDefaults{
        firstPort, lastPort, maxPacketSize, audioTOS, videoTOS, rtcpTOS});
}

bool NetworkingImpl::SetDualVideo(std::optional<bool> tollan, std::optional<bool> favorPrimaryVideo,
                                  std::optional<bool> bfcp) {
    m_log.Trace("SetDualVideo");
    // Favour-primary-video is stored as given.
    return NetworkingCore::SetDualVideo(DualVideo{tollan, favorPrimaryVideo, bfcp});
}

// ---- completions

void NetworkingImpl::OnUnRegistrationFinishedSetSip() {
    if (AnyPresent(m_pendingSipSettings)) {
        ContinueSetSipSettings(m_pendingSipSettings);
        Empty(m_pendingSipSettings);
    }
}

void NetworkingImpl::OnUnRegistrationFinishedSetSipSecure() {
    if (AnyPresent(m_pendingSecureSipSettings)) {
        ContinueSetSecureSipSettings(m_pendingSecureSipSettings);
        Empty(m_pendingSecureSipSettings);
    }
}

void NetworkingImpl::OnUnRegistrationFinishedSetSipProxy() {
    if (AnyPresent(m_pendingSipProxy)) {
        ContinueSetSipProxy(m_pendingSipProxy);
        Empty(m_pendingSipProxy);
    }
    const auto networkings = EndpointNetworkings();
    for (IEndpointNetworking* networking : networkings) {
        networking->LaunchStartTimer();
    }
}

void NetworkingImpl::OnUnRegistrationFinishedSetPreferredInterface() {
    if (AnyPresent(m_pendingPreferredInterface)) {
        ContinueSetPreferredInterface(m_pendingPreferredInterface);
        Empty(m_pendingPreferredInterface);
    }
}

void NetworkingImpl::on_unregistration_finished_set_preferred_address_family() {
    if (AnyPresent(m_pendingPreferredAddressFamily)) {
        continue_set_preferred_address_family(m_pendingPreferredAddressFamily);
        Empty(m_pendingPreferredAddressFamily);
    }
}

void NetworkingImpl::OnUnRegistrationFinishedSetSipDefaults() {
    if (AnyPresent(m_pendingSipDefaults)) {
        ContinueSetSipDefaults(m_pendingSipDefaults);
        Empty(m_pendingSipDefaults);
    }
}

void NetworkingImpl::OnUnRegistrationFinishedSetSecureSipDefaults() {
    if (AnyPresent(m_pendingSecureSipDefaults)) {
        ContinueSetSecureSipDefaults(m_pendingSecureSipDefaults);
        Empty(m_pendingSecureSipDefaults);
    }
}

void NetworkingImpl::OnUnRegistrationFinishedSetCompatibilityMode() {
    if (m_pendingCompatibilityMode != -1) {
        const auto mode = static_cast<KDSIPCompatibilityMode>(m_pendingCompatibilityMode);
        m_pendingCompatibilityMode = -1;
        ContinueSetCompatibilityMode(mode);
    }
}

void NetworkingImpl::ContinueSetSipSettings(const SipSettings& t) {
    m_log.Trace("ContinueSetSipSettings");
    NetworkingCore::SetSIPSettings(t);
}

void NetworkingImpl::ContinueSetSecureSipSettings(const SecureSipSettings& t) {
    m_log.Trace("ContinueSetSecureSipSettings");
    NetworkingCore::SetSecureSIPSettings(t);
}

void NetworkingImpl::ContinueSetSipProxy(const SipProxySettings& t) {
    m_log.Trace("ContinueSetSipProxy");
    NetworkingCore::SetSIPProxy(t);
}

void NetworkingImpl::ContinueSetPreferredInterface(const PreferredInterfaceSettings& t) {
    m_log.Trace("ContinueSetPreferredInterface");
    NetworkingCore::SetPreferredInterface(t);
}

void NetworkingImpl::continue_set_preferred_address_family(
    const PreferredAddressFamilySettings& t) {
    m_log.Trace("continue_set_preferred_address_family");
    NetworkingCore::set_preferred_ip_address_family(t);
}

void NetworkingImpl::ContinueSetSipDefaults(const SipSettings& t) {
    m_log.Trace("ContinueSetSipDefaults");
    NetworkingCore::SetSIPDefaults(t);
}

void NetworkingImpl::ContinueSetSecureSipDefaults(const SecureSipSettings& t) {
    m_log.Trace("ContinueSetSecureSipDefaults");
    NetworkingCore::SetSecureSIPDefaults(t);
}

void NetworkingImpl::ContinueSetCompatibilityMode(KDSIPCompatibilityMode mode) {
    m_log.Trace("ContinueSetCompatibilityMode");
    NetworkingCore::SetSIPCompatibilityMode(mode);
}

// ---- getters with pending values first

std::uint32_t NetworkingImpl::GetPreferredSIPPort() const {
    const auto& port = std::get<1>(m_pendingSipSettings);
    return port ? static_cast<std::uint32_t>(*port & 0xFFFF)
                : NetworkingCore::GetPreferredSIPPort();
}

std::uint32_t NetworkingImpl::GetPreferredSecureSIPPort() const {
    const auto& port = std::get<0>(m_pendingSecureSipSettings);
    return port ? static_cast<std::uint32_t>(*port & 0xFFFF)
                : NetworkingCore::GetPreferredSecureSIPPort();
}

std::uint32_t NetworkingImpl::GetSIPTransport() const {
    const auto& transport = std::get<2>(m_pendingSipSettings);
    return transport ? static_cast<std::uint32_t>(*transport) : NetworkingCore::GetSIPTransport();
}

std::uint32_t NetworkingImpl::GetSecureSIPTransport() const {
    const auto& transport = std::get<1>(m_pendingSecureSipSettings);
    return transport ? static_cast<std::uint32_t>(*transport)
                     : NetworkingCore::GetSecureSIPTransport();
}

bool NetworkingImpl::GetEnableBestEffortIncomingTLS() const {
    return std::get<2>(m_pendingSecureSipSettings)
        .value_or(NetworkingCore::GetEnableBestEffortIncomingTLS());
}

bool NetworkingImpl::GetEnableBestEffortOutgoingTLS() const {
    return std::get<3>(m_pendingSecureSipSettings)
        .value_or(NetworkingCore::GetEnableBestEffortOutgoingTLS());
}

std::uint32_t NetworkingImpl::GetMaximumSIPRequestSizeForUDP() const {
    const auto& size = std::get<3>(m_pendingSipSettings);
    return size ? static_cast<std::uint32_t>(*size)
                : NetworkingCore::GetMaximumSIPRequestSizeForUDP();
}

int NetworkingImpl::GetSIPProxyMode() const {
    const auto& mode = std::get<0>(m_pendingSipProxy);
    return mode ? static_cast<int>(*mode) : NetworkingCore::GetSIPProxyMode();
}

std::string NetworkingImpl::GetSIPProxy() const {
    return std::get<1>(m_pendingSipProxy).value_or(NetworkingCore::GetSIPProxy());
}

std::string NetworkingImpl::GetAlternativeSIPProxy() const {
    return std::get<2>(m_pendingSipProxy).value_or(NetworkingCore::GetAlternativeSIPProxy());
}

std::string NetworkingImpl::GetSIPProxyUser() const {
    return std::get<3>(m_pendingSipProxy).value_or(NetworkingCore::GetSIPProxyUser());
}

std::string NetworkingImpl::GetSIPProxyPassword() const {
    return std::get<4>(m_pendingSipProxy).value_or(NetworkingCore::GetSIPProxyPassword());
}

bool NetworkingImpl::GetSIPProxyDomainCallsOnly() const {
    return std::get<5>(m_pendingSipProxy).value_or(NetworkingCore::GetSIPProxyDomainCallsOnly());
}

}  // namespace endpoint
