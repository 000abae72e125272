/*
 * Holds the networking state that endpoints share: the settings, the chosen local address, the
 * list of interfaces and the up or down state. initialize loads the settings, lists the
 * interfaces, picks an address, starts SIP and, if enabled, H.323, and then reports the outcome to
 * the registered endpoint networkings. ClearAll undoes this, either for a reset that keeps the
 * registrations or for a final shutdown. Changes are expected on one sequence, which the
 * ZOR_DCHECK_SEQUENCE lines check, while the m_published mutex covers the interface list and the
 * address data handed to other callers. Endpoint networkings are kept as raw pointers and must
 * remove themselves before they die.
 */
#include "endpoint/NetworkingCore.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "endpoint/NetworkingResets.h"
#include "zor/log/Category.h"
#include "zor/net/dns/AresLookupService.h"
#include "zor/sip/SipCore.h"

using zor::net::inet_address;
using zor::net::ip_address_family;
using zor::net::NetworkInterfaceInfo;
using zor::net::NetworkInterfaceList;

namespace {

// Compares the ip_address() parts alone, so nothing else an inet_address carries can spoil a
// match.
bool SameAddress(const inet_address& a, const inet_address& b) {
    return a.ip_address() == b.ip_address();
}

// Returns the first interface holding the address, or null. The result shares ownership, so it
// stays valid after the list it came from is replaced.
std::shared_ptr<NetworkInterfaceInfo> HoldingAddress(const NetworkInterfaceList& list,
                                                     const inet_address& address) {
    for (const auto& info : list) {
        for (const auto& a : info->addresses) {
            if (SameAddress(a, address)) {
                return info;
            }
        }
    }
    return nullptr;
}

}  // namespace

// Ends with the settings loaded but nothing started; initialize brings the networking up and loads
// the settings again.
NetworkingCore::NetworkingCore(zor::base::SettingsIO& store,
                               std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
                               std::shared_ptr<zor::net::CertificateProvider> certificateProvider)
    : m_log(zor::log::Category::GetInstance("net.core")),
      m_settings(store.CreateSubkeySettingsIO(NW_SUBKEY), true),
      m_certificateAcceptor(std::move(certificateAcceptor)),
      m_certificateProvider(std::move(certificateProvider)) {
    // Loaded from and saved to the same subkey, where the DNS keys live.
    zor::net::dns::AresWrapper::AresLookupService::get_instance()->deserialize(
        m_settings.GetStore());
    LoadSettings();
}

NetworkingCore::~NetworkingCore() {
    // After a shutdown on the dispatcher nothing is left, and the last
    // reference may go on any thread.
    m_safety.SetNotAlive();
    // Set by ClearAll(true). Without that earlier shutdown the DNS state is saved and the teardown
    // happens here.
    if (!m_shutDown) {
        SaveDnsState();
        ClearAll(false);
    }
}

// Counterpart of the deserialize call in the constructor, using the same subkey.
void NetworkingCore::SaveDnsState() {
    zor::net::dns::AresWrapper::AresLookupService::get_instance()->serialize(m_settings.GetStore());
}

// With true this is the final shutdown: registrations are forgotten and the destructor finds
// nothing left to do. With false the endpoint networkings stay registered, so a later initialize
// can start them again.
void NetworkingCore::ClearAll(bool forgetEndpointNetworkings) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("ClearAll");
    DiscardResetTimer(false);
    // While a termination is in progress its timer is left in place.
    if (!m_inTermination) {
        m_terminationTimer.reset();
    }
    // Has to run before the list is cleared below, because it walks that list to stop each
    // endpoint's SIP.
    TerminateSIP(forgetEndpointNetworkings);
    TerminateH323();
    if (forgetEndpointNetworkings) {
        m_endpointNetworkings.clear();
    }
    m_shutDown = forgetEndpointNetworkings;
    // The lock is taken only now, so the terminate calls above, which run endpoint code, do not
    // hold it and may use getters that lock m_published.
    std::lock_guard lock(m_published);
    m_interfaces.clear();
}

