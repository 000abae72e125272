#include "FilterGraphs/UdpPresentationChannel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "FakeVideoIOGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/ARTBandwidthEstimator.h"
#include "zor/medialib/BandwidthEstimator.h"
#include "zor/medialib/DBABandwidthEstimator.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/VideoFreezer.h"
#include "zor/medialib/bandwidth_estimator_holder.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/base/Thread.h"

namespace FilterGraphs {
namespace {

using namespace zor::medialib;
using test::VcgFakeVideoIOGraph;

class UdpPresentationChannelTest : public testing::Test {
protected:
    UdpPresentationChannelTest() {
        EXPECT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
        auto* graph = new UdpRtpGraph("udp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 0);
        graph->set_bandwidth_estimator_holder(holder);
        channel = std::make_unique<UdpPresentationChannel>(graph);
        channel->UseSettingsIO(&settings);
        channel->SetVideoIOGraph(io);
    }

    void Write(const std::string& key, long value) {
        long error = 0;
        ASSERT_TRUE(settings.GetImpl().WriteLong(key, value, error));
    }

    zor::test::TempDir dir;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    std::shared_ptr<bandwidth_estimator_holder> holder =
        std::make_shared<bandwidth_estimator_holder>();
    std::shared_ptr<VcgFakeVideoIOGraph> io = std::make_shared<VcgFakeVideoIOGraph>();
    std::unique_ptr<UdpPresentationChannel> channel;
};

TEST_F(UdpPresentationChannelTest, PresentationOnlyCallMakesItsOwnEstimatorForTheTransmission) {
    channel->SetNegotiatedBitRate(1000000);
    channel->StartTransmitting();
    const auto& own = channel->own_estimator();
    ASSERT_TRUE(own);
    EXPECT_EQ(holder->get_bandwidth_estimator(), own);
    EXPECT_DOUBLE_EQ(own->config_min_kbps(), 320);
    EXPECT_DOUBLE_EQ(own->start_bitrate_kbps(), 320);
    EXPECT_DOUBLE_EQ(own->config_max_kbps(), 320);
    EXPECT_TRUE(own->presentation_active());
    EXPECT_EQ(own->max_presentation_bitrate(), 1000000u);
    const auto* art = dynamic_cast<const ARTBandwidthEstimator*>(own.get());
    ASSERT_NE(art, nullptr);
    EXPECT_DOUBLE_EQ(art->receiver_estimation_kbps(), 1500);
    channel->StopTransmitting();
    EXPECT_FALSE(channel->own_estimator());
    EXPECT_FALSE(holder->get_bandwidth_estimator());
}

// The control thread makes and stops the own estimator; the RTCP thread
// feeds it in between.
TEST_F(UdpPresentationChannelTest, OwnEstimatorIsFedFromTheRtcpThread) {
    channel->SetNegotiatedBitRate(1000000);
    channel->StartTransmitting();
    ASSERT_TRUE(channel->own_estimator());
    std::thread rtcp([&] {
        for (int i = 0; i < 3; ++i) {
            channel->OnFractionLost(0.0);
        }
    });
    rtcp.join();
    channel->StopTransmitting();
    EXPECT_FALSE(channel->own_estimator());
}

// RTCP reports loss on the graph's dispatcher while the control thread starts
// and stops the transmission: each report finds the own estimator of the
// moment or none, and the estimator goes with the stop.
TEST_F(UdpPresentationChannelTest, LossReportsOnTheDispatcherMeetStartsAndStopsSafely) {
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::Create("rtcp", zor::base::Thread::Normal);
    channel->GetRTPGraph()->SetDispatcher(dispatcher);
    channel->SetNegotiatedBitRate(1000000);
    // A report after every other handler of the dispatcher, as RTCP keeps
    // coming, until the test ends it.
    std::atomic<bool> reporting{true};
    std::function<void()> report = [&] {
        channel->OnFractionLost(0.01);
        if (reporting.load()) {
            dispatcher->Post(report);
        }
    };
    dispatcher->Post(report);
    for (int round = 0; round < 200; ++round) {
        channel->StartTransmitting();
        ASSERT_TRUE(channel->own_estimator());
        std::weak_ptr<BandwidthEstimator> own = channel->own_estimator();
        channel->StopTransmitting();
        EXPECT_FALSE(channel->own_estimator());
        // What a report held of it is given back once that report is over.
        dispatcher->SyncCall([] {});
        EXPECT_TRUE(own.expired());
    }
    reporting.store(false);
    dispatcher->SyncCall([] {});
    dispatcher->SyncCall([] {});
    channel.reset();
}

// 1.5 x a ceiling near the top of 32 bits saturates instead of wrapping.
TEST_F(UdpPresentationChannelTest, OwnEstimatorsReceiverEstimateSaturates) {
    channel->SetNegotiatedBitRate(0xF0000000u);
    channel->StartTransmitting();
    const auto* art = dynamic_cast<const ARTBandwidthEstimator*>(channel->own_estimator().get());
    ASSERT_NE(art, nullptr);
    EXPECT_GE(art->receiver_estimation_kbps() * 1000, double(0xF0000000u));
    channel->StopTransmitting();
}

TEST_F(UdpPresentationChannelTest, LossAdapterOffLeavesTheCallWithoutEstimator) {
    Write(settingkeys::ENABLE_LOSS_ADAPTER, 0);
    channel->SetNegotiatedBitRate(1000000);
    channel->StartTransmitting();
    EXPECT_FALSE(channel->own_estimator());
    EXPECT_FALSE(holder->get_bandwidth_estimator());
    channel->StopTransmitting();
}

TEST_F(UdpPresentationChannelTest, MainVideoEstimatorIsSharedAndItsLossIsNotReported) {
    // The main-video channel's estimator, here a DBA one: no presentation share.
    auto main = holder->set_bandwidth_estimator(std::make_unique<DBABandwidthEstimator>(
        320000, 1000000, 2000000, FecType{}, 100, "udp.video"));
    channel->SetNegotiatedBitRate(1000000);
    channel->StartTransmitting();
    EXPECT_FALSE(channel->own_estimator());
    EXPECT_EQ(holder->get_bandwidth_estimator(), main);
    const double before = main->config_max_kbps();
    channel->OnFractionLost(0.5);
    EXPECT_DOUBLE_EQ(main->config_max_kbps(), before);
    channel->StopTransmitting();
    EXPECT_EQ(holder->get_bandwidth_estimator(), main);
}

TEST_F(UdpPresentationChannelTest, FreezerStaysOffAfterTheDecodingConfiguration) {
    Write(settingkeys::ENABLE_FREEZER, 1);
    // The codec graph alone takes the freezer mode from the settings ...
    UdpRtpGraph rtp("udp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 1);
    VideoCodecGraph bare("udp.presentation", MEDIA_STREAM_SECONDARY_VIDEO, 1);
    bare.UseSettingsIO(&settings);
    bare.enable_video_freezer(false);
    bare.ConfigureDecoding(rtp);
    ASSERT_NE(bare.freezer_mode(), VideoFreezer::PASS_THRU);
    // ... the presentation channel keeps it off as it set it.
    channel->StartReceiving();
    EXPECT_EQ(channel->GetCodecGraph().freezer_mode(), VideoFreezer::PASS_THRU);
    channel->OnConfigureDecoding();
    EXPECT_EQ(channel->GetCodecGraph().freezer_mode(), VideoFreezer::PASS_THRU);
}

}  // namespace
}  // namespace FilterGraphs
