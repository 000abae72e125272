#include "FilterGraphs/UdpRtpGraph.h"
#include "FilterGraphs/RTPGraphEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "UdpPeer.h"
#include "zor/base/SettingsIO.h"
#include "zor/encryption/SRTPContext.h"
#include "zor/endpoint/Networking.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/medialib/ChannelStat.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaClock.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/RtcpTransceiver.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/medialib/dtmf_event_decoder_filter.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/nack_feedback_filter.h"
#include "zor/medialib/rtp_stream.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/medialib/transport/StunFilter.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/SdpMediaChannel.h"

// The sanitizers' count of live heap bytes; absent in a plain build.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

namespace FilterGraphs {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Codec;
using zor::medialib::CompressedMedia;
using zor::medialib::Error;

using zor::medialib::PayloadClass;
using zor::net::inet_address;
using zor::net::UdpPacketIO;
using zor::net::test::UdpPeer;
using udp_socket = boost::asio::ip::udp::socket;

// --- wire helpers ---

std::string RtpPacket(std::uint8_t pt, std::uint16_t seq, std::uint32_t stamp, std::uint32_t ssrc,
                      std::size_t payload = 20, bool marker = true) {
    std::string p(12 + payload, '\x55');
    p[0] = '\x80';
    p[1] = static_cast<char>((marker ? 0x80 : 0) | (pt & 0x7F));
    p[2] = static_cast<char>(seq >> 8);
    p[3] = static_cast<char>(seq);
    for (int i = 0; i < 4; ++i) {
        p[4 + i] = static_cast<char>(stamp >> (24 - 8 * i));
        p[8 + i] = static_cast<char>(ssrc >> (24 - 8 * i));
    }
    return p;
}

void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + i] = static_cast<char>(v >> (24 - 8 * i));
    }
}

std::uint32_t Get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
    }
    return v;
}

// A receiver report from `sender` with one block about `about`.
std::string ReceiverReport(std::uint32_t sender, std::uint32_t about, std::uint32_t lost) {
    std::string p(32, '\0');
    p[0] = '\x81';
    p[1] = static_cast<char>(201);
    p[3] = 7;
    Put32(p, 4, sender);
    Put32(p, 8, about);
    Put32(p, 12, lost & 0xFFFFFF);
    return p;
}

// A STUN binding request (RFC 5389 header, no attributes).
std::string StunBindingRequest() {
    std::string p(20, '\0');
    p[1] = 1;
    Put32(p, 4, 0x2112A442);
    for (int i = 8; i < 20; ++i) {
        p[i] = static_cast<char>(i);
    }
    return p;
}

bool IsRtcp(const std::string& bytes) {
    return bytes.size() >= 8 && static_cast<std::uint8_t>(bytes[1]) >= 200 &&
           static_cast<std::uint8_t>(bytes[1]) <= 206;
}

// --- the graph's neighbours ---

// Pushes frames into the graph's transmit entry.
class FrameSource : public zor::medialib::filter_with_out_pin<zor::medialib::Filter,
                                                              zor::medialib::PutBufferOutputPin> {
public:
    const char* GetFilterName() const override { return "FrameSource"; }
    zor::medialib::PutBufferOutputPin& out() { return out_pin; }
};

std::shared_ptr<const zor::sip::SRTPProfile> Profile(
    bool withKey, const std::string& suite = "AES_CM_128_HMAC_SHA1_80") {
    auto profile = std::make_shared<zor::sip::SRTPProfile>();
    profile->suite = suite;
    if (withKey) {
        profile->key = std::make_shared<zor::sip::SRTPKey>();
        EXPECT_TRUE(profile->key->generateRandomKey(zor::sip::SRTPKey::kDefaultKeyLength));
    }
    return profile;
}

class RecordingListener : public RTPGraphEvents {
public:
    void OnTransmitSRTPProfileChanged(RTPGraph*) override { ++changes; }
    int changes = 0;
};

class LoopbackNetworking : public endpoint::Networking {
public:
    zor::net::NetworkInterfaceList GetNetworkInterfaces() const override {
        auto lo = std::make_shared<zor::net::NetworkInterfaceInfo>();
        lo->name = "lo";
        lo->addresses.push_back(inet_address::from_string("127.0.0.1"));
        return {lo};
    }
};

struct StreamCase {
    const char* name;
    zor::medialib::MediaStreamType type;
    Codec codec;
};

Codec MakeCodec(PayloadClass cls, std::uint32_t rate, std::uint8_t pt, std::uint32_t flags = 0) {
    Codec c;
    c.payload_class = cls;
    c.clock_rate = rate;
    c.payload_type = pt;
    c.flags = flags;
    return c;
}

const std::vector<StreamCase>& StreamCases() {
    static const std::vector<StreamCase> cases = {
        {"audio", zor::medialib::MEDIA_STREAM_AUDIO, MakeCodec(PayloadClass::G722, 8000, 9)},
        {"video", zor::medialib::MEDIA_STREAM_VIDEO, MakeCodec(PayloadClass::H264, 90000, 96)},
        {"presentation", zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO,
         MakeCodec(PayloadClass::H264, 90000, 97)},
    };
    return cases;
}

class UdpRtpGraphTest : public zor::net::test::DispatcherFixture {
protected:
    ~UdpRtpGraphTest() override {
        if (graph) {
            graph->DisconnectChannels();
            graph.reset();
        }
        m_dispatcher->SyncCall([this] {
            rtpIO.reset();
            rtcpIO.reset();
            sockets.clear();
        });
    }

    std::shared_ptr<zor::net::IOChannelDispatcher> Dispatcher() {
        // The fixture owns the dispatcher and outlives the graph.
        return {m_dispatcher.get(), [](zor::net::IOChannelDispatcher*) {}};
    }

    std::shared_ptr<UdpPacketIO> MakeIO(const std::string& name) {
        const inet_address local = inet_address::from_string("127.0.0.1:0");
        auto socket = std::make_shared<udp_socket>(*m_dispatcher);
        EXPECT_TRUE(
            zor::net::configure_socket(*socket, static_cast<std::uint16_t>(local.family())));
        EXPECT_TRUE(zor::net::bind(*socket, local, false));
        sockets.push_back(socket);
        return m_dispatcher->SyncCall([&] {
            auto channel = std::make_unique<zor::net::UdpIOChannel>(
                name, socket, static_cast<std::uint16_t>(local.family()), 65535);
            return std::make_shared<UdpPacketIO>(std::move(channel), nullptr, m_dispatcher.get());
        });
    }

    // A graph of the case's kind, connected to its sockets and to the two
    // peers, with its codec for both directions.
    void Build(const StreamCase& c, bool muxed = false) {
        codec = c.codec;
        graph = std::make_unique<UdpRtpGraph>(std::string("udp.") + c.name, c.type, 0);
        rtpIO = MakeIO("rtp");
        if (!muxed) {
            rtcpIO = MakeIO("rtcp");
        }
        ASSERT_EQ(graph->ConnectChannels(rtpIO, rtcpIO, Dispatcher()), Error::Success);
        const inet_address rtpLocal = rtpIO->getLocalIPv4Address();
        const inet_address rtcpLocal = muxed ? rtpLocal : rtcpIO->getLocalIPv4Address();
        EXPECT_TRUE(graph->SetTransportAddresses(rtpLocal, rtcpLocal, rtpPeer.Address(),
                                                 muxed ? rtpPeer.Address() : rtcpPeer.Address()));
        graph->set_encoder_codec(codec);
        graph->add_input_codecs({codec});
        ASSERT_EQ(graph->connect_to_output(source), Error::Success);
    }

    // A video graph that negotiated NACK (so its sent-packet store is in the
    // transmit chain), transmitting.
    void BuildTransmittingNackVideo() { BuildTransmittingWithNack(StreamCases()[1]); }

    // A graph of the case's kind that negotiated NACK, transmitting.
    void BuildTransmittingWithNack(StreamCase c) {
        constexpr std::uint32_t kNack = zor::sip::SdpMediaChannel::SDP_FB_NACK;
        c.codec.flags = kNack;
        Build(c);
        graph->rtcp_feedback_type(kNack);
        graph->nack_ptypes({c.codec});
        ASSERT_EQ(graph->StartTransmitting(), Error::Success);
    }

    // Connects the graph to new sockets, the peers staying where they are.
    void Reconnect(const std::string& tag) {
        rtpIO = MakeIO("rtp" + tag);
        rtcpIO = MakeIO("rtcp" + tag);
        ASSERT_EQ(graph->ConnectChannels(rtpIO, rtcpIO, Dispatcher()), Error::Success);
        EXPECT_TRUE(graph->SetTransportAddresses(rtpIO->getLocalIPv4Address(),
                                                 rtcpIO->getLocalIPv4Address(), rtpPeer.Address(),
                                                 rtcpPeer.Address()));
    }

