// The destination search and SRV resolution against dnsmasq on loopback,
// through the c-ares lookup service and its server groups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "DnsHarness.h"
#include "DnsPeers.h"
#include "FakeEndpointInfo.h"
#include "FakeLocatorCore.h"
#include "SipCorePeer.h"
#include "TcpPeer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/dns/AresLookupService.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SipCore.h"

namespace zor::sip::test {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;
using zor::net::dns::AresWrapper::AresLookupService;
using zor::net::test::Dnsmasq;
using zor::net::test::LoopbackDnsResponder;

// Drives SRV resolvers and locators on a dispatcher thread while each test's DNS servers answer on
// loopback, then checks the reported URLs, hops and events from the test thread. The two server
// groups decide which server is asked first: tests put a failing server in the first group and a
// working one in the second to see the search move on. A test must start its servers and enter
// them in a group before it starts a search. Most tests run on a fake core; the last fixture sets
// up the process-wide SIP core instead and follows hops into TCP connections.
constexpr auto G0 = IDNSLookupService::default_group;
constexpr auto G1 = IDNSLookupService::fallback_group_1;
// Limit for a search that hangs. It lies above the 10.5 s that waiting out a silent server takes
// (1.5 + 3 + 6), so a search that does wait still ends within it and fails on kNoWaitTime instead.
constexpr std::chrono::seconds kSearchTime{20};
// Well short of what waiting for a silent server takes (c-ares: 1.5 s, then
// 3 s, then 6 s), well above what a loaded machine adds to a search that
// does not wait.
constexpr std::chrono::seconds kNoWaitTime{8};
// dnsmasq listens here, each instance on a free unprivileged port.
const char* const kDnsAddress = "127.0.0.1";

// A DNS server that answers every query with SERVFAIL (RFC 1035 4.1.1).
class ServfailServer {
public:
    // Port 0 is left in the address, so the kernel picks a free port at bind; getsockname then
    // reads it back for Entry(). The thread starts last, when the socket, the port and the receive
    // time-out are in place.
    ServfailServer() : m_address(zor::net::test::RandomLoopbackAddress()) {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, m_address.c_str(), &sa.sin_addr);
        bind(m_socket, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t length = sizeof sa;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&sa), &length);
        m_port = ntohs(sa.sin_port);
        // Wakes the blocking recvfrom every 50 ms so that Serve() sees m_stop even when no query
        // arrives; without it the join in the destructor could block forever.
        timeval tv{0, 50 * 1000};
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_thread = std::thread([this] { Serve(); });
    }
    // The thread is joined before the socket is closed, because Serve() may still be inside
    // recvfrom or sendto on that descriptor.
    ~ServfailServer() {
        m_stop = true;
        m_thread.join();
        close(m_socket);
    }
    std::string Entry() const { return m_address + ":" + std::to_string(m_port); }
    int Answered() const { return m_answered.load(); }

private:
    // Turns each query into its own reply: the same bytes go back to the sender with just the
    // flags changed, so the ID and the question still match what the client sent.
    void Serve() {
        unsigned char buffer[512];
        while (!m_stop) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = recvfrom(m_socket, buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
            // A DNS header has 12 bytes. The test also catches the -1 of a receive time-out, which
            // leads back to the check of m_stop.
            if (n < 12) {
                continue;
            }
            // OR keeps the opcode and the recursion-desired bit of the query; the next byte is
            // overwritten whole and becomes 0x82.
            buffer[2] |= 0x80;                                    // QR
            buffer[3] = static_cast<unsigned char>(0x80 | 0x02);  // RA, SERVFAIL
            sendto(m_socket, buffer, static_cast<std::size_t>(n), 0,
                   reinterpret_cast<sockaddr*>(&from), length);
            ++m_answered;
        }
    }

    std::string m_address;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    // Written by the test thread and read by the server thread, hence atomic; m_answered crosses
    // between them the other way.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

