/*
 * Runs a SipCore on a dispatcher loop, largely against loopback sockets, and checks how it
 * creates, finds, shares and closes its UDP, TCP and TLS channels and who hears of connection
 * events. The fixture sets up the global core without channels, and a test then adds those it
 * needs. Calls into the core go through OnLoop, which runs them on the dispatcher thread and waits
 * for the result. Work that the core puts off to a later turn shows its effect after Advance.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "PeerProcess.h"
#include "SipCorePeer.h"
#include "SipCoreTestSupport.h"
#include "SipFramingHelpers.h"
#include "TcpPeer.h"
#include "UdpPeer.h"
#include "zor/net/SocketHelpers.h"
#include "zor/sip/Locator.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipTCPChannel.h"
#include "zor/sip/SipTLSChannel.h"
#include "zor/sip/SipUDPChannel.h"

using namespace std::chrono_literals;
using zor::net::inet_address;
using zor::sip::Hop;
using zor::sip::test::DeleteSipCore;
using zor::sip::test::FakeResponseHandler;
using zor::sip::test::FromWire;
using zor::sip::test::InitSipCore;
using zor::sip::test::Request;
using zor::sip::test::SipCoreOptions;

namespace {

// Port 0 gives an address whose port is left open, as used for the local end of a hop.
inet_address Loopback(std::uint16_t port) {
    inet_address address = inet_address::from_string("127.0.0.1:0");
    address.port(port);
    return address;
}

// Not from the ephemeral range: a socket bound to port 0 elsewhere could take
// it before the core binds it.
std::uint16_t FreeTcpPort() {
    return zor::sip::test::FreeSipPort();
}

class SipCoreChannels : public zor::net::test::DispatcherFixture {
protected:
    // The core is created on the loop it will run on, and with channels switched off, so that a
    // test can set the transport fields before anything is bound.
    void SetUp() override {
        m_dispatcher->SyncCall([this] {
            SipCoreOptions options;
            options.version = "1.0";
            options.channels = false;
            InitSipCore(m_dispatcher.get(), options);
            m_core = SipCore::g_pCore;
        });
    }
    // One test deletes the core itself and clears the global pointer, so this also runs when no
    // core is left.
    void TearDown() override {
        m_dispatcher->SyncCall([] { DeleteSipCore(); });
    }
    template <class F>
    auto OnLoop(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }
    // The transports to open come from m_nTransports and m_nSecureTransport, so a test sets these
    // first. A false result does not mean that nothing was created: plain channels can remain when
    // the secure server fails.
    bool AddChannels(std::uint16_t port, std::uint16_t securePort) {
        return OnLoop([&] {
            return m_core->addChannels(SipHost(), SipPort(), SipPort(), Loopback(port),
                                       Loopback(securePort), true);
        });
    }
    // An outgoing TCP connection to the listener, connected.
    Hop ConnectedTcpHop(const zor::net::test::TestListener& listener) {
        // The local end is left open; the system picks a port once the connection is made. The
        // caller gets the channel's own hop back, not this one.
        Hop hop(SipTransportType::TCP, listener.address(),
                inet_address::from_string("127.0.0.1:0"));
        bool created = false;
        // Creation succeeds at once while the connection is still being made, so the polling below
        // is needed before the channel can be used.
        EXPECT_TRUE(OnLoop([&] { return m_core->GetChannel(nullptr, hop, created, true); }));
        EXPECT_TRUE(created);
        // Waits up to 500 * 10 ms = 5 s. The sleep is on the test thread, which leaves the loop
        // free to complete the connection. front() relies on this being the core's only TCP
        // channel.
        for (int i = 0; i < 500; ++i) {
            if (OnLoop([&] { return m_core->m_tcpChannels.front()->IsConnected(); })) {
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return OnLoop([&] { return m_core->m_tcpChannels.front()->GetHop(); });
    }

    SipCore* m_core = nullptr;
};

TEST_F(SipCoreChannels, TakenUdpPortCreatesNothing) {
    // Holds a UDP port chosen by the system for the length of the test, so the core's own bind to
    // it must fail.
    zor::net::test::UdpPeer taken(inet_address::from_string("127.0.0.1:0"));
    OnLoop([&] {
        m_core->m_nTransports = 3;
        m_core->m_nSecureTransport = 1;
    });
    EXPECT_FALSE(AddChannels(taken.Address().port(), FreeTcpPort()));
    // A failed UDP channel must stop the plain TCP server too: both transports were asked for, and
    // neither may be left behind.
    EXPECT_TRUE(m_core->m_udpChannels.empty());
    EXPECT_TRUE(m_core->m_tcpServers.empty());
}

TEST_F(SipCoreChannels, FailingTcpServerTakesItsUdpChannelAlong) {
    // TCP and UDP port numbers are separate, so the listener blocks just the TCP server. The UDP
    // channel on the same number could be bound, and must not outlive the server's failure.
    zor::net::test::TestListener taken;
    OnLoop([&] { m_core->m_nTransports = 3; });
    EXPECT_FALSE(AddChannels(taken.port(), FreeTcpPort()));
    EXPECT_TRUE(m_core->m_udpChannels.empty());
    EXPECT_TRUE(m_core->m_tcpServers.empty());
}

TEST_F(SipCoreChannels, FailingSecureServerLeavesThePlainChannels) {
    // This time the taken port is the secure one, while the plain port is free.
    zor::net::test::TestListener taken;
    const std::uint16_t port = FreeTcpPort();
    OnLoop([&] {
        m_core->m_nTransports = 3;
        m_core->m_nSecureTransport = 2;
    });
    EXPECT_FALSE(AddChannels(port, taken.port()));
    // The call returns false, yet the plain pair stays usable, so a caller must not read the
    // result as "no channels".
    EXPECT_EQ(m_core->m_udpChannels.size(), 1U);
    EXPECT_EQ(m_core->m_tcpServers.size(), 1U);
}

TEST_F(SipCoreChannels, ListeningPortsPerTransport) {
    const std::uint16_t port = FreeTcpPort();
    std::uint16_t securePort = FreeTcpPort();
    // Nothing is bound between the two calls, so both can return the same number, and the plain
    // and the secure server would then compete for it.
    if (securePort == port) {
        securePort = static_cast<std::uint16_t>(port + 1);
    }
    OnLoop([&] {
        m_core->m_nTransports = 3;
        m_core->m_nSecureTransport = 1;
    });
    ASSERT_TRUE(AddChannels(port, securePort));
    // The 7 is there to be seen again: a transport without a port must leave the argument as it
    // was.
    SipPort udp, tcp, tls, other(7);
    OnLoop([&] {
        m_core->getSipPort(SipTransportType::UDP, udp);
        m_core->getSipPort(SipTransportType::TCP, tcp);
        m_core->getSipPort(SipTransportType::TLS, tls);
        m_core->getSipPort(SipTransportType::NONE, other);
    });
    EXPECT_EQ(udp.GetPort(), port);
    EXPECT_EQ(tcp.GetPort(), port);
    EXPECT_EQ(tls.GetPort(), securePort);
    EXPECT_EQ(other.GetPort(), 7);
}

TEST_F(SipCoreChannels, UdpChannelLookupByLocalAddress) {
    OnLoop([&] {
        auto socket = std::make_shared<boost::asio::ip::udp::socket>(*m_dispatcher);
        // Not bound: only its hop is looked at.
        m_core->m_udpChannels.push_back(std::make_shared<SipUDPChannel>(
            socket,
            Hop(SipTransportType::UDP, inet_address::from_string("0.0.0.0:0"),
                inet_address::from_string("10.0.0.5:5062")),
            true));
    });
    Hop hop(SipTransportType::UDP, inet_address::from_string("10.0.0.1:5060"),
            inet_address::from_string("10.0.0.5:5060"));
    // Starts as true to show that GetChannel resets it. Although creation is allowed, no UDP
    // channel is made on demand.
    bool created = true;
    EXPECT_FALSE(OnLoop([&] { return m_core->GetChannel(nullptr, hop, created, true); }));
    EXPECT_FALSE(created);
    OnLoop([&] {
        auto socket = std::make_shared<boost::asio::ip::udp::socket>(*m_dispatcher);
        m_core->m_udpChannels.push_front(std::make_shared<SipUDPChannel>(
            socket,
            Hop(SipTransportType::UDP, inet_address::from_string("0.0.0.0:0"),
                inet_address::from_string("0.0.0.0:5060")),
            true));
    });
    EXPECT_TRUE(OnLoop([&] { return m_core->GetChannel(nullptr, hop, created, true); }));
    EXPECT_FALSE(created);
}

// A channel on the wildcard address hears datagrams on every interface; one
// that came in on 127.0.0.2 leaves it serving hops from 127.0.0.1 as before.
TEST_F(SipCoreChannels, AWildcardUdpChannelServesEveryLocalAddressAfterAReceipt) {
    const std::uint16_t port = zor::sip::test::FreeSipPort();
    OnLoop([&] {
        auto socket = std::make_shared<boost::asio::ip::udp::socket>(*m_dispatcher);
        ASSERT_TRUE(zor::net::configure_socket(*socket, AF_INET));
        // This channel needs a really bound socket, because a datagram has to arrive through it.
        ASSERT_TRUE(zor::net::bind(
            *socket, inet_address::from_string("0.0.0.0:" + std::to_string(port)), false));
        m_core->m_udpChannels.push_back(std::make_shared<SipUDPChannel>(
            socket,
            Hop(SipTransportType::UDP, inet_address::from_string("0.0.0.0:0"),
                inet_address::from_string("0.0.0.0:" + std::to_string(port))),
            true));
    });
    zor::net::test::UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    peer.SendTo(inet_address::from_string("127.0.0.2:" + std::to_string(port)),
                "OPTIONS sip:a@127.0.0.2 SIP/2.0\r\n\r\n");
    // The datagram was read once the channel's hop names its interface.
    for (int i = 0; i < 200; ++i) {
        if (OnLoop([&] {
                return m_core->m_udpChannels.front()
                    ->GetHop()
                    .getLocalAddress()
                    .is_address_specified();
            })) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    Hop hop(SipTransportType::UDP, peer.Address(), Loopback(0));
    bool created = true;
    EXPECT_TRUE(OnLoop([&] { return m_core->GetChannel(nullptr, hop, created, true); }));
    const auto request = FromWire<SipRequest>(Request("OPTIONS", "sip:bob@example.com"));
    // Finding the channel is not enough; the request must also leave through it and reach the peer
    // within two seconds.
    EXPECT_TRUE(OnLoop([&] { return m_core->Transmit(hop, request, true); }));
    EXPECT_TRUE(peer.Receive(2000).has_value());
}

TEST_F(SipCoreChannels, ConnectingChannelIsWaitedForNotDoubled) {
    zor::net::test::TestListener listener;
    Hop hop(SipTransportType::TCP, listener.address(), inet_address::from_string("127.0.0.1:0"));
    auto request = FromWire<SipRequest>(Request("OPTIONS", "sip:bob@example.com"));
    // Carries the outcomes out of the loop turn, so that they can be checked on the test thread.
    struct Result {
        bool first, firstCreated, second, secondCreated, sent, thirdWithoutCreate, thirdCreated;
        std::size_t channels;
        bool timerArmed;
    };
    // All in one loop turn: the connection cannot complete in between.
    const Result r = OnLoop([&] {
        Result out{};
        // GetChannel can fill in the local end of the hop it is given, so it works on a copy and
        // Transmit gets the hop unchanged.
        Hop copy = hop;
        out.first = m_core->GetChannel(nullptr, copy, out.firstCreated, true);
        out.second = m_core->GetChannel(nullptr, copy, out.secondCreated, true);
        out.thirdWithoutCreate = m_core->GetChannel(nullptr, copy, out.thirdCreated, false);
        out.sent = m_core->Transmit(hop, request, true);
        out.channels = m_core->m_tcpChannels.size();
        out.timerArmed = m_core->m_pFatalNetworkErrorTimer != nullptr;
        return out;
    });
    EXPECT_TRUE(r.first && r.firstCreated);
    // The created flag is set here as well, although no second channel was made: it tells the
    // caller that the connection is still to come and must be waited for.
    EXPECT_TRUE(r.second && r.secondCreated);
    EXPECT_TRUE(r.thirdWithoutCreate && r.thirdCreated);
    // Sending before the connection stands is refused, but it is not a network failure, so the
    // fatal error timer must stay unset.
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(r.channels, 1U);
    EXPECT_FALSE(r.timerArmed);
}

TEST_F(SipCoreChannels, ConnectedChannelGivesItsLocalEnd) {
    zor::net::test::TestListener listener;
    const Hop channelHop = ConnectedTcpHop(listener);
    ASSERT_TRUE(channelHop.getLocalAddress().is_port_specified());
    // Knows just the remote end. With creation switched off, a match must come from the existing
    // connection, whose local address is then written into this hop.
    Hop hop(SipTransportType::TCP, listener.address(), inet_address::from_string("0.0.0.0:0"));
    bool created = true;
    EXPECT_TRUE(OnLoop([&] { return m_core->GetChannel(nullptr, hop, created, false); }));
    EXPECT_FALSE(created);
    EXPECT_EQ(hop.getLocalAddress(), channelHop.getLocalAddress());
    EXPECT_EQ(OnLoop([&] { return m_core->m_tcpChannels.size(); }), 1U);

    // Without a channel and without creation: a warning and false.
    Hop elsewhere(SipTransportType::TCP, inet_address::from_string("127.0.0.1:9"),
                  inet_address::from_string("0.0.0.0:0"));
    // Opened after the successful lookup, so the one warning counted belongs to the failed one.
    zor::net::test::LogCapture log("sip.core", zor::log::Priority::Warn);
    EXPECT_FALSE(OnLoop([&] { return m_core->GetChannel(nullptr, elsewhere, created, false); }));
    EXPECT_EQ(log.Count("GetChannel: Couldn't find any existing TCP channel that we can use"), 1U);
}

TEST_F(SipCoreChannels, UnusedConnectionClosesOnTheNextTurnUnlessKeptAlive) {
    zor::net::test::TestListener listener;
    const Hop hop = ConnectedTcpHop(listener);
    // The two handlers stand for requests in progress on the connection; it counts as used while
    // one of them is registered.
    FakeResponseHandler a(nullptr, "a", false, hop);
    FakeResponseHandler b(nullptr, "b", false, hop);
    OnLoop([&] {
        m_core->AddClientTransaction(&a);
        m_core->AddClientTransaction(&b);
        // With b still registered the connection has a user and must survive the next turn.
        m_core->RemoveClientTransaction(&a);
    });
    Advance(1ms);
    EXPECT_EQ(OnLoop([&] { return m_core->m_tcpChannels.size(); }), 1U);

    OnLoop([&] {
        // Keep-alive is switched on before the last user leaves. In the other order the cleanup
        // would be asked for while nothing protected the connection.
        m_core->enableKeepAlive(hop, true, 0);
        m_core->RemoveClientTransaction(&b);
    });
    Advance(1ms);
    EXPECT_TRUE(OnLoop([&] { return m_core->IsEnabledKeepAlive(hop); }));
    EXPECT_EQ(OnLoop([&] { return m_core->m_tcpChannels.size(); }), 1U);

    OnLoop([&] {
        m_core->enableKeepAlive(hop, false, 0);
        // No transaction leaves at this point, so the check for an unused connection has to be
        // requested. It closes the channel on the next turn, not inside this call.
        m_core->DispatchCleanupChannelCommand(hop);
    });
    Advance(1ms);
    EXPECT_EQ(OnLoop([&] { return m_core->m_tcpChannels.size(); }), 0U);
}

// A connection that was lost or ended reaches the client transactions sent
// on it, also where no locator waits (a request on a connection that
// already existed): each transaction on that hop hears of it, one on
// another connection does not.
TEST_F(SipCoreChannels, AConnectionsEndReachesTheClientTransactionsOnItsHop) {
    // The two hops share the remote end and differ in the local port, 40000 against 40001.
    // Comparing the remote end alone would wrongly tell the third transaction as well.
    const Hop gone(SipTransportType::TCP, inet_address::from_string("10.0.0.1:5060"),
                   inet_address::from_string("10.0.0.2:40000"));
    const Hop kept(SipTransportType::TCP, inet_address::from_string("10.0.0.1:5060"),
                   inet_address::from_string("10.0.0.2:40001"));
    // A lost connection and an ended one come in through different core methods, but must reach
    // the transactions in the same way.
    for (const bool lost : {true, false}) {
        SCOPED_TRACE(lost ? "lost" : "ended");
        FakeResponseHandler a(nullptr, "a", false, gone);
        FakeResponseHandler b(nullptr, "b", false, gone);
        FakeResponseHandler other(nullptr, "other", false, kept);
        OnLoop([&] {
            m_core->AddClientTransaction(&a);
            m_core->AddClientTransaction(&b);
            m_core->AddClientTransaction(&other);
            if (lost) {
                m_core->onDisconnected(gone);
            } else {
                m_core->onConnectionEnded(gone);
            }
        });
        for (const FakeResponseHandler* onGone : {&a, &b}) {
            // One notification per transaction: a second one for the same loss would be wrong too.
            ASSERT_EQ(onGone->disconnected.size(), 1u);
            EXPECT_EQ(onGone->disconnected[0].toString(), gone.toString());
        }
        EXPECT_TRUE(other.disconnected.empty());
        OnLoop([&] {
            // The core holds plain pointers to these local objects, so they must be taken out
            // before the pass ends.
            m_core->RemoveClientTransaction(&a);
            m_core->RemoveClientTransaction(&b);
            m_core->RemoveClientTransaction(&other);
        });
    }
}

TEST_F(SipCoreChannels, TlsHopsOfOneTurnShareOneCleanupPass) {
    zor::net::test::LogCapture timerLog("CleanupTlsChannelTimer", zor::log::Priority::Trace);
    zor::net::test::LogCapture coreLog("sip.core", zor::log::Priority::Debug);
    OnLoop([&] {
        for (int i = 0; i < 10; ++i) {
            // Ports 6000 to 6009 make ten different hops, so none can be merged with another as a
            // duplicate.
            inet_address remote = inet_address::from_string("10.0.0.1:0");
            remote.port(static_cast<std::uint16_t>(6000 + i));
            m_core->DispatchCleanupTlsChannelCommand(
                Hop(SipTransportType::TLS, remote, inet_address::from_string("10.0.0.2:0")));
        }
        // Not TLS: ignored.
        m_core->DispatchCleanupTlsChannelCommand(Hop());
    });
    Advance(1ms);
    // A single message with size 10 shows that one timer run handled the whole batch; a timer for
    // each hop would have logged ten messages. The hop that is not TLS is missing from the count.
    EXPECT_EQ(timerLog.Messages(), std::vector<std::string>{"hopsSize = 10"});
    EXPECT_EQ(coreLog.Count("Cleaning TLS channel, no one is using it"), 10U);
}

// One row of the table: the server mode, the header line placed in the registrar's answer, and the
// ping interval expected from both.
struct KeepAliveCase {
    const char* name;
    int lyncMode;
    const char* header;
    unsigned interval;  // 0: a random one of 30000 to 60000 ms
};

class SipCoreKeepAlive : public SipCoreChannels,
                         public ::testing::WithParamInterface<KeepAliveCase> {};

TEST_P(SipCoreKeepAlive, IntervalFromTheRegistrarsHeaderInLyncMode) {
    zor::net::test::TestListener listener;
    const Hop hop = ConnectedTcpHop(listener);
    FakeResponseHandler client(nullptr, "c", true, hop);
    // The header under test is inserted as a complete line with its own line end, so it must close
    // with CRLF to keep the To header apart.
    auto response = FromWire<SipResponse>(
        std::string("SIP/2.0 200 OK\r\nVia: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bKa\r\n") +
        GetParam().header +
        "To: <sip:bob@example.com>;tag=x\r\nFrom: <sip:bob@example.com>;tag=y\r\n"
        "Call-ID: c1\r\nCSeq: 1 REGISTER\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(response);
    const unsigned remaining = OnLoop([&] {
        m_core->m_nLyncServerMode = GetParam().lyncMode;
        // enableKeepAlive gets a response and no hop, so a transaction on that hop is registered
        // before the call to tie the answer to its connection.
        m_core->AddClientTransaction(&client);
        m_core->enableKeepAlive(response, true);
        // The last user leaves after keep-alive is on, so the connection stays open for the checks
        // below.
        m_core->RemoveClientTransaction(&client);
        // Read in the same turn that set the timer, so no time has passed and the value is the
        // full interval.
        return m_core->m_tcpChannels.front()->PingTimerRemaining();
    });
    EXPECT_TRUE(OnLoop([&] { return m_core->IsEnabledKeepAlive(hop); }));
    if (GetParam().interval != 0) {
        EXPECT_EQ(remaining, GetParam().interval);
    } else {
        EXPECT_GE(remaining, 30000U);
        EXPECT_LE(remaining, 60000U);
    }
}

// Only the first case takes its interval from the header: 300 s is 300000 ms, and two thirds of
// that is 200000. A timeout of 0, the role UAC, or a server mode of 0 each lead to the random
// interval instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, SipCoreKeepAlive,
    ::testing::Values(
        KeepAliveCase{"lync_uas", 1, "ms-keep-alive: UAS; tcp=yes; hop-hop=yes; timeout=300\r\n",
                      200000},
        KeepAliveCase{"lync_timeout_0", 1, "ms-keep-alive: UAS; tcp=yes; timeout=0\r\n", 0},
        KeepAliveCase{"lync_uac", 1, "ms-keep-alive: UAC; tcp=yes; timeout=300\r\n", 0},
        KeepAliveCase{"not_lync", 0, "ms-keep-alive: UAS; tcp=yes; timeout=300\r\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A locator owner that records the connection events the core forwards.
class RecordingLocator : public zor::sip::Locator {
public:
    // Works without an owner or other collaborators, because the test sets the current hop by hand
    // and starts no lookup.
    RecordingLocator() : Locator(nullptr, nullptr) {}
    void onMoreHops() override {}
    void onLocatorFinished() override {}
    void onDNSFailure(zor::net::dns::LookupError) override {}
    bool doesBestEffortTLSUseDefaultTCPPort() const override { return false; }
    // The whole hop goes into the text, local end included, so a comparison also shows which
    // connection was meant.
    void onConnected(const Hop& hop) override { events.push_back("connected " + hop.toString()); }
    void onConnectFailed(const Hop& hop) override { events.push_back("failed " + hop.toString()); }
    void onDisconnected(const Hop& hop) override {
        events.push_back("disconnected " + hop.toString());
    }
    std::vector<std::string> events;
};

TEST_F(SipCoreChannels, ConnectionEventsReachTheMatchingLocatorsOnly) {
    // A locator waiting for a connection knows only the remote end.
    Hop waiting;
    waiting.setTransport(SipTransportType::TCP);
    const inet_address remote = inet_address::from_string("10.0.0.1:5060");
    waiting.setRemote(SipHost(remote), SipPort(), remote);
    Hop other = waiting;
    const inet_address otherRemote = inet_address::from_string("10.0.0.7:5060");
    other.setRemote(SipHost(otherRemote), SipPort(), otherRemote);
    // The hop of the finished connection has a local end that the waiting locator could not know,
    // so the match has to rest on the remote end.
    Hop connected(SipTransportType::TCP, inet_address::from_string("10.0.0.1:5060"),
                  inet_address::from_string("10.0.0.2:40000"));
    // Takes over the complete remote part of the waiting hop, host as well as address, so that the
    // two differ in the local end alone.
    connected.setRemote(waiting);
    RecordingLocator a, b;
    zor::net::test::LogCapture log("sip.core", zor::log::Priority::Debug);
    OnLoop([&] {
        a.UpdateCurrentHop(waiting);
        b.UpdateCurrentHop(other);
        m_core->AddClientLocator(&a);
        m_core->AddClientLocator(&b);
        // A null locator is ignored, which the size of 2 confirms.
        m_core->AddClientLocator(nullptr);
        EXPECT_EQ(m_core->m_clientLocators.size(), 2U);
        m_core->onConnected(connected);
        m_core->onConnectFailed(other);
        m_core->onDisconnected(Hop(SipTransportType::TCP, inet_address::from_string("10.0.0.9:1"),
                                   inet_address::from_string("0.0.0.0:0")));
    });
    // The connected hop became the locator's current hop, local end included.
    ASSERT_TRUE(a.getCurrentHop());
    EXPECT_EQ(*a.getCurrentHop(), connected);
    EXPECT_EQ(a.events, std::vector<std::string>{"connected " + connected.toString()});
    EXPECT_EQ(b.events, std::vector<std::string>{"failed " + other.toString()});
    EXPECT_EQ(log.Count("SipCore::onConnected : matchingLocators is empty."), 0U);

    OnLoop([&] {
        m_core->RemoveClientLocator(&a);
        // The same event again, now with nobody to receive it: a is gone from the list and b waits
        // for a different remote end. The core just logs this.
        m_core->onConnected(connected);
    });
    EXPECT_EQ(a.events.size(), 1U);
    EXPECT_EQ(log.Count("SipCore::onConnected : matchingLocators is empty."), 1U);
    // The core stops what is left when it goes; the locators stay alive.
    OnLoop([&] {
        // Deleted while b is still registered, to show that the core stops a remaining locator
        // without destroying it. Clearing the global keeps TearDown from meeting a stale pointer.
        delete SipCore::g_pCore;
        SipCore::g_pCore = nullptr;
    });
    EXPECT_FALSE(b.isActive());
}

}  // namespace
