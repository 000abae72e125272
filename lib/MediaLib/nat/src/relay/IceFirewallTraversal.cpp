#include "zor/fwt/IceFirewallTraversal.h"

#include <algorithm>
#include <utility>

#include "zor/base/DecimalReader.h"
#include "zor/base/Exception.h"
#include "zor/base/StringTokenizer.h"
#include "zor/fwt/TurnTokenUpdater.h"
#include "zor/fwt/ZVEdgeSession.h"
#include "zor/log/Category.h"
#include "zor/net/HostUtils.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/dns_resolver.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipURL.h"

namespace zor::fwt {

namespace {

constexpr std::uint16_t kDefaultStunPort = 3478;
constexpr std::uint16_t kDefaultTurnTcpPort = 443;

// The fields of "host" or "host:port"; empty fields dropped.
std::vector<std::string> SplitServer(const std::string& text) {
    std::vector<std::string> fields;
    zor::base::StringTokenizer tokens(text, ":", false);
    while (tokens.hasMoreTokens()) {
        fields.push_back(tokens.nextToken());
    }
    return fields;
}

// The second field as a port; `missing` without one, 0 when it does not read.
std::uint16_t PortOf(const std::vector<std::string>& fields, std::uint16_t missing) {
    if (fields.size() < 2) {
        return missing;
    }
    return zor::base::ReadDecimal<std::uint16_t>(fields[1]).value_or(0);
}

std::string JoinAddresses(const std::vector<zor::net::inet_address>& addresses) {
    std::string text;
    for (const auto& address : addresses) {
        if (!text.empty()) {
            text += ", ";
        }
        text += address.ip_address().to_string();
    }
    return text;
}

}  // namespace

const char* ToString(KDIceState state) {
    switch (state) {
        case KDIS_Idle:
            return "IDLE";
        case KDIS_Querying:
            return "QUERYING";
        case KDIS_Queried:
            return "QUERIED";
        case KDIS_ProvisionalRunning:
            return "PROVISIONAL RUNNING";
        case KDIS_FinalRunning:
            return "FINAL RUNNING";
        case KDIS_Completed:
            return "COMPLETED";
        case KDIS_Failed:
            return "FAILED";
    }
    return "???";
}

bool SIPRegistrationEdge::IsRegistered() const {
    return m_registration.IsRegistered();
}
SipAddress SIPRegistrationEdge::GetAOR() const {
    return m_registration.GetAOR();
}
SipContact SIPRegistrationEdge::GetLocalContact() const {
    return m_registration.GetLocalContact();
}
std::unique_ptr<SipURL> SIPRegistrationEdge::GetOutboundProxy() const {
    return m_registration.GetOutboundProxy();
}
SipAddress SIPRegistrationEdge::GetRegistrar() const {
    return m_registration.GetRegistrar();
}
std::shared_ptr<SipAuthentication> SIPRegistrationEdge::GetAuthentication() const {
    return m_registration.GetAuthentication();
}

IceFirewallTraversal::IceFirewallTraversal(IceEndpoint& endpoint,
                                           const zor::base::SettingsIO& settings)
    : m_endpoint(endpoint),
      m_settings(settings),
      m_log(zor::log::Category::GetInstance("ice.firewal_traversal")),
      m_worker(zor::net::IOChannelDispatcher::Create("IceFireWall", zor::base::Thread::Normal)) {
    m_watcher = std::make_shared<RegistrationEventWatcher>(*this);
    auto configuration = std::make_shared<IceConfiguration>();
    LoadConfiguration(m_settings, *configuration);
    ApplyIETFMediaRelaysAsync(std::move(configuration));
    m_endpoint.GetEventSource().AddHandler(m_watcher.get());
}

IceFirewallTraversal::~IceFirewallTraversal() {
    m_endpoint.GetEventSource().RemoveHandler(m_watcher.get());
    // The updater is bound to the worker: it stops and goes there.
    m_worker->SyncCall([this] {
        std::shared_ptr<TurnTokenUpdater> updater;
        {
            std::lock_guard lock(m_configMutex);
            updater = std::move(m_turnUpdater);
        }
        if (updater) {
            updater->stop();
        }
    });
    if (m_edgeSession) {
        m_edgeSession->Stop();
    }
    m_worker.reset();
    m_edgeSession.reset();
    m_watcher.reset();
}

IceFirewallTraversal::ConfigurationPtr IceFirewallTraversal::GetConfiguration() const {
    std::lock_guard lock(m_configMutex);
    return m_configuration;
}

template <class F>
void IceFirewallTraversal::ChangeConfiguration(F&& change) {
    std::lock_guard lock(m_configMutex);
    auto copy = m_configuration ? std::make_shared<IceConfiguration>(*m_configuration)
                                : std::make_shared<IceConfiguration>();
    change(*copy);
    m_configuration = std::move(copy);
}

bool IceFirewallTraversal::IsIceEnabled() const {
    return GetConfiguration()->Enabled;
}

bool IceFirewallTraversal::EnableICE(bool enable) {
    ChangeConfiguration([&](IceConfiguration& c) { c.Enabled = enable; });
    return save_config(*GetConfiguration(), ICE_SAVE_ENABLED);
}

std::string IceFirewallTraversal::GetConfiguredStunServer() const {
    return GetConfiguration()->StunServer;
}
std::string IceFirewallTraversal::GetConfiguredTurnServer() const {
    return GetConfiguration()->TurnServer;
}
std::string IceFirewallTraversal::GetUsername() const {
    return GetConfiguration()->Username;
}
std::string IceFirewallTraversal::GetPassword() const {
    return GetConfiguration()->Password;
}
int IceFirewallTraversal::GetTransportTypes() const {
    return GetConfiguration()->TransportTypes;
}
std::string IceFirewallTraversal::GetZVEdgeURI() const {
    return GetConfiguration()->EdgeUri;
}

void IceFirewallTraversal::SetZVEdgeURI(const std::string& uri) {
    ChangeConfiguration([&](IceConfiguration& c) { c.EdgeUri = uri; });
    StartZVEdgeSession();
}

void IceFirewallTraversal::SetTurnTokenText(const std::string& text) {
    ChangeConfiguration([&](IceConfiguration& c) { c.TurnToken = text; });
}

bool IceFirewallTraversal::IsValidServer(std::string_view text) {
    // IPv6 literals are refused: the relay lists are IPv4 only.
    return zor::net::isValidHostName(text) && !text.empty() && text.front() != '[' &&
           std::count(text.begin(), text.end(), ':') <= 1;
}

void IceFirewallTraversal::SetFirewallTraversal_Validate(
    const std::optional<std::string>& stunServer,
    const std::optional<std::string>& turnServer) const {
    using zor::base::InvalidParameterException;
    using zor::base::InvalidStringParameterException;
    if (stunServer && !stunServer->empty() && !IsValidServer(*stunServer)) {
        throw InvalidStringParameterException(InvalidParameterException::InvalidSyntax, 1,
                                              "stunServer", *stunServer);
    }
    if (turnServer && !turnServer->empty() && !IsValidServer(*turnServer)) {
        throw InvalidStringParameterException(InvalidParameterException::InvalidSyntax, 2,
                                              "turnServer", *turnServer);
    }
}

bool IceFirewallTraversal::SetFirewallTraversal(const std::optional<std::string>& stunServer,
                                                const std::optional<std::string>& turnServer,
                                                const std::optional<std::string>& username,
                                                const std::optional<std::string>& password,
                                                const std::optional<long>& transportTypes) {
    SetFirewallTraversal_Validate(stunServer, turnServer);
    std::uint32_t mask = 0;
    ChangeConfiguration([&](IceConfiguration& c) {
        const auto take = [&](const std::optional<std::string>& value, std::string& field,
                              std::uint32_t bit) {
            if (value && *value != field) {
                field = *value;
                mask |= bit;
            }
        };
        take(stunServer, c.StunServer, ICE_SAVE_STUN_SERVER);
        take(turnServer, c.TurnServer, ICE_SAVE_TURN_SERVER);
        take(username, c.Username, ICE_SAVE_USERNAME);
        take(password, c.Password, ICE_SAVE_PASSWORD);
        if (transportTypes) {
            const auto types = static_cast<std::uint8_t>(*transportTypes & 0xFF);
            if (types >= 1 && types <= 15 && types != c.TransportTypes) {
                c.TransportTypes = types;
                mask |= ICE_SAVE_TRANSPORT_TYPES;
            }
        }
    });
    if (mask != 0) {
        ConfigurationPtr configuration = GetConfiguration();
        save_config(*configuration, mask);
        // The rebuild resolves hosts while this dispatcher waits for it.
        if (auto* current = zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
            current->long_time_operation_expected(zor::net::ResolverWorstCase());
        }
        ApplyIETFMediaRelays(std::move(configuration));
    }
    return true;
}

void IceFirewallTraversal::ApplyIETFMediaRelays(ConfigurationPtr configuration) {
    BuildQueued();
    if (configuration->Enabled) {
        m_worker->SyncCall([this, configuration] {
            apply_ietf_media_relays({configuration});
            BuildDone();
        });
    } else {
        m_worker->SyncCall([this] {
            SetMediaRelays(nullptr);
            BuildDone();
        });
    }
    {
        std::lock_guard lock(m_configMutex);
        m_configuration = std::move(configuration);
    }
    m_worker->SyncCall([this] { start_stop_turn_updater(); });
}

void IceFirewallTraversal::ApplyIETFMediaRelaysAsync(ConfigurationPtr configuration) {
    BuildQueued();
    if (configuration->Enabled) {
        m_worker->Post([this, configuration] {
            apply_ietf_media_relays({configuration});
            BuildDone();
        });
    } else {
        m_worker->Post([this] {
            SetMediaRelays(nullptr);
            BuildDone();
        });
    }
    {
        std::lock_guard lock(m_configMutex);
        m_configuration = std::move(configuration);
    }
    m_worker->Post([this] { start_stop_turn_updater(); });
}

bool IceFirewallTraversal::apply_ietf_media_relays(
    const std::vector<ConfigurationPtr>& configurations) {
    return BuildMediaRelays(configurations, false);
}

bool IceFirewallTraversal::ApplyTokenMediaRelays(
    const std::vector<ConfigurationPtr>& configurations) {
    return BuildMediaRelays(configurations, true);
}

bool IceFirewallTraversal::BuildMediaRelays(const std::vector<ConfigurationPtr>& configurations,
                                            bool onlyWhenAdded) {
    int attempted = 0;
    int added = 0;
    auto relays = std::make_shared<MediaRelayInfoList>();
    std::unique_ptr<zor::net::dns_resolver> resolver;
    const auto resolve = [&](const std::string& host) {
        if (!resolver) {
            resolver = std::make_unique<zor::net::dns_resolver>();
            resolver->start();
        }
        return resolver->resolve(host, zor::net::ip_address_family::ipv4);
    };
    for (const ConfigurationPtr& c : configurations) {
        if (!c || !c->Enabled) {
            continue;
        }
        if (!c->StunServer.empty() && c->TransportTypes != 0) {
            const std::vector<std::string> fields = SplitServer(c->StunServer);
            if (!fields.empty()) {
                ++attempted;
                const std::uint16_t port = (c->TransportTypes & ICE_TRANSPORT_UDP_RELAY)
                                               ? PortOf(fields, kDefaultStunPort)
                                               : 0;
                if (port != 0) {
                    const std::string& host = fields[0];
                    auto addresses = resolve(host);
                    if (addresses.empty()) {
                        m_log.Error("cannot resolve STUN server: %s", host.c_str());
                    } else {
                        m_log.Debug("Resolved addresses for host %s: %s", host.c_str(),
                                    JoinAddresses(addresses).c_str());
                        MediaRelayInfo relay;
                        relay.hostName = host;
                        relay.udpPort = port;
                        relay.type = MEDIA_RELAY_STUN;
                        relay.addresses = std::move(addresses);
                        relays->push_back(std::move(relay));
                        ++added;
                    }
                }
            }
        }
        if (!c->TurnServer.empty() && c->TransportTypes != 0) {
            const std::vector<std::string> fields = SplitServer(c->TurnServer);
            if (!fields.empty()) {
                ++attempted;
                std::uint16_t udpPort = 0;
                std::uint16_t tcpPort = 0;
                if (c->TransportTypes & ICE_TRANSPORT_UDP_RELAY) {
                    udpPort = PortOf(fields, kDefaultStunPort);
                }
                if (c->TransportTypes & (ICE_TRANSPORT_TCP_RELAY | ICE_TRANSPORT_TCP_RELAY_2)) {
                    tcpPort = PortOf(fields, kDefaultTurnTcpPort);
                }
                if (udpPort != 0 || tcpPort != 0) {
                    const std::string& host = fields[0];
                    auto addresses = resolve(host);
                    if (addresses.empty()) {
                        m_log.Error("cannot resolve TURN server: %s", host.c_str());
                    } else {
                        m_log.Debug("Resolved addresses for host %s: %s", host.c_str(),
                                    JoinAddresses(addresses).c_str());
                        MediaRelayInfo relay;
                        relay.hostName = host;
                        relay.udpPort = udpPort;
                        relay.tcpPort = tcpPort;
                        relay.type = MEDIA_RELAY_TURN;
                        relay.username = c->Username;
                        relay.password = c->Password;
                        relay.addresses = std::move(addresses);
                        relays->push_back(std::move(relay));
                        ++added;
                    }
                }
            }
        }
    }
    if (resolver) {
        resolver->stop();
    }
    if (onlyWhenAdded) {
        // A token's servers replace the relays in force only with usable ones.
        if (added > 0) {
            SetMediaRelays(std::move(relays));
        }
        return added > 0;
    }
    SetMediaRelays(std::move(relays));
    return added > 0 || attempted == 0;
}

void IceFirewallTraversal::start_stop_turn_updater() {
    ConfigurationPtr configuration = GetConfiguration();
    if (!TokenServiceConfigured(*configuration)) {
        return;
    }
    std::shared_ptr<TurnTokenUpdater> updater;
    {
        std::lock_guard lock(m_configMutex);
        updater = m_turnUpdater;
    }
    if (configuration->Enabled && (configuration->TransportTypes & ICE_TRANSPORT_TURN_TOKEN)) {
        if (!updater) {
            updater = std::make_shared<TurnTokenUpdater>(*this, m_settings);
            std::lock_guard lock(m_configMutex);
            m_turnUpdater = updater;
        }
        updater->start();
    } else if (updater && updater->HasTimer()) {
        updater->stop();
    }
}

IceFirewallTraversal::TurnTokenUpdater* IceFirewallTraversal::GetTurnTokenUpdater() const {
    std::lock_guard lock(m_configMutex);
    return m_turnUpdater.get();
}

bool IceFirewallTraversal::TokenServiceConfigured(const IceConfiguration& c) const {
    return !c.TurnTokenUri.empty() && !c.TurnTokenUserName.empty() && !c.TurnTokenPassword.empty();
}

bool IceFirewallTraversal::save_config(const IceConfiguration& configuration, std::uint32_t mask) {
    std::lock_guard lock(m_configMutex);
    return SaveConfiguration(configuration, mask, m_settings);
}

MediaRelayInfoListPtr IceFirewallTraversal::GetMediaRelays() const {
    std::lock_guard lock(m_relayMutex);
    return m_ietfRelays;
}

void IceFirewallTraversal::SetMediaRelays(MediaRelayInfoListPtr relays) {
    std::lock_guard lock(m_relayMutex);
    m_ietfRelays = std::move(relays);
}

bool IceFirewallTraversal::WhenMediaRelaysBuilt(std::function<void()> ready) {
    std::lock_guard lock(m_relayMutex);
    if (m_queuedBuilds == 0) {
        return false;
    }
    m_builtWaiters.push_back(std::move(ready));
    return true;
}

void IceFirewallTraversal::BuildQueued() {
    std::lock_guard lock(m_relayMutex);
    ++m_queuedBuilds;
}

void IceFirewallTraversal::BuildDone() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(m_relayMutex);
        if (--m_queuedBuilds == 0) {
            ready.swap(m_builtWaiters);
        }
    }
    for (const auto& f : ready) {
        f();
    }
}

