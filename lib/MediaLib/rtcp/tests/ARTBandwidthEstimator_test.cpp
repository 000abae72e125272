/*
 * Checks the bandwidth estimator against worked numbers: the band of bitrates it derives from a
 * receiver estimate, the video and presentation shares, payload overhead, listener calls and the
 * loss adapter. A typical test builds an estimator with Make, sets the encoder bitrate and the
 * video request, then feeds a receiver estimate, which recalculates the shares. Time comes from a
 * simulated clock, so a minute of reports needs no waiting. The last tests cover which threads may
 * call it.
 */
#include "zor/medialib/ARTBandwidthEstimator.h"

#include "zor/medialib/bandwidth_estimator_listener.h"

#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <thread>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

class CountingListener : public bandwidth_estimator_listener {
public:
    void on_bandwidth_updated() override { ++updates; }
    int updates = 0;
};

class ARTTest : public ::testing::Test {
protected:
    // The first constructor argument, 320000, is the floor the tests below see as the lowest
    // estimate. Returning a temporary builds the estimator directly in the caller's variable,
    // without a copy or move.
    ARTBandwidthEstimator Make(std::uint32_t start = 1000000, std::uint32_t max = 4000000) {
        return ARTBandwidthEstimator(320000, start, max, FecType::none, 100, "test");
    }
    zor::base::test::SimulatedClock clock;
};

// start and receiver_bps are in bit/s, the remaining numbers in kbit/s: 2000000 becomes 2000, and
// 2000999 is cut to the same 2000.
struct BandCase {
    const char* name;
    std::uint32_t start;
    std::uint32_t receiver_bps;  // 0: the initial estimate
    double receiver_kbps;
    std::uint32_t min;
    std::uint32_t average;
    std::uint32_t max;
};

const BandCase kBandCases[] = {
    {"InitialEstimateCentresTheStartBitrate", 1000000, 0, 1636, 896, 1003, 1126},
    {"PresentationOnlyInitialEstimate", 320000, 0, 627, 279, 320, 368},
    {"ReceiverEstimate", 1000000, 2000000, 2000, 1118, 1250, 1400},
    {"ReceiverEstimateInWholeKbps", 1000000, 2000999, 2000, 1118, 1250, 1400},
    {"BelowTheAllowances", 1000000, 100000, 100, 0, 0, 0},
};

class ARTBandTest : public ARTTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(ARTBandTest, DualEstimatesAtTheBandEdges) {
    const BandCase& c = GetParam();
    auto art = Make(c.start);
    // Zero skips the call, so the row tests the estimate derived from the start bitrate alone.
    if (c.receiver_bps != 0) {
        art.set_receiver_estimation(c.receiver_bps);
    }
    EXPECT_DOUBLE_EQ(art.receiver_estimation_kbps(), c.receiver_kbps);
    EXPECT_EQ(art.get_bitrate_estimation(65), c.min);
    EXPECT_EQ(art.get_bitrate_estimation(72), c.average);
    EXPECT_EQ(art.get_bitrate_estimation(80), c.max);
}

