/*
 * Drives a TCP media graph from its sockets to its filters and back. Loopback peers exchange
 * length-prefixed RTP and RTCP with it, while small filters stand in for the decoder, the encoder
 * and the codec's negotiation end. Other tests cover address selection, remote candidates,
 * keep-alives and TURN gathering, the last with factories that replace real allocations. Socket
 * state is read and sockets are released on the dispatcher, and a test polls or waits for whatever
 * happens there. Where a graph has sockets it is disconnected and destroyed before they are
 * released.
 */
#include "FilterGraphs/TcpRtpGraph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IceTestDoubles.h"
#include "LogCapture.h"
#include "TcpPeer.h"
#include "zor/base/Clock.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/NegoFilter.h"
#include "zor/medialib/PassThruSourceFilter.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/ReceiveWatchdogFilter.h"
#include "zor/medialib/RtcpTransceiver.h"
#include "zor/medialib/RtpMuxer.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/transport/MediaFlowController.h"
#include "zor/medialib/transport/TurnFilter.h"
#include "zor/medialib/turn/Allocation.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/TcpPacketIO.h"
#include "zor/sip/SdpMediaChannel.h"

namespace FilterGraphs {
namespace {

using namespace std::chrono_literals;
using namespace zor::medialib;
using zor::net::inet_address;
using zor::net::test::Fd;

// Used both in the packets and in the media descriptions, which have to agree. It fits in seven
// bits, so as the second RTP byte it leaves the marker bit clear.
constexpr std::uint8_t kPt = 96;

// Frames handed to the decoder side.
class FrameSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "FrameSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    // Joins a chain of blocks into one entry, so Count() counts frames and not blocks. The bytes
    // are copied, which leaves the sink independent of the block's lifetime.
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        std::lock_guard lock(mutex);
        std::vector<std::uint8_t> bytes;
        for (mem_block* b = block; b != nullptr; b = static_cast<mem_block*>(b->next)) {
            bytes.insert(bytes.end(), b->data, b->data + b->length);
        }
        frames.push_back(bytes);
        return Error::Success;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> frames;
};

// Reaches the watchdogs the chains run through.
class ProbedTcpRtpGraph : public TcpRtpGraph {
public:
    using TcpRtpGraph::TcpRtpGraph;
    // Opens a protected member to the test, which reads its update time to learn that RTCP has
    // arrived.
    ReceiveWatchdogFilter& rtcp_watchdog() { return *m_RtcpWatchdog; }
};

// Puts the packet's length in front as two bytes, high byte first. The 20-byte packet made from
// "incoming" starts with 00 14. Two bytes hold at most 65535, so a larger packet would get a wrong
// length.
std::string Framed(const std::vector<std::uint8_t>& packet) {
    std::string bytes;
    bytes.push_back(static_cast<char>(packet.size() >> 8));
    bytes.push_back(static_cast<char>(packet.size() & 0xFF));
    bytes.append(packet.begin(), packet.end());
    return bytes;
}

// One RFC 4571 frame from the stream.
std::vector<std::uint8_t> ReadFrame(int fd) {
    const std::string length = zor::net::test::ReadExactly(fd, 2, 10s);
    // The casts matter where char is signed: a length byte of 0x80 or more would otherwise turn
    // negative. The bytes 00 70 give 112, the size of a 100-byte payload with its header.
    const std::size_t n =
        (static_cast<std::uint8_t>(length[0]) << 8) | static_cast<std::uint8_t>(length[1]);
    const std::string body = zor::net::test::ReadExactly(fd, n, 10s);
    return {body.begin(), body.end()};
}

std::vector<std::uint8_t> Rtp(std::uint16_t sequence, std::uint32_t ssrc,
                              const std::string& payload) {
    // A 12-byte header: version 2 with no padding, extension or contributing sources, then the
    // payload type, the sequence, a fixed timestamp of 0x1000 and the SSRC. Sequence 7 becomes 00
    // 07 and SSRC 0xC0FFEE becomes 00 C0 FF EE.
    std::vector<std::uint8_t> p = {0x80,
                                   kPt,
                                   static_cast<std::uint8_t>(sequence >> 8),
                                   static_cast<std::uint8_t>(sequence),
                                   0,
                                   0,
                                   0x10,
                                   0,
                                   static_cast<std::uint8_t>(ssrc >> 24),
                                   static_cast<std::uint8_t>(ssrc >> 16),
                                   static_cast<std::uint8_t>(ssrc >> 8),
                                   static_cast<std::uint8_t>(ssrc)};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// An empty receiver report of `ssrc`.
std::vector<std::uint8_t> ReceiverReport(std::uint32_t ssrc) {
    // RTCP counts its length in 32-bit words less one. These 8 bytes are two words, hence 0 and 1.
    // The low bits of the first byte are zero, so no report blocks follow.
    return {0x80,
            201,
            0,
            1,
            static_cast<std::uint8_t>(ssrc >> 24),
            static_cast<std::uint8_t>(ssrc >> 16),
            static_cast<std::uint8_t>(ssrc >> 8),
            static_cast<std::uint8_t>(ssrc)};
}

// Polls `done` on the dispatcher until it holds; real sockets, bounded.
bool Eventually(zor::net::IOChannelDispatcher& dispatcher, const std::function<bool()>& done,
                std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // Running the condition on the dispatcher lets it read socket state without a lock. The sleep
    // is on the calling thread, so the dispatcher stays free to make progress. The condition is
    // tried at least once, even with a limit of zero.
    while (!dispatcher.SyncCall(done)) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Provides the dispatcher only. Each test opens the sockets it needs and has to release them
// itself.
class TcpRtpGraphTest : public ::testing::Test {
protected:
    std::shared_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("tcp-graph", zor::base::Thread::Normal);

    std::shared_ptr<zor::net::TcpPacketIO> Listen(const std::string& name) {
        return m_dispatcher->SyncCall([&] {
            // Made and opened on the dispatcher that will serve it. Port 0 asks the system for a
            // free port, which the tests read back with getLocalIPv4Address().
            auto io = std::make_shared<zor::net::TcpPacketIO>(name, m_dispatcher.get());
            io->listen_v4(inet_address::from_string("127.0.0.1:0"));
            return io;
        });
    }
    // The sockets go on their dispatcher.
    void Release(std::shared_ptr<zor::net::TcpPacketIO>& io) {
        // Empties the caller's own pointer. The socket is destroyed on this thread only if that
        // was the last reference, which is why the tests reset the graph first.
        m_dispatcher->SyncCall([&] { io.reset(); });
    }
};

// Runs all four directions, RTP in and out and RTCP in and out, once with separate connections and
// once with both on one.
TEST_F(TcpRtpGraphTest, EveryChainCarriesAPacketFramedAsRfc4571) {
    for (const bool mux : {false, true}) {
        SCOPED_TRACE(mux ? "rtcp-mux" : "RTCP connection of its own");
        auto rtpIo = Listen("tcp rtp");
        // A null RTCP channel is how the graph is told to use rtcp-mux; its RTCP port must then
        // equal the RTP port, as checked below.
        auto rtcpIo = mux ? nullptr : Listen("tcp rtcp");
        auto graph = std::make_unique<ProbedTcpRtpGraph>("tcp.presentation",
                                                         MEDIA_STREAM_SECONDARY_VIDEO, 0);
        ASSERT_EQ(graph->ConnectChannels(rtpIo, rtcpIo, m_dispatcher), Error::Success);
        EXPECT_EQ(graph->local_ipv4_rtcp_port(),
                  (mux ? rtpIo : rtcpIo)->getLocalIPv4Address().port());

        Fd rtpPeer = zor::net::test::ConnectTo(rtpIo->getLocalIPv4Address().port());
        Fd rtcpPeer = mux ? Fd() : zor::net::test::ConnectTo(rtcpIo->getLocalIPv4Address().port());
        // The peers' ports were picked by the system when they connected. The graph has to be
        // given exactly these, since a remote address identifies a connection.
        const inet_address peerRtp =
            zor::net::test::Loopback(zor::net::test::LocalPort(rtpPeer.get()));
        const inet_address peerRtcp =
            mux ? peerRtp : zor::net::test::Loopback(zor::net::test::LocalPort(rtcpPeer.get()));
        // A connect that succeeds on the peer's side does not mean that the graph's side has
        // accepted it yet. The addresses are set only once the connections exist.
        ASSERT_TRUE(Eventually(*m_dispatcher, [&] {
            return rtpIo->connection_count() == 1 && (mux || rtcpIo->connection_count() == 1);
        }));
        const inet_address localRtp = rtpIo->getLocalIPv4Address();
        const inet_address localRtcp = mux ? localRtp : rtcpIo->getLocalIPv4Address();
        EXPECT_TRUE(graph->SetTransportAddresses(localRtp, localRtcp, peerRtp, peerRtcp));

        // Receive: a framed packet from the peer reaches the decoder side.
        FrameSink sink;
        ASSERT_EQ(graph->connect_rtp_input_to(sink), Error::Success);
        // The input has to know the payload type before it can turn packets of that type into
        // frames, so this comes before StartReceiving.
        graph->tcp_input().add_media_properties(
            CompressedMedia(true, PayloadClass::H264, kPt, 90000, 0));
        ASSERT_EQ(graph->StartReceiving(), Error::Success);
        zor::net::test::SendAll(rtpPeer.get(), Framed(Rtp(7, 0xC0FFEE, "incoming")));
        const auto until = std::chrono::steady_clock::now() + 10s;
        // The test supplies the clock events itself and repeats them, because the packet may still
        // be on its way through the socket at the first ones. The deadline keeps a lost packet
        // from hanging the test.
        while (sink.Count() == 0 && std::chrono::steady_clock::now() < until) {
            graph->tcp_input().on_media_clock_event({});
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(sink.Count(), 1u);
        // The sink sees the 8 payload bytes alone; the length prefix and the 12-byte RTP header
        // are gone.
        EXPECT_EQ(std::string(sink.frames[0].begin(), sink.frames[0].end()), "incoming");

        // Transmit: a frame from the encoder side leaves as one framed RTP
        // packet on the RTP connection.
        PassThruSourceFilter encoder;
        ASSERT_EQ(graph->connect_to_output(encoder), Error::Success);
        ASSERT_EQ(graph->StartTransmitting(), Error::Success);
        auto* entry = static_cast<IPutBufferPin*>(encoder.find_pin(IN_PIN_NAME));
        // The format goes in ahead of the first frame, through the same entry pin, so the filters
        // downstream know the payload type and clock rate.
        ASSERT_EQ(
            entry->OnMediaChange(CompressedMedia(true, PayloadClass::H264, kPt, 90000, 512000)),
            Error::Success);
        std::vector<std::uint8_t> payload(100, 0x5A);
        mem_block block;
        // The block only points at the payload, which stays alive until the packet has been read
        // back. At 100 bytes it is small enough to leave as a single packet.
        block.data = payload.data();
        block.length = static_cast<std::uint32_t>(payload.size());
        block.payload_type = kPt;
        block.time = zor::base::MonotonicNow().count();
        EXPECT_EQ(entry->OnFrame(&block), Error::Success);
        const std::vector<std::uint8_t> sent = ReadFrame(rtpPeer.get());
        // 12 header bytes and 100 payload bytes make 112.
        ASSERT_EQ(sent.size(), 12u + payload.size());
        EXPECT_EQ(sent[0] & 0xC0, 0x80);
        // The mask drops the marker bit, so the check holds whether or not the packet is marked.
        EXPECT_EQ(sent[1] & 0x7F, kPt);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), sent.begin() + 12));

        // RTCP in: a framed report on the RTCP connection (the RTP one under
        // rtcp-mux) runs the RTCP chain to the transceiver, which takes it.
        const auto before = graph->rtcp_watchdog().get_time_of_last_update();
        zor::net::test::SendAll((mux ? rtpPeer : rtcpPeer).get(), Framed(ReceiverReport(0xABCDEF)));
        EXPECT_TRUE(Eventually(*m_dispatcher, [&] {
            return graph->rtcp_watchdog().get_time_of_last_update() != before;
        }));
        // The watchdog shows only that something arrived. A count of zero adds that the
        // transceiver did not turn the report down.
        EXPECT_EQ(
            m_dispatcher->SyncCall([&] { return graph->rtcp_transceiver().rejected_datagrams(); }),
            0u);

        // RTCP out: what the transceiver sends leaves framed on the RTCP
        // connection, or on the RTP one under rtcp-mux.
        std::vector<std::uint8_t> report = ReceiverReport(0x1234);
        // The transceiver is called on the dispatcher, where its connection is served. The peer
        // must then read the same 8 bytes, with nothing added but the frame length.
        EXPECT_EQ(m_dispatcher->SyncCall([&] {
            return graph->rtcp_transceiver().sendRTCPData(report.data(), report.size());
        }),
                  Error::Success);
        EXPECT_EQ(ReadFrame((mux ? rtpPeer : rtcpPeer).get()), report);

        // The graph is destroyed here by hand, while the sink and encoder connected to it still
        // exist; left to scope they would go first. Only then are the sockets released.
        graph->StopTransmitting();
        graph->StopReceiving();
        graph->DisconnectChannels();
        graph.reset();
        Release(rtpIo);
        if (rtcpIo) {
            Release(rtcpIo);
        }
    }
}

// Two peers connect to the RTP socket and one to the RTCP socket, then one RTP peer is named in a
// selected pair.
TEST_F(TcpRtpGraphTest, ASelectedPairKeepsOnlyItsConnectionOfItsComponent) {
    auto rtpIo = Listen("tcp rtp");
    auto rtcpIo = Listen("tcp rtcp");
    auto graph = std::make_unique<TcpRtpGraph>("tcp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 0);
    ASSERT_EQ(graph->ConnectChannels(rtpIo, rtcpIo, m_dispatcher), Error::Success);
    Fd kept = zor::net::test::ConnectTo(rtpIo->getLocalIPv4Address().port());
    Fd dropped = zor::net::test::ConnectTo(rtpIo->getLocalIPv4Address().port());
    Fd rtcp = zor::net::test::ConnectTo(rtcpIo->getLocalIPv4Address().port());
    ASSERT_TRUE(Eventually(*m_dispatcher, [&] {
        return rtpIo->connection_count() == 2 && rtcpIo->connection_count() == 1;
    }));

    // Models a peer that connected to the graph: the local side is passive, the remote side
    // active. The component is a plain int so that a value outside RTP and RTCP can be passed as
    // well.
    const auto pairOf = [](int component, const inet_address& local, const inet_address& remote) {
        zor::fwt::IceCandidatePair pair;
        pair.local.component = static_cast<zor::fwt::IceComponentType>(component);
        pair.local.transportType = zor::net::ITT_TCP_PASSIVE;
        pair.local.address = zor::fwt::IceInetAddress(local, false);
        pair.local.baseAddress = pair.local.address;
        pair.remote.component = pair.local.component;
        pair.remote.transportType = zor::net::ITT_TCP_ACTIVE;
        pair.remote.address = zor::fwt::IceInetAddress(remote, false);
        return pair;
    };
    const inet_address keptPeer = zor::net::test::Loopback(zor::net::test::LocalPort(kept.get()));
    graph->SetTransportAddresses(pairOf(1, rtpIo->getLocalIPv4Address(), keptPeer));
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return rtpIo->connection_count(); }), 1u);
    // The count of 1 does not tell which connection survived, so the kept one is looked up by its
    // transport and both addresses.
    EXPECT_TRUE(m_dispatcher->SyncCall([&] {
        return static_cast<bool>(rtpIo->find_channel(zor::net::make_connection_desc(
            zor::net::ITT_TCP_PASSIVE, rtpIo->getLocalIPv4Address(), keptPeer)));
    }));
    // The pair was for component 1, so the RTCP connection must not be closed by it.
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return rtcpIo->connection_count(); }), 1u);
    // Besides closing the other connection, the pair also redirects the RTP output to the chosen
    // peer.
    EXPECT_EQ(graph->rtp_output().get_destination().remote, keptPeer);

    // A pair of another component changes no connection.
    graph->SetTransportAddresses(pairOf(3, rtpIo->getLocalIPv4Address(), keptPeer));
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return rtpIo->connection_count(); }), 1u);
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return rtcpIo->connection_count(); }), 1u);

    graph->DisconnectChannels();
    graph.reset();
    Release(rtpIo);
    Release(rtcpIo);
}

