/*
 * Runs the UDP receive and transmit filters over real loopback sockets against a peer socket, with
 * a simulated clock that tests move by calling Advance. SetUp attaches both filters to one packet
 * socket, so they share one local port. A hang-up on that socket closes the transmitter's gate;
 * the gate reopens after one second, and once the reopenings are used up it stays closed and the
 * listener gets NetworkFailure. Filters are attached and detached on the dispatcher, so tests wrap
 * such steps in SyncCall.
 */
#include "zor/medialib/transport/UdpSocketFilters.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "FakeFlowController.h"
#include "LogCapture.h"
#include "TransportTestSupport.h"
#include "UdpPeer.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/net/EngineClock.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using zor::net::ConnectionDesc;
using zor::net::inet_address;
using zor::net::test::UdpPeer;
using udp_socket = boost::asio::ip::udp::socket;

struct ErrorsSeen : ErrorListener {
    void OnMediaLibError(const Error& error) override { errors.push_back(error); }
    std::vector<Error> errors;
};

class UdpSocketFiltersTest : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        m_io = MakeIO("rtp4");
        m_dispatcher->SyncCall([&] {
            m_rx.SetUDPPacketIO(m_io.get());
            m_tx.SetUDPPacketIO(m_io.get());
            m_tx.SubscribeToErrors(&m_errors);
            m_rx.output().connect(&m_sink.input());
        });
        m_local = m_io->getLocalIPv4Address();
    }
    // The filters were given a raw pointer to the packet socket, so they are detached before m_io
    // is destroyed, on the dispatcher like the attaching.
    void TearDown() override {
        m_dispatcher->SyncCall([&] {
            m_rx.SetUDPPacketIO(nullptr);
            m_tx.SetUDPPacketIO(nullptr);
            m_other.reset();
            m_io.reset();
            m_sockets.clear();
        });
    }

    // Binds to port 0, so the system picks a free port and tests running side by side do not
    // collide; SetUp reads the real port back afterwards. The socket is also kept in m_sockets,
    // which lets a test close it underneath the channel that uses it.
    std::unique_ptr<zor::net::UdpPacketIO> MakeIO(const std::string& name) {
        const inet_address local = inet_address::from_string("127.0.0.1:0");
        auto socket = std::make_shared<udp_socket>(*m_dispatcher);
        EXPECT_TRUE(
            zor::net::configure_socket(*socket, static_cast<std::uint16_t>(local.family())));
        EXPECT_TRUE(zor::net::bind(*socket, local, false));
        m_sockets.push_back(socket);
        return m_dispatcher->SyncCall([&] {
            auto channel = std::make_unique<zor::net::UdpIOChannel>(
                name, socket, static_cast<std::uint16_t>(local.family()), 65535);
            return std::make_unique<zor::net::UdpPacketIO>(std::move(channel), nullptr,
                                                           m_dispatcher.get());
        });
    }

    ConnectionDesc ToPeer(bool unthrottled = false) const {
        ConnectionDesc d =
            zor::net::make_connection_desc(zor::net::ITT_UDP, m_local, m_peer.Address());
        d.unthrottled = unthrottled;
        return d;
    }
    Error Send(const std::string& bytes, const ConnectionDesc& desc) {
        std::string copy = bytes;
        return m_tx.OnData(&m_tx.input(), copy.data(), copy.size(), desc);
    }
    // Raises the hang-up by hand while the socket itself stays healthy, so sending works again as
    // soon as the gate reopens.
    void Hangup(zor::net::UdpPacketIO& io) {
        m_dispatcher->SyncCall([&] { io.raiseOnHangup(io.GetIPv4Channel()); });
    }
    bool GateOpen() { return m_tx.gate()->open.load(); }
    // Stops at the first receive that yields nothing, so a lost datagram gives a shorter list and
    // a failed comparison instead of an endless loop.
    std::vector<std::string> PeerReceives(std::size_t count) {
        std::vector<std::string> got;
        while (got.size() < count) {
            const auto d = m_peer.Receive(5000);
            if (!d) {
                break;
            }
            got.push_back(d->bytes);
        }
        return got;
    }

    std::vector<std::shared_ptr<udp_socket>> m_sockets;
    std::unique_ptr<zor::net::UdpPacketIO> m_io;
    std::unique_ptr<zor::net::UdpPacketIO> m_other;
    inet_address m_local;
    UdpPeer m_peer{inet_address::from_string("127.0.0.1:0")};
    UdpPacketReceiver m_rx{"graph RTP"};
    UdpPacketTransmitter m_tx{"graph RTP"};
    test::ReceivedSink m_sink;
    ErrorsSeen m_errors;
};

