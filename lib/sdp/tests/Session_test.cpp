/*
 * Builds Session objects from test streams and checks what they report and what they do to those
 * streams: sharing out a transmit budget, finding and numbering streams, copying, judging
 * encryption, holding and resuming. A Session shares its streams by pointer, so the tests keep
 * their own pointers and read the outcome from the stream after calling the session. Bandwidth is
 * checked at two levels: get_data_bandwidth gives the data share as a plain number, while
 * ApplyTransmitBandwidth sets bitrates and modes on the streams. Several tests are single
 * scenarios whose later checks rest on the state left by earlier steps.
 */
#include "zor/endpoint/Session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "StreamTestSupport.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/TLSProfile.h"

namespace endpoint {
namespace {

using test::MakeStream;
using test::TestStream;
using zor::medialib::MEDIA_STREAM_AUDIO;
using zor::medialib::MEDIA_STREAM_BFCP;
using zor::medialib::MEDIA_STREAM_FECC;
using zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
using zor::medialib::MEDIA_STREAM_VIDEO;

constexpr int kAudio = MediaConstants::AUDIO;
constexpr int kVideo = MediaConstants::VIDEO;
constexpr int kApplication = MediaConstants::APPLICATION;

// One row of the budget table: which streams send, the budget in bit/s and the outcome. Video and
// data expectations are compared only when that stream is in the session, so rows without it just
// carry fillers there.
struct SplitCase {
    const char* name;
    bool audio, video, data, twoThirds;
    unsigned int budget;
    // False means the budget was refused as a whole. The one such row has audio wanting 64,000 out
    // of 32,000; a video or data stream that ends up with nothing still leaves the result true.
    bool result;
    BitrateUser::BitrateType videoType;
    unsigned int videoBitrate;
    KDMediaMode videoMode;
    BitrateUser::BitrateType dataType;
    unsigned int dataBitrate;
};

class TransmitSplit : public ::testing::TestWithParam<SplitCase> {};

// Audio wants 64 kbit/s; video and data take what they are offered.
TEST_P(TransmitSplit, SplitsTheBudgetAmongSendingStreams) {
    const SplitCase& c = GetParam();
    Session session;
    session.SetDataShareTwoThirds(c.twoThirds);
    // All three streams exist in every run, but only those the row names become sendable and join
    // the session. The expectations further down are guarded by the same flags.
    auto audio = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
    auto video = MakeStream(MEDIA_STREAM_VIDEO, kVideo);
    auto data = MakeStream(MEDIA_STREAM_SECONDARY_VIDEO, kVideo);
    if (c.audio) {
        audio->MakeSendable(64000);
        session.AddStream(audio);
    }
    if (c.video) {
        video->MakeSendable();
        session.AddStream(video);
    }
    if (c.data) {
        data->MakeSendable();
        session.AddStream(data);
    }

    // In the 1,000,000 row with all three streams, data gets 928,000 / 3 = 309,333 and video
    // 1,000,000 - 64,000 - 309,333 = 626,667. The overheads taken off before the data share is
    // computed are not taken off video's rest.
    EXPECT_EQ(session.ApplyTransmitBandwidth(c.budget), c.result);
    if (c.video) {
        EXPECT_EQ(video->GetBitrateType(), c.videoType);
        EXPECT_EQ(video->GetBitrate(), c.videoBitrate);
        EXPECT_EQ(video->GetActualMode(), c.videoMode);
    }
    if (c.data) {
        EXPECT_EQ(data->GetBitrateType(), c.dataType);
        EXPECT_EQ(data->GetBitrate(), c.dataBitrate);
    }
    if (c.result) {
        EXPECT_EQ(session.GetBitrateType(), BitrateUser::ALLOCATED);
        // An upper bound, not an equality: the table has no column for the session total, only the
        // rule that it must not pass the budget.
        EXPECT_LE(session.GetBitrate(), c.budget);
    } else {
        EXPECT_EQ(session.GetBitrateType(), BitrateUser::UNDEFINED);
    }
}

// In the 700,000 row the data share is (700,000 - 72,000) / 3 = 209,333, below the 220,000
// minimum, so data gets 0 and video the whole 636,000 after audio. The lambda makes the row's name
// part of the test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransmitSplit,
    ::testing::Values(
        // 64 kbit/s with audio is too little for video: video goes inactive.
        SplitCase{"AudioVideo64k", true, true, false, false, 64000, true, BitrateUser::UNDEFINED, 0,
                  KDMM_INACTIVE, BitrateUser::UNDEFINED, 0},
        // The same budget without audio is enough.
        SplitCase{"Video64k", false, true, false, false, 64000, true, BitrateUser::ALLOCATED, 64000,
                  KDMM_SENDRECV, BitrateUser::UNDEFINED, 0},
        // D = (1,000,000 - 60,000 - 8,000 - 4,000) / 3; video gets the rest.
        SplitCase{"AllThreeMegabit", true, true, true, false, 1000000, true, BitrateUser::ALLOCATED,
                  1000000 - 64000 - 309333, KDMM_SENDRECV, BitrateUser::STATIC, 309333},
        SplitCase{"AllThreeMegabitTwoThirds", true, true, true, true, 1000000, true,
                  BitrateUser::ALLOCATED, 1000000 - 64000 - 618666, KDMM_SENDRECV,
                  BitrateUser::STATIC, 618666},
        // A share under 220 kbit/s leaves the data stream nothing.
        SplitCase{"DataShareTooSmall", true, true, true, false, 700000, true,
                  BitrateUser::ALLOCATED, 700000 - 64000, KDMM_SENDRECV, BitrateUser::UNDEFINED, 0},
        // Audio alone asks for more than the budget.
        SplitCase{"AudioOverBudget", true, false, false, false, 32000, false,
                  BitrateUser::UNDEFINED, 0, KDMM_SENDRECV, BitrateUser::UNDEFINED, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionBandwidth, DataOnlyGetsHalfTheBudgetAtMost) {
    zor::net::test::LogCapture log("endpoint.session");
    Session session;
    auto data = MakeStream(MEDIA_STREAM_SECONDARY_VIDEO, kVideo);
    data->MakeSendable(250000);
    session.AddStream(data);
    // The two figures differ on purpose: the query only takes 4,000 off the budget, while applying
    // the same budget to a lone data stream allocates half of it, 300,000.
    EXPECT_EQ(session.get_data_bandwidth(600000, false, false), 596000u);
    EXPECT_TRUE(session.ApplyTransmitBandwidth(600000));
    EXPECT_EQ(log.Count("Data bitrate type is ALLOCATED and value = 300Kbps"), 1u);
    EXPECT_EQ(log.Count("ApplyTransmitBandwidth: nBandwidth = 600 kbps"), 1u);
}

TEST(SessionBandwidth, TooLittleForVideoIsLoggedAndBothGoInactive) {
    zor::net::test::LogCapture log("endpoint.session");
    Session session;
    auto audio = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
    auto video = MakeStream(MEDIA_STREAM_VIDEO, kVideo);
    auto data = MakeStream(MEDIA_STREAM_SECONDARY_VIDEO, kVideo);
    for (auto& s : {audio, video, data}) {
        // The elements are copies of the shared pointers, so comparing with audio compares
        // identity, and the calls reach the same stream objects that are checked below.
        s->MakeSendable(s == audio ? 64000 : 0);
        session.AddStream(s);
    }
    // The result is true although two of three streams get nothing, because audio's 64,000 fits
    // into 127,000. Video and data are switched off instead of failing the call.
    EXPECT_TRUE(session.ApplyTransmitBandwidth(127000));
    EXPECT_EQ(log.Count("not enough bandwidth for a video call. nBandwidth  = 127Kbps"), 1u);
    EXPECT_GE(log.Count("pVideo->SetBitrate(UNDEFINED, 0)"), 1u);
    EXPECT_GE(log.Count("pData->SetBitrate(UNDEFINED, 0)"), 1u);
    EXPECT_EQ(video->GetActualMode(), KDMM_INACTIVE);
    EXPECT_EQ(data->GetActualMode(), KDMM_INACTIVE);
    EXPECT_EQ(audio->GetBitrate(), 64000u);
}

// Feeds get_data_bandwidth directly, without streams; the two flags stand for audio and video
// being present. In these rows 4,000 comes off for data alone, 8,000 with video and 72,000 with
// audio as well, and the rest is divided by three only when video is there.
TEST(SessionBandwidth, DataShareBoundaries) {
    struct Case {
        unsigned int budget;
        bool audio, video, twoThirds;
        unsigned int expected;
    };
    const Case cases[] = {
        {223999, false, false, false, 0},              // D = 219,999
        {224000, false, false, false, 220000},         // D = 220,000
        {668000, false, true, false, 220000},          // (668,000 - 8,000) / 3
        {667999, false, true, false, 0},               // 219,999.67 rounds down
        {8000, false, true, false, 0},                 // not above the threshold
        {1000000, true, true, true, 618666},           // multiplication first
        {4000000000u, true, true, true, 2666618666u},  // no 32-bit overflow
    };
    // The largest row doubles 3,999,928,000 to 7,999,856,000, which needs more than 32 bits,
    // although the final 2,666,618,666 fits again.
    for (const Case& c : cases) {
        Session session;
        session.SetDataShareTwoThirds(c.twoThirds);
        EXPECT_EQ(session.get_data_bandwidth(c.budget, c.audio, c.video), c.expected) << c.budget;
    }
    // The minimum itself is accepted: 220,000 passes and one bit less does not.
    EXPECT_FALSE(Session::CheckDataBandwidth(219999));
    EXPECT_TRUE(Session::CheckDataBandwidth(220000));
}

TEST(SessionBandwidth, PreferredBitrateCapsVideoAndConfiguredSessionUsesItsOwnValue) {
    Session session;
    auto audio = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
    auto video = MakeStream(MEDIA_STREAM_VIDEO, kVideo);
    audio->MakeSendable(64000);
    video->MakeSendable();
    // Acts as a cap: after audio, 936,000 would be free for video, but it stops at 200,000.
    video->SetPreferredBitrate(200000);
    session.AddStream(audio);
    session.AddStream(video);
    EXPECT_TRUE(session.ApplyTransmitBandwidth(1000000));
    EXPECT_EQ(video->GetBitrateType(), BitrateUser::ALLOCATED);
    EXPECT_EQ(video->GetBitrate(), 200000u);

    // The second session holds the same two stream objects, so what the first one allocated is
    // still on them when it starts.
    Session configured;
    configured.SetBitrate(BitrateUser::CONFIGURED, 300000);
    configured.AddStream(audio);
    configured.AddStream(video);
    video->SetPreferredBitrate(0);
    // Clears the first session's allocation once the cap is lifted; the stream must then be made
    // sendable again before it can take part. Audio is left alone and still wants its 64,000.
    video->Reset();
    video->MakeSendable();
    // A configured session answers with its own 300,000 rather than the 1,000,000 offered, and
    // splits that value: 236,000 remain for video.
    EXPECT_EQ(configured.RequestBitrate(1000000), 300000u);
    EXPECT_EQ(video->GetBitrate(), 300000u - 64000u);
}

TEST(SessionStreams, LookUps) {
    Session session;
    auto audio = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
    auto video0 = MakeStream(MEDIA_STREAM_VIDEO, kVideo);
    auto fecc = MakeStream(MEDIA_STREAM_FECC, kApplication);
    auto bfcp = MakeStream(MEDIA_STREAM_BFCP, kApplication);
    auto video1 = MakeStream(MEDIA_STREAM_VIDEO, kVideo);
    auto slides = MakeStream(MEDIA_STREAM_SECONDARY_VIDEO, kVideo);
    for (auto& s : {audio, video0, fecc, bfcp, video1, slides}) {
        session.AddStream(s);
    }
    // A null stream is ignored, so the count stays at six.
    session.AddStream(nullptr);
    EXPECT_EQ(session.GetStreams().size(), 6u);

    // The index counts streams of the given type in the order they were added: video1 is the fifth
    // stream but has index 1. An index past the end or below zero gives null.
    EXPECT_EQ(session.get_stream_by_media_stream_type(MEDIA_STREAM_VIDEO, 1), video1);
    EXPECT_EQ(session.get_stream_by_media_stream_type(MEDIA_STREAM_VIDEO, 0), video0);
    EXPECT_EQ(session.get_stream_by_media_stream_type(MEDIA_STREAM_VIDEO, 2), nullptr);
    EXPECT_EQ(session.get_stream_by_media_stream_type(MEDIA_STREAM_VIDEO, -1), nullptr);
    EXPECT_EQ(session.GetAudioStream(), audio);
    EXPECT_EQ(session.GetVideoStream(), video0);
    EXPECT_EQ(session.GetPresentationStream(), slides);
    EXPECT_EQ(session.GetBFCPStream(), bfcp);

    // A control-typed stream is a presentation too, and comes first here.
    Session rdp;
    auto control = MakeStream(MEDIA_STREAM_SECONDARY_VIDEO, 5);
    rdp.AddStream(video0);
    rdp.AddStream(control);
    EXPECT_EQ(rdp.GetPresentationStream(), control);
    control->SetPreferredBitrate(512000);
    EXPECT_EQ(rdp.GetPreferredPresentationBitrate(), 512000u);
    EXPECT_EQ(Session().GetPreferredPresentationBitrate(), 0u);

    // Adding a stream twice and deleting it once must leave no trace of it. If a second entry
    // survived, the size would be 6 and not 5.
    session.AddStream(video0);
    session.DeleteStream(video0);
    EXPECT_EQ(session.GetStreams().size(), 5u);
    EXPECT_EQ(session.GetStreams()[1], fecc);
}

// New numbers continue after the highest one in use and leave gaps open. With 2 and 0 taken, the
// unplaced streams get 3, 4 and 5 in list order, and 1 stays unused.
TEST(SessionStreams, ChannelNumbersFollowTheHighestPlacedOne) {
    Session session;
    EXPECT_EQ(session.obtain_free_channel_number(), 0u);
    auto a = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
    auto b = MakeStream(MEDIA_STREAM_VIDEO, kVideo);
    auto c = MakeStream(MEDIA_STREAM_VIDEO, kVideo);
    auto d = MakeStream(MEDIA_STREAM_SECONDARY_VIDEO, kVideo);
    auto unused = std::make_shared<TestStream>(MEDIA_STREAM_VIDEO, kVideo, KDMM_ALL, "RTP/AVP",
                                               /*disabled=*/true);
    // Also disabled, but it already has a number, so it must keep its place, unlike the disabled
    // stream without one.
    auto placedDisabled =
        std::make_shared<TestStream>(MEDIA_STREAM_VIDEO, kVideo, KDMM_ALL, "RTP/AVP", true);
    b->SetChannelNumber(2);
    unused->SetChannelNumber(Stream::CHANNEL_NONE);
    placedDisabled->SetChannelNumber(0);
    for (auto& s : {a, b, unused, c, placedDisabled, d}) {
        session.AddStream(s);
    }
    // Both numbers and removes: the list shrinks from six streams to five here.
    session.AssignChannelNumbers();
    EXPECT_EQ(a->GetChannelNumber(), 3);
    EXPECT_EQ(b->GetChannelNumber(), 2);
    EXPECT_EQ(c->GetChannelNumber(), 4);
    EXPECT_EQ(d->GetChannelNumber(), 5);
    EXPECT_EQ(session.GetStreams().size(), 5u);  // the unused disabled stream is gone
    EXPECT_EQ(session.GetStreamByChannelNumber(0), placedDisabled);
    EXPECT_EQ(session.GetStreamByChannelNumber(4), c);
    EXPECT_EQ(session.GetStreamByChannelNumber(1), nullptr);
    EXPECT_TRUE(session.IsChannelNumberMatched(5));
    EXPECT_FALSE(session.IsChannelNumberMatched(-1));
    EXPECT_EQ(session.obtain_free_channel_number(), 6u);
}

// The first argument is the key. Setting a key again replaces its value, and setting 0 removes the
// entry; reading an absent key also gives 0.
TEST(SessionStreams, RtpHeaderExtensions) {
    Session session;
    session.set_rtp_extension(2, 3);
    session.set_rtp_extension(1, 5);
    session.set_rtp_extension(2, 4);
    EXPECT_EQ(session.get_rtp_extension(2), 4);
    session.set_rtp_extension(2, 0);
    EXPECT_EQ(session.get_rtp_extension(2), 0);
    EXPECT_EQ(session.get_rtp_header_extensions(), (Session::RtpHeaderExtensions{{1, 5}}));
}

TEST(SessionCopy, SharesStreamsCopiesFlagsAndBitrateButNotThePreference) {
    Session session;
    auto audio = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
    session.AddStream(audio);
    session.SetBitrate(BitrateUser::CONFIGURED, 768000);
    session.SetPreferredBitrate(512000);
    session.SetReceiveBitrate(1024);
    session.SetVideoCodecMismatch(true);
    session.SetProvisionalIce(true);
    session.set_rtp_extension(3, 7);

    // ShallowCopy returns a raw pointer that the caller owns. The streams are not cloned, so a
    // change to one shows in both sessions.
    std::unique_ptr<Session> copy(session.ShallowCopy());
    EXPECT_EQ(copy->GetStreams().at(0), audio);
    EXPECT_EQ(copy->GetBitrateType(), BitrateUser::CONFIGURED);
    EXPECT_EQ(copy->GetBitrate(), 768000u);
    EXPECT_EQ(copy->GetPreferredBitrate(), 0u);
    EXPECT_EQ(copy->GetReceiveBitrate(), 1024);
    EXPECT_TRUE(copy->IsVideoCodecMismatch());
    EXPECT_FALSE(copy->IsAudioCodecMismatch());
    EXPECT_TRUE(copy->IsProvisionalIce());
    EXPECT_EQ(copy->get_rtp_extension(3), 7);
    // A session that was never told a receive bitrate reports -1, which keeps unset apart from a
    // real value.
    EXPECT_EQ(Session().GetReceiveBitrate(), -1);
}

// The three vectors run in parallel, one element per stream, and must have equal length because
// the loop takes its bound from transports.
struct EncryptionCase {
    const char* name;
    std::vector<const char*> transports;
    std::vector<bool> keyed;   // SRTP profile selected
    std::vector<bool> active;  // not inactive
    bool expected;
};

class SessionEncryption : public ::testing::TestWithParam<EncryptionCase> {};

TEST_P(SessionEncryption, OnlyKeyedStreamsCount) {
    const EncryptionCase& c = GetParam();
    Session session;
    for (std::size_t i = 0; i < c.transports.size(); ++i) {
        auto s = MakeStream(MEDIA_STREAM_AUDIO, kAudio, KDMM_ALL, c.transports[i]);
        // An empty profile will do: these rows depend on one being selected, not on its content.
        if (c.keyed[i]) {
            s->SetSelectedSrtpProfile(std::make_shared<zor::sip::SRTPProfile>());
        }
        if (!c.active[i]) {
            s->UpdateActualMediaMode(KDMM_INACTIVE, false);
        }
        session.AddStream(s);
    }
    EXPECT_EQ(session.IsEncrypted(), c.expected);
}

// A keyed secure stream followed by an active RTP/AVP or UDP/BFCP one gives false, and an inactive
// plain stream is passed over. The RTP/AVPF and TCP/TLS/BFCP row gives true with no profile
// selected, so a key is not the sole way to that result.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionEncryption,
    ::testing::Values(
        EncryptionCase{"NoStreams", {}, {}, {}, false},
        EncryptionCase{"KeyedSavp", {"RTP/SAVP"}, {true}, {true}, true},
        EncryptionCase{"KeyedSavpf", {"RTP/SAVPF"}, {true}, {true}, true},
        // Optional encryption refused: the transport text alone is not enough.
        EncryptionCase{"UnkeyedSavp", {"RTP/SAVP"}, {false}, {true}, false},
        EncryptionCase{
            "PlainEndsTheWalk", {"RTP/SAVP", "RTP/AVP"}, {true, false}, {true, true}, false},
        EncryptionCase{
            "InactivePlainSkipped", {"RTP/SAVP", "RTP/AVP"}, {true, false}, {true, false}, true},
        EncryptionCase{"OtherTransportNeutral",
                       {"RTP/AVPF", "TCP/TLS/BFCP"},
                       {false, false},
                       {true, true},
                       true},
        EncryptionCase{"PlainBfcp", {"RTP/SAVP", "UDP/BFCP"}, {true, false}, {true, true}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionEncryption, DtlsKeyedStreamCounts) {
    Session session;
    auto s = MakeStream(MEDIA_STREAM_VIDEO, kVideo, KDMM_ALL, "UDP/TLS/RTP/SAVPF");
    session.AddStream(s);
    EXPECT_FALSE(session.IsEncrypted());
    // For a DTLS transport the peer's fingerprint takes the part of the selected SRTP profile: the
    // same stream changes the answer once it is set.
    s->SetRemoteFingerprint(std::make_shared<zor::sip::TLSProfile>());
    EXPECT_TRUE(session.IsEncrypted());
}

TEST(SessionHold, LocalHoldResumeAndRemoteHold) {
    Session session;
    auto audio = MakeStream(MEDIA_STREAM_AUDIO, kAudio);
    auto slides = MakeStream(MEDIA_STREAM_SECONDARY_VIDEO, kVideo);
    session.AddStream(audio);
    session.AddStream(slides);
    EXPECT_FALSE(session.IsInRemoteHold());
    // With no stream sending, a session counts as remotely held, and that includes an empty one.
    EXPECT_TRUE(Session().IsInRemoteHold());

    // Presentation sending and receiving is not "sending presentation".
    EXPECT_FALSE(session.IsSendingPresentation());
    // The mode passed in is the peer's view and is mirrored: a peer that only receives makes our
    // side send only.
    slides->UpdateActualMediaMode(KDMM_RECVONLY, false);
    EXPECT_EQ(slides->GetActualMode(), KDMM_SENDONLY);
    EXPECT_TRUE(session.IsSendingPresentation());

    session.ApplyLocalHold(false);
    EXPECT_TRUE(session.IsInLocalHold());
    EXPECT_EQ(audio->GetActualMode(), KDMM_SENDONLY);
    // Resume restores each stream's mode from before the hold, so audio goes back to both ways
    // while slides stay send-only.
    session.ApplyLocalResume();
    EXPECT_FALSE(session.IsInLocalHold());
    EXPECT_EQ(audio->GetActualMode(), KDMM_SENDRECV);
    EXPECT_EQ(slides->GetActualMode(), KDMM_SENDONLY);

    // The flag alone is not enough: a stream still receiving.
    session.ApplyLocalHold(false);
    audio->UpdateActualMediaMode(KDMM_SENDRECV, false);
    EXPECT_FALSE(session.IsInLocalHold());

    // A send-only peer leaves audio receiving and slides are inactive, so nothing is sent any
    // more.
    audio->UpdateActualMediaMode(KDMM_SENDONLY, false);
    slides->UpdateActualMediaMode(KDMM_INACTIVE, false);
    EXPECT_TRUE(session.IsInRemoteHold());

    session.on_hangup();
    EXPECT_EQ(audio->GetActualMode(), KDMM_INACTIVE);
    EXPECT_EQ(slides->GetActualMode(), KDMM_INACTIVE);
}

// The limits the negotiation tests run with: 2160p30 both ways.
TEST(MaxPerformanceInfo, UhdLimitsWithoutBitrate) {
    MaxPerformanceInfo info;
    const PerformanceInfo& base = info;
    // The empty third member means that no bitrate limit is given. The encoder flag makes no
    // difference to these limits.
    const PerformanceLimits uhd{32400u, 972000u, std::nullopt};
    EXPECT_EQ(base.GetEncoderLimits(false), uhd);
    EXPECT_EQ(base.GetEncoderLimits(true), uhd);
    EXPECT_EQ(base.GetDecoderLimits(), uhd);
    // 3840x2160 is 240x135 macroblocks, 30 of them a second.
    EXPECT_EQ(240u * 135u, *uhd.maxFrameSize);
    EXPECT_EQ(240u * 135u * 30u, *uhd.maxMacroblockRate);
}

}  // namespace
}  // namespace endpoint