// Ends SIP for the registered endpoints first, since that is what destroys their servers, and only
// then decides about the process-wide SipCore. In a reset the core is deleted only if all three of
// its server lists are empty; one remaining dialog server is enough to keep it.
void NetworkingCore::TerminateSIP(bool shutdown) {
    m_log.Debug("TerminateSIP");
    // Walked by index because terminateSIP calls back into the endpoint, and an iterator would not
    // survive a change to the vector.
    for (std::size_t i = 0; i < m_endpointNetworkings.size(); ++i) {
        m_endpointNetworkings[i]->terminateSIP();
    }
    // Calls keep the core across a reset. A shutdown ends it with them: it
    // runs on this engine's dispatcher, which goes with the engine.
    SipCore* core = SipCore::g_pCore;
    if (core != nullptr && (shutdown || (core->m_servers.empty() && core->m_dialogServers.empty() &&
                                         core->m_dialogSetupServers.empty()))) {
        // Cleared before the delete, so code that runs during the destruction sees no core instead
        // of a half-destroyed one.
        SipCore::g_pCore = nullptr;
        delete core;
    }
}

// ---- registration

void NetworkingCore::AddEndpointNetworking(endpoint::IEndpointNetworking* networking) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (networking == nullptr) {
        return;
    }
    m_log.Trace("%s pNet=%p", "AddEndpointNetworking", static_cast<const void*>(networking));
    m_endpointNetworkings.push_back(networking);
}

void NetworkingCore::RemoveEndpointNetworking(endpoint::IEndpointNetworking* networking) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (networking == nullptr) {
        return;
    }
    m_log.Trace("%s pNet=%p", "RemoveEndpointNetworking", static_cast<const void*>(networking));
    // Erases the first match only. An unknown pointer is ignored, which also covers a removal
    // after ClearAll(true) has emptied the list.
    const auto i =
        std::find(m_endpointNetworkings.begin(), m_endpointNetworkings.end(), networking);
    if (i != m_endpointNetworkings.end()) {
        m_endpointNetworkings.erase(i);
    }
}

void NetworkingCore::AddH323EndpointNetworking(endpoint::IH323EndpointNetworking* networking) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (networking != nullptr) {
        m_h323EndpointNetworkings.push_back(networking);
    }
}

void NetworkingCore::RemoveH323EndpointNetworking(endpoint::IH323EndpointNetworking* networking) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const auto i =
        std::find(m_h323EndpointNetworkings.begin(), m_h323EndpointNetworkings.end(), networking);
    if (networking != nullptr && i != m_h323EndpointNetworkings.end()) {
        m_h323EndpointNetworkings.erase(i);
    }
}

// ---- initialisation and state

bool NetworkingCore::LoadSettings() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("LoadSettings");
    m_userAgent = m_settings.GetSIPUserAgent();
    m_sipPort = m_settings.GetPreferredSIPPort();
    m_secureSipPort = m_settings.GetPreferredSecureSIPPort();
    m_preferredInterface = m_settings.GetPreferredInterface();
    {
        // These two are also read by getters that lock m_published, so they change together under
        // the lock.
        std::lock_guard lock(m_published);
        m_preferredFamily = m_settings.get_preferred_ip_address_family();
        m_useOtherFamily = m_settings.get_use_other_address_family_if_preferred_not_available();
    }
    m_allowOtherInterfaces = m_settings.GetAllowUseOtherInterfaces();
    // The stored display name goes to an endpoint networking only when it is the sole one. During
    // construction the list is still empty, so nothing is set then.
    if (m_endpointNetworkings.size() == 1) {
        m_endpointNetworkings.front()->setSipDisplayName(m_settings.GetSIPDisplayName());
    }
    m_proxyMode = m_settings.GetSIPProxyMode();
    m_proxy = m_settings.GetSIPProxy();
    m_alternativeProxy = m_settings.GetAlternativeSIPProxy();
    m_proxyUser = m_settings.GetSIPProxyUser();
    m_proxyPassword = m_settings.GetSIPProxyPassword();
    m_domainCallsOnly = m_settings.GetSIPProxyDomainCallsOnly();
    m_useSipsUrl = m_settings.GetUseSipsSecureUrl();
    // A configured proxy is in use at once; in the other modes the current proxy starts out empty.
    m_currentProxy = m_proxyMode == KDPM_ConfiguredProxy ? m_proxy : std::string();

    const std::uint32_t first = m_settings.GetRTPFirstPort();
    const std::uint32_t last = m_settings.GetRTPLastPort();
    // A range needs at least four ports, counting both ends. With first 5000, last 5002 is below
    // 5003 and fails, while last 5003 passes. A zero at either end skips the check.
    if (first != 0 && last != 0 && last < first + 3) {
        m_reason = KDNRC_InvalidPortRange;
        return false;
    }
    m_enableDualVideo = m_settings.GetEnableTollanDualVideo();
    m_favorPrimaryVideo = m_settings.GetFavorPrimaryVideo();
    m_enableBfcp = m_settings.GetEnableBfcp();
    m_compatibilityMode = m_settings.GetSIPCompatibilityMode();
    return true;
}

