#include "zor/base/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "IdleClock.h"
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

TEST(ClockTest, ObserversHearAdvancesAndReplacementsOfTheInstalledClock) {
    CountingObserver observer;
    Clock::AddObserver(&observer);
    {
        test::SimulatedClock clock(10s);
        EXPECT_EQ(observer.calls, 1);  // installed
        clock.Advance(1s);
        EXPECT_EQ(observer.calls, 2);
    }
    EXPECT_EQ(observer.calls, 3);  // the real clock is back
    Clock::RemoveObserver(&observer);
}

TEST(ClockTest, RemovingAnObserverWaitsForItsRunningNotification) {
    test::SimulatedClock clock(10s);
    struct Slow : Clock::Observer {
        std::promise<void> entered;
        std::promise<void> release;
        std::atomic<bool> removed{false};
        std::atomic<bool> removedWhileRunning{true};
        void OnClockAdvanced() override {
            entered.set_value();
            release.get_future().wait();
            std::this_thread::sleep_for(20ms);
            removedWhileRunning = removed.load();
        }
    } observer;
    Clock::AddObserver(&observer);
    std::thread advancer([&] { clock.Advance(1s); });
    observer.entered.get_future().wait();
    std::thread remover([&] {
        Clock::RemoveObserver(&observer);
        observer.removed = true;
    });
    observer.release.set_value();
    remover.join();
    advancer.join();
    EXPECT_FALSE(observer.removedWhileRunning.load());
}

// The idle clock stands still while any other thread has work, however long
// it takes in real time, and moves while they all wait, on the real clock
// too.
TEST(ClockTest, IdleClockMovesOnlyWhileEveryOtherThreadWaits) {
    test::IdleClock clock;
    EXPECT_TRUE(GetClock().IsSimulated());
    Clock::duration before{};
    Clock::duration after{};
    std::thread worker([&] {
        before = MonotonicNow();
        const auto end = std::chrono::steady_clock::now() + 200ms;
        while (std::chrono::steady_clock::now() < end) {
        }
        after = MonotonicNow();
    });
    worker.join();
    EXPECT_EQ(after, before);

    // While this thread waits on the real clock the idle clock moves. A
    // failure names what the clock's looks found busy.
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    const Clock::duration start = MonotonicNow();
    never.wait_for(lock, 100ms);
    EXPECT_GT(MonotonicNow(), start) << "busy looks: " << test::IdleClock::Refusals();
}

}  // namespace
}  // namespace zor::base
