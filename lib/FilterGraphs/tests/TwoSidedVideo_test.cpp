#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "FilterGraphs/UdpVideoChannel.h"
#include "LoopbackCall.h"
#include "RecordingSinks.h"
#include "TestVideoIOGraph.h"
#include "zor/medialib/Codecs.h"

namespace FilterGraphs::test {
namespace {

using namespace std::chrono_literals;

struct TransportRun {
    const char* name;
    bool rtcpMux;
    MediaProtection protection;
};

class TwoSidedVideo : public ::testing::TestWithParam<TransportRun> {
protected:
    void SetUp() override { ASSERT_TRUE(zor::medialib::Codecs::load(VELMORA_CODECS_DIR)); }
    void TearDown() override { zor::medialib::Codecs::unload(); }
};

// Each side's camera pattern is decoded on the other side at the size sent,
// within 30 dB (luma) of a picture of the pattern.
TEST_P(TwoSidedVideo, H264PicturesArriveBothWaysAtTheSizeSent) {
    {
        LoopbackCall call;
        StreamOptions options;
        options.rtcpMux = GetParam().rtcpMux;
        options.protection = GetParam().protection;
        auto video = call.AddVideo(H264Codec(), options, {320, 180}, 15, 500000);
        ASSERT_TRUE(video.channel[0] && video.channel[1]);
        for (int i = 0; i < 2; ++i) {
            const auto& sink = video.io[i]->Sink();
            ASSERT_TRUE(sink.WaitForFrames(10, 10s)) << "side " << i << ": " << sink.Frames();
            const auto picture = sink.Last();
            EXPECT_EQ(picture.width, 320u) << "side " << i;
            EXPECT_EQ(picture.height, 180u) << "side " << i;
            EXPECT_GT(BestPatternPsnr(picture), 30.0) << "side " << i;
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(call.side(i).errors.Errors().empty()) << call.side(i).name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, TwoSidedVideo,
                         ::testing::Values(TransportRun{"PlainMux", true, MediaProtection::Plain},
                                           TransportRun{"SdesApart", false, MediaProtection::Sdes}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace FilterGraphs::test
