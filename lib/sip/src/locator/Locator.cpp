/*
 * Turns a list of SIP destinations into hops, each a transport with its remote and local address,
 * which the owner takes one by one. The search walks the list with m_current: a literal address
 * gives hops at once, while a host name goes to a DNS lookup whose answer re-enters through the
 * listener methods. When the list is used up, SRV autodiscovery may run once and put its own URLs
 * in place of the list. Hops are queued only while m_bActive is set. A callback to the owner may
 * destroy the locator, so code that continues after reporting a hop checks a liveness token first.
 */
#include "zor/sip/Locator.h"

#include <sys/socket.h>

#include <exception>
#include <stdexcept>
#include <utility>

#include "locator/LocatorCore.h"
#include "zor/log/Category.h"
#include "zor/net/address_exception.h"
#include "zor/net/inet_address.h"
#include "zor/sip/Hop.h"
#include "zor/sip/IEndpointInfo.h"

namespace zor::sip {

using zor::net::inet_address;
using zor::net::dns::LookupError;

// The list holds pointers, not copies, so a URL passed here or to addDestination must outlive its
// use by the search. A null first leaves the list empty, and start() then goes straight to
// autodiscovery or finishes.
Locator::Locator(const IEndpointInfo* endpointInfo, const SipURLBase* first)
    : m_current(m_destinations.end()),
      m_pEndpointInfo(endpointInfo),
      m_log(zor::log::Category::GetInstance("sip.Locator")) {
    if (first) {
        m_destinations.push_back(first);
    }
    m_current = m_destinations.end();
}

Locator::~Locator() {
    // The flag drops first, so a token held further up the stack already reads as dead while the
    // rest is torn down. The resolver goes explicitly because it holds a raw listener pointer to
    // this object.
    m_safety.SetNotAlive();
    LocatorCore& core = LocatorCore::Get();
    if (core.Exists()) {
        core.RemoveClientLocator(this);
    }
    m_resolver.reset();
}

void Locator::addDestination(const SipURLBase* url) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!url) {
        return;
    }
    if (m_log.IsEnabledFor(zor::log::Priority::Info)) {
        m_log.Info("Add outbound proxy: %s", url->ToString().c_str());
    }
    m_destinations.push_back(url);
}

void Locator::setAutodiscoveryDomain(const std::string& domain) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_sAutodiscoveryDomain = domain;
}

// Resets the outcome flags so that finishSearch judges this run alone. With literal addresses the
// whole search can run inside this call, so onMoreHops and the finishing callback may arrive
// before it returns.
void Locator::start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("Locator::start");
    m_bActive = true;
    m_bDNSFailure = false;
    m_lastError = LookupError::other;
    m_bHopsFound = false;
    m_bAutodiscoveryStarted = false;
    m_srvDestinations.clear();
    processFirstDestination();
}

// Drops the queued hops and the resolver but keeps m_lookup, so a host name answer can still
// arrive. It adds no hop then, because addHop and the answer handlers test m_bActive.
void Locator::stop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_currentHop.reset();
    m_bActive = false;
    m_resolver.reset();
    m_hops.clear();
}

// The returned hop is the same object as m_currentHop, not a copy. Null means that nothing is
// queued now; while a lookup is running, more hops may still follow.
std::shared_ptr<Hop> Locator::nextHop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_hops.empty()) {
        return nullptr;
    }
    m_currentHop = m_hops.front();
    m_hops.pop_front();
    return m_currentHop;
}

bool Locator::GetChannel(Hop& hop, bool& created) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    created = false;
    return LocatorCore::Get().GetChannel(this, hop, created);
}