// Brings the networking up, or with delay leaves that to Reset and returns only whether the
// settings were valid. Without delay the return value says whether every step succeeded, and a
// failure always leaves the state down with the reason stored.
bool NetworkingCore::initialize(bool delay) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("initialize");
    m_shutDown = false;
    {
        // The old addresses go before anything else is tried, so a failed start cannot leave a
        // stale address visible.
        std::lock_guard lock(m_published);
        m_selectedAddress.reset();
        m_ipv4Address.reset();
        m_ipv6Address.reset();
    }
    KDNetworkingReasonCode result = KDNRC_Success;
    const bool loaded = LoadSettings();
    if (!loaded) {
        m_log.Debug("Networking settings are invalid");
        result = KDNRC_InvalidSettings;
    }
    if (delay) {
        m_log.Info("Delay initialization");
        Reset();
        return loaded;
    }
    if (loaded) {
        RefreshInterfaces();
        bool empty = false;
        {
            std::lock_guard lock(m_published);
            empty = m_interfaces.empty();
        }
        // Each step runs only if the one before it succeeded, and result keeps the code of the
        // first failure. The order matters: GetIP picks from the interface list, and endpoints
        // refuse to start SIP without a selected address.
        if (empty) {
            m_log.Debug("No adapter found");
            result = KDNRC_NetworkUnavailable;
        } else if ((result = GetIP()) != KDNRC_Success) {
            m_log.Error("Assign network address failed");
        } else if ((result = InitializeSIP()) != KDNRC_Success) {
            m_log.Error("Initialize SIP failed.");
        } else if (m_settings.GetH323Enabled()) {
            result = InitializeH323();
        }
    }
    if (result == KDNRC_Success) {
        m_log.Trace("GetWMIDnsInfo");
        // A newer reset follows and reports.
        if (m_state != KDNS_Up && !ResetSuperseded()) {
            const KDNetworkingState old = m_state;
            m_state = KDNS_Up;
            m_reason = KDNRC_Success;
            ReportState(old, KDNS_Up, KDNRC_Success);
        }
        // Also reached when the state was up already or a newer reset has taken over; both count
        // as success but send no report from here.
        m_log.Debug("Initialization complete");
        return true;
    }
    // Reported even if the state was down before, so each failed attempt reaches the endpoints
    // with its reason.
    const KDNetworkingState old = m_state;
    m_state = KDNS_Down;
    m_reason = result;
    ReportState(old, KDNS_Down, result);
    m_log.Error("Initialization FAILED. Reason: %d", static_cast<int>(result));
    return false;
}

// An unchanged state is dropped together with its reason unless force is set; forcing stores the
// new reason and reports it with equal old and new states.
void NetworkingCore::UpdateState(KDNetworkingState state, KDNetworkingReasonCode reason,
                                 bool force) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (state == m_state && !force) {
        return;
    }
    const KDNetworkingState old = m_state;
    // Stored before the report, so an endpoint that looks at the state from its callback finds the
    // new one.
    m_state = state;
    m_reason = reason;
    ReportState(old, state, reason);
}

void NetworkingCore::ReportState(KDNetworkingState oldState, KDNetworkingState newState,
                                 KDNetworkingReasonCode reason) {
    // By index: an endpoint networking added meanwhile is told too.
    for (std::size_t i = 0; i < m_endpointNetworkings.size(); ++i) {
        m_endpointNetworkings[i]->OnNetworkingState(oldState, newState, reason);
    }
}

// ---- addresses and interfaces

void NetworkingCore::RefreshInterfaces() {
    // The system is queried into a local list outside the lock, so readers wait only for the move
    // and see either the old list or the new one.
    NetworkInterfaceList fresh;
    get_current_network_interfaces(fresh, ip_address_family::any);
    std::lock_guard lock(m_published);
    m_interfaces = std::move(fresh);
}

