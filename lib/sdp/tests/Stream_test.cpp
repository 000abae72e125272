/*
 * Checks how a Stream turns SDP into its own state and back: texts, media modes, hold, bitrate and
 * the order of its hooks. The early tests call the mode functions directly; later ones run whole
 * descriptions through match_channel and on_process_channel, or through on_create_channel, and
 * look at the mode, address, log or printed text. RecordingStream notes which hooks ran and can
 * make one fail. The two-party tests join both directions: WriteDescription prints one session's
 * streams and ReadDescription feeds that text to the other, so offers and answers must come in
 * turn.
 */
#include "zor/endpoint/Stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "StreamTestSupport.h"
#include "zor/endpoint/Session.h"
#include "zor/log/Category.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipValues.h"

namespace endpoint {
namespace {

using test::MakeStream;
using test::TestStream;
using zor::medialib::MEDIA_STREAM_AUDIO;
using zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
using zor::medialib::MEDIA_STREAM_VIDEO;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpSession;

// The payload media type MakeStream takes besides the MEDIA_STREAM kind; the two are separate
// numberings.
constexpr int kAudio = MediaConstants::AUDIO;

// Takes over the raw pointer from Scan. The result may be null, so callers check it before use.
std::unique_ptr<SdpSession> Parse(const std::string& text) {
    return std::unique_ptr<SdpSession>(SdpSession::Scan(text));
}

// An audio answer or offer with the given connection and direction lines
// ("" leaves a line out).
std::string AudioBody(const std::string& connection, const std::string& direction) {
    std::string body =
        "v=0\r\n"
        "o=- 1 1 IN IP4 192.0.2.1\r\n"
        "s=-\r\n";
    // The session's c= line has to stand before t=, as SDP fixes the order. Leaving it out means
    // no address at all, which the stream treats differently from 0.0.0.0.
    if (!connection.empty()) {
        body += "c=IN IP4 " + connection + "\r\n";
    }
    body +=
        "t=0 0\r\n"
        "m=audio 49170 RTP/AVP 0\r\n";
    // Added after the m= line, so the direction belongs to the audio description and not to the
    // session.
    if (!direction.empty()) {
        body += "a=" + direction + "\r\n";
    }
    return body;
}

// The printed text begins with the m= line; callers that want only the attributes cut it off.
std::string PrintDescription(const SdpMediaChannel& description) {
    SipStringPrinter printer;
    description.Print(printer);
    return printer.GetText();
}

TEST(StreamTexts, KindsResultCodesAndCategories) {
    EXPECT_STREQ(Stream::KindText(MEDIA_STREAM_SECONDARY_VIDEO), "secondary video");
    EXPECT_STREQ(Stream::KindText(zor::medialib::MEDIA_STREAM_TEXT), "text");
    // Values outside the known kinds, below and above, give an empty text and not a null pointer.
    EXPECT_STREQ(Stream::KindText(zor::medialib::MediaStreamType{0}), "");
    EXPECT_STREQ(Stream::KindText(zor::medialib::MediaStreamType{9}), "");
    const char* const texts[] = {"",
                                 "Malformed SDP",
                                 "Stream failure",
                                 "Cryptographic key exchange failure",
                                 "Unable to match channels",
                                 "Unable to match media types",
                                 "Channel removed",
                                 ""};
    // Runs one past the last code that has a text. Both 0, which is success, and 7 give an empty
    // text.
    for (int code = 0; code < 8; ++code) {
        EXPECT_STREQ(Stream::ResultText(code), texts[code]) << code;
    }
    auto slides = MakeStream(MEDIA_STREAM_SECONDARY_VIDEO, MediaConstants::VIDEO);
    // Compares addresses, since a category is one shared instance for each name. The name is the
    // kind's text followed by ".stream".
    EXPECT_EQ(&slides->GetCategory(), &zor::log::Category::GetInstance("secondary video.stream"));
    EXPECT_EQ(slides->GetMediaName(), "secondary video");
    EXPECT_EQ(slides->GetChannelNumber(), Stream::CHANNEL_NOT_PLACED);
    EXPECT_EQ(slides->GetActualMode(), KDMM_SENDRECV);
}

// Media type 8 lies past the last value with its own SDP type and falls back to MEDIA_OTHER, like
// 4.
TEST(StreamModes, SdpMediaTypesAndDirections) {
    const std::pair<int, SdpMediaChannel::MediaType> types[] = {
        {1, SdpMediaChannel::MEDIA_AUDIO},       {2, SdpMediaChannel::MEDIA_VIDEO},
        {3, SdpMediaChannel::MEDIA_APPLICATION}, {4, SdpMediaChannel::MEDIA_OTHER},
        {5, SdpMediaChannel::MEDIA_CONTROL},     {6, SdpMediaChannel::MEDIA_APPLICATIONSHARING},
        {7, SdpMediaChannel::MEDIA_TEXT},        {8, SdpMediaChannel::MEDIA_OTHER},
    };
    for (const auto& [payloadType, sdpType] : types) {
        EXPECT_EQ(Stream::to_sdp_media_type(payloadType), sdpType) << payloadType;
    }

    using zor::sip::SdpDirection;
    // This conversion does not mirror: receive only stays receive only. Turning the peer's view
    // into ours is the task of LocalModesFromRemoteMode.
    EXPECT_EQ(Stream::epdir2sdpdir(KDMM_RECVONLY), SdpDirection::RECVONLY);
    EXPECT_EQ(Stream::epdir2sdpdir(KDMM_SENDONLY), SdpDirection::SENDONLY);
    EXPECT_EQ(Stream::epdir2sdpdir(KDMM_SENDRECV), SdpDirection::SENDRECV);
    EXPECT_EQ(Stream::epdir2sdpdir(KDMM_INACTIVE), SdpDirection::INACTIVE);
    // KDMM_ALL is a set and not a single direction, so it has no SDP counterpart and becomes
    // inactive.
    EXPECT_EQ(Stream::epdir2sdpdir(KDMM_ALL), SdpDirection::INACTIVE);

    // No direction attribute means sendrecv, which is the SDP default.
    EXPECT_EQ(Stream::sdpdir2epdir(nullptr), KDMM_SENDRECV);
    // The value 9 is not a direction; it maps to KDMM_NONE so that it cannot pass for a real mode.
    const std::pair<SdpDirection::Direction, KDMediaMode> directions[] = {
        {SdpDirection::INACTIVE, KDMM_INACTIVE},
        {SdpDirection::RECVONLY, KDMM_RECVONLY},
        {SdpDirection::SENDONLY, KDMM_SENDONLY},
        {SdpDirection::SENDRECV, KDMM_SENDRECV},
        {static_cast<SdpDirection::Direction>(9), KDMM_NONE},
    };
    for (const auto& [direction, mode] : directions) {
        SdpDirection attribute(direction);
        EXPECT_EQ(Stream::sdpdir2epdir(&attribute), mode) << direction;
    }
}

// The result is a set of modes, mirrored from the peer's: if it only receives, we may send or be
// inactive. A local hold takes receiving away, so a sendrecv peer leaves send only or inactive,
// and a sendonly peer leaves inactive. Under Lync a held stream is left with inactive alone.
TEST(StreamModes, LocalModesFromTheRemoteMode) {
    struct Case {
        KDMediaMode remote;
        bool held;
        KDSIPCompatibilityMode compatibility;
        KDMediaMode expected;
    };
    const Case cases[] = {
        {KDMM_RECVONLY, false, KDCM_Standard, KDMM_SENDONLY | KDMM_INACTIVE},
        {KDMM_SENDRECV, false, KDCM_Standard, KDMM_ALL},
        {KDMM_SENDONLY, false, KDCM_Standard, KDMM_RECVONLY | KDMM_INACTIVE},
        {KDMM_INACTIVE, false, KDCM_Standard, KDMM_INACTIVE},
        {KDMM_NONE, false, KDCM_Standard, KDMM_INACTIVE},
        {KDMM_SENDRECV, true, KDCM_Standard, KDMM_SENDONLY | KDMM_INACTIVE},
        {KDMM_SENDONLY, true, KDCM_Standard, KDMM_INACTIVE},
        {KDMM_SENDRECV, true, KDCM_LyncServer, KDMM_INACTIVE},
        {KDMM_RECVONLY, true, KDCM_LyncServer, KDMM_INACTIVE},
    };
    for (const Case& c : cases) {
        auto s = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
        s->sip_compatibility_mode(c.compatibility);
        EXPECT_EQ(s->LocalModesFromRemoteMode(c.remote, c.held), c.expected)
            << ToString(c.remote) << " held " << c.held << " mode " << c.compatibility;
    }
    // Acceptable only when the set meets the allowed modes.
    auto recvOnly = MakeStream(MEDIA_STREAM_AUDIO, kAudio, KDMM_RECVONLY);
    // A sendonly peer gives receive only or inactive, which meets the allowed receive only. A
    // recvonly peer gives send only or inactive, which shares nothing with it, so the mode is
    // refused.
    EXPECT_TRUE(recvOnly->IsRemoteMediaModeAcceptable(KDMM_SENDONLY, false));
    EXPECT_FALSE(recvOnly->IsRemoteMediaModeAcceptable(KDMM_RECVONLY, false));
    // An allowed set without inactive: the constructor takes receive only.
    EXPECT_EQ(recvOnly->GetActualMode(), KDMM_RECVONLY);
}

// One remote description with the stream's state before it, and the code, mode and log notice that
// must come out.
struct DirectionCase {
    const char* name;
    KDMediaMode allowed;
    KDSIPCompatibilityMode compatibility;
    bool localHold;
    // Gives the stream an allocated bitrate of 0, which must keep it inactive whatever the peer
    // offers.
    bool allocatedZero;
    const char* connection;  // "" for none
    const char* direction;   // "" for none
    bool remoteIsOffer;
    int expectedCode;
    // Counts only when expectedCode is 0. Refused rows put KDMM_NONE here, and the test then
    // checks that the mode has not changed.
    KDMediaMode expectedMode;
    const char* expectedNotice;  // "" for none
};

class StreamDirection : public ::testing::TestWithParam<DirectionCase> {};

// The whole processing chain runs: the connection hook takes the address,
// the direction hook decides.
TEST_P(StreamDirection, ProcessesTheRemoteDirection) {
    const DirectionCase& c = GetParam();
    // Has to exist before the description is processed to catch its notices; audio streams log
    // under this category.
    zor::net::test::LogCapture log("audio.stream");
    Session session;
    auto stream = MakeStream(MEDIA_STREAM_AUDIO, kAudio, c.allowed);
    stream->sip_compatibility_mode(c.compatibility);
    // The stream joins the session before the hold, because ApplyLocalHold acts on the streams the
    // session already has. The compatibility mode is set earlier still, since it decides which
    // mode a hold gives.
    session.AddStream(stream);
    if (c.localHold) {
        session.ApplyLocalHold(false);
    }
    if (c.allocatedZero) {
        stream->SetBitrate(BitrateUser::ALLOCATED, 0);
    }
    auto remote = Parse(AudioBody(c.connection, c.direction));
    ASSERT_TRUE(remote);
    ASSERT_EQ(remote->m_MediaChannels.size(), 1u);
    const SdpMediaChannel& description = *remote->m_MediaChannels[0];
    // Matching comes first, the same order ReadDescription uses; on_process_channel then runs on a
    // description that fits the stream.
    ASSERT_TRUE(stream->match_channel(description, session, c.remoteIsOffer));

    // Taken after hold and bitrate have had their effect, so a refusal is compared with the state
    // just before processing.
    const KDMediaMode before = stream->GetActualMode();
    EXPECT_EQ(stream->on_process_channel(*remote, description, session, c.remoteIsOffer),
              c.expectedCode);
    EXPECT_EQ(stream->GetActualMode(), c.expectedCode == 0 ? c.expectedMode : before);
    const auto notices = log.Messages(zor::log::Priority::Notice);
    if (*c.expectedNotice) {
        // Exactly one notice with this text; a second one would fail too.
        EXPECT_EQ(notices, std::vector<std::string>{c.expectedNotice});
    } else {
        EXPECT_TRUE(notices.empty());
    }
}

// Leaves out KDMM_INACTIVE. A sendonly answer allows receive only or inactive, and this set
// narrows that to receive only.
constexpr KDMediaMode kThree = KDMM_SENDONLY | KDMM_RECVONLY | KDMM_SENDRECV;

// Two rows are refused with code 2. In one the peer wants to receive but gives no address to send
// to. In the other a recvonly peer needs us to send while the stream may only receive. An inactive
// peer needs no address, so that row passes without one. The hold rows differ by mode: sendrecv
// leaves send only in standard mode and inactive under Lync.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamDirection,
    ::testing::Values(DirectionCase{"SendonlyAnswer", kThree, KDCM_Standard, false, false,
                                    "192.0.2.5", "sendonly", false, 0, KDMM_RECVONLY, ""},
                      DirectionCase{"NoAttributeIsSendrecv", KDMM_ALL, KDCM_Standard, false, false,
                                    "192.0.2.5", "", true, 0, KDMM_SENDRECV, ""},
                      DirectionCase{
                          "RecvonlyWithoutAddress", KDMM_ALL, KDCM_Standard, false, false, "",
                          "recvonly", true, 2, KDMM_NONE,
                          "Remote SDP direction includes receiving but address is not specified, "
                          "rejecting"},
                      // c=0.0.0.0 is a held description: the missing address is fine.
                      DirectionCase{"HeldDescriptionWithoutAddress", KDMM_ALL, KDCM_Standard, false,
                                    false, "0.0.0.0", "sendrecv", true, 0, KDMM_SENDRECV, ""},
                      DirectionCase{"InactiveWithoutAddress", KDMM_ALL, KDCM_Standard, false, false,
                                    "", "inactive", true, 0, KDMM_INACTIVE, ""},
                      DirectionCase{"ModeNotAllowed", KDMM_RECVONLY, KDCM_Standard, false, false,
                                    "192.0.2.5", "recvonly", true, 2, KDMM_NONE,
                                    "Remote media mode is not accepted, rejecting"},
                      DirectionCase{"LocalHoldStandardPeerReceives", KDMM_ALL, KDCM_Standard, true,
                                    false, "192.0.2.5", "sendrecv", true, 0, KDMM_SENDONLY, ""},
                      DirectionCase{"LocalHoldLyncSendrecv", KDMM_ALL, KDCM_LyncServer, true, false,
                                    "192.0.2.5", "sendrecv", true, 0, KDMM_INACTIVE, ""},
                      DirectionCase{"LocalHoldLyncRecvonly", KDMM_ALL, KDCM_LyncServer, true, false,
                                    "192.0.2.5", "recvonly", true, 0, KDMM_INACTIVE, ""},
                      DirectionCase{"AllocatedZeroStaysInactive", KDMM_ALL, KDCM_Standard, false,
                                    true, "192.0.2.5", "sendrecv", true, 0, KDMM_INACTIVE, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can use the fixture's name since the parameterised cases run under Cases/.
TEST(StreamDirection, ConnectionHookTakesTheAddressAndPorts) {
    Session session;
    auto stream = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
    auto remote = Parse(AudioBody("192.0.2.5", ""));
    ASSERT_TRUE(remote);
    EXPECT_EQ(stream->on_process_channel(*remote, *remote->m_MediaChannels[0], session, true), 0);
    // The host comes from the session's c= line and the port from the m= line. Without a=rtcp the
    // RTCP port is the next one, 49170 + 1.
    EXPECT_EQ(stream->GetRemoteRtpAddress().to_string(), "192.0.2.5:49170");
    EXPECT_EQ(stream->GetRemoteRtcpAddress().to_string(), "192.0.2.5:49171");
}

// Records the order in which the hooks run; one hook may fail.
class RecordingStream : public TestStream {
public:
    RecordingStream() : TestStream(MEDIA_STREAM_AUDIO, kAudio) {}
    // Hook names in the order they were called, creation and processing alike, so a test uses a
    // fresh stream or looks at one direction only.
    std::vector<std::string> calls;
    // Name of the processing hook that has to fail; when it matches none of them, all run
    // normally.
    std::string failing;

// Makes both overrides for one hook. The name is recorded first and the base hook runs after it,
// so the stream still behaves like a real one. A failing processing hook returns 3 without calling
// the base. Because of override, a name without a matching virtual function does not compile.
#define RECORD_HOOK(name)                                                                    \
    void on_create_##name(SdpMediaChannel* d, Session& s, bool o) override {                 \
        calls.push_back(#name);                                                              \
        TestStream::on_create_##name(d, s, o);                                               \
    }                                                                                        \
    int on_process_##name(const SdpSession& r, const SdpMediaChannel& d, Session& s, bool o) \
        override {                                                                           \
        calls.push_back(#name);                                                              \
        return failing == #name ? 3 : TestStream::on_process_##name(r, d, s, o);             \
    }
    // A new hook needs a line here and a place in the order lists of the two tests below; without
    // a line here it runs unrecorded.
    RECORD_HOOK(connection_info_attr)
    RECORD_HOOK(rtcp_attr)
    RECORD_HOOK(rtcp_multiplexing_attr)
    RECORD_HOOK(rtcp_feedback_attr)
    RECORD_HOOK(bandwidth_attr)
    RECORD_HOOK(ice_candidates_attr)
    RECORD_HOOK(setup_connection_attr)
    RECORD_HOOK(direction_attr)
    RECORD_HOOK(content_attr)
    RECORD_HOOK(ssrc_range_attr)
    RECORD_HOOK(encryption_attr)
    RECORD_HOOK(lable_attr)
    RECORD_HOOK(codec_list)
    RECORD_HOOK(rtp_extensions_list)
#undef RECORD_HOOK
};

// The writing order differs from the reading order below: a=rtcp comes late, after the ICE
// candidates, while reading takes it straight after rtcp-mux. The codec list is last in both.
TEST(StreamHooks, CreationOrder) {
    Session session;
    RecordingStream stream;
    SdpMediaChannel description(SdpMediaChannel::MEDIA_AUDIO, 5004);
    stream.on_create_channel(&description, session, true);
    EXPECT_EQ(stream.calls,
              (std::vector<std::string>{
                  "content_attr", "rtp_extensions_list", "connection_info_attr",
                  "rtcp_multiplexing_attr", "rtcp_feedback_attr", "bandwidth_attr",
                  "setup_connection_attr", "direction_attr", "ssrc_range_attr", "encryption_attr",
                  "lable_attr", "ice_candidates_attr", "rtcp_attr", "codec_list"}));
}

TEST(StreamHooks, ProcessingOrderStopsAtTheFirstFailure) {
    // Parts of this order carry meaning. The connection hook sets the RTP address from which the
    // RTCP address is derived, rtcp-mux decides whether that derivation applies, and the direction
    // hook checks whether an address was given.
    const std::vector<std::string> order = {"rtp_extensions_list",    "connection_info_attr",
                                            "rtcp_multiplexing_attr", "rtcp_attr",
                                            "content_attr",           "bandwidth_attr",
                                            "setup_connection_attr",  "direction_attr",
                                            "ssrc_range_attr",        "encryption_attr",
                                            "rtcp_feedback_attr",     "lable_attr",
                                            "ice_candidates_attr",    "codec_list"};
    auto remote = Parse(AudioBody("192.0.2.5", ""));
    ASSERT_TRUE(remote);
    // Fails each hook in turn; the extra last round, with failAt equal to the size, lets all of
    // them succeed.
    for (std::size_t failAt = 0; failAt <= order.size(); ++failAt) {
        Session session;
        RecordingStream stream;
        stream.failing = failAt < order.size() ? order[failAt] : "";
        const int code =
            stream.on_process_channel(*remote, *remote->m_MediaChannels[0], session, true);
        EXPECT_EQ(code, failAt < order.size() ? 3 : 0);
        // The failing hook is recorded too, hence the plus one. With failAt 3 rtcp_attr fails and
        // four names are expected; in the last round min keeps 15 down to 14.
        const std::size_t ran = std::min(failAt + 1, order.size());
        EXPECT_EQ(stream.calls, std::vector<std::string>(order.begin(), order.begin() + ran));
    }
}

TEST(StreamHooks, DisabledStreamWritesNothing) {
    Session session;
    TestStream disabled(MEDIA_STREAM_VIDEO, MediaConstants::VIDEO, KDMM_ALL, "RTP/AVP", true);
    // An inactive mode and a configured bitrate would normally write a=inactive and a b= line, as
    // the next test shows. Their absence is therefore due to the disabled flag.
    disabled.UpdateActualMediaMode(KDMM_INACTIVE, false);
    disabled.SetBitrate(BitrateUser::CONFIGURED, 512000);
    SdpMediaChannel description(SdpMediaChannel::MEDIA_VIDEO, 0);
    disabled.on_create_channel(&description, session, false);
    EXPECT_TRUE(description.m_Attributes.empty());
    EXPECT_FALSE(description.m_pBandwidth);
}

// Of the three bitrate types tried, only CONFIGURED writes a b= line. The direction line is left
// out for sendrecv, the SDP default.
TEST(StreamHooks, DirectionAndBandwidthLines) {
    struct Case {
        KDMediaMode remote;  // applied before writing
        BitrateUser::BitrateType type;
        const char* expected;
    };
    const Case cases[] = {
        {KDMM_SENDRECV, BitrateUser::STATIC, ""},
        {KDMM_SENDONLY, BitrateUser::CONFIGURED, "b=AS:384\r\na=recvonly\r\n"},
        {KDMM_RECVONLY, BitrateUser::STATIC, "a=sendonly\r\n"},
        {KDMM_INACTIVE, BitrateUser::ALLOCATED, "a=inactive\r\n"},
    };
    for (const Case& c : cases) {
        Session session;
        auto stream = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
        // Takes the peer's mode, and the written line shows ours: a peer that only sends gives
        // a=recvonly.
        stream->UpdateActualMediaMode(c.remote, false);
        // b=AS counts in kilobits, and 384999 must come out as 384: the remainder is cut off, not
        // rounded up.
        stream->SetBitrate(c.type, 384999);
        SdpMediaChannel description(SdpMediaChannel::MEDIA_AUDIO, 5004);
        description.m_pBandwidth = nullptr;
        stream->on_create_channel(&description, session, true);
        // The m= line is the translator's; the stream writes what follows.
        const std::string text = PrintDescription(description);
        // Skips the first line with its line end, so the comparison starts at what the stream
        // itself wrote.
        EXPECT_EQ(text.substr(text.find("\r\n") + 2), c.expected) << ToString(c.remote);
    }
}

TEST(StreamHold, HoldResumeAndResumeModes) {
    // Hold then resume of a sending-and-receiving stream.
    Session session;
    auto stream = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
    stream->SetRemoteRtpAddress(zor::net::inet_address::from_string("192.0.2.10:5004"));
    // The first argument tells whether the session is in remote hold as well.
    stream->onApplyLocalHold(false, false);
    EXPECT_TRUE(stream->IsLocallyHeld());
    EXPECT_EQ(stream->GetActualMode(), KDMM_SENDONLY);
    // Hold clears the host of the remote address but keeps its port.
    EXPECT_EQ(stream->GetRemoteRtpAddress().to_string(), "0.0.0.0:5004");
    stream->onApplyLocalHold(false, false);  // already held: unchanged
    // Had the second call stored the mode again, this would be send only and the resume below
    // would not bring receiving back.
    EXPECT_EQ(stream->GetResumeMode(), KDMM_SENDRECV);
    stream->onApplyLocalResume();
    EXPECT_FALSE(stream->IsLocallyHeld());
    EXPECT_EQ(stream->GetActualMode(), KDMM_SENDRECV);

    // Receive only while the session is in remote hold keeps the earlier
    // resume mode.
    stream->UpdateActualMediaMode(KDMM_SENDONLY, false);
    // Receive only comes from the peer, which only sends. It is not a mode to return to after the
    // hold.
    EXPECT_EQ(stream->GetActualMode(), KDMM_RECVONLY);
    stream->onApplyLocalHold(true, false);
    // If receive only had been stored, the stream would stay one-way after the resume.
    EXPECT_EQ(stream->GetResumeMode(), KDMM_SENDRECV);
    stream->onApplyLocalResume();
    EXPECT_EQ(stream->GetActualMode(), KDMM_SENDRECV);

    // Without send only allowed, or under Lync, hold is inactive.
    auto recvOnly = MakeStream(MEDIA_STREAM_AUDIO, kAudio, KDMM_RECVONLY | KDMM_SENDRECV);
    recvOnly->onApplyLocalHold(false, false);
    // Hold wants send only and falls back to inactive when that is not allowed, even though this
    // allowed set does not list inactive either.
    EXPECT_EQ(recvOnly->GetActualMode(), KDMM_INACTIVE);
    auto lync = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
    lync->sip_compatibility_mode(KDCM_LyncServer);
    // Setting the Lync mode also switches ICE to its legacy mode and turns the offer codecs policy
    // off.
    EXPECT_TRUE(lync->IsIceInLegacyMode());
    EXPECT_FALSE(lync->GetOfferCodecsPolicy());
    lync->onApplyLocalHold(false, false);
    EXPECT_EQ(lync->GetActualMode(), KDMM_INACTIVE);
}

// Called with true, the reset gives the mode a held stream has: send only, or inactive under Lync.
// With false it gives sendrecv, and the earlier inactive mode is forgotten.
TEST(StreamHold, ResetActualMediaMode) {
    auto stream = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
    stream->UpdateActualMediaMode(KDMM_INACTIVE, false);
    stream->ResetActualMediaMode(true);
    EXPECT_EQ(stream->GetActualMode(), KDMM_SENDONLY);
    stream->ResetActualMediaMode(false);
    EXPECT_EQ(stream->GetActualMode(), KDMM_SENDRECV);
    stream->sip_compatibility_mode(KDCM_LyncServer);
    stream->ResetActualMediaMode(true);
    EXPECT_EQ(stream->GetActualMode(), KDMM_INACTIVE);
}

TEST(StreamBitrate, UndefinedMakesInactiveAndResetClearsState) {
    auto stream = MakeStream(MEDIA_STREAM_VIDEO, MediaConstants::VIDEO);
    // Sending needs more than the mode: a payload that can be sent and a remote address with a
    // port. This supplies them, so what follows depends on bitrate and mode.
    stream->MakeSendable();
    EXPECT_TRUE(stream->IsActuallySending());
    EXPECT_TRUE(stream->IsActuallyReceiving());
    // An undefined bitrate stops receiving as well as sending, because it acts through the mode.
    stream->SetBitrate(BitrateUser::UNDEFINED, 0);
    EXPECT_EQ(stream->GetActualMode(), KDMM_INACTIVE);
    EXPECT_FALSE(stream->IsActuallySending());
    EXPECT_FALSE(stream->IsActuallyReceiving());

    // Preparing an offer brings the mode back to sendrecv, although no bitrate has been set again
    // yet.
    stream->on_create_offer();
    EXPECT_EQ(stream->GetActualMode(), KDMM_SENDRECV);
    stream->GetRtpHeaderExtensions()[1] = 4;
    // Gives Reset something to clear, so that the checks below do not merely see default values.
    stream->SetBitrate(BitrateUser::ALLOCATED, 500000);
    stream->Reset();
    EXPECT_EQ(stream->GetBitrateType(), BitrateUser::UNDEFINED);
    EXPECT_TRUE(stream->GetRtpHeaderExtensions().empty());
    EXPECT_EQ(stream->GetRemoteRtpAddress().to_string(), "0.0.0.0:0");
    EXPECT_FALSE(stream->IsActuallySending());  // no remote port any more

    int raised = 0;
    // Adds 1 only when the callback is given this very stream, so the count checks the argument as
    // well as the call.
    stream->ConnectRtcpChannelReleased([&](Stream& s) { raised += &s == stream.get(); });
    stream->RaiseRtcpChannelReleased();
    EXPECT_EQ(raised, 1);
}

// A session description with one audio description per stream, written by
// the streams' creation hooks in the translator's order, printed to text.
std::string WriteDescription(Session& session, bool isOffer) {
    SdpSession body(1, 1, "-", SipHost(zor::net::inet_address::from_string("127.0.0.1")));
    body.m_pConnection = std::make_unique<zor::sip::SdpConnectionInfo>(
        zor::net::inet_address::from_string("127.0.0.1"));
    // Has to come before the loop, which finds the streams by their channel number.
    session.AssignChannelNumbers();
    // Stops at the first number without a stream, so the numbers must run from 0 without gaps.
    for (unsigned int channel = 0;; ++channel) {
        std::shared_ptr<Stream> stream = session.GetStreamByChannelNumber(channel);
        if (!stream) {
            break;
        }
        // Ports go up in steps of two, 49170 and then 49172, which leaves the odd port between
        // them for RTCP.
        auto description =
            std::make_shared<SdpMediaChannel>(stream->sdp_media_type(), 49170 + 2 * channel);
        description->SetTransport(stream->GetTransport());
        // Set by hand, because TestStream builds no payload list that could supply a format for
        // the m= line.
        description->m_Formats = {0};
        stream->on_create_channel(description.get(), session, isOffer);
        body.m_MediaChannels.push_back(description);
    }
    SipStringPrinter printer;
    body.Print(printer);
    return printer.GetText();
}

// Reads the peer's text back into our session's streams by channel number.
int ReadDescription(Session& session, const std::string& text, bool remoteIsOffer) {
    auto remote = Parse(text);
    if (!remote) {
        // Text that cannot be parsed gets a result code of its own, before any stream is touched.
        return Stream::RESULT_MALFORMED_SDP;
    }
    for (unsigned int channel = 0; channel < remote->m_MediaChannels.size(); ++channel) {
        const SdpMediaChannel& description = *remote->m_MediaChannels[channel];
        std::shared_ptr<Stream> stream = session.GetStreamByChannelNumber(channel);
        // The peer offers a channel we do not have yet, so a stream is made for it. It is audio
        // whatever the description says; another media type is then refused by the match below.
        // The number is set so that the next description finds the same stream again.
        if (!stream) {
            stream = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
            stream->SetChannelNumber(static_cast<int>(channel));
            session.AddStream(stream);
        }
        // Checked before the hooks run, so a description of the wrong type changes nothing in the
        // stream.
        if (!stream->match_channel(description, session, remoteIsOffer)) {
            return Stream::RESULT_UNABLE_TO_MATCH_MEDIA_TYPES;
        }
        const int code = stream->on_process_channel(*remote, description, session, remoteIsOffer);
        // The first failure ends the reading; streams of earlier channels keep what they have
        // already taken over.
        if (code != 0) {
            return code;
        }
    }
    return 0;
}

// Two parties exchange real SDP text: hold, answer to hold, resume.
TEST(StreamTwoParty, HoldAndResumeThroughSdpText) {
    Session alice;
    Session bob;
    auto aliceAudio = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
    alice.AddStream(aliceAudio);

    // Puts Alice's streams into their offering state before the text is written.
    alice.on_create_offer();
    std::string offer = WriteDescription(alice, true);
    EXPECT_EQ(offer.find("a=sendonly"), std::string::npos);
    // Bob starts without streams; reading the offer creates his, which is why bobAudio is fetched
    // only afterwards.
    ASSERT_EQ(ReadDescription(bob, offer, true), 0);
    ASSERT_EQ(bob.GetStreams().size(), 1u);
    auto bobAudio = bob.GetStreams()[0];
    EXPECT_EQ(bobAudio->GetActualMode(), KDMM_SENDRECV);
    // Host from the c= line, port from the m= line: channel 0 gives 49170 + 2 * 0.
    EXPECT_EQ(bobAudio->GetRemoteRtpAddress().to_string(), "127.0.0.1:49170");
    ASSERT_EQ(ReadDescription(alice, WriteDescription(bob, false), false), 0);
    EXPECT_EQ(aliceAudio->GetActualMode(), KDMM_SENDRECV);

    // Alice holds: her re-offer says sendonly, Bob answers recvonly.
    alice.ApplyLocalHold(false);
    offer = WriteDescription(alice, true);
    // Searching for both lines together shows that a=sendonly comes straight after the m= line,
    // with nothing written between them.
    EXPECT_NE(offer.find("m=audio 49170 RTP/AVP 0\r\na=sendonly\r\n"), std::string::npos) << offer;
    ASSERT_EQ(ReadDescription(bob, offer, true), 0);
    EXPECT_EQ(bobAudio->GetActualMode(), KDMM_RECVONLY);
    const std::string answer = WriteDescription(bob, false);
    EXPECT_NE(answer.find("a=recvonly\r\n"), std::string::npos) << answer;
    ASSERT_EQ(ReadDescription(alice, answer, false), 0);
    // Bob's recvonly mirrors to send only or inactive, and under her own hold Alice stays at send
    // only. The answer does not end the hold.
    EXPECT_EQ(aliceAudio->GetActualMode(), KDMM_SENDONLY);
    EXPECT_TRUE(alice.IsInLocalHold());
    // Nobody told Bob's session about a hold; it follows from the direction he read in Alice's
    // offer.
    EXPECT_TRUE(bob.IsInRemoteHold());

    // Alice resumes: no direction line, both send and receive again.
    alice.ApplyLocalResume();
    offer = WriteDescription(alice, true);
    // Sendrecv is written as no direction line, so its absence is the signal to resume.
    EXPECT_EQ(offer.find("a=sendonly"), std::string::npos);
    ASSERT_EQ(ReadDescription(bob, offer, true), 0);
    EXPECT_EQ(bobAudio->GetActualMode(), KDMM_SENDRECV);
    ASSERT_EQ(ReadDescription(alice, WriteDescription(bob, false), false), 0);
    EXPECT_EQ(aliceAudio->GetActualMode(), KDMM_SENDRECV);
    // Reading the new offer ends the remote hold, again without a call on Bob's side.
    EXPECT_FALSE(bob.IsInRemoteHold());
}

TEST(StreamTwoParty, MediaTypeMismatchIsRefusedBeforeTheHooks) {
    Session alice;
    alice.AddStream(MakeStream(MEDIA_STREAM_VIDEO, MediaConstants::VIDEO));
    Session bob;
    auto bobAudio = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
    // Placed on channel 0 by hand, so ReadDescription finds this audio stream for Alice's video
    // description and does not create one.
    bobAudio->SetChannelNumber(0);
    bob.AddStream(bobAudio);
    EXPECT_EQ(ReadDescription(bob, WriteDescription(alice, true), true),
              Stream::RESULT_UNABLE_TO_MATCH_MEDIA_TYPES);
    EXPECT_STREQ(Stream::ResultText(Stream::RESULT_UNABLE_TO_MATCH_MEDIA_TYPES),
                 "Unable to match media types");
}

}  // namespace
}  // namespace endpoint
