/*
 * Feeds invented loss reports to bandwidth_loss_adapter on a simulated clock and checks when a
 * window closes, which state follows and which bitrates result. Loss enters through
 * update_loss_fraction; after that a test either lets recalc_total_bitrate decide from the
 * receiver's and the encoder's rates, or calls step_down and step_up directly. The helper and the
 * test body share one clock and one adapter, so each simulated second also counts for the calls
 * that come later. The last test closes the loop by using the adapter's output as the next encoder
 * rate.
 */
#include "zor/medialib/bandwidth_loss_adapter.h"

#include "zor/medialib/BandwidthEstimator.h"
#include "zor/net/EngineClock.h"

#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using State = bandwidth_loss_adapter::State;

// The owner's split and caps only.
class Owner : public BandwidthEstimator {
public:
    Owner()
        : BandwidthEstimator(320000, 1000000, 4000000, FecType::none, 100,
                             "medialib.bandwidthestimator.test", "adapter") {}
    bool is_local_maximum() override { return false; }
    std::uint32_t get_payload_estimation() const override { return 0; }
    std::uint32_t get_bitrate_estimation() const override { return 0; }
    void calc_bitrates() override {}
};

class LossAdapterTest : public ::testing::Test {
protected:
    // The ceiling is far above the rates used below, so it limits nothing until a test sets a
    // lower one.
    LossAdapterTest() { adapter.set_max_dual_bitrate(true, false, 100000000); }

    // One report a second for `seconds` seconds; true when the last one
    // completed a window.
    bool Report(double loss, int seconds) {
        bool completed = false;
        for (int i = 0; i < seconds; ++i) {
            clock.Advance(1s);
            // Only the result of the last report is kept, so callers pick `seconds` to end exactly
            // on a window boundary.
            completed = adapter.update_loss_fraction(loss);
        }
        return completed;
    }

    // Members are built in this order: the simulated time must be in place before the adapter
    // takes its start time, and the owner must exist before the adapter refers to it.
    zor::base::test::SimulatedClock clock;
    Owner owner;
    bandwidth_loss_adapter adapter{owner};
};

TEST(LossContainer, KeepsTheLastFiveWithAFloor) {
    bandwidth_loss_adapter::loss_container losses;
    EXPECT_DOUBLE_EQ(losses.get_max_loss(), 0.0001);
    EXPECT_DOUBLE_EQ(losses.get_avg_loss(), 0.0001);
    // Six values go into five places. Had 0.5 stayed, the maximum would be 0.5 and the average of
    // the last five could not be 0.1.
    for (double loss : {0.5, 0.1, 0.1, 0.1, 0.1, 0.1}) {
        losses.set_loss(loss);
    }
    EXPECT_EQ(losses.count(), 5);
    EXPECT_DOUBLE_EQ(losses.get_max_loss(), 0.1);  // 0.5 was overwritten
    EXPECT_DOUBLE_EQ(losses.get_avg_loss(), 0.1);
    losses.reset();
    EXPECT_DOUBLE_EQ(losses.get_max_loss(), 0.0001);
    // A stored zero reads back as the floor, so an average is above zero even on a loss-free link.
    losses.set_loss(0);
    EXPECT_DOUBLE_EQ(losses.get_avg_loss(), 0.0001);
}

TEST_F(LossAdapterTest, WindowsCompleteEverySixSecondsAfterAQuietStart) {
    for (int second = 1; second < 6; ++second) {
        clock.Advance(1s);
        EXPECT_FALSE(adapter.update_loss_fraction(0.05)) << second;
    }
    EXPECT_EQ(adapter.state(), State::Initial);
    // Window start and last report date from construction.
    EXPECT_TRUE(Report(0.05, 1));
    EXPECT_EQ(adapter.state(), State::Normal);
    EXPECT_DOUBLE_EQ(adapter.short_losses().get_max_loss(), 0.05);
    for (int window = 0; window < 3; ++window) {
        EXPECT_FALSE(Report(0.05, 5));
        EXPECT_TRUE(Report(0.05, 1));
        EXPECT_DOUBLE_EQ(adapter.short_losses().get_max_loss(), 0.05);
    }
}

TEST_F(LossAdapterTest, AReportWeighsWithTheTimeSinceTheOneBefore) {
    Report(0, 6);  // NORMAL, first window done
    clock.Advance(4s);
    // Weighted by time the window gives (4 * 0.3 + 2 * 0) / 6 = 0.2, where a plain mean of the two
    // reports would give 0.15.
    adapter.update_loss_fraction(0.3);  // 4 s of 0.3
    clock.Advance(2s);
    EXPECT_TRUE(adapter.update_loss_fraction(0));  // 2 s of 0
    EXPECT_DOUBLE_EQ(adapter.short_losses().get_max_loss(), 0.2);
}

