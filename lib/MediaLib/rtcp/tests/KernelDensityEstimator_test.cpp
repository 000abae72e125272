#include "zor/medialib/KernelDensityEstimator.h"

#include <gtest/gtest.h>

#include <vector>

namespace zor::medialib {
namespace {

KernelDensityEstimator With(const std::vector<int>& samples) {
    KernelDensityEstimator k;
    for (int s : samples) {
        k.add_value(s);
    }
    return k;
}

struct RobustCase {
    std::vector<int> samples;
    int estimate;
};

class RobustEstimate : public ::testing::TestWithParam<RobustCase> {};

TEST_P(RobustEstimate, SmallerOfMeanAndMedian) {
    KernelDensityEstimator k = With(GetParam().samples);
    EXPECT_EQ(k.getEstimate(true), GetParam().estimate);
    EXPECT_EQ(k.getEstimate(false), GetParam().estimate);  // cached
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RobustEstimate,
    ::testing::Values(RobustCase{{100, 100, 100, 100, 1100}, 100},  // mean 300, median 100
                      RobustCase{{10, 20, 30, 40, 50, 60}, 35},     // both 35
                      RobustCase{{1, 2, 3, 4, 100, 101}, 3},        // median (3+4)/2 truncated
                      RobustCase{{-7, -7, -7, -7, -8}, -7},         // mean -36/5 truncates to -7
                      RobustCase{{50, 10, 40, 20, 30}, 30},         // window order is not sorted
                      // Bandwidths near 2^31: the sums need 64 bits.
                      RobustCase{
                          {2000000000, 2000000000, 2000000000, 2000000000, 2100000000, 2100000000},
                          2000000000},
                      RobustCase{{1, 2, 3, 4}, 0}));  // four samples are not enough

TEST(KernelDensityEstimator, WindowKeepsTheLastTen) {
    KernelDensityEstimator k;
    EXPECT_FALSE(k.isFilledQueue());
    for (int i = 1; i <= 11; ++i) {
        k.add_value(i * 10);
    }
    EXPECT_EQ(k.getSize(), 10u);
    EXPECT_TRUE(k.isFilledQueue());
    // 20..110: mean 65, median 65.
    EXPECT_EQ(k.getEstimate(false), 65);
    k.update_last_value(1010);  // 20..100 and 1010: mean 155, median 65
    EXPECT_EQ(k.getEstimate(false), 65);
    k.update_last_value(-2000);  // mean -146, median 55
    EXPECT_EQ(k.getEstimate(false), -146);
}

TEST(KernelDensityEstimator, UpdateOnEmptyWindowChangesNothing) {
    KernelDensityEstimator k;
    k.update_last_value(5);
    EXPECT_EQ(k.getSize(), 0u);
}

TEST(KernelDensityEstimator, ResetsEmptyOrFill) {
    KernelDensityEstimator k = With({1, 2, 3, 4, 5});
    EXPECT_EQ(k.getEstimate(false), 3);
    k.reset();
    EXPECT_EQ(k.getSize(), 0u);
    EXPECT_EQ(k.getEstimate(false), 0);
    k.reset_to_value(700);
    EXPECT_EQ(k.getSize(), 10u);
    EXPECT_EQ(k.getEstimate(false), 700);
    k.add_value(1000);  // nine 700 and 1000
    EXPECT_EQ(k.getSize(), 10u);
    EXPECT_EQ(k.getEstimate(false), 700);
}

TEST(KernelDensityEstimator, KernelEstimateFindsTheDensestValue) {
    // A cluster at 100..104 and outliers far off: h = 90, the cluster points
    // see each other, the outliers see nobody.
    KernelDensityEstimator k = With({100, 101, 102, 103, 104, 1000, 900});
    int estimate = -1;
    bool dirty = true;
    EXPECT_EQ(k.getEstimate(3, estimate, dirty), 102);
    EXPECT_EQ(estimate, 102);
    EXPECT_FALSE(dirty);
    // Not dirty: the argument comes back unchanged.
    estimate = 55;
    EXPECT_EQ(k.getEstimate(3, estimate, dirty), 55);
}

TEST(KernelDensityEstimator, KernelEstimateFallsBackToTheMedian) {
    KernelDensityEstimator k = With({5, 1, 9, 7});
    int estimate = 0;
    bool dirty = true;
    EXPECT_EQ(k.getEstimate(5, estimate, dirty), 6);
    EXPECT_FALSE(dirty);
}

TEST(KernelDensityEstimator, KernelEstimateTiesGoToTheFirstPoint) {
    // Two equal, symmetric pairs: the lower pair reaches the top density first.
    KernelDensityEstimator k = With({0, 1, 99, 100});
    int estimate = 0;
    bool dirty = true;
    EXPECT_EQ(k.getEstimate(1, estimate, dirty), 0);
}

TEST(KernelDensityEstimator, KernelEstimateOfEqualSamplesIsThatValue) {
    KernelDensityEstimator k = With({42, 42, 42, 42, 42, 42});
    int estimate = 0;
    bool dirty = true;
    EXPECT_EQ(k.getEstimate(2, estimate, dirty), 42);
}

}  // namespace
}  // namespace zor::medialib
