#include "zor/medialib/DBABandwidthEstimator.h"

#include "zor/base/SettingsIO.h"
#include "zor/medialib/SettingKeys.h"

#include "SimulatedClock.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using State = DBABandwidthEstimator::State;
using MaxState = DBABandwidthEstimator::MaxState;

class DBATest : public ::testing::Test {
protected:
    DBABandwidthEstimator Make(std::uint32_t min = 320000, std::uint32_t start = 1000000,
                               std::uint32_t max = 4000000) {
        return DBABandwidthEstimator(min, start, max, FecType::none, 100, "test");
    }
    zor::base::test::SimulatedClock clock;
};

TEST_F(DBATest, ZeroLossTooSoonAfterAReportIsIgnored) {
    auto dba = Make();
    clock.Advance(1s);
    ASSERT_TRUE(dba.on_fraction_lost(0));  // counts: +30 kbps
    const auto last = dba.last_update();
    const double estimation = dba.estimation_kbps();
    clock.Advance(300ms);
    EXPECT_FALSE(dba.on_fraction_lost(0));
    EXPECT_EQ(dba.last_update(), last);
    EXPECT_EQ(dba.estimation_kbps(), estimation);
    EXPECT_EQ(dba.state(), State::Increase);
    clock.Advance(200ms);
    EXPECT_TRUE(dba.on_fraction_lost(0));
    EXPECT_NE(dba.last_update(), last);
}

TEST_F(DBATest, IncreaseWithoutKnownMaximumIsCappedAtThirtyKbps) {
    auto dba = Make();
    clock.Advance(1s);
    EXPECT_TRUE(dba.on_fraction_lost(0));  // 8 % would be 80 kbps
    EXPECT_DOUBLE_EQ(dba.estimation_kbps(), 1030);
    EXPECT_EQ(dba.get_video_bitrate(), 1030000u);
    EXPECT_EQ(dba.get_bitrate_estimation(), 1030000u);
}

struct KnownMaxCase {
    const char* name;
    std::chrono::milliseconds rtt;
    double rise;
    double tolerance;
};

// Increase with a known maximum: one 9600-bit packet per response time,
// 0.5 s after the last report.
const KnownMaxCase kKnownMaxCases[] = {
    {"ShortRoundTrip", 100ms, 4.8, 1e-9},
    {"LongRoundTrip", 990ms, 2.2, 0.05},
};

class DBAKnownMaxTest : public DBATest, public ::testing::WithParamInterface<KnownMaxCase> {};