INSTANTIATE_TEST_SUITE_P(Bands, ARTBandTest, ::testing::ValuesIn(kBandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ARTTest, EncodersInsideTheBandKeepTheirBitrates) {
    auto art = Make();
    art.set_video_encoding_bitrate(1200000);
    art.set_ms_vsr_bitrate(2000000, 4000000, 2000000);  // 1200000 above the initial band
    ASSERT_EQ(art.get_video_bitrate(), 1003000u);
    art.set_receiver_estimation(2000000);  // band 1118000..1400000
    // The encoder's 1200000 lies between 1118000 and 1400000, so the new estimate leaves the video
    // bitrate where it was.
    EXPECT_EQ(art.get_video_bitrate(), 1003000u);
    art.set_video_encoding_bitrate(1000000);
    art.set_receiver_estimation(2000000);
    // 1000000 is under the band's lower edge of 1118000, so video moves to the average, 1250000.
    EXPECT_EQ(art.get_video_bitrate(), 1250000u);
    EXPECT_TRUE(art.is_local_maximum());
    // Reading the flag clears it, so the second call in a row gives false.
    EXPECT_FALSE(art.is_local_maximum());
}

struct VideoCase {
    const char* name;
    std::uint32_t receiver_bps;
    std::uint32_t request_min;  // 0: no video source request
    std::uint32_t fec_level;
    std::uint32_t video;
};

// The video encoder runs at 500000, outside every band here.
const VideoCase kVideoCases[] = {
    {"NoRequestCapsAtTheFloor", 4000000, 0, 0, 320000},
    {"TooLittleBandwidthGivesTheFloor", 100000, 2000000, 0, 320000},
    {"RequestRaisesTheCap", 4000000, 1060000, 0, 1060000},
    {"FecLevelWithoutUlpfecCostsThreePercentEach", 4000000, 1060000, 2, 1000000},
    {"AverageOfTheBand", 1500000, 2000000, 0, 911000},
};

class ARTVideoTest : public ARTTest, public ::testing::WithParamInterface<VideoCase> {};

// The FEC row shows a division: two levels at three percent each make 1.06, and 1060000 / 1.06 =
// 1000000. In the last row the band average of 911000 is under the request of 2000000 and is used
// as it is.
TEST_P(ARTVideoTest, ComputesTheVideoShare) {
    const VideoCase& c = GetParam();
    auto art = Make();
    art.set_video_encoding_bitrate(500000);
    art.set_fec_level(c.fec_level);
    if (c.request_min != 0) {
        art.set_ms_vsr_bitrate(c.request_min, 4000000, c.request_min);
    }
    art.set_receiver_estimation(c.receiver_bps);
    EXPECT_EQ(art.get_video_bitrate(), c.video);
    EXPECT_EQ(art.get_presentation_bitrate(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Shares, ARTVideoTest, ::testing::ValuesIn(kVideoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Estimates are clamped at both ends: 100000 gives the floor of 320000, and 9000000 the maximum of
// 1200000. A changed maximum takes hold only with the next receiver estimate.
TEST_F(ARTTest, EstimateIsBoundedByTheConfiguration) {
    auto art = Make(1000000, 1200000);
    art.set_receiver_estimation(100000);  // D(80) = 0
    EXPECT_EQ(art.get_bitrate_estimation(), 320000u);
    art.set_receiver_estimation(9000000);
    EXPECT_EQ(art.get_bitrate_estimation(), 1200000u);
    art.set_config_max_bitrate(1100000);
    EXPECT_EQ(art.get_bitrate_estimation(), 1200000u);  // not applied yet
    art.set_receiver_estimation(9000000);
    EXPECT_EQ(art.get_bitrate_estimation(), 1100000u);
}

TEST_F(ARTTest, PayloadEstimationPaysOverheadRequestAndFec) {
    auto art = Make();
    art.set_receiver_estimation(2000000);  // estimation 1400000: 5 packets a frame
    // 30 x 5 x 528 = 79200 comes off 1400000, which leaves 1320800.
    EXPECT_EQ(art.get_payload_estimation(), 1400000u - 30 * 5 * 528);
    art.set_ms_vsr_bitrate(1000000, 4000000, 1000000);
    // The request of 1000000 is lower than 1320800 and becomes the limit; two FEC levels then
    // divide it by 1.06, which gives 943396 after the fraction is cut.
    EXPECT_EQ(art.get_payload_estimation(), 1000000u);
    art.set_fec_level(2);
    EXPECT_EQ(art.get_payload_estimation(), 943396u);
}

TEST_F(ARTTest, ListenersHearReceiverEstimatesButNotRequests) {
    auto art = Make();
    CountingListener listener;
    art.subscribe(&listener);
    art.set_ms_vsr_bitrate(1000000, 4000000, 1000000);
    EXPECT_EQ(listener.updates, 0);
    art.set_receiver_estimation(2000000);
    EXPECT_EQ(listener.updates, 1);
}

TEST_F(ARTTest, LossIsIgnoredWithoutTheAdapter) {
    auto art = Make();
    art.set_video_encoding_bitrate(1000000);
    art.set_receiver_estimation(2000000);
    const std::uint32_t video = art.get_video_bitrate();
    for (int second = 0; second < 60; ++second) {
        clock.Advance(1s);
        EXPECT_FALSE(art.on_fraction_lost(0.5));
    }
    EXPECT_EQ(art.get_video_bitrate(), video);
    EXPECT_FALSE(art.loss_adapter_enabled());
}

TEST_F(ARTTest, PresentationGetsItsShareWhileActive) {
    auto art = Make();
    art.set_video_encoding_bitrate(500000);
    art.set_ms_vsr_bitrate(2000000, 4000000, 2000000);
    art.set_receiver_estimation(2000000);
    art.start_presentation(1000000);  // total 1250000: a third to video
    // 1250000 / 3 is cut to 416666 and the presentation gets the remainder, 833334, so the two
    // still add up to the total.
    EXPECT_EQ(art.get_video_bitrate(), 416666u);
    EXPECT_EQ(art.get_presentation_bitrate(), 833334u);
    art.stop_presentation();
    EXPECT_EQ(art.get_presentation_bitrate(), 0u);
}

// The adapter's step down reaches the encoder and the listeners, and a new
// receiver estimate does not lift video above the adapter while it steps.
TEST_F(ARTTest, LossAdapterStepsTheVideoDown) {
    auto art = Make();
    art.enable_loss_adapter(true);
    CountingListener listener;
    art.subscribe(&listener);
    art.set_video_encoding_bitrate(1250000);
    art.set_ms_vsr_bitrate(2000000, 4000000, 2000000);
    EXPECT_TRUE(art.is_local_maximum());  // the request set the adapter's video maximum
    art.set_receiver_estimation(2000000);
    ASSERT_EQ(listener.updates, 1);
    bool changed = false;
    // Thirty clean seconds come first, then loss of 15 percent from second 31. The bitrate must
    // change exactly at second 36, the sixth lossy report, and the loop ends there.
    for (int second = 1; second <= 36 && !changed; ++second) {
        clock.Advance(1s);
        changed = art.on_fraction_lost(second > 30 ? 0.15 : 0.0);
        EXPECT_EQ(changed, second == 36) << second;
    }
    EXPECT_EQ(art.loss_adapter().state(), bandwidth_loss_adapter::State::StepDown);
    EXPECT_EQ(art.get_video_bitrate(), 713907u);
    EXPECT_EQ(listener.updates, 2);
    art.set_video_encoding_bitrate(713907);
    art.set_receiver_estimation(2000000);
    // 713907 is outside the band of 1118000 to 1400000, which without the adapter would move video
    // to the average of 1250000.
    EXPECT_EQ(art.get_video_bitrate(), 713907u);
}

}  // namespace
}  // namespace zor::medialib

namespace zor::medialib {
namespace {

// The call's control thread sets the estimator up and starts and stops the
// presentation, while the RTCP thread feeds it.
TEST_F(ARTTest, ControlThreadConfiguresWhileTheRtcpThreadFeeds) {
    auto art = Make();
    art.enable_loss_adapter(true);
    art.set_video_encoding_bitrate(1250000);
    art.start_presentation(1000000);
    art.stop_presentation();

    // One RTCP thread throughout: it feeds 36 s of reports, waits while the
    // control thread reads the result, then feeds again while presentations
    // start and stop.
    std::promise<void> fed;
    std::promise<void> read;
    std::atomic<bool> done{false};
    std::thread rtcp([&] {
        art.set_frame_rate(30);
        art.set_ms_vsr_bitrate(2000000, 4000000, 2000000);
        art.set_receiver_estimation(2000000);
        for (int second = 1; second <= 36; ++second) {
            clock.Advance(1s);
            art.set_frame_rate(30);
            art.on_fraction_lost(second > 30 ? 0.15 : 0.0);
        }
        // The promises order the two threads: whatever the feeding thread did before set_value is
        // visible after the control thread's wait, and the feeder stays parked until read is set,
        // so the checks see a settled state.
        fed.set_value();
        read.get_future().wait();
        // The same thread has to go on feeding, since feedback is bound to the thread that first
        // gave it.
        while (!done.load()) {
            art.on_fraction_lost(0.0);
            art.set_receiver_estimation(2000000);
            art.is_local_maximum();
        }
    });
    fed.get_future().wait();
    EXPECT_EQ(art.loss_adapter().state(), bandwidth_loss_adapter::State::StepDown);
    EXPECT_EQ(art.get_video_bitrate(), 713907u);
    read.set_value();

    // Both at once: presentations start and stop while the feedback runs.
    for (int i = 0; i < 200; ++i) {
        art.start_presentation(1000000);
        art.stop_presentation();
    }
    done = true;
    rtcp.join();
    EXPECT_FALSE(art.presentation_active());
    EXPECT_EQ(art.get_presentation_bitrate(), 0u);
    EXPECT_TRUE(art.loss_adapter_enabled());
}

#ifndef NDEBUG
// The feedback keeps one thread: a second feeding thread is a fault.
TEST_F(ARTTest, FeedbackFromASecondThreadAborts) {
    // The threadsafe style runs the statement in a freshly started process, which suits a
    // statement that creates threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The estimator is built inside the statement so that the first feedback call, on the rtcp
    // thread, binds it there; the second call comes from another thread and aborts.
    EXPECT_DEATH(
        {
            auto art = Make();
            std::thread rtcp([&] { art.on_fraction_lost(0.0); });
            rtcp.join();
            art.on_fraction_lost(0.0);
        },
        "on_fraction_lost called off its dispatcher");
}
#endif

}  // namespace
}  // namespace zor::medialib
