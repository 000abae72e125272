/*
 * Doubles what surrounds a locator and an SRV resolver. DNS requests, channel requests and
 * removals are logged first, then passed to a service or callback if the test set one. The
 * recording listeners turn callbacks into strings before running an optional hook, so a hook
 * already sees the event that triggered it. The fake lookup only stores queries with their
 * listeners, leaving the answers to the test.
 */
#include "FakeLocatorCore.h"

#include "zor/net/dns/IDNSLookupService.h"
#include "zor/sip/SipURL.h"

namespace zor::sip::test {

FakeLocatorCore::FakeLocatorCore() {
    LocatorCore::SetForTest(this);
}

FakeLocatorCore::~FakeLocatorCore() {
    // Sets null instead of restoring an earlier core, so the lifetimes of two such objects should
    // not overlap.
    LocatorCore::SetForTest(nullptr);
}

std::shared_ptr<IAsyncDNSLookup> FakeLocatorCore::QueryDnsLookup(bool fromStart) {
    queries.push_back(fromStart);
    if (service) {
        return fromStart ? service->new_lookup(true) : service->lookup_on_next_group();
    }
    return lookups ? lookups(fromStart) : nullptr;
}

void FakeLocatorCore::SetPreferredDnsServerGroup(IDNSLookupService::ServerGroupKeys key) {
    preferred.push_back(key);
    if (service) {
        service->set_preferred_server_group(key);
    }
}

void FakeLocatorCore::GetSipPort(const SipTransportType& transport, SipPort& port) {
    // An entry in `ports` wins over `defaultPort`; with neither, the caller's port stays as it
    // was. With the initial values UDP gets 5062, while TCP keeps what was passed in.
    if (auto it = ports.find(transport.GetType()); it != ports.end()) {
        port = SipPort(it->second);
    } else if (defaultPort > 0) {
        port = SipPort(defaultPort);
    }
}

bool FakeLocatorCore::GetChannel(Locator* locator, Hop& hop, bool& created) {
    // Logged before `channelsFrom` runs, because that callback receives the hop by reference and
    // may change it.
    channelHops.push_back(hop);
    if (channelsFrom) {
        return channelsFrom(locator, hop, created);
    }
    created = true;
    return true;
}

void FakeLocatorCore::RemoveClientLocator(Locator* locator) {
    // Only the address is kept, and the locator may be gone later, so compare these pointers but
    // don't dereference them.
    removed.push_back(locator);
    if (removedFrom) {
        removedFrom(locator);
    }
}

void RecordingLocator::onMoreHops() {
    events.push_back("hop");
    // Drains the queue before the hook runs. Three queued hops therefore give one "hop" event and
    // three entries in `hops`.
    while (hopCount() > 0) {
        hops.push_back(*nextHop());
    }
    if (onHop) {
        onHop();
    }
}

void RecordingLocator::onLocatorFinished() {
    events.push_back("finished");
    Done();
}

void RecordingLocator::onDNSFailure(LookupError error) {
    events.push_back("dnsFailure:" + std::to_string(static_cast<int>(error)));
    Done();
}

void RecordingLocator::Done() {
    if (onDone) {
        onDone();
    }
}

void RecordingSRVListener::OnSRVResolvingDone(const std::list<SipURL>& urls) {
    // Added even for an empty result, so the size of `reports` equals the number of calls.
    reports.emplace_back();
    for (const SipURL& url : urls) {
        reports.back().push_back(Text(url));
    }
    if (onDone) {
        onDone();
    }
}

std::string RecordingSRVListener::Text(const SipURL& url) {
    return url.m_Transport.get_token(false) + ":" + url.m_Host.m_sHost + ":" +
           std::to_string(url.m_Port.m_nPort);
}

void FakeLookup::lookup_host_name(const std::string& name,
                                  zor::net::dns::HostNameAsyncDNSLookupListener* listener,
                                  int family) {
    // Thrown before the query is stored, so a refused lookup leaves no entry in `hostQueries`.
    if (refuse) {
        throw zor::net::dns::DNSConfigFailure();
    }
    hostQueries.push_back({name, listener, family});
}

void FakeLookup::lookup_srv(const std::string& name,
                            zor::net::dns::SRVAsyncDNSLookupListener* listener) {
    if (refuse) {
        throw zor::net::dns::DNSConfigFailure();
    }
    srvQueries.push_back({name, listener});
}

zor::net::dns::SRVAsyncDNSLookupListener* FakeLookup::SrvListener(const std::string& name) const {
    for (const auto& q : srvQueries) {
        // If a name was asked more than once, the earliest query's listener is returned.
        if (q.name == name) {
            return q.listener;
        }
    }
    return srvQueries.empty() ? nullptr : srvQueries.front().listener;
}

std::string HopText(const Hop& hop) {
    return hop.m_Transport.get_token(false) + " " + hop.m_RemoteHost.m_sHost + " " +
           hop.m_RemoteAddress.to_string() + " <- " + hop.m_LocalAddress.to_string();
}

}  // namespace zor::sip::test