struct StandOutCase {
    const char* name;
    double loss;
    bool steps_down;
};

// Background 0.01; the loss stands out once 0.025 above it.
const StandOutCase kStandOutCases[] = {
    {"TwoHundredthsAboveIsBackground", 0.03, false},
    {"ThreeHundredthsAboveStepsDown", 0.04, true},
};

class LossAdapterStandOutTest : public LossAdapterTest,
                                public ::testing::WithParamInterface<StandOutCase> {};

TEST_P(LossAdapterStandOutTest, StepsDownOnlyOnLossAboveTheBackground) {
    ASSERT_TRUE(Report(0.01, 6));
    ASSERT_EQ(adapter.state(), State::Normal);
    EXPECT_DOUBLE_EQ(adapter.net_losses().get_max_loss(), 0.01);
    // Recalculating on the background window alone must leave the state Normal, so a later step
    // down can only come from the second window. There 0.04 - 0.01 = 0.03 passes the 0.025 margin
    // and 0.03 - 0.01 = 0.02 does not.
    adapter.recalc_total_bitrate(1000000, 1000000, 0);
    adapter.recalc_total_bitrate(1000000, 1000000, 0);
    ASSERT_EQ(adapter.state(), State::Normal);
    ASSERT_TRUE(Report(GetParam().loss, 6));
    adapter.recalc_total_bitrate(1000000, 1000000, 0);
    EXPECT_EQ(adapter.state() == State::StepDown, GetParam().steps_down);
    EXPECT_EQ(adapter.video_bitrate() < 1000000, GetParam().steps_down);
}

