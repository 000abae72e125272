#include "FilterGraphs/UdpVideoChannel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeVideoIOGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "SdesKeys.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/AspectRatio.h"
#include "zor/medialib/BandwidthEstimator.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/bandwidth_estimator_holder.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/video_constraints_listener.h"
#include "zor/base/Thread.h"
#include "zor/net/IOChannelDispatcher.h"

namespace FilterGraphs {
namespace {

using namespace zor::medialib;
using test::VcgFakeVideoIOGraph;

struct VsrCase {
    std::uint32_t minimum, k, per_level, expected;
};

TEST(UdpVideoChannel, VsrMaximumIsComputedWideAndSaturated) {
    const VsrCase cases[] = {
        {100000, 1, 50000, 150000},
        {320000, 10, 100000, 1320000},
        {0, 10, 0, 0},
        {0xFFFF0000u, 1, 0x10000u, 0xFFFFFFFFu},
        {0xFFFF0000u, 1, 0x10001u, 0xFFFFFFFFu},
        {1, 10, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x7FFFFFFFu, 2, 0x40000000u, 0xFFFFFFFFu},
    };
    for (const VsrCase& c : cases) {
        EXPECT_EQ(vsr_maximum_bitrate(c.minimum, c.k, c.per_level), c.expected)
            << c.minimum << " + " << c.k << " x " << c.per_level;
    }
}

class RecordingConstraints : public video_constraints_listener {
public:
    void on_video_source_request(const MSVideoSourceRequest& request) override {
        requests.push_back(request.entries.size());
    }
    std::vector<std::size_t> requests;
};

class UdpVideoChannelTest : public testing::Test {
protected:
    UdpVideoChannelTest() {
        auto* graph = new UdpRtpGraph("udp.video", MEDIA_STREAM_VIDEO, 0);
        graph->set_bandwidth_estimator_holder(holder);
        channel = std::make_unique<UdpVideoChannel>(graph, false);
        channel->SetVideoIOGraph(io);
        Codec codec;
        codec.payload_class = PayloadClass::H264;
        codec.clock_rate = 90000;
        codec.payload_type = 109;
        channel->SetEncoderCodec(codec);
    }

    std::uint32_t ResolutionCeiling() {
        AspectRatio wide = AspectRatio::R16_9;
        VideoCodecGraph& codec = channel->GetCodecGraph();
        return codec.get_max_bitrate_for_resolution(codec.get_initial_resolution(wide), 15);
    }

