// A stream's transport attributes: rtcp-mux, a=rtcp, TCP setup roles and RTP
// header extensions, read from and written into media descriptions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "StreamTestSupport.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/RTPacketIO.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SipPrinter.h"

using endpoint::Stream;
using zor::net::inet_address;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpSession;

namespace {

// A packet socket that only counts its destruction.
class CountedPacketIO : public zor::net::RTPacketIO {
public:
    // The counter is held by reference and must outlive the socket. Ports left at 0 stand for a
    // socket without a known local port.
    explicit CountedPacketIO(int& drops, std::uint16_t v4Port = 0, std::uint16_t v6Port = 0)
        : RTPacketIO("rtcp", nullptr), m_drops(drops), m_v4Port(v4Port), m_v6Port(v6Port) {}
    // With a dispatcher in the record this runs on its thread. A plain int is enough because the
    // tests read it after the release has returned.
    ~CountedPacketIO() override { ++m_drops; }
    zor::net::RTTransportType GetTransportType() const override { return zor::net::RTT_UDP; }
    inet_address getLocalIPv4Address() const override { return inet_address::v4_any(m_v4Port); }
    inet_address getRemoteIPv4Address() const override { return inet_address::v4_any(0); }
    inet_address getLocalIPv6Address() const override { return inet_address::v6_any(m_v6Port); }
    inet_address getRemoteIPv6Address() const override { return inet_address::v6_any(0); }

private:
    int& m_drops;
    std::uint16_t m_v4Port;
    std::uint16_t m_v6Port;
};

// An audio stream that already knows its peer's RTP address, the same one Remote() writes. The
// RTCP hooks can therefore be called alone, without the connection hook that would normally supply
// the address.
class TransportStream : public endpoint::test::TestStream {
public:
    TransportStream() : TestStream(zor::medialib::MEDIA_STREAM_AUDIO, 1) {
        SetRemoteRtpAddress(inet_address::from_string("192.0.2.7:4000"));
    }
};

std::unique_ptr<SdpSession> Remote(const std::vector<std::string>& lines) {
    std::string text =
        "v=0\r\no=- 1 1 IN IP4 192.0.2.7\r\ns=-\r\nc=IN IP4 192.0.2.7\r\nt=0 0\r\n"
        "m=audio 4000 RTP/AVP 0\r\n";
    // The extra lines follow the m= line, so they belong to the media description and not to the
    // session. An empty list gives a description without transport attributes.
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    // Scan hands back a raw pointer, which the unique_ptr takes over.
    std::unique_ptr<SdpSession> session(SdpSession::Scan(text));
    if (!session || session->m_MediaChannels.size() != 1) {
        // ADD_FAILURE and not ASSERT, because googletest's ASSERT macros need a function that
        // returns void.
        ADD_FAILURE() << "no media description in:\n" << text;
    }
    return session;
}

// Reads one remote description through rtcp-mux then a=rtcp, as the
// stream's reading order does.
int ReadRtcp(Stream& stream, const std::vector<std::string>& lines) {
    const auto remote = Remote(lines);
    endpoint::Session session;
    const SdpMediaChannel& description = *remote->m_MediaChannels.front();
    // Multiplexing has to be settled first because the RTCP address depends on it: with RTP on
    // port 4000, RTCP is on 4000 when mux is in use and on 4001 by default. The last argument
    // marks the description as an answer.
    const int mux = stream.on_process_rtcp_multiplexing_attr(*remote, description, session, false);
    if (mux != 0) {
        return mux;
    }
    return stream.on_process_rtcp_attr(*remote, description, session, false);
}

// Only this test needs a running dispatcher, since its stream holds an RTCP channel that has to be
// released there.
class StreamRtcpMuxChannels : public zor::net::test::DispatcherFixture {};

TEST_F(StreamRtcpMuxChannels, AgreedMuxReleasesTheRtcpChannelOnce) {
    int drops = 0;
    TransportStream stream;
    // The record shares the fixture's dispatcher without owning it.
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher(
        m_dispatcher.get(), [](zor::net::IOChannelDispatcher*) {});
    // The RTP slot stays null; only the RTCP channel matters here, and the record has the sole
    // reference to it.
    stream.SetTransportChannels(std::make_shared<endpoint::StreamTransportChannels>(
        zor::net::ITT_UDP, dispatcher, nullptr, std::make_shared<CountedPacketIO>(drops)));
    int released = 0;
    stream.ConnectRtcpChannelReleased([&released](Stream&) { ++released; });
    stream.SetRtcpMuxWanted(true);
    endpoint::Session session;

    // While the peer has not agreed, the offer carries both lines, so a peer without mux still
    // learns the RTCP port. The fake socket reports port 0, so 5001 comes from the media port 5000
    // plus one.
    SdpMediaChannel offer(SdpMediaChannel::MEDIA_AUDIO, 5000);
    stream.on_create_rtcp_multiplexing_attr(&offer, session, true);
    stream.on_create_rtcp_attr(&offer, session, true);
    EXPECT_EQ((std::vector<std::string>{"a=rtcp-mux", "a=rtcp:5001"}),
              endpoint::test::AttributeLines(offer));

    // The peer's a=rtcp-mux completes the agreement: the RTCP socket is destroyed, the callback
    // fires once and the RTCP address becomes the RTP address.
    ASSERT_EQ(0, ReadRtcp(stream, {"a=rtcp-mux"}));
    EXPECT_TRUE(stream.IsRtcpMuxInUse());
    EXPECT_EQ(1, drops);
    EXPECT_EQ(1, released);
    EXPECT_FALSE(stream.GetTransportChannels()->rtcp_io());
    EXPECT_EQ(inet_address::from_string("192.0.2.7:4000"), stream.GetRemoteRtcpAddress());

    // A re-offer: rtcp-mux again, no a=rtcp; the channel is gone already.
    SdpMediaChannel reoffer(SdpMediaChannel::MEDIA_AUDIO, 5000);
    stream.on_create_rtcp_multiplexing_attr(&reoffer, session, true);
    stream.on_create_rtcp_attr(&reoffer, session, true);
    EXPECT_EQ(std::vector<std::string>{"a=rtcp-mux"}, endpoint::test::AttributeLines(reoffer));
    // Reading the agreement again finds no channel to release, so the callback count stays at 1.
    ASSERT_EQ(0, ReadRtcp(stream, {"a=rtcp-mux", "a=rtcp:4000"}));
    EXPECT_EQ(1, released);
    EXPECT_EQ(inet_address::from_string("192.0.2.7:4000"), stream.GetRemoteRtcpAddress());
}

TEST(StreamRtcpMux, PeerThatOmitsMuxIsNotOfferedItAgain) {
    TransportStream stream;
    stream.SetRtcpMuxWanted(true);
    // An answer without a=rtcp-mux clears the wish itself, not just the use, and RTCP falls back
    // to port 4000 + 1.
    ASSERT_EQ(0, ReadRtcp(stream, {}));
    EXPECT_FALSE(stream.IsRtcpMuxWanted());
    EXPECT_FALSE(stream.IsRtcpMuxInUse());
    EXPECT_EQ(inet_address::from_string("192.0.2.7:4001"), stream.GetRemoteRtcpAddress());

    // The wish is gone, so mux is not taken up even when the peer now asks for it. It needs both
    // sides.
    ASSERT_EQ(0, ReadRtcp(stream, {"a=rtcp-mux"}));
    EXPECT_FALSE(stream.IsRtcpMuxInUse());
    endpoint::Session session;
    SdpMediaChannel offer(SdpMediaChannel::MEDIA_AUDIO, 5000);
    stream.on_create_rtcp_multiplexing_attr(&offer, session, true);
    stream.on_create_rtcp_attr(&offer, session, true);
    // Mux is no longer wanted and the stream has no RTCP channel, so neither line is written.
    EXPECT_TRUE(offer.m_Attributes.empty());
}

struct RtcpCase {
    const char* name;
    bool muxWanted;
    std::vector<std::string> lines;
    const char* rtcpAddress;
};

const RtcpCase kRtcpCases[] = {
    {"no_attribute_next_port", false, {}, "192.0.2.7:4001"},
    {"port_only_on_rtp_host", false, {"a=rtcp:4711"}, "192.0.2.7:4711"},
    {"port_and_address", false, {"a=rtcp:4711 IN IP4 198.51.100.9"}, "198.51.100.9:4711"},
    {"mux_in_use_overrides_address",
     true,
     {"a=rtcp-mux", "a=rtcp:4711 IN IP4 198.51.100.9"},
     "192.0.2.7:4000"},
    {"mux_not_wanted_ignores_peer_mux", false, {"a=rtcp-mux"}, "192.0.2.7:4001"},
};

class StreamRtcpAddress : public ::testing::TestWithParam<RtcpCase> {};

TEST_P(StreamRtcpAddress, FromDescription) {
    const RtcpCase& c = GetParam();
    TransportStream stream;
    stream.SetRtcpMuxWanted(c.muxWanted);
    ASSERT_EQ(0, ReadRtcp(stream, c.lines));
    EXPECT_EQ(inet_address::from_string(c.rtcpAddress), stream.GetRemoteRtcpAddress());
}

// googletest accepts only letters, digits and underscores in these names and wants them unique,
// which the row names have to respect.
INSTANTIATE_TEST_SUITE_P(Cases, StreamRtcpAddress, ::testing::ValuesIn(kRtcpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the fixture's name because the parameterised cases are registered under
// the prefix Cases/.
TEST(StreamRtcpAddress, PortZeroRefusesTheDescription) {
    TransportStream stream;
    SdpMediaChannel description(SdpMediaChannel::MEDIA_AUDIO, 4000);
    // The attribute object is added directly, so the test reaches the hook without going through
    // the parser.
    description.m_Attributes.push_back(
        std::make_shared<zor::sip::SdpRtcpPort>(inet_address::v4_any(0)));
    SdpSession remote;
    endpoint::Session session;
    // Code 4 is the one whose text is "Unable to match channels".
    EXPECT_EQ(4, stream.on_process_rtcp_attr(remote, description, session, true));
}

TEST(StreamRtcpAddress, MediaPortZeroRefusesTheDescription) {
    TransportStream stream;
    SdpMediaChannel description(SdpMediaChannel::MEDIA_AUDIO, 0);
    // An address other than the stream's own, so that a refusal that had already stored part of
    // the description would be seen below.
    description.m_pConnection =
        std::make_unique<zor::sip::SdpConnectionInfo>(inet_address::from_string("192.0.2.99"));
    SdpSession remote;
    endpoint::Session session;
    EXPECT_EQ(4, stream.on_process_connection_info_attr(remote, description, session, true));
    EXPECT_EQ(inet_address::from_string("192.0.2.7:4000"), stream.GetRemoteRtpAddress());
}

// The setup role before and after one remote description is read; the numbers are listed above the
// table.
struct SetupCase {
    const char* line;  // null: no a=setup
    bool remoteIsOffer;
    int before;
    int after;
};

// 0 active, 1 passive, 2 actpass, 3 holdconn, -1 none.
const SetupCase kSetupCases[] = {
    {"a=setup:active", true, -1, 1},   {"a=setup:passive", true, -1, 0},
    {"a=setup:actpass", true, -1, 0},  {"a=setup:actpass", false, 2, -1},
    {"a=setup:holdconn", true, 0, -1}, {nullptr, true, 2, 2},
    {"a=setup:active", false, 2, 1},
};

// The stream takes the role opposite to the peer's: active makes it passive (1), passive makes it
// active (0). An offered actpass leaves the choice to us and gives active. In an answer actpass
// settles nothing, so the role goes from 2 to -1, as it does for holdconn. Without the line the
// role stays as it was.
TEST(StreamSetup, RoleAnswersThePeer) {
    for (const SetupCase& c : kSetupCases) {
        // All rows run in one test, so the trace names the failing one. The null check is needed
        // because a std::string cannot be built from a null pointer.
        SCOPED_TRACE(std::string(c.line ? c.line : "none") +
                     (c.remoteIsOffer ? " offer" : " answer"));
        TransportStream stream;
        stream.SetSetupRole(c.before);
        const auto remote =
            Remote(c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        endpoint::Session session;
        EXPECT_EQ(0, stream.on_process_setup_connection_attr(
                         *remote, *remote->m_MediaChannels.front(), session, c.remoteIsOffer));
        EXPECT_EQ(c.after, stream.GetSetupRole());
    }
}

TEST(StreamSetup, ConnectionKindAndWriting) {
    TransportStream stream;
    endpoint::Session session;
    // A new stream has no role and no connection kind, so nothing is written.
    SdpMediaChannel none(SdpMediaChannel::MEDIA_AUDIO, 5000);
    stream.on_create_setup_connection_attr(&none, session, true);
    EXPECT_TRUE(none.m_Attributes.empty());

    const auto remote = Remote({"a=setup:passive", "a=connection:existing"});
    ASSERT_EQ(0, stream.on_process_setup_connection_attr(*remote, *remote->m_MediaChannels.front(),
                                                         session, true));
    // Kind 1 is "existing", as the line written below shows. The peer is passive, so the answer
    // takes the active role.
    EXPECT_EQ(1, stream.GetConnectionKind());
    SdpMediaChannel answer(SdpMediaChannel::MEDIA_AUDIO, 5000);
    stream.on_create_setup_connection_attr(&answer, session, false);
    EXPECT_EQ((std::vector<std::string>{"a=setup:active", "a=connection:existing"}),
              endpoint::test::AttributeLines(answer));

    // Without the attributes nothing changes.
    const auto bare = Remote({});
    ASSERT_EQ(0, stream.on_process_setup_connection_attr(*bare, *bare->m_MediaChannels.front(),
                                                         session, false));
    // Missing attributes mean no change: active (0) and existing (1) stay from the earlier
    // description.
    EXPECT_EQ(0, stream.GetSetupRole());
    EXPECT_EQ(1, stream.GetConnectionKind());
}

TEST(StreamRtpExtensions, TakenFromPeerAndWrittenInKindOrder) {
    using zor::sip::SdpRtpHeaderExtMap;
    TransportStream stream;
    // The map goes from extension kind to the id used on the wire, here kind 4 with id 9.
    stream.GetRtpHeaderExtensions()[4] = 9;  // dropped: the peer does not list it
    const auto remote = Remote({std::string("a=extmap:3 ") + SdpRtpHeaderExtMap::URI_AUDIO_LEVEL,
                                std::string("a=extmap:5 ") + SdpRtpHeaderExtMap::URI_TOFFSET});
    endpoint::Session session;
    ASSERT_EQ(0, stream.on_process_rtp_extensions_list(*remote, *remote->m_MediaChannels.front(),
                                                       session, true));
    // The peer's ids are kept: time offset is kind 1 with id 5, audio level kind 2 with id 3. Kind
    // 4 is gone because the peer's list replaces the map and is not merged into it.
    const Stream::RtpHeaderExtensions expected{{1, 5}, {2, 3}};
    EXPECT_EQ(expected, stream.GetRtpHeaderExtensions());

    SdpMediaChannel answer(SdpMediaChannel::MEDIA_AUDIO, 5000);
    stream.on_create_rtp_extensions_list(&answer, session, false);
    // Kind order puts id 5 before id 3, although the peer listed them the other way round. Audio
    // level is read under one URI constant and written under another.
    EXPECT_EQ((std::vector<std::string>{
                  std::string("a=extmap:5 ") + SdpRtpHeaderExtMap::URI_TOFFSET,
                  std::string("a=extmap:3 ") + SdpRtpHeaderExtMap::URI_AUDIO_LEVEL_PRINTED}),
              endpoint::test::AttributeLines(answer));

    const auto none = Remote({});
    ASSERT_EQ(0, stream.on_process_rtp_extensions_list(*none, *none->m_MediaChannels.front(),
                                                       session, false));
    // Unlike the setup role, the extensions do not survive a description that leaves them out.
    EXPECT_TRUE(stream.GetRtpHeaderExtensions().empty());
}

// Feedback flags from the peer, which payloads can do NACK, and the exact lines the answer must
// hold.
struct FeedbackCase {
    const char* name;
    std::uint32_t flags;
    // NACK ability of two active receivable payloads (96, 97).
    bool nack96;
    bool nack97;
    std::vector<std::string> lines;
};

// Bit 0x8 alone shows the NACK rule: able payloads get their own line, as 97 does, and "*" is used
// when both active ones are able. Bit 0x40 alone writes nothing, since its line depends on a
// further flag. Lines are compared as a whole list, so order and repeats count.
const FeedbackCase kFeedbackCases[] = {
    {"none", 0, false, false, {}},
    {"all_kinds_in_order",
     0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100,
     true,
     true,
     {"a=rtcp-fb:* x-message app send:src,x-pli recv:src,x-pli", "a=rtcp-rsize",
      "a=rtcp-fb:* nack pli", "a=rtcp-fb:* ccm fir", "a=rtcp-fb:* ccm tmmbr",
      "a=rtcp-fb:* goog-remb", "a=rtcp-fb:* x-art", "a=rtcp-fb:* nack",
      "a=rtcp-fb:* x-message app send:dsh recv:dsh", "a=rtcp-rsize"}},
    {"src_without_xpli_writes_nothing", 0x40, true, true, {}},
    {"nack_only_for_payloads_that_can", 0x8, false, true, {"a=rtcp-fb:97 nack"}},
    {"nack_for_none", 0x8, false, false, {}},
};

class StreamRtcpFeedback : public ::testing::TestWithParam<FeedbackCase> {};

TEST_P(StreamRtcpFeedback, LinesForFlags) {
    const FeedbackCase& c = GetParam();
    TransportStream stream;
    // Both payloads are active and enabled, so their NACK ability alone decides between "*", a
    // single payload type and no line.
    for (auto [type, nack] : {std::pair{96u, c.nack96}, std::pair{97u, c.nack97}}) {
        auto payload = std::make_shared<endpoint::test::FixedPayload>(type);
        payload->SetActive(true);
        payload->SetEnabled(true);
        payload->SetRtcpFeedback(SdpMediaChannel::SDP_FB_NACK, nack);
        stream.GetReceivablePayloads().push_back(payload);
    }
    // An inactive payload without NACK does not hold "*" back.
    auto inactive = std::make_shared<endpoint::test::FixedPayload>(98);
    inactive->SetActive(false);
    stream.GetReceivablePayloads().push_back(inactive);

    // The flags come from the peer's description.
    SdpMediaChannel remoteDescription(SdpMediaChannel::MEDIA_AUDIO, 4000);
    // Set directly on the description, so the case does not depend on how the parser fills the
    // flags.
    remoteDescription.m_nFeedbackTypes = c.flags;
    SdpSession remote;
    endpoint::Session session;
    ASSERT_EQ(0, stream.on_process_rtcp_feedback_attr(remote, remoteDescription, session, true));
    // The flags are stored unchanged, even when the answer below can write no line for them.
    EXPECT_EQ(c.flags, stream.GetRtcpFeedback());

    SdpMediaChannel answer(SdpMediaChannel::MEDIA_AUDIO, 5000);
    stream.on_create_rtcp_feedback_attr(&answer, session, false);
    EXPECT_EQ(c.lines, endpoint::test::AttributeLines(answer));
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamRtcpFeedback, ::testing::ValuesIn(kFeedbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamPorts, RtcpPortsFollowMux) {
    // Declared before the stream, because the fake sockets count their destruction here.
    int drops = 0;
    TransportStream stream;
    EXPECT_EQ(0, stream.localRTPv4Port());
    // A stream whose record pointer is null must also report port 0, like one with the empty
    // default record.
    stream.SetTransportChannels(nullptr);
    EXPECT_EQ(0, stream.localRTCPv6Port());

    // No dispatcher: the record never releases, the counters just read ports.
    stream.SetTransportChannels(std::make_shared<endpoint::StreamTransportChannels>(
        zor::net::ITT_UDP, nullptr, std::make_shared<CountedPacketIO>(drops, 5000, 6000),
        std::make_shared<CountedPacketIO>(drops, 5001, 6001)));
    EXPECT_EQ(5000, stream.localRTPv4Port());
    EXPECT_EQ(6000, stream.localRTPv6Port());
    EXPECT_EQ(5001, stream.localRTCPv4Port());
    EXPECT_EQ(6001, stream.localRTCPv6Port());
    // The RTCP socket with 5001 and 6001 is still there, yet with mux in use the RTCP ports are
    // those of the RTP socket.
    stream.SetRtcpMuxInUse(true);
    EXPECT_EQ(5000, stream.localRTCPv4Port());
    EXPECT_EQ(6000, stream.localRTCPv6Port());

    zor::fwt::IceCandidatePair pair;
    stream.SetIceRtcpPair(pair);
    // One pair is enough; the RTP pair has not been set.
    EXPECT_TRUE(stream.HasIcePairs());
    // Forgets the ICE pairs and lets go of the record. The stream held the only reference, so both
    // fake sockets are destroyed with it and drops reaches 2.
    stream.release_io_channels();
    EXPECT_FALSE(stream.HasIcePairs());
    EXPECT_EQ(nullptr, stream.GetTransportChannels());
    EXPECT_EQ(0, stream.localRTPv4Port());
    EXPECT_EQ(2, drops);

    stream.SetIceRtpPair(pair);
    EXPECT_TRUE(stream.HasIcePairs());
    // Clears the ICE pairs together with the remote address, so no pair outlives the address it
    // belonged to.
    stream.reset_remote_addresses();
    EXPECT_FALSE(stream.HasIcePairs());
    EXPECT_FALSE(stream.GetRemoteRtpAddress().is_address_specified());
}

}  // namespace
