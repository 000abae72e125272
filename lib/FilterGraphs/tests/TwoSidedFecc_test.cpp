#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FilterGraphs/FECCChannel.h"
#include "LoopbackCall.h"
#include "TestFECCIOGraph.h"
#include "zor/medialib/FECCMemBlock.h"

namespace FilterGraphs::test {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Error;

struct TransportRun {
    const char* name;
    bool rtcpMux;
    MediaProtection protection;
};

class TwoSidedFecc : public ::testing::TestWithParam<TransportRun> {};

// Camera control between the call's two sides, over the run's transport.
auto AddFeccOfThisRun(LoopbackCall& call, const TransportRun& run) {
    StreamOptions options;
    options.rtcpMux = run.rtcpMux;
    options.protection = run.protection;
    return call.AddFecc(H224Codec(), options);
}

// A capability list from side 0 reaches side 1's state keeper (its queries
// answer from it) and render handler; a preset command from side 1
// reaches side 0's render handler.
TEST_P(TwoSidedFecc, CommandsAndCapabilitiesReachTheFarStateKeeperAndRenderer) {
    LoopbackCall call;
    auto fecc = AddFeccOfThisRun(call, GetParam());
    ASSERT_TRUE(fecc.channel[0] && fecc.channel[1]);

    FECCMemBlock capabilities;
    FECCMemBlock::VideoSources sources;
    sources[1] = {1, "Main Camera", true, true, true, false, true, false, false};
    sources[3] = {3, "Document Camera", false, false, true, true, true, true, false};
    capabilities.CreateExtraCapabilitiesCommand(4, sources);
    ASSERT_EQ(fecc.channel[0]->Send(capabilities), Error::Success);
    FECCMemBlock preset;
    preset.CreateActivatePresetCommand(2);
    ASSERT_EQ(fecc.channel[1]->Send(preset), Error::Success);

    ASSERT_TRUE(fecc.io[1]->Rendered().WaitForRecords(1, 10s));
    ASSERT_TRUE(fecc.io[0]->Rendered().WaitForRecords(1, 10s));
    const auto atB = fecc.io[1]->Rendered().Records();
    EXPECT_EQ(atB[0].action, FECCMemBlock::ExtraCapabilities);
    EXPECT_EQ(atB[0].presetsCount, 4);
    EXPECT_EQ(atB[0].videoSources, sources);
    EXPECT_EQ(fecc.channel[1]->GetPresetsCount(), 4);
    EXPECT_EQ(fecc.channel[1]->GetVideoSourceIDs(), (std::vector<std::uint8_t>{1, 3}));
    EXPECT_TRUE(fecc.channel[1]->IsDirectionSupported(1, FECC_DIRECTION_PAN));
    EXPECT_FALSE(fecc.channel[1]->IsDirectionSupported(3, FECC_DIRECTION_PAN));
    EXPECT_GE(fecc.io[1]->StateUpdates(), 1);
    const auto atA = fecc.io[0]->Rendered().Records();
    EXPECT_EQ(atA[0].action, FECCMemBlock::ActivatePreset);
    EXPECT_EQ(atA[0].number, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(call.side(i).errors.Errors().empty()) << call.side(i).name;
    }
}

// Both suites run muxed in the clear and apart with SDES-SRTP.
auto TransportRuns() {
    return ::testing::Values(TransportRun{"PlainMux", true, MediaProtection::Plain},
                             TransportRun{"SdesApart", false, MediaProtection::Sdes});
}

std::string RunName(const ::testing::TestParamInfo<TransportRun>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Runs, TwoSidedFecc, TransportRuns(), RunName);

// Camera control is quiet for long stretches of a call: commands both ways
// after twenty seconds without a camera-control packet (RTCP going on) still
// reach the far renderer, in order, with their own arguments.
class TwoSidedFeccRealPeer : public ::testing::TestWithParam<TransportRun> {};

TEST_P(TwoSidedFeccRealPeer, CommandsAfterTwentySecondsOfSilenceStillArrive) {
    LoopbackCall call;
    auto fecc = AddFeccOfThisRun(call, GetParam());
    ASSERT_TRUE(fecc.channel[0] && fecc.channel[1]);
    const auto send = [&](int side, auto make) {
        FECCMemBlock block;
        make(block);
        return fecc.channel[side]->Send(block);
    };
    const auto preset = [](int n) {
        return [n](FECCMemBlock& b) { b.CreateActivatePresetCommand(n); };
    };
    ASSERT_EQ(send(1, preset(1)), Error::Success);
    ASSERT_EQ(send(0, preset(2)), Error::Success);
    ASSERT_TRUE(fecc.io[0]->Rendered().WaitForRecords(1, 10s));
    ASSERT_TRUE(fecc.io[1]->Rendered().WaitForRecords(1, 10s));

    std::this_thread::sleep_for(20s);
    ASSERT_EQ(fecc.io[0]->Rendered().Records().size(), 1u);
    ASSERT_EQ(send(1, preset(3)), Error::Success);
    ASSERT_EQ(send(1, [](FECCMemBlock& b) { b.CreateStopCommand(FECC_DIRECTION_PAN); }),
              Error::Success);
    ASSERT_EQ(send(0, preset(4)), Error::Success);
    ASSERT_TRUE(fecc.io[0]->Rendered().WaitForRecords(3, 10s));
    ASSERT_TRUE(fecc.io[1]->Rendered().WaitForRecords(2, 10s));
    const auto atA = fecc.io[0]->Rendered().Records();
    ASSERT_EQ(atA.size(), 3u);
    EXPECT_EQ(atA[1].action, FECCMemBlock::ActivatePreset);
    EXPECT_EQ(atA[1].number, 3);
    EXPECT_EQ(atA[2].action, FECCMemBlock::Stop);
    EXPECT_EQ(atA[2].direction, FECC_DIRECTION_PAN);
    const auto atB = fecc.io[1]->Rendered().Records();
    ASSERT_EQ(atB.size(), 2u);
    EXPECT_EQ(atB[1].action, FECCMemBlock::ActivatePreset);
    EXPECT_EQ(atB[1].number, 4);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(call.side(i).errors.Errors().empty()) << call.side(i).name;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, TwoSidedFeccRealPeer, TransportRuns(), RunName);

}  // namespace
}  // namespace FilterGraphs::test
