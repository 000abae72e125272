#include <gtest/gtest.h>

#include <chrono>
#include <string>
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

// A capability list from side 0 reaches side 1's state keeper (its queries
// answer from it) and render handler; a preset command from side 1
// reaches side 0's render handler.
TEST_P(TwoSidedFecc, CommandsAndCapabilitiesReachTheFarStateKeeperAndRenderer) {
    LoopbackCall call;
    StreamOptions options;
    options.rtcpMux = GetParam().rtcpMux;
    options.protection = GetParam().protection;
    auto fecc = call.AddFecc(H224Codec(), options);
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

INSTANTIATE_TEST_SUITE_P(Runs, TwoSidedFecc,
                         ::testing::Values(TransportRun{"PlainMux", true, MediaProtection::Plain},
                                           TransportRun{"SdesApart", false, MediaProtection::Sdes}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace FilterGraphs::test
