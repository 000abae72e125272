#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "FilterGraphs/UdpRtpGraph.h"
#include "LoopbackCall.h"
#include "TestFECCIOGraph.h"
#include "zor/medialib/FECCDecoderFilter.h"
#include "zor/medialib/FECCEncoderFilter.h"
#include "zor/medialib/FECCMemBlock.h"

namespace FilterGraphs::test {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Error;

zor::medialib::Codec H224Codec() {
    zor::medialib::Codec codec;
    codec.payload_class = zor::medialib::PayloadClass::H224;
    codec.clock_rate = 4800;
    codec.payload_type = 100;
    return codec;
}

// One side's camera-control stream: the H.224 coders stand where the
// camera-control codec graph puts them.
struct FeccEnd {
    std::unique_ptr<UdpRtpGraph> graph;
    zor::medialib::FECCEncoderFilter encoder;
    zor::medialib::FECCDecoderFilter decoder;
    std::unique_ptr<TestFECCIOGraph> io;

    ~FeccEnd() {
        io->StopTransmitting();
        graph->StopTransmitting();
        graph->StopReceiving();
        io->StopReceiving();
        graph->DisconnectChannels();
        io->ConnectTransmitTo(nullptr);
        io->ConnectReceiveFrom(nullptr);
    }
};

class TwoSidedFecc : public ::testing::TestWithParam<MediaProtection> {};

TEST_P(TwoSidedFecc, CommandsAndCapabilitiesReachTheFarStateKeeperAndRenderer) {
    LoopbackCall call;
    const auto codec = H224Codec();
    std::unique_ptr<FeccEnd> ends[2];
    for (int i = 0; i < 2; ++i) {
        ends[i] = std::make_unique<FeccEnd>();
        FeccEnd& end = *ends[i];
        end.graph = call.MakeUdpGraph(i, "fecc", zor::medialib::MEDIA_STREAM_FECC);
        end.io = std::make_unique<TestFECCIOGraph>(call.side(i).name + ".fecc.io");
        end.encoder.SetPType(codec.payload_type);
        ASSERT_EQ(end.graph->connect_to_output(end.encoder), Error::Success);
        ASSERT_EQ(end.graph->connect_rtp_input_to(end.decoder), Error::Success);
        ASSERT_EQ(end.io->ConnectTransmitTo(&end.encoder), Error::Success);
        ASSERT_EQ(end.io->ConnectReceiveFrom(&end.decoder), Error::Success);
        end.graph->set_encoder_codec(codec);
        end.graph->set_input_set_codecs({codec});
    }
    StreamOptions options;
    options.protection = GetParam();
    for (auto& end : ends) {
        LoopbackCall::Negotiate(*end->graph, options);
    }
    ASSERT_TRUE(call.Connect(*ends[0]->graph, *ends[1]->graph, options, {codec}));
    for (auto& end : ends) {
        end->io->ConfigureReceiving(*end->graph);
        ASSERT_EQ(end->io->StartReceiving(), Error::Success);
        ASSERT_EQ(end->graph->StartReceiving(), Error::Success);
        ASSERT_EQ(end->graph->StartTransmitting(), Error::Success);
        ASSERT_EQ(end->io->StartTransmitting(), Error::Success);
        end->graph->EnableRtcp();
    }

    FECCMemBlock capabilities;
    FECCMemBlock::VideoSources sources;
    sources[1] = {1, "Main Camera", true, true, true, false, true, false, false};
    sources[3] = {3, "Document Camera", false, false, true, true, true, true, false};
    capabilities.CreateExtraCapabilitiesCommand(4, sources);
    ASSERT_EQ(ends[0]->io->Send(capabilities), Error::Success);
    FECCMemBlock preset;
    preset.CreateActivatePresetCommand(2);
    ASSERT_EQ(ends[1]->io->Send(preset), Error::Success);

    ASSERT_TRUE(ends[1]->io->Rendered().WaitForRecords(1, 10s));
    ASSERT_TRUE(ends[0]->io->Rendered().WaitForRecords(1, 10s));
    const auto atB = ends[1]->io->Rendered().Records();
    EXPECT_EQ(atB[0].action, FECCMemBlock::ExtraCapabilities);
    EXPECT_EQ(atB[0].presetsCount, 4);
    EXPECT_EQ(atB[0].videoSources, sources);
    EXPECT_EQ(ends[1]->io->GetPresetsCount(), 4);
    EXPECT_EQ(ends[1]->io->GetVideoSourceIDs(), (std::vector<std::uint8_t>{1, 3}));
    EXPECT_TRUE(ends[1]->io->IsDirectionSupported(1, FECC_DIRECTION_PAN));
    EXPECT_FALSE(ends[1]->io->IsDirectionSupported(3, FECC_DIRECTION_PAN));
    EXPECT_GE(ends[1]->io->StateUpdates(), 1);
    const auto atA = ends[0]->io->Rendered().Records();
    EXPECT_EQ(atA[0].action, FECCMemBlock::ActivatePreset);
    EXPECT_EQ(atA[0].number, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(call.side(i).errors.Errors().empty()) << call.side(i).name;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, TwoSidedFecc,
                         ::testing::Values(MediaProtection::Plain, MediaProtection::Sdes),
                         [](const auto& info) {
                             return info.param == MediaProtection::Plain ? "Plain" : "Sdes";
                         });

}  // namespace
}  // namespace FilterGraphs::test
