#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "zor/base/dispatcher_deadlock_detector.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::base {
namespace {

using namespace std::chrono_literals;
using net::IOChannelDispatcher;
using net::test::Blocker;
using net::test::LogCapture;

constexpr const char* kNotResponding = "dispatcher is not responding";

// A dispatcher "net" watched with a 15 s time-out, so one tick per second of
// the simulated clock.
class DeadlockDetectorTest : public ::testing::Test {
protected:
    test::SimulatedClock m_clock;
    LogCapture m_log{"base.dispatcher.deadlock_detector.net", zor::log::Priority::Error};
    std::atomic<int> m_fired{0};
    std::unique_ptr<IOChannelDispatcher> m_watched =
        IOChannelDispatcher::Create("net", Thread::Normal, 15s, [this] { ++m_fired; });

    dispatcher_deadlock_detector& Detector() { return *m_watched->GetDeadlockDetector(); }

    // Moves the clock one period at a time and lets each tick run.
    void Tick(int count) {
        for (int i = 0; i < count; ++i) {
            m_clock.Advance(1s);
            if (auto own = Detector().GetOwnDispatcherForTest()) {
                own->SyncCall([] {});
            }
        }
    }

    std::size_t Errors() const { return m_log.Count(kNotResponding); }
};

TEST_F(DeadlockDetectorTest, PeriodIsAFifteenthOfTheTimeout) {
    EXPECT_EQ(Detector().get_timeout(), 15s);
    EXPECT_EQ(Detector().get_period(), 1s);
    EXPECT_EQ(Detector().get_name(), "net");
}

TEST_F(DeadlockDetectorTest, RunsOnItsOwnLowPriorityThread) {
    auto own = Detector().GetOwnDispatcherForTest();
    ASSERT_TRUE(own);
    auto* thread =
        own->SyncCall([] { return static_cast<Thread*>(Thread::m_pCurrentThread.Get()); });
    EXPECT_EQ(thread->GetName(), "deadlock_detector:net");
    EXPECT_EQ(thread->GetPriority(), Thread::BelowNormal);
    EXPECT_EQ(own->GetDeadlockDetector(), nullptr);
}

TEST_F(DeadlockDetectorTest, AnsweringDispatcherIsNeverReported) {
    for (int i = 0; i < 80; ++i) {
        Tick(1);
        m_watched->SyncCall([] {});  // answers each ping before the next tick
    }
    EXPECT_EQ(Errors(), 0u);
    EXPECT_EQ(m_fired.load(), 0);
}

TEST_F(DeadlockDetectorTest, BlockedDispatcherIsReportedThenTheHandlerRunsOnce) {
    Blocker blocker(*m_watched);
    Tick(9);
    EXPECT_EQ(Errors(), 0u);
    Tick(1);  // the tenth unanswered tick
    EXPECT_EQ(Errors(), 1u);
    Tick(4);
    EXPECT_EQ(Errors(), 5u);
    EXPECT_EQ(m_fired.load(), 0);
    Tick(1);  // the fifteenth: about the time-out after the hang began
    EXPECT_EQ(Errors(), 6u);
    EXPECT_EQ(m_fired.load(), 1);
    // Fired: no further line, ping or call, even while still blocked.
    Tick(30);
    EXPECT_EQ(Errors(), 6u);
    EXPECT_EQ(m_fired.load(), 1);
    EXPECT_EQ(Detector().GetOwnDispatcherForTest(), nullptr);
}

TEST_F(DeadlockDetectorTest, DestructionWaitsForTheThreadOfAFiredDetector) {
    // Slow work queued on the detector's own thread behind its shutdown step.
    std::atomic<bool> started{false};
    std::atomic<bool> ran{false};
    m_watched = IOChannelDispatcher::Create("net", Thread::Normal, 15s, [&] {
        ++m_fired;
        IOChannelDispatcher* own = IOChannelDispatcher::GetCurrentDispatcher();
        own->Post([&, own] {
            own->Post([&] {
                started = true;
                std::this_thread::sleep_for(100ms);
                ran = true;
            });
        });
    });
    {
        Blocker blocker(*m_watched);
        Tick(14);
        // The fifteenth tick, with no reference on the detector's thread held
        // here: the shutdown step hands over the last one.
        m_clock.Advance(1s);
        while (!started.load()) {
            std::this_thread::yield();
        }
    }
    m_watched.reset();
    EXPECT_TRUE(ran.load());
}

TEST_F(DeadlockDetectorTest, RecoveryResetsTheCount) {
    {
        Blocker blocker(*m_watched);
        Tick(8);
    }
    m_watched->SyncCall([] {});  // the queued pings run
    Blocker blocker(*m_watched);
    Tick(9);
    EXPECT_EQ(Errors(), 0u);
    Tick(1);
    EXPECT_EQ(Errors(), 1u);
}

TEST_F(DeadlockDetectorTest, ExpectedLongOperationGetsExtraTime) {
    // 10 s at a 1 s period: the counter starts at -11.
    Blocker blocker(*m_watched, [this] { m_watched->long_time_operation_expected(10s); });
    Tick(20);
    EXPECT_EQ(Errors(), 0u);
    Tick(1);
    EXPECT_EQ(Errors(), 1u);
}

TEST_F(DeadlockDetectorTest, ProgressReportDuringLongWorkCountsAsAnAnswer) {
    Blocker blocker(*m_watched, [this] {
        for (int i = 0; i < 3; ++i) {
            Tick(8);
            m_watched->long_time_operation_in_progress();
        }
    });
    EXPECT_EQ(Errors(), 0u);
    Tick(9);
    EXPECT_EQ(Errors(), 0u);
    Tick(1);
    EXPECT_EQ(Errors(), 1u);
}

TEST_F(DeadlockDetectorTest, PingIsTracedWhenTraceIsOn) {
    LogCapture trace("base.dispatcher.deadlock_detector");
    // The fixture's capture pinned the detector's own category to errors.
    zor::log::Category::GetInstance("base.dispatcher.deadlock_detector.net")
        .SetPriority(zor::log::Priority::Trace);
    Tick(1);
    m_watched->SyncCall([] {});
    EXPECT_EQ(trace.Count("thread ping"), 1u);
}

TEST(DeadlockDetectorDeathTest, DefaultHandlerEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Real time, kept short: the dispatcher blocks for good.
    EXPECT_DEATH(
        {
            auto watched = IOChannelDispatcher::Create("doomed", Thread::Normal, 150ms);
            watched->Post([] {
                for (;;) {
                    std::this_thread::sleep_for(1s);
                }
            });
            std::this_thread::sleep_for(60s);
        },
        "");
}

}  // namespace
}  // namespace zor::base
