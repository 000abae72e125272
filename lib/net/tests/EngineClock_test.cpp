#include "zor/net/EngineClock.h"

#include <gtest/gtest.h>

#include "SimulatedClock.h"

namespace zor::net {
namespace {

using namespace std::chrono_literals;

// Media code keeps steady_clock time points; they must move with a test's
// simulated clock exactly as the engine's deadlines do.
TEST(EngineClockTest, SteadyNowFollowsTheInstalledClock) {
    base::test::SimulatedClock clock(1h);
    EXPECT_EQ(SteadyNow().time_since_epoch(), 1h);
    EXPECT_EQ(EngineClock::now().time_since_epoch(), 1h);
    const auto before = SteadyNow();
    clock.Advance(20ms);
    EXPECT_EQ(SteadyNow() - before, 20ms);
    EXPECT_EQ(SteadyNow().time_since_epoch(), EngineClock::now().time_since_epoch());
}

}  // namespace
}  // namespace zor::net
