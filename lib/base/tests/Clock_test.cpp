#include "zor/base/Clock.h"

#include <gtest/gtest.h>

#include "SimulatedClock.h"

namespace zor::base {
namespace {

using namespace std::chrono_literals;

struct CountingObserver : Clock::Observer {
    int calls = 0;
    void OnClockAdvanced() override { ++calls; }
};

TEST(ClockTest, RealClockNeverStepsBack) {
    auto a = MonotonicNow();
    auto b = MonotonicNow();
    EXPECT_LE(a, b);
    EXPECT_FALSE(GetClock().IsSimulated());
}

TEST(ClockTest, SimulatedClockReplacesProcessClockAndWakesObservers) {
    Clock* real = &GetClock();
    {
        test::SimulatedClock clock(10s);
        CountingObserver observer;
        clock.AddObserver(&observer);
        EXPECT_EQ(&GetClock(), &clock);
        EXPECT_EQ(MonotonicNow(), 10s);
        clock.Advance(250ms);
        EXPECT_EQ(MonotonicNow(), 10250ms);
        EXPECT_EQ(observer.calls, 1);
        clock.RemoveObserver(&observer);
        clock.Advance(1s);
        EXPECT_EQ(observer.calls, 1);
    }
    EXPECT_EQ(&GetClock(), real);
}

}  // namespace
}  // namespace zor::base
