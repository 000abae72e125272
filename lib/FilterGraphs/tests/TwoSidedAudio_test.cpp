#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "AudioToneFit.h"
#include "FilterGraphs/AudioChannel.h"
#include "LoopbackCall.h"
#include "RecordingSinks.h"
#include "TestAudioIOGraph.h"
#include "TestFiles.h"
#include "ThreadNames.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/medialib/WaveFileWriter.h"

namespace FilterGraphs::test {
namespace {

using namespace std::chrono_literals;

constexpr double kTones[2] = {440, 1000};

struct AudioRun {
    const char* name;
    zor::medialib::Codec codec;
    bool rtcpMux;
    MediaProtection protection;
};

class TwoSidedAudio : public ::testing::TestWithParam<AudioRun> {};

// Side 0 sends 440 Hz, side 1 sends 1000 Hz; each side's device graph must
// play the other's tone.
TEST_P(TwoSidedAudio, ToneArrivesBothWays) {
    const AudioRun& run = GetParam();
    LoopbackCall call;
    StreamOptions options;
    options.rtcpMux = run.rtcpMux;
    options.protection = run.protection;
    auto audio = call.AddAudio(run.codec, options, kTones);
    ASSERT_TRUE(audio.channel[0] && audio.channel[1]);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(PlayedTone(audio, i), kTones[1 - i], 10) << "side " << i;
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(call.side(i).errors.Errors().empty()) << "side " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TwoSidedAudio,
    ::testing::Values(AudioRun{"G722PlainMux", G722Codec(), true, MediaProtection::Plain},
                      AudioRun{"G722PlainApart", G722Codec(), false, MediaProtection::Plain},
                      AudioRun{"G722SdesMux", G722Codec(), true, MediaProtection::Sdes},
                      AudioRun{"G722SdesApart", G722Codec(), false, MediaProtection::Sdes},
                      AudioRun{"OpusPlainMux", OpusCodec(), true, MediaProtection::Plain},
                      AudioRun{"OpusSdesApart", OpusCodec(), false, MediaProtection::Sdes}),
    [](const auto& info) { return std::string(info.param.name); });

// Playout of a started call ticks on the device graph's receive clock, the
// one that takes frames out of the jitter buffer: no skipper clock thread runs
// beside it.
TEST(TwoSidedAudioPlayout, PlayoutTicksOnTheReceiveClockWithoutASkipperThread) {
    LoopbackCall call;
    auto audio = call.AddAudio(OpusCodec(), StreamOptions{}, kTones);
    ASSERT_TRUE(audio.channel[0] && audio.channel[1]);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(PlayedTone(audio, i), kTones[1 - i], 10) << "side " << i;
        EXPECT_EQ(audio.channel[i]->GetCodecGraph().GetPlayoutDispatcherForTest(),
                  audio.io[i]->ClockDispatcherForTest())
            << "side " << i;
    }
    EXPECT_EQ(zor::base::test::CountThreadsNamed("AudioFrameSkipp"), 0);
}

// Media before keys: a side whose receive profile has no key yet (as while
// DTLS runs) plays nothing of what arrives, while the other side, keyed,
// already plays; once its keys come it plays the tone too.
TEST(TwoSidedAudioKeys, NothingPlaysBeforeTheReceiveKeys) {
    LoopbackCall call;
    StreamOptions options;
    options.protection = MediaProtection::SdesKeysLater;
    auto audio = call.AddAudio(G722Codec(), options, kTones);
    ASSERT_TRUE(audio.channel[0] && audio.channel[1]);
    call.DeliverReceiveKeys(0);
    EXPECT_NEAR(PlayedTone(audio, 0), kTones[1], 10);
    const auto before = audio.io[1]->Sink().Samples();
    EXPECT_LT(zor::medialib::test::Rms(before, 0), 20.0) << before.size() << " samples";
    call.DeliverReceiveKeys(1);
    EXPECT_NEAR(PlayedTone(audio, 1, before.size()), kTones[0], 10);
}

// RTCP both ways: each side's reports answer the other's, so both measure a
// round trip; each side's statistics count what it sent and received and
// show the other's reports with the round trip they gave.
TEST(TwoSidedAudioRtcp, BothSidesMeasureARoundTripAndCountTheirMedia) {
    LoopbackCall call;
    StreamOptions options;
    options.rtcpMux = false;
    auto audio = call.AddAudio(G722Codec(), options, kTones);
    ASSERT_TRUE(audio.channel[0] && audio.channel[1]);
    ASSERT_TRUE(call.WaitForRoundTrips(*audio.channel[0]->GetRTPGraph(),
                                       *audio.channel[1]->GetRTPGraph(), 10s));
    zor::medialib::StreamSupportPolicy policy;
    policy.audio = true;
    for (int i = 0; i < 2; ++i) {
        zor::medialib::CombinedStatistics statistics(policy);
        audio.channel[i]->get_statistics(statistics);
        const auto* received =
            statistics.getChannelStat(true, zor::medialib::MEDIA_STREAM_AUDIO, 0);
        const auto* sent = statistics.getChannelStat(false, zor::medialib::MEDIA_STREAM_AUDIO, 0);
        ASSERT_TRUE(received && sent) << "side " << i;
        EXPECT_GT(received->total.packets, 0u) << "side " << i;
        EXPECT_GT(sent->total.packets, 0u) << "side " << i;
        EXPECT_EQ(received->codec_encoding_name, "G722") << "side " << i;
        EXPECT_GT(sent->total.receiver_reports, 0u) << "side " << i;
        // Over 127.0.0.1 a measured round trip shows as 1 ms or a little more.
        EXPECT_GE(sent->total.round_trip_ms, 1u) << "side " << i;
        EXPECT_LT(sent->total.round_trip_ms, 1000u) << "side " << i;
    }
}

// A 16 kHz mono WAVE file of a tone, `samples` long; its path.
std::string WriteToneFile(const zor::test::TempDir& dir, const std::string& name, double hz,
                          int samples) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(samples));
    for (std::size_t n = 0; n < pcm.size(); ++n) {
        pcm[n] = static_cast<std::int16_t>(
            8000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / 16000));
    }
    const std::string path = dir.Path(name);
    zor::medialib::WaveFileWriter writer;
    EXPECT_EQ(writer.Open(path, 16000, 16, 1), 0);
    EXPECT_EQ(writer.WriteSamples(pcm.data(), samples), 0);
    EXPECT_EQ(writer.Close(), 0);
    return path;
}

