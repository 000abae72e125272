// The presentation stream kinds: plain (content "slides"), dual video with its
// pause flags, the Tollan m=control form and RDP application sharing over TCP.

#include <gtest/gtest.h>

#include "StreamTestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/DualVideoPresentationStream.h"
#include "zor/endpoint/Networking.h"
#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/endpoint/RdpPresentationVideoStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/TollanPresentationVideoStream.h"
#include "zor/endpoint/VideoPayload.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/net/RTPacketIO.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipPrinter.h"

using endpoint::CodecSettings;
using endpoint::DualVideoPresentationStream;
using endpoint::PerformanceLimits;
using endpoint::PresentationVideoStream;
using endpoint::RdpPresentationVideoStream;
using endpoint::Stream;
using endpoint::StreamTransportChannels;
using endpoint::TollanPresentationVideoStream;
using zor::net::inet_address;
using zor::net::test::LogCapture;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpSession;

namespace {

// Checks how the presentation streams describe themselves in SDP and what they make of a peer's
// description. A typical test builds a stream, calls make_payload_list if payloads matter, sets
// the allowed modes through on_presentation_states, and then creates an offer or processes remote
// text turned into a session by Parse or Remote. That order matters, because the presentation
// states decide which direction an offer or a peer's attribute may select. Tables drive the
// parameterized suites, while fakes for performance limits, sockets and networking stand in for
// the machine. The last tests run whole descriptions through a stream and look at the answer it
// writes.
constexpr const char* kCategory = "secondary video.stream";

// Holds separate encoder limits for main video and for presentation, so a test can tell which of
// the two a payload was built from. The decoder limits default to an empty value. The three
// figures of a PerformanceLimits are macroblocks per frame, macroblocks per second and kbit/s, and
// std::nullopt leaves a figure out.
class FakePerformanceInfo : public endpoint::PerformanceInfo {
public:
    FakePerformanceInfo(PerformanceLimits main, PerformanceLimits presentation,
                        PerformanceLimits decoder = {})
        : m_main(main), m_presentation(presentation), m_decoder(decoder) {}
    PerformanceLimits GetEncoderLimits(bool presentation) const override {
        return presentation ? m_presentation : m_main;
    }
    PerformanceLimits GetDecoderLimits() const override { return m_decoder; }

private:
    PerformanceLimits m_main;
    PerformanceLimits m_presentation;
    PerformanceLimits m_decoder;
};

// Every call builds a new settings object over a new dummy store, so a change made through one
// stream's settings cannot reach another stream in the same test.
std::shared_ptr<CodecSettings> AllCodecs() {
    return std::make_shared<CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO("endpoint"));
}

std::shared_ptr<endpoint::PerformanceInfo> Unbounded() {
    return std::make_shared<endpoint::MaxPerformanceInfo>();
}

// Scan hands over a raw pointer, which is owned from here on. ADD_FAILURE marks the test as failed
// but does not leave it, and the session is returned even if it is null or has no media
// description, so a test that needs one to go on has to stop itself with an ASSERT.
std::unique_ptr<SdpSession> Parse(const std::string& text) {
    std::unique_ptr<SdpSession> session(SdpSession::Scan(text));
    if (!session || session->m_MediaChannels.empty()) {
        ADD_FAILURE() << "no media description in:\n" << text;
    }
    return session;
}

// A body with one media description: the m= line and its further lines.
std::unique_ptr<SdpSession> Remote(const std::string& mLine, const std::vector<std::string>& lines,
                                   const std::string& sessionLines = "") {
    // The session lines go between c= and t=, where the SDP grammar puts a session-level b= line.
    // They must bring their own CRLF, as in "b=AS:2000\r\n", whereas the m= line and the lines
    // after it get theirs appended here.
    std::string text = "v=0\r\no=- 1 1 IN IP4 192.0.2.7\r\ns=-\r\nc=IN IP4 192.0.2.7\r\n" +
                       sessionLines + "t=0 0\r\n" + mLine + "\r\n";
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return Parse(text);
}

// Prints one media description as it would stand in a message, so tests can search the text for
// complete lines including their CRLF.
std::string Printed(const SdpMediaChannel& description) {
    SipStringPrinter printer;
    description.Print(printer);
    return printer.GetText();
}

// A packet socket with fixed local ports.
class PortPacketIO : public zor::net::RTPacketIO {
public:
    // Only the local IPv4 port is real; the other three addresses report port 0. A port of 50040
    // found in a candidate can therefore have come from nowhere but the IPv4 RTP socket.
    explicit PortPacketIO(std::uint16_t v4Port) : RTPacketIO("rtp", nullptr), m_v4Port(v4Port) {}
    zor::net::RTTransportType GetTransportType() const override { return zor::net::RTT_TCP; }
    inet_address getLocalIPv4Address() const override { return inet_address::v4_any(m_v4Port); }
    inet_address getRemoteIPv4Address() const override { return inet_address::v4_any(0); }
    inet_address getLocalIPv6Address() const override { return inet_address::v6_any(0); }
    inet_address getRemoteIPv6Address() const override { return inet_address::v6_any(0); }

private:
    std::uint16_t m_v4Port;
};

// No dispatcher: the record never releases, the stream only reads ports.
std::shared_ptr<StreamTransportChannels> TcpChannels(std::uint16_t rtpPort) {
    return std::make_shared<StreamTransportChannels>(
        zor::net::ITT_TCP_PASSIVE, nullptr, std::make_shared<PortPacketIO>(rtpPort), nullptr);
}

// The default arguments are evaluated anew on each call, so streams made without arguments do not
// share codec settings. The fixed 7 comes back as "a=mid:7" in the descriptions these streams
// write, and the expectations below depend on it.
std::unique_ptr<RdpPresentationVideoStream> MakeRdp(
    std::shared_ptr<CodecSettings> codecs = AllCodecs(),
    std::shared_ptr<StreamTransportChannels> channels = StreamTransportChannels::nothing()) {
    return std::make_unique<RdpPresentationVideoStream>(codecs, std::move(channels), 7);
}

// --- Construction ---

struct KindCase {
    const char* name;
    // A factory instead of a finished stream: the table is built during static initialization, and
    // each test has to start from a fresh stream whose state no other test has touched.
    std::function<std::unique_ptr<PresentationVideoStream>()> make;
    // The stream's own media type number, kept apart from sdpMediaType, which is the kind of the
    // m= line. The plain and dual video streams share both values and differ in their media name.
    int mediaType;
    SdpMediaChannel::MediaType sdpMediaType;
    const char* mediaName;
    const char* transport;
    // A bit mask of RTCP feedback kinds. The three video kinds start with 0xB, and RDP starts with
    // no feedback at all.
    std::uint32_t feedback;
    bool rtcpMux;
    bool rtcpOnRtp;
};