TEST_P(DBAKnownMaxTest, RisesByAPacketPerResponseTime) {
    auto dba = Make();
    dba.set_receiver_max_bitrate(3000000);
    ASSERT_EQ(dba.max_state(), MaxState::KnownMax);
    ASSERT_DOUBLE_EQ(dba.max_bitrate_kbps(), 3000);
    clock.Advance(450ms);
    dba.on_roundtrip_time(GetParam().rtt, GetParam().rtt);
    clock.Advance(50ms);
    EXPECT_TRUE(dba.on_fraction_lost(0));
    EXPECT_EQ(dba.state(), State::Increase);
    EXPECT_NEAR(dba.estimation_kbps() - 1000, GetParam().rise, GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(Rises, DBAKnownMaxTest, ::testing::ValuesIn(kKnownMaxCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FloorCase {
    const char* name;
    std::chrono::milliseconds rtt;
    double loss;
    double floor;
};

const FloorCase kFloorCases[] = {
    // R = 0.2 s and p = 0.02 as lower bounds: X = 293 kbps.
    {"BoundsOfRoundTripAndLoss", 100ms, 0.01, 183.0},
    // X = 98 kbps: below the allowances, so the configured minimum.
    {"ConfiguredMinimumBelowTheFormula", 300ms, 0.05, 100.0},
};

class DBAFloorTest : public DBATest, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(DBAFloorTest, FollowsTheTcpFriendlyRate) {
    auto dba = Make(100000);
    EXPECT_DOUBLE_EQ(dba.get_minimum_bitrate(), 100);  // no round-trip time yet
    clock.Advance(1s);
    dba.on_roundtrip_time(GetParam().rtt, GetParam().rtt);
    dba.on_fraction_lost(GetParam().loss);
    EXPECT_NEAR(dba.get_minimum_bitrate(), GetParam().floor, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Floors, DBAFloorTest, ::testing::ValuesIn(kFloorCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReceiverMaxCase {
    const char* name;
    std::uint32_t bps;
    double receiver_max;
    double max_bitrate;
    double estimation;
    MaxState max_state;
};

// config 320..4000 kbps, start 1000 kbps.
const ReceiverMaxCase kReceiverMaxCases[] = {
    {"BelowConfiguredMinimum", 50000, 320, 320, 272, MaxState::NearMax},
    {"AboveConfiguredMaximumLeavesTheMaximumUnknown", 9000000, 4000, -1, 1000, MaxState::KnownMax},
    {"WellAboveTheEstimate", 3000000, 3000, 3000, 1000, MaxState::KnownMax},
    {"JustAboveTheEstimate", 1100000, 1100, 1100, 935, MaxState::NearMax},
};

class DBAReceiverMaxTest : public DBATest, public ::testing::WithParamInterface<ReceiverMaxCase> {};

TEST_P(DBAReceiverMaxTest, BoundsTheEstimate) {
    const ReceiverMaxCase& c = GetParam();
    auto dba = Make();
    dba.set_receiver_max_bitrate(c.bps);
    EXPECT_DOUBLE_EQ(dba.receiver_max_kbps(), c.receiver_max);
    EXPECT_DOUBLE_EQ(dba.max_bitrate_kbps(), c.max_bitrate);
    EXPECT_DOUBLE_EQ(dba.estimation_kbps(), c.estimation);
    EXPECT_EQ(dba.max_state(), c.max_state);
}

INSTANTIATE_TEST_SUITE_P(Maxima, DBAReceiverMaxTest, ::testing::ValuesIn(kReceiverMaxCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DBATest, DecreaseActsOnlyOnTheSecondReportInARow) {
    auto dba = Make();
    clock.Advance(1s);
    EXPECT_FALSE(dba.on_fraction_lost(0.3));  // average loss above 0.2; from Increase
    EXPECT_EQ(dba.state(), State::Decrease);
    EXPECT_DOUBLE_EQ(dba.estimation_kbps(), 1000);
    clock.Advance(1s);
    EXPECT_TRUE(dba.on_fraction_lost(0.3));
    EXPECT_EQ(dba.state(), State::Decrease);
    EXPECT_DOUBLE_EQ(dba.estimation_kbps(), 850);
}

TEST_F(DBATest, ANackOfSeveralPacketsHoldsOnceAfterTheWarmUp) {
    auto dba = Make();
    clock.Advance(1s);
    dba.on_nack_request(5);  // during the first 5 s: ignored
    EXPECT_FALSE(dba.nack_loss());
    clock.Advance(5s);
    dba.on_nack_request(1);
    EXPECT_FALSE(dba.nack_loss());
    dba.on_nack_request(2);
    EXPECT_TRUE(dba.nack_loss());
    dba.on_fraction_lost(0);
    EXPECT_EQ(dba.state(), State::HoldLoss);
    EXPECT_FALSE(dba.nack_loss());
    clock.Advance(1s);
    dba.on_fraction_lost(0);
    EXPECT_EQ(dba.state(), State::Increase);
}

TEST_F(DBATest, ConfiguredMaximumIsAppliedAtTheNextLossReport) {
    auto dba = Make();
    dba.set_config_max_bitrate(600000);
    EXPECT_DOUBLE_EQ(dba.config_max_kbps(), 4000);
    clock.Advance(1s);
    dba.on_fraction_lost(0);
    EXPECT_DOUBLE_EQ(dba.config_max_kbps(), 600);
    EXPECT_DOUBLE_EQ(dba.receiver_max_kbps(), 600);
    EXPECT_LE(dba.estimation_kbps(), 600);
    EXPECT_EQ(dba.get_video_bitrate(), dba.get_bitrate_estimation());
}

struct LocalMaxCase {
    const char* name;
    std::uint32_t start;
    bool expected;
};

const LocalMaxCase kLocalMaxCases[] = {
    {"BelowTheConfiguredMaximum", 1000000, false},
    {"AtTheConfiguredMaximum", 4000000, true},
};

class DBALocalMaxTest : public DBATest, public ::testing::WithParamInterface<LocalMaxCase> {};

TEST_P(DBALocalMaxTest, QuietDuringTheFirstTenSeconds) {
    auto dba = Make(320000, GetParam().start, 4000000);
    clock.Advance(5s);
    EXPECT_EQ(dba.is_local_maximum(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Starts, DBALocalMaxTest, ::testing::ValuesIn(kLocalMaxCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DBATest, LocalMaximumIsReportedOnceAtTheReceiverMaximum) {
    auto dba = Make();
    dba.set_receiver_max_bitrate(1000000);  // estimation 850
    clock.Advance(30s);
    dba.on_fraction_lost(0);  // a long step, bounded by the receiver
    EXPECT_DOUBLE_EQ(dba.estimation_kbps(), 1000);
    EXPECT_TRUE(dba.is_local_maximum());
    EXPECT_FALSE(dba.is_local_maximum());
}

TEST_F(DBATest, SettingsAreBoundedAndOrdered) {
    zor::test::TempDir dir;
    zor::base::SettingsIO io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    zor::base::SettingsIO sub = io.CreateSubkeySettingsIO("BandwidthEstimation");
    long error = 0;
    ASSERT_TRUE(sub.WriteString(settingkeys::BA_AVERAGE_LOSS_SMOOTHING_FACTOR, "1.5", error));
    ASSERT_TRUE(sub.WriteString(settingkeys::BA_AVERAGE_LOSS_THRESHOLD_DECREASE, "0.1", error));
    ASSERT_TRUE(sub.WriteString(settingkeys::BA_AVERAGE_LOSS_THRESHOLD_HOLDLOSS, "0.3", error));
    auto dba = Make();
    EXPECT_DOUBLE_EQ(dba.smoothing_factor(), 0.2);
    dba.load_knowledge(sub);
    EXPECT_DOUBLE_EQ(dba.smoothing_factor(), 1.0);
    EXPECT_DOUBLE_EQ(dba.decrease_threshold(), 0.1);
    EXPECT_DOUBLE_EQ(dba.holdloss_threshold(), 0.1);  // lowered to the decrease threshold
}

// Zero-length periods, zero round-trip times and total loss in any order:
// the estimate stays a finite number inside its bounds and is what the
// video encoder is given.
TEST_F(DBATest, SeededFeedbackKeepsTheEstimateFiniteAndBounded) {
    std::mt19937 random(7);
    for (int run = 0; run < 20; ++run) {
        auto dba = Make();
        for (int i = 0; i < 400; ++i) {
            clock.Advance(std::chrono::milliseconds(random() % 4 == 0 ? 0 : random() % 2500));
            switch (random() % 5) {
                case 0:
                    dba.on_roundtrip_time(
                        std::chrono::milliseconds(random() % 3 == 0 ? 0 : random() % 1500), {});
                    break;
                case 1:
                    dba.on_nack_request(random() % 4);
                    break;
                case 2:
                    dba.set_receiver_max_bitrate(random() % 3 == 0 ? 0
                                                                   : 200000 + random() % 5000000);
                    break;
                default:
                    dba.on_fraction_lost(random() % 3 == 0 ? 0.0 : (random() % 257) / 256.0);
                    break;
            }
            (void)dba.is_local_maximum();
            ASSERT_TRUE(std::isfinite(dba.estimation_kbps()));
            // A receiver maximum may put it at 85 % of the configured minimum.
            ASSERT_GE(dba.estimation_kbps(), 0.85 * 320 - 1e-9);
            ASSERT_LE(dba.estimation_kbps(), 4000 + 1e-9);
            ASSERT_TRUE(std::isfinite(dba.average_rtt()));
        }
        dba.calc_bitrates();
        EXPECT_EQ(dba.get_video_bitrate(), dba.get_bitrate_estimation());
    }
}

}  // namespace
}  // namespace zor::medialib