MediaRelayInfoListPtr IceFirewallTraversal::GetMSEdgeMediaRelays() const {
    std::lock_guard lock(m_relayMutex);
    return m_msEdgeRelays;
}

void IceFirewallTraversal::SetMSEdgeMediaRelays(MediaRelayInfoListPtr relays) {
    std::lock_guard lock(m_relayMutex);
    m_msEdgeRelays = std::move(relays);
}

void IceFirewallTraversal::OnMSEdgeMediaRelayInfoListObtained(MediaRelayInfoListPtr relays) {
    SetMSEdgeMediaRelays(std::move(relays));
}

void IceFirewallTraversal::OnRegistered() {
    StartZVEdgeSession();
}

void IceFirewallTraversal::OnDeregistered() {
    if (m_edgeSession) {
        m_edgeSession->Stop();
        m_edgeSession.reset();
    }
    SetMSEdgeMediaRelays(nullptr);
}

void IceFirewallTraversal::OnIceStateChanged(KDIceState state) {
    if (state == m_lastIceState) {
        return;
    }
    if (state == KDIS_Failed && m_lastIceState == KDIS_Completed) {
        return;
    }
    m_log.Info("%s: %s", "OnIceStateChanged", ToString(state));
    m_lastIceState = state;
    m_endpoint.GetEventSource().RaiseEvent(
        [](EndpointEventHandler* handler, KDIceState s) { handler->OnIceStateChanged(s); }, state);
}

}  // namespace zor::fwt
