// The destination search against a core double and lookup objects answered
// by hand: transports, ports, failover, autodiscovery and the end of a search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DnsHarness.h"
#include "FakeEndpointInfo.h"
#include "FakeLocatorCore.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SipURLParser.h"

namespace zor::sip::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using zor::net::inet_address;

// The local address the routing table picks for UDP towards `remote`.
std::string BestLocal(const char* remote, int port) {
    inet_address local = inet_address::v4_any(static_cast<std::uint16_t>(port));
    zor::net::find_best_ip(local, inet_address::from_string(remote));
    return local.to_string();
}

SipURLBase* Parse(const std::string& text) {
    if (text.rfind("tel:", 0) == 0) {
        return new SipGenericURL("tel", text.substr(4));
    }
    auto* url = new SipURL;
    EXPECT_TRUE(url->FromString(text)) << text;
    return url;
}

class LocatorTest : public ::testing::Test {
protected:
    LocatorTest() {
        core.lookups = [this](bool fromStart) -> std::shared_ptr<IAsyncDNSLookup> {
            auto& from = fromStart ? lookups : nextGroup;
            std::size_t& index = fromStart ? next : nextOfGroup;
            if (index < from.size()) {
                return from[index++];
            }
            return nullptr;
        };
        core.settings.m_nTransports = 3;
    }
    ~LocatorTest() override {
        dispatcher.Run([this] { locator.reset(); });
    }
    // Handed out by new lookups (fromStart) in this order.
    std::shared_ptr<FakeLookup> AddLookup(IDNSLookupService::ServerGroupKeys key) {
        lookups.push_back(std::make_shared<FakeLookup>(key));
        return lookups.back();
    }
    // Handed out as the lookups on the next server group.
    std::shared_ptr<FakeLookup> AddNextGroup(IDNSLookupService::ServerGroupKeys key) {
        nextGroup.push_back(std::make_shared<FakeLookup>(key));
        return nextGroup.back();
    }
    // A locator over the destinations, started on the dispatcher.
    void Run(const std::vector<std::string>& destinations, const std::string& domain = "",
             int family = 1) {
        endpoint = std::make_unique<FakeEndpointInfo>(family);
        for (const auto& d : destinations) {
            urls.emplace_back(Parse(d));
        }
        dispatcher.Run([&] {
            locator = std::make_unique<RecordingLocator>(endpoint.get(), nullptr);
            for (const auto& u : urls) {
                locator->addDestination(u.get());
            }
            locator->setAutodiscoveryDomain(domain);
            locator->start();
        });
        dispatcher.Flush();
    }
    std::vector<std::string> Hops() const {
        std::vector<std::string> texts;
        for (const Hop& hop : locator->hops) {
            texts.push_back(HopText(hop));
        }
        return texts;
    }
    void Resolve(FakeLookup& lookup, std::size_t query, std::vector<std::string> addresses) {
        dispatcher.Run([&] {
            std::vector<inet_address> parsed;
            for (const auto& a : addresses) {
                parsed.push_back(inet_address::from_string(a));
            }
            const auto& q = lookup.hostQueries.at(query);
            q.listener->OnHostNameLookupSuccessful(q.name, parsed);
        });
    }
    void Fail(FakeLookup& lookup, std::size_t query, LookupError error) {
        dispatcher.Run([&] {
            const auto& q = lookup.hostQueries.at(query);
            q.listener->OnHostNameLookupFailure(q.name, error);
        });
    }

    FakeLocatorCore core;
    zor::net::test::DispatcherThread dispatcher;
    std::vector<std::shared_ptr<FakeLookup>> lookups, nextGroup;
    std::size_t next = 0, nextOfGroup = 0;
    std::unique_ptr<FakeEndpointInfo> endpoint;
    std::vector<std::unique_ptr<SipURLBase>> urls;
    std::unique_ptr<RecordingLocator> locator;
};

TEST_F(LocatorTest, LiteralGivesTcpThenUdpAtOnce) {
    Run({"sip:127.0.0.1"});
    EXPECT_THAT(Hops(),
                ElementsAre("tcp 127.0.0.1 127.0.0.1:5060 <- 0.0.0.0:0",
                            "udp 127.0.0.1 127.0.0.1:5060 <- " + BestLocal("127.0.0.1", 5062)));
    EXPECT_THAT(locator->events, ElementsAre("hop", "hop", "finished"));
    EXPECT_EQ(locator->hops[1].m_LocalPort.m_nPort, 5062);
    EXPECT_FALSE(locator->isActive());
}