// Tells whether a hop is the one last handed out. UDP needs full equality. For TCP and TLS the
// remote side must agree, but a local part counts only where the current hop has set it: addHop
// leaves the local host, port and address of such hops open, so a connection with a concrete local
// port still matches.
bool Locator::matchHop(const Hop& hop) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_currentHop) {
        return false;
    }
    const Hop& current = *m_currentHop;
    if (current.m_Transport.GetType() != hop.m_Transport.GetType()) {
        return false;
    }
    switch (current.m_Transport.GetType()) {
        case SipTransportType::UDP:
            return current == hop;
        case SipTransportType::TCP:
        case SipTransportType::TLS:
            break;
        default:
            return current.m_Transport == hop.m_Transport && current == hop;
    }
    if (current.m_RemoteHost != hop.m_RemoteHost ||
        !SipPortEqual(current.m_RemotePort, hop.m_RemotePort) ||
        current.m_RemoteAddress != hop.m_RemoteAddress) {
        return false;
    }
    if (current.m_LocalHost.IsSet() && current.m_LocalHost != hop.m_LocalHost) {
        return false;
    }
    if (current.m_LocalPort.m_nPort > 0 && !SipPortEqual(current.m_LocalPort, hop.m_LocalPort)) {
        return false;
    }
    const inet_address& mine = current.m_LocalAddress;
    const inet_address& theirs = hop.m_LocalAddress;
    // Address and port are compared separately, since either can be specified without the other.
    if (mine.is_address_specified() && (mine.family() != theirs.family() ||
                                        mine.to_address_string() != theirs.to_address_string())) {
        return false;
    }
    if (mine.is_port_specified() && mine.port() != theirs.port()) {
        return false;
    }
    return true;
}

// Overwrites the hop in place, so whoever holds the pointer from nextHop sees the new values too.
// Without a current hop a copy of the argument becomes the current one.
void Locator::UpdateCurrentHop(const Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_currentHop) {
        *m_currentHop = hop;
    } else {
        m_currentHop = std::make_shared<Hop>(hop);
    }
}

// An empty list leads to autodiscovery at most once. If the SRV results leave the list empty
// again, m_bAutodiscoveryStarted is already set and the search finishes instead of looping.
void Locator::processFirstDestination() {
    if (!m_destinations.empty()) {
        m_current = m_destinations.begin();
        processCurrentDestination();
    } else if (!m_bAutodiscoveryStarted && !m_sAutodiscoveryDomain.empty()) {
        startAutodiscovery();
    } else {
        finishWithoutDestinations();
    }
}

void Locator::finishWithoutDestinations() {
    m_log.Info("No SIP destinations to try");
    m_currentHop.reset();
    m_bActive = false;
    // When the search ends from OnSRVResolvingDone, this destroys the resolver that is making the
    // call. SRVResolver::Report allows for it by touching no member after the callback.
    m_resolver.reset();
    m_hops.clear();
    onLocatorFinished();
}

// An maddr parameter overrides the host part as the place to send to. The result refers into the
// URL and lives no longer than it does.
const SipHost& Locator::TargetHost(const SipURL& url) {
    return url.m_Maddr.IsSet() ? url.m_Maddr : url.m_Host;
}

