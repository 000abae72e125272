#pragma once

// The core as the locator and the SRV resolvers see it, installed while it
// lives; and the other doubles of the destination-search tests: the owner of
// a locator, the SRV resolver's listener and a DNS lookup answered by hand.

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../src/locator/LocatorCore.h"
#include "zor/net/dns/IAsyncDNSLookup.h"
#include "zor/sip/Hop.h"
#include "zor/sip/Locator.h"
#include "zor/sip/SRVResolver.h"

namespace zor::sip::test {

using zor::net::dns::IAsyncDNSLookup;
using zor::net::dns::IDNSLookupService;
using zor::net::dns::LookupError;

class FakeLocatorCore : public LocatorCore {
public:
    FakeLocatorCore();
    ~FakeLocatorCore() override;
    FakeLocatorCore(const FakeLocatorCore&) = delete;
    FakeLocatorCore& operator=(const FakeLocatorCore&) = delete;

    bool Exists() const override { return existsFrom ? existsFrom() : exists; }
    Settings GetSettings() const override { return settingsFrom ? settingsFrom() : settings; }
    // From `service` when set, else from `lookups`; none without either.
    std::shared_ptr<IAsyncDNSLookup> QueryDnsLookup(bool fromStart) override;
    void SetPreferredDnsServerGroup(IDNSLookupService::ServerGroupKeys key) override;
    // The port of `ports` for the transport, else `defaultPort` when above 0.
    void GetSipPort(const SipTransportType& transport, SipPort& port) override;
    // From `channelsFrom` when set; else every hop gets a new channel.
    bool GetChannel(Locator* locator, Hop& hop, bool& created) override;
    void RemoveClientLocator(Locator* locator) override;

    bool exists = true;
    Settings settings;
    std::map<int, int> ports{{SipTransportType::UDP, 5062}};
    int defaultPort = 0;
    std::shared_ptr<IDNSLookupService> service;
    std::function<std::shared_ptr<IAsyncDNSLookup>(bool)> lookups;
    // Answers taken from another fake standing behind this one (the UA
    // core's).
    std::function<bool()> existsFrom;
    std::function<Settings()> settingsFrom;
    std::function<bool(Locator*, Hop&, bool&)> channelsFrom;
    std::function<void(Locator*)> removedFrom;

    std::vector<bool> queries;
    std::vector<IDNSLookupService::ServerGroupKeys> preferred;
    std::vector<Hop> channelHops;
    std::vector<Locator*> removed;
};

// The owner of a locator: records what it is told and takes every hop.
class RecordingLocator : public Locator {
public:
    using Locator::Locator;

    void onMoreHops() override;
    void onLocatorFinished() override;
    void onDNSFailure(LookupError error) override;
    bool doesBestEffortTLSUseDefaultTCPPort() const override { return bestEffortOnTcpPort; }
    void onConnected(const Hop&) override { events.push_back("connected"); }
    void onConnectFailed(const Hop&) override { events.push_back("connectFailed"); }
    void onDisconnected(const Hop&) override { events.push_back("disconnected"); }

    std::vector<std::string> events;
    std::vector<Hop> hops;
    bool bestEffortOnTcpPort = false;
    std::function<void()> onHop;
    std::function<void()> onDone;

private:
    void Done();
};

class RecordingSRVListener : public SRVResolverListener {
public:
    void OnSRVResolvingDone(const std::list<SipURL>& urls) override;
    // "tls:host:port"
    static std::string Text(const SipURL& url);

    std::vector<std::vector<std::string>> reports;
    std::function<void()> onDone;
};

// A lookup object whose queries the test answers by hand.
class FakeLookup : public IAsyncDNSLookup {
public:
    explicit FakeLookup(IDNSLookupService::ServerGroupKeys key = IDNSLookupService::default_group)
        : m_key(key) {}

    void lookup_host_name(const std::string& name,
                          zor::net::dns::HostNameAsyncDNSLookupListener* listener,
                          int family) override;
    void lookup_srv(const std::string& name,
                    zor::net::dns::SRVAsyncDNSLookupListener* listener) override;
    IDNSLookupService::ServerGroupKeys get_server_group_key() const override { return m_key; }

    struct HostQuery {
        std::string name;
        zor::net::dns::HostNameAsyncDNSLookupListener* listener;
        int family;
    };
    struct SrvQuery {
        std::string name;
        zor::net::dns::SRVAsyncDNSLookupListener* listener;
    };
    // The listener of the SRV query for `name`; for a name never asked (an
    // answer that does not fit), that of the first query; null without any.
    zor::net::dns::SRVAsyncDNSLookupListener* SrvListener(const std::string& name) const;

    bool refuse = false;
    std::vector<HostQuery> hostQueries;
    std::vector<SrvQuery> srvQueries;

private:
    IDNSLookupService::ServerGroupKeys m_key;
};

// "UDP host 192.0.2.1:5060 <- 192.0.2.2:5070"
std::string HopText(const Hop& hop);

}  // namespace zor::sip::test
