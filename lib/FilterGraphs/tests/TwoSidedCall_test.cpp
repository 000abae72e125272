// A whole call between two sides in one process: two audio streams (G.722
// and Opus), main video (H.264), camera control and real-time text, over
// plain RTP, SDES-SRTP and DTLS-SRTP, with and without rtcp-mux, the far
// addresses from signalling or from ICE checks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioToneFit.h"
#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/TextChannel.h"
#include "FilterGraphs/UdpVideoChannel.h"
#include "LoopbackCall.h"
#include "LoopbackCoturn.h"
#include "RecordingSinks.h"
#include "TestAudioIOGraph.h"
#include "TestFECCIOGraph.h"
#include "TestVideoIOGraph.h"
#include "TextEventLog.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/t140/message.h"

namespace FilterGraphs::test {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Error;

constexpr double kG722Tones[2] = {440, 1000};
constexpr double kOpusTones[2] = {600, 1500};
// Luma PSNR of a decoded picture against the nearest pattern picture.
constexpr double kMinPsnr = 30.0;

struct CallRun {
    const char* name;
    bool rtcpMux;
    MediaProtection media;
    // Text has no DTLS: SDES beside DTLS media.
    MediaProtection text;
    bool ice = false;
};

class TwoSidedCall : public ::testing::TestWithParam<CallRun> {
protected:
    void SetUp() override { ASSERT_TRUE(zor::medialib::Codecs::load(VELMORA_CODECS_DIR)); }
    void TearDown() override { zor::medialib::Codecs::unload(); }
};

// The whole call; with `relay` side 0 sends and receives every stream
// through it.
void RunCall(const CallRun& run, const zor::fwt::MediaRelayInfoListPtr& relay = nullptr) {
    LoopbackCall call;
    StreamOptions options;
    options.rtcpMux = run.rtcpMux;
    options.protection = run.media;
    options.ice = run.ice || relay;
    options.turnRelays = relay;
    StreamOptions textOptions = options;
    textOptions.protection = run.text;

    auto g722 = call.AddAudio(G722Codec(), options, kG722Tones, 0);
    auto opus = call.AddAudio(OpusCodec(), options, kOpusTones, 1);
    // Picture loss and full intra requests: a receiver that starts on
    // pictures without their key frame (DTLS: what went before the keys was
    // never sent) asks for one.
    StreamOptions videoOptions = options;
    videoOptions.feedback =
        zor::sip::SdpMediaChannel::SDP_FB_NACK_PLI | zor::sip::SdpMediaChannel::SDP_FB_CCM_FIR;
    auto video =
        call.AddVideo(H264Codec(109, videoOptions.feedback), videoOptions, {320, 180}, 15, 500000);
    auto fecc = call.AddFecc(H224Codec(), options);
    const std::string authors[2] = {"alice", "bob"};
    auto text = call.AddText(T140Codec(), textOptions, authors);
    ASSERT_TRUE(g722.channel[0] && g722.channel[1] && opus.channel[0] && opus.channel[1]);
    ASSERT_TRUE(video.channel[0] && video.channel[1] && fecc.channel[0] && fecc.channel[1]);
    ASSERT_TRUE(text.channel[0] && text.channel[1]);

    // Media before keys: while DTLS has not ended (a quarter second or more
    // of both sides' sources running), nothing of the far side plays:
    // silence at most, no picture, no camera-control record; a command sent
    // then is never rendered (held back, not queued).
    std::size_t keyed[2][2] = {};
    if (run.media == MediaProtection::Dtls) {
        FECCMemBlock early;
        early.CreateActivatePresetCommand(9);
        ASSERT_EQ(fecc.channel[0]->Send(early), Error::Success);
        for (int i = 0; i < 2; ++i) {
            for (const auto* audio : {&g722, &opus}) {
                const auto& sink = audio->io[i]->Sink();
                const unsigned rate = sink.Rate() != 0 ? sink.Rate() : 16000;
                // Bounded: early only when samples do play.
                sink.WaitForSamples(rate / 4, 250ms);
                const auto before = sink.Samples();
                EXPECT_LT(zor::medialib::test::Rms(before, 0), 20.0)
                    << "side " << i << ": " << before.size() << " samples";
                keyed[audio == &g722 ? 0 : 1][i] = before.size();
            }
            EXPECT_EQ(video.io[i]->Sink().Frames(), 0u) << "side " << i;
        }
        EXPECT_TRUE(fecc.io[0]->Rendered().Records().empty());
        EXPECT_TRUE(fecc.io[1]->Rendered().Records().empty());
        ASSERT_TRUE(call.CompleteDtls());
    }

    // Camera control: a capability list one way, a preset the other.
    FECCMemBlock capabilities;
    FECCMemBlock::VideoSources sources;
    sources[1] = {1, "Main Camera", true, true, true, false, true, false, false};
    sources[3] = {3, "Document Camera", false, false, true, true, true, true, false};
    capabilities.CreateExtraCapabilitiesCommand(4, sources);
    ASSERT_EQ(fecc.channel[0]->Send(capabilities), Error::Success);
    FECCMemBlock preset;
    preset.CreateActivatePresetCommand(2);
    ASSERT_EQ(fecc.channel[1]->Send(preset), Error::Success);

    // Text: a message longer than one packet, edits, both ways. Each round
    // leaves once the far side has the one before: the input plays what one
    // tick brought in time-stamp order, and a datagram overtaken across a
    // tick (loopback reorders under load) would change the order seen.
    const auto message = [&](int i, int id, const std::string& t) {
        return t140::message(id, authors[i], t, false);
    };
    const std::string longText(3000, 'x');
    const auto heard = [&](std::size_t atBob, std::size_t atAlice) {
        EXPECT_TRUE(text.events[1]->WaitFor(atBob, 10s)) << "at bob";
        EXPECT_TRUE(text.events[0]->WaitFor(atAlice, 10s)) << "at alice";
    };
    EXPECT_EQ(text.channel[0]->submit_message(message(0, 101, "hello")), 101);
    EXPECT_EQ(text.channel[1]->submit_message(message(1, 201, "hi alice")), 201);

    // Audio: each side plays the other's tone, in both codecs.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(PlayedTone(g722, i, keyed[0][i]), kG722Tones[1 - i], 10) << "G.722 side " << i;
        EXPECT_NEAR(PlayedTone(opus, i, keyed[1][i]), kOpusTones[1 - i], 10) << "Opus side " << i;
    }
    heard(1, 1);
    EXPECT_EQ(text.channel[0]->submit_message(message(0, 102, longText)), 102);
    EXPECT_TRUE(text.channel[1]->edit_message(message(1, 201, "hi alice :)")));
    // Video: the far pattern at the size sent.
    for (int i = 0; i < 2; ++i) {
        const auto& sink = video.io[i]->Sink();
        ASSERT_TRUE(sink.WaitForFrames(10, 15s)) << "side " << i << ": " << sink.Frames();
        const auto picture = sink.Last();
        EXPECT_EQ(picture.width, 320u) << "side " << i;
        EXPECT_EQ(picture.height, 180u) << "side " << i;
        EXPECT_GT(BestPatternPsnr(picture), kMinPsnr) << "side " << i;
    }
    heard(2, 2);
    EXPECT_TRUE(text.channel[0]->edit_message(message(0, 101, "hello!")));