    // Polls what the dispatcher thread writes until it holds, for a while.
    bool Eventually(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            if (m_dispatcher->SyncCall(done)) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

    // What the peer reported lost of our stream, as the graph's statistics
    // tell; on the dispatcher.
    std::int64_t OutgoingLost() {
        zor::medialib::StreamSupportPolicy policy;
        policy.audio = policy.video = policy.presentation = policy.fecc = true;
        zor::medialib::CombinedStatistics stats(policy);
        graph->get_statistics(stats);
        const auto* out = stats.getChannelStat(false, graph->stream_type(), 0);
        return out != nullptr ? static_cast<std::int64_t>(out->total.cumulative_lost) : -1;
    }

    // The next datagram at the peer while the clock moves on in steps.
    std::optional<UdpPeer::Datagram> ReceiveAdvancing(const UdpPeer& peer) {
        std::optional<UdpPeer::Datagram> got = peer.Receive(0);
        for (int i = 0; i < 20 && !got; ++i) {
            Advance(25ms);
            got = peer.Receive(50);
        }
        return got;
    }

    std::uint32_t Received() {
        return m_dispatcher->SyncCall(
            [this] { return graph->udp_input().get_cumulative().received.load(); });
    }

    // One frame through the transmit path on the calling thread; its result.
    Error PushFrame(std::size_t bytes) {
        std::vector<std::uint8_t> data(bytes, 0x42);
        mem_block block;
        block.data = data.data();
        block.length = static_cast<std::uint32_t>(data.size());
        block.time = zor::base::MonotonicNow().count();
        block.payload_type = codec.payload_type;
        block.flags = MEMBLK_FLAG_MARKER;
        return source.out().OnFrame(&block);
    }

    // On the graph's dispatcher, where the packets pass at once (the chain
    // below the packetizer runs there).
    Error SendFrame(std::size_t bytes = 200) {
        return m_dispatcher->SyncCall([this, bytes] { return PushFrame(bytes); });
    }

    void StartFrames() {
        m_dispatcher->SyncCall([this] {
            EXPECT_EQ(source.out().OnMediaChange(CompressedMedia(true, codec)), Error::Success);
            EXPECT_EQ(source.out().OnStart(), Error::Success);
        });
    }

    void StopFrames() {
        m_dispatcher->SyncCall([this] { source.out().OnStop(); });
    }

    std::vector<std::shared_ptr<udp_socket>> sockets;
    std::shared_ptr<UdpPacketIO> rtpIO;
    std::shared_ptr<UdpPacketIO> rtcpIO;
    UdpPeer rtpPeer{inet_address::from_string("127.0.0.1:0")};
    UdpPeer rtcpPeer{inet_address::from_string("127.0.0.1:0")};
    FrameSource source;
    Codec codec;
    std::unique_ptr<UdpRtpGraph> graph;
};

// Every chain the graph lays (RTP receive, RTP transmit, RTCP both ways)
// carries one packet, for each kind of stream the UDP graph serves. Links
// are checked by ShouldAlwaysSucceed, which throws: building at all means
// every link connected.
TEST_F(UdpRtpGraphTest, EachStreamTypeCarriesAPacketThroughEveryChain) {
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        Build(c);
        ASSERT_EQ(graph->StartReceiving(), Error::Success);
        ASSERT_EQ(graph->StartTransmitting(), Error::Success);

        // RTP transmit: packetizer to socket, with the codec's payload type.
        StartFrames();
        ASSERT_EQ(SendFrame(), Error::Success);
        auto sent = rtpPeer.Receive();
        ASSERT_TRUE(sent);
        ASSERT_GE(sent->bytes.size(), 12u);
        EXPECT_EQ(static_cast<std::uint8_t>(sent->bytes[1]) & 0x7F, c.codec.payload_type);
        EXPECT_EQ(sent->from, rtpIO->getLocalIPv4Address());
        const std::uint32_t ourSsrc = Get32(sent->bytes, 8);

        // RTP receive: socket to the receive input.
        rtpPeer.SendTo(rtpIO->getLocalIPv4Address(),
                       RtpPacket(c.codec.payload_type, 1000, 5000, 0xABCD0001));
        EXPECT_TRUE(Eventually(
            [this] { return graph->udp_input().get_cumulative().received.load() == 1; }));

        // RTCP receive: the peer's report on our stream reaches the
        // controller and the statistics.
        rtcpPeer.SendTo(rtcpIO->getLocalIPv4Address(), ReceiverReport(0xABCD0001, ourSsrc, 5));
        EXPECT_TRUE(Eventually([this] { return OutgoingLost() == 5; }));

        // RTCP transmit: the controller's first report leaves on the RTCP
        // socket.
        graph->EnableRtcp();
        EXPECT_TRUE(graph->IsRtcpStarted());
        std::optional<UdpPeer::Datagram> report;
        for (int i = 0; i < 20 && !report; ++i) {
            Advance(500ms);
            report = rtcpPeer.Receive(50);
        }
        ASSERT_TRUE(report);
        EXPECT_TRUE(IsRtcp(report->bytes));
        EXPECT_EQ(report->from, rtcpIO->getLocalIPv4Address());

        StopFrames();
        graph->DisconnectChannels();
        EXPECT_FALSE(graph->IsConnected());
        EXPECT_FALSE(graph->IsRtcpStarted());
        graph.reset();
        m_dispatcher->SyncCall([this] {
            rtpIO.reset();
            rtcpIO.reset();
        });
    }
}

// Records the media errors a graph reports.
class RecordingErrors : public zor::medialib::ErrorListener {
public:
    void OnMediaLibError(const Error& error) override {
        std::lock_guard lock(mutex);
        errors.push_back(error);
    }
    std::vector<Error> Errors() {
        std::lock_guard lock(mutex);
        return errors;
    }
    std::mutex mutex;
    std::vector<Error> errors;
};

struct SourceCase {
    const char* name;
    bool fromSignalled;  // the peer's media comes from its signalled address
    bool strangerFirst;  // a stranger's datagrams come before the peer's media
    unsigned received;   // packets the input takes in
};

// A peer whose media comes from another address than it signalled is
// latched and heard, with no media-flow error; a stranger latched first
// gives way to the signalled address once that speaks.
TEST_F(UdpRtpGraphTest, MediaFromAnotherAddressThanSignalledIsLatched) {
    const SourceCase cases[] = {
        {"signalled", true, false, 500},
        {"stranger_then_signalled", true, true, 520},
        {"another_port", false, false, 500},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build(StreamCases()[0], true);
        RecordingErrors errors;
        graph->SetErrorListener(&errors);
        ASSERT_EQ(graph->StartReceiving(), Error::Success);
        UdpPeer elsewhere(inet_address::from_string("127.0.0.1:0"));
        const inet_address port = rtpIO->getLocalIPv4Address();
        if (c.strangerFirst) {
            for (int i = 0; i < 20; ++i) {
                elsewhere.SendTo(port, RtpPacket(codec.payload_type, 500 + i, i * 160, 0x5757));
            }
        }
        const UdpPeer& sender = c.fromSignalled ? rtpPeer : elsewhere;
        // Ten seconds of media at 50 packets a second on the test clock.
        for (int i = 0; i < 500; ++i) {
            sender.SendTo(port, RtpPacket(codec.payload_type, i, i * 160, 0xABCD0001));
            if (i % 10 == 9) {
                Advance(200ms);
            }
        }
        EXPECT_TRUE(Eventually([this, &c] {
            return graph->udp_input().get_cumulative().received.load() == c.received;
        })) << graph->udp_input().get_cumulative().received.load();
        EXPECT_TRUE(errors.Errors().empty());
        EXPECT_GT(Received(), 0u);
        graph->SetErrorListener(nullptr);
        graph->DisconnectChannels();
        graph.reset();
        m_dispatcher->SyncCall([this] {
            rtpIO.reset();
            rtcpIO.reset();
        });
    }
}

// With a selected ICE pair nothing is latched: media only from another
// source is dropped and reported once as a network failure after the delay;
// the selected source speaking within the delay keeps the report back.
TEST_F(UdpRtpGraphTest, ASelectedPairReportsMediaOnlyFromAnotherSourceOnce) {
    for (const bool selectedSpeaks : {false, true}) {
        SCOPED_TRACE(selectedSpeaks ? "selected_speaks" : "another_source_only");
        zor::net::test::LogCapture log("medialib.turn", zor::log::Priority::Warn);
        Build(StreamCases()[0], true);
        RecordingErrors errors;
        graph->SetErrorListener(&errors);
        UdpPeer selected(inet_address::from_string("127.0.0.1:0"));
        UdpPeer elsewhere(inet_address::from_string("127.0.0.1:0"));
        zor::fwt::IceCandidatePair pair;
        pair.local.component = zor::fwt::ICE_RTP;
        pair.local.transportType = zor::net::ITT_UDP;
        pair.local.baseAddress = zor::fwt::IceInetAddress(rtpIO->getLocalIPv4Address(), false);
        pair.remote.component = zor::fwt::ICE_RTP;
        pair.remote.address = zor::fwt::IceInetAddress(selected.Address(), false);
        pair.state = zor::fwt::ICE_PAIR_COMPLETED;
        graph->SetTransportAddresses(pair);
        ASSERT_EQ(graph->StartReceiving(), Error::Success);
        const inet_address port = rtpIO->getLocalIPv4Address();
        std::uint16_t seq = 0;
        const auto send = [&](const UdpPeer& from) {
            from.SendTo(port, RtpPacket(codec.payload_type, seq, seq * 160u, 0xABCD0001));
            ++seq;
        };
        unsigned delivered = 0;
        const auto deliveredNow = [&] {
            return Eventually(
                [&] { return graph->udp_input().get_cumulative().received.load() == delivered; });
        };
        // The first drop is taken on the clock's start.
        send(elsewhere);
        ASSERT_TRUE(Eventually([&] { return !log.Messages().empty(); }));
        if (selectedSpeaks) {
            Advance(2s);
            send(selected);
            ++delivered;
            ASSERT_TRUE(deliveredNow()) << Received();
        }
        // Ten seconds of media from elsewhere at 50 packets a second.
        for (int i = 0; i < 500; ++i) {
            send(elsewhere);
            if (i % 10 == 9) {
                Advance(200ms);
            }
        }
        // Once the selected source's packet behind them is in, every one
        // before it was taken.
        send(selected);
        ++delivered;
        EXPECT_TRUE(deliveredNow()) << Received();
        const std::vector<Error> expected =
            selectedSpeaks ? std::vector<Error>{} : std::vector<Error>{Error::NetworkFailure};
        EXPECT_EQ(errors.Errors(), expected);
        graph->SetErrorListener(nullptr);
        graph->DisconnectChannels();
        graph.reset();
        m_dispatcher->SyncCall([this] {
            rtpIO.reset();
            rtcpIO.reset();
        });
    }
}