// Read the rows as differences from the first one. Dual video changes the media name, Tollan also
// changes the media type and the m= kind, and RDP changes the transport to TCP as well, drops the
// feedback and starts with both RTCP flags on.
const KindCase kKinds[] = {
    {"Presentation",
     [] {
         return std::make_unique<PresentationVideoStream>(
             AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
     },
     2, SdpMediaChannel::MEDIA_VIDEO, "secondary video", "RTP/AVP", 0xB, false, false},
    {"DualVideo",
     [] {
         return std::make_unique<DualVideoPresentationStream>(
             AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
     },
     2, SdpMediaChannel::MEDIA_VIDEO, "video", "RTP/AVP", 0xB, false, false},
    {"Tollan",
     [] {
         return std::make_unique<TollanPresentationVideoStream>(
             AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
     },
     5, SdpMediaChannel::MEDIA_CONTROL, "control", "RTP/AVP", 0xB, false, false},
    {"Rdp", [] { return MakeRdp(); }, 6, SdpMediaChannel::MEDIA_APPLICATIONSHARING,
     "applicationsharing", "TCP/RTP/AVP", 0, true, true},
};

class PresentationKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(PresentationKinds, StartAsSecondaryVideoWithNothingToCarry) {
    const KindCase& c = GetParam();
    auto stream = c.make();
    EXPECT_EQ(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, stream->GetKind());
    EXPECT_EQ(0, stream->GetIndex());
    EXPECT_EQ(c.mediaType, stream->GetMediaType());
    EXPECT_EQ(c.sdpMediaType, stream->sdp_media_type());
    EXPECT_EQ(c.mediaName, stream->GetMediaName());
    EXPECT_EQ(c.transport, stream->GetTransport());
    // Inactive is the only mode allowed at the start, so a new stream has no direction to offer
    // until on_presentation_states widens the set.
    EXPECT_EQ(KDMM_INACTIVE, stream->GetAllowedModes());
    EXPECT_EQ(KDMM_INACTIVE, stream->GetActualMode());
    EXPECT_EQ(c.feedback, stream->GetRtcpFeedback());
    EXPECT_EQ(c.rtcpMux, stream->IsRtcpMuxInUse());
    EXPECT_EQ(c.rtcpOnRtp, stream->IsRtcpOnRtpChannel());
    // Transmission time offset and frame information.
    const Stream::RtpHeaderExtensions extensions{{1, 1}, {3, 3}};
    EXPECT_EQ(extensions, stream->GetRtpHeaderExtensions());
}

// The row's name becomes the end of the test name, for example
// Kinds/PresentationKinds.StartAsSecondaryVideoWithNothingToCarry/Tollan. GoogleTest therefore
// needs it to be unique within the table and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, PresentationKinds, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Presentation states ---

struct StatesCase {
    const char* name;
    KDPresentationState incoming;
    KDPresentationState outgoing;
    // A set of mode bits and not a single mode. KDMM_INACTIVE is a bit of its own, so a set can
    // permit a direction and also permit standing still.
    KDMediaMode allowed;
};

// The rows pin down a precedence: a starting direction beats an active one, and if both are
// starting, sending wins. Stopping counts the same as inactive, so an active incoming presentation
// is received while our own is stopping, and an outgoing one that is stopping leaves nothing but
// inactive.
const StatesCase kStates[] = {
    {"OutgoingStartingBeatsIncomingActive", KDPS_ACTIVE, KDPS_STARTING,
     KDMM_SENDONLY | KDMM_INACTIVE},
    {"IncomingStartingBeatsOutgoingActive", KDPS_STARTING, KDPS_ACTIVE,
     KDMM_RECVONLY | KDMM_INACTIVE},
    {"BothStartingSends", KDPS_STARTING, KDPS_STARTING, KDMM_SENDONLY | KDMM_INACTIVE},
    {"OutgoingActive", KDPS_INACTIVE, KDPS_ACTIVE, KDMM_SENDONLY | KDMM_INACTIVE},
    {"IncomingActive", KDPS_ACTIVE, KDPS_STOPPING, KDMM_RECVONLY | KDMM_INACTIVE},
    {"OutgoingStopping", KDPS_INACTIVE, KDPS_STOPPING, KDMM_INACTIVE},
    {"BothInactive", KDPS_INACTIVE, KDPS_INACTIVE, KDMM_INACTIVE},
};

class PresentationStates : public ::testing::TestWithParam<StatesCase> {};

TEST_P(PresentationStates, GiveTheAllowedModes) {
    const StatesCase& c = GetParam();
    PresentationVideoStream stream(AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
    stream.on_presentation_states(c.incoming, c.outgoing);
    EXPECT_EQ(c.allowed, stream.GetAllowedModes()) << ToString(stream.GetAllowedModes());
    // The next offer takes the one direction the states allow.
    stream.on_create_offer();
    // No row allows both directions at once, so the order of these two checks does not influence
    // the expected value.
    const KDMediaMode expected = (c.allowed & KDMM_SENDONLY)   ? KDMM_SENDONLY
                                 : (c.allowed & KDMM_RECVONLY) ? KDMM_RECVONLY
                                                               : KDMM_INACTIVE;
    EXPECT_EQ(expected, stream.GetActualMode());
}

INSTANTIATE_TEST_SUITE_P(States, PresentationStates, ::testing::ValuesIn(kStates),
                         [](const auto& info) { return std::string(info.param.name); });

// Follows one stream through several state changes to separate two effects: new presentation
// states can take the actual mode away, but it needs an offer to move it from inactive to a
// direction.
TEST(PresentationStates, ActualModeOutsideTheNewSetBecomesInactive) {
    PresentationVideoStream stream(AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
    stream.on_presentation_states(KDPS_INACTIVE, KDPS_ACTIVE);
    stream.on_create_offer();
    ASSERT_EQ(KDMM_SENDONLY, stream.GetActualMode());

    // Still allowed: stays.
    stream.on_presentation_states(KDPS_INACTIVE, KDPS_STARTING);
    EXPECT_EQ(KDMM_SENDONLY, stream.GetActualMode());
    // The other direction starts: sending stops.
    stream.on_presentation_states(KDPS_STARTING, KDPS_INACTIVE);
    // Receiving has just become allowed, yet the mode drops to inactive and does not switch over
    // by itself. The offer created next is what takes up the new direction.
    EXPECT_EQ(KDMM_INACTIVE, stream.GetActualMode());

    stream.on_create_offer();
    ASSERT_EQ(KDMM_RECVONLY, stream.GetActualMode());
    stream.on_presentation_states(KDPS_INACTIVE, KDPS_INACTIVE);
    EXPECT_EQ(KDMM_INACTIVE, stream.GetAllowedModes());
    EXPECT_EQ(KDMM_INACTIVE, stream.GetActualMode());
}

// --- Dual-video pause flags ---

template <class Kind>
class DualVideoPauses : public ::testing::Test {};
using DualVideoKinds = ::testing::Types<DualVideoPresentationStream, TollanPresentationVideoStream>;
// Runs the suite once for each of the two types, so the Tollan stream has to show the same pause
// behaviour as the dual video stream.
TYPED_TEST_SUITE(DualVideoPauses, DualVideoKinds);

// Both pause flags are set on a new stream. The test first brings the stream to a point where the
// base class would carry media, then shows that the flag alone holds it back, for sending and
// afterwards for receiving.
TYPED_TEST(DualVideoPauses, HoldBackWhatTheBaseWouldCarry) {
    TypeParam stream(AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
    EXPECT_TRUE(stream.IsSendingPaused());
    EXPECT_TRUE(stream.IsReceivingPaused());
    stream.make_payload_list();
    ASSERT_FALSE(stream.GetSendablePayloads().empty());
    // The payloads and this remote address are set up before the checks so that the base class has
    // what it needs to report sending. Otherwise a false result below would say nothing about the
    // pause flags.
    stream.SetRemoteRtpAddress(inet_address::from_string("192.0.2.7:5004"));

    stream.on_presentation_states(KDPS_INACTIVE, KDPS_ACTIVE);
    stream.on_create_offer();
    ASSERT_EQ(KDMM_SENDONLY, stream.GetActualMode());
    // The qualified call bypasses the override and asks the base class directly. Since the base
    // says yes, the no on the next line can only come from the derived class and its pause flag.
    ASSERT_TRUE(stream.PresentationVideoStream::IsActuallySending());
    EXPECT_FALSE(stream.IsActuallySending());
    stream.SetSendingPaused(false);
    EXPECT_TRUE(stream.IsActuallySending());

    stream.on_presentation_states(KDPS_ACTIVE, KDPS_INACTIVE);
    stream.on_create_offer();
    ASSERT_EQ(KDMM_RECVONLY, stream.GetActualMode());
    // The two negatives have different causes. Sending was unpaused above and is now ruled out by
    // the receive-only mode, while receiving fits the mode and is held back by its own flag.
    EXPECT_FALSE(stream.IsActuallySending());
    EXPECT_FALSE(stream.IsActuallyReceiving());
    stream.SetReceivingPaused(false);
    EXPECT_TRUE(stream.IsActuallyReceiving());
    stream.SetReceivingPaused(true);
    EXPECT_FALSE(stream.IsActuallyReceiving());
}

// --- Content ---

struct ContentCase {
    const char* name;
    std::vector<std::string> lines;
    // 0 is returned when the description is taken and 4 when it is not meant for this kind of
    // stream.
    int result;
};

// The value of a=content is a comma-separated list, and slides does not have to come first in it.
// A missing attribute is refused in the same way as a=content:main.
const ContentCase kContent[] = {
    {"Slides", {"a=content:slides"}, 0},
    {"SlidesAmongOthers", {"a=content:main,slides"}, 0},
    {"Main", {"a=content:main"}, 4},
    {"NoContent", {}, 4},
};

class PresentationContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(PresentationContent, OnlySlidesAreTaken) {
    const ContentCase& c = GetParam();
    PresentationVideoStream stream(AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
    endpoint::Session session;
    auto remote = Remote("m=video 5004 RTP/AVP 96", c.lines);
    // The closing true marks the description as an offer. Tests that write an answer pass false in
    // the same place.
    EXPECT_EQ(c.result, stream.on_process_content_attr(*remote, *remote->m_MediaChannels.front(),
                                                       session, true));
}

INSTANTIATE_TEST_SUITE_P(Content, PresentationContent, ::testing::ValuesIn(kContent),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PresentationContent, WrittenAsSlides) {
    PresentationVideoStream stream(AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
    endpoint::Session session;
    SdpMediaChannel description(SdpMediaChannel::MEDIA_VIDEO, 5004);
    stream.on_create_content_attr(&description, session, true);
    // Comparing the whole list of attribute lines also proves that nothing besides the content
    // line was added.
    EXPECT_EQ(std::vector<std::string>{"a=content:slides"},
              endpoint::test::AttributeLines(description));
}

// A real peer's main video (baresip marks it a=content:main) is no
// presentation.
TEST(PresentationContent, BaresipMainVideoIsRefused) {
    const std::string text = zor::test::ReadWholeFile(std::string(VELMORA_SOURCE_DIR) +
                                                      "/lib/sdp/tests/data/peers/baresip-av.sdp");
    auto remote = Parse(text);
    ASSERT_TRUE(remote);
    ASSERT_EQ(2u, remote->m_MediaChannels.size());
    const SdpMediaChannel& video = *remote->m_MediaChannels[1];
    PresentationVideoStream stream(AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
    endpoint::Session session;
    // Matching succeeds because the m= line is video, which is all this step has to settle here.
    // The ASSERT makes sure that the 4 below comes from processing the channel and not from a
    // stream that did not fit to begin with.
    ASSERT_TRUE(stream.match_channel(video, session, true));
    EXPECT_EQ(4, stream.on_process_channel(*remote, video, session, true));
}

// --- Bandwidth ---

struct BandwidthCase {
    const char* name;
    std::vector<std::string> lines;
    std::string sessionLines;
    endpoint::BitrateUser::BitrateType type;
    unsigned int bitrate;
};

// AS is given in kbit/s and multiplied by 1000, while TIAS and CT are taken over unchanged, so
// CT:300 gives 300 and not 300000. For the session share, 2000000 less 72000 is 1928000, and a
// third of that with the fraction dropped is 642666. A session-level TIAS sets nothing, and the
// type then stays UNDEFINED with a bitrate of 0.
const BandwidthCase kBandwidth[] = {
    {"AsInKbps", {"b=AS:512"}, "", endpoint::BitrateUser::STATIC, 512000},
    {"TiasInBps", {"b=TIAS:512000"}, "", endpoint::BitrateUser::STATIC, 512000},
    {"CtAsItIs", {"b=CT:300"}, "", endpoint::BitrateUser::STATIC, 300},
    // No line of its own: the data share of the session's 2000 kbit/s with
    // audio and video, a third of 2000000 - 60000 - 8000 - 4000.
    {"SessionAsShare", {}, "b=AS:2000\r\n", endpoint::BitrateUser::STATIC, 642666},
    {"SessionTiasIgnored", {}, "b=TIAS:2000000\r\n", endpoint::BitrateUser::UNDEFINED, 0},
    {"Nothing", {}, "", endpoint::BitrateUser::UNDEFINED, 0},
    // A figure beyond 32 bits once in bit/s stays at the largest value.
    {"HugeAsSaturates", {"b=AS:4294967295"}, "", endpoint::BitrateUser::STATIC, 4294967295u},
};

class PresentationBandwidth : public ::testing::TestWithParam<BandwidthCase> {};

TEST_P(PresentationBandwidth, PeerFigureBecomesStaticAndPreferred) {
    const BandwidthCase& c = GetParam();
    PresentationVideoStream stream(AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
    endpoint::Session session;
    auto remote = Remote("m=video 5004 RTP/AVP 96", c.lines, c.sessionLines);
    // The result is 0 even in the rows that yield no figure: a description without a usable
    // bandwidth line is still accepted.
    EXPECT_EQ(0, stream.on_process_bandwidth_attr(*remote, *remote->m_MediaChannels.front(),
                                                  session, true));
    EXPECT_EQ(c.type, stream.GetBitrateType());
    EXPECT_EQ(c.bitrate, stream.GetBitrate());
    // The peer's figure also becomes the preferred bitrate, which is the value
    // on_create_bandwidth_attr later writes into our own description.
    EXPECT_EQ(c.bitrate, stream.GetPreferredBitrate());
}

INSTANTIATE_TEST_SUITE_P(Bandwidth, PresentationBandwidth, ::testing::ValuesIn(kBandwidth),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PresentationBandwidth, WrittenAsTiasOfThePreferredBitrate) {
    PresentationVideoStream stream(AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
    endpoint::Session session;
    stream.SetBitrate(endpoint::BitrateUser::CONFIGURED, 1000000);

    SdpMediaChannel none(SdpMediaChannel::MEDIA_VIDEO, 5004);
    stream.on_create_bandwidth_attr(&none, session, true);
    // A configured bitrate alone is not written. As long as no preferred bitrate is set, the
    // description gets no bandwidth line.
    EXPECT_FALSE(none.m_pBandwidth);

    stream.SetPreferredBitrate(768000);
    SdpMediaChannel description(SdpMediaChannel::MEDIA_VIDEO, 5004);
    // Puts an AS line in place beforehand to show that it is replaced. The value written is in
    // bit/s, as TIAS requires, so 768000 appears without any scaling.
    description.m_pBandwidth =
        std::make_unique<zor::sip::SdpBandwidthInfo>(zor::sip::SdpBandwidthInfo::AS, 2000);
    stream.on_create_bandwidth_attr(&description, session, true);
    ASSERT_TRUE(description.m_pBandwidth);
    EXPECT_EQ(zor::sip::SdpBandwidthInfo::TIAS, description.m_pBandwidth->GetModifier());
    EXPECT_EQ(768000u, description.m_pBandwidth->GetValue());
    EXPECT_NE(std::string::npos, Printed(description).find("b=TIAS:768000\r\n"));
}

// --- Payload list ---

std::vector<zor::sip::SdpH264AVCParameters> H264Parameters(const endpoint::PayloadList& list) {
    // Picks out the H.264 entries by their dynamic type and skips all other payloads. The list's
    // order is kept, so comparing two results also compares the order in which the payloads were
    // built.
    std::vector<zor::sip::SdpH264AVCParameters> parameters;
    for (const auto& payload : list) {
        if (const auto* h264 = dynamic_cast<const endpoint::H264*>(payload.get())) {
            parameters.push_back(h264->GetParameters());
        }
    }
    return parameters;
}

TEST(PresentationPayloads, SendableH264TakesThePresentationEncoderLimits) {
    // Main video up to 2160p30; the presentation encoder up to 8160
    // macroblocks (level 3.2) and 245760 per second (level 4), 20 Mbit/s.
    const auto info = std::make_shared<FakePerformanceInfo>(
        PerformanceLimits{32400, 972000, std::nullopt}, PerformanceLimits{8160, 245760, 20000});
    PresentationVideoStream stream(AllCodecs(), StreamTransportChannels::nothing(), info);
    // A plain video stream with the same kind, codec settings and limits serves as the reference.
    // Whatever differs between its lists and the presentation stream's lists is the presentation
    // stream's own doing.
    endpoint::VideoStream main(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0, AllCodecs(),
                               StreamTransportChannels::nothing(), KDMM_INACTIVE, info);
    // The capture has to exist before the payload lists are built, because the message counted at
    // the end would be logged during that step.
    LogCapture log(kCategory);
    stream.make_payload_list();
    main.make_payload_list();

    // H.264 in both packetization modes, Baseline and High.
    const auto sendable = H264Parameters(stream.GetSendablePayloads());
    // Two packetization modes times two profiles make four entries. The ASSERT also keeps the loop
    // below from passing on an empty list.
    ASSERT_EQ(4u, sendable.size());
    for (const auto& parameters : sendable) {
        // Level 4 lowered to 3.2 by the max-fs below level 4's 8192.
        EXPECT_EQ(32, parameters.level());
        // Level 3.2 by itself stops at 5120 macroblocks per frame and 216000 per second. The
        // explicit values state that the encoder goes beyond its level, up to 8160 and 245760.
        EXPECT_EQ(8160u, parameters.explicit_max_fs());
        EXPECT_EQ(245760u, parameters.explicit_max_mbps());
        EXPECT_EQ(20000u, parameters.explicit_max_br());
    }
    // Receiving stays as main video builds it; so do the other payloads.
    EXPECT_EQ(H264Parameters(main.GetReceivablePayloads()),
              H264Parameters(stream.GetReceivablePayloads()));
    ASSERT_EQ(main.GetSendablePayloads().size(), stream.GetSendablePayloads().size());
    // The payload types agree position by position, so taking over the presentation limits changes
    // parameters within the entries but neither adds, drops nor renumbers them.
    for (std::size_t i = 0; i < main.GetSendablePayloads().size(); ++i) {
        EXPECT_EQ(main.GetSendablePayloads()[i]->GetPayloadType(),
                  stream.GetSendablePayloads()[i]->GetPayloadType());
    }
    EXPECT_EQ(0u, log.Count("unable to determine H.264 encoder max level"));
}

// The presentation limits carry a bitrate but no macroblock figures, so no level can be derived
// from them. The stream then logs an error and keeps the parameters of main video as a whole; the
// 5000 kbit/s is not applied either.
TEST(PresentationPayloads, WithoutPresentationLimitsKeepsMainVideoValues) {
    const auto info =
        std::make_shared<FakePerformanceInfo>(PerformanceLimits{8160, 245760, std::nullopt},
                                              PerformanceLimits{std::nullopt, std::nullopt, 5000});
    PresentationVideoStream stream(AllCodecs(), StreamTransportChannels::nothing(), info);
    endpoint::VideoStream main(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0, AllCodecs(),
                               StreamTransportChannels::nothing(), KDMM_INACTIVE, info);
    LogCapture log(kCategory);
    stream.make_payload_list();
    main.make_payload_list();

    // The message appears once per list build, although the list holds several H.264 payloads.
    EXPECT_EQ(1u, log.Count("unable to determine H.264 encoder max level"));
    EXPECT_EQ(1u, log.Messages(zor::log::Priority::Error).size());
    const auto sendable = H264Parameters(stream.GetSendablePayloads());
    // Without this check the comparison below would also succeed for two empty lists.
    ASSERT_FALSE(sendable.empty());
    EXPECT_EQ(H264Parameters(main.GetSendablePayloads()), sendable);
    EXPECT_EQ(H264Parameters(main.GetReceivablePayloads()),
              H264Parameters(stream.GetReceivablePayloads()));
}

TEST(RdpPayloads, OneDataPayloadEachWayWhenRdpIsOffered) {
    auto stream = MakeRdp();
    stream->make_payload_list();
    // Goes over pointers to both lists so that sending and receiving are held to exactly the same
    // expectations.
    for (const endpoint::PayloadList* list :
         {&stream->GetSendablePayloads(), &stream->GetReceivablePayloads()}) {
        ASSERT_EQ(1u, list->size());
        const auto& payload = list->front();
        EXPECT_NE(nullptr, dynamic_cast<const endpoint::X_RDP*>(payload.get()));
        EXPECT_EQ(127u, payload->GetPayloadType());
        EXPECT_EQ(zor::medialib::PayloadClass::XDATA, payload->GetPayloadClass());
    }

    // A stream whose offered codecs leave RDP out carries nothing.
    auto other = MakeRdp();
    // The first stream got its payload with the offered codecs left untouched. Adding this single
    // H.264 entry is enough to shut RDP out, since the list now names codecs and RDP is not among
    // them.
    other->GetOfferedCodecs().push_back({"H264", CodecSettings::VIDEO_H264, true});
    other->make_payload_list();
    EXPECT_TRUE(other->GetSendablePayloads().empty());
    EXPECT_TRUE(other->GetReceivablePayloads().empty());

    // Nothing without codec settings.
    auto none = MakeRdp(Stream::NULL_CODEC_SETTINGS);
    none->make_payload_list();
    EXPECT_TRUE(none->GetSendablePayloads().empty());
    EXPECT_TRUE(none->GetReceivablePayloads().empty());
}

TEST(RdpCompatibility, LyncLeavesNoFeedback) {
    auto stream = MakeRdp();
    stream->sip_compatibility_mode(KDCM_LyncServer);
    EXPECT_EQ(KDCM_LyncServer, stream->GetCompatibilityMode());
    EXPECT_EQ(0u, stream->GetRtcpFeedback());
    stream->sip_compatibility_mode(KDCM_Standard);
    EXPECT_EQ(0u, stream->GetRtcpFeedback());

    // The plain presentation stream keeps the video behaviour.
    PresentationVideoStream plain(AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
    plain.sip_compatibility_mode(KDCM_LyncServer);
    // The Lync mode adds the bits 0xC0 to the video default of 0xB, 0xCB in all. The RDP stream
    // goes through the same call and still ends up with 0, before and after the switch back to
    // standard mode.
    EXPECT_EQ(0xBu | 0xC0u, plain.GetRtcpFeedback());
}

// --- RDP attributes ---

TEST(RdpContent, RdpMediaTypeWrittenAndRequired) {
    auto stream = MakeRdp();
    endpoint::Session session;
    SdpMediaChannel description(SdpMediaChannel::MEDIA_APPLICATIONSHARING, 5004);
    stream->on_create_content_attr(&description, session, true);
    EXPECT_EQ(std::vector<std::string>{"a=x-applicationsharing-media-type:rdp"},
              endpoint::test::AttributeLines(description));

    const std::string m = "m=applicationsharing 5004 TCP/RTP/AVP 127";
    // The rows cover the exact value, an empty value, the marker a plain presentation stream would
    // accept, and no attribute at all. Only the exact rdp value is taken.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"a=x-applicationsharing-media-type:rdp"}, 0},
        {{"a=x-applicationsharing-media-type:"}, 4},
        {{"a=content:slides"}, 4},
        {{}, 4},
    };
    for (const auto& [lines, result] : cases) {
        auto remote = Remote(m, lines);
        // One stream processes all the cases in turn, so the refusals are also shown not to depend
        // on a fresh stream after the accepted first case.
        EXPECT_EQ(result, stream->on_process_content_attr(*remote, *remote->m_MediaChannels.front(),
                                                          session, true))
            << (lines.empty() ? "" : lines.front());
    }
}

TEST(RdpDirection, MidAndRoleInsteadOfADirection) {
    auto stream = MakeRdp();
    endpoint::Session session;
    SdpMediaChannel inactive(SdpMediaChannel::MEDIA_APPLICATIONSHARING, 5004);
    stream->on_create_direction_attr(&inactive, session, true);
    // An inactive stream still states a role, and it is viewer: sharer is written when the actual
    // mode is sending. The comparison fixes the order as well, with mid ahead of the role.
    EXPECT_EQ((std::vector<std::string>{"a=mid:7", "a=x-applicationsharing-role:viewer"}),
              endpoint::test::AttributeLines(inactive));

    stream->on_presentation_states(KDPS_INACTIVE, KDPS_ACTIVE);
    stream->on_create_offer();
    ASSERT_EQ(KDMM_SENDONLY, stream->GetActualMode());
    SdpMediaChannel sharing(SdpMediaChannel::MEDIA_APPLICATIONSHARING, 5004);
    stream->on_create_direction_attr(&sharing, session, true);
    EXPECT_EQ((std::vector<std::string>{"a=mid:7", "a=x-applicationsharing-role:sharer"}),
              endpoint::test::AttributeLines(sharing));
}

struct RoleCase {
    const char* name;
    KDPresentationState incoming;
    KDPresentationState outgoing;
    std::vector<std::string> lines;
    int result;
    KDMediaMode actual;
};

// The peer's role is mirrored, so a sharer makes us receive and a viewer makes us send, within the
// modes the presentation states allow. In the last row a=sendonly does not replace the missing
// role: the result is 4 and the mode stays inactive, even though receiving would have been
// allowed.
const RoleCase kRoles[] = {
    {"SharerMakesUsViewer",
     KDPS_ACTIVE,
     KDPS_INACTIVE,
     {"a=x-applicationsharing-role:sharer"},
     0,
     KDMM_RECVONLY},
    {"ViewerMakesUsSharer",
     KDPS_INACTIVE,
     KDPS_ACTIVE,
     {"a=x-applicationsharing-role:viewer"},
     0,
     KDMM_SENDONLY},
    // Nothing allowed but inactive: inactive still meets a sharer.
    {"SharerWhileIdle",
     KDPS_INACTIVE,
     KDPS_INACTIVE,
     {"a=x-applicationsharing-role:sharer"},
     0,
     KDMM_INACTIVE},
    {"NoRole", KDPS_ACTIVE, KDPS_INACTIVE, {"a=sendonly"}, 4, KDMM_INACTIVE},
};

class RdpRoles : public ::testing::TestWithParam<RoleCase> {};

TEST_P(RdpRoles, PeerRoleSetsOurMode) {
    const RoleCase& c = GetParam();
    auto stream = MakeRdp();
    // The states have to be set before the peer's attribute is processed, because the role is
    // matched against the modes allowed at that moment.
    stream->on_presentation_states(c.incoming, c.outgoing);
    endpoint::Session session;
    auto remote = Remote("m=applicationsharing 5004 TCP/RTP/AVP 127", c.lines);
    EXPECT_EQ(c.result, stream->on_process_direction_attr(*remote, *remote->m_MediaChannels.front(),
                                                          session, true));
    EXPECT_EQ(c.actual, stream->GetActualMode()) << ToString(stream->GetActualMode());
}

INSTANTIATE_TEST_SUITE_P(Roles, RdpRoles, ::testing::ValuesIn(kRoles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RdpRoles, RoleTheAllowedModesCannotMeetIsRejected) {
    auto stream = MakeRdp();
    // Receive only, without inactive: a viewer leaves us nothing to take.
    stream->SetAllowedModes(KDMM_RECVONLY);
    endpoint::Session session;
    LogCapture log(kCategory);
    auto remote =
        Remote("m=applicationsharing 5004 TCP/RTP/AVP 127", {"a=x-applicationsharing-role:viewer"});
    // A role that is present but cannot be met gives 2, in contrast to the 4 for a description
    // without any role.
    EXPECT_EQ(2, stream->on_process_direction_attr(*remote, *remote->m_MediaChannels.front(),
                                                   session, true));
    EXPECT_EQ(1u, log.Count("Remote media mode is not accepted, rejecting"));
    EXPECT_EQ(1u, log.Messages(zor::log::Priority::Notice).size());
}

struct SetupCase {
    const char* name;
    std::vector<std::string> lines;
    int result;
};

// Both attributes are required, and setup must name a definite end: active and passive are
// accepted, actpass and holdconn are not. The connection value may be new or existing.
const SetupCase kSetups[] = {
    {"ActiveNew", {"a=setup:active", "a=connection:new"}, 0},
    {"PassiveExisting", {"a=setup:passive", "a=connection:existing"}, 0},
    {"Actpass", {"a=setup:actpass", "a=connection:new"}, 4},
    {"Holdconn", {"a=setup:holdconn", "a=connection:new"}, 4},
    {"NoConnection", {"a=setup:active"}, 4},
    {"NoSetup", {"a=connection:new"}, 4},
    {"Neither", {}, 4},
};

class RdpSetup : public ::testing::TestWithParam<SetupCase> {};

TEST_P(RdpSetup, UsableSetupMakesUsTheActiveEndOfAnExistingConnection) {
    const SetupCase& c = GetParam();
    auto stream = MakeRdp();
    endpoint::Session session;
    auto remote = Remote("m=applicationsharing 5004 TCP/RTP/AVP 127", c.lines);
    EXPECT_EQ(c.result, stream->on_process_setup_connection_attr(
                            *remote, *remote->m_MediaChannels.front(), session, true));
    // The outcome does not depend on which usable row was read: even an active peer leaves us with
    // role 0 and kind 1, the values behind "a=setup:active" and "a=connection:existing" in the
    // answer checked by RdpSession. After a refusal both stay at their initial -1.
    EXPECT_EQ(c.result == 0 ? 0 : -1, stream->GetSetupRole());
    EXPECT_EQ(c.result == 0 ? 1 : -1, stream->GetConnectionKind());
}

INSTANTIATE_TEST_SUITE_P(Setups, RdpSetup, ::testing::ValuesIn(kSetups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RdpRtcp, OffersCarryTheRtpPortOnce) {
    auto stream = MakeRdp();
    endpoint::Session session;

    // The stream has no transport channels here, so the port in the a=rtcp line can only come from
    // the description itself.
    SdpMediaChannel offer(SdpMediaChannel::MEDIA_APPLICATIONSHARING, 50040);
    stream->on_create_rtcp_attr(&offer, session, true);
    EXPECT_EQ(std::vector<std::string>{"a=rtcp:50040"}, endpoint::test::AttributeLines(offer));
    // A second call on the same description must not add the line again, and an answer, further
    // below, does not get one at all.
    stream->on_create_rtcp_attr(&offer, session, true);
    EXPECT_EQ(1u, endpoint::test::AttributeLines(offer).size());

    SdpMediaChannel answer(SdpMediaChannel::MEDIA_APPLICATIONSHARING, 50040);
    stream->on_create_rtcp_attr(&answer, session, false);
    EXPECT_TRUE(endpoint::test::AttributeLines(answer).empty());
}

// --- RDP host candidates ---

class FakeNetworking : public endpoint::Networking {
public:
    // The outer list stands for interfaces and the inner one for the addresses of an interface, so
    // a test can put an IPv4 and an IPv6 address on the same interface.
    explicit FakeNetworking(std::vector<std::vector<std::string>> interfaces) {
        for (const auto& addresses : interfaces) {
            auto info = std::make_shared<zor::net::NetworkInterfaceInfo>();
            for (const auto& text : addresses) {
                info->addresses.push_back(inet_address::from_string(text));
            }
            m_interfaces.push_back(info);
        }
    }
    zor::net::NetworkInterfaceList GetNetworkInterfaces() const override { return m_interfaces; }

private:
    zor::net::NetworkInterfaceList m_interfaces;
};

// Installs a networking instance for one test.
class InstalledNetworking {
public:
    explicit InstalledNetworking(std::vector<std::vector<std::string>> interfaces) {
        // The instance is shared by the whole process, so this object must stay alive until the
        // stream has queried its candidates.
        endpoint::Networking::SetInstance(std::make_shared<FakeNetworking>(std::move(interfaces)));
    }
    // Clearing the instance keeps the fake addresses out of later tests. NothingWithoutNetworking
    // depends on finding none installed.
    ~InstalledNetworking() { endpoint::Networking::SetInstance(nullptr); }
};

// Records everything it is handed.
class RecordingHandler : public zor::fwt::IceCandidateQueryHandler {
public:
    void AddCandidate(const zor::fwt::IceCandidate& candidate) override {
        // Keeps a copy of each candidate in the order of arrival, which the index-based checks
        // below rely on.
        candidates.push_back(candidate);
    }
    std::vector<zor::fwt::IceCandidate> candidates;
};

// Checks the fields every host candidate has in common: the base equals the address including its
// port, the related address is the wildcard of the same family with port 0, and foundation,
// priority and bandwidth policy are left unset. The port itself is left to the caller, since
// active and passive candidates get theirs in different ways.
void ExpectHost(const zor::fwt::IceCandidate& c, std::int32_t component,
                zor::net::InetTransportType transport, const std::string& address, bool flag) {
    EXPECT_EQ(component, c.component);
    EXPECT_EQ(transport, c.transportType);
    EXPECT_EQ(transport, c.carrierTransport);
    EXPECT_EQ(address, c.address.to_address_string());
    EXPECT_EQ(flag, c.address.GetFlag());
    EXPECT_EQ(zor::fwt::ICE_HOST_CANDIDATE, c.type);
    EXPECT_EQ(c.address, c.baseAddress);
    EXPECT_EQ(inet_address::any_from(c.address.family(), 0), c.relatedAddress);
    EXPECT_TRUE(c.foundation.empty());
    EXPECT_EQ(0u, c.priority);
    EXPECT_FALSE(c.bandwidthPolicy);
}

TEST(RdpCandidates, UnderMuxOneActiveAndOnePassivePerAddress) {
    InstalledNetworking networking({{"192.0.2.20"}});
    auto stream = MakeRdp(AllCodecs(), TcpChannels(50040));
    ASSERT_TRUE(stream->IsRtcpMuxInUse());
    RecordingHandler handler;
    stream->QueryIceHostCandidates(handler);

    ASSERT_EQ(2u, handler.candidates.size());
    const auto& active = handler.candidates[0];
    ExpectHost(active, 1, zor::net::ITT_TCP_ACTIVE, "192.0.2.20", true);
    // The active candidate's port is drawn at random, so the test can only check its range and not
    // a value.
    EXPECT_GE(active.address.port(), 1024);
    EXPECT_LE(active.address.port(), 65534);
    const auto& passive = handler.candidates[1];
    ExpectHost(passive, 1, zor::net::ITT_TCP_PASSIVE, "192.0.2.20", false);
    // The passive candidate has to carry the port that is really being listened on, the one
    // reported by the channels' packet socket.
    EXPECT_EQ(50040, passive.address.port());
}

TEST(RdpCandidates, WithoutMuxEveryAddressGetsBothComponents) {
    InstalledNetworking networking({{"192.0.2.20", "2001:db8::20"}, {"198.51.100.3"}});
    auto stream = MakeRdp(AllCodecs(), TcpChannels(50040));
    // RDP streams start with RTCP multiplexing on, which leaves just component 1. It must be
    // switched off before the query for component 2 to appear.
    stream->SetRtcpMuxInUse(false);
    RecordingHandler handler;
    stream->QueryIceHostCandidates(handler);

    const std::vector<std::string> addresses{"192.0.2.20", "2001:db8::20", "198.51.100.3"};
    ASSERT_EQ(4 * addresses.size(), handler.candidates.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // Each address fills a block of four, with the active pair ahead of the passive pair and
        // component 1 ahead of 2. For i = 1 these are the entries 4 to 7, all for 2001:db8::20.
        const auto* c = &handler.candidates[4 * i];
        ExpectHost(c[0], 1, zor::net::ITT_TCP_ACTIVE, addresses[i], true);
        ExpectHost(c[1], 2, zor::net::ITT_TCP_ACTIVE, addresses[i], true);
        ExpectHost(c[2], 1, zor::net::ITT_TCP_PASSIVE, addresses[i], false);
        ExpectHost(c[3], 2, zor::net::ITT_TCP_PASSIVE, addresses[i], false);
        // One random port per address for both active candidates; the
        // passive ones listen on the IPv4 RTP port.
        EXPECT_EQ(c[0].address.port(), c[1].address.port());
        EXPECT_EQ(50040, c[2].address.port());
        // The IPv6 address also gets 50040 although the fake socket reports port 0 for IPv6, and
        // component 2 shares the port with component 1.
        EXPECT_EQ(50040, c[3].address.port());
    }
}

TEST(RdpCandidates, NothingWithoutNetworking) {
    auto stream = MakeRdp(AllCodecs(), TcpChannels(50040));
    RecordingHandler handler;
    stream->QueryIceHostCandidates(handler);
    // The channels do have a port to offer, but without a networking instance there are no
    // interface addresses to combine it with.
    EXPECT_TRUE(handler.candidates.empty());
}

// --- Whole descriptions ---

// An application-sharing offer in the form of Microsoft's SDP extensions:
// the peer shares its screen over TCP.
const char* const kRdpOffer =
    "v=0\r\n"
    "o=- 0 1 IN IP4 192.0.2.7\r\n"
    "s=session\r\n"
    "c=IN IP4 192.0.2.7\r\n"
    "b=CT:99980\r\n"
    "t=0 0\r\n"
    "m=applicationsharing 18000 TCP/RTP/AVP 127\r\n"
    "a=setup:active\r\n"
    "a=connection:new\r\n"
    "a=rtcp:18000\r\n"
    "a=mid:1\r\n"
    "a=rtpmap:127 x-data/90000\r\n"
    "a=x-applicationsharing-session-id:1\r\n"
    "a=x-applicationsharing-role:sharer\r\n"
    "a=x-applicationsharing-media-type:rdp\r\n";

// Takes an offer through the full path: match, process, then write the answer. Payloads and
// presentation states come first, since processing needs something to receive and a mode that
// allows receiving.
TEST(RdpSession, SharerOfferIsAnsweredAsViewer) {
    auto stream = MakeRdp(AllCodecs(), TcpChannels(50040));
    stream->make_payload_list();
    stream->on_presentation_states(KDPS_ACTIVE, KDPS_INACTIVE);
    endpoint::Session session;
    auto remote = Parse(kRdpOffer);
    ASSERT_TRUE(remote);
    const SdpMediaChannel& offer = *remote->m_MediaChannels.front();
    ASSERT_TRUE(stream->match_channel(offer, session, true));
    ASSERT_EQ(0, stream->on_process_channel(*remote, offer, session, true));
    EXPECT_EQ(KDMM_RECVONLY, stream->GetActualMode());
    // The address is put together from the session's c= line and the port of the m= line.
    EXPECT_EQ(inet_address::from_string("192.0.2.7:18000"), stream->GetRemoteRtpAddress());
    EXPECT_TRUE(stream->IsActuallyReceiving());
    EXPECT_FALSE(stream->IsActuallySending());

    SdpMediaChannel answer(stream->sdp_media_type(), 50040);
    answer.SetTransport(stream->GetTransport());
    stream->on_create_channel(&answer, session, false);
    const std::string text = Printed(answer);
    // A find result of 0 means the printed text begins with the m= line, so nothing is written
    // ahead of it.
    EXPECT_EQ(0u, text.find("m=applicationsharing 50040 TCP/RTP/AVP")) << text;
    // The answer carries our own mid of 7 and not the offer's 1, and our setup line is active
    // although the peer also said active.
    for (const char* line :
         {"a=x-applicationsharing-media-type:rdp\r\n", "a=setup:active\r\n",
          "a=connection:existing\r\n", "a=mid:7\r\n", "a=x-applicationsharing-role:viewer\r\n"}) {
        EXPECT_NE(std::string::npos, text.find(line)) << line << " missing in\n" << text;
    }
    // Each absent line has its reason: a=rtcp is written in offers, the feedback mask is 0, the
    // role takes the place of a direction, and the media type takes the place of a=content.
    for (const char* absent : {"a=rtcp:", "a=rtcp-fb", "a=recvonly", "a=content"}) {
        EXPECT_EQ(std::string::npos, text.find(absent)) << absent << " in\n" << text;
    }
}

// A presentation offer in the form of RFC 4796's example: slides next to
// the main video, with its own bandwidth.
TEST(PresentationSession, SlidesOfferIsTaken) {
    const std::string text =
        "v=0\r\n"
        "o=Alice 292742730 29277831 IN IP4 192.0.2.7\r\n"
        "s=Second video stream\r\n"
        "c=IN IP4 192.0.2.7\r\n"
        "t=0 0\r\n"
        "m=video 49170 RTP/AVP 96\r\n"
        "a=rtpmap:96 H264/90000\r\n"
        "a=content:main\r\n"
        "m=video 51372 RTP/AVP 97\r\n"
        "b=AS:512\r\n"
        "a=rtpmap:97 H264/90000\r\n"
        "a=fmtp:97 packetization-mode=0;profile-level-id=42e01f\r\n"
        "a=content:slides\r\n"
        "a=sendonly\r\n";
    auto remote = Parse(text);
    ASSERT_TRUE(remote);
    ASSERT_EQ(2u, remote->m_MediaChannels.size());
    PresentationVideoStream stream(AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
    stream.make_payload_list();
    stream.on_presentation_states(KDPS_STARTING, KDPS_INACTIVE);
    endpoint::Session session;

    // The same stream sees both descriptions in turn. Refusing the main video must leave it able
    // to take the slides that follow.
    EXPECT_EQ(4, stream.on_process_channel(*remote, *remote->m_MediaChannels[0], session, true));
    ASSERT_EQ(0, stream.on_process_channel(*remote, *remote->m_MediaChannels[1], session, true));
    EXPECT_EQ(KDMM_RECVONLY, stream.GetActualMode());
    EXPECT_EQ(512000u, stream.GetBitrate());
    EXPECT_EQ(512000u, stream.GetPreferredBitrate());

    SdpMediaChannel answer(SdpMediaChannel::MEDIA_VIDEO, 50050);
    stream.on_create_channel(&answer, session, false);
    const std::string written = Printed(answer);
    // The peer's b=AS:512 comes back as TIAS in bit/s, 512 times 1000, and its sendonly is
    // answered with recvonly.
    for (const char* line : {"b=TIAS:512000\r\n", "a=content:slides\r\n", "a=recvonly\r\n"}) {
        EXPECT_NE(std::string::npos, written.find(line)) << line << " missing in\n" << written;
    }
}

}  // namespace

namespace {

// Tollan systems put the presentation into an m=control description.
TEST(TollanSession, ControlDescriptionIsTheDualVideoStream) {
    auto remote = Remote("m=control 5006 RTP/AVP 97",
                         {"a=rtpmap:97 H264/90000", "a=content:slides", "a=sendrecv"});
    ASSERT_TRUE(remote);
    const SdpMediaChannel& offer = *remote->m_MediaChannels.front();
    ASSERT_EQ(SdpMediaChannel::MEDIA_CONTROL, offer.m_nMediaType);
    TollanPresentationVideoStream tollan(AllCodecs(), StreamTransportChannels::nothing(),
                                         Unbounded());
    PresentationVideoStream plain(AllCodecs(), StreamTransportChannels::nothing(), Unbounded());
    endpoint::Session session;
    // The plain stream turns the description down because of the m=control kind alone; the slides
    // marker inside does not help it.
    EXPECT_FALSE(plain.match_channel(offer, session, true));
    ASSERT_TRUE(tollan.match_channel(offer, session, true));
    tollan.make_payload_list();
    tollan.on_presentation_states(KDPS_ACTIVE, KDPS_INACTIVE);
    ASSERT_EQ(0, tollan.on_process_channel(*remote, offer, session, true));
    // The peer offers sendrecv, but with just an incoming presentation active our side may only
    // receive, so the mode is narrowed to that.
    EXPECT_EQ(KDMM_RECVONLY, tollan.GetActualMode());
    // The negotiated direction is not enough for this kind of stream: receiving stays paused until
    // it is released explicitly.
    EXPECT_FALSE(tollan.IsActuallyReceiving());
    tollan.SetReceivingPaused(false);
    EXPECT_TRUE(tollan.IsActuallyReceiving());
}

}  // namespace
