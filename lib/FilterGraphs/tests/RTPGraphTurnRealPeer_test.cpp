// Relayed candidates from coturn on 127.0.0.1 through the graphs' TURN
// receivers: real sockets, real time, bounded waits.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FilterGraphs/TcpRtpGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "IceTestDoubles.h"
#include "LoopbackNetworking.h"
#include "LoopbackSockets.h"
#include "PeerProcess.h"
#include "TestFiles.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/transport/TurnFilter.h"
#include "zor/medialib/turn/Allocation.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/UdpPacketIO.h"

namespace FilterGraphs {
namespace {

using namespace std::chrono_literals;
using zor::net::inet_address;

// Only the IP of this value counts. The test below expects IsSameIpAddress to match it against a
// relayed address whose port it requires to be nonzero.
const inet_address kLoopback = inet_address::from_string("127.0.0.1:0");

// Gives each test a coturn of its own, on a port picked at run time. Members are destroyed in
// reverse order, so the dispatchers go before the server, and the server before the directory that
// holds its logs and pid file.
class RTPGraphTurnRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests can rely on m_coturn
        // being set.
        if (!zor::sip::test::HaveProgram("turnserver")) {
            GTEST_SKIP() << "coturn not installed";
        }
        // The port is chosen before coturn binds it, so another process can take it in between.
        // That one failure is retried with a new port, at most three times.
        for (int attempt = 0; attempt < 3 && !m_coturn; ++attempt) {
            m_port = zor::sip::test::FreeSipPort();
            auto process = std::make_unique<zor::sip::test::PeerProcess>(
                std::vector<std::string>{"turnserver", "-n", "--no-cli", "--allow-loopback-peers",
                                         "--lt-cred-mech", "--user=u:p", "--realm=test",
                                         "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1", "-p",
                                         std::to_string(m_port), "--no-tls", "--no-dtls",
                                         "--max-allocate-lifetime=6", "--log-file=stdout",
                                         "--pidfile=" + m_dir.Path("turnserver.pid")},
                20, m_dir.Path("coturn.txt"), m_dir.Path("coturn.err"));
            // The process is kept only once its UDP port is seen to listen. Otherwise it is
            // destroyed at the end of this pass, before the next port is tried.
            if (process->WaitListening(SOCK_DGRAM, m_port, 10s)) {
                m_coturn = std::move(process);
            } else {
                // Any end other than a taken port fails the setup at once and prints the server's
                // output, as a retry would only hide a bad option or a broken install.
                ASSERT_TRUE(process->EndedOnTakenPort())
                    << zor::test::ReadWholeFile(m_dir.Path("coturn.txt"));
            }
        }
        // Still null here when all three ports were taken.
        ASSERT_TRUE(m_coturn);
    }

    // Describes the one coturn as a relay list. A port of 0 leaves that transport out:
    // Relays(true, false) yields udpPort = m_port and tcpPort = 0. The address itself carries port
    // 0, since the ports travel in their own fields.
    std::shared_ptr<const zor::fwt::MediaRelayInfoList> Relays(bool udp, bool tcp) const {
        zor::fwt::MediaRelayInfo relay;
        relay.type = zor::fwt::MEDIA_RELAY_TURN;
        relay.hostName = "localhost";
        relay.udpPort = udp ? m_port : 0;
        relay.tcpPort = tcp ? m_port : 0;
        relay.username = "u";
        relay.password = "p";
        relay.addresses = {inet_address::from_string("127.0.0.1:0")};
        return std::make_shared<zor::fwt::MediaRelayInfoList>(
            std::vector<zor::fwt::MediaRelayInfo>{relay});
    }

    // The relayed candidates of a completed query as (component, transport).
    static std::vector<std::pair<int, int>> Relayed(test::RecordingIceOwner& owner) {
        // The owner's candidates are filled from another thread, so they are read under its mutex.
        // Their order is kept for the caller to compare.
        std::lock_guard lock(owner.mutex);
        std::vector<std::pair<int, int>> out;
        for (const zor::fwt::IceCandidate& c : owner.candidates) {
            if (c.type == zor::fwt::ICE_RELAY_CANDIDATE) {
                // A wrong address is reported but does not end the loop, so the candidate still
                // counts in the result.
                EXPECT_TRUE(
                    zor::fwt::IsSameIpAddress(c.address, inet_address::from_string("127.0.0.1:0")))
                    << c.address.to_string();
                out.emplace_back(c.component, c.transportType);
            }
        }
        return out;
    }

    test::ScopedLoopbackNetworking m_networking;
    zor::test::TempDir m_dir;
    std::unique_ptr<zor::sip::test::PeerProcess> m_coturn;
    std::uint16_t m_port = 0;
    std::shared_ptr<zor::net::IOChannelDispatcher> m_graphs =
        zor::net::IOChannelDispatcher::Create("graphs", zor::base::Thread::Normal);
    std::unique_ptr<zor::net::IOChannelDispatcher> m_calls =
        zor::net::IOChannelDispatcher::Create("calls", zor::base::Thread::Normal);
};

