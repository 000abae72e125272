/*
 * Drives a media stream through SDP negotiation and checks what it leaves behind: which payloads
 * are active, their numbers and priorities, and the result code. The negotiation tests fill a
 * stream's sendable and receivable lists, parse a peer's body into an SdpSession, hand one media
 * description to the stream and read the payload objects back. Other tests call the static
 * renumbering and sorting steps on hand-made lists, or ask a stream for its bitrate, a free number
 * or the priority order. Payloads and order policies must be set before a description is
 * processed. One fixture installs a global networking instance and clears it after each case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "StreamTestSupport.h"
#include "TestFiles.h"
#include "zor/endpoint/AudioPayload.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/VideoPayload.h"
#include "zor/sip/INetworking.h"
#include "zor/sip/INetworkingCore.h"
#include "zor/sip/SdpSession.h"

namespace endpoint {
namespace {

using test::FixedPayload;
using test::TestStream;
using zor::medialib::MEDIA_STREAM_AUDIO;
using zor::medialib::MEDIA_STREAM_VIDEO;
using zor::sip::SdpH264AVCParameters;
using zor::sip::SdpH264Parameters;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpRtpMapEntry;
using zor::sip::SdpSession;

// Default feedback set of the H.264 helpers below. A payload without it gains nothing from a
// peer's nack line, as the reliability case with 0 for High shows.
constexpr unsigned int kNack = SdpMediaChannel::SDP_FB_NACK;
// Compared with the whole list of captured notices, so it must match the logged text word for
// word.
const std::string kNoCommon = "No common payload types, rejecting";

// A peer's body with one media description: `media` is the m= line after
// "m=", `sessionLines` go before t=, `mediaLines` after the m= line.
std::unique_ptr<SdpSession> Body(const std::string& media, const std::string& mediaLines,
                                 const std::string& sessionLines = "") {
    // Extra lines are spliced in unchanged, so each must bring its own CRLF or it would run into
    // the text that follows. A "b=AS:32" line passed as sessionLines lands between c= and t= and
    // applies to the session; passed as mediaLines it follows m= and applies to that description.
    const std::string text = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.5\r\n" +
                             sessionLines + "t=0 0\r\nm=" + media + "\r\n" + mediaLines;
    // Scan's raw pointer is owned from here on. The tests assert that it is not null before they
    // dereference it, so a body that does not parse fails the test instead of crashing it.
    return std::unique_ptr<SdpSession>(SdpSession::Scan(text));
}

// Runs every processing hook of the stream on the body's description.
int Process(Stream& stream, const SdpSession& remote, bool remoteIsOffer) {
    // The session lives only for this call, so results have to be read from the stream afterwards.
    // Just the first description is processed, and at() throws if the body has none.
    Session session;
    return stream.on_process_channel(remote, *remote.m_MediaChannels.at(0), session, remoteIsOffer);
}

// Profile and packetization mode together decide which of our H.264 payloads a peer's format
// matches: a Baseline offer that names no mode activates the mode 0 payload and leaves the mode 1
// payload inactive.
SdpH264AVCParameters H264Parameters(SdpH264Parameters::Profile profile, int mode = 0) {
    SdpH264AVCParameters parameters;
    parameters.set_profile(profile);
    parameters.set_packetization_mode(mode);
    return parameters;
}

// Own priority 11 against 10 for High. The lower number is preferred, so High comes first unless
// negotiation changes the priorities.
std::shared_ptr<Payload> Baseline(unsigned int pt, unsigned int feedback = kNack) {
    return std::make_shared<H264>(pt, H264Parameters(SdpH264Parameters::PROFILE_BASELINE),
                                  feedback);
}

std::shared_ptr<Payload> High(unsigned int pt, unsigned int feedback = kNack) {
    return std::make_shared<H264>(pt, H264Parameters(SdpH264Parameters::PROFILE_HIGH), feedback);
}

// An audio stream with the same payload kinds in both lists.
std::unique_ptr<TestStream> AudioStreamWith(
    const std::vector<std::function<std::shared_ptr<Payload>()>>& makers) {
    auto stream = std::make_unique<TestStream>(MEDIA_STREAM_AUDIO, MediaConstants::AUDIO);
    for (const auto& make : makers) {
        // Each maker runs twice so that the two lists hold separate objects. With a shared object,
        // a number or priority set for receiving would show up on the sending side too; some peer
        // offers below expect CN on 13 for sending but on 97 for receiving.
        stream->GetReceivablePayloads().push_back(make());
        stream->GetSendablePayloads().push_back(make());
    }
    return stream;
}

std::shared_ptr<Payload> Pcmu() {
    return std::make_shared<G711_ULAW>();
}
std::shared_ptr<Payload> Pcma() {
    return std::make_shared<G711_ALAW>();
}
std::shared_ptr<Payload> G722Payload() {
    return std::make_shared<G722>();
}
std::shared_ptr<Payload> Cn8k() {
    return std::make_shared<CNAudio>(13, 8000, Payload::PRIORITY_ORDER_DEFAULT);
}
std::shared_ptr<Payload> Opus() {
    return std::make_shared<OPUS>(true, Payload::PRIORITY_ORDER_DEFAULT);
}

std::vector<std::string> Names(const PayloadList& payloads) {
    std::vector<std::string> names;
    for (const auto& payload : payloads) {
        // Gives texts such as "H264/96", in list order.
        names.push_back(payload->get_encoding_name() + "/" +
                        std::to_string(payload->GetPayloadType()));
    }
    return names;
}

// --- Rejection for lack of a common codec -----------------------------------

struct CommonCodecCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and consist of
    // letters and digits.
    const char* name;
    const char* media;
    const char* mediaLines;
    const char* sessionLines;
    bool remoteIsOffer;
    // Result of on_process_channel: 4 goes with exactly one notice, 0 with none.
    int expectedCode;
};

class CommonCodec : public ::testing::TestWithParam<CommonCodecCase> {};

// Our audio stream sends and receives PCMU and 8 kHz comfort noise.
TEST_P(CommonCodec, RejectsWithoutACommonMediaCodec) {
    const CommonCodecCase& c = GetParam();
    // Set up before the body is processed, so that a notice logged during processing is captured.
    zor::net::test::LogCapture log("audio.stream");
    auto stream = AudioStreamWith({Pcmu, Cn8k});
    auto remote = Body(c.media, c.mediaLines, c.sessionLines);
    ASSERT_TRUE(remote);
    EXPECT_EQ(Process(*stream, *remote, c.remoteIsOffer), c.expectedCode);
    const auto notices = log.Messages(zor::log::Priority::Notice);
    // Comparing the complete list also fails the case on a second notice, or on a notice for a
    // description that was accepted.
    EXPECT_EQ(notices, c.expectedCode == 4 ? std::vector<std::string>{kNoCommon}
                                           : std::vector<std::string>{});
}

// PCMU needs 64 kbit/s, so AS:64 passes and AS:32 does not; in bit/s the same limits read
// TIAS:64000 and TIAS:32000. A limit on the media description takes precedence over the session's:
// AS:64 after the m= line is accepted even with AS:32 at session level.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommonCodec,
    ::testing::Values(
        CommonCodecCase{"OnlyComfortNoise", "audio 5000 RTP/AVP 13", "a=rtpmap:13 CN/8000\r\n", "",
                        true, 4},
        CommonCodecCase{"OnlyComfortNoiseInAnswer", "audio 5000 RTP/AVP 13",
                        "a=rtpmap:13 CN/8000\r\n", "", false, 4},
        // Neither sending nor receiving: nothing to refuse.
        CommonCodecCase{"OnlyComfortNoiseInactive", "audio 5000 RTP/AVP 13",
                        "a=rtpmap:13 CN/8000\r\na=inactive\r\n", "", true, 0},
        CommonCodecCase{"CodecAndComfortNoise", "audio 5000 RTP/AVP 0 13",
                        "a=rtpmap:13 CN/8000\r\n", "", true, 0},
        // We could send PCMU, but 32 kbit/s are too little to receive it.
        CommonCodecCase{"MediaBandwidthTooSmallToReceive", "audio 5000 RTP/AVP 0 13",
                        "b=AS:32\r\na=rtpmap:13 CN/8000\r\n", "", true, 4},
        CommonCodecCase{"MediaBandwidthEnough", "audio 5000 RTP/AVP 0", "b=AS:64\r\n", "", true, 0},
        CommonCodecCase{"SessionBandwidthTooSmall", "audio 5000 RTP/AVP 0", "", "b=AS:32\r\n", true,
                        4},
        CommonCodecCase{"MediaLineBeforeSessionLine", "audio 5000 RTP/AVP 0", "b=AS:64\r\n",
                        "b=AS:32\r\n", true, 0},
        CommonCodecCase{"ZeroBandwidthIsNoLimit", "audio 5000 RTP/AVP 0", "b=AS:0\r\n", "", true,
                        0},
        // TIAS is in bit/s.
        CommonCodecCase{"TiasEnough", "audio 5000 RTP/AVP 0", "b=TIAS:64000\r\n", "", true, 0},
        CommonCodecCase{"TiasTooSmall", "audio 5000 RTP/AVP 0", "b=TIAS:32000\r\n", "", true, 4},
        // The bandwidth is not checked against an answer's formats.
        CommonCodecCase{"AnswerBandwidthNotChecked", "audio 5000 RTP/AVP 0", "b=AS:32\r\n", "",
                        false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommonCodec, StreamWithoutPayloadsAcceptsAnything) {
    // Both payload lists are empty, so no codec of ours can be missing from the peer's formats and
    // the result is 0. A stream with PCMU and comfort noise refuses the same body with 4.
    TestStream stream(MEDIA_STREAM_AUDIO, MediaConstants::AUDIO);
    auto remote = Body("audio 5000 RTP/AVP 13", "a=rtpmap:13 CN/8000\r\n");
    ASSERT_TRUE(remote);
    EXPECT_EQ(Process(stream, *remote, true), 0);
}

// --- Activation of the sendable payloads --------------------------------------

struct OrderCase {
    const char* name;
    // 0 keeps each payload's own priority; 1 numbers the negotiated payloads by their place in the
    // peer's list, starting at 1. A payload that was not negotiated ends with -1 under both.
    std::uint32_t sendOrderPolicy;
    std::vector<int> expectedPriorities;  // PCMU, PCMA, G722
    // Name of the active payload with the lowest priority number: 60 beats 61 under policy 0,
    // which gives PCMA, while place 1 beats place 2 under policy 1, which gives PCMU.
    const char* expectedBest;
};

class SendOrder : public ::testing::TestWithParam<OrderCase> {};

// The peer offers PCMU then PCMA; G722 is not in its list.
TEST_P(SendOrder, NegotiatedPrioritiesFollowThePolicy) {
    const OrderCase& c = GetParam();
    auto stream = AudioStreamWith({Pcmu, Pcma, G722Payload});
    // Has to come before processing, because that is where the priorities are assigned.
    stream->SetSendOrderPolicy(c.sendOrderPolicy);
    auto remote = Body("audio 5000 RTP/AVP 0 8", "");
    ASSERT_TRUE(remote);
    ASSERT_EQ(Process(*stream, *remote, true), 0);

    const PayloadList& sendable = stream->GetSendablePayloads();
    std::vector<int> priorities;
    for (const auto& payload : sendable) {
        priorities.push_back(payload->GetSendPriority());
    }
    EXPECT_EQ(priorities, c.expectedPriorities);
    EXPECT_TRUE(sendable[0]->IsActive());
    EXPECT_TRUE(sendable[1]->IsActive());
    // An unmatched payload is switched off but not removed, so list indexes stay valid after
    // negotiation.
    EXPECT_FALSE(sendable[2]->IsActive());
    EXPECT_FALSE(sendable[2]->IsEnabled());
    // The result is null when no sendable payload is active, hence the assertion before it is
    // dereferenced.
    ASSERT_TRUE(stream->GetHighestPrioritySendableCodecPayload());
    EXPECT_EQ(stream->GetHighestPrioritySendableCodecPayload()->get_encoding_name(),
              c.expectedBest);
}

INSTANTIATE_TEST_SUITE_P(Cases, SendOrder,
                         ::testing::Values(OrderCase{"OwnPriorities", 0, {61, 60, -1}, "PCMA"},
                                           OrderCase{"PeersOrder", 1, {1, 2, -1}, "PCMU"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ActivateSendable, DynamicPayloadTakesThePeersNumberAndIsRecorded) {
    zor::net::test::LogCapture log("audio.stream");
    auto stream = AudioStreamWith({Pcmu, Opus});
    auto remote = Body("audio 5000 RTP/AVP 0 109",
                       "a=rtpmap:109 opus/48000/2\r\na=fmtp:109 maxaveragebitrate=20000\r\n");
    ASSERT_TRUE(remote);
    OfferPtypeList offers;
    // Called directly, not through on_process_channel, to see the records it collects. Opus starts
    // on 120 and must be sent with the peer's number 109; the record keeps that number together
    // with the payload, in the form renumber_ptypes takes as input.
    EXPECT_TRUE(stream->activate_sendable_payloads(*remote->m_MediaChannels[0], true, offers));
    const auto& opus = stream->GetSendablePayloads()[1];
    EXPECT_EQ(opus->GetPayloadType(), 109u);
    EXPECT_EQ(opus->GetBitrate(), 20000u);  // the peer's parameters were taken
    ASSERT_EQ(offers.size(), 1u);           // static numbers are not recorded
    EXPECT_EQ(offers[0].GetPayloadType(), 109u);
    // Pointer comparison: the record shares the object in the sendable list and does not copy it.
    EXPECT_EQ(offers[0].payload, opus);
    EXPECT_TRUE(log.Messages(zor::log::Priority::Notice).empty());
}

TEST(ActivateSendable, RtpMapOfAFormatThePeerDoesNotListIsIgnored) {
    auto stream = AudioStreamWith({Pcmu, Opus});
    // The m= line decides what is offered. 109 appears only in the rtpmap, so Opus keeps 120 and
    // stays inactive, while PCMU alone is enough for the activation to succeed.
    auto remote = Body("audio 5000 RTP/AVP 0", "a=rtpmap:109 opus/48000/2\r\n");
    ASSERT_TRUE(remote);
    OfferPtypeList offers;
    EXPECT_TRUE(stream->activate_sendable_payloads(*remote->m_MediaChannels[0], true, offers));
    EXPECT_FALSE(stream->GetSendablePayloads()[1]->IsActive());
    EXPECT_EQ(stream->GetSendablePayloads()[1]->GetPayloadType(), 120u);
    EXPECT_TRUE(offers.empty());
}

struct FmtpCase {
    const char* name;
    const char* mediaLines;
    const char* expectedNotice;  // "" for none
};

class FmtpNotes : public ::testing::TestWithParam<FmtpCase> {};

// H.264 reports a missing fmtp, the UC format also a wrong one.
TEST_P(FmtpNotes, MissingOrWrongFmtpIsNotedNotRefused) {
    const FmtpCase& c = GetParam();
    zor::net::test::LogCapture log("video.stream");
    TestStream stream(MEDIA_STREAM_VIDEO, MediaConstants::VIDEO);
    // The receivable list stays empty, so just the sendable side is matched against the peer's
    // formats.
    stream.GetSendablePayloads() = {Baseline(110), std::make_shared<X_H264UC>(122, 0)};
    auto remote = Body("video 5000 RTP/AVP 110 122", c.mediaLines);
    ASSERT_TRUE(remote);
    EXPECT_EQ(Process(stream, *remote, false), 0);
    // Default parameters replace missing or wrong ones, so both payloads stay usable in every
    // case.
    EXPECT_TRUE(stream.GetSendablePayloads()[0]->IsActive());
    EXPECT_TRUE(stream.GetSendablePayloads()[1]->IsActive());
    const auto notices = log.Messages(zor::log::Priority::Notice);
    if (*c.expectedNotice) {
        EXPECT_EQ(notices, std::vector<std::string>{c.expectedNotice});
    } else {
        EXPECT_TRUE(notices.empty());
    }
}

// In the last case the UC format's fmtp has the same mst-mode as the good one but lacks
// packetization-mode=1, and that alone makes it incorrect.
INSTANTIATE_TEST_SUITE_P(
    Cases, FmtpNotes,
    ::testing::Values(
        FmtpCase{
            "BothGood",
            "a=rtpmap:110 H264/90000\r\na=fmtp:110 profile-level-id=42e01f\r\n"
            "a=rtpmap:122 X-H264UC/90000\r\na=fmtp:122 packetization-mode=1;mst-mode=NI-TC\r\n",
            ""},
        FmtpCase{
            "H264Absent",
            "a=rtpmap:110 H264/90000\r\n"
            "a=rtpmap:122 X-H264UC/90000\r\na=fmtp:122 packetization-mode=1;mst-mode=NI-TC\r\n",
            "fmtp for 'H264' is absent, assuming default parameters"},
        FmtpCase{"UcIncorrect",
                 "a=rtpmap:110 H264/90000\r\na=fmtp:110 profile-level-id=42e01f\r\n"
                 "a=rtpmap:122 X-H264UC/90000\r\na=fmtp:122 mst-mode=NI-TC\r\n",
                 "fmtp for 'X-H264UC' is incorrect, assuming default parameters"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Receive side and renumbering ---------------------------------------------

// Our video stream sends H.264 Baseline and receives it on 96 beside the UC
// format on 100; the peer offers H.264 on 100.
struct Numbering {
    TestStream stream{MEDIA_STREAM_VIDEO, MediaConstants::VIDEO};
    // Held here as well as in the receivable list, so the tests can follow the object through a
    // renumbering. The sendable list gets a Baseline object of its own, which lets the sending and
    // receiving numbers differ.
    std::shared_ptr<Payload> h264 = Baseline(96);
    std::shared_ptr<Payload> uc = std::make_shared<X_H264UC>(100, 0);

    Numbering() {
        stream.GetSendablePayloads() = {Baseline(96)};
        stream.GetReceivablePayloads() = {h264, uc};
    }
    // Hides the free function of the same name, hence the qualified call inside. A body that does
    // not parse gives -1, which fails the tests' check for 0.
    int Process(bool remoteIsOffer) {
        // Without an fmtp line the peer's format is taken with default parameters, and these match
        // our Baseline payload.
        auto remote = Body("video 5000 RTP/AVP 100", "a=rtpmap:100 H264/90000\r\n");
        return remote ? endpoint::Process(stream, *remote, remoteIsOffer) : -1;
    }
};

TEST(Renumbering, OfferedNumberIsTakenAndTheCollidingPayloadMoves) {
    Numbering n;
    ASSERT_EQ(n.Process(true), 0);
    EXPECT_EQ(n.stream.GetSendablePayloads()[0]->GetPayloadType(), 100u);
    EXPECT_EQ(n.h264->GetPayloadType(), 100u);
    // UC had 100, which H.264 now takes. It moves to the lowest free dynamic number, and that is
    // 96 because H.264 has just left it. The two payloads swap, and no number is used twice.
    EXPECT_EQ(n.uc->GetPayloadType(), 96u);
    EXPECT_TRUE(n.h264->IsActive());
    EXPECT_FALSE(n.uc->IsActive());
    EXPECT_EQ(n.h264->GetSendPriority(), 1);  // its place in the peer's list
}

TEST(Renumbering, AnswerLeavesTheReceivablePayloadsAlone) {
    Numbering n;
    // An answer tells us the numbers to send with. Those we receive on were fixed by our own
    // offer, so changing them now would no longer fit what the peer sends.
    ASSERT_EQ(n.Process(false), 0);
    EXPECT_EQ(n.stream.GetSendablePayloads()[0]->GetPayloadType(), 100u);
    EXPECT_EQ(n.h264->GetPayloadType(), 96u);
    EXPECT_EQ(n.uc->GetPayloadType(), 100u);
    EXPECT_TRUE(n.uc->IsActive());
    // Still Baseline's own priority, not its place in the peer's list.
    EXPECT_EQ(n.h264->GetSendPriority(), 11);
}

std::shared_ptr<SdpRtpMapEntry> RtpMap(unsigned int pt) {
    return std::make_shared<SdpRtpMapEntry>(pt, "H264", 90000);
}

TEST(Renumbering, SecondRecordOfATakenNumberGetsTheLowestFreeOne) {
    // The peer's numbers as recorded: both formats on 111, G722 keeps its
    // static number, the unmatched UC payload counts on after the collision.
    auto baseline = Baseline(110);
    auto high = High(111);
    PayloadList receivable = {High(101), G722Payload(), Baseline(100),
                              std::make_shared<X_H264UC>(122, 0)};
    // The records hold payload objects that are not in the receivable list, so a record finds its
    // partner by format and not by identity. Baseline's record comes first and takes 111. High
    // then finds 111 taken and gets 96, and UC goes on with 97.
    const OfferPtypeList offers = {{RtpMap(111), baseline}, {RtpMap(111), high}};
    Stream::renumber_ptypes(offers, receivable);
    EXPECT_EQ(Names(receivable),
              (std::vector<std::string>{"H264/96", "G722/9", "H264/111", "X-H264UC/97"}));
}

TEST(Renumbering, FreeNumbersSkipThoseAssignedInTheRun) {
    PayloadList receivable = {Baseline(100), Opus(), std::make_shared<X_H264UC>(122, 0)};
    // The record gives 96 to Baseline, so Opus gets 97 and UC 98. Their old numbers 120 and 122
    // are not kept, although nothing else uses them.
    const OfferPtypeList offers = {{RtpMap(96), Baseline(110)}};
    Stream::renumber_ptypes(offers, receivable);
    EXPECT_EQ(Names(receivable), (std::vector<std::string>{"H264/96", "opus/97", "X-H264UC/98"}));
}

TEST(ReceiveSide, ReceiveOrderPolicyZeroKeepsOwnPriorities) {
    auto stream = AudioStreamWith({Pcmu, Pcma});
    stream->SetReceiveOrderPolicy(0);
    auto remote = Body("audio 5000 RTP/AVP 8 0", "");
    ASSERT_TRUE(remote);
    ASSERT_EQ(Process(*stream, *remote, true), 0);
    // PCMU keeps its own 61 even though the peer lists it second.
    EXPECT_EQ(stream->GetReceivablePayloads()[0]->GetSendPriority(), 61);
    stream->SetReceiveOrderPolicy(1);
    // The same stream and body are processed again, so the new policy has to replace the
    // priorities left by the first run.
    ASSERT_EQ(Process(*stream, *remote, true), 0);
    EXPECT_EQ(stream->GetReceivablePayloads()[0]->GetSendPriority(), 2);
    EXPECT_EQ(stream->GetReceivablePayloads()[1]->GetSendPriority(), 1);
}

// --- Reliability ----------------------------------------------------------------

struct ReliabilityCase {
    const char* name;
    const char* feedbackLines;
    unsigned int highFeedback;  // our High payload's feedback set
    // Expected send priorities. When they change, the two payloads trade values, so 10 and 11 each
    // stay in use once.
    int expectedBaseline;
    int expectedHigh;
};

class Reliability : public ::testing::TestWithParam<ReliabilityCase> {};

// We send Baseline (own priority 11) and High (10); the peer offers both.
TEST_P(Reliability, NackedH264TakesTheBetterPriority) {
    const ReliabilityCase& c = GetParam();
    TestStream stream(MEDIA_STREAM_VIDEO, MediaConstants::VIDEO);
    stream.GetSendablePayloads() = {Baseline(110), High(111, c.highFeedback)};
    auto remote =
        Body("video 5000 RTP/AVP 110 111",
             std::string("a=rtpmap:110 H264/90000\r\na=fmtp:110 profile-level-id=42e01f\r\n"
                         "a=rtpmap:111 H264/90000\r\na=fmtp:111 profile-level-id=64001f\r\n") +
                 c.feedbackLines);
    ASSERT_TRUE(remote);
    ASSERT_EQ(Process(stream, *remote, false), 0);
    EXPECT_EQ(stream.GetSendablePayloads()[0]->GetSendPriority(), c.expectedBaseline);
    EXPECT_EQ(stream.GetSendablePayloads()[1]->GetSendPriority(), c.expectedHigh);
}

// A payload scores when the peer asks for nack and our payload supports it. Only a better score
// for Baseline changes anything: it then trades its 11 for High's 10. If High is ahead or both are
// level, High already holds the better number and nothing moves.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reliability,
    ::testing::Values(ReliabilityCase{"NoFeedback", "", kNack, 11, 10},
                      ReliabilityCase{"BaselineNacked", "a=rtcp-fb:110 nack\r\n", kNack, 10, 11},
                      ReliabilityCase{"HighNacked", "a=rtcp-fb:111 nack\r\n", kNack, 11, 10},
                      ReliabilityCase{"PliIsNotNack", "a=rtcp-fb:110 nack pli\r\n", kNack, 11, 10},
                      ReliabilityCase{"BothNacked", "a=rtcp-fb:* nack\r\n", kNack, 11, 10},
                      // Our High payload cannot retransmit: only Baseline scores.
                      ReliabilityCase{"WildcardOnlyUsefulToNackCapable", "a=rtcp-fb:* nack\r\n", 0,
                                      10, 11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reliability, FewerThanTwoH264PayloadsChangeNothing) {
    TestStream stream(MEDIA_STREAM_VIDEO, MediaConstants::VIDEO);
    // Both payloads are ours, but the peer lists just 110, so High is not negotiated. Baseline
    // then has no partner to trade with and stays at 11 despite its nack line.
    stream.GetSendablePayloads() = {Baseline(110), High(111)};
    auto remote = Body("video 5000 RTP/AVP 110",
                       "a=rtpmap:110 H264/90000\r\na=fmtp:110 profile-level-id=42e01f\r\n"
                       "a=rtcp-fb:110 nack\r\n");
    ASSERT_TRUE(remote);
    ASSERT_EQ(Process(stream, *remote, false), 0);
    EXPECT_EQ(stream.GetSendablePayloads()[0]->GetSendPriority(), 11);
}

struct SortCase {
    const char* name;
    unsigned int kbps;
    bool useReceivePriority;
    std::vector<std::string> expected;
};

class SortForWriting : public ::testing::TestWithParam<SortCase> {};

// PCMU (61) and G722 (50) can use NACK, Opus (2) and PCMA (60) cannot.
TEST_P(SortForWriting, NackCapableFirstThenByPriority) {
    const SortCase& c = GetParam();
    // The starting order settles ties. At 32 kbit/s PCMU and G722 are both unusable and stay in
    // this order, whereas at 1000 G722 with 50 moves ahead of PCMU with 61.
    PayloadList payloads = {Opus(), Pcmu(), Pcma(), G722Payload()};
    payloads[1]->SetRtcpFeedback(SdpMediaChannel::SDP_FB_NACK, true);
    payloads[3]->SetRtcpFeedback(SdpMediaChannel::SDP_FB_NACK, true);
    // Sorts the list in place, so the names are read from the same vector afterwards.
    Stream::sort_payloads_based_on_reliability(payloads, c.kbps, c.useReceivePriority);
    std::vector<std::string> names;
    for (const auto& payload : payloads) {
        names.push_back(payload->get_encoding_name());
    }
    EXPECT_EQ(names, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortForWriting,
    ::testing::Values(SortCase{"SendPriority", 0, false, {"G722", "PCMU", "opus", "PCMA"}},
                      SortCase{
                          "ReceivePriorityAt1000", 1000, true, {"G722", "PCMU", "opus", "PCMA"}},
                      // Below 64 kbit/s the G.711 and G.722 formats cannot be received:
                      // they keep their places after the usable ones of their score.
                      SortCase{"ReceivePriorityAt32", 32, true, {"PCMU", "G722", "opus", "PCMA"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Stream answers ----------------------------------------------------------------

TEST(HighestPrioritySendable, LowestPriorityFirstAmongEqualsNoneLast) {
    TestStream stream(MEDIA_STREAM_VIDEO, MediaConstants::VIDEO);
    EXPECT_EQ(stream.GetHighestPrioritySendableCodecPayload(), nullptr);
    auto fec = std::make_shared<XULPFECUCPayload>(123);  // no priority
    auto first = Baseline(110);
    auto second = Baseline(100);
    auto better = High(111);
    // The FEC payload stands first, so list position alone would select it. Having no priority, it
    // must still rank behind the active payloads that have one.
    stream.GetSendablePayloads() = {fec, first, second, better};
    better->SetActive(false);
    // The two Baseline payloads have equal priority, so the earlier one in the list wins. That the
    // other has the lower payload number, 100 against 110, plays no part.
    EXPECT_EQ(stream.GetHighestPrioritySendableCodecPayload(), first);
    better->SetActive(true);
    EXPECT_EQ(stream.GetHighestPrioritySendableCodecPayload(), better);
    for (const auto& payload : stream.GetSendablePayloads()) {
        // Leaves FEC as the only active payload. It is then chosen, since a missing priority ranks
        // it last but does not exclude it.
        payload->SetActive(payload == fec);
    }
    EXPECT_EQ(stream.GetHighestPrioritySendableCodecPayload(), fec);
    fec->SetActive(false);
    EXPECT_EQ(stream.GetHighestPrioritySendableCodecPayload(), nullptr);
}

TEST(StreamRequestBitrate, ConfiguredStreamOffersItsOwnBitrate) {
    TestStream stream(MEDIA_STREAM_VIDEO, MediaConstants::VIDEO);
    auto flexible = std::make_shared<FixedPayload>(96);
    auto inactive = std::make_shared<FixedPayload>(97, 2000000);
    // Being switched off, this payload must not bring its 2000000 into the results below.
    inactive->SetActive(false);
    stream.GetSendablePayloads() = {flexible, inactive};

    stream.SetBitrate(BitrateUser::CONFIGURED, 300000);
    // The configured 300000 holds against the 1000000 requested, and the active payload receives
    // that amount as an allocated bitrate.
    EXPECT_EQ(stream.RequestBitrate(1000000), 300000u);
    EXPECT_EQ(flexible->GetBitrateType(), BitrateUser::ALLOCATED);
    EXPECT_EQ(flexible->GetBitrate(), 300000u);

    // With the configured value gone, the stream accepts the full requested amount.
    stream.ResetBitrate();
    EXPECT_EQ(stream.RequestBitrate(1000000), 1000000u);
}

TEST(FreeDynamicPayloadType, LowestUnusedOrZero) {
    TestStream stream(MEDIA_STREAM_VIDEO, MediaConstants::VIDEO);
    EXPECT_EQ(stream.GetFreeDynamicPayloadType(), 96u);
    for (unsigned int pt = 96; pt <= 127; ++pt) {
        // Odd numbers go to the sendable list and even ones to the receivable list. Together they
        // use up 96 to 127, so the search can end in 0 only if it looks at both lists.
        auto& list = pt % 2 ? stream.GetSendablePayloads() : stream.GetReceivablePayloads();
        list.push_back(std::make_shared<FixedPayload>(pt));
    }
    EXPECT_EQ(stream.GetFreeDynamicPayloadType(), 0u);
    // Index 5 holds the sixth even number, 96 + 2 * 5 = 106. Its new number 8 lies outside the
    // dynamic range, so 106 becomes the only gap.
    stream.GetReceivablePayloads()[5]->SetPayloadType(8);  // frees 106
    EXPECT_EQ(stream.GetFreeDynamicPayloadType(), 106u);
    // 107 is odd and so sits in the sendable list alone; being used in one list is enough to make
    // a number taken.
    EXPECT_FALSE(Stream::CheckDynamicPayloadTypeIsFree(107, stream.GetSendablePayloads(),
                                                       stream.GetReceivablePayloads()));
}

// --- Offers of real peers ------------------------------------------------------

// "name/number", with "*" before a payload that is not active.
std::vector<std::string> Described(const PayloadList& payloads) {
    std::vector<std::string> texts;
    for (const auto& payload : payloads) {
        texts.push_back((payload->IsActive() ? "" : "*") + payload->get_encoding_name() + "/" +
                        std::to_string(payload->GetPayloadType()));
    }
    return texts;
}

std::shared_ptr<Payload> PacketizationMode1(SdpH264Parameters::Profile profile, unsigned int pt) {
    // A different class from the mode 0 payloads but with the same encoding name, so the expected
    // lists below tell the two modes apart by position and number.
    return std::make_shared<H264AVCPM1>(pt, H264Parameters(profile, 1), kNack);
}

struct PeerOfferCase {
    const char* name;
    const char* file;
    // Zero-based index of the media description in the file. Files with audio and video are used
    // twice, with 0 for audio and 1 for video.
    std::size_t media;
    // Compared in our own list order, which negotiation leaves as it is.
    std::vector<std::string> expectedSendable;
    std::vector<std::string> expectedReceivable;
};

class PeerOffers : public ::testing::TestWithParam<PeerOfferCase> {};

// Our audio stream takes PCMU, PCMA, G722, Opus, telephone events and 8 kHz
// comfort noise; our video stream H.264 Baseline and High in both
// packetization modes.
TEST_P(PeerOffers, NegotiatedPayloadsAndNumbers) {
    const PeerOfferCase& c = GetParam();
    // The body is read from the source tree at run time, so that directory must exist on the
    // machine that runs the tests.
    const std::string text = zor::test::ReadWholeFile(std::string(VELMORA_SOURCE_DIR) +
                                                      "/lib/sdp/tests/data/peers/" + c.file);
    std::unique_ptr<SdpSession> remote(SdpSession::Scan(text));
    ASSERT_TRUE(remote);
    ASSERT_GT(remote->m_MediaChannels.size(), c.media);
    const SdpMediaChannel& description = *remote->m_MediaChannels[c.media];

    std::unique_ptr<TestStream> stream;
    if (description.m_nMediaType == SdpMediaChannel::MEDIA_AUDIO) {
        stream =
            AudioStreamWith({Pcmu, Pcma, G722Payload, Opus,
                             [] { return std::make_shared<TelephoneEvent>(101, 8000); }, Cn8k});
    } else {
        stream = std::make_unique<TestStream>(MEDIA_STREAM_VIDEO, MediaConstants::VIDEO);
        // The payloads are created anew on each pass, so the two lists share no objects and can be
        // numbered independently.
        for (PayloadList* list :
             {&stream->GetReceivablePayloads(), &stream->GetSendablePayloads()}) {
            *list = {Baseline(110), High(111),
                     PacketizationMode1(SdpH264Parameters::PROFILE_BASELINE, 100),
                     PacketizationMode1(SdpH264Parameters::PROFILE_HIGH, 101)};
        }
    }
    // The Process helper handles only the first description, so the stream is called directly here
    // with the chosen one.
    Session session;
    ASSERT_EQ(stream->on_process_channel(*remote, description, session, true), 0);
    EXPECT_EQ(Described(stream->GetSendablePayloads()), c.expectedSendable);
    EXPECT_EQ(Described(stream->GetReceivablePayloads()), c.expectedReceivable);
}

// Unmatched sendable payloads keep their numbers, while receivable ones are renumbered around the
// peer's. Where the peer has High in mode 1 on 96, our other three follow in list order: 110
// becomes 97, 111 becomes 98 and 100 becomes 99. Unmatched comfort noise is counted along and
// leaves 13 on the receiving side, whereas PCMU, PCMA and G722 stay on their numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeerOffers,
    ::testing::Values(
        PeerOfferCase{"BaresipAudio",
                      "baresip-av.sdp",
                      0,
                      {"PCMU/0", "PCMA/8", "*G722/9", "opus/96", "telephone-event/101", "*CN/13"},
                      {"PCMU/0", "PCMA/8", "*G722/9", "opus/96", "telephone-event/101", "*CN/97"}},
        PeerOfferCase{"LinphoneAudio",
                      "linphone-av.sdp",
                      0,
                      {"PCMU/0", "PCMA/8", "*G722/9", "opus/96", "telephone-event/101", "*CN/13"},
                      {"PCMU/0", "PCMA/8", "*G722/9", "opus/96", "telephone-event/101", "*CN/97"}},
        // Only Opus is offered; our other dynamic formats count from 96
        // around the peer's 97.
        PeerOfferCase{
            "FfmpegOpus",
            "ffmpeg-opus.sdp",
            0,
            {"*PCMU/0", "*PCMA/8", "*G722/9", "opus/97", "*telephone-event/101", "*CN/13"},
            {"*PCMU/0", "*PCMA/8", "*G722/9", "opus/97", "*telephone-event/96", "*CN/98"}},
        PeerOfferCase{"BaresipVideo",
                      "baresip-av.sdp",
                      1,
                      {"H264/96", "*H264/111", "H264/97", "*H264/101"},
                      {"H264/96", "*H264/98", "H264/97", "*H264/99"}},
        // Baseline without a packetization mode is mode 0.
        PeerOfferCase{"LinphoneVideo",
                      "linphone-av.sdp",
                      1,
                      {"H264/97", "*H264/111", "*H264/100", "*H264/101"},
                      {"H264/97", "*H264/96", "*H264/98", "*H264/99"}},
        PeerOfferCase{"FfmpegHighProfileMode1",
                      "ffmpeg-h264.sdp",
                      0,
                      {"*H264/110", "*H264/111", "*H264/100", "H264/96"},
                      {"*H264/97", "*H264/98", "*H264/99", "H264/96"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Payload priority order from the SIP User-Agent ------------------------------

class UserAgentCore : public zor::sip::INetworkingCore {
public:
    // The user agent is the one answer that differs between cases; the other getters return fixed
    // values.
    explicit UserAgentCore(std::string userAgent) : m_userAgent(std::move(userAgent)) {}
    int GetState() const override { return ACTIVE; }
    bool IsLoopbackOnly() const override { return false; }
    int GetReasonCode() const override { return 0; }
    int GetSIPProxyMode() const override { return NO_PROXY; }
    std::string GetSIPProxy() const override { return {}; }
    std::string GetAlternativeSIPProxy() const override { return {}; }
    std::string GetSIPProxyUser() const override { return {}; }
    std::string GetSIPProxyPassword() const override { return {}; }
    bool GetEnableBestEffortOutgoingTLS() const override { return false; }
    int GetSIPCompatibilityMode() const override { return 0; }
    std::string GetSIPUserAgent() const override { return m_userAgent; }
    // Passing no value clears the text to an empty string, and success is reported either way.
    bool SetSIPUserAgent(const std::optional<std::string>& text) override {
        m_userAgent = text.value_or("");
        return true;
    }
    void SetSipProxyTransport(const SipTransportType&) override {}
    // The proxy is dropped, so GetCurrentSIPProxy stays empty whatever was set.
    void SetCurrentSIPProxy(const std::string&) override {}
    std::string GetCurrentSIPProxy() const override { return {}; }

private:
    std::string m_userAgent;
};

class FakeNetworking : public zor::sip::INetworking {
public:
    explicit FakeNetworking(std::optional<std::string> userAgent) {
        // Without a user agent no core is created and GetNetworkingCore returns null. That is how
        // a case gets networking that is installed but has no core.
        if (userAgent) {
            m_core = std::make_unique<UserAgentCore>(*userAgent);
        }
    }
    // The core remains owned by this object, so the pointer is valid only as long as the instance
    // lives.
    zor::sip::INetworkingCore* GetNetworkingCore() override { return m_core.get(); }

private:
    std::unique_ptr<UserAgentCore> m_core;
};

struct PriorityOrderCase {
    const char* name;
    // False leaves the global instance unset, and userAgent is then not used.
    bool installed;
    std::optional<std::string> userAgent;  // none: networking without a core
    std::uint32_t expected;
};

class PriorityOrder : public ::testing::TestWithParam<PriorityOrderCase> {
protected:
    // The instance is global and outlives a single test. Without this reset, the case without
    // networking could find the one an earlier case installed in the same process.
    void TearDown() override { zor::sip::INetworking::SetInstance(nullptr); }
};

TEST_P(PriorityOrder, TollanUserAgentSetsTheOrderBit) {
    const PriorityOrderCase& c = GetParam();
    if (c.installed) {
        // Installed before the stream is built and queried, so that the user agent is in place
        // whenever the stream looks it up.
        zor::sip::INetworking::SetInstance(std::make_shared<FakeNetworking>(c.userAgent));
    }
    TestStream stream(MEDIA_STREAM_AUDIO, MediaConstants::AUDIO);
    EXPECT_EQ(stream.GetPayloadPriorityOrder(), c.expected);
}

// The word is found anywhere in the user agent and in any letter case. A different agent, a
// missing core and missing networking all lead to the default order and not to an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, PriorityOrder,
    ::testing::Values(
        PriorityOrderCase{"Tollan", true, "Tollan/4.2", Payload::PRIORITY_ORDER_NO_CN_SILK},
        PriorityOrderCase{"AnyCaseInside", true, "Room TOLLAN unit",
                          Payload::PRIORITY_ORDER_NO_CN_SILK},
        PriorityOrderCase{"OtherAgent", true, "Velmora/1.0", Payload::PRIORITY_ORDER_DEFAULT},
        PriorityOrderCase{"NoCore", true, std::nullopt, Payload::PRIORITY_ORDER_DEFAULT},
        PriorityOrderCase{"NoNetworking", false, std::nullopt, Payload::PRIORITY_ORDER_DEFAULT}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace endpoint