    // Camera control at the far state keeper and render handler.
    ASSERT_TRUE(fecc.io[1]->Rendered().WaitForRecords(1, 10s));
    ASSERT_TRUE(fecc.io[0]->Rendered().WaitForRecords(1, 10s));
    const auto atB = fecc.io[1]->Rendered().Records();
    EXPECT_EQ(atB[0].action, FECCMemBlock::ExtraCapabilities);
    EXPECT_EQ(atB[0].presetsCount, 4);
    EXPECT_EQ(atB[0].videoSources, sources);
    for (const auto& record : atB) {
        EXPECT_FALSE(record.action == FECCMemBlock::ActivatePreset && record.number == 9)
            << "a command from before the keys";
    }
    EXPECT_EQ(fecc.channel[1]->GetPresetsCount(), 4);
    EXPECT_EQ(fecc.channel[1]->GetVideoSourceIDs(), (std::vector<std::uint8_t>{1, 3}));
    EXPECT_TRUE(fecc.channel[1]->IsDirectionSupported(1, FECC_DIRECTION_PAN));
    EXPECT_FALSE(fecc.channel[1]->IsDirectionSupported(3, FECC_DIRECTION_PAN));
    EXPECT_GE(fecc.io[1]->StateUpdates(), 1);
    const auto atA = fecc.io[0]->Rendered().Records();
    EXPECT_EQ(atA[0].action, FECCMemBlock::ActivatePreset);
    EXPECT_EQ(atA[0].number, 2);