class LocatorDnsmasqTest : public ::testing::Test {
protected:
    LocatorDnsmasqTest() {
        core.service = service;
        // Bit 1 allows TCP and bit 2 UDP: with 3 a destination yields hops for both, and tests
        // that want a single transport lower it before calling Locate().
        core.settings.m_nTransports = 3;
    }
    // The objects are destroyed on the dispatcher thread, where they were created and did their
    // work. The locator goes before the URLs, since it was given a plain pointer to one of them.
    ~LocatorDnsmasqTest() override {
        dispatcher.Run([this] {
            locator.reset();
            resolver.reset();
            urls.clear();
        });
    }
    void Group(IDNSLookupService::ServerGroupKeys key, const std::string& entry) {
        service->add_to_server_group(key, entry);
    }
    // Starts the resolver on the dispatcher and waits for its report.
    std::vector<std::string> Resolve(SRVResolver* made) {
        std::promise<void> done;
        listener.onDone = [&] { done.set_value(); };
        dispatcher.Run([&] {
            resolver.reset(made);
            resolver->Start();
        });
        EXPECT_EQ(done.get_future().wait_for(kSearchTime), std::future_status::ready);
        dispatcher.Flush();
        // The callback refers to the local promise, so it must be cleared before this function
        // returns.
        listener.onDone = nullptr;
        return listener.reports.empty() ? std::vector<std::string>{} : listener.reports.back();
    }
    // Runs a locator over one destination until it ends.
    void Locate(const std::string& destination, const std::string& domain = "") {
        std::promise<void> done;
        dispatcher.Run([&] {
            auto* url = new SipURL;
            ASSERT_TRUE(url->FromString(destination));
            // The fixture keeps the URL until its destructor runs, so it outlives the locator that
            // points to it.
            urls.emplace_back(url);
            locator = std::make_unique<RecordingLocator>(&endpoint, url);
            // Set before start(), so that a search ending inside that call is still noticed.
            locator->onDone = [&] { done.set_value(); };
            locator->setAutodiscoveryDomain(domain);
            locator->start();
        });
        EXPECT_EQ(done.get_future().wait_for(kSearchTime), std::future_status::ready);
        dispatcher.Run([&] { locator->onDone = nullptr; });
    }

    // Declared first, so it is in place before the lookup service is constructed and outlasts it.
    zor::net::test::SystemResolvConf systemServers;  // none: only the groups are asked
    FakeLocatorCore core;
    zor::net::test::DispatcherThread dispatcher;
    std::shared_ptr<AresLookupService> service = std::make_shared<AresLookupService>();
    RecordingSRVListener listener;
    std::unique_ptr<SRVResolver> resolver;
    FakeEndpointInfo endpoint{1};
    std::vector<std::unique_ptr<SipURL>> urls;
    std::unique_ptr<RecordingLocator> locator;
};

TEST_F(LocatorDnsmasqTest, SrvRecordsInPriorityAndWeightOrder) {
    // The fields after the target are port, priority and weight: "5070,20,0" is port 5070 at
    // priority 20. The p20 record is listed ahead of the priority-10 ones but expected last, so
    // the order given here cannot pass for a sorted one.
    Dnsmasq dns({"--srv-host=_sips._tcp.example.test,tls.example.test,5061,0,0",
                 "--srv-host=_sip._udp.example.test,p20.example.test,5070,20,0",
                 "--srv-host=_sip._udp.example.test,zero.example.test,5072,10,0",
                 "--srv-host=_sip._udp.example.test,heavy.example.test,5071,10,65535"},
                kDnsAddress);
    ASSERT_TRUE(dns.Running());
    Group(G0, dns.Entry());
    // Table order first (_sips._tcp, _sip._tcp without records, _sip._udp);
    // within _sip._udp priority 10 before 20; of the two priority-10 records
    // the weight-0 one leads only when the draw is 0 (1 in 65536).
    EXPECT_THAT(Resolve(new SRVResolver("example.test", &listener)),
                ElementsAre("tls:tls.example.test:5061", "udp:heavy.example.test:5071",
                            "udp:zero.example.test:5072", "udp:p20.example.test:5070"));
}

// Two hosts times three transports give six entries. sipinternal has no address record here and is
// still expected, so the fallback list does not depend on the hosts resolving.
TEST_F(LocatorDnsmasqTest, NoSrvRecordsGiveTheFallbackHosts) {
    Dnsmasq dns({"--host-record=sip.example.test,127.0.10.1"}, kDnsAddress);
    ASSERT_TRUE(dns.Running());
    Group(G0, dns.Entry());
    EXPECT_THAT(
        Resolve(new SRVResolver("example.test", &listener)),
        ElementsAre("tls:sipinternal.example.test:5061", "tcp:sipinternal.example.test:5060",
                    "udp:sipinternal.example.test:5060", "tls:sip.example.test:5061",
                    "tcp:sip.example.test:5060", "udp:sip.example.test:5060"));
}