int NetworkingCore::get_current_network_interfaces(NetworkInterfaceList& list,
                                                   ip_address_family family) {
    // A result of 0 counts as success here. An error is returned as it is, without trying
    // loopback.
    const int result = zor::net::GetCurrentNetworkInterfaces(list, family);
    // With no other interface the host still reaches itself: the networking
    // then runs on loopback for loopback registrars and calls alone
    // (IsLoopbackOnly); an interface that comes up later replaces it.
    if (result == 0 && list.empty()) {
        return zor::net::GetLoopbackNetworkInterfaces(list, family);
    }
    return result;
}

bool NetworkingCore::IsLoopbackOnly() const {
    return m_selectedAddress.is_address_specified() && m_selectedAddress.is_loopback();
}

inet_address NetworkingCore::select_preferred_addr_any() const {
    // Both families (3) probe as IPv4.
    return m_preferredFamily == ip_address_family::ipv6 ? inet_address::v6_any(0)
                                                        : inet_address::v4_any(0);
}

// Picks the first specified address of each family in the adapter's own order. For a list of v4 A,
// v6 B, v4 C it gives A and B. A family without an address yields its none value, and the result
// is false only if both are missing.
bool NetworkingCore::select_interface_specified_addresses(const NetworkInterfaceInfo& info,
                                                          inet_address& v4, inet_address& v6) {
    v4 = inet_address::v4_none;
    v6 = inet_address::v6_none;
    bool haveV4 = false;
    bool haveV6 = false;
    for (const auto& a : info.addresses) {
        if (!a.is_address_specified()) {
            continue;
        }
        if (a.is_v4() && !haveV4) {
            v4 = a;
            haveV4 = true;
        } else if (a.is_v6() && !haveV6) {
            v6 = a;
            haveV6 = true;
        }
    }
    return haveV4 || haveV6;
}

// Applies the family preference. With IPv6 preferred and only an IPv4 address present, the result
// is that IPv4 address if the other family is allowed, otherwise the unspecified v6_none. When the
// fallback applies and both exist, IPv4 is tried first.
inet_address NetworkingCore::select_address(const inet_address& v4, const inet_address& v6) const {
    if (m_preferredFamily == ip_address_family::ipv6 && v6.is_address_specified()) {
        return v6;
    }
    if (m_preferredFamily == ip_address_family::ipv4 && v4.is_address_specified()) {
        return v4;
    }
    if (m_useOtherFamily) {
        if (v4.is_address_specified()) {
            return v4;
        }
        if (v6.is_address_specified()) {
            return v6;
        }
    }
    return inet_address::v6_none;
}

inet_address NetworkingCore::GetIPv4Netmask() const {
    std::lock_guard lock(m_published);
    return m_ipv4Netmask;
}

// Makes an adapter the current one. The result tells whether it has a specified address at all;
// the family rules may still have rejected it, so callers that need an address must check the
// selected one.
bool NetworkingCore::SetInterface(const NetworkInterfaceInfo& info) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    inet_address v4;
    inet_address v6;
    const bool found = select_interface_specified_addresses(info, v4, v6);
    {
        // Addresses, netmask and name change under one lock, so a reader that locks never sees the
        // address of one adapter with the mask of another being written.
        std::lock_guard lock(m_published);
        m_ipv4Address = v4;
        m_ipv6Address = v6;
        if (v4.is_address_specified()) {
            m_ipv4Netmask = info.netmask;
        }
        if (found) {
            m_interfaceName = info.name;
            m_selectedAddress = select_address(v4, v6);
        } else {
            m_selectedAddress = inet_address::v4_none;
        }
    }
    m_log.Info("Use IP: %s (%s)", m_selectedAddress.to_address_string().c_str(),
               m_interfaceName.c_str());
    return found;
}

// Tries the configured interface, then the one holding the address that find_best_ip yields, then
// the first in the list. If a configured interface is missing and others are not allowed, the
// search ends there with KDNRC_InterfaceNotFound.
KDNetworkingReasonCode NetworkingCore::GetIP() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (GetNetworkInterfaces().empty()) {
        return KDNRC_NetworkUnavailable;
    }
    if (!m_preferredInterface.empty()) {
        const auto preferred = GetPreferredInterface(m_preferredInterface);
        if (preferred && SetInterface(*preferred)) {
            return KDNRC_Success;
        }
        if (!m_allowOtherInterfaces) {
            m_log.Debug("Specified interface is not found");
            return KDNRC_InterfaceNotFound;
        }
    }
    inet_address best = select_preferred_addr_any();
    zor::net::find_best_ip(best, select_preferred_addr_any());
    if (SetPreferredInterfaceByAddress(best)) {
        return KDNRC_Success;
    }
    m_log.Debug("Best IP not found. Try to get the first");
    // Fetched again because SetPreferredInterfaceByAddress has refreshed the list in between.
    const NetworkInterfaceList interfaces = GetNetworkInterfaces();
    if (!interfaces.empty() && SetInterface(*interfaces.front())) {
        return KDNRC_Success;
    }
    m_log.Debug("No network address defined");
    return KDNRC_NetworkUnavailable;
}