TEST_F(TcpRtpGraphTest, ConnectingRefusesAChannelThatIsNotTcp) {
    TcpRtpGraph graph("tcp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 0);
    // A missing RTP channel yields NotConfigured, unlike the CannotConnect given for a channel of
    // the wrong transport.
    EXPECT_EQ(graph.ConnectChannels(nullptr, nullptr, m_dispatcher), Error::NotConfigured);
    EXPECT_FALSE(graph.IsConnected());
}

TEST_F(TcpRtpGraphTest, AnUnspecifiedRtcpAddressSetsOnlyRtp) {
    TcpRtpGraph graph("tcp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 0);
    const inet_address local = inet_address::from_string("127.0.0.1:41000");
    const inet_address remote = inet_address::from_string("127.0.0.1:42000");
    // A default-constructed address counts as unspecified. The call returns false but has already
    // set the RTP destination, so a caller must not read false as "nothing changed".
    EXPECT_FALSE(graph.SetTransportAddresses(local, local, remote, inet_address()));
    const zor::net::ConnectionDesc rtp = graph.rtp_output().get_destination();
    EXPECT_EQ(rtp.transport, zor::net::ITT_TCP_PASSIVE);
    EXPECT_EQ(rtp.remote, remote);
    EXPECT_TRUE(rtp.unthrottled);
    EXPECT_FALSE(graph.rtcp_transceiver().destination().remote.is_specified());

    const inet_address rtcpRemote = inet_address::from_string("127.0.0.1:42001");
    // With all four addresses given the call returns true, and RTCP gets its own destination,
    // marked with the RTCP send hint. The same graph accepts the repeated call, so addresses can
    // be completed later.
    EXPECT_TRUE(graph.SetTransportAddresses(local, local, remote, rtcpRemote));
    const zor::net::ConnectionDesc rtcp = graph.rtcp_transceiver().destination();
    EXPECT_EQ(rtcp.transport, zor::net::ITT_TCP_PASSIVE);
    EXPECT_EQ(rtcp.remote, rtcpRemote);
    EXPECT_EQ(rtcp.send_hint, kSendHintRtcp);
}

TEST_F(TcpRtpGraphTest, RemoteCandidatesOfEveryComponentBecomeOneSetLoggedOnce) {
    // Installed before the graph is made, so the emptiness check below also covers messages logged
    // during construction.
    zor::net::test::LogCapture log("rtp.graph", zor::log::Priority::Debug);
    TcpRtpGraph graph("tcpgraph", MEDIA_STREAM_SECONDARY_VIDEO, 0);
    // An empty list must not log a line with no addresses in it.
    graph.apply_ice_remote_candidates({});
    EXPECT_TRUE(log.Messages().empty());

    auto candidate = [](zor::fwt::IceComponentType component, const char* address) {
        auto c = std::make_shared<zor::fwt::IceCandidate>();
        c->component = component;
        c->transportType = zor::net::ITT_TCP_PASSIVE;
        c->address = zor::fwt::IceInetAddress(inet_address::from_string(address), false);
        return c;
    };
    // Three candidates carry two distinct addresses. Port 9000 appears for both components and is
    // merged, and the result is sorted: 9000, 9000, 8000 is logged as 8000, 9000.
    graph.apply_ice_remote_candidates({candidate(zor::fwt::ICE_RTP, "127.0.0.1:9000"),
                                       candidate(zor::fwt::ICE_RTCP, "127.0.0.1:9000"),
                                       candidate(zor::fwt::ICE_RTP, "127.0.0.1:8000")});
    const std::string expected = "Apply ICE remote addresses for TCP RTP: " +
                                 inet_address::from_string("127.0.0.1:8000").to_string() + ", " +
                                 inet_address::from_string("127.0.0.1:9000").to_string();
    EXPECT_EQ(log.Count(expected), 1u);
    // Together with the count above this rules out a further line per component or per candidate.
    EXPECT_EQ(log.Messages().size(), 1u);
}

TEST_F(TcpRtpGraphTest, KeepAlivesAreNeverSentOverTcp) {
    TcpRtpGraph graph("tcp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 0);
    const inet_address remote = inet_address::from_string("127.0.0.1:42000");
    // Both addresses are specified, so the refusal does not come from a missing destination.
    EXPECT_FALSE(graph.SubmitKeepAlive(remote, remote));
    EXPECT_FALSE(graph.SubmitH46019KeepAlive(remote, remote));
}

// A codec graph's negotiation end: packets diverted to it, messages out.
class Negotiating : public Filter, public packet_pin_owner, public IPutBufferPinOwner {
public:
    Negotiating() : in(static_cast<packet_pin_owner*>(this)), out(this) {
        // Registered under these names, the pins can be looked up through the filter. Their
        // addresses are stored, so they have to stay members of this object and live as long as it
        // does.
        AddPin(NEGO_IN_PIN_NAME, &in);
        AddPin(NEGO_OUT_PIN_NAME, &out);
    }
    const char* GetFilterName() const override { return "Negotiating"; }
    Error on_packet(packet_pin*, const std::shared_ptr<Packet>&, const zor::net::ConnectionDesc&,
                    const std::shared_ptr<const CompressedMedia>&) override {
        // Counting is enough: the test only asks whether a packet was diverted here, not what it
        // held.
        ++diverted;
        return Error::Success;
    }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block*) override { return Error::Success; }

    packet_filter_pin in;
    PutBufferOutputPin out;
    int diverted = 0;
};

TEST_F(TcpRtpGraphTest, NegotiationDivertsUntilDisabledAndTheConnectionsStay) {
    TcpRtpGraph graph("tcp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 0);
    Negotiating codec;
    EXPECT_FALSE(graph.negotiator().is_negotiating());
    // Connects both pins of the codec to the negotiator and turns diversion on in one call.
    ASSERT_EQ(graph.EnableNegotiation(codec), Error::Success);
    EXPECT_TRUE(graph.negotiator().is_negotiating());
    EXPECT_TRUE(codec.in.is_connected());
    EXPECT_TRUE(codec.out.is_connected());

    // The packet goes straight into the negotiator's input pin, so the test needs neither a socket
    // nor a running graph.
    auto* in = static_cast<packet_pin*>(graph.negotiator().find_pin(IN_PIN_NAME));
    auto packet = std::make_shared<Packet>();
    EXPECT_EQ(in->on_packet(packet, {}, nullptr), Error::Success);
    EXPECT_EQ(codec.diverted, 1);

    // Disabling only ends the diversion. The pins stay connected, so code that wants to know
    // whether negotiation is running has to ask is_negotiating() and not the pins.
    EXPECT_EQ(graph.DisableNegotiation(codec), Error::Success);
    EXPECT_FALSE(graph.negotiator().is_negotiating());
    EXPECT_TRUE(codec.in.is_connected());
    EXPECT_TRUE(codec.out.is_connected());
}

// Replaces the allocations of both receivers with recorders and checks who is asked, and for what.
TEST_F(TcpRtpGraphTest, GatheringAsksOneTcpAllocationWithTheGraphsFlowController) {
    TcpRtpGraph graph("tcp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 0);
    graph.SetDispatcher(m_dispatcher);
    struct Asked {
        std::uint8_t transports;
        bool rtcp;
    };
    std::vector<Asked> asked;
    auto factory = [&](bool rtcp) {
        // The flag is captured by value, because the outer call has returned by the time the
        // receiver uses this function. The list is captured by reference and has to outlive the
        // graph's requests.
        return [&asked, rtcp](std::shared_ptr<turn::Allocation>&, turn::AllocationOwner* owner,
                              const TURNFilterRx::AllocationRequest& request) {
            asked.push_back({request.transports, rtcp});
            // Nothing obtained: the owner reports an empty result.
            request.dispatcher->Post([owner] { owner->notifyOnAllocDone(); });
        };
    };
    // The RTCP receiver gets a recorder too. A request to it would then show up as a second entry
    // instead of going unnoticed.
    graph.turn_rtp_rx().setIetfAllocationFactory(factory(false));
    graph.turn_rtcp_rx().setIetfAllocationFactory(factory(true));

    // The stream is set up without rtcp-mux, so the single allocation expected below is the TCP
    // graph's own choice and not a result of muxing.
    auto owner = test::MakeIceOwner(
        *m_dispatcher, std::make_shared<test::IceTestStream>(MEDIA_STREAM_SECONDARY_VIDEO, false));
    auto relays = std::make_shared<zor::fwt::MediaRelayInfoList>();
    zor::fwt::MediaRelayInfo relay;
    relay.type = zor::fwt::MEDIA_RELAY_TURN;
    // Both transports are offered, so asking for one is a decision of the graph. Nothing contacts
    // these ports, since the factories above take the place of real allocations.
    relay.udpPort = 3478;
    relay.tcpPort = 3478;
    relay.addresses = {inet_address::from_string("127.0.0.1:0")};
    relays->push_back(relay);
    auto query = std::make_unique<zor::fwt::IceCandidateQueryHandler>(owner, relays);
    // The starting value, read before gathering. Afterwards the limit is 1000 times the owner's
    // bandwidth, so a bandwidth of 512 would give 512000.
    EXPECT_EQ(graph.flow_controller()->max_tx_bitrate(), TCPMediaFlowController::kDefaultBitrate);
    graph.ObtainStunTurnCandidates(std::move(query));
    ASSERT_TRUE(owner->WaitFor([&] { return owner->queries == 1; }));
    // Lets work already queued on the dispatcher finish, as the list below is filled by the
    // factories and read without a lock.
    m_dispatcher->SyncCall([] {});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].transports, 2);
    EXPECT_FALSE(asked[0].rtcp);
    // The allocation over TCP sets the controller's limit from the bandwidth.
    EXPECT_EQ(graph.flow_controller()->max_tx_bitrate(), 1000u * owner->GetBandwidth());
    std::lock_guard lock(owner->mutex);
    // The query succeeds although no relay was obtained: an empty allocation result is not a
    // failed query.
    EXPECT_EQ(owner->queryResult, zor::fwt::ICE_SUCCEEDED);
}

// With NACK negotiated, a codec's thread pushes frames while the stream is
// relayed over TCP: the relay allocation, bound to the dispatcher, gets
// them there (it aborts on any other thread).
TEST_F(TcpRtpGraphTest, FramesPushedOnACodecThreadReachTheRelayOnTheDispatcher) {
    auto rtpIo = Listen("tcp rtp");
    auto graph = std::make_unique<TcpRtpGraph>("tcp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 0);
    ASSERT_EQ(graph->ConnectChannels(rtpIo, nullptr, m_dispatcher), Error::Success);
    constexpr std::uint32_t kNack = zor::sip::SdpMediaChannel::SDP_FB_NACK;
    // The feedback type is set for the stream here and for the payload type through the codec
    // flags below, so that NACK applies to the frames sent later.
    graph->rtcp_feedback_type(kNack);
    Codec codec;
    codec.payload_class = PayloadClass::H264;
    codec.clock_rate = 90000;
    codec.payload_type = kPt;
    codec.flags = kNack;
    graph->nack_ptypes({codec});

    const inet_address relayed = inet_address::from_string("127.0.0.1:49152");
    std::shared_ptr<test::ThreadRecordingRelay> relay;
    graph->turn_rtp_rx().setIetfAllocationFactory(
        [&](std::shared_ptr<turn::Allocation>& slot, turn::AllocationOwner* owner,
            const TURNFilterRx::AllocationRequest& request) {
            // The slot gives the receiver its allocation, and the test keeps a second reference to
            // read the counters. Both are set before the completion is posted, so the owner never
            // hears of an allocation that is not there yet.
            relay = std::make_shared<test::ThreadRecordingRelay>(owner, *request.dispatcher,
                                                                 relayed, true);
            slot = relay;
            request.dispatcher->Post([owner] { owner->notifyOnAllocDone(); });
        });
    auto owner = test::MakeIceOwner(
        *m_dispatcher, std::make_shared<test::IceTestStream>(MEDIA_STREAM_SECONDARY_VIDEO, false));
    auto relays = std::make_shared<zor::fwt::MediaRelayInfoList>();
    zor::fwt::MediaRelayInfo info;
    info.type = zor::fwt::MEDIA_RELAY_TURN;
    info.udpPort = 3478;
    info.tcpPort = 3478;
    info.addresses = {inet_address::from_string("127.0.0.1:0")};
    relays->push_back(info);
    graph->ObtainStunTurnCandidates(
        std::make_unique<zor::fwt::IceCandidateQueryHandler>(owner, relays));
    // The relay is assigned inside the factory. Waiting for the query to end ensures that this has
    // happened before the pointer is read.
    ASSERT_TRUE(owner->WaitFor([&] { return owner->queries == 1; }));
    ASSERT_TRUE(relay);
    const inet_address peer = inet_address::from_string("127.0.0.1:49200");
    // The local address is the relayed one, not that of the listening socket. This makes the
    // frames leave through the relay.
    graph->SetTransportAddresses(relayed, relayed, peer, peer);

    PassThruSourceFilter encoder;
    ASSERT_EQ(graph->connect_to_output(encoder), Error::Success);
    ASSERT_EQ(graph->StartTransmitting(), Error::Success);
    auto* entry = static_cast<IPutBufferPin*>(encoder.find_pin(IN_PIN_NAME));
    ASSERT_EQ(entry->OnMediaChange(CompressedMedia(true, PayloadClass::H264, kPt, 90000, 512000)),
              Error::Success);
    // The test thread plays the codec's.
    std::vector<std::uint8_t> payload(100, 0x5A);
    // Each frame is 100 bytes and marked as the end of a picture, so each leaves as one packet and
    // three frames give exactly three sends.
    for (int i = 0; i < 3; ++i) {
        mem_block block;
        block.data = payload.data();
        block.length = static_cast<std::uint32_t>(payload.size());
        block.payload_type = kPt;
        block.flags = MEMBLK_FLAG_MARKER;
        block.time = zor::base::MonotonicNow().count();
        EXPECT_EQ(entry->OnFrame(&block), Error::Success);
    }
    // OnFrame can return before the packet has reached the relay, since the frame changes threads
    // on the way. The count is therefore polled and not read once.
    EXPECT_TRUE(Eventually(*m_dispatcher, [&] { return relay->sent.load() == 3; }));
    // Read after all three sends, so it covers each of them. One send from the test thread would
    // make it nonzero.
    EXPECT_EQ(relay->offDispatcher.load(), 0);

    // Transmission stops and the graph goes first, while the encoder connected to it is still
    // alive; the socket follows on its dispatcher.
    graph->StopTransmitting();
    graph->DisconnectChannels();
    graph.reset();
    Release(rtpIo);
}

}  // namespace
}  // namespace FilterGraphs
