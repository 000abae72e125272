#pragma once

// Stand-ins for the SIP core, the locator's owner (the full client of the
// dialog layer), the SRV resolver's listener and a DNS lookup object, for the
// destination-search tests.

#include <sys/socket.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../src/locator/LocatorCore.h"
#include "zor/net/dns/IAsyncDNSLookup.h"
#include "zor/sip/Hop.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/Locator.h"
#include "zor/sip/SRVResolver.h"

namespace zor::sip::test {

using zor::net::dns::IAsyncDNSLookup;
using zor::net::dns::IDNSLookupService;
using zor::net::dns::LookupError;

// The core as the locator sees it; installed while it lives.
class FakeCore : public LocatorCore {
public:
    FakeCore() { LocatorCore::SetForTest(this); }
    ~FakeCore() override { LocatorCore::SetForTest(nullptr); }

    bool Exists() const override { return exists; }
    Settings GetSettings() const override { return settings; }
    std::shared_ptr<IAsyncDNSLookup> QueryDnsLookup(bool fromStart) override {
        queries.push_back(fromStart);
        if (service) {
            return fromStart ? service->new_lookup(true) : service->lookup_on_next_group();
        }
        return lookups ? lookups(fromStart) : nullptr;
    }
    void SetPreferredDnsServerGroup(IDNSLookupService::ServerGroupKeys key) override {
        preferred.push_back(key);
        if (service) {
            service->set_preferred_server_group(key);
        }
    }
    void GetSipPort(const SipTransportType& transport, SipPort& port) override {
        auto it = ports.find(transport.GetType());
        if (it != ports.end()) {
            port = SipPort(it->second);
        }
    }
    bool GetChannel(Locator*, Hop& hop, bool& created) override {
        channelHops.push_back(hop);
        created = true;
        return true;
    }
    void RemoveClientLocator(Locator* locator) override { removed.push_back(locator); }

    bool exists = true;
    Settings settings;
    std::map<int, int> ports{{SipTransportType::UDP, 5062}};
    std::shared_ptr<IDNSLookupService> service;
    std::function<std::shared_ptr<IAsyncDNSLookup>(bool)> lookups;
    std::vector<bool> queries;
    std::vector<IDNSLookupService::ServerGroupKeys> preferred;
    std::vector<Hop> channelHops;
    std::vector<Locator*> removed;
};

class FixedEndpoint : public IEndpointInfo {
public:
    explicit FixedEndpoint(int family) : m_family(family) {}
    int get_sip_ip_address_family() const override { return m_family; }

private:
    int m_family;
};

// The owner of a locator: records what it is told and takes every hop.
class RecordingLocator : public Locator {
public:
    using Locator::Locator;

    void onMoreHops() override {
        events.push_back("hop");
        while (hopCount() > 0) {
            hops.push_back(*nextHop());
        }
        if (onHop) {
            onHop();
        }
    }
    void onLocatorFinished() override {
        events.push_back("finished");
        Done();
    }
    void onDNSFailure(LookupError error) override {
        events.push_back("dnsFailure:" + std::to_string(static_cast<int>(error)));
        Done();
    }
    bool doesBestEffortTLSUseDefaultTCPPort() const override { return bestEffortOnTcpPort; }
    void onConnected(const Hop&) override { events.push_back("connected"); }
    void onConnectFailed(const Hop&) override { events.push_back("connectFailed"); }
    void onDisconnected(const Hop&) override { events.push_back("disconnected"); }

    void Done() {
        if (onDone) {
            onDone();
        }
    }

    std::vector<std::string> events;
    std::vector<Hop> hops;
    bool bestEffortOnTcpPort = false;
    std::function<void()> onHop;
    std::function<void()> onDone;
};

class RecordingSRVListener : public SRVResolverListener {
public:
    void OnSRVResolvingDone(const std::list<SipURL>& urls) override {
        reports.emplace_back();
        for (const SipURL& url : urls) {
            reports.back().push_back(Text(url));
        }
        if (onDone) {
            onDone();
        }
    }
    // "tls:host:port"
    static std::string Text(const SipURL& url) {
        return url.m_Transport.get_token(false) + ":" + url.m_Host.m_sHost + ":" +
               std::to_string(url.m_Port.m_nPort);
    }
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
                          int family) override {
        if (refuse) {
            throw zor::net::dns::DNSConfigFailure();
        }
        hostQueries.push_back({name, listener, family});
    }
    void lookup_srv(const std::string& name,
                    zor::net::dns::SRVAsyncDNSLookupListener* listener) override {
        if (refuse) {
            throw zor::net::dns::DNSConfigFailure();
        }
        srvQueries.push_back({name, listener});
    }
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
    zor::net::dns::SRVAsyncDNSLookupListener* SrvListener(const std::string& name) const {
        for (const auto& q : srvQueries) {
            if (q.name == name) {
                return q.listener;
            }
        }
        return srvQueries.empty() ? nullptr : srvQueries.front().listener;
    }

    bool refuse = false;
    std::vector<HostQuery> hostQueries;
    std::vector<SrvQuery> srvQueries;

private:
    IDNSLookupService::ServerGroupKeys m_key;
};

inline std::string HopText(const Hop& hop) {
    return hop.m_Transport.get_token(false) + " " + hop.m_RemoteHost.m_sHost + " " +
           hop.m_RemoteAddress.to_string() + " <- " + hop.m_LocalAddress.to_string();
}

}  // namespace zor::sip::test
