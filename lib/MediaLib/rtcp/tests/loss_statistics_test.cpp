/*
 * Feeds loss counts and sequence numbers to a loss_statistics under a simulated clock and checks
 * the loss rate and level it derives. The fixture supplies both objects; a test adds a metric,
 * advances the clock, adds another and reads the result. The rate comes from the difference
 * between the oldest and newest kept metrics, so the time steps between calls matter as much as
 * the figures.
 */
#include "zor/medialib/loss_statistics.h"

#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using zor::medialib::loss_statistics;

namespace {

class LossStatisticsTest : public ::testing::Test {
protected:
    // Declared before stats, so the simulated time is in place when stats is constructed and
    // outlives it.
    zor::base::test::SimulatedClock clock;
    loss_statistics stats;
};

TEST_F(LossStatisticsTest, MetricsCloserThanOneSecondAreRefused) {
    EXPECT_TRUE(stats.add_metric(0, 0));
    clock.Advance(500ms);
    EXPECT_FALSE(stats.add_metric(0, 10));
    // The refused metric must not restart the interval: this call is 1 s after the accepted one
    // but only 500 ms after the refused one.
    clock.Advance(500ms);
    EXPECT_FALSE(stats.add_metric(0, 10)) << "exactly 1 s is still too close";
    clock.Advance(1ns);
    EXPECT_TRUE(stats.add_metric(0, 10));
}

TEST_F(LossStatisticsTest, TheWindowKeepsThirtySeconds) {
    for (int i = 0; i <= 34; ++i) {  // up to 40.8 s
        if (i > 0) {
            clock.Advance(1200ms);
        }
        EXPECT_TRUE(stats.add_metric(0, 100u * i)) << i;
    }
    // 30 s / 1.2 s: the oldest kept metric is at most 30 s old.
    EXPECT_EQ(stats.size(), 26u);
    clock.Advance(1200ms);
    stats.add_metric(0, 4000);
    EXPECT_EQ(stats.size(), 26u);
}

struct LevelCase {
    std::chrono::nanoseconds span;
    unsigned lost;
    unsigned progress;
    unsigned level;
    double rate;
};

class LossLevelTest : public LossStatisticsTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LossLevelTest, LevelAndRate) {
    const LevelCase c = GetParam();
    ASSERT_TRUE(stats.add_metric(1000, 65000));
    clock.Advance(c.span);
    ASSERT_TRUE(stats.add_metric(1000 + c.lost, 65000 + c.progress));
    EXPECT_EQ(stats.get_level(), c.level);
    // The expected rates are rounded to two decimals (20 / 1460 is 1.3699 %), hence the tolerance.
    EXPECT_NEAR(stats.get_loss_rate(), c.rate, 0.005);
}

// A 10 s window counts as 30 s: 480 becomes 1440, 20 / 1460 = 1.37 %.
// Over 30 s the same figures give 4 %. The rest walk the level
// boundaries over 1000 packets.
INSTANTIATE_TEST_SUITE_P(
    Windows, LossLevelTest,
    ::testing::Values(LevelCase{10s, 20, 480, 1, 1.37}, LevelCase{30s, 20, 480, 2, 4.0},
                      LevelCase{30s, 9, 991, 0, 0.9}, LevelCase{30s, 10, 990, 1, 1.0},
                      LevelCase{30s, 39, 961, 1, 3.9}, LevelCase{30s, 40, 960, 2, 4.0},
                      LevelCase{30s, 70, 930, 3, 7.0}, LevelCase{30s, 100, 900, 4, 10.0},
                      LevelCase{30s, 130, 870, 5, 13.0}, LevelCase{30s, 160, 840, 6, 16.0},
                      LevelCase{30s, 189, 811, 6, 18.9}, LevelCase{30s, 190, 810, 7, 19.0},
                      LevelCase{30s, 600, 400, 7, 60.0},
                      // Progress past half the 16-bit space is not "ahead".
                      LevelCase{30s, 10, 40000, 0, 0.0}, LevelCase{30s, 10, 0, 0, 0.0}));

TEST_F(LossStatisticsTest, SequenceProgressWrapsInSixteenBits) {
    stats.add_metric(0, 65530);
    clock.Advance(30s);
    stats.add_metric(4, 10);  // 16 ahead, 4 of 20 lost
    EXPECT_DOUBLE_EQ(stats.get_loss_rate(), 20.0);
    EXPECT_EQ(stats.get_level(), 7u);
}

TEST_F(LossStatisticsTest, AFallingLossCountGivesLevelZeroUntilTheOlderMetricsLeave) {
    stats.add_metric(100, 0);
    clock.Advance(10s);
    stats.add_metric(150, 500);
    // 50 lost against 500 of progress in 10 s, scaled to 1500: 50 / 1550, about 3.2 %.
    EXPECT_GT(stats.get_level(), 0u);
    clock.Advance(10s);
    stats.add_metric(5, 1000);  // the sender's counters restarted
    EXPECT_EQ(stats.get_level(), 0u);
    EXPECT_EQ(stats.get_loss_rate(), 0.0);
    clock.Advance(15s);
    stats.add_metric(10, 1500);  // 35 s: the first metric left
    EXPECT_EQ(stats.get_level(), 0u) << "150 -> 10 still falls";
    clock.Advance(10s);
    stats.add_metric(60, 2000);  // 45 s: oldest is the reset one
    EXPECT_GT(stats.get_level(), 0u);
}

TEST_F(LossStatisticsTest, EmptyOrSingleMetricIsLevelZero) {
    EXPECT_EQ(stats.get_level(), 0u);
    stats.add_metric(100, 100);
    // One metric has no earlier one to subtract, so its absolute loss count of 100 must not be
    // read as loss.
    EXPECT_EQ(stats.get_level(), 0u);
    EXPECT_EQ(stats.get_loss_rate(), 0.0);
    stats.clear();
    EXPECT_EQ(stats.size(), 0u);
}

}  // namespace