// With RTCP on the RTP socket, the peer's RTCP arriving there reaches the
// controller and ours leaves through the multiplexer on the RTP socket.
TEST_F(UdpRtpGraphTest, MultiplexedRtcpTravelsOnTheRtpSocket) {
    Build(StreamCases()[0], true);
    EXPECT_TRUE(graph->IsRtcpMuxed());
    EXPECT_EQ(graph->local_ipv4_rtcp_port(), graph->local_ipv4_rtp_port());
    ASSERT_EQ(graph->StartTransmitting(), Error::Success);
    StartFrames();
    ASSERT_EQ(SendFrame(), Error::Success);
    auto sent = rtpPeer.Receive();
    ASSERT_TRUE(sent);
    const std::uint32_t ourSsrc = Get32(sent->bytes, 8);

    rtpPeer.SendTo(rtpIO->getLocalIPv4Address(), ReceiverReport(0x11, ourSsrc, 9));
    EXPECT_TRUE(Eventually([this] { return OutgoingLost() == 9; }));

    graph->EnableRtcp();
    std::optional<UdpPeer::Datagram> report;
    for (int i = 0; i < 40 && !(report && IsRtcp(report->bytes)); ++i) {
        Advance(500ms);
        report = rtpPeer.Receive(50);
    }
    ASSERT_TRUE(report);
    EXPECT_TRUE(IsRtcp(report->bytes));
    EXPECT_EQ(report->from, rtpIO->getLocalIPv4Address());
}

TEST_F(UdpRtpGraphTest, ConnectingTwiceChangesNothingAndDroppingRtcpMovesItOntoRtp) {
    Build(StreamCases()[1]);
    const std::uint16_t rtpPort = graph->local_ipv4_rtp_port();
    EXPECT_NE(graph->local_ipv4_rtcp_port(), rtpPort);
    EXPECT_FALSE(graph->IsRtcpMuxed());
    EXPECT_EQ(graph->ConnectChannels(rtpIO, rtcpIO, Dispatcher()), Error::Success);
    EXPECT_FALSE(graph->IsRtcpMuxed());

    EXPECT_EQ(graph->ConnectChannels(rtpIO, nullptr, Dispatcher()), Error::Success);
    EXPECT_TRUE(graph->IsConnected());
    EXPECT_TRUE(graph->IsRtcpMuxed());
    EXPECT_EQ(graph->local_ipv4_rtcp_port(), rtpPort);
    EXPECT_EQ(graph->rtcp_io(), nullptr);

    graph->DisconnectChannels();
    EXPECT_FALSE(graph->IsConnected());
    EXPECT_EQ(graph->local_ipv4_rtp_port(), 0);
    EXPECT_EQ(graph->local_ipv4_rtcp_port(), 0);
}

// A nominated RTP pair moves RTCP too only while RTCP rides on RTP.
TEST_F(UdpRtpGraphTest, AnRtpIcePairRedirectsRtcpOnlyWhenMultiplexed) {
    for (const bool muxed : {true, false}) {
        SCOPED_TRACE(muxed ? "muxed" : "separate");
        Build(StreamCases()[0], muxed);
        UdpPeer nominated(inet_address::from_string("127.0.0.1:0"));
        zor::fwt::IceCandidatePair pair;
        pair.local.component = zor::fwt::ICE_RTP;
        pair.local.transportType = zor::net::ITT_UDP;
        pair.local.baseAddress = zor::fwt::IceInetAddress(rtpIO->getLocalIPv4Address(), false);
        pair.remote.component = zor::fwt::ICE_RTP;
        pair.remote.address = zor::fwt::IceInetAddress(nominated.Address(), false);
        graph->SetTransportAddresses(pair);
        ASSERT_EQ(graph->StartTransmitting(), Error::Success);
        StartFrames();
        ASSERT_EQ(SendFrame(), Error::Success);
        EXPECT_TRUE(nominated.Receive());  // RTP follows the pair either way
        graph->EnableRtcp();
        const UdpPeer& rtcpAt = muxed ? nominated : rtcpPeer;
        std::optional<UdpPeer::Datagram> report;
        for (int i = 0; i < 20 && !(report && IsRtcp(report->bytes)); ++i) {
            Advance(500ms);
            report = rtcpAt.Receive(50);
        }
        ASSERT_TRUE(report);
        EXPECT_TRUE(IsRtcp(report->bytes));
        StopFrames();
        graph->DisconnectChannels();
        graph.reset();
        m_dispatcher->SyncCall([this] {
            rtpIO.reset();
            rtcpIO.reset();
        });
    }
}

TEST_F(UdpRtpGraphTest, TransportAddressesWithoutAnRtcpPortChangeOnlyRtp) {
    graph = std::make_unique<UdpRtpGraph>("udp.addr", zor::medialib::MEDIA_STREAM_AUDIO, 0);
    const inet_address local = inet_address::from_string("127.0.0.1:4000");
    const inet_address remote = inet_address::from_string("127.0.0.1:5000");
    EXPECT_FALSE(graph->SetTransportAddresses(local, inet_address::from_string("127.0.0.1"), remote,
                                              remote));
    EXPECT_EQ(graph->rtp_output().get_destination().remote, remote);
    EXPECT_TRUE(graph->SetTransportAddresses(local, inet_address::from_string("127.0.0.1:4001"),
                                             remote, inet_address::from_string("127.0.0.1:5001")));
}

// --- SRTP ---

// Keys negotiated but not here yet (DTLS unfinished): nothing is sent and
// no transmit context exists; received media is dropped while STUN, which
// stands before SRTP, is never handed to the decrypter.
TEST_F(UdpRtpGraphTest, AKeylessProfileHoldsMediaBackBothWaysButLetsStunPass) {
    Build(StreamCases()[0]);
    RecordingListener listener;
    graph->SetTransmitProfileListener(&listener);
    ASSERT_EQ(graph->SetTransmitSRTPProfile({Profile(false), nullptr}), Error::Success);
    ASSERT_EQ(graph->SetReceiveSRTPProfile({Profile(false), nullptr}), Error::Success);
    EXPECT_EQ(graph->transmit_rtp_context(), nullptr);
    EXPECT_EQ(graph->transmit_rtcp_context(), nullptr);
    EXPECT_EQ(graph->rtp_encryption_padding(), 0u);
    EXPECT_EQ(listener.changes, 1);

    ASSERT_EQ(graph->StartReceiving(), Error::Success);
    ASSERT_EQ(graph->StartTransmitting(), Error::Success);
    StartFrames();
    SendFrame();  // synchronous down to the encrypter
    EXPECT_EQ(graph->srtp_encrypter().dropped_packets(), 1u);
    EXPECT_FALSE(rtpPeer.Receive(0));

    // Connectivity checks on, as they are while DTLS-SRTP is negotiated.
    graph->EnableIceConnChecks(nullptr);
    rtpPeer.SendTo(rtpIO->getLocalIPv4Address(), StunBindingRequest());
    rtpPeer.SendTo(rtpIO->getLocalIPv4Address(), RtpPacket(9, 1, 160, 0x22));
    EXPECT_TRUE(Eventually([this] { return graph->srtp_decrypter().dropped_packets() >= 1; }));
    EXPECT_EQ(m_dispatcher->SyncCall([this] { return graph->srtp_decrypter().dropped_packets(); }),
              1u);  // the RTP packet only
    EXPECT_EQ(Received(), 0u);

    // Keys arrive: media flows, protected.
    ASSERT_EQ(graph->SetTransmitSRTPProfile({Profile(true), nullptr}), Error::Success);
    EXPECT_NE(graph->transmit_rtp_context(), nullptr);
    EXPECT_EQ(graph->rtp_encryption_padding(), zor::encryption::SRTPContext::kRtpPadding);
    EXPECT_EQ(listener.changes, 2);
    ASSERT_EQ(SendFrame(), Error::Success);
    auto sent = rtpPeer.Receive();
    ASSERT_TRUE(sent);
    EXPECT_GT(sent->bytes.size(), 12u + 200u);  // payload plus the authentication tag
}

TEST_F(UdpRtpGraphTest, WithoutAProfileMediaIsPlain) {
    Build(StreamCases()[0]);
    ASSERT_EQ(graph->SetTransmitSRTPProfile({nullptr, nullptr}), Error::Success);
    ASSERT_EQ(graph->SetReceiveSRTPProfile({nullptr, nullptr}), Error::Success);
    ASSERT_EQ(graph->StartReceiving(), Error::Success);
    ASSERT_EQ(graph->StartTransmitting(), Error::Success);
    StartFrames();
    ASSERT_EQ(SendFrame(100), Error::Success);
    auto sent = rtpPeer.Receive();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->bytes.size(), 12u + 100u);
    rtpPeer.SendTo(rtpIO->getLocalIPv4Address(), RtpPacket(9, 1, 160, 0x22));
    EXPECT_TRUE(
        Eventually([this] { return graph->udp_input().get_cumulative().received.load() == 1; }));
}