INSTANTIATE_TEST_SUITE_P(Losses, LossAdapterStandOutTest, ::testing::ValuesIn(kStandOutCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct StepDownCase {
    const char* name;
    bool after_a_step;
    double loss;
    std::uint32_t receiver;
    std::uint32_t current_total;
    std::uint32_t dual;
};

// In the rows above the minimum, the dual bitrate is 0.94 * total - 103400: a total of 900000
// gives 846000 - 103400 = 742600. A later step takes twice the loss off the current total, so
// 2000000 at 0.2 becomes 1200000 and then 1024600. At a loss of 0.5 nothing is left of the total,
// hence the minimum.
const StepDownCase kStepDownCases[] = {
    // x = 1111111 - 1200000 < 0: the minimum.
    {"FirstHeavyStepAboveTheReceiverRate", false, 0.1, 1000000, 1200000, 320000},
    // x = 111111, total 711111.
    {"FirstHeavyStepFromTheReceiverRate", false, 0.1, 1000000, 1000000, 565044},
    // Light loss: the total falls by twice the loss, to 900000.
    {"FirstLightStep", false, 0.05, 1000000, 1000000, 742600},
    {"LaterStepByTwiceTheLoss", true, 0.05, 1000000, 1000000, 742600},
    {"LaterHeavyStepByTwiceTheLoss", true, 0.2, 1000000, 2000000, 1024600},
    {"HalfLostLeavesTheMinimum", true, 0.5, 1000000, 2000000, 320000},
    {"TotalLossLeavesTheMinimum", false, 1.0, 1000000, 1000000, 320000},
};

class LossAdapterStepDownTest : public LossAdapterTest,
                                public ::testing::WithParamInterface<StepDownCase> {};

TEST_P(LossAdapterStepDownTest, GivesTheWorkedDualBitrate) {
    const StepDownCase& c = GetParam();
    // An earlier step at heavy loss puts the adapter in StepDown, which is what selects the
    // later-step rule for the call under test.
    if (c.after_a_step) {
        ASSERT_TRUE(Report(0.3, 6));
        adapter.step_down(1000000, 1000000, zor::net::SteadyNow());
    }
    // Six more seconds are needed even after the first step, because a step empties the short
    // losses and the next one needs a fresh window to read.
    ASSERT_TRUE(Report(c.loss, 6));
    EXPECT_EQ(adapter.step_down(c.receiver, c.current_total, zor::net::SteadyNow()), c.dual);
    EXPECT_EQ(adapter.state(), State::StepDown);
    EXPECT_DOUBLE_EQ(adapter.step_loss(), c.loss);
    EXPECT_EQ(adapter.short_losses().count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, LossAdapterStepDownTest, ::testing::ValuesIn(kStepDownCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each step is 7 percent of the current rate: 1000000 to 1070000 to 1144900. From 1990000 the step
// would reach 2129300, so it is cut to the maximum, and reaching the maximum returns the state to
// Normal.
TEST_F(LossAdapterTest, StepsUpBySevenPercentTowardsTheMaximum) {
    adapter.set_max_dual_bitrate(true, false, 2000000);
    adapter.recalc_total_bitrate(3000000, 1000000, 0);
    EXPECT_EQ(adapter.step_up(true, false, zor::net::SteadyNow()), 1070000u);
    EXPECT_EQ(adapter.state(), State::StepUp);
    adapter.recalc_total_bitrate(3000000, 1070000, 0);  // too soon for a step
    EXPECT_EQ(adapter.current_dual_bitrate(), 1070000u);
    EXPECT_EQ(adapter.step_up(true, false, zor::net::SteadyNow()), 1144900u);
    adapter.recalc_total_bitrate(3000000, 1990000, 0);
    EXPECT_EQ(adapter.step_up(true, false, zor::net::SteadyNow()), 2000000u);
    EXPECT_EQ(adapter.state(), State::Normal);
}

TEST_F(LossAdapterTest, AllowedMaximaHaveTheStreamFloor) {
    adapter.set_max_allowed_video_bitrate(100000);
    EXPECT_EQ(adapter.max_allowed_video_bitrate(), 320000u);
    adapter.set_max_allowed_presentation_bitrate(0);
    EXPECT_EQ(adapter.max_allowed_presentation_bitrate(), 320000u);
    // With both streams on, the floor counts twice, 2 * 320000 = 640000, and it overrides the
    // requested 1000.
    adapter.set_max_dual_bitrate(true, true, 1000);
    EXPECT_EQ(adapter.max_dual_bitrate(), 640000u);
    EXPECT_EQ(adapter.get_min_dual_bitrate(), 640000u);
}

TEST_F(LossAdapterTest, EncodersAboveTheAllowedMaximaAreCorrected) {
    Report(0, 6);
    adapter.set_max_allowed_video_bitrate(500000);
    // There is no loss and the receiver has room for 3000000, so only the allowed maximum of
    // 500000 can pull the encoder down from 800000.
    adapter.recalc_total_bitrate(3000000, 800000, 0);
    EXPECT_EQ(adapter.video_bitrate(), 500000u);
    EXPECT_EQ(adapter.current_dual_bitrate(), 500000u);
}

// An encoder that follows the adapter through a burst of loss: one step
// down, 24 quiet seconds, then steps of at most 7 % every 6 s until the
// ceiling is reached again.
TEST_F(LossAdapterTest, RecoversFromABurstOfLossInSmallSteps) {
    adapter.set_max_dual_bitrate(true, false, 2000000);
    std::uint32_t encoder = 2000000;
    std::vector<std::uint32_t> changes;
    std::vector<State> states;
    // The length leaves ample room: the burst ends at 36 s, 24 quiet seconds follow, and from
    // 1287366 at least seven steps of 7 percent, 42 s in all, are needed to reach 2000000.
    for (int second = 1; second <= 200; ++second) {
        clock.Advance(1s);
        // Seconds 31 to 36 are exactly one window, so the burst is not diluted by the 0.01 before
        // it or the zeros after it.
        const double loss = second > 30 && second <= 36 ? 0.15 : (second <= 30 ? 0.01 : 0.0);
        if (adapter.update_loss_fraction(loss)) {
            adapter.recalc_total_bitrate(2200000, encoder, 0);
            if (adapter.video_bitrate() != encoder) {
                changes.push_back(adapter.video_bitrate());
                encoder = adapter.video_bitrate();
            }
            // Repeated states are folded together, so the list holds transitions and does not
            // depend on how many windows a state lasts.
            if (states.empty() || states.back() != adapter.state()) {
                states.push_back(adapter.state());
            }
        }
    }
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes[0], 1287366u);  // from the receiver's rate at 15 % loss
    for (std::size_t i = 1; i < changes.size(); ++i) {
        EXPECT_GT(changes[i], changes[i - 1]);
        EXPECT_LE(changes[i], changes[i - 1] + changes[i - 1] * 7 / 100);
    }
    EXPECT_EQ(encoder, 2000000u);
    EXPECT_EQ(states,
              (std::vector<State>{State::Normal, State::StepDown, State::StepUp, State::Normal}));
}

}  // namespace
}  // namespace zor::medialib
