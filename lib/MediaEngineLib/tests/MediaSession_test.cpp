/*
 * Builds endpoint sessions by hand, turns them into MediaSession records and checks the fields
 * that come out: transport readiness, bitrates, chosen codecs, FEC, header extensions and SRTP
 * profiles. The Make helpers create a stream and run Prepare on it, Both adds payloads, and Build
 * converts the session under a policy. A stream is filled in before Build, because the record is
 * then read as a const result. The last tests cover the comparisons that tell whether encryption
 * or a transmit codec differs between two records. Most tests walk a table of cases, and
 * SCOPED_TRACE or a streamed value names the failing row.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "MediaEngineLib/HardwareHandlerTypes.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/AudioPayload.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/FECCApplicationStream.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/TextStream.h"
#include "zor/endpoint/VideoPayload.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/medialib/CodecOption.h"
#include "zor/medialib/H264Option.h"
#include "zor/net/RTPacketIO.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/TLSProfile.h"

namespace {

using MediaSession = HardwareHandlerTypes::MediaSession;
using zor::medialib::Codec;
using zor::medialib::PayloadClass;
using zor::net::inet_address;

// The kind selects a row in the record's transport and video tables. The tests that look up a
// single stream use index 0 in that row.
constexpr auto kAudio = zor::medialib::MEDIA_STREAM_AUDIO;
constexpr auto kVideo = zor::medialib::MEDIA_STREAM_VIDEO;
constexpr auto kPresentation = zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
constexpr auto kFecc = zor::medialib::MEDIA_STREAM_FECC;

// A socket that only reports a local port.
class PortOnlyPacketIO : public zor::net::RTPacketIO {
public:
    // The base class gets a null second argument, so the object has nothing behind it but the
    // number kept in m_port.
    explicit PortOnlyPacketIO(std::uint16_t port) : RTPacketIO("rtp", nullptr), m_port(port) {}
    zor::net::RTTransportType GetTransportType() const override { return zor::net::RTT_UDP; }
    // The port given to the constructor shows up here alone; the other three getters report port
    // 0.
    inet_address getLocalIPv4Address() const override { return inet_address::v4_any(m_port); }
    inet_address getRemoteIPv4Address() const override { return inet_address::v4_any(0); }
    inet_address getLocalIPv6Address() const override { return inet_address::v6_any(0); }
    inet_address getRemoteIPv6Address() const override { return inet_address::v6_any(0); }

private:
    std::uint16_t m_port;
};

// Switches on the five single-stream kinds and leaves the multistream counts at their defaults, so
// a test that wants a kind missing has to turn it off itself.
zor::medialib::StreamSupportPolicy DesktopPolicy() {
    zor::medialib::StreamSupportPolicy policy;
    policy.audio = policy.video = policy.presentation = policy.fecc = policy.text = true;
    return policy;
}

// Each call makes a settings object of its own, so two streams in one test do not share codec
// settings.
std::shared_ptr<endpoint::CodecSettings> Codecs() {
    return std::make_shared<endpoint::CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(endpoint::CodecSettings::SETTINGS_KEY));
}

// No dispatcher: nothing is ever released, the stream only reads ports.
std::shared_ptr<endpoint::StreamTransportChannels> Channels(bool withPorts) {
    // nothing() stands for "no channels". Tests compare a record's channels with it by equality,
    // so the case without ports must hand out this value and not a null pointer.
    if (!withPorts) {
        return endpoint::StreamTransportChannels::nothing();
    }
    // The null argument is the dispatcher. The two packet objects report neighbouring local ports,
    // 40000 and 40001, which is what makes the stream count as having ports.
    return std::make_shared<endpoint::StreamTransportChannels>(
        zor::net::ITT_UDP, nullptr, std::make_shared<PortOnlyPacketIO>(40000),
        std::make_shared<PortOnlyPacketIO>(40001));
}

// A stream that may send and receive to 192.0.2.10, ICE not used.
template <class S>
void Prepare(S& stream, bool withPorts = true) {
    // Both lists are emptied first so that they hold just what the test adds afterwards with Both.
    // The codec counts asserted later, such as one transmit codec or three receive codecs, depend
    // on this.
    stream.GetSendablePayloads().clear();
    stream.GetReceivablePayloads().clear();
    stream.SetTransportChannels(Channels(withPorts));
    stream.SetChannelNumber(0);
    stream.SetRemoteRtpAddress(inet_address::from_string("192.0.2.10:5004"));
    stream.SetRemoteRtcpAddress(inet_address::from_string("192.0.2.10:5005"));
    // Starts every prepared stream without ICE. Tests that need ICE call SetIceStream again after
    // Prepare; doing it before would have their stream replaced here.
    auto ice = std::make_shared<endpoint::IceStream>();
    ice->state = endpoint::IceStream::NOT_USED;
    stream.SetIceStream(ice);
    stream.ResetActualMediaMode(false);
}

// Puts the same object in both lists, not a copy for each. A change made later through the
// returned pointer, such as a bitrate, a priority or SetActive(false), therefore applies to
// sending and receiving alike. Payloads stand in the lists in the order of the calls, which
// matters where a test expects a certain one to be picked.
template <class P>
std::shared_ptr<P> Both(endpoint::Stream& stream, std::shared_ptr<P> payload) {
    stream.GetSendablePayloads().push_back(payload);
    stream.GetReceivablePayloads().push_back(payload);
    return payload;
}

// The channels are created once for the constructor and again inside Prepare, so withPorts has to
// go to both for the stream to end up as asked.
std::shared_ptr<endpoint::AudioStream> MakeAudio(bool withPorts = true) {
    auto stream = std::make_shared<endpoint::AudioStream>(Codecs(), Channels(withPorts), KDMM_ALL);
    Prepare(*stream, withPorts);
    return stream;
}

// The kind decides which row of the record the stream fills: kVideo for the main picture,
// kPresentation for the secondary one. Ports are always present here.
std::shared_ptr<endpoint::VideoStream> MakeVideo(zor::medialib::MediaStreamType kind = kVideo) {
    auto stream =
        std::make_shared<endpoint::VideoStream>(kind, 0, Codecs(), Channels(true), KDMM_ALL,
                                                std::make_shared<endpoint::MaxPerformanceInfo>());
    Prepare(*stream);
    return stream;
}

// Just the packetization mode is set; profile and level stay at the defaults of the parameters
// object. H264Codec further down is the helper for comparing those.
std::shared_ptr<endpoint::H264> MakeH264(unsigned int payloadType = 96, int mode = 1) {
    zor::sip::SdpH264AVCParameters parameters;
    parameters.set_packetization_mode(mode);
    return std::make_shared<endpoint::H264>(payloadType, parameters, 0);
}

// A video payload of the MJPG class.
class MjpgPayload : public endpoint::VideoPayload {
public:
    // Gives the FEC test a video payload that is not H.264, so that it can show FEC being refused
    // for another class.
    explicit MjpgPayload(unsigned int payloadType) : VideoPayload(payloadType, 0) {}
    PayloadClass GetPayloadClass() const override { return PayloadClass::MJPG; }
};

// The session is taken as const and a new record is returned, so a test may build twice from one
// session and compare the results, as the DTLS test does.
MediaSession Build(const endpoint::Session& session,
                   const zor::medialib::StreamSupportPolicy& policy = DesktopPolicy()) {
    return MediaSession(policy, nullptr, session);
}

// --- Records the policy asks for ---

struct PolicyCase {
    const char* name;
    bool audio, video, presentation, fecc, text;
    // countA is the number of incoming multistream videos and countB the number of outgoing ones.
    // They return as the sizes of rows 5 and 6: in the "multistream" case 2 and 3 give {..., 2, 3,
    // ...} in both tables.
    std::uint32_t countA, countB;
    // Expected transport row sizes for kinds 0..8, then video row sizes.
    std::vector<std::size_t> transportRows;
    // The video table has records for picture kinds alone. With "desktop" the transport rows 1, 2,
    // 3, 4 and 8 hold one record each, while the video table fills just rows 2 and 3.
    std::vector<std::size_t> videoRows;
};

// Builds a record from a policy without any session, so what exists is decided by the policy flags
// and counts, and the contents are still the defaults.
TEST(MediaSession, PolicyDecidesWhichRecordsExist) {
    const std::vector<PolicyCase> cases = {
        {"desktop",
         true,
         true,
         true,
         true,
         true,
         0,
         0,
         {0, 1, 1, 1, 1, 0, 0, 0, 1},
         {0, 0, 1, 1, 0, 0, 0, 0, 0}},
        {"video off",
         true,
         false,
         true,
         false,
         false,
         0,
         0,
         {0, 1, 0, 1, 0, 0, 0, 0, 0},
         {0, 0, 0, 1, 0, 0, 0, 0, 0}},
        {"multistream",
         true,
         true,
         false,
         false,
         false,
         2,
         3,
         {0, 1, 1, 0, 0, 2, 3, 0, 0},
         {0, 0, 1, 0, 0, 2, 3, 0, 0}},
        {"nothing",
         false,
         false,
         false,
         false,
         false,
         0,
         0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zor::medialib::StreamSupportPolicy policy;
        policy.audio = c.audio;
        policy.video = c.video;
        policy.presentation = c.presentation;
        policy.fecc = c.fecc;
        policy.text = c.text;
        policy.multistream_incoming_video = c.countA;
        policy.multistream_outgoing_video = c.countB;
        const MediaSession session(policy);
        // Walks the kinds by number so that rows which must stay empty, such as 0 and 7, are
        // checked as well. The row size is asserted before the records in it are looked at.
        for (std::uint8_t kind = 0; kind < 9; ++kind) {
            const auto k = static_cast<zor::medialib::MediaStreamType>(kind);
            ASSERT_EQ(c.transportRows[kind], session.transport.row(k).size()) << int(kind);
            ASSERT_EQ(c.videoRows[kind], session.video.row(k).size()) << int(kind);
            for (const auto& record : session.transport.row(k)) {
                // A record the policy asks for exists from the start, but is_set stays false until
                // a stream fills it. Readers have to test the flag, not just whether the record is
                // there.
                ASSERT_TRUE(record);
                EXPECT_FALSE(record->is_set);
                // An unfilled record holds the nothing() channels, not null, so code that reads
                // them needs no extra null case.
                EXPECT_EQ(endpoint::StreamTransportChannels::nothing(), record->transport_channels);
            }
        }
        EXPECT_EQ(0u, session.receive_bitrate_kbps);
        // 0xFF is the payload type of "no codec chosen". Zero could not serve, as it is the real
        // payload type of PCMU.
        EXPECT_EQ(0xFF, session.audio.transmit_codec.payload_type);
    }
}

// The session has a video stream but the policy has no record for it. Building must not fail; the
// stream is passed over and the absence shows in the lookups.
TEST(MediaSession, StreamOfAKindThePolicyLacksIsSkipped) {
    endpoint::Session session;
    auto video = MakeVideo();
    Both(*video, MakeH264());
    session.AddStream(video);
    auto policy = DesktopPolicy();
    policy.video = false;
    const MediaSession record = Build(session, policy);
    // The two lookups differ on a missing record: find returns null, at throws std::out_of_range.
    EXPECT_EQ(nullptr, record.transport.find(kVideo, 0));
    EXPECT_THROW(record.video.at(kVideo, 0), std::out_of_range);
    // Written as try and catch because the message is compared too, which EXPECT_THROW does not
    // do. FAIL() covers the case where nothing is thrown.
    try {
        record.get_rtp_header_extension(1, kVideo);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("stream item not found", e.what());
    }
}

// --- Bitrates ---

TEST(MediaSession, SessionBitrates) {
    struct Case {
        unsigned int sessionBitrate;
        int receiveKbps;  // -1: not set
        std::uint32_t receive, transmit;
    };
    // Session bitrates are in bit/s and the record holds kbit/s, cut down to whole numbers:
    // 2000000 gives 2000 and 999 gives 0. A receive bitrate is already in kbit/s and is used as it
    // is. Each one fills in for the other when that is absent: 64000 alone gives 64 both ways, and
    // 512 with a session bitrate of 0 gives 512 both ways.
    const Case cases[] = {
        {64000, -1, 64, 64},
        {0, 512, 512, 512},
        {999, -1, 0, 0},
        {2000000, 768, 768, 2000},
    };
    for (const auto& c : cases) {
        endpoint::Session session;
        session.SetBitrate(endpoint::BitrateUser::CONFIGURED, c.sessionBitrate);
        // Without this call the receive side has no value of its own and has to fall back on the
        // session bitrate.
        if (c.receiveKbps != -1) {
            session.SetReceiveBitrate(c.receiveKbps);
        }
        const MediaSession record = Build(session);
        EXPECT_EQ(c.receive, record.receive_bitrate_kbps) << c.sessionBitrate;
        EXPECT_EQ(c.transmit, record.transmit_bitrate_kbps) << c.sessionBitrate;
    }
}

// --- Transport readiness ---

TEST(MediaSession, TransportReadiness) {
    using zor::fwt::CandidatePairState;
    // The first group of fields sets up the stream, the last five are the expected results.
    // Without ICE the two pair states are not applied, so the first rows carry a filler value.
    struct Case {
        const char* name;
        bool ice;
        CandidatePairState rtpPair, rtcpPair;
        bool mux;
        bool ports;
        bool remoteCandidates;
        bool transmit, receive, rtcp, addressKept, confirmed;
    };
    // With ICE, sending waits until the RTP pair is ready and, unless rtcp-mux is in use, the RTCP
    // pair too; validated, nominating and completed appear here as ready. Receiving does not wait
    // for the pairs. The path counts as confirmed when remote candidates are known as well, which
    // is why the nominating row sends but is not confirmed. A missing local port stops sending,
    // receiving and RTCP, yet keeps the remote address.
    const Case cases[] = {
        {"no ice", false, zor::fwt::ICE_PAIR_FROZEN, zor::fwt::ICE_PAIR_FROZEN, false, true, false,
         true, true, true, true, true},
        {"no local port", false, zor::fwt::ICE_PAIR_FROZEN, zor::fwt::ICE_PAIR_FROZEN, false, false,
         false, false, false, false, true, true},
        {"rtcp pair in progress", true, zor::fwt::ICE_PAIR_VALIDATED,
         zor::fwt::ICE_PAIR_IN_PROGRESS, false, true, true, false, true, false, false, false},
        {"rtcp pair in progress, rtcp-mux", true, zor::fwt::ICE_PAIR_VALIDATED,
         zor::fwt::ICE_PAIR_IN_PROGRESS, true, true, true, true, true, true, true, true},
        {"both nominating, no remote-candidates", true, zor::fwt::ICE_PAIR_NOMINATING,
         zor::fwt::ICE_PAIR_COMPLETED, false, true, false, true, true, true, true, false},
        {"rtp pair waiting", true, zor::fwt::ICE_PAIR_WAITING, zor::fwt::ICE_PAIR_COMPLETED, false,
         true, true, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto audio = MakeAudio(c.ports);
        Both(*audio, std::make_shared<endpoint::G711_ULAW>());
        audio->SetRtcpMuxInUse(c.mux);
        if (c.ice) {
            // Takes the place of the NOT_USED stream from Prepare, with local credentials and one
            // candidate, so that ICE counts as active for this stream.
            auto ice = std::make_shared<endpoint::IceStream>();
            ice->localUserFragment = "ufrag";
            ice->localPassword = "password-of-22-chars!!";
            ice->localCandidates.push_back(std::make_shared<zor::fwt::IceCandidate>());
            // An empty entry is enough, since the test depends on whether the list has remote
            // candidates and not on what they say.
            if (c.remoteCandidates) {
                ice->remoteCandidates.emplace_back();
            }
            audio->SetIceStream(ice);
            zor::fwt::IceCandidatePair rtp;
            zor::fwt::IceCandidatePair rtcp;
            rtp.state = c.rtpPair;
            rtcp.state = c.rtcpPair;
            audio->SetIcePairs(rtp, rtcp);
        }
        endpoint::Session session;
        session.AddStream(audio);
        const MediaSession record = Build(session);
        const auto& t = record.transport.at(kAudio, 0);
        EXPECT_TRUE(t.is_set);
        EXPECT_EQ(c.transmit, t.transmit_rtp);
        EXPECT_EQ(c.receive, t.receive_rtp);
        EXPECT_EQ(c.rtcp, t.rtcp);
        // ice_active follows the use of ICE even while the pairs are pending. The separate ice
        // field, checked below, turns true once the address is usable as well.
        EXPECT_EQ(c.ice, t.ice_active);
        EXPECT_EQ(c.confirmed, t.media_path_confirmed);
        EXPECT_EQ(c.addressKept, t.remote_rtp_address.is_specified());
        EXPECT_EQ(c.addressKept && c.ice, t.ice);
        // The two remote addresses are dropped together: when RTP may not be sent yet, no RTCP
        // destination is left in the record either.
        if (!c.addressKept) {
            EXPECT_FALSE(t.remote_rtcp_address.is_specified());
        }
        EXPECT_EQ(c.ports, t.transport_channels != endpoint::StreamTransportChannels::nothing());
    }
}

// The second stream differs in codec and remote address, so any field taken from it by mistake
// would show in the checks.
TEST(MediaSession, FirstOfTwoAudioStreamsWins) {
    auto first = MakeAudio();
    Both(*first, std::make_shared<endpoint::G711_ULAW>());
    Both(*first, std::make_shared<endpoint::TelephoneEvent>(101, 8000));
    auto second = MakeAudio();
    Both(*second, std::make_shared<endpoint::G711_ALAW>());
    second->SetRemoteRtpAddress(inet_address::from_string("198.51.100.1:6000"));
    endpoint::Session session;
    session.AddStream(first);
    session.AddStream(second);
    const MediaSession record = Build(session);
    EXPECT_EQ(inet_address::from_string("192.0.2.10:5004"),
              record.transport.at(kAudio, 0).remote_rtp_address);
    EXPECT_EQ(PayloadClass::PCMU, record.audio.transmit_codec.payload_class);
    // Two payloads were added, but telephone-event is kept apart in its own record and does not
    // count among the audio transmit codecs.
    ASSERT_EQ(1u, record.audio.transmit_codecs.size());
    EXPECT_EQ(101, record.telephone_event.transmit_payload_type);
    EXPECT_EQ(8000u, record.telephone_event.transmit_clock_rate);
    ASSERT_EQ(1u, record.telephone_event.receive_codecs.size());
}

TEST(MediaSession, AudioCodecsAndComfortNoise) {
    auto audio = MakeAudio();
    Both(*audio, std::make_shared<endpoint::OPUS>(true, endpoint::Payload::PRIORITY_ORDER_DEFAULT));
    Both(*audio,
         std::make_shared<endpoint::CNAudio>(13, 8000, endpoint::Payload::PRIORITY_ORDER_DEFAULT));
    Both(*audio, std::make_shared<endpoint::CNAudio>(118, 48000,
                                                     endpoint::Payload::PRIORITY_ORDER_DEFAULT));
    endpoint::Session session;
    session.AddStream(audio);
    const MediaSession record = Build(session);
    EXPECT_EQ(PayloadClass::OPUS, record.audio.transmit_codec.payload_class);
    EXPECT_EQ(48000u, record.audio.transmit_codec.clock_rate);
    EXPECT_EQ(20u, record.audio.packet_time);
    // Two comfort noise payloads are offered, 13 at 8000 Hz and 118 at 48000 Hz. The one whose
    // clock rate equals that of the chosen codec is taken, and Opus runs at 48000.
    EXPECT_EQ(118, record.audio.cn_codec.payload_type);
    // Opus and both comfort noise payloads stay receivable, although one comfort noise type was
    // picked for cn_codec.
    EXPECT_EQ(3u, record.audio.receive_codecs.size());
    EXPECT_EQ(0xFF, record.telephone_event.transmit_payload_type);
}

TEST(MediaSession, OpusOption) {
    struct Case {
        unsigned int maxAverageBitrate;
        bool inbandFec;
        bool hasOption;
    };
    // An option object appears when at least one parameter is set: a bitrate of 0 without FEC
    // leaves it null, while FEC alone or 32000 alone creates it.
    const Case cases[] = {{0, false, false}, {0, true, true}, {32000, false, true}};
    for (const auto& c : cases) {
        auto audio = MakeAudio();
        auto opus = Both(*audio, std::make_shared<endpoint::OPUS>(
                                     c.inbandFec, endpoint::Payload::PRIORITY_ORDER_DEFAULT));
        // Set after the payload was added to the stream; it still reaches both lists because they
        // share this object.
        opus->SetMaxAverageBitrate(c.maxAverageBitrate);
        endpoint::Session session;
        session.AddStream(audio);
        const MediaSession record = Build(session);
        const auto* option = dynamic_cast<const zor::medialib::OpusOption*>(
            record.audio.transmit_codec.options.get());
        ASSERT_EQ(c.hasOption, option != nullptr) << c.maxAverageBitrate << c.inbandFec;
        if (option) {
            EXPECT_EQ(static_cast<int>(c.maxAverageBitrate), option->bitrate);
            EXPECT_EQ(c.inbandFec, option->inband_fec);
        }
        ASSERT_EQ(1u, record.audio.receive_codecs.size());
        EXPECT_EQ(c.hasOption, record.audio.receive_codecs[0].options != nullptr);
    }
}

// --- Video ---

TEST(MediaSession, ForwardErrorCorrection) {
    struct Case {
        const char* name;
        bool h264;
        std::uint32_t fecType;
        std::uint8_t fecPayloadType;
    };
    // FEC is taken up with H.264, giving type 1 and payload type 127. With MJPG the same FEC
    // payload is in the lists, but the record keeps type 0 and 0xFF, meaning none.
    const Case cases[] = {{"H.264", true, 1, 127}, {"MJPG", false, 0, 0xFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto video = MakeVideo();
        if (c.h264) {
            Both(*video, MakeH264());
        } else {
            Both(*video, std::make_shared<MjpgPayload>(26));
        }
        auto fec = Both(*video, std::make_shared<endpoint::XULPFECUCPayload>(127));
        // The checks below rely on the order of the transmit codecs: the video codec is the chosen
        // one and the FEC payload stands at index 1.
        fec->SetSendPriority(1000);
        endpoint::Session session;
        session.AddStream(video);
        const MediaSession record = Build(session);
        const auto& v = record.video.at(kVideo, 0);
        EXPECT_EQ(c.fecType, v.fec_type);
        EXPECT_EQ(c.fecPayloadType, v.fec_payload_type);
        // The FEC payload stays listed in the MJPG case too; it is fec_type that tells whether it
        // is used.
        ASSERT_EQ(2u, v.transmit_codecs.size());
        EXPECT_EQ(c.h264, dynamic_cast<const zor::medialib::H264Option*>(
                              v.transmit_codec.options.get()) != nullptr);
        EXPECT_NE(nullptr, v.transmit_codecs[1].options);  // the FEC payload's plain option
    }
}

// The codec asks for 1000000 bit/s while the policy on the ICE candidates allows 512 kbit/s. The
// lower value wins and is converted: 512 * 1000 = 512000.
TEST(MediaSession, MicrosoftBandwidthPolicyCapsVideoBitrate) {
    auto video = MakeVideo();
    auto h264 = Both(*video, MakeH264());
    h264->SetBitrate(endpoint::BitrateUser::CONFIGURED, 1000000);
    auto ice = std::make_shared<endpoint::IceStream>();
    ice->localUserFragment = "ufrag";
    ice->localPassword = "password-of-22-chars!!";
    ice->localCandidates.push_back(std::make_shared<zor::fwt::IceCandidate>());
    ice->state = endpoint::IceStream::COMPLETED;
    video->SetIceStream(ice);
    auto policy = std::make_shared<zor::fwt::IceBandwidthPolicy>();
    policy->maxSendBandwidth = 512;
    policy->maxReceiveBandwidth = 512;
    zor::fwt::IceCandidatePair rtp;
    rtp.state = zor::fwt::ICE_PAIR_COMPLETED;
    // Both ends of the pair carry the same policy, so the result does not depend on which end
    // supplies the limit.
    rtp.local.bandwidthPolicy = policy;
    rtp.remote.bandwidthPolicy = policy;
    video->SetIcePairs(rtp, rtp);
    endpoint::Session session;
    session.AddStream(video);
    const MediaSession record = Build(session);
    EXPECT_TRUE(record.transport.at(kVideo, 0).ice);
    EXPECT_EQ(512000u, record.video.at(kVideo, 0).transmit_codec.bitrate);
}

TEST(MediaSession, PresentationTakesStreamBitrateWhenPayloadHasNone) {
    auto video = MakeVideo(kPresentation);
    video->SetRtcpFeedback(0x100);
    Both(*video, MakeH264());
    // Set on the stream and not on the payload. The H.264 payload has no bitrate of its own, so
    // the stream's 384000 is expected in the codec, still in bit/s.
    video->SetBitrate(endpoint::BitrateUser::CONFIGURED, 384000);
    endpoint::Session session;
    session.AddStream(video);
    const MediaSession record = Build(session);
    EXPECT_EQ(384000u, record.video.at(kPresentation, 0).transmit_codec.bitrate);
}

// An extension set on the session is found from any kind asked for here, while one set on a stream
// is found under that stream's kind alone. An id that is not known gives 0. No camera control or
// video stream was added, yet the lookups do not throw, because the policy created records for
// those kinds.
TEST(MediaSession, HeaderExtensionLookup) {
    auto audio = MakeAudio();
    Both(*audio, std::make_shared<endpoint::G711_ULAW>());
    audio->GetRtpHeaderExtensions()[3] = 7;
    endpoint::Session session;
    session.AddStream(audio);
    session.set_rtp_extension(1, 5);
    const MediaSession record = Build(session);
    EXPECT_EQ(5, record.get_rtp_header_extension(1, kFecc));
    EXPECT_EQ(0, record.get_rtp_header_extension(3, kFecc));
    EXPECT_EQ(7, record.get_rtp_header_extension(3, kAudio));
    EXPECT_EQ(0, record.get_rtp_header_extension(3, kVideo));
}

TEST(MediaSession, CameraControlAndTextPayloads) {
    auto fecc = std::make_shared<endpoint::FECCApplicationStream>(Codecs(), Channels(true),
                                                                  KDMM_ALL, "RTP/AVP");
    Prepare(*fecc);
    Both(*fecc, std::make_shared<endpoint::H224>(100));
    Both(*fecc, std::make_shared<endpoint::H224>(107));
    auto inactive = Both(*fecc, std::make_shared<endpoint::H224>(110));
    // Switched off after being added, so the payload is still in both lists and the conversion has
    // to leave it out.
    inactive->SetActive(false);
    auto text = std::make_shared<endpoint::TextStream>(Codecs(), Channels(true), KDMM_ALL);
    Prepare(*text);
    auto t140 = Both(*text, std::make_shared<endpoint::T140Payload>(98));
    t140->SetBitrate(endpoint::BitrateUser::CONFIGURED, 3000);
    endpoint::Session session;
    session.AddStream(fecc);
    session.AddStream(text);
    const MediaSession record = Build(session);
    // Of the two active payloads, 100 and 107, the later one is used for sending. 110 comes last
    // but is inactive and does not count, nor does it appear among the receive codecs.
    EXPECT_EQ(107, record.application.h224_payload_type);
    ASSERT_EQ(2u, record.application.receive_codecs.size());
    EXPECT_EQ(4800u, record.application.receive_codecs[0].clock_rate);
    EXPECT_EQ(0u, record.application.receive_codecs[0].bitrate);
    EXPECT_TRUE(record.transport.at(zor::medialib::MEDIA_STREAM_TEXT, 0).is_set);
    EXPECT_EQ(PayloadClass::T140, record.text.transmit_codec.payload_class);
    EXPECT_EQ(3000u, record.text.transmit_codec.bitrate);
    ASSERT_EQ(1u, record.text.receive_codecs.size());
    EXPECT_EQ(98, record.text.receive_codecs[0].payload_type);
}

// --- Comparisons ---

std::shared_ptr<const zor::sip::SRTPProfile> Profile(const std::string& suite,
                                                     const std::string& base64Key) {
    // Each call makes new profile and key objects. Two profiles with the same suite and key are
    // therefore equal in content but not in address, which the "equivalent copies" case needs.
    auto profile = std::make_shared<zor::sip::SRTPProfile>();
    profile->suite = suite;
    if (!base64Key.empty()) {
        profile->key = std::make_shared<zor::sip::SRTPKey>(base64Key);
    }
    return profile;
}

TEST(MediaSession, EncryptionChanges) {
    const auto a = Profile("AES_CM_128_HMAC_SHA1_80", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3");
    const auto sameAsA =
        Profile("AES_CM_128_HMAC_SHA1_80", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3");
    const auto b = Profile("AES_CM_128_HMAC_SHA1_80", "WllYV1ZVVFNSUVBPTk1MS0pJSEdGRURDQkE3NjU0");
    using P = std::shared_ptr<const zor::sip::SRTPProfile>;
    struct Case {
        const char* name;
        P rtpA, rtcpA, rtpB, rtcpB;
        bool changed;
    };
    // Profiles are compared by suite and key, not by pointer. The RTCP profile counts by itself:
    // adding one while the RTP profile stays the same is a change.
    const Case cases[] = {
        {"none on both", nullptr, nullptr, nullptr, nullptr, false},
        {"one side only", a, nullptr, nullptr, nullptr, true},
        {"equivalent copies", a, nullptr, sameAsA, nullptr, false},
        {"other key", a, nullptr, b, nullptr, true},
        {"rtcp profile added", a, nullptr, a, b, true},
        {"rtcp equivalent", a, b, sameAsA, b, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaSession::TransportData x;
        MediaSession::TransportData y;
        x.transmit_srtp = c.rtpA;
        x.transmit_srtcp = c.rtcpA;
        y.transmit_srtp = c.rtpB;
        y.transmit_srtcp = c.rtcpB;
        EXPECT_EQ(c.changed, MediaSession::HasTransmitEncryptionChanged(x, y));
        EXPECT_FALSE(MediaSession::HasReceiveEncryptionChanged(x, y));
        // Moves the profiles to the receive side, which was empty, and leaves the transmit side
        // empty. The same row then checks the other function, and the opposite direction has to
        // report no change both times.
        std::swap(x.transmit_srtp, x.receive_srtp);
        std::swap(x.transmit_srtcp, x.receive_srtcp);
        std::swap(y.transmit_srtp, y.receive_srtp);
        std::swap(y.transmit_srtcp, y.receive_srtcp);
        EXPECT_EQ(c.changed, MediaSession::HasReceiveEncryptionChanged(x, y));
        EXPECT_FALSE(MediaSession::HasTransmitEncryptionChanged(x, y));
    }
}

Codec H264Codec(
    int mode,
    zor::sip::SdpH264Parameters::Profile profile = zor::sip::SdpH264Parameters::PROFILE_BASELINE,
    unsigned int maxFs = 0, unsigned int maxMbps = 0) {
    Codec codec;
    codec.payload_class = PayloadClass::H264;
    codec.payload_type = 96;
    codec.clock_rate = 90000;
    auto option = std::make_shared<zor::medialib::H264Option>();
    option->parameters.set_packetization_mode(mode);
    option->parameters.set_profile(profile);
    option->parameters.set_level(zor::sip::SdpH264Parameters::LEVEL_3_1);
    // Zero means the parameter is left unset, which is not the same as setting it to 0. The max-fs
    // and max-mbps cases each set one of the two, so that a difference has a single cause.
    if (maxFs != 0) {
        option->parameters.set_max_fs(maxFs);
    }
    if (maxMbps != 0) {
        option->parameters.set_max_mbps(maxMbps);
    }
    codec.options = option;
    return codec;
}

Codec OpusCodec(std::optional<zor::medialib::OpusOption> option) {
    Codec codec;
    codec.payload_class = PayloadClass::OPUS;
    codec.payload_type = 111;
    codec.clock_rate = 48000;
    // With nullopt the codec has no option object at all. This lets the table compare "no option"
    // with an option holding just default values.
    if (option) {
        codec.options = std::make_shared<zor::medialib::OpusOption>(*option);
    }
    return codec;
}

TEST(MediaSession, TransmitCodecChanges) {
    Codec pcmu;
    pcmu.payload_class = PayloadClass::PCMU;
    pcmu.payload_type = 0;
    pcmu.clock_rate = 8000;
    Codec pcmuOtherBitrate = pcmu;
    // Bitrate and flags are changed together here, and the table expects neither to count as a
    // codec change.
    pcmuOtherBitrate.bitrate = 64000;
    pcmuOtherBitrate.flags = 8;
    Codec pcma = pcmu;
    pcma.payload_class = PayloadClass::PCMA;
    Codec pcmuOtherType = pcmu;
    pcmuOtherType.payload_type = 8;
    Codec telephone16k;
    telephone16k.payload_class = PayloadClass::G722;
    telephone16k.payload_type = 9;
    telephone16k.clock_rate = 8000;
    // Differs from the codec above in clock rate alone, so this field is tested by itself.
    Codec g722Wide = telephone16k;
    g722Wide.clock_rate = 16000;

    using zor::sip::SdpH264Parameters;
    struct Case {
        const char* name;
        Codec a, b;
        bool changed;
    };
    // A change is reported for a different class, payload type, clock rate or format parameter.
    // For Opus a missing option is read as bitrate 0 without FEC: it equals OpusOption(0, false)
    // but differs from OpusOption(0, true).
    const std::vector<Case> cases = {
        {"same", pcmu, pcmu, false},
        {"bitrate and feedback are not compared", pcmu, pcmuOtherBitrate, false},
        {"class", pcmu, pcma, true},
        {"payload type", pcmu, pcmuOtherType, true},
        {"clock rate", telephone16k, g722Wide, true},
        {"H.264 same parameters", H264Codec(1), H264Codec(1), false},
        {"H.264 packetization mode", H264Codec(0), H264Codec(1), true},
        {"H.264 profile", H264Codec(1), H264Codec(1, SdpH264Parameters::PROFILE_HIGH), true},
        {"H.264 max-fs", H264Codec(1, SdpH264Parameters::PROFILE_BASELINE, 3600),
         H264Codec(1, SdpH264Parameters::PROFILE_BASELINE, 3000), true},
        {"H.264 max-mbps", H264Codec(1, SdpH264Parameters::PROFILE_BASELINE, 0, 108000),
         H264Codec(1, SdpH264Parameters::PROFILE_BASELINE, 0, 40500), true},
        {"Opus same", OpusCodec(zor::medialib::OpusOption(32000, true)),
         OpusCodec(zor::medialib::OpusOption(32000, true)), false},
        {"Opus maxaveragebitrate", OpusCodec(zor::medialib::OpusOption(32000, false)),
         OpusCodec(zor::medialib::OpusOption(24000, false)), true},
        {"Opus useinbandfec", OpusCodec(zor::medialib::OpusOption(0, true)),
         OpusCodec(std::nullopt), true},
        {"Opus no option equals empty option", OpusCodec(zor::medialib::OpusOption(0, false)),
         OpusCodec(std::nullopt), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.changed, MediaSession::HasTransmitCodecChanged(c.a, c.b));
        // The comparison has to give the same answer in both directions, which matters most where
        // just one of the codecs has an option object.
        EXPECT_EQ(c.changed, MediaSession::HasTransmitCodecChanged(c.b, c.a));
    }
}

// A DTLS-keyed stream before its handshake: each direction without keys
// gets a key-less profile (media held back), never none (media in the
// clear); keys the handshake gave are taken as they are.
TEST(MediaSession, DtlsStreamWithoutKeysGetsKeylessProfiles) {
    // One keyed profile serves as the handshake result for both directions. The key is random, as
    // the test looks at whether a key is there and not at its value.
    auto keyed = std::make_shared<zor::sip::SRTPProfile>();
    keyed->suite = "SRTP_AES128_CM_SHA1_80";
    keyed->key = std::make_shared<zor::sip::SRTPKey>();
    keyed->key->generateRandomKey(zor::sip::SRTPKey::kDefaultKeyLength);
    struct Case {
        const char* name;
        bool dtls;
        bool transmitKeyed, receiveKeyed;
        bool transmitProfile, receiveProfile;
    };
    // Any DTLS row expects a profile in both directions, keyed or not. In "dtls, transmit keyed"
    // the transmit profile has the key while the receive profile exists with a null key.
    const Case cases[] = {
        {"plain", false, false, false, false, false},
        {"dtls, no keys yet", true, false, false, true, true},
        {"dtls, transmit keyed", true, true, false, true, true},
        {"dtls, both keyed", true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto audio = MakeAudio();
        Both(*audio, std::make_shared<endpoint::G711_ULAW>());
        if (c.dtls) {
            // A remote fingerprint is what marks the stream as keyed by DTLS in this test; the
            // profile object needs no contents for that.
            audio->SetRemoteFingerprint(std::make_shared<zor::sip::TLSProfile>());
        }
        // The selected profile becomes the record's transmit protection and the remote profile its
        // receive protection, so each can be given alone.
        if (c.transmitKeyed) {
            audio->SetSelectedSrtpProfile(keyed);
        }
        if (c.receiveKeyed) {
            audio->SetRemoteSrtpProfile(keyed);
        }
        endpoint::Session session;
        session.AddStream(audio);
        const MediaSession record = Build(session);
        const auto& t = record.transport.at(kAudio, 0);
        // Asserted, not just expected, because the checks that follow look at the keys inside
        // these profiles.
        ASSERT_EQ(c.transmitProfile, t.transmit_srtp != nullptr);
        ASSERT_EQ(c.receiveProfile, t.receive_srtp != nullptr);
        if (t.transmit_srtp) {
            EXPECT_EQ(c.transmitKeyed, t.transmit_srtp->key != nullptr);
        }
        if (t.receive_srtp) {
            EXPECT_EQ(c.receiveKeyed, t.receive_srtp->key != nullptr);
        }
        // RTCP follows the RTP profiles.
        EXPECT_EQ(t.transmit_srtcp, nullptr);
        EXPECT_EQ(t.receive_srtcp, nullptr);
        // Two builds before the handshake are the same protection: nothing
        // would be handed to the graph again.
        const MediaSession again = Build(session);
        // Both records stay alive until the end of the loop body, so the two references can be
        // compared. Key-less profiles from separate builds must count as equal, and so must two
        // missing ones in the plain case.
        const auto& u = again.transport.at(kAudio, 0);
        EXPECT_FALSE(MediaSession::HasTransmitEncryptionChanged(t, u));
        EXPECT_FALSE(MediaSession::HasReceiveEncryptionChanged(t, u));
    }
}

}  // namespace