// An equivalent RTP profile with another RTCP profile is a new pair: both
// directions take it (the RTCP context changes) and the listener is told.
TEST_F(UdpRtpGraphTest, AChangedRtcpProfileIsAppliedEvenWhenRtpIsEquivalent) {
    graph = std::make_unique<UdpRtpGraph>("udp.keys", zor::medialib::MEDIA_STREAM_VIDEO, 0);
    RecordingListener listener;
    graph->SetTransmitProfileListener(&listener);
    const auto rtp = Profile(true);
    ASSERT_EQ(graph->SetTransmitSRTPProfile({rtp, Profile(true)}), Error::Success);
    ASSERT_EQ(graph->SetReceiveSRTPProfile({rtp, Profile(true)}), Error::Success);
    const auto txRtcp = graph->transmit_rtcp_context();
    const auto rxRtcp = graph->receive_rtcp_context();
    ASSERT_NE(txRtcp, nullptr);
    ASSERT_NE(rxRtcp, nullptr);
    EXPECT_EQ(listener.changes, 1);

    // The very same pair again: nothing happens.
    ASSERT_EQ(graph->SetTransmitSRTPProfile({rtp, txRtcp->profile()}), Error::Success);
    ASSERT_EQ(graph->SetReceiveSRTPProfile({rtp, rxRtcp->profile()}), Error::Success);
    EXPECT_EQ(graph->transmit_rtcp_context(), txRtcp);
    EXPECT_EQ(graph->receive_rtcp_context(), rxRtcp);
    EXPECT_EQ(listener.changes, 1);

    ASSERT_EQ(graph->SetTransmitSRTPProfile({rtp, Profile(true)}), Error::Success);
    ASSERT_EQ(graph->SetReceiveSRTPProfile({rtp, Profile(true)}), Error::Success);
    EXPECT_NE(graph->transmit_rtcp_context(), txRtcp);
    EXPECT_NE(graph->receive_rtcp_context(), rxRtcp);
    EXPECT_EQ(listener.changes, 2);

    // Without an RTCP profile RTCP is protected with the RTP context; with
    // no profile at all both encrypters clear and the listener is told.
    ASSERT_EQ(graph->SetTransmitSRTPProfile({Profile(true), nullptr}), Error::Success);
    EXPECT_EQ(graph->transmit_rtcp_context(), nullptr);
    EXPECT_NE(graph->transmit_rtp_context(), nullptr);
    ASSERT_EQ(graph->SetTransmitSRTPProfile({nullptr, nullptr}), Error::Success);
    EXPECT_EQ(graph->transmit_rtp_context(), nullptr);
    EXPECT_EQ(graph->rtp_encryption_padding(), 0u);
    EXPECT_EQ(listener.changes, 4);
}

// --- keep-alives ---

class KeepAliveTest : public UdpRtpGraphTest {
protected:
    ~KeepAliveTest() override { endpoint::Networking::SetInstance(nullptr); }
};

TEST_F(KeepAliveTest, NeedsTheNetworkingObjectAndALocalAddressOfTheRemotesFamily) {
    Build(StreamCases()[0]);
    endpoint::Networking::SetInstance(nullptr);
    EXPECT_FALSE(graph->SubmitKeepAlive(rtpPeer.Address(), rtcpPeer.Address()));
    EXPECT_FALSE(graph->SubmitH46019KeepAlive(rtpPeer.Address(), rtcpPeer.Address()));

    endpoint::Networking::SetInstance(std::make_shared<LoopbackNetworking>());
    ASSERT_NE(endpoint::Networking::getInstance(), nullptr);
    EXPECT_EQ(endpoint::Networking::getInstance()->get_IPv4_address(),
              inet_address::from_string("127.0.0.1:0"));
    EXPECT_FALSE(endpoint::Networking::getInstance()->get_IPv6_address().is_address_specified());
    // An IPv6 remote: no IPv6 address in use.
    EXPECT_FALSE(graph->SubmitKeepAlive(inet_address::from_string("[::1]:5000"), inet_address()));

    // Both paths: one datagram each, from the graph's RTP port.
    EXPECT_TRUE(graph->SubmitKeepAlive(rtpPeer.Address(), rtcpPeer.Address()));
    // A second one while the first is pending is refused on both paths.
    EXPECT_FALSE(graph->SubmitKeepAlive(rtpPeer.Address(), rtcpPeer.Address()));
    // A keep-alive leaves after a random delay below 100 ms.
    const auto rtp = ReceiveAdvancing(rtpPeer);
    const auto rtcp = ReceiveAdvancing(rtcpPeer);
    ASSERT_TRUE(rtp);
    ASSERT_TRUE(rtcp);
    EXPECT_EQ(rtp->from.port(), graph->local_ipv4_rtp_port());

    // Without an RTCP remote only RTP is kept alive.
    EXPECT_TRUE(graph->SubmitKeepAlive(rtpPeer.Address(), inet_address()));
    EXPECT_TRUE(ReceiveAdvancing(rtpPeer));
    EXPECT_FALSE(rtcpPeer.Receive(0));
}

// After DisconnectChannels the owner takes the graph apart off the
// dispatcher, so no keep-alive may run through the transmit chain there any
// more: neither one pending at the disconnect nor one submitted while
// disconnected, also once the graph is connected again.
struct KeepAliveAfterDisconnectCase {
    const char* name;
    bool pendingAtDisconnect;
    bool h46019;
};

class KeepAliveAfterDisconnect
    : public KeepAliveTest,
      public ::testing::WithParamInterface<KeepAliveAfterDisconnectCase> {
protected:
    bool Submit() {
        return GetParam().h46019 ? graph->SubmitH46019KeepAlive(rtpPeer.Address(), inet_address())
                                 : graph->SubmitKeepAlive(rtpPeer.Address(), rtcpPeer.Address());
    }
};

TEST_P(KeepAliveAfterDisconnect, NeverLeaves) {
    endpoint::Networking::SetInstance(std::make_shared<LoopbackNetworking>());
    Build(StreamCases()[0]);
    if (GetParam().pendingAtDisconnect) {
        ASSERT_TRUE(Submit());
    }
    graph->DisconnectChannels();
    if (!GetParam().pendingAtDisconnect) {
        EXPECT_FALSE(Submit());
    }
    Reconnect("again");
    for (int i = 0; i < 8; ++i) {
        Advance(25ms);
    }
    EXPECT_FALSE(rtpPeer.Receive(50));
    EXPECT_FALSE(rtcpPeer.Receive(0));

    // Connected again, keep-alives are taken again.
    EXPECT_TRUE(Submit());
    const auto sent = ReceiveAdvancing(rtpPeer);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->from, rtpIO->getLocalIPv4Address());
}

INSTANTIATE_TEST_SUITE_P(
    KeepAliveTest, KeepAliveAfterDisconnect,
    ::testing::Values(KeepAliveAfterDisconnectCase{"PendingMs", true, false},
                      KeepAliveAfterDisconnectCase{"PendingH46019", true, true},
                      KeepAliveAfterDisconnectCase{"SubmittedMs", false, false},
                      KeepAliveAfterDisconnectCase{"SubmittedH46019", false, true}),
    [](const ::testing::TestParamInfo<KeepAliveAfterDisconnectCase>& info) {
        return std::string(info.param.name);
    });

// The owner's teardown: DisconnectChannels, then the graph goes on the
// owner's thread while the dispatcher runs whatever timer becomes due. The
// clock passes every keep-alive delay at a point of the teardown that moves
// from round to round (a busy spin, no sleep); a keep-alive still pending
// would run into the filters as they go (ThreadSanitizer sees it).
TEST_F(KeepAliveTest, NoneRunsWhileTheGraphIsTakenApart) {
    endpoint::Networking::SetInstance(std::make_shared<LoopbackNetworking>());
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        Build(StreamCases()[0]);
        ASSERT_TRUE(graph->SubmitKeepAlive(rtpPeer.Address(), rtcpPeer.Address()));
        graph->DisconnectChannels();
        std::atomic<bool> go{false};
        std::thread clock([&] {
            while (!go.load()) {
            }
            for (volatile int spin = 0; spin < round * 12000; ++spin) {
            }
            m_clock.Advance(100ms);
        });
        go = true;
        graph.reset();
        clock.join();
        m_dispatcher->SyncCall([this] {
            rtpIO.reset();
            rtcpIO.reset();
            sockets.clear();
        });
    }
}

// --- codecs and feedback ---

TEST_F(UdpRtpGraphTest, InputCodecsMarkComfortNoiseEventsAndFecAndAreAllAdded) {
    graph = std::make_unique<UdpRtpGraph>("udp.codecs", zor::medialib::MEDIA_STREAM_AUDIO, 0);
    graph->add_input_codecs({MakeCodec(PayloadClass::OPUS, 48000, 111),
                             MakeCodec(PayloadClass::CN, 8000, 13),
                             MakeCodec(PayloadClass::TELEPHONE_EVENT, 8000, 101),
                             MakeCodec(PayloadClass::ULPFEC, 90000, 120)});
    auto& input = graph->udp_input();
    EXPECT_TRUE(input.cn_ptypes.test(13));
    EXPECT_TRUE(input.dtmf_ptypes.test(101));
    EXPECT_TRUE(input.fec_ptypes.test(120));
    EXPECT_FALSE(input.cn_ptypes.test(111));
    EXPECT_EQ(input.get_registered_media().size(), 4u);
}

TEST_F(UdpRtpGraphTest, NackTypesNeedNegotiatedNackAndNackCapableCodecs) {
    Build(StreamCases()[1]);
    constexpr std::uint32_t kNack = zor::sip::SdpMediaChannel::SDP_FB_NACK;
    const std::vector<Codec> codecs = {MakeCodec(PayloadClass::H264, 90000, 96, kNack),
                                       MakeCodec(PayloadClass::H264, 90000, 98, 0)};
    graph->nack_ptypes(codecs);  // NACK not negotiated
    EXPECT_TRUE(graph->udp_input().get_nack_ptypes().none());
    graph->rtcp_feedback_type(kNack | zor::sip::SdpMediaChannel::SDP_FB_NACK_PLI);
    graph->nack_ptypes({MakeCodec(PayloadClass::H264, 90000, 98, 0)});
    EXPECT_TRUE(graph->udp_input().get_nack_ptypes().none());
    graph->nack_ptypes(codecs);
    EXPECT_TRUE(graph->udp_input().get_nack_ptypes().test(96));
    EXPECT_FALSE(graph->udp_input().get_nack_ptypes().test(98));
}