TEST_F(RTPGraphTurnRealPeer, UdpGraphAllocatesARelayPerComponentThroughItsSockets) {
    // Each pass builds its own sockets, graph, owner and query, so nothing gathered with rtcp-mux
    // reaches the second pass. Both share the one coturn.
    for (const bool mux : {true, false}) {
        SCOPED_TRACE(mux ? "rtcp-mux" : "RTCP port of its own");
        auto sockets = test::BindLoopbackRtpPair(m_graphs, "turn", mux);
        UdpRtpGraph graph("udp.audio", zor::medialib::MEDIA_STREAM_AUDIO, 0);
        ASSERT_EQ(graph.ConnectChannels(sockets.rtp, sockets.rtcp, m_graphs), Error::Success);
        auto owner = test::MakeIceOwner(*m_calls, std::make_shared<test::IceTestStream>(
                                                      zor::medialib::MEDIA_STREAM_AUDIO, mux));
        // The stream's host candidates come first, as in a call.
        auto query =
            std::make_unique<zor::fwt::IceCandidateQueryHandler>(owner, Relays(true, false));
        const auto host = [](zor::fwt::IceComponentType component, const inet_address& address) {
            zor::fwt::IceCandidate c;
            c.component = component;
            c.transportType = zor::net::ITT_UDP;
            c.type = zor::fwt::ICE_HOST_CANDIDATE;
            c.address = zor::fwt::IceInetAddress(address, false);
            c.baseAddress = c.address;
            return c;
        };
        query->AddCandidate(host(zor::fwt::ICE_RTP, sockets.RtpAddress()));
        if (!mux) {
            query->AddCandidate(host(zor::fwt::ICE_RTCP, sockets.RtcpAddress()));
        }
        // The query moves into the graph and gathering goes on in the background; the owner's
        // query count reaching 1 marks its end.
        graph.ObtainStunTurnCandidates(std::move(query));
        ASSERT_TRUE(owner->WaitFor([&] { return owner->queries == 1; }, 30s))
            << zor::test::ReadWholeFile(m_dir.Path("coturn.txt"));
        {
            std::lock_guard lock(owner->mutex);
            EXPECT_EQ(owner->queryResult, zor::fwt::ICE_SUCCEEDED);
        }
        // Each component's allocation holds a relayed address on 127.0.0.1,
        // the IP of the host and of the mapped address coturn reports: the
        // mapped one adds nothing to the host, the relayed one is kept (one
        // side relayed through coturn works on loopback).
        std::vector<std::pair<int, int>> kept;
        {
            std::lock_guard lock(owner->mutex);
            for (const zor::fwt::IceCandidate& c : owner->candidates) {
                EXPECT_EQ(c.transportType, zor::net::ITT_UDP);
                EXPECT_TRUE(zor::fwt::IsSameIpAddress(c.address, kLoopback));
                kept.emplace_back(c.component, c.type);
            }
        }
        // Pairs of component and candidate type. With rtcp-mux two remain, host and relay of
        // component 1; without it component 2 adds the same two, four in all. Both lists are
        // sorted because the order of arrival is not part of the check.
        std::vector<std::pair<int, int>> expected = {{1, zor::fwt::ICE_HOST_CANDIDATE}};
        if (!mux) {
            expected.emplace_back(2, zor::fwt::ICE_HOST_CANDIDATE);
        }
        expected.emplace_back(1, zor::fwt::ICE_RELAY_CANDIDATE);
        if (!mux) {
            expected.emplace_back(2, zor::fwt::ICE_RELAY_CANDIDATE);
        }
        std::sort(kept.begin(), kept.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected);
        for (zor::medialib::TURNFilterRx* rx : {&graph.turn_rtp_rx(), &graph.turn_rtcp_rx()}) {
            // The RTCP receiver may hold an allocation only without rtcp-mux. The comparison below
            // therefore also fails on an allocation that should not exist.
            const bool used = rx == &graph.turn_rtp_rx() || !mux;
            const auto allocation = rx->udpAllocation();
            ASSERT_EQ(static_cast<bool>(allocation), used);
            if (allocation) {
                EXPECT_TRUE(allocation->IsOperative());
                EXPECT_TRUE(zor::fwt::IsSameIpAddress(allocation->relayedAddress(), kLoopback));
                EXPECT_NE(allocation->relayedAddress().port(), 0);
            }
        }
        // The allocations work through the graph's sockets, so they end before the channels are
        // disconnected.
        graph.TerminateTURNAllocations();
        graph.DisconnectChannels();
    }
}

TEST_F(RTPGraphTurnRealPeer, TcpGraphGathersRelayedTcpCandidatesOverTurnTcpOnly) {
    TcpRtpGraph graph("tcp.presentation", zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0);
    // No channels are connected in this test, so the graph has to be given its dispatcher
    // directly.
    graph.SetDispatcher(m_graphs);
    auto owner = test::MakeIceOwner(
        *m_calls,
        std::make_shared<test::IceTestStream>(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, true));
    graph.ObtainStunTurnCandidates(
        std::make_unique<zor::fwt::IceCandidateQueryHandler>(owner, Relays(true, true)));
    ASSERT_TRUE(owner->WaitFor([&] { return owner->queries == 1; }, 30s))
        << zor::test::ReadWholeFile(m_dir.Path("coturn.txt"));
    const auto relayed = Relayed(*owner);
    // The relay offers UDP too, yet just one component with an active and a passive TCP candidate
    // is expected. The lists are compared unsorted, so active before passive is part of the check.
    const std::vector<std::pair<int, int>> expected = {{1, zor::net::ITT_TCP_ACTIVE},
                                                       {1, zor::net::ITT_TCP_PASSIVE}};
    EXPECT_EQ(relayed, expected) << zor::test::ReadWholeFile(m_dir.Path("coturn.txt"));
    graph.TerminateTURNAllocations();
    graph.cleanup();
    // The empty call waits its turn on the dispatcher, so work queued there by the teardown runs
    // before the graph, a local, is destroyed.
    m_graphs->SyncCall([] {});
}

}  // namespace
}  // namespace FilterGraphs