// The TCP services are forwarded to a server that never answers: a
// resolver that waited for them would take the full c-ares time-out.
TEST_F(LocatorDnsmasqTest, MicrosoftRuleReportsOnceBothTlsServicesAnswered) {
    // Declared before dnsmasq, whose options need its address and port, and destroyed after it.
    LoopbackDnsResponder silent(LoopbackDnsResponder::Silent());
    Dnsmasq dns({"--srv-host=_sipinternaltls._tcp.example.test,pool.example.test,5061,0,0",
                 "--srv-host=_sip._tls.example.test,edge.example.test,443,0,0",
                 "--server=/_sipinternal._tcp.example.test/" + silent.Address() + "#" +
                     std::to_string(silent.Port()),
                 "--server=/_sip._tcp.example.test/" + silent.Address() + "#" +
                     std::to_string(silent.Port())},
                kDnsAddress);
    ASSERT_TRUE(dns.Running());
    Group(G0, dns.Entry());
    const auto begin = std::chrono::steady_clock::now();
    // The two SRV targets lead, the internal service before the external one, followed by three
    // fallback hosts with a TLS and a TCP entry each: 2 + 6 = 8.
    EXPECT_THAT(
        Resolve(new MSLyncSRVResolver("example.test", &listener)),
        ElementsAre("tls:pool.example.test:5061", "tls:edge.example.test:443",
                    "tls:sipinternal.example.test:443", "tcp:sipinternal.example.test:5060",
                    "tls:sip.example.test:443", "tcp:sip.example.test:5060",
                    "tls:sipexternal.example.test:443", "tcp:sipexternal.example.test:5060"));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kNoWaitTime);
}

// The TLS services have no records, so dnsmasq answers for them at once, and the internal TCP
// service has one. Only _sip._tcp stays silent, and the report must not wait for it.
TEST_F(LocatorDnsmasqTest, MicrosoftRuleWithoutTlsStopsAtTheInternalTcpService) {
    LoopbackDnsResponder silent(LoopbackDnsResponder::Silent());
    Dnsmasq dns({"--srv-host=_sipinternal._tcp.example.test,pool.example.test,5060,0,0",
                 "--server=/_sip._tcp.example.test/" + silent.Address() + "#" +
                     std::to_string(silent.Port())},
                kDnsAddress);
    ASSERT_TRUE(dns.Running());
    Group(G0, dns.Entry());
    const auto begin = std::chrono::steady_clock::now();
    const auto urls = Resolve(new MSLyncSRVResolver("example.test", &listener));
    // One SRV target plus the six fallback entries; it also guards the index below.
    ASSERT_EQ(urls.size(), 7u);
    EXPECT_EQ(urls[0], "tcp:pool.example.test:5060");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kNoWaitTime);
}

TEST_F(LocatorDnsmasqTest, HopsGoTransportByTransportThenAddressByAddress) {
    Dnsmasq dns({"--host-record=proxy.example.test,127.0.10.1",
                 "--host-record=proxy.example.test,127.0.10.2"},
                kDnsAddress);
    ASSERT_TRUE(dns.Running());
    Group(G0, dns.Entry());
    Locate("sip:proxy.example.test:5070");
    // Two transports times two addresses; the checks below index up to 3.
    ASSERT_EQ(locator->hops.size(), 4u);
    std::vector<std::string> transports, addresses;
    for (const Hop& hop : locator->hops) {
        transports.push_back(hop.m_Transport.get_token(false));
        addresses.push_back(hop.m_RemoteAddress.to_string());
        EXPECT_EQ(hop.m_RemoteHost.m_sHost, "proxy.example.test");
    }
    EXPECT_THAT(transports, ElementsAre("tcp", "tcp", "udp", "udp"));
    // The UDP hops repeat the addresses in the order the DNS answered.
    EXPECT_EQ(addresses[0], addresses[2]);
    EXPECT_EQ(addresses[1], addresses[3]);
    // Either address may come first in the answer, so this pair is compared without order. Answers
    // of .2 then .1 pass as long as the UDP hops repeat .2 then .1.
    EXPECT_THAT(std::vector<std::string>(addresses.begin(), addresses.begin() + 2),
                UnorderedElementsAre("127.0.10.1:5070", "127.0.10.2:5070"));
    // Index 2 is the first UDP hop, after the two TCP ones.
    EXPECT_EQ(locator->hops[2].m_LocalPort.m_nPort, 5062);
    EXPECT_THAT(locator->events, ElementsAre("hop", "hop", "hop", "hop", "finished"));
}