TEST_F(LocatorTest, TransportChoice) {
    const struct {
        const char* url;
        int transports;
        int secure;
        bool bestEffort;
        bool bestEffortOnTcpPort;
        std::vector<std::string> hops;
    } cases[] = {
        {"sips:127.0.0.1", 3, 0, false, false, {"tls 127.0.0.1 127.0.0.1:5061 <- 0.0.0.0:0"}},
        {"sips:127.0.0.1:5081", 3, 1, true, true, {"tls 127.0.0.1 127.0.0.1:5081 <- 0.0.0.0:0"}},
        {"sip:127.0.0.1;transport=tcp",
         2,
         0,
         false,
         false,
         {"tcp 127.0.0.1 127.0.0.1:5060 <- 0.0.0.0:0"}},
        {"sip:127.0.0.1",
         3,
         2,
         true,
         false,
         {"tls 127.0.0.1 127.0.0.1:5061 <- 0.0.0.0:0", "tcp 127.0.0.1 127.0.0.1:5060 <- 0.0.0.0:0",
          "udp 127.0.0.1 127.0.0.1:5060 <- " + BestLocal("127.0.0.1", 5062)}},
        // Best-effort TLS towards the plain TCP port.
        {"sip:127.0.0.1",
         1,
         2,
         true,
         true,
         {"tls 127.0.0.1 127.0.0.1:5060 <- 0.0.0.0:0",
          "tcp 127.0.0.1 127.0.0.1:5060 <- 0.0.0.0:0"}},
        // Best-effort needs a TLS mode.
        {"sip:127.0.0.1",
         2,
         0,
         true,
         false,
         {"udp 127.0.0.1 127.0.0.1:5060 <- " + BestLocal("127.0.0.1", 5062)}},
        {"sip:127.0.0.1", 0, 0, false, false, {}},
        // maddr wins over the host, also as the hop's remote host.
        {"sip:proxy.example.test:5070;maddr=127.0.0.2",
         1,
         0,
         false,
         false,
         {"tcp 127.0.0.2 127.0.0.2:5070 <- 0.0.0.0:0"}},
        {"sip:[::1]:5090;transport=tcp", 2, 0, false, false, {"tcp ::1 [::1]:5090 <- [::]:0"}},
    };
    for (const auto& c : cases) {
        core.settings.m_nTransports = c.transports;
        core.settings.m_nSecureTransport = c.secure;
        core.settings.m_bBestEffortOutgoingTLS = c.bestEffort;
        urls.clear();
        endpoint = std::make_unique<FakeEndpointInfo>(1);
        urls.emplace_back(Parse(c.url));
        dispatcher.Run([&] {
            locator = std::make_unique<RecordingLocator>(endpoint.get(), urls[0].get());
            locator->bestEffortOnTcpPort = c.bestEffortOnTcpPort;
            locator->start();
        });
        EXPECT_EQ(Hops(), c.hops) << c.url;
        EXPECT_EQ(locator->events.back(), "finished") << c.url;
    }
}

TEST_F(LocatorTest, UdpWithoutListenerIsSkipped) {
    core.ports.clear();
    Run({"sip:127.0.0.1"});
    EXPECT_THAT(Hops(), ElementsAre("tcp 127.0.0.1 127.0.0.1:5060 <- 0.0.0.0:0"));
    // A listener left on the default port counts as 5060.
    core.ports[SipTransportType::UDP] = -1;
    urls.clear();
    Run({"sip:127.0.0.1"});
    EXPECT_THAT(Hops(),
                ElementsAre("tcp 127.0.0.1 127.0.0.1:5060 <- 0.0.0.0:0",
                            "udp 127.0.0.1 127.0.0.1:5060 <- " + BestLocal("127.0.0.1", 5060)));
}

TEST_F(LocatorTest, NoDestinationEndsInsideStart) {
    Run({});
    EXPECT_THAT(locator->events, ElementsAre("finished"));
    // Other schemes are skipped.
    urls.clear();
    Run({"tel:+15551234"});
    EXPECT_THAT(locator->events, ElementsAre("finished"));
}