TEST_F(UdpSocketFiltersTest, LoopbackDatagramsGoOutAndComeInStamped) {
    EXPECT_EQ(Send("to peer", ToPeer()), Error::Success);
    const auto out = m_peer.Receive(5000);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->bytes, "to peer");
    EXPECT_EQ(out->from, m_local);

    m_peer.SendTo(m_local, "from peer");
    ASSERT_TRUE(m_sink.WaitFor(1));
    const test::Datagram got = m_sink.Got()[0];
    EXPECT_EQ(got.bytes, "from peer");
    EXPECT_EQ(got.desc.transport, zor::net::ITT_UDP);
    EXPECT_EQ(got.desc.remote, m_peer.Address());
    EXPECT_EQ(got.desc.local.port(), m_local.port());
    // The simulated clock stands still: the stamp is its now.
    EXPECT_EQ(got.info.receive_time, zor::net::SteadyNow());
    EXPECT_FALSE(got.info.retransmitted);
}

// Each case starts from an acceptable description and spoils one thing. The length 65536 is one
// byte over what the filter takes, and the buffer is really that long; 65535 is still accepted, as
// the next test shows.
TEST_F(UdpSocketFiltersTest, RefusedArgumentsSendNothing) {
    struct Case {
        const char* name;
        void (*change)(ConnectionDesc&);
        bool nullPin;
        bool nullData;
        std::size_t length;
        Error result;
    };
    const Case cases[] = {
        {"TCP transport", [](ConnectionDesc& d) { d.transport = zor::net::ITT_TCP_ACTIVE; }, false,
         false, 10, Error::NoDestination},
        {"remote without port", [](ConnectionDesc& d) { d.remote.port(0); }, false, false, 10,
         Error::NoDestination},
        {"no pin", [](ConnectionDesc&) {}, true, false, 10, Error::InvalidDestination},
        {"no data", [](ConnectionDesc&) {}, false, true, 10, Error::InvalidDestination},
        {"65536 bytes", [](ConnectionDesc&) {}, false, false, 65536, Error::InvalidDestination},
    };
    zor::net::test::LogCapture log("medialib.udp_tx");
    std::string bytes(65536, 'x');
    for (const Case& c : cases) {
        ConnectionDesc d = ToPeer(true);
        c.change(d);
        EXPECT_EQ(m_tx.OnData(c.nullPin ? nullptr : &m_tx.input(),
                              c.nullData ? nullptr : bytes.data(), c.length, d),
                  c.result)
            << c.name;
    }
    EXPECT_EQ(log.Messages(zor::log::Priority::Error).at(0),
              "invalid transport or destination for outgoing data TCP-ACT " + m_local.to_string() +
                  " -> " + m_peer.Address().to_string());
    // Nothing went before the marker that follows on the same socket.
    EXPECT_EQ(Send("marker", ToPeer()), Error::Success);
    EXPECT_EQ(PeerReceives(1), std::vector<std::string>{"marker"});

    m_dispatcher->SyncCall([&] { m_tx.SetUDPPacketIO(nullptr); });
    EXPECT_EQ(Send("x", ToPeer()), Error::NotCarriedOut);
    EXPECT_EQ(log.Count("How to send to UDP " + m_peer.Address().to_string() + "?"), 1u);
}

// A datagram no socket can send (65535 bytes over IPv4) is handed on, dropped
// by the socket layer and released from the flow controller; the gate stays
// open and the next datagram goes.
TEST_F(UdpSocketFiltersTest, APerDatagramSendErrorNeitherClosesTheGateNorKeepsItCounted) {
    // The filter lets 65535 bytes through, but the IPv4 and UDP headers take 28 of the 65535 bytes
    // a packet can hold, leaving 65507, so the failure comes from the socket. The controller must
    // see both datagrams finished, with two sent calls and nothing pending; otherwise the dropped
    // one would stay counted.
    auto controller = std::make_shared<zor::net::test::FakeFlowController>();
    m_dispatcher->SyncCall([&] { m_io->GetIPv4Channel()->set_flow_controller(controller); });
    EXPECT_EQ(Send(std::string(65535, 'b'), ToPeer()), Error::Success);
    EXPECT_EQ(Send("after", ToPeer()), Error::Success);
    EXPECT_EQ(PeerReceives(1), std::vector<std::string>{"after"});
    Settle();
    EXPECT_EQ(controller->pending(), 0);
    EXPECT_EQ(controller->sent_calls(), 2u);
    EXPECT_EQ(m_io->GetIPv4Channel()->dropped_datagrams(), 1u);
    EXPECT_TRUE(GateOpen());
    EXPECT_TRUE(m_errors.errors.empty());
}

