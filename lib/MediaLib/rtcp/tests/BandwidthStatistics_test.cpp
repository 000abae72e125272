/*
 * Feeds estimated bandwidths into BandwidthStatistics and checks the five figures it writes into
 * the total of a ChannelStat, along with its role as a pass-through in front of another
 * BandwidthFeedbackHandler. Read turns the output into a small struct that the value tests compare
 * field by field. The forwarding test puts a recording handler downstream and compares the text
 * log of its calls. Statistics are gathered whether or not such a handler is set.
 */
#include "zor/medialib/BandwidthStatistics.h"

#include "zor/medialib/ChannelStat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zor::medialib {
namespace {

// Turns calls into strings in one list, so a single comparison checks the arguments, the order and
// the absence of extra calls.
struct RecordingHandler : BandwidthFeedbackHandler {
    void on_roundtrip_time(std::chrono::nanoseconds rtt,
                           std::chrono::nanoseconds average) override {
        calls.push_back("rtt " + std::to_string(rtt.count()) + " " +
                        std::to_string(average.count()));
    }
    void OnFractionLost(double fraction) override {
        // std::to_string prints a double with six decimals, so expected text must be built the
        // same way: 0.25 becomes 0.250000.
        calls.push_back("lost " + std::to_string(fraction));
    }
    void OnNackRequest(unsigned count) override {
        calls.push_back("nack " + std::to_string(count));
    }
    void OnTmmbrRequest(const BitrateInfo& info) override {
        calls.push_back("tmmbr " + std::to_string(info.bitrate));
    }
    void OnEstimatedBandwidth(const BitrateInfo& info) override {
        calls.push_back("estimate " + std::to_string(info.bitrate));
    }
    void OnNewMaximumTransmitBandwidth(unsigned bitrate) override {
        calls.push_back("max " + std::to_string(bitrate));
    }
    std::vector<std::string> calls;
};

struct Expected {
    // The order matters, because Read and the table rows fill this struct by position.
    std::uint32_t smoothed, minimum, maximum, mean, deviation;
};

Expected Read(const BandwidthStatistics& stats) {
    ChannelStat stat(false, MEDIA_STREAM_VIDEO, 0);
    // Stale values must be overwritten, zeros included.
    stat.total.estimated_bandwidth = stat.total.min_estimated_bandwidth = 7;
    // No row of the table expects 7, so a field that get_statictics leaves untouched makes the
    // test fail.
    stat.total.max_estimated_bandwidth = stat.total.mean_estimated_bandwidth = 7;
    stat.total.estimated_bandwidth_deviation = 7;
    stats.get_statictics(&stat);
    return {stat.total.estimated_bandwidth, stat.total.min_estimated_bandwidth,
            stat.total.max_estimated_bandwidth, stat.total.mean_estimated_bandwidth,
            stat.total.estimated_bandwidth_deviation};
}

struct Case {
    const char* name;
    std::vector<std::uint32_t> values;
    // Smoothing keeps 0.7 of the old value and adds 0.3 of the new one. The deviation divides by
    // the count less one: for 3000, 2000, 1000, 0 the mean is 1500, the squared differences sum to
    // 5000000, a third of that is 1666666.7, and its root truncates to 1290. A single value has no
    // such divisor and must give 0.
    Expected expected;
};

class BandwidthStatisticsValues : public ::testing::TestWithParam<Case> {};

TEST_P(BandwidthStatisticsValues, WritesTheFiveFieldsOfTheTotal) {
    const Case& c = GetParam();
    // A new object per row, since smoothing and minimum depend on which value came first.
    BandwidthStatistics stats;
    for (std::uint32_t v : c.values) {
        stats.OnEstimatedBandwidth(BitrateInfo{v});
    }
    const Expected got = Read(stats);
    EXPECT_EQ(got.smoothed, c.expected.smoothed);
    EXPECT_EQ(got.minimum, c.expected.minimum);
    EXPECT_EQ(got.maximum, c.expected.maximum);
    EXPECT_EQ(got.mean, c.expected.mean);
    EXPECT_EQ(got.deviation, c.expected.deviation);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BandwidthStatisticsValues,
    ::testing::Values(
        // smoothed 1000000 -> 1300000 -> trunc(1300000 * 0.7 + 3000000 * 0.3)
        Case{"worked", {1000000, 2000000, 3000000}, {1810000, 1000000, 3000000, 2000000, 1000000}},
        Case{"none", {}, {0, 0, 0, 0, 0}},
        Case{"one", {512000}, {512000, 512000, 512000, 512000, 0}},
        // A zero estimate is a value: it is the minimum and counts in the mean.
        Case{"zeros", {0, 0}, {0, 0, 0, 0, 0}},
        Case{"zero_then_value", {0, 1000}, {300, 0, 1000, 500, 707}},
        // Mean truncates; deviation uses the exact mean 1.5.
        Case{"truncated_mean", {1, 2}, {1, 1, 2, 1, 0}},
        // Sums past 32 bits and the largest bitrate.
        Case{"large",
             {4294967295u, 4294967295u, 4294967295u},
             {4294967295u, 4294967295u, 4294967295u, 4294967295u, 0}},
        Case{"descending", {3000, 2000, 1000, 0}, {1533, 0, 3000, 1500, 1290}}),
    [](const auto& info) { return std::string(info.param.name); });

// The squares of these values add up to about 1.5e17, beyond the range where a double holds every
// integer. A variance taken as a difference of such sums could come out slightly negative, and its
// root would be NaN.
TEST(BandwidthStatistics, ManyEqualValuesGiveNoDeviationAndNoNaN) {
    BandwidthStatistics stats;
    for (int i = 0; i < 100000; ++i) {
        stats.OnEstimatedBandwidth(BitrateInfo{1234567});
    }
    const Expected got = Read(stats);
    EXPECT_EQ(got.smoothed, 1234567u);
    EXPECT_EQ(got.mean, 1234567u);
    EXPECT_EQ(got.deviation, 0u);
}

TEST(BandwidthStatistics, ResetStartsOver) {
    BandwidthStatistics stats;
    stats.OnEstimatedBandwidth(BitrateInfo{9000000});
    // The low second value leaves a minimum of 1000 and a maximum of 9000000, so an incomplete
    // reset would show in the checks on 5000 below.
    stats.OnEstimatedBandwidth(BitrateInfo{1000});
    stats.reset();
    Expected got = Read(stats);
    EXPECT_EQ(got.smoothed, 0u);
    EXPECT_EQ(got.minimum, 0u);
    EXPECT_EQ(got.maximum, 0u);
    EXPECT_EQ(got.mean, 0u);
    EXPECT_EQ(got.deviation, 0u);
    // The first value after a reset seeds smoothed and minimum again.
    stats.OnEstimatedBandwidth(BitrateInfo{5000});
    got = Read(stats);
    // Blending the new value with a leftover zero would give 1500 instead of 5000.
    EXPECT_EQ(got.smoothed, 5000u);
    EXPECT_EQ(got.minimum, 5000u);
    EXPECT_EQ(got.maximum, 5000u);
    EXPECT_EQ(got.mean, 5000u);
}

TEST(BandwidthStatistics, ForwardsEveryCallUnchangedInOrder) {
    RecordingHandler next;
    BandwidthStatistics stats;
    // Without a downstream handler nothing fails.
    stats.OnTmmbrRequest(BitrateInfo{1});
    // Arrives before a handler is set, so it is counted but not replayed later: the expected log
    // has no entry for 2000.
    stats.OnEstimatedBandwidth(BitrateInfo{2000});
    stats.set_bandwidth_feedback_handler(&next);
    stats.on_roundtrip_time(std::chrono::nanoseconds(30), std::chrono::nanoseconds(40));
    stats.OnFractionLost(0.25);
    stats.OnNackRequest(17);
    stats.OnTmmbrRequest(BitrateInfo{999424});
    stats.OnEstimatedBandwidth(BitrateInfo{4000});
    stats.OnNewMaximumTransmitBandwidth(64000);
    const std::vector<std::string> want = {"rtt 30 40",     "lost " + std::to_string(0.25),
                                           "nack 17",       "tmmbr 999424",
                                           "estimate 4000", "max 64000"};
    EXPECT_EQ(next.calls, want);
    // Both estimates counted, forwarded or not.
    EXPECT_EQ(Read(stats).mean, 3000u);
    // Null detaches the handler again, and the unchanged length of the log shows that the next
    // call no longer reaches it.
    stats.set_bandwidth_feedback_handler(nullptr);
    stats.OnNackRequest(1);
    EXPECT_EQ(next.calls.size(), want.size());
}

}  // namespace
}  // namespace zor::medialib