// Handles one entry and makes sure that the search moves on: at once for entries that need no
// lookup or cannot be used, otherwise when the lookup answers.
void Locator::processCurrentDestination() {
    if (m_current == m_destinations.end()) {
        return;
    }
    if (!(*m_current)->IsSipURL()) {
        processNextDestination();
        return;
    }
    const auto& url = static_cast<const SipURL&>(**m_current);
    const SipHost& host = TargetHost(url);
    if (host.m_nType == SipHost::IPV4 || host.m_nType == SipHost::IPV6) {
        m_log.Trace("Find local address for %s.", host.m_sHost.c_str());
        // Taken before the hops are reported, because onMoreHops may destroy this object.
        // Afterwards only the token, a local, may be read until it has confirmed that the locator
        // is alive.
        const zor::base::SafetyFlag::Token alive = m_safety.GetToken();
        try {
            std::vector<inet_address> addresses{inet_address::from_string(host.m_sHost)};
            process_successful_hostname_lookup(host, addresses);
        } catch (const std::exception& e) {
            m_log.Error("exception: %s", e.what());
        }
        if (alive.IsAlive()) {
            processNextDestination();
        }
        return;
    }
    if (host.m_nType != SipHost::HOSTNAME || host.m_sHost.empty()) {
        processNextDestination();
        return;
    }
    m_log.Trace("hostname lookup on %s.", host.m_sHost.c_str());
    bool started = false;
    try {
        // The lookup is kept between destinations. After a failure has moved the search to another
        // server group, later host names therefore start on that group and not on the first one
        // again.
        if (!m_lookup) {
            m_lookup = LocatorCore::Get().QueryDnsLookup(true);
        }
        if (m_lookup) {
            int family = AF_UNSPEC;
            // The endpoint's setting 1 restricts the lookup to IPv4 and 2 to IPv6. Any other
            // value, or no endpoint info, asks for both families.
            const int sipFamily =
                m_pEndpointInfo ? m_pEndpointInfo->get_sip_ip_address_family() : 0;
            if (sipFamily == 1) {
                family = AF_INET;
            } else if (sipFamily == 2) {
                family = AF_INET6;
            }
            m_lookup->lookup_host_name(host.m_sHost, this, family);
            started = true;
        }
    } catch (const zor::net::dns::DNSConfigFailure& e) {
        m_log.Info("exception: (what=%s)", e.what());
    } catch (const std::invalid_argument& e) {
        m_log.Info("exception: (what=%s)", e.what());
    }
    if (!started) {
        // No lookup at all (no core, or no DNS configuration).
        m_bDNSFailure = true;
        processNextDestination();
    }
}

// Does nothing once the search is inactive, so a stop() made inside a callback ends the walk here.
void Locator::processNextDestination() {
    if (!m_bActive) {
        return;
    }
    if (m_current != m_destinations.end()) {
        ++m_current;
    }
    if (m_current != m_destinations.end()) {
        processCurrentDestination();
        return;
    }
    finishSearch();
}

// Reached when the list is used up. A DNS failure is reported only if no hop was found at all: if
// the first of two names fails and the second gives a hop, the owner gets onLocatorFinished. The
// active flag is cleared before the callback and no member is touched after it, so the owner may
// destroy the locator there.
void Locator::finishSearch() {
    if (!m_bAutodiscoveryStarted && !m_sAutodiscoveryDomain.empty()) {
        startAutodiscovery();
        return;
    }
    m_bActive = false;
    if (!m_bHopsFound && m_bDNSFailure) {
        onDNSFailure(m_lastError);
    } else {
        onLocatorFinished();
    }
}

void Locator::OnHostNameLookupSuccessful(const std::string& /*name*/,
                                         const std::vector<inet_address>& addresses) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    LocatorCore& core = LocatorCore::Get();
    // The server group that has answered becomes the preferred one, from which later lookups
    // start.
    if (m_lookup && core.Exists()) {
        core.SetPreferredDnsServerGroup(m_lookup->get_server_group_key());
    }
    if (m_current == m_destinations.end() || !(*m_current)->IsSipURL()) {
        return;
    }
    const zor::base::SafetyFlag::Token alive = m_safety.GetToken();
    const auto& url = static_cast<const SipURL&>(**m_current);
    process_successful_hostname_lookup(TargetHost(url), addresses);
    // Both tests are needed: the owner may have destroyed the locator from onMoreHops, or only
    // stopped it.
    if (alive.IsAlive() && m_bActive) {
        processNextDestination();
    }
}

// Before autodiscovery, a failed name is tried again on the next server group with m_current
// unchanged, until no group is left. Only then does it count as a DNS failure and the walk goes
// on. Names that came from autodiscovery are not retried on another group.
void Locator::OnHostNameLookupFailure(const std::string& /*name*/, LookupError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A stopped search asks no further server group.
    if (m_bActive && !m_bAutodiscoveryStarted) {
        std::shared_ptr<zor::net::dns::IAsyncDNSLookup> next;
        try {
            next = LocatorCore::Get().QueryDnsLookup(false);
        } catch (const zor::net::dns::DNSConfigFailure& e) {
            m_log.Info("exception: (what=%s)", e.what());
        } catch (const std::invalid_argument& e) {
            m_log.Info("exception: (what=%s)", e.what());
        }
        if (next) {
            // The failed lookup may be the one delivering this call; it
            // copes with being destroyed from inside its listener.
            m_lookup = std::move(next);
            processCurrentDestination();
            return;
        }
    }
    m_bDNSFailure = true;
    m_lastError = error;
    if (!m_bActive) {
        return;
    }
    processNextDestination();
}