TEST_F(LocatorTest, NameAddressesInTransportThenAnswerOrder) {
    auto lookup = AddLookup(IDNSLookupService::default_group);
    Run({"sip:proxy.example.test:5070", "sip:127.0.0.3"});
    ASSERT_EQ(lookup->hostQueries.size(), 1u);
    EXPECT_EQ(lookup->hostQueries[0].name, "proxy.example.test");
    EXPECT_EQ(lookup->hostQueries[0].family, AF_INET);
    EXPECT_THAT(locator->events, IsEmpty());
    Resolve(*lookup, 0, {"127.0.0.2", "127.0.0.1"});
    EXPECT_THAT(
        Hops(),
        ElementsAre("tcp proxy.example.test 127.0.0.2:5070 <- 0.0.0.0:0",
                    "tcp proxy.example.test 127.0.0.1:5070 <- 0.0.0.0:0",
                    "udp proxy.example.test 127.0.0.2:5070 <- " + BestLocal("127.0.0.2", 5062),
                    "udp proxy.example.test 127.0.0.1:5070 <- " + BestLocal("127.0.0.1", 5062),
                    "tcp 127.0.0.3 127.0.0.3:5060 <- 0.0.0.0:0",
                    "udp 127.0.0.3 127.0.0.3:5060 <- " + BestLocal("127.0.0.3", 5062)));
    EXPECT_EQ(locator->events.back(), "finished");
    EXPECT_THAT(core.preferred, ElementsAre(IDNSLookupService::default_group));
}

TEST_F(LocatorTest, IPv6EndpointAsksForIPv6Only) {
    auto lookup = AddLookup(IDNSLookupService::default_group);
    Run({"sip:proxy.example.test"}, "", 2);
    ASSERT_EQ(lookup->hostQueries.size(), 1u);
    EXPECT_EQ(lookup->hostQueries[0].family, AF_INET6);
    EXPECT_EQ(lookup->hostQueries[0].family, 10);
}

TEST_F(LocatorTest, FailedLookupMovesToTheNextGroup) {
    auto first = AddLookup(IDNSLookupService::default_group);
    auto second = AddNextGroup(IDNSLookupService::fallback_group_1);
    Run({"sip:proxy.example.test"});
    Fail(*first, 0, LookupError::timeout);
    ASSERT_EQ(second->hostQueries.size(), 1u);
    Resolve(*second, 0, {"127.0.0.1"});
    EXPECT_EQ(Hops().size(), 2u);
    EXPECT_THAT(core.preferred, ElementsAre(IDNSLookupService::fallback_group_1));
    EXPECT_EQ(locator->events.back(), "finished");
}

TEST_F(LocatorTest, EveryLookupFailedReportsTheLastError) {
    auto first = AddLookup(IDNSLookupService::default_group);
    Run({"sip:a.example.test", "sip:b.example.test"});
    Fail(*first, 0, LookupError::timeout);
    Fail(*first, 1, LookupError::no_name);
    EXPECT_THAT(locator->events, ElementsAre("dnsFailure:9"));
}

TEST_F(LocatorTest, LookupThatCannotStartIsADnsFailure) {
    AddLookup(IDNSLookupService::default_group)->refuse = true;
    Run({"sip:a.example.test"});
    EXPECT_THAT(locator->events, ElementsAre("dnsFailure:11"));
}

TEST_F(LocatorTest, FailedNamesFallBackToAutodiscovery) {
    auto hostLookup = AddLookup(IDNSLookupService::default_group);
    auto srvLookup = AddLookup(IDNSLookupService::default_group);
    core.settings.m_nTransports = 2;
    Run({"sip:a.example.test"}, "example.test");
    Fail(*hostLookup, 0, LookupError::no_name);
    ASSERT_EQ(srvLookup->srvQueries.size(), 3u);
    dispatcher.Run([&] {
        auto* l = srvLookup->srvQueries[0].listener;
        l->OnSRVLookupFound("_sips._tcp.example.test", {{"tls.example.test", 5061, 0, 0}});
        l->OnSRVLookupFound("_sip._tcp.example.test", {{"tcp.example.test", 5060, 0, 0}});
        l->OnSRVLookupFound("_sip._udp.example.test", {{"udp.example.test", 5080, 0, 0}});
    });
    // TLS off, UDP only: the UDP result alone became a destination.
    ASSERT_EQ(hostLookup->hostQueries.size(), 2u);
    EXPECT_EQ(hostLookup->hostQueries[1].name, "udp.example.test");
    Resolve(*hostLookup, 1, {"127.0.0.1"});
    // TLS off, UDP only: the UDP result alone became a destination.
    EXPECT_THAT(Hops(), ElementsAre("udp udp.example.test 127.0.0.1:5080 <- " +
                                    BestLocal("127.0.0.1", 5062)));
    EXPECT_THAT(locator->events, ElementsAre("hop", "finished"));
}

