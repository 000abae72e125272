/*
 * Checks which channels a graph accepts, with real loopback sockets of both transports. The
 * fixture holds a UDP pair and a TCP pair on one dispatcher, and the test offers them to a UDP, a
 * TCP and a text graph in turn. For each graph a mixed pair must fail and leave no trace, a
 * matching pair must then connect, and a mixed pair offered after that must not disturb the
 * connection. The sockets are shared by the graphs, so each graph disconnects before the next one
 * starts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FilterGraphs/TcpRtpGraph.h"
#include "FilterGraphs/TextRTPGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "support/LoopbackSockets.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/TcpPacketIO.h"
#include "zor/net/UdpPacketIO.h"

namespace FilterGraphs {
namespace {

using zor::net::RTPacketIO;

// Channels of both transports on one dispatcher, released there.
class RtpGraphChannelsTest : public ::testing::Test {
protected:
    // Declared first because the initialisers below already run calls on it; it is also destroyed
    // last.
    std::shared_ptr<zor::net::IOChannelDispatcher> m_net =
        zor::net::IOChannelDispatcher::Create("graph.channels", zor::base::Thread::Normal);
    test::LoopbackRtpPair m_udp = test::BindLoopbackRtpPair(m_net, "udp", false);
    std::shared_ptr<zor::net::TcpPacketIO> m_tcpRtp = Listen("tcp rtp");
    std::shared_ptr<zor::net::TcpPacketIO> m_tcpRtcp = Listen("tcp rtcp");

    ~RtpGraphChannelsTest() override {
        // The test's graph and its local copies are gone by now, so these resets can drop the last
        // references on the dispatcher's thread. SyncCall returns only when that is done.
        m_net->SyncCall([this] {
            m_tcpRtp.reset();
            m_tcpRtcp.reset();
        });
        m_udp = {};
    }

    std::shared_ptr<zor::net::TcpPacketIO> Listen(const std::string& name) {
        return m_net->SyncCall([&] {
            auto io = std::make_shared<zor::net::TcpPacketIO>(name, m_net.get());
            // Port 0 lets the system pick a free port, so parallel runs do not collide.
            io->listen_v4(zor::net::inet_address::from_string("127.0.0.1:0"));
            return io;
        });
    }
};

struct GraphKind {
    const char* name;
    std::function<std::unique_ptr<RTPGraph>()> make;
    bool tcp;  // the graph's own transport
};

// A channel of the other transport, in either slot, is refused and leaves
// the graph unconnected; its own channels connect afterwards. (Taken as
// absent, a foreign RTCP channel used to put RTCP on the RTP channel.)
TEST_F(RtpGraphChannelsTest, EveryGraphKindRefusesAChannelOfTheOtherTransport) {
    const std::vector<GraphKind> kinds = {
        {"udp",
         [] {
             return std::make_unique<UdpRtpGraph>("udp.video", zor::medialib::MEDIA_STREAM_VIDEO,
                                                  0);
         },
         false},
        {"tcp",
         [] {
             return std::make_unique<TcpRtpGraph>("tcp.presentation",
                                                  zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0);
         },
         true},
        {"text",
         [] {
             return std::make_unique<TextRTPGraph>("udp.text", zor::medialib::MEDIA_STREAM_TEXT);
         },
         false},
    };
    for (const GraphKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The casts give both branches of the conditional one common type, as the UDP and TCP
        // pointers do not convert to each other.
        const std::shared_ptr<RTPacketIO> ownRtp =
            kind.tcp ? std::shared_ptr<RTPacketIO>(m_tcpRtp) : m_udp.rtp;
        const std::shared_ptr<RTPacketIO> ownRtcp =
            kind.tcp ? std::shared_ptr<RTPacketIO>(m_tcpRtcp) : m_udp.rtcp;
        const std::shared_ptr<RTPacketIO> otherRtp =
            kind.tcp ? std::shared_ptr<RTPacketIO>(m_udp.rtp) : m_tcpRtp;
        const std::shared_ptr<RTPacketIO> otherRtcp =
            kind.tcp ? std::shared_ptr<RTPacketIO>(m_udp.rtcp) : m_tcpRtcp;

        std::unique_ptr<RTPGraph> graph = kind.make();
        EXPECT_EQ(graph->ConnectChannels(otherRtp, ownRtcp, m_net), Error::CannotConnect);
        EXPECT_FALSE(graph->IsConnected());
        EXPECT_EQ(graph->ConnectChannels(ownRtp, otherRtcp, m_net), Error::CannotConnect);
        EXPECT_FALSE(graph->IsConnected());
        EXPECT_FALSE(graph->IsRtcpMuxed());
        // In the call just above the RTP channel was acceptable. A port of 0 shows that it was not
        // kept when the RTCP one was refused.
        EXPECT_EQ(graph->local_ipv4_rtp_port(), 0);

        ASSERT_EQ(graph->ConnectChannels(ownRtp, ownRtcp, m_net), Error::Success);
        // Distinct ports prove that RTCP got its own socket and did not fall back to the RTP one.
        EXPECT_NE(graph->local_ipv4_rtcp_port(), graph->local_ipv4_rtp_port());
        // Refused while connected: the connection stays as it was.
        EXPECT_EQ(graph->ConnectChannels(ownRtp, otherRtcp, m_net), Error::CannotConnect);
        EXPECT_TRUE(graph->IsConnected());
        EXPECT_EQ(graph->local_ipv4_rtcp_port(), ownRtcp->getLocalIPv4Address().port());
        // The UDP and text graphs use the same m_udp pair, so it has to be free again for the next
        // pass.
        graph->DisconnectChannels();
    }
}

}  // namespace
}  // namespace FilterGraphs