TEST_F(LocatorDnsmasqTest, AutodiscoveryAfterAFailedNameUsesSrv) {
    Dnsmasq dns({"--srv-host=_sip._udp.example.test,sip1.example.test,5090,0,0",
                 "--host-record=sip1.example.test,127.0.10.9"},
                kDnsAddress);
    ASSERT_TRUE(dns.Running());
    Group(G0, dns.Entry());
    // Leaves UDP only, so the single _sip._udp record gives exactly one hop.
    core.settings.m_nTransports = 2;
    Locate("sip:missing.example.test", "example.test");
    ASSERT_EQ(locator->hops.size(), 1u);
    // 41 is the length of the expected text including the arrow; what follows the arrow is not
    // compared.
    EXPECT_EQ(HopText(locator->hops[0]).substr(0, 41), "udp sip1.example.test 127.0.10.9:5090 <- ");
    EXPECT_EQ(locator->events.back(), "finished");
}

// Two ways for the first group to fail: a server that replies with an error code, and a port where
// nothing listens any more.
enum class FirstGroup { Servfail, Stopped };

// The entry of a dnsmasq that ran and was stopped: queries to it are refused.
std::string StoppedServer() {
    Dnsmasq dns({}, kDnsAddress);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    EXPECT_TRUE(dns.Running());
    return dns.Entry();
}

class LocatorSecondGroupTest : public LocatorDnsmasqTest,
                               public testing::WithParamInterface<FirstGroup> {};

TEST_P(LocatorSecondGroupTest, SrvSearchMovesToTheSecondGroup) {
    ServfailServer servfail;
    Dnsmasq full({"--srv-host=_sip._tcp.example.test,pool.example.test,5080,0,0"}, kDnsAddress);
    ASSERT_TRUE(full.Running());
    // StoppedServer() runs while `full` already holds its port, so the port it gives up cannot be
    // the one the working server listens on.
    Group(G0, GetParam() == FirstGroup::Servfail ? servfail.Entry() : StoppedServer());
    Group(G1, full.Entry());
    EXPECT_THAT(Resolve(new SRVResolver("example.test", &listener)),
                ElementsAre("tcp:pool.example.test:5080"));
    // The group that answered becomes the preferred one.
    EXPECT_EQ(service->get_preferred_server_group(), G1);
}