TEST_F(LocatorTest, StopAndDestructionSilenceTheSearch) {
    auto lookup = AddLookup(IDNSLookupService::default_group);
    Run({"sip:a.example.test", "sip:127.0.0.1"});
    dispatcher.Run([&] { locator->stop(); });
    Resolve(*lookup, 0, {"127.0.0.5"});
    EXPECT_THAT(locator->events, IsEmpty());
    EXPECT_FALSE(locator->isActive());
    Locator* raw = locator.get();
    dispatcher.Run([&] { locator.reset(); });
    EXPECT_THAT(core.removed, ElementsAre(raw));
}

TEST_F(LocatorTest, SearchEndsWhenTheCoreWentAwayDuringAutodiscovery) {
    auto srvLookup = AddLookup(IDNSLookupService::default_group);
    Run({}, "example.test");
    ASSERT_EQ(srvLookup->srvQueries.size(), 3u);
    core.exists = false;
    dispatcher.Run([&] {
        auto* l = srvLookup->srvQueries[0].listener;
        l->OnSRVLookupFound("_sips._tcp.example.test", {});
        l->OnSRVLookupFound("_sip._tcp.example.test", {{"tcp.example.test", 5060, 0, 0}});
        l->OnSRVLookupFound("_sip._udp.example.test", {});
    });
    EXPECT_THAT(locator->events, ElementsAre("finished"));
    EXPECT_FALSE(locator->isActive());
}

TEST_F(LocatorTest, StoppedSearchAsksNoFurtherGroup) {
    auto first = AddLookup(IDNSLookupService::default_group);
    auto second = AddNextGroup(IDNSLookupService::fallback_group_1);
    Run({"sip:proxy.example.test"});
    dispatcher.Run([&] { locator->stop(); });
    Fail(*first, 0, LookupError::timeout);
    EXPECT_THAT(second->hostQueries, IsEmpty());
    EXPECT_THAT(locator->events, IsEmpty());
}

TEST_F(LocatorTest, OwnerMayDeleteTheLocatorOnAHop) {
    Run({});
    urls.emplace_back(Parse("sip:127.0.0.1"));
    dispatcher.Run([&] {
        locator = std::make_unique<RecordingLocator>(endpoint.get(), urls.back().get());
        locator->onHop = [this] { locator.reset(); };
        locator->start();
    });
    EXPECT_EQ(locator, nullptr);
}

TEST_F(LocatorTest, MatchHopForConnectionEvents) {
    Run({"sip:127.0.0.1;transport=tcp"});
    ASSERT_EQ(locator->hops.size(), 1u);
    Hop current = locator->hops[0];
    Hop connected = current;
    connected.setLocal(inet_address::from_string("127.0.0.1:40000"));
    Hop other = current;
    other.m_RemoteAddress.port(5070);
    Hop udp = current;
    udp.m_Transport = SipTransportType(SipTransportType::UDP);
    Hop elsewhere = current;
    elsewhere.setLocal(inet_address::from_string("127.0.0.1:40001"));
    dispatcher.Run([&] {
        locator->UpdateCurrentHop(current);
        EXPECT_TRUE(locator->matchHop(connected));
        EXPECT_FALSE(locator->matchHop(other));
        EXPECT_FALSE(locator->matchHop(udp));
        // Once the current hop knows its local port, another port is another hop.
        locator->UpdateCurrentHop(connected);
        EXPECT_FALSE(locator->matchHop(elsewhere));
        EXPECT_TRUE(locator->matchHop(connected));
    });
}

}  // namespace
}  // namespace zor::sip::test