    std::shared_ptr<bandwidth_estimator_holder> holder =
        std::make_shared<bandwidth_estimator_holder>();
    std::shared_ptr<VcgFakeVideoIOGraph> io = std::make_shared<VcgFakeVideoIOGraph>();
    std::unique_ptr<UdpVideoChannel> channel;
};

TEST_F(UdpVideoChannelTest, EstimatorStartsWithinTheCeilingsAndIsTheCallsEstimator) {
    channel->SetNegotiatedBitRate(2000000);
    EXPECT_EQ(channel->GetCurrentBitRate(), 0u);  // not applied before the estimator
    ASSERT_TRUE(channel->enable_bandwidth_estimation(true, true));
    const auto& estimator = channel->bandwidth_estimator();
    ASSERT_TRUE(estimator);
    EXPECT_EQ(holder->get_bandwidth_estimator(), estimator);
    const std::uint32_t ceiling = ResolutionCeiling();
    const std::uint32_t start = std::min(ceiling, 2000000u);
    EXPECT_DOUBLE_EQ(estimator->start_bitrate_kbps() * 1000, start);
    EXPECT_DOUBLE_EQ(estimator->config_min_kbps() * 1000, std::min({320000u, ceiling, 2000000u}));
    EXPECT_DOUBLE_EQ(estimator->config_max_kbps() * 1000, 2000000);
    // The start bitrate reached the device graph inside the black-frame bracket.
    ASSERT_FALSE(io->bitrates.empty());
    EXPECT_EQ(io->calls.back(), "SetBitRate " + std::to_string(io->bitrates.back()) + " bf-off");
    EXPECT_TRUE(channel->GetCodecGraph().black_frame_upon_stop_enabled());

    // Disabling withdraws it from the holder; the channel keeps it.
    EXPECT_TRUE(channel->enable_bandwidth_estimation(false, false));
    EXPECT_FALSE(holder->get_bandwidth_estimator());
    EXPECT_TRUE(channel->bandwidth_estimator());
}

TEST_F(UdpVideoChannelTest, WithoutAnEstimatorReceiverEstimateIsCappedByTheCeiling) {
    channel->SetNegotiatedBitRate(500000);
    channel->OnEstimatedBandwidth(BitrateInfo{800000});
    EXPECT_EQ(channel->receiver_estimation(), 500000u);
    ASSERT_FALSE(io->bitrates.empty());
    EXPECT_EQ(io->bitrates.back(), std::min(500000u, channel->GetCurrentBitRate()));
    EXPECT_EQ(channel->GetCurrentBitRate(), io->bitrates.back());
}

TEST_F(UdpVideoChannelTest, BandwidthTestOverrideComesFromTheChannelsSettings) {
    zor::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
    auto settings = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    auto test = settings.CreateSubkeySettingsIO("BandwidthTest");
    long error = 0;
    ASSERT_TRUE(test.GetImpl().WriteLong("OutgoingBandwidthValue", 300000, error));
    channel->UseSettingsIO(&settings);
    channel->SetNegotiatedBitRate(2000000);
    for (std::uint32_t remb : {800000u, 100000u}) {
        channel->OnEstimatedBandwidth(BitrateInfo{remb});
        EXPECT_EQ(channel->receiver_estimation(), 300000u) << remb;
    }
    // Another channel without that setting sees the wire value.
    auto* graph = new UdpRtpGraph("udp.video", MEDIA_STREAM_VIDEO, 1);
    UdpVideoChannel other(graph, false);
    other.SetNegotiatedBitRate(2000000);
    other.OnEstimatedBandwidth(BitrateInfo{800000});
    EXPECT_EQ(other.receiver_estimation(), 800000u);
}

TEST_F(UdpVideoChannelTest, EncoderReconfigurationsAreBracketedByBlackFrameOff) {
    channel->SetNegotiatedBitRate(2000000);
    io->calls.clear();
    channel->SetMaximumFrameRate(15);
    channel->set_maximum_transmit_resolution({640, 360});
    EXPECT_TRUE(channel->set_encoding_bitrate(1000000));
    EXPECT_FALSE(channel->set_encoding_bitrate(0));
    EXPECT_FALSE(channel->set_encoding_bitrate(2000001));
    const std::vector<std::string> expected = {"SetMaximumFrameRate 15 bf-off",
                                               "set_maximum_transmit_resolution 640x360 bf-off",
                                               "SetBitRate 1000000 bf-off"};
    EXPECT_EQ(io->calls, expected);
    EXPECT_TRUE(channel->GetCodecGraph().black_frame_upon_stop_enabled());
}

// What the encoder made while the transmit keys were pending never left:
// once they come, the far decoder gets a key frame to start on. A key-less
// profile asks for none.
TEST_F(UdpVideoChannelTest, TransmitKeysAfterPendingAskForAKeyFrame) {
    channel->SetNegotiatedBitRate(2000000);
    ASSERT_EQ(channel->StartTransmitting(), Error::Success);
    RTPGraph& graph = *channel->GetRTPGraph();
    ASSERT_EQ(graph.SetTransmitSRTPProfile({test::MakeKeylessProfile(), nullptr}), Error::Success);
    EXPECT_TRUE(io->iframes.empty());
    ASSERT_EQ(graph.SetTransmitSRTPProfile(test::MakeSdesProfiles(5)), Error::Success);
    EXPECT_EQ(io->iframes, (std::vector<std::uint32_t>{0}));
}

TEST_F(UdpVideoChannelTest, IntraRequestsAndFecLevelsActOnlyWhileTransmitting) {
    channel->on_iframe_requested(0x1234);
    channel->set_fec_level(3);
    EXPECT_TRUE(io->iframes.empty());
    EXPECT_TRUE(io->fec_levels.empty());
    channel->SetNegotiatedBitRate(2000000);
    ASSERT_EQ(channel->StartTransmitting(), Error::Success);
    ASSERT_TRUE(channel->GetRTPGraph()->IsTransmitting());
    ASSERT_TRUE(channel->bandwidth_estimator());
    channel->on_iframe_requested(0x1234);
    EXPECT_EQ(io->iframes, (std::vector<std::uint32_t>{0x1234}));
    // A second start leaves the estimator alone.
    const auto estimator = channel->bandwidth_estimator();
    EXPECT_EQ(channel->StartTransmitting(), Error::Success);
    EXPECT_EQ(channel->bandwidth_estimator(), estimator);
    // The applied FEC level goes on once; the same level again changes nothing.
    channel->fec_type(FecType::x_ulpfecuc);
    channel->fec_ptype(122);
    channel->set_fec_level(3);
    ASSERT_EQ(io->fec_levels.size(), 1u);
    EXPECT_NE(io->fec_levels[0], 0u);
    EXPECT_EQ(estimator->fec_level(), io->fec_levels[0]);
    channel->set_fec_level(3);
    EXPECT_EQ(io->fec_levels.size(), 1u);
    channel->StopTransmitting();
    EXPECT_FALSE(channel->GetRTPGraph()->IsTransmitting());
}

TEST_F(UdpVideoChannelTest, SourceRequestsReachTheConstraintsListener) {
    RecordingConstraints constraints;
    channel->SetConstraintsListener(&constraints);
    MSVideoSourceRequest empty;
    channel->on_video_source_request(empty);  // no estimator: forwarded as is
    channel->SetNegotiatedBitRate(2000000);
    ASSERT_TRUE(channel->enable_bandwidth_estimation(true, false));
    channel->on_video_source_request(empty);  // with one: an empty request is dropped
    MSVideoSourceRequest other;
    other.entries.resize(2);
    other.entries[0].payload_type = 96;  // not the encoder's
    other.entries[1].payload_type = 109;
    other.entries[1].min_bitrate = 0xFFFF0000u;
    other.entries[1].bitrate_per_level = 0xFFFFFFFFu;
    other.entries[1].bitrate_histogram[9] = 1;
    other.entries[1].max_width = 1280;
    other.entries[1].max_height = 720;
    channel->on_video_source_request(other);
    EXPECT_EQ(constraints.requests, (std::vector<std::size_t>{0, 2}));
}

TEST_F(UdpVideoChannelTest, MutingTwiceChangesNothingTheSecondTime) {
    channel->SetMute(true);
    EXPECT_TRUE(channel->GetCodecGraph().GetVideoMute());
    channel->SetMute(true);
    EXPECT_TRUE(channel->GetCodecGraph().GetVideoMute());
    channel->SetMute(false);
    EXPECT_FALSE(channel->GetCodecGraph().GetVideoMute());
}

// Without ART, muting while transmitting withdraws the call's estimator and
// unmuting makes a new one.
TEST_F(UdpVideoChannelTest, MutingWhileTransmittingWithdrawsTheEstimator) {
    channel->SetNegotiatedBitRate(2000000);
    ASSERT_EQ(channel->StartTransmitting(), Error::Success);
    ASSERT_FALSE(channel->is_art_enabled());
    const auto first = holder->get_bandwidth_estimator();
    ASSERT_TRUE(first);
    channel->SetMute(true);
    EXPECT_FALSE(holder->get_bandwidth_estimator());
    channel->SetMute(false);
    const auto second = holder->get_bandwidth_estimator();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    channel->StopTransmitting();
}

TEST_F(UdpVideoChannelTest, StartWithoutADeviceGraphIsRefused) {
    channel->SetVideoIOGraph({});
    EXPECT_EQ(channel->StartReceiving(), Error::NoDeviceGraph);
    EXPECT_EQ(channel->StartTransmitting(), Error::NoDeviceGraph);
}

TEST_F(UdpVideoChannelTest, PayloadSizeGoesToBothGraphsLessTheOverhead) {
    EXPECT_EQ(io->payload_size, 0u);  // attached after the construction's size
    channel->rtp_payload_max_size(1400);
    EXPECT_EQ(io->payload_size, 1296u);
    channel->rtp_payload_max_size(1200);
    EXPECT_EQ(io->payload_size, 1096u);
}

// RTCP reports loss on the graph's dispatcher while the application starts,
// mutes, paces and stops the channel on its own thread.
TEST_F(UdpVideoChannelTest, LossReportsOnTheDispatcherMeetTheApplicationsChangesSafely) {
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::Create("rtcp", zor::base::Thread::Normal);
    channel->GetRTPGraph()->SetDispatcher(dispatcher);
    channel->SetNegotiatedBitRate(2000000);
    std::atomic<bool> reporting{true};
    std::function<void()> report = [&] {
        channel->OnFractionLost(0.02);
        if (reporting.load()) {
            dispatcher->Post(report);
        }
    };
    dispatcher->Post(report);
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(channel->StartTransmitting(), Error::Success);
        ASSERT_TRUE(channel->bandwidth_estimator());
        channel->SetMaximumFrameRate(round % 2 == 0 ? 15 : 30);
        channel->SetMute(true);
        channel->SetMute(false);
        channel->StopTransmitting();
    }
    reporting.store(false);
    dispatcher->SyncCall([] {});
    dispatcher->SyncCall([] {});
    channel.reset();
}

}  // namespace
}  // namespace FilterGraphs