// Works out which address would be chosen now without selecting it: the chosen address and
// interface name stay untouched, though the interface list may be refreshed. An unspecified
// address means that none was found.
inet_address NetworkingCore::discover_ip_address() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (GetNetworkInterfaces().empty()) {
        m_log.Debug("List of network interfaces is empty");
        return inet_address::v4_none;
    }
    inet_address v4;
    inet_address v6;
    if (!m_preferredInterface.empty()) {
        const auto preferred = GetPreferredInterface(m_preferredInterface);
        if (preferred) {
            return select_interface_specified_addresses(*preferred, v4, v6) ? select_address(v4, v6)
                                                                            : inet_address::v4_none;
        }
        if (!m_allowOtherInterfaces) {
            return inet_address::v4_none;
        }
    }
    inet_address best = select_preferred_addr_any();
    zor::net::find_best_ip(best, select_preferred_addr_any());
    RefreshInterfaces();
    // One snapshot serves both the search for the holder and the fallback to the first interface,
    // so the two cannot disagree.
    const NetworkInterfaceList interfaces = GetNetworkInterfaces();
    if (const auto holder = HoldingAddress(interfaces, best)) {
        return select_interface_specified_addresses(*holder, v4, v6) ? select_address(v4, v6)
                                                                     : inet_address::v4_none;
    }
    if (interfaces.empty()) {
        m_log.Debug("List of network interfaces is empty");
        return inet_address::v4_none;
    }
    // As GetIP falls back: the first interface under the family rules.
    if (!select_interface_specified_addresses(*interfaces.front(), v4, v6)) {
        return inet_address::v4_none;
    }
    return select_address(v4, v6);
}

// The stored address is hidden when the settings allow only IPv6, even though the adapter has an
// IPv4 one. get_IPv6_address mirrors this.
inet_address NetworkingCore::get_IPv4_address() const {
    std::lock_guard lock(m_published);
    if (m_preferredFamily == ip_address_family::ipv6 && !m_useOtherFamily) {
        return inet_address::v4_none;
    }
    return m_ipv4Address;
}

inet_address NetworkingCore::get_IPv6_address() const {
    std::lock_guard lock(m_published);
    if (m_preferredFamily == ip_address_family::ipv4 && !m_useOtherFamily) {
        return inet_address::v6_none;
    }
    return m_ipv6Address;
}

// Returns a copy of the list, so callers can loop over it without the lock while a refresh
// replaces the original. The entries themselves are shared.
NetworkInterfaceList NetworkingCore::GetNetworkInterfaces() const {
    std::lock_guard lock(m_published);
    return m_interfaces;
}

ip_address_family NetworkingCore::GetPreferredIpAddressFamily() const {
    std::lock_guard lock(m_published);
    return m_preferredFamily;
}

bool NetworkingCore::GetUseOtherAddressFamily() const {
    std::lock_guard lock(m_published);
    return m_useOtherFamily;
}

// Gives 0 for no address, 1 for IPv4 and 2 for IPv6.
int NetworkingCore::GetIpAddressFamily() const {
    if (!m_selectedAddress.is_address_specified()) {
        return 0;
    }
    return m_selectedAddress.is_v4() ? 1 : 2;
}

std::vector<std::string> NetworkingCore::GetNetworkInterfaceNames() const {
    std::vector<std::string> names;
    GetNetworkInterfaces(names);
    return names;
}

void NetworkingCore::GetNetworkInterfaces(std::vector<std::string>& names) const {
    names.clear();
    for (const auto& info : GetNetworkInterfaces()) {
        names.push_back(info->name);
    }
}