// A generic NACK from the peer (RFC 4585) makes the sent-packet store send
// the packet again, unchanged.
TEST_F(UdpRtpGraphTest, APeersNackRetransmitsTheStoredPacket) {
    ASSERT_NO_FATAL_FAILURE(BuildTransmittingNackVideo());
    graph->EnableRtcp();
    StartFrames();
    // From the test thread, as a codec's thread pushes: the packets are
    // stored and sent on the dispatcher.
    ASSERT_EQ(PushFrame(200), Error::Success);
    auto first = rtpPeer.Receive();
    ASSERT_TRUE(first);
    ASSERT_EQ(PushFrame(200), Error::Success);
    ASSERT_TRUE(rtpPeer.Receive());
    const std::uint32_t ourSsrc = Get32(first->bytes, 8);
    const auto seq = static_cast<std::uint16_t>((static_cast<std::uint8_t>(first->bytes[2]) << 8) |
                                                static_cast<std::uint8_t>(first->bytes[3]));

    std::string nack(16, '\0');
    nack[0] = '\x81';  // FMT 1: generic NACK
    nack[1] = static_cast<char>(205);
    nack[3] = 3;
    Put32(nack, 4, 0xABCD0001);
    Put32(nack, 8, ourSsrc);
    Put32(nack, 12, static_cast<std::uint32_t>(seq) << 16);  // PID, no BLP bits
    rtcpPeer.SendTo(rtcpIO->getLocalIPv4Address(), nack);
    std::optional<UdpPeer::Datagram> again;
    for (int i = 0; i < 20; ++i) {
        again = rtpPeer.Receive(100);
        if (!again || !IsRtcp(again->bytes)) {
            break;
        }
    }
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, first->bytes);
}

// A codec's thread may still push frames after the channels are
// disconnected (a port change takes the transmit side down first): they are
// dropped, never run off the loop the chain below is bound to, and a graph
// connected again sends from its new socket.
TEST_F(UdpRtpGraphTest, FramesPushedAfterDisconnectAreDroppedUntilConnectedAgain) {
    ASSERT_NO_FATAL_FAILURE(BuildTransmittingNackVideo());
    StartFrames();
    ASSERT_EQ(PushFrame(200), Error::Success);
    ASSERT_TRUE(rtpPeer.Receive());

    graph->DisconnectChannels();
    EXPECT_EQ(PushFrame(200), Error::Success);
    EXPECT_FALSE(rtpPeer.Receive(200));

    rtpIO = MakeIO("rtp2");
    rtcpIO = MakeIO("rtcp2");
    ASSERT_EQ(graph->ConnectChannels(rtpIO, rtcpIO, Dispatcher()), Error::Success);
    EXPECT_TRUE(graph->SetTransportAddresses(rtpIO->getLocalIPv4Address(),
                                             rtcpIO->getLocalIPv4Address(), rtpPeer.Address(),
                                             rtcpPeer.Address()));
    ASSERT_EQ(graph->StartTransmitting(), Error::Success);
    ASSERT_EQ(PushFrame(200), Error::Success);
    const auto again = rtpPeer.Receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->from, rtpIO->getLocalIPv4Address());
    StopFrames();
}

std::uint16_t SequenceOf(const std::string& bytes) {
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[2]) << 8) |
                                      static_cast<std::uint8_t>(bytes[3]));
}

// A generic NACK (RFC 4585) from `sender` for one packet of `media`.
std::string GenericNack(std::uint32_t sender, std::uint32_t media, std::uint16_t seq) {
    std::string nack(16, '\0');
    nack[0] = '\x81';
    nack[1] = static_cast<char>(205);
    nack[3] = 3;
    Put32(nack, 4, sender);
    Put32(nack, 8, media);
    Put32(nack, 12, static_cast<std::uint32_t>(seq) << 16);
    return nack;
}

// Audio and video, each with its sent-packet store in the chain.
class UdpRtpGraphSendTest : public UdpRtpGraphTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { BuildTransmittingWithNack(StreamCases()[GetParam()]); }
};

INSTANTIATE_TEST_SUITE_P(Streams, UdpRtpGraphSendTest, ::testing::Values(0, 1),
                         [](const auto& info) {
                             return std::string(StreamCases()[info.param].name);
                         });

// The codec's thread sends each packet itself: it reaches the wire while
// the graph's dispatcher is busy with something else.
TEST_P(UdpRtpGraphSendTest, APacketPushedOffTheDispatcherLeavesWhileTheDispatcherIsBusy) {
    StartFrames();
    zor::net::test::Blocker busy(*m_dispatcher);
    EXPECT_EQ(PushFrame(160), Error::Success);
    const auto sent = rtpPeer.Receive(2000);
    busy.Release();
    ASSERT_TRUE(sent);
    EXPECT_FALSE(IsRtcp(sent->bytes));
    StopFrames();
}

// A codec's thread sends through the chain while the dispatcher re-sends
// what the peer reports lost through the same chain (the sent-packet store,
// SRTP, the socket): every packet arrives, the re-sent ones unchanged.
TEST_P(UdpRtpGraphSendTest, ACodecThreadAndTheDispatcherSendThroughOneChainAtOnce) {
    const auto profile = Profile(true);
    ASSERT_EQ(graph->SetTransmitSRTPProfile({profile, nullptr}), Error::Success);
    graph->EnableRtcp();
    StartFrames();
    ASSERT_EQ(PushFrame(160), Error::Success);
    const auto first = rtpPeer.Receive();
    ASSERT_TRUE(first);
    const std::uint32_t ourSsrc = Get32(first->bytes, 8);
    const std::uint16_t firstSeq = SequenceOf(first->bytes);

    constexpr int kFrames = 200;
    std::atomic<int> pushed{1};
    std::thread codec([&] {
        for (int i = 1; i < kFrames; ++i) {
            EXPECT_EQ(PushFrame(160), Error::Success);
            pushed.store(i + 1);
            std::this_thread::sleep_for(200us);
        }
    });
    std::map<std::uint16_t, std::string> sent{{firstSeq, first->bytes}};
    std::size_t resent = 0;
    const auto take = [&](int timeoutMs) {
        const auto got = rtpPeer.Receive(timeoutMs);
        if (got) {
            const auto [it, added] = sent.try_emplace(SequenceOf(got->bytes), got->bytes);
            if (!added) {
                ++resent;
                EXPECT_EQ(it->second, got->bytes) << "re-sent " << it->first;
            }
        }
        return got.has_value();
    };
    // Each NACK asks again for a packet sent lately, while more are sent;
    // the peer reads on meanwhile, so that its socket never overflows.
    while (pushed.load() < kFrames) {
        const int back = std::max(pushed.load() - 2, 0);
        rtcpPeer.SendTo(
            rtcpIO->getLocalIPv4Address(),
            GenericNack(0xABCD0001, ourSsrc, static_cast<std::uint16_t>(firstSeq + back)));
        while (take(1)) {
        }
    }
    codec.join();
    while (take(300)) {
    }
    EXPECT_EQ(sent.size(), static_cast<std::size_t>(kFrames));
    EXPECT_GT(resent, 0u);
    StopFrames();
}

// A frame pushed while the channels are down leaves nothing on the wire and
// so takes no sequence number: the stream the peer sees has no gap.
TEST_F(UdpRtpGraphTest, AFrameRefusedWhileDisconnectedTakesNoSequenceNumber) {
    ASSERT_NO_FATAL_FAILURE(BuildTransmittingNackVideo());
    StartFrames();
    ASSERT_EQ(PushFrame(200), Error::Success);
    const auto first = rtpPeer.Receive();
    ASSERT_TRUE(first);

    graph->DisconnectChannels();
    EXPECT_EQ(PushFrame(200), Error::Success);
    EXPECT_EQ(PushFrame(200), Error::Success);
    ASSERT_NO_FATAL_FAILURE(Reconnect("2"));
    ASSERT_EQ(PushFrame(200), Error::Success);
    const auto again = rtpPeer.Receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(SequenceOf(again->bytes), static_cast<std::uint16_t>(SequenceOf(first->bytes) + 1));
    StopFrames();
}

// A codec's thread that goes on sending while the channels change twice
// leaves a gapless run of sequence numbers on the wire.
TEST_P(UdpRtpGraphSendTest, SendingThroughChannelChangesLeavesNoSequenceGap) {
    StartFrames();
    std::atomic<bool> stop{false};
    std::atomic<int> pushed{0};
    std::thread codec([&] {
        while (!stop.load()) {
            EXPECT_EQ(PushFrame(160), Error::Success);
            pushed.fetch_add(1);
            std::this_thread::sleep_for(100us);
        }
    });
    const auto waitPushed = [&](int more) {
        const int until = pushed.load() + more;
        while (pushed.load() < until) {
            std::this_thread::sleep_for(100us);
        }
    };
    waitPushed(20);
    for (const char* tag : {"2", "3"}) {
        graph->DisconnectChannels();
        waitPushed(5);
        Reconnect(tag);
        waitPushed(20);
    }
    stop.store(true);
    codec.join();

    std::vector<std::uint16_t> sequence;
    while (const auto got = rtpPeer.Receive(300)) {
        sequence.push_back(SequenceOf(got->bytes));
    }
    ASSERT_GE(sequence.size(), 60u);
    int gaps = 0;
    for (std::size_t i = 1; i < sequence.size(); ++i) {
        if (sequence[i] != static_cast<std::uint16_t>(sequence[i - 1] + 1)) {
            ++gaps;
        }
    }
    EXPECT_EQ(gaps, 0) << sequence.size() << " packets";
    StopFrames();
}