// The order of the result is the order in which hops are queued. A secure URL allows TLS alone,
// and an explicit transport allows just that one. Otherwise the settings decide: m_nTransports 3
// with best effort TLS enabled gives TLS, TCP, UDP, and m_nTransports 2 without it gives UDP. The
// list can be empty, and the destination then adds no hop.
std::vector<SipTransportType> Locator::FillTransportTypes(const SipURL& url) const {
    std::vector<SipTransportType> transports;
    if (url.m_bSecure) {
        transports.emplace_back(SipTransportType::TLS);
        return transports;
    }
    if (url.m_Transport.GetType() != SipTransportType::NONE) {
        transports.push_back(url.m_Transport);
        return transports;
    }
    const LocatorCore::Settings settings = LocatorCore::Get().GetSettings();
    if (settings.m_nSecureTransport != 0 && settings.m_bBestEffortOutgoingTLS) {
        transports.emplace_back(SipTransportType::TLS);
    }
    switch (settings.m_nTransports) {
        case 1:
            transports.emplace_back(SipTransportType::TCP);
            break;
        case 2:
            transports.emplace_back(SipTransportType::UDP);
            break;
        case 3:
            transports.emplace_back(SipTransportType::TCP);
            transports.emplace_back(SipTransportType::UDP);
            break;
        default:
            break;
    }
    return transports;
}

void Locator::process_successful_hostname_lookup(const SipHost& host,
                                                 const std::vector<inet_address>& addresses) {
    if (m_current == m_destinations.end() || !(*m_current)->IsSipURL()) {
        return;
    }
    const auto& url = static_cast<const SipURL&>(**m_current);
    LocatorCore& core = LocatorCore::Get();
    // Transports form the outer loop, so every address is queued for one transport before the next
    // begins. TLS and TCP with addresses A and B give TLS-A, TLS-B, TCP-A, TCP-B.
    for (const SipTransportType& transport : FillTransportTypes(url)) {
        const SipTransportType::Type type = transport.GetType();
        const bool reliable = type == SipTransportType::TCP || type == SipTransportType::TLS;
        SipPort localPort(0);
        int portNumber = 0;
        // UDP is sent from the port the core listens on, so that port must be known here. The port
        // starts at 0 and stays 0 when there is no listener, which skips the transport. TCP and
        // TLS keep 0.
        if (!reliable) {
            core.GetSipPort(transport, localPort);
            // A listener on the default port keeps its port unset (-1).
            portNumber =
                localPort.m_nPort == -1 ? SipPort::GetDefaultPort(transport) : localPort.m_nPort;
            if (portNumber <= 0) {
                continue;
            }
        }
        for (const inet_address& remote : addresses) {
            inet_address localAddress =
                inet_address::any_from(remote.family(), static_cast<std::uint16_t>(portNumber));
            SipHost localHost;
            if (type == SipTransportType::UDP) {
                try {
                    zor::net::find_best_ip(localAddress, remote);
                } catch (const std::exception&) {
                    // Back to the wildcard address, which the next test rejects, so a remote
                    // address without a usable local one is skipped and the others go on.
                    localAddress = inet_address::any_from(remote.family(), 0);
                }
                if (!localAddress.is_address_specified()) {
                    m_log.Warn("FindBestIP: localAddress=%s, remoteAddress=%s",
                               localAddress.to_string().c_str(), remote.to_string().c_str());
                    continue;
                }
                localHost = SipHost(localAddress);
            }
            // False means that the locator is gone. The URL and all members are off limits then,
            // so both loops end at once.
            if (!addHop(url, host, transport, remote, localHost, localPort, localAddress)) {
                return;
            }
        }
    }
}