// Accepts an interface name or an address as text. Something like eth0 does not parse as an
// address and is looked up by name; text that parses is looked up by address.
std::shared_ptr<NetworkInterfaceInfo> NetworkingCore::GetPreferredInterface(
    const std::string& text) {
    if (GetNetworkInterfaces().empty()) {
        return nullptr;
    }
    bool notAddress = false;
    const auto address = inet_address::from_string(text, notAddress);
    if (notAddress || !address) {
        return GetPreferredInterfaceByName(text);
    }
    return GetPreferredInterfaceByAddress(*address);
}

// Searches the list as last refreshed, whereas the lookup by address refreshes it first.
std::shared_ptr<NetworkInterfaceInfo> NetworkingCore::GetPreferredInterfaceByName(
    const std::string& name) const {
    for (const auto& info : GetNetworkInterfaces()) {
        if (info->name == name) {
            return info;
        }
    }
    return nullptr;
}

std::shared_ptr<NetworkInterfaceInfo> NetworkingCore::GetPreferredInterfaceByAddress(
    const inet_address& address) {
    RefreshInterfaces();
    return HoldingAddress(GetNetworkInterfaces(), address);
}

bool NetworkingCore::SetPreferredInterface(const std::string& text) {
    const auto info = GetPreferredInterface(text);
    return info && SetInterface(*info);
}

bool NetworkingCore::SetPreferredInterfaceByName(const std::string& name) {
    const auto info = GetPreferredInterfaceByName(name);
    return info && SetInterface(*info);
}

// False if no interface holds the address after the refresh, or if SetInterface finds no specified
// address on it; GetIP then goes on to its next choice.
bool NetworkingCore::SetPreferredInterfaceByAddress(const inet_address& address) {
    const auto info = GetPreferredInterfaceByAddress(address);
    return info && SetInterface(*info);
}

// Appends to the caller's vector without clearing it, and takes only addresses of the selected
// address's family, from all interfaces.
void NetworkingCore::query_allowed_host_addresses(std::vector<inet_address>& addresses) const {
    for (const auto& info : GetNetworkInterfaces()) {
        for (const auto& a : info->addresses) {
            if (a.family() == m_selectedAddress.family()) {
                addresses.push_back(a);
            }
        }
    }
}

// ---- identity

std::string NetworkingCore::GetSIPDisplayName() const {
    return m_endpointNetworkings.empty() ? std::string()
                                         : m_endpointNetworkings.front()->getSipDisplayName();
}

std::string NetworkingCore::GetContactURL() const {
    return m_endpointNetworkings.empty() ? std::string()
                                         : m_endpointNetworkings.front()->getContactUrl();
}

std::string NetworkingCore::GetSecureContactURL() const {
    return m_endpointNetworkings.empty() ? std::string()
                                         : m_endpointNetworkings.front()->getSecureContactUrl();
}

std::string NetworkingCore::GetSipURL() const {
    return m_endpointNetworkings.empty() ? std::string()
                                         : m_endpointNetworkings.front()->getSipUrl();
}

std::string NetworkingCore::GetH323ContactURL() const {
    return m_h323EndpointNetworkings.empty() ? std::string()
                                             : m_h323EndpointNetworkings.front()->getContactUrl();
}

std::uint32_t NetworkingCore::GetH323RASPort() const {
    return m_h323EndpointNetworkings.empty() ? 0 : m_h323EndpointNetworkings.front()->getRasPort();
}

// Setting the current mode again succeeds without saving or resetting anything.
bool NetworkingCore::SetSIPCompatibilityMode(KDSIPCompatibilityMode mode) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (mode == m_compatibilityMode) {
        return true;
    }
    // Saved first: if that fails, the mode in memory and the running SIP stay as they were.
    if (!m_settings.SetSIPCompatibilityMode(mode)) {
        return false;
    }
    // True only when the change enters or leaves compat_mode_requires_reset. Between two other
    // modes both sides are false, so no reset follows. It must be computed before
    // m_compatibilityMode is overwritten.
    const bool lyncChange =
        (mode == compat_mode_requires_reset) != (m_compatibilityMode == compat_mode_requires_reset);
    m_compatibilityMode = mode;
    sip_compatibility_mode_changed(mode);
    if (SipCore::g_pCore != nullptr) {
        SipCore::g_pCore->m_sProductName = user_agent_by(mode);
    }
    // Left until the end, so the reset already works with the new mode.
    if (lyncChange) {
        ResetSIP();
    }
    return true;
}