// Each hang-up closes the gate for 1000 ms and uses up one reopening, so after round i there are
// kReopenings - i left, and after the last round none. The next hang-up has no reopening to spend:
// it reports NetworkFailure and the gate is still closed ten seconds later. A further one reports
// again, which makes kReopenings + 2 hang-ups in the log.
TEST_F(UdpSocketFiltersTest, ThirtyReopeningsThenClosedForGoodWithNetworkFailure) {
    zor::net::test::LogCapture log("medialib.udp_tx");
    for (int i = 1; i <= OutputGate::kReopenings; ++i) {
        Hangup(*m_io);
        ASSERT_FALSE(GateOpen()) << "hang-up " << i;
        if (i == 1) {
            // A throttled datagram that meets the closed gate is dropped, not queued, although
            // Send returns Success; the unthrottled one goes past the gate. The peer therefore
            // gets "bypass" and "reopened" but not "blocked".
            EXPECT_EQ(Send("blocked", ToPeer()), Error::Success);
            EXPECT_EQ(Send("bypass", ToPeer(true)), Error::Success);
        }
        Advance(999ms);
        ASSERT_FALSE(GateOpen()) << "hang-up " << i;
        Advance(1ms);
        ASSERT_TRUE(GateOpen()) << "hang-up " << i;
        if (i == 1) {
            EXPECT_EQ(Send("reopened", ToPeer()), Error::Success);
            EXPECT_EQ(PeerReceives(2), (std::vector<std::string>{"bypass", "reopened"}));
        }
        EXPECT_EQ(m_tx.gate()->remaining_reopens.load(), OutputGate::kReopenings - i);
    }
    EXPECT_TRUE(m_errors.errors.empty());
    EXPECT_EQ(log.Count("Blocking transmission for channel[rtp4]"),
              static_cast<std::size_t>(OutputGate::kReopenings));
    EXPECT_EQ(log.Count("Packet " + m_local.to_string() + " -> " + m_peer.Address().to_string() +
                        " is blocked"),
              1u);

    Hangup(*m_io);
    EXPECT_EQ(m_errors.errors, std::vector<Error>{Error::NetworkFailure});
    Advance(10s);
    EXPECT_FALSE(GateOpen());
    Hangup(*m_io);
    EXPECT_EQ(m_errors.errors.size(), 2u);
    EXPECT_EQ(log.Count("graph RTP[rtp4] received an hangup"),
              static_cast<std::size_t>(OutputGate::kReopenings + 2));

    // Re-attaching starts with a fresh gate.
    m_dispatcher->SyncCall([&] {
        m_tx.SetUDPPacketIO(nullptr);
        m_tx.SetUDPPacketIO(m_io.get());
    });
    EXPECT_TRUE(GateOpen());
    EXPECT_EQ(m_tx.gate()->remaining_reopens.load(), OutputGate::kReopenings);
    EXPECT_EQ(Send("fresh", ToPeer()), Error::Success);
    EXPECT_EQ(PeerReceives(1), std::vector<std::string>{"fresh"});
}

// The hang-up arrives through m_io but names the channel of m_other. The gate belongs to the
// transmitter's own channel, so a foreign one leaves a log line and the gate open.
TEST_F(UdpSocketFiltersTest, AHangupOfAnotherPacketSocketOnlyLogs) {
    m_other = MakeIO("other");
    zor::net::test::LogCapture log("medialib.udp_tx");
    m_dispatcher->SyncCall([&] { m_io->raiseOnHangup(m_other->GetIPv4Channel()); });
    EXPECT_TRUE(GateOpen());
    EXPECT_EQ(log.Count("graph RTP[rtp4] received an hangup"), 1u);
    EXPECT_EQ(log.Count("Blocking transmission for channel[other]"), 0u);
}

// The socket closed under the channel: the next write reports it, the gate
// closes, and what passes the gate is then dropped at once.
TEST_F(UdpSocketFiltersTest, AClosedSocketClosesTheGate) {
    struct Waiter : zor::net::UDPIOExceptionHandler {
        void OnHangup(zor::net::RTPacketIO*, zor::net::UdpIOChannel*) override {
            // A promise can be set once and a second set_value throws, so a repeated hang-up is
            // ignored.
            if (!done) {
                done = true;
                hung.set_value();
            }
        }
        bool done = false;
        std::promise<void> hung;
    } waiter;
    zor::net::test::LogCapture log("medialib.udp_tx");
    m_dispatcher->SyncCall([&] {
        m_io->Attach(static_cast<zor::net::UDPIOExceptionHandler*>(&waiter));
        m_sockets[0]->close();
    });
    // Success here means that the datagram was handed on; the failed write comes back later as a
    // hang-up, which waiter catches.
    EXPECT_EQ(Send("into a closed socket", ToPeer()), Error::Success);
    // Waits in real time, as the failure comes from a real socket. The simulated clock is not
    // advanced, so the one-second reopening does not come due and the gate is still closed below.
    ASSERT_EQ(waiter.hung.get_future().wait_for(10s), std::future_status::ready);
    Settle();
    m_dispatcher->SyncCall(
        [&] { m_io->Detach(static_cast<zor::net::UDPIOExceptionHandler*>(&waiter)); });
    ASSERT_FALSE(GateOpen());
    EXPECT_EQ(log.Count("Blocking transmission for channel[rtp4]"), 1u);
    EXPECT_EQ(Send("held", ToPeer()), Error::Success);
    // Passing the gate brings the datagram to the closed socket, where it is refused at once; the
    // throttled one above was dropped at the gate and reported as Success.
    EXPECT_EQ(Send("unthrottled", ToPeer(true)), Error::DatagramDropped);
}

}  // namespace
}  // namespace zor::medialib