// Queues one hop and tells the owner. The result says whether the locator still exists, not
// whether a hop was added: an inactive search returns true and adds nothing.
bool Locator::addHop(const SipURL& url, const SipHost& host, const SipTransportType& transport,
                     const inet_address& address, const SipHost& localHost,
                     const SipPort& localPort, const inet_address& localAddress) {
    if (!m_bActive) {
        return true;
    }
    m_bHopsFound = true;
    int remotePort =
        url.m_Port.m_nPort > 0 ? url.m_Port.m_nPort : SipPort::GetDefaultPort(transport);
    // TLS for a URL that is not secure. With no transport named and port 5060 given, the TLS hop
    // goes to 5061 while the TCP hop of the same URL keeps 5060. Another explicit port, such as
    // 5070, is used for both. If doesBestEffortTLSUseDefaultTCPPort() holds, TLS uses the plain
    // port as well.
    if (!url.m_bSecure && transport.GetType() == SipTransportType::TLS) {
        const int plainPort = SipPort::GetDefaultPort(SipTransportType(SipTransportType::TCP));
        if (doesBestEffortTLSUseDefaultTCPPort()) {
            remotePort = url.m_Port.m_nPort > 0 ? url.m_Port.m_nPort : plainPort;
        } else if (url.m_Transport.GetType() == SipTransportType::NONE && remotePort == plainPort) {
            // Best effort at the plain port 5060: TLS goes to its own
            // default port (RFC 3263).
            remotePort = SipPort::GetDefaultPort(transport);
        }
    }
    inet_address remote = address;
    remote.port(static_cast<std::uint16_t>(remotePort));
    auto hop = std::make_shared<Hop>();
    hop->m_Transport = transport;
    hop->setRemote(host, SipPort(remotePort), remote);
    hop->setLocal(localHost, localPort, localAddress);
    m_hops.push_back(std::move(hop));
    const zor::base::SafetyFlag::Token alive = m_safety.GetToken();
    onMoreHops();
    return alive.IsAlive();
}

void Locator::startAutodiscovery() {
    // Set before the resolver starts. It keeps autodiscovery to one run and stops
    // OnHostNameLookupFailure from changing server groups.
    m_bAutodiscoveryStarted = true;
    SRVResolverListener* listener = this;
    if (LocatorCore::Get().GetSettings().m_nLyncServerMode == 1) {
        m_resolver = std::make_unique<MSLyncSRVResolver>(m_sAutodiscoveryDomain, listener);
    } else {
        m_resolver = std::make_unique<SRVResolver>(m_sAutodiscoveryDomain, listener);
    }
    m_resolver->Start();
}

void Locator::OnSRVResolvingDone(const std::list<SipURL>& urls) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_bActive) {
        return;
    }
    if (!LocatorCore::Get().Exists()) {
        // Without a core the results cannot be used; the search still ends
        // so that the owner is not left waiting.
        m_bActive = false;
        m_hops.clear();
        onLocatorFinished();
        return;
    }
    const LocatorCore::Settings settings = LocatorCore::Get().GetSettings();
    // The discovered URLs replace the configured destinations, which have all been tried by now.
    m_destinations.clear();
    m_current = m_destinations.end();
    for (const SipURL& url : urls) {
        const SipTransportType::Type type = url.m_Transport.GetType();
        // Keeps the URLs whose transport is enabled, in the order received. With m_nTransports 2
        // and no secure transport only UDP entries remain.
        const bool accepted = (type == SipTransportType::TLS && settings.m_nSecureTransport != 0) ||
                              (type == SipTransportType::TCP && (settings.m_nTransports & 1)) ||
                              (type == SipTransportType::UDP && (settings.m_nTransports & 2));
        if (accepted) {
            // m_srvDestinations owns the URL and the destination list points into it, so the copy
            // must be stored first. The argument list belongs to the resolver's call and ends with
            // it.
            m_srvDestinations.push_back(url);
            addDestination(&m_srvDestinations.back());
        }
    }
    processFirstDestination();
}

}  // namespace zor::sip
