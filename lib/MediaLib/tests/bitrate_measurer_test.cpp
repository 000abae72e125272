#include "zor/medialib/bitrate_measurer.h"

#include <gtest/gtest.h>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using time_point = bitrate_measurer::time_point;

TEST(BitrateMeasurer, MeasuresPerSecondSmoothsAndStartsOverAfterAGap) {
    bitrate_measurer m;
    time_point t(100s);
    // 100 packets of 1250 bytes a second: 1 Mbit/s.
    for (int i = 0; i < 100; ++i, t += 10ms) {
        m.register_data(t, 1250);
    }
    EXPECT_EQ(m.value(), 0u) << "no full second yet";
    m.register_data(t, 1250);  // closes the first window (1.0 s, 101 packets)
    EXPECT_NEAR(m.value(), 1010000, 1000);
    t += 10ms;
    for (int i = 0; i < 100; ++i, t += 10ms) {
        m.register_data(t, 2500);  // 2 Mbit/s
    }
    // Half way from the old value towards the new one.
    EXPECT_NEAR(m.value(), 0.5 * 1010000 + 0.5 * 2000000, 30000);

    t += 6s;
    m.register_data(t, 1000);
    EXPECT_EQ(m.value(), 0u) << "a gap of more than 5 s starts over";
}

}  // namespace
}  // namespace zor::medialib