// Each side's device graph captures a sound file of its tone, 25 whole
// blocks and a part, so playback loops; the capture runs on the device
// graph's playout clock thread, no file reading thread beside it.
TEST(TwoSidedAudioFiles, FilesArriveBothWaysCapturedOnThePlayoutClockThread) {
    zor::test::TempDir dir;
    const std::string paths[2] = {WriteToneFile(dir, "a.wav", kTones[0], 8100),
                                  WriteToneFile(dir, "b.wav", kTones[1], 8100)};
    LoopbackCall call;
    auto audio = call.AddFileAudio(G722Codec(), StreamOptions{}, paths);
    ASSERT_TRUE(audio.channel[0] && audio.channel[1]);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(PlayedTone(audio, i, 16000), kTones[1 - i], 10) << "side " << i;
        EXPECT_TRUE(call.side(i).errors.Errors().empty()) << "side " << i;
    }
    EXPECT_EQ(zor::base::test::CountThreadsNamed("AudioFileOutput"), 0);
}

// The file capture keeps the device clock ticking while receiving is
// stopped: the far side still hears the file, and nothing is played here
// until receiving starts again.
TEST(TwoSidedAudioFiles, AStoppedReceivePlaysNothingWhileTheFileGoesOnBeingSent) {
    zor::test::TempDir dir;
    const std::string paths[2] = {WriteToneFile(dir, "a.wav", kTones[0], 16000),
                                  WriteToneFile(dir, "b.wav", kTones[1], 16000)};
    LoopbackCall call;
    auto audio = call.AddFileAudio(G722Codec(), StreamOptions{}, paths);
    ASSERT_TRUE(audio.channel[0] && audio.channel[1]);
    ASSERT_NEAR(PlayedTone(audio, 1), kTones[0], 10);
    audio.io[1]->StopReceiving();
    const std::size_t stopped = audio.io[1]->Sink().Samples().size();
    EXPECT_NEAR(PlayedTone(audio, 0, audio.io[0]->Sink().Samples().size()), kTones[1], 10);
    EXPECT_EQ(audio.io[1]->Sink().Samples().size(), stopped);
    ASSERT_EQ(audio.io[1]->StartReceiving(), zor::medialib::Error::Success);
    EXPECT_NEAR(PlayedTone(audio, 1, stopped), kTones[0], 10);
}

}  // namespace
}  // namespace FilterGraphs::test