TEST_P(LocatorSecondGroupTest, HostLookupRetriedOnTheSecondGroup) {
    ServfailServer servfail;
    Dnsmasq dns({"--host-record=proxy.example.test,127.0.10.1"}, kDnsAddress);
    ASSERT_TRUE(dns.Running());
    Group(G0, GetParam() == FirstGroup::Servfail ? servfail.Entry() : StoppedServer());
    Group(G1, dns.Entry());
    // One transport and one address make one hop; the URL names no port, so 5060 is expected.
    core.settings.m_nTransports = 1;
    Locate("sip:proxy.example.test");
    ASSERT_EQ(locator->hops.size(), 1u);
    EXPECT_EQ(locator->hops[0].m_RemoteAddress.to_string(), "127.0.10.1:5060");
    EXPECT_THAT(locator->events, ElementsAre("hop", "finished"));
    EXPECT_EQ(service->get_preferred_server_group(), G1);
    // Shows that the first group really was asked. In the Stopped case this server is in no group
    // and receives nothing.
    if (GetParam() == FirstGroup::Servfail) {
        EXPECT_GT(servfail.Answered(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(FirstGroup, LocatorSecondGroupTest,
                         testing::Values(FirstGroup::Servfail, FirstGroup::Stopped),
                         [](const auto& info) {
                             // Names the cases in the test output, which would otherwise end in /0
                             // and /1.
                             return info.param == FirstGroup::Servfail ? "Servfail" : "Stopped";
                         });

TEST_F(LocatorDnsmasqTest, EveryGroupFailingEndsInDnsFailure) {
    ServfailServer servfail;
    Group(G0, servfail.Entry());
    Group(G1, StoppedServer());
    Locate("sip:proxy.example.test");
    ASSERT_EQ(locator->events.size(), 1u);
    // rfind from position 0 is a prefix test; the text after the colon may vary. The single event
    // also shows that no "finished" accompanies a failure.
    EXPECT_EQ(locator->events[0].rfind("dnsFailure:", 0), 0u) << locator->events[0];
}

// The locator on the process's SIP core: names through the core's DNS
// service, channels through the core, connection events back to the owner.
class LocatorOnCoreTest : public ::testing::Test {
protected:
    LocatorOnCoreTest() {
        SipCoreOptions options;
        options.version = "1.0";
        options.transports = 1;
        options.channels = false;
        // Runs on the dispatcher thread because GetCurrentDispatcher() is evaluated there. The
        // callback hands the core this fixture's lookup service, so servers added to its groups
        // later serve the core's lookups.
        dispatcher.Run([&] {
            InitSipCore(zor::net::IOChannelDispatcher::GetCurrentDispatcher(), options,
                        [this](SipCore& core) { core.SetDnsLookupService(service); });
        });
    }
    ~LocatorOnCoreTest() override {
        dispatcher.Run([this] {
            // The locator uses the core, so it is destroyed first.
            locator.reset();
            DeleteSipCore();
        });
    }
    // Resolves the destination; every hop asks the core for its channel.
    void Locate(const std::string& destination) {
        dispatcher.Run([&] {
            ASSERT_TRUE(url.FromString(destination));
            locator = std::make_unique<RecordingLocator>(&endpoint, &url);
            locator->onHop = [this] {
                bool created = false;
                Hop hop = locator->hops.back();
                // Each hop adds two entries: the result of GetChannel() and then the `created`
                // flag it set. They need separate statements, since the flag is valid only after
                // the call.
                channel.push_back(locator->GetChannel(hop, created));
                channel.push_back(created);
            };
            locator->start();
        });
    }
    // Waits (real time) until the owner heard `event`.
    bool WaitFor(const std::string& event) {
        for (int i = 0; i < 500; ++i) {
            bool seen = false;
            dispatcher.Run([&] {
                seen = std::find(locator->events.begin(), locator->events.end(), event) !=
                       locator->events.end();
            });
            if (seen) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    zor::net::test::SystemResolvConf systemServers;
    zor::net::test::DispatcherThread dispatcher;
    std::shared_ptr<AresLookupService> service = std::make_shared<AresLookupService>();
    FakeEndpointInfo endpoint{1};
    SipURL url;
    std::vector<bool> channel;
    std::unique_ptr<RecordingLocator> locator;
};

TEST_F(LocatorOnCoreTest, ResolvedHopConnectsThroughTheCore) {
    zor::net::test::TestListener peer;
    Dnsmasq dns({"--host-record=proxy.example.test,127.0.0.1"}, kDnsAddress);
    ASSERT_TRUE(dns.Running());
    service->add_to_server_group(G0, dns.Entry());
    // The DNS supplies only the address; the port in the URL leads the hop to this test's
    // listener.
    Locate("sip:proxy.example.test:" + std::to_string(peer.port()));
    ASSERT_TRUE(WaitFor("connected"));
    // A channel being created: the owner waits for the connection event.
    EXPECT_THAT(channel, ElementsAre(true, true));
    EXPECT_THAT(locator->events, ElementsAre("hop", "finished", "connected"));
    // Confirms from the peer's side that a TCP connection arrived, not just that the owner was
    // told so.
    EXPECT_TRUE(peer.Accept());
}

TEST_F(LocatorOnCoreTest, RefusedConnectionReachesTheOwner) {
    zor::net::test::TestListener closed(-1);  // bound, not listening
    // A numeric address needs no lookup, so no DNS server is started or entered in a group.
    Locate("sip:127.0.0.1:" + std::to_string(closed.port()));
    ASSERT_TRUE(WaitFor("connectFailed"));
    // The channel is still created; the refusal comes later, as an event rather than as a failed
    // GetChannel().
    EXPECT_THAT(channel, ElementsAre(true, true));
}

}  // namespace
}  // namespace zor::sip::test