// The negotiated feedback picks the controller's bandwidth adapter: AVPF
// feedback on video, the Microsoft one for video source requests.
TEST_F(UdpRtpGraphTest, TheFeedbackChoosesTheBandwidthAdapter) {
    using Kind = zor::medialib::RtcpController::adapter_kind;
    using Fb = zor::sip::SdpMediaChannel;
    const struct {
        const char* name;
        std::uint32_t feedback;
        Kind kind;
    } cases[] = {
        {"avpf", Fb::SDP_FB_NACK_PLI | Fb::SDP_FB_CCM_FIR | Fb::SDP_FB_GOOG_REMB, Kind::avpf},
        {"microsoft", Fb::SDP_FB_X_MESSAGE_SRC | Fb::SDP_FB_X_ART, Kind::microsoft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build(StreamCases()[1]);
        graph->rtcp_feedback_type(c.feedback);
        graph->EnableRtcp();
        const auto kind = m_dispatcher->SyncCall([this] {
            const auto* adapter = graph->rtcp_controller().adapter();
            return adapter != nullptr ? adapter->kind() : Kind::base;
        });
        EXPECT_EQ(kind, c.kind);
        graph->DisconnectChannels();
        graph.reset();
        m_dispatcher->SyncCall([this] {
            rtpIO.reset();
            rtcpIO.reset();
        });
    }
}

TEST_F(UdpRtpGraphTest, TelephoneEventsLeaveTheInputOnTheirOwnPin) {
    graph = std::make_unique<UdpRtpGraph>("udp.dtmf", zor::medialib::MEDIA_STREAM_AUDIO, 0);
    zor::medialib::dtmf_event_decoder_filter decoder;
    EXPECT_EQ(graph->connect_input_to_dtmf(decoder), Error::Success);
}

TEST_F(UdpRtpGraphTest, ASkipperMustOwnASkipControlPin) {
    graph = std::make_unique<UdpRtpGraph>("udp.skip", zor::medialib::MEDIA_STREAM_VIDEO, 0);
    FrameSource plain;
    EXPECT_EQ(graph->connect_input_to_skipper(plain), Error::CannotConnect);
}

// --- two graphs over loopback ---

// A media clock ticked by the test on the graphs' dispatcher.
class ManualClock : public zor::medialib::MediaClock {
public:
    explicit ManualClock(zor::net::IOChannelDispatcher& dispatcher) : m_dispatcher(dispatcher) {}
    void Enable() override {}
    void Disable() override {}
    void DelayEnable() override {}
    void DelayDisable() override {}
    void Subscribe(zor::medialib::media_clock_listener* listener) override {
        m_dispatcher.SyncCall([&] { m_listeners.push_back(listener); });
    }
    void Unsubscribe(zor::medialib::media_clock_listener* listener) override {
        m_dispatcher.SyncCall([&] { std::erase(m_listeners, listener); });
    }
    void Subscribe(const std::shared_ptr<zor::medialib::media_clock_listener>& l) override {
        add_listener(l);
    }
    void Unsubscribe(const std::shared_ptr<zor::medialib::media_clock_listener>& l) override {
        remove_listener(l);
    }
    zor::net::IOChannelDispatcher* GetDispatcher() override { return &m_dispatcher; }
    void set_interval(std::chrono::nanoseconds) override {}

    void Tick() {
        m_dispatcher.SyncCall([this] {
            const zor::medialib::media_clock_time_point now(zor::base::MonotonicNow());
            for (auto* listener : m_listeners) {
                listener->on_media_clock_event(now);
            }
        });
    }

private:
    zor::net::IOChannelDispatcher& m_dispatcher;
    std::vector<zor::medialib::media_clock_listener*> m_listeners;
};

// Counts the frames played out to it.
class PlayoutSink : public zor::medialib::filter_with_in_pin<zor::medialib::PutBufferPin,
                                                             zor::medialib::IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "PlayoutSink"; }
    Error OnMediaChange(zor::medialib::IMediaPin*, const zor::medialib::Media&) override {
        return Error::Success;
    }
    Error OnStart(zor::medialib::IMediaPin*) override { return Error::Success; }
    void OnStop(zor::medialib::IMediaPin*) override {}
    Error OnFrame(zor::medialib::IPutBufferPin*, mem_block*) override {
        ++frames;
        return Error::Success;
    }
    std::atomic<int> frames{0};
};

struct LoopbackCase {
    const char* name;
    bool srtp;
    bool muxed;
};

class UdpRtpGraphLoopbackTest : public zor::net::test::DispatcherFixture,
                                public ::testing::WithParamInterface<LoopbackCase> {
protected:
    struct Side {
        std::unique_ptr<UdpRtpGraph> graph;
        std::shared_ptr<UdpPacketIO> rtp;
        std::shared_ptr<UdpPacketIO> rtcp;
        FrameSource source;
        PlayoutSink sink;
        std::shared_ptr<ManualClock> clock;

        inet_address rtpAddress() const { return rtp->getLocalIPv4Address(); }
        inet_address rtcpAddress() const {
            return rtcp ? rtcp->getLocalIPv4Address() : rtpAddress();
        }
    };

    ~UdpRtpGraphLoopbackTest() override {
        ReleaseSides();
        m_dispatcher->SyncCall([this] { sockets.clear(); });
    }

    // Stops and drops both sides' graphs, then their packet IOs.
    void ReleaseSides() {
        for (Side* side : {&a, &b}) {
            if (side->graph) {
                side->graph->StopReceiving();
                side->graph->DisconnectChannels();
                side->graph.reset();
            }
        }
        m_dispatcher->SyncCall([this] {
            a.rtp.reset();
            a.rtcp.reset();
            b.rtp.reset();
            b.rtcp.reset();
        });
    }

    std::shared_ptr<UdpPacketIO> MakeIO(const std::string& name) {
        const inet_address local = inet_address::from_string("127.0.0.1:0");
        auto socket = std::make_shared<udp_socket>(*m_dispatcher);
        EXPECT_TRUE(
            zor::net::configure_socket(*socket, static_cast<std::uint16_t>(local.family())));
        EXPECT_TRUE(zor::net::bind(*socket, local, false));
        sockets.push_back(socket);
        return m_dispatcher->SyncCall([&] {
            auto channel = std::make_unique<zor::net::UdpIOChannel>(
                name, socket, static_cast<std::uint16_t>(local.family()), 65535);
            return std::make_shared<UdpPacketIO>(std::move(channel), nullptr, m_dispatcher.get());
        });
    }

    void Make(Side& side, const std::string& name, bool muxed) {
        side.graph = std::make_unique<UdpRtpGraph>(name, zor::medialib::MEDIA_STREAM_AUDIO, 0);
        side.rtp = MakeIO(name + ".rtp");
        if (!muxed) {
            side.rtcp = MakeIO(name + ".rtcp");
        }
        const std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher(
            m_dispatcher.get(), [](zor::net::IOChannelDispatcher*) {});
        ASSERT_EQ(side.graph->ConnectChannels(side.rtp, side.rtcp, dispatcher), Error::Success);
    }

    // `remote` in place of the peer's own addresses, when given.
    void Join(Side& side, const Side& peer, std::optional<inet_address> remote = {}) {
        ASSERT_NO_FATAL_FAILURE(Prepare(side, peer, remote));
        ASSERT_EQ(side.graph->StartReceiving(), Error::Success);
        ASSERT_EQ(side.graph->StartTransmitting(), Error::Success);
        side.graph->EnableRtcp();
    }

    // Join without starting either direction.
    void Prepare(Side& side, const Side& peer, std::optional<inet_address> remote = {}) {
        EXPECT_TRUE(side.graph->SetTransportAddresses(side.rtpAddress(), side.rtcpAddress(),
                                                      remote.value_or(peer.rtpAddress()),
                                                      remote.value_or(peer.rtcpAddress())));
        side.graph->set_encoder_codec(codec);
        side.graph->add_input_codecs({codec});
        ASSERT_EQ(side.graph->connect_to_output(side.source), Error::Success);
        ASSERT_EQ(side.graph->connect_rtp_input_to(side.sink), Error::Success);
        side.clock = std::make_shared<ManualClock>(*m_dispatcher);
        side.graph->set_input_media_clock(side.clock);
        m_dispatcher->SyncCall([&side, this] {
            EXPECT_EQ(side.source.out().OnMediaChange(CompressedMedia(true, codec)),
                      Error::Success);
            EXPECT_EQ(side.source.out().OnStart(), Error::Success);
        });
    }

    void SendFrame(Side& side) {
        m_dispatcher->SyncCall([&side, this] {
            std::vector<std::uint8_t> data(160, 0x33);
            mem_block block;
            block.data = data.data();
            block.length = static_cast<std::uint32_t>(data.size());
            block.time = zor::base::MonotonicNow().count();
            block.payload_type = codec.payload_type;
            block.flags = MEMBLK_FLAG_MARKER;
            side.source.out().OnFrame(&block);
        });
    }

    // SDES keys of its own for each direction between x and y.
    void KeyBothWays(Side& x, Side& y) {
        const auto xToY = Profile(true);
        const auto yToX = Profile(true);
        ASSERT_EQ(x.graph->SetTransmitSRTPProfile({xToY, nullptr}), Error::Success);
        ASSERT_EQ(y.graph->SetReceiveSRTPProfile({xToY, nullptr}), Error::Success);
        ASSERT_EQ(y.graph->SetTransmitSRTPProfile({yToX, nullptr}), Error::Success);
        ASSERT_EQ(x.graph->SetReceiveSRTPProfile({yToX, nullptr}), Error::Success);
    }

    std::uint32_t Received(Side& side) {
        return m_dispatcher->SyncCall(
            [&side] { return side.graph->udp_input().get_cumulative().received.load(); });
    }

    // The packets the side's statistics count in one direction.
    std::uint32_t Counted(Side& side, bool incoming) {
        return m_dispatcher->SyncCall([&side, incoming] {
            zor::medialib::StreamSupportPolicy policy;
            policy.audio = true;
            zor::medialib::CombinedStatistics stats(policy);
            side.graph->get_statistics(stats);
            const auto* channel =
                stats.getChannelStat(incoming, zor::medialib::MEDIA_STREAM_AUDIO, 0);
            return channel != nullptr ? channel->total.packets : 0u;
        });
    }

    int AverageRtt(Side& side) {
        return m_dispatcher->SyncCall(
            [&side] { return side.graph->rtcp_controller().average_roundtrip_ms(); });
    }

    Codec codec = MakeCodec(PayloadClass::G722, 8000, 9);
    std::vector<std::shared_ptr<udp_socket>> sockets;
    Side a;
    Side b;
};

