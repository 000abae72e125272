#pragma once

// The search for the first hop of a client request: destination URIs (the
// outbound proxies or route set, else the Request-URI) are resolved into
// hops, transport by transport and address by address (RFC 3263), with SRV
// autodiscovery on a domain when the destinations give nothing. A Locator
// lives on the thread that first uses it (the SIP core's dispatcher); its
// entries check that in debug builds.

#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/NonCopyable.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/net/dns/IAsyncDNSLookup.h"
#include "zor/sip/SRVResolver.h"
#include "zor/sip/SipURL.h"

namespace zor::log {
class Category;
}

namespace zor::sip {

class Hop;
class IEndpointInfo;

class Locator : private zor::net::dns::HostNameAsyncDNSLookupListener,
                private SRVResolverListener,
                private zor::base::NonCopyable {
public:
    // `first`, when given, is the first destination; not owned.
    Locator(const IEndpointInfo* endpointInfo, const SipURLBase* first);
    // Unregisters from the SIP core while one exists.
    ~Locator() override;

    // Appends a destination (not owned); logs "Add outbound proxy: %s".
    void addDestination(const SipURLBase* url);
    // SRV autodiscovery on this domain once the destinations are exhausted;
    // empty disables it.
    void setAutodiscoveryDomain(const std::string& domain);
    const std::string& getAutodiscoveryDomain() const { return m_sAutodiscoveryDomain; }

    // Runs one search; hops are announced with onMoreHops as they are found.
    void start();
    // Ends the search silently and drops the hops not taken.
    void stop();
    // Takes the first waiting hop; the list must not be empty.
    std::shared_ptr<Hop> nextHop();
    std::size_t hopCount() const { return m_hops.size(); }
    bool isActive() const { return m_bActive; }

    // A channel for the hop from the SIP core, created when needed; `created`
    // tells that the caller must wait for onConnected.
    bool GetChannel(Hop& hop, bool& created);
    // Whether a connection event of `hop` concerns the current hop.
    bool matchHop(const Hop& hop) const;
    // Assigns into the current hop, which the owner shares.
    void UpdateCurrentHop(const Hop& hop);
    std::shared_ptr<Hop> getCurrentHop() const { return m_currentHop; }

    // The owner's side.
    virtual void onMoreHops() = 0;
    virtual void onLocatorFinished() = 0;
    virtual void onDNSFailure(zor::net::dns::LookupError error) = 0;
    virtual bool doesBestEffortTLSUseDefaultTCPPort() const = 0;
    virtual void onConnected(const Hop& hop) = 0;
    virtual void onConnectFailed(const Hop& hop) = 0;
    // The TLS peer of the hop spoke TLS and the connection still failed:
    // the owner must not fall back to a plain transport. By default a
    // failed connection.
    virtual void onSecureConnectRefused(const Hop& hop) { onConnectFailed(hop); }
    virtual void onDisconnected(const Hop& hop) = 0;

protected:
    void OnHostNameLookupSuccessful(const std::string& name,
                                    const std::vector<zor::net::inet_address>& addresses) override;
    void OnHostNameLookupFailure(const std::string& name,
                                 zor::net::dns::LookupError error) override;
    void OnSRVResolvingDone(const std::list<SipURL>& urls) override;

private:
    using Destinations = std::list<const SipURLBase*>;

    void processFirstDestination();
    void processCurrentDestination();
    void processNextDestination();
    void startAutodiscovery();
    // Ends the search: no more hops, resolver gone, onLocatorFinished.
    void finishWithoutDestinations();
    // Ends the search after the last destination.
    void finishSearch();
    std::vector<SipTransportType> FillTransportTypes(const SipURL& url) const;
    void process_successful_hostname_lookup(const SipHost& host,
                                            const std::vector<zor::net::inet_address>& addresses);
    // False when the owner deleted the Locator inside onMoreHops.
    bool addHop(const SipURL& url, const SipHost& host, const SipTransportType& transport,
                const zor::net::inet_address& address, const SipHost& localHost,
                const SipPort& localPort, const zor::net::inet_address& localAddress);
    // The host to resolve: maddr when present, else the host.
    static const SipHost& TargetHost(const SipURL& url);

    Destinations m_destinations;
    Destinations::iterator m_current;
    std::deque<std::shared_ptr<Hop>> m_hops;
    bool m_bActive = false;
    bool m_bDNSFailure = false;
    zor::net::dns::LookupError m_lastError = zor::net::dns::LookupError::other;
    bool m_bHopsFound = false;
    std::shared_ptr<Hop> m_currentHop;
    std::shared_ptr<zor::net::dns::IAsyncDNSLookup> m_lookup;
    std::string m_sAutodiscoveryDomain;
    std::list<SipURL> m_srvDestinations;
    std::unique_ptr<SRVResolver> m_resolver;
    bool m_bAutodiscoveryStarted = false;
    zor::base::SequenceGuard m_sequence;
    const IEndpointInfo* m_pEndpointInfo;
    zor::log::Category& m_log;
    // Dead with the Locator, so that work after an owner callback can tell
    // whether the owner deleted it.
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::sip