    // RTCP: on each continuous stream each side measured a round trip from
    // the other's reports, and counts what it sent and received. Camera
    // control and text send only now and then: a side is a sender (SR) only
    // just after it sent, and report blocks name only sources heard since
    // the last report, so their round trips are not asserted.
    RTPGraph* graphs[][2] = {
        {g722.channel[0]->GetRTPGraph(), g722.channel[1]->GetRTPGraph()},
        {opus.channel[0]->GetRTPGraph(), opus.channel[1]->GetRTPGraph()},
        {video.channel[0]->GetRTPGraph(), video.channel[1]->GetRTPGraph()},
    };
    for (auto& pair : graphs) {
        EXPECT_TRUE(call.WaitForRoundTrips(*pair[0], *pair[1], 10s))
            << pair[0]->GetName() << ": " << call.AverageRoundTripMs(0, *pair[0]) << " / "
            << call.AverageRoundTripMs(1, *pair[1]) << " ms";
    }
    zor::medialib::StreamSupportPolicy policy;
    policy.audio = true;
    policy.video = true;
    for (int i = 0; i < 2; ++i) {
        zor::medialib::CombinedStatistics statistics(policy);
        g722.channel[i]->get_statistics(statistics);
        video.channel[i]->get_statistics(statistics);
        for (const auto type :
             {zor::medialib::MEDIA_STREAM_AUDIO, zor::medialib::MEDIA_STREAM_VIDEO}) {
            const auto* received = statistics.getChannelStat(true, type, 0);
            const auto* sent = statistics.getChannelStat(false, type, 0);
            ASSERT_TRUE(received && sent) << "side " << i;
            EXPECT_GT(received->total.packets, 0u) << "side " << i << " type " << type;
            EXPECT_GT(sent->total.packets, 0u) << "side " << i << " type " << type;
        }
    }

    // Text: every message and edit once, with its author, in order; by now
    // (seconds after the last was sent) nothing more comes.
    const std::vector<TextEvent> atBob = {
        {'n', "alice", 101, "hello"}, {'n', "alice", 102, longText}, {'e', "alice", 101, "hello!"}};
    const std::vector<TextEvent> atAlice = {{'n', "bob", 201, "hi alice"},
                                            {'e', "bob", 201, "hi alice :)"}};
    EXPECT_TRUE(text.events[1]->WaitFor(atBob.size(), 10s));
    EXPECT_TRUE(text.events[0]->WaitFor(atAlice.size(), 10s));
    EXPECT_EQ(text.events[1]->Get(), atBob);
    EXPECT_EQ(text.events[0]->Get(), atAlice);

    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(call.side(i).errors.Errors().empty()) << call.side(i).name;
    }
}

TEST_P(TwoSidedCall, EveryStreamCarriesBothWays) {
    RunCall(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TwoSidedCall,
    ::testing::Values(
        CallRun{"PlainMux", true, MediaProtection::Plain, MediaProtection::Plain},
        CallRun{"PlainApart", false, MediaProtection::Plain, MediaProtection::Plain},
        CallRun{"SdesMux", true, MediaProtection::Sdes, MediaProtection::Sdes},
        CallRun{"SdesApart", false, MediaProtection::Sdes, MediaProtection::Sdes},
        CallRun{"DtlsMux", true, MediaProtection::Dtls, MediaProtection::Sdes},
        CallRun{"DtlsApart", false, MediaProtection::Dtls, MediaProtection::Sdes},
        // The far addresses from ICE checks between the graphs.
        CallRun{"IcePlainMux", true, MediaProtection::Plain, MediaProtection::Plain, true},
        CallRun{"IceSdesApart", false, MediaProtection::Sdes, MediaProtection::Sdes, true},
        CallRun{"IceDtlsApart", false, MediaProtection::Dtls, MediaProtection::Sdes, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Side 0 behind coturn on 127.0.0.1: its candidates are relayed ones, so
// everything it sends and receives goes through the relay.
class TwoSidedCallRealPeer : public TwoSidedCall {
protected:
    void SetUp() override {
        if (!LoopbackCoturn::Available()) {
            GTEST_SKIP() << "coturn not installed";
        }
        TwoSidedCall::SetUp();
        m_coturn = std::make_unique<LoopbackCoturn>();
        ASSERT_TRUE(m_coturn->Running()) << m_coturn->Log();
    }
    std::unique_ptr<LoopbackCoturn> m_coturn;
};

TEST_P(TwoSidedCallRealPeer, EveryStreamCarriesBothWaysWithOneSideRelayed) {
    RunCall(GetParam(), m_coturn->Relays());
}

INSTANTIATE_TEST_SUITE_P(
    Relayed, TwoSidedCallRealPeer,
    ::testing::Values(CallRun{"SdesMux", true, MediaProtection::Sdes, MediaProtection::Sdes},
                      CallRun{"DtlsApart", false, MediaProtection::Dtls, MediaProtection::Sdes}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace FilterGraphs::test