// Media both ways, and each side's controller matches the other's receiver
// report to its own sender report: a round-trip time on both sides.
TEST_P(UdpRtpGraphLoopbackTest, MediaAndReportsFlowBothWaysWithARoundTripTime) {
    const LoopbackCase& c = GetParam();
    Make(a, "udp.a", c.muxed);
    Make(b, "udp.b", c.muxed);
    if (c.srtp) {
        ASSERT_NO_FATAL_FAILURE(KeyBothWays(a, b));
    }
    Join(a, b);
    Join(b, a);
    EXPECT_EQ(a.graph->IsRtcpMuxed(), c.muxed);

    // 50 frames a second on the simulated clock until both sides measured
    // a round trip (reports go every few seconds).
    for (int i = 0; i < 1000 && (AverageRtt(a) <= 0 || AverageRtt(b) <= 0); ++i) {
        SendFrame(a);
        SendFrame(b);
        Advance(20ms);
        a.clock->Tick();
        b.clock->Tick();
    }
    EXPECT_GT(AverageRtt(a), 0);
    EXPECT_GT(AverageRtt(b), 0);
    EXPECT_GT(Received(a), 0u);
    EXPECT_GT(Received(b), 0u);
    EXPECT_GT(a.sink.frames.load(), 0);
    EXPECT_GT(b.sink.frames.load(), 0);
    for (Side* side : {&a, &b}) {
        EXPECT_EQ(m_dispatcher->SyncCall(
                      [side] { return side->graph->srtp_decrypter().dropped_packets(); }),
                  0u);
        EXPECT_EQ(m_dispatcher->SyncCall(
                      [side] { return side->graph->rtcp_transceiver().rejected_datagrams(); }),
                  0u);
    }
}

// A direction that starts after the other leaves what the other counted
// so far: a call's receive side often runs before its send side starts.
TEST_F(UdpRtpGraphLoopbackTest, StartingOneDirectionKeepsThePacketsTheOtherCounted) {
    struct Case {
        const char* name;
        bool receivesFirst;
    };
    for (const Case& c :
         {Case{"receive, then transmit", true}, Case{"transmit, then receive", false}}) {
        SCOPED_TRACE(c.name);
        Make(a, "udp.a", false);
        Make(b, "udp.b", false);
        ASSERT_NO_FATAL_FAILURE(Prepare(a, b));
        ASSERT_NO_FATAL_FAILURE(Join(b, a));
        ASSERT_EQ(c.receivesFirst ? a.graph->StartReceiving() : a.graph->StartTransmitting(),
                  Error::Success);
        for (int i = 0; i < 200 && Counted(a, c.receivesFirst) < 5; ++i) {
            SendFrame(c.receivesFirst ? b : a);
            Advance(20ms);
            a.clock->Tick();
        }
        const std::uint32_t counted = Counted(a, c.receivesFirst);
        ASSERT_GE(counted, 5u);
        ASSERT_EQ(c.receivesFirst ? a.graph->StartTransmitting() : a.graph->StartReceiving(),
                  Error::Success);
        EXPECT_EQ(Counted(a, c.receivesFirst), counted);
        ReleaseSides();
    }
}

// A direction stopped and started again, as across a hold and its resume,
// goes on from what it counted before.
TEST_F(UdpRtpGraphLoopbackTest, ADirectionStartedAgainKeepsCounting) {
    struct Case {
        const char* name;
        bool incoming;
    };
    for (const Case& c : {Case{"receiving", true}, Case{"transmitting", false}}) {
        SCOPED_TRACE(c.name);
        Make(a, "udp.a", false);
        Make(b, "udp.b", false);
        ASSERT_NO_FATAL_FAILURE(Join(a, b));
        ASSERT_NO_FATAL_FAILURE(Join(b, a));
        const auto send = [&](std::uint32_t atLeast) {
            for (int i = 0; i < 200 && Counted(a, c.incoming) < atLeast; ++i) {
                SendFrame(c.incoming ? b : a);
                Advance(20ms);
                a.clock->Tick();
            }
        };
        send(5);
        const std::uint32_t before = Counted(a, c.incoming);
        ASSERT_GE(before, 5u);
        if (c.incoming) {
            a.graph->StopReceiving();
            ASSERT_EQ(a.graph->StartReceiving(), Error::Success);
        } else {
            a.graph->StopTransmitting();
            ASSERT_EQ(a.graph->StartTransmitting(), Error::Success);
        }
        EXPECT_EQ(Counted(a, c.incoming), before);
        send(before + 5);
        EXPECT_GE(Counted(a, c.incoming), before + 5);
        ReleaseSides();
    }
}

// Statistics read between two ticks count the packets the input already
// took from the socket: the last collection of a call ends it before the
// clock takes them.
TEST_F(UdpRtpGraphLoopbackTest, StatisticsCountThePacketsReceivedBeforeTheClockTakesThem) {
    Make(a, "udp.a", false);
    Make(b, "udp.b", false);
    ASSERT_NO_FATAL_FAILURE(Join(a, b));
    ASSERT_NO_FATAL_FAILURE(Join(b, a));
    constexpr std::uint32_t kFrames = 6;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        SendFrame(b);
        Advance(20ms);
    }
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (Received(a) < kFrames && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    ASSERT_EQ(Received(a), kFrames);
    const std::uint32_t counted = Counted(a, true);
    a.clock->Tick();
    EXPECT_EQ(Counted(a, true), counted);
    EXPECT_GE(counted, kFrames - 1);
}

// --- a flood at the media port while the real stream plays ---

enum class FloodKind { Garbage, ForeignSsrc, ChangingSsrcs, NonRtp };

struct FloodCase {
    const char* name;
    FloodKind kind;
    // From the peer's own address (a spoofed or on-path sender), else from
    // an address of its own.
    bool fromPeer;
};

// Datagram `i` of a flood of the given kind (deterministic, seeded by i).
std::string FloodDatagram(FloodKind kind, std::uint32_t i, std::uint8_t pt) {
    std::uint32_t x = i * 2654435761u + 12345u;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    switch (kind) {
        case FloodKind::Garbage: {
            std::string p(12 + next() % 160, '\0');
            for (char& c : p) {
                c = static_cast<char>(next());
            }
            return p;
        }
        case FloodKind::ForeignSsrc:
            return RtpPacket(pt, static_cast<std::uint16_t>(i), i * 160, 0x0BADF00D, 160, false);
        case FloodKind::ChangingSsrcs:
            return RtpPacket(pt, static_cast<std::uint16_t>(i), i * 160, next() | 1, 160, false);
        case FloodKind::NonRtp: {
            // First bytes outside every demultiplexed range, and STUN- and
            // DTLS-looking junk that is neither.
            static constexpr std::uint8_t kFirst[] = {0x05, 0x0C, 0x45, 0x60, 0x7F,
                                                      0xC0, 0xE5, 0xFF, 0x01, 0x17};
            std::string p(24 + next() % 120, '\0');
            for (char& c : p) {
                c = static_cast<char>(next());
            }
            p[0] = static_cast<char>(kFirst[i % std::size(kFirst)]);
            return p;
        }
    }
    return {};
}

class UdpRtpGraphFloodTest : public UdpRtpGraphLoopbackTest {
protected:
    // The receive structures a peer can fill, sampled on the dispatcher.
    struct Sizes {
        std::size_t streams = 0;
        std::size_t sources = 0;
        std::size_t queued = 0;
        std::size_t nack_sources = 0;
    };

    Sizes Measure(Side& side) {
        return m_dispatcher->SyncCall([&side] {
            Sizes s;
            auto& input = side.graph->udp_input();
            s.streams = input.stream_count();
            s.sources = input.source_count();
            s.queued = input.queued_packets();
            std::vector<std::uint32_t> nack;
            side.graph->nack_feedback().get_ssrc_info(nack);
            s.nack_sources = nack.size();
            return s;
        });
    }

    class RtpTap;
    struct Playout {
        int read = 0;             // frames of the real stream b's socket read
        int played = 0;           // frames played out
        std::size_t pending = 0;  // packets queued, frames in the real stream's jitter queue
    };
    Playout Snapshot(Side& side, const RtpTap& tap);

    // Counts the datagrams a socket reads that are RTP of one SSRC and
    // payload type; attached for its lifetime, called on the dispatcher.
    class RtpTap : public zor::net::InListener {
    public:
        RtpTap(zor::net::IOChannelDispatcher& dispatcher, UdpPacketIO& io, std::uint32_t ssrc,
               std::uint8_t pt)
            : m_dispatcher(dispatcher), m_io(io), m_ssrc(ssrc), m_pt(pt) {
            m_dispatcher.SyncCall([this] { m_io.Attach(this); });
        }
        ~RtpTap() override {
            m_dispatcher.SyncCall([this] { m_io.Detach(this); });
        }
        void OnReceived(const zor::net::RTPacketIO*, const boost::asio::mutable_buffer& data,
                        const zor::net::ConnectionDesc&) override {
            const auto* p = static_cast<const std::uint8_t*>(data.data());
            if (data.size() >= 12 && (p[0] & 0xC0) == 0x80 && (p[1] & 0x7F) == m_pt &&
                ((std::uint32_t{p[8]} << 24) | (std::uint32_t{p[9]} << 16) |
                 (std::uint32_t{p[10]} << 8) | p[11]) == m_ssrc) {
                ++m_read;
            }
        }
        int read() const { return m_read.load(); }
        std::uint32_t ssrc() const { return m_ssrc; }

    private:
        zor::net::IOChannelDispatcher& m_dispatcher;
        UdpPacketIO& m_io;
        const std::uint32_t m_ssrc;
        const std::uint8_t m_pt;
        std::atomic<int> m_read{0};
    };
};

