#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/RTPGraph.h"
#include "LoopbackCall.h"
#include "RecordingSinks.h"
#include "TestAudioIOGraph.h"
#include "zor/medialib/Error.h"

namespace FilterGraphs::test {
namespace {

using namespace std::chrono_literals;

struct AudioRun {
    const char* name;
    bool rtcpMux;
    MediaProtection protection;
};

class TwoSidedAudio : public ::testing::TestWithParam<AudioRun> {};

// Side 0 sends 440 Hz, side 1 sends 1000 Hz in G.722; each side's device
// graph must play the other's tone.
TEST_P(TwoSidedAudio, G722ToneArrivesBothWays) {
    const AudioRun& run = GetParam();
    LoopbackCall call;
    StreamOptions options;
    options.rtcpMux = run.rtcpMux;
    options.protection = run.protection;
    const double tones[2] = {440, 1000};
    auto audio = call.AddAudio(G722Codec(), options, tones);
    ASSERT_TRUE(audio.channel[0] && audio.channel[1]);

    // 0.3 s to settle, then half a second to analyse.
    constexpr std::size_t kSkip = 16000 * 3 / 10;
    constexpr std::size_t kWindow = 8000;
    for (int i = 0; i < 2; ++i) {
        const auto& sink = audio.io[i]->Sink();
        ASSERT_TRUE(sink.WaitForSamples(kSkip + kWindow, 10s)) << "side " << i;
        auto samples = sink.Samples();
        samples.resize(kSkip + kWindow);
        EXPECT_EQ(sink.Rate(), 16000u);
        EXPECT_NEAR(DominantFrequency(samples, kSkip, sink.Rate()), tones[1 - i], 10)
            << "side " << i;
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(call.side(i).errors.Errors().empty()) << "side " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, TwoSidedAudio,
                         ::testing::Values(AudioRun{"PlainMux", true, MediaProtection::Plain},
                                           AudioRun{"PlainApart", false, MediaProtection::Plain},
                                           AudioRun{"SdesMux", true, MediaProtection::Sdes},
                                           AudioRun{"SdesApart", false, MediaProtection::Sdes}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace FilterGraphs::test