UdpRtpGraphFloodTest::Playout UdpRtpGraphFloodTest::Snapshot(Side& side, const RtpTap& tap) {
    return m_dispatcher->SyncCall([&] {
        Playout p;
        p.read = tap.read();
        p.played = side.sink.frames.load();
        const auto& input = side.graph->udp_input();
        p.pending = input.queued_packets();
        if (const auto* stream = input.find_stream(tap.ssrc())) {
            p.pending += stream->frame_count;
        }
        return p;
    });
}

// While a flood of datagrams from a stranger hits the receiving side's RTP
// port, every frame of the real stream that the socket reads is played out,
// the structures the flood could
// fill stay within their bounds, and the flood's packets go nowhere.
TEST_F(UdpRtpGraphFloodTest, AFloodAtTheMediaPortLeavesTheRealStreamPlayingAndStaysBounded) {
    const FloodCase cases[] = {
        {"garbage_from_stranger", FloodKind::Garbage, false},
        {"foreign_ssrc_from_stranger", FloodKind::ForeignSsrc, false},
        {"garbage", FloodKind::Garbage, true},
        {"foreign_ssrc", FloodKind::ForeignSsrc, true},
        {"changing_ssrcs", FloodKind::ChangingSsrcs, true},
        {"non_rtp", FloodKind::NonRtp, true},
    };
    Make(a, "udp.a", true);
    Make(b, "udp.b", true);
    Join(a, b);
    Join(b, a);
    const auto step = [this] {
        SendFrame(a);
        Advance(20ms);
        b.clock->Tick();
    };
    for (int i = 0; i < 50; ++i) {
        step();
    }
    ASSERT_GT(b.sink.frames.load(), 20);
    const auto live =
        m_dispatcher->SyncCall([this] { return b.graph->udp_input().get_ssrc_set(); });
    ASSERT_EQ(live.size(), 1u);
    // What b's socket reads of the real stream: the kernel may drop some of
    // it under the flood, the graph must lose none of what was read.
    RtpTap tap(*m_dispatcher, *b.rtp, *live.begin(), static_cast<std::uint8_t>(codec.payload_type));

    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr std::uint32_t kDatagrams = 40000;
        const inet_address target = b.rtpAddress();
        std::atomic<bool> done{false};
        const Playout before = Snapshot(b, tap);
        // The peer's socket is sent on from this thread too: the kernel
        // serializes the two senders.
        const int peerFd = sockets.front()->native_handle();
        std::thread flood([&] {
            UdpPeer stranger(inet_address::from_string("127.0.0.1:0"));
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(target.port());
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const auto start = std::chrono::steady_clock::now();
            for (std::uint32_t i = 0; i < kDatagrams; ++i) {
                const std::string bytes = FloodDatagram(c.kind, i, codec.payload_type);
                if (c.fromPeer) {
                    (void)::sendto(peerFd, bytes.data(), bytes.size(), 0,
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
                } else {
                    stranger.SendTo(target, bytes);
                }
                if (i % 500 == 499) {
                    // About 50,000 a second.
                    std::this_thread::sleep_until(start + std::chrono::microseconds(20) * (i + 1));
                }
            }
            done = true;
        });
        int sent = 0;
        Sizes peak;
        const auto sample = [&] {
            const Sizes now = Measure(b);
            peak.streams = std::max(peak.streams, now.streams);
            peak.sources = std::max(peak.sources, now.sources);
            peak.queued = std::max(peak.queued, now.queued);
            peak.nack_sources = std::max(peak.nack_sources, now.nack_sources);
        };
        while (!done.load()) {
            step();
            ++sent;
            sample();
        }
        flood.join();
        for (int i = 0; i < 25; ++i) {
            step();
            ++sent;
            sample();
        }
        // The kernel may drop datagrams the socket is too slow for; of
        // what the socket read, every frame is played or still waiting to
        // play, and nothing of the flood is played.
        const Playout now = Snapshot(b, tap);
        const int read = now.read - before.read;
        const int played = now.played - before.played;
        EXPECT_GT(read, 0) << "sent " << sent;
        EXPECT_LE(played, read + static_cast<int>(before.pending)) << "sent " << sent;
        EXPECT_GE(played + static_cast<int>(now.pending), read) << "sent " << sent;
        EXPECT_LE(peak.streams, zor::medialib::UdpRtpInput::kMaxSources);
        EXPECT_LE(peak.sources, zor::medialib::UdpRtpInput::kMaxSources);
        EXPECT_LE(peak.nack_sources, zor::medialib::UdpRtpInput::kMaxSources);
        EXPECT_LE(peak.queued, zor::medialib::rtp_packet_queue::kDefaultCapacity);
        // The stranger's sources go once they have been silent a while; the
        // real stream stays.
        for (int i = 0; i < 750; ++i) {
            step();
        }
        const Sizes after = Measure(b);
        EXPECT_EQ(after.streams, 1u);
        EXPECT_EQ(after.sources, 1u);
        EXPECT_LE(after.nack_sources, 1u);
    }
}

// --- a peer sending from another address than its signalled one ---

struct LatchCase {
    const char* name;
    bool srtp;
    bool symmetric;
    bool redirected;  // the receiving side answers where the media comes from
};

class UdpRtpGraphLatchTest : public UdpRtpGraphLoopbackTest {
protected:
    bool Eventually(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    void TearDownSides(Side& x, Side& y) {
        for (Side* side : {&x, &y}) {
            side->graph->StopReceiving();
            side->graph->DisconnectChannels();
            side->graph.reset();
        }
        m_dispatcher->SyncCall([&] {
            x.rtp.reset();
            y.rtp.reset();
            sockets.clear();
        });
    }
};

// Side b was told the peer is at `decoy`, while a sends from its own port.
// Only an SRTP-authenticated packet, with symmetric RTP on, moves b's media
// to where a's media comes from; a stranger's plain RTP from yet another
// address never does. b plays what comes in either way: with SRTP what
// authenticates, without it the first plain source, latched.
TEST_F(UdpRtpGraphLatchTest, OnlyAnAuthenticatedSourceRedirectsTheOutgoingMedia) {
    const LatchCase cases[] = {
        {"sdes_symmetric", true, true, true},
        {"plain_symmetric", false, true, false},
        {"sdes_without_symmetric", true, false, false},
    };
    for (const LatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Side a;
        Side b;
        UdpPeer decoy(inet_address::from_string("127.0.0.1:0"));
        UdpPeer stranger(inet_address::from_string("127.0.0.1:0"));
        Make(a, "udp.a", true);
        Make(b, "udp.b", true);
        zor::test::TempDir dir;
        zor::base::SettingsIO settings =
            zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"));
        long error = 0;
        ASSERT_TRUE(
            settings.WriteBoolean(settingkeys::ENABLE_SYMMETRIC_RTP_FILTER, c.symmetric, error));
        b.graph->UseSettingsIO(&settings);
        if (c.srtp) {
            ASSERT_NO_FATAL_FAILURE(KeyBothWays(a, b));
        }
        Join(a, b);
        Join(b, a, decoy.Address());

        // A stranger's plain RTP comes first; b's media still goes to the
        // signalled address.
        for (int i = 0; i < 20; ++i) {
            stranger.SendTo(b.rtpAddress(), RtpPacket(codec.payload_type, i, i * 160, 0x5757));
        }
        Settle();
        SendFrame(b);
        const auto first = decoy.Receive(2000);
        ASSERT_TRUE(first);
        EXPECT_FALSE(stranger.Receive(0));

        for (int i = 0; i < 50; ++i) {
            SendFrame(a);
            Advance(20ms);
            b.clock->Tick();
        }
        Settle();
        EXPECT_GT(b.sink.frames.load(), 0);
        while (decoy.Receive(0)) {
        }
        for (int i = 0; i < 20; ++i) {
            SendFrame(b);
            Advance(20ms);
            a.clock->Tick();
        }
        if (c.redirected) {
            EXPECT_TRUE(Eventually([&] { return Received(a) > 0; }));
            EXPECT_FALSE(decoy.Receive(200));
        } else {
            EXPECT_TRUE(decoy.Receive(2000));
            EXPECT_EQ(Received(a), 0u);
        }
        EXPECT_FALSE(stranger.Receive(0));

        TearDownSides(a, b);
    }
}

// An hour of a call both ways on the test clock, with RTCP: after the first
// minute nothing accumulates per packet, frame or report.
TEST_F(UdpRtpGraphLoopbackTest, AnHourLongCallKeepsTheHeapFlatAfterTheFirstMinute) {
    if (__sanitizer_get_current_allocated_bytes == nullptr) {
        GTEST_SKIP() << "no heap count without a sanitizer";
    }
    Make(a, "udp.a", true);
    Make(b, "udp.b", true);
    Join(a, b);
    Join(b, a);
    constexpr int kStepsPerMinute = 3000;  // 20 ms each
    std::size_t firstMinute = 0;
    std::size_t highest = 0;
    for (int minute = 1; minute <= 61; ++minute) {
        for (int i = 0; i < kStepsPerMinute; ++i) {
            SendFrame(a);
            SendFrame(b);
            Advance(20ms);
            a.clock->Tick();
            b.clock->Tick();
        }
        Settle();
        const std::size_t now = __sanitizer_get_current_allocated_bytes();
        if (minute == 1) {
            firstMinute = now;
        }
        highest = std::max(highest, now);
    }
    EXPECT_GE(a.sink.frames.load(), 60 * kStepsPerMinute);
    EXPECT_GE(b.sink.frames.load(), 60 * kStepsPerMinute);
    // Two streams gained about 144 kB a minute while played frames piled up.
    EXPECT_LE(highest - firstMinute, 16u * 1024) << "first minute " << firstMinute;
}

INSTANTIATE_TEST_SUITE_P(Transports, UdpRtpGraphLoopbackTest,
                         ::testing::Values(LoopbackCase{"plain", false, false},
                                           LoopbackCase{"plain_muxed", false, true},
                                           LoopbackCase{"sdes", true, false},
                                           LoopbackCase{"sdes_muxed", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace FilterGraphs
