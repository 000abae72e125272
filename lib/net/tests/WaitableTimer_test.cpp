#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "DispatcherFixture.h"
#include "zor/base/WaitableTimer.h"

namespace zor::base {
namespace {

using namespace std::chrono_literals;
using net::test::DispatcherFixture;

class ScriptedWaitableTimer : public WaitableTimer {
public:
    explicit ScriptedWaitableTimer(Dispatcher& dispatcher, std::function<void()> onExpired = {})
        : WaitableTimer(dispatcher), m_onExpired(std::move(onExpired)) {}
    ~ScriptedWaitableTimer() override { Shutdown(); }

    std::function<void()> m_onExpired;  // set before arming
    std::atomic<int> m_expiries{0};

protected:
    void OnExpired() override {
        ++m_expiries;
        if (m_onExpired) {
            m_onExpired();
        }
    }
};

// Wait() on its own thread; done() tells whether it returned.
class Waiter {
public:
    explicit Waiter(WaitableTimer& timer)
        : m_result(std::async(std::launch::async, [&timer] { timer.Wait(); })) {}
    bool done() const { return m_result.wait_for(0s) == std::future_status::ready; }
    void get() { m_result.get(); }

private:
    std::future<void> m_result;
};

using WaitableTimerTest = DispatcherFixture;

TEST_F(WaitableTimerTest, NeverArmedTimerDoesNotBlock) {
    ScriptedWaitableTimer timer(*m_dispatcher);
    timer.Wait();
    EXPECT_TRUE(timer.TryWait(0));
    EXPECT_STREQ(timer.GetTypeName(), "WaitableTimer");
}

TEST_F(WaitableTimerTest, WaitReturnsAfterTheExpiry) {
    ScriptedWaitableTimer timer(*m_dispatcher);
    m_dispatcher->SyncCall([&] { timer.Start(1000); });
    Waiter waiter(timer);
    EXPECT_FALSE(timer.TryWait(10));  // real 10 ms: the armed timer holds
    Advance(999ms);
    EXPECT_FALSE(timer.TryWait(0));
    EXPECT_FALSE(waiter.done());
    Advance(1ms);
    waiter.get();
    EXPECT_EQ(timer.m_expiries.load(), 1);
    EXPECT_TRUE(timer.TryWait(0));
}

TEST_F(WaitableTimerTest, StopFromAThirdThreadReleasesTheWaiter) {
    ScriptedWaitableTimer timer(*m_dispatcher);
    m_dispatcher->SyncCall([&] { timer.Start(NtpTime(60, 0)); });
    Waiter waiter(timer);
    std::thread([&] { timer.Stop(); }).join();
    waiter.get();
    Advance(61s);
    EXPECT_EQ(timer.m_expiries.load(), 0);
}

TEST_F(WaitableTimerTest, PastPointExpiresAtOnce) {
    ScriptedWaitableTimer timer(*m_dispatcher);
    NtpTime past;
    past.set_time(MonotonicNow() - 5s);
    m_dispatcher->SyncCall([&] { timer.ExpireAt(past); });
    Settle();
    timer.Wait();
    EXPECT_EQ(timer.m_expiries.load(), 1);
}

TEST_F(WaitableTimerTest, ReArmingInsideTheExpiryKeepsTheWaitersWaiting) {
    ScriptedWaitableTimer timer(*m_dispatcher);
    timer.m_onExpired = [&] {
        if (timer.m_expiries == 1) {
            timer.Start(100);
        }
    };
    m_dispatcher->SyncCall([&] { timer.Start(100); });
    Waiter waiter(timer);
    Advance(100ms);
    EXPECT_EQ(timer.m_expiries.load(), 1);
    EXPECT_FALSE(timer.TryWait(0));
    EXPECT_FALSE(waiter.done());
    Advance(100ms);
    waiter.get();
    EXPECT_EQ(timer.m_expiries.load(), 2);
}

TEST_F(WaitableTimerTest, StopAndStartInsideTheExpiryDoNotDeadlock) {
    ScriptedWaitableTimer timer(*m_dispatcher);
    timer.m_onExpired = [&] {
        if (timer.m_expiries == 1) {
            timer.Stop();
            timer.Start(100);
        }
    };
    m_dispatcher->SyncCall([&] { timer.Start(100); });
    Advance(100ms);
    EXPECT_FALSE(timer.TryWait(0));
    Advance(100ms);
    EXPECT_TRUE(timer.TryWait(0));
    EXPECT_EQ(timer.m_expiries.load(), 2);
}

struct FailureCase {
    const char* name;
    std::function<void()> fail;
    const char* description;
    std::int64_t code;
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class WaitableTimerFailureTest : public DispatcherFixture,
                                 public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WaitableTimerFailureTest, FailureGoesToEveryWaitUntilTheNextStart) {
    ScriptedWaitableTimer timer(*m_dispatcher, GetParam().fail);
    m_dispatcher->SyncCall([&] { timer.Start(10); });
    Waiter waiter(timer);
    Advance(10ms);
    for (int round = 0; round < 3; ++round) {
        try {
            if (round == 0) {
                waiter.get();
            } else if (round == 1) {
                timer.Wait();
            } else {
                timer.TryWait(0);
            }
            ADD_FAILURE() << "round " << round << " did not throw";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.GetDescription(), GetParam().description) << "round " << round;
            EXPECT_EQ(e.GetCode(), GetParam().code) << "round " << round;
        }
    }
    // The next Start clears the failure; this expiry succeeds.
    timer.m_onExpired = nullptr;
    m_dispatcher->SyncCall([&] { timer.Start(10); });
    Advance(10ms);
    EXPECT_NO_THROW(timer.Wait());
    EXPECT_TRUE(timer.TryWait(0));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WaitableTimerFailureTest,
    ::testing::Values(
        FailureCase{"Engine", [] { throw InvalidOperationException("expiry refused", 5); },
                    "expiry refused", 5},
        FailureCase{"Standard", [] { throw std::runtime_error(std::string("standard ") + "text"); },
                    "standard text", 0},
        FailureCase{"Other", [] { throw 42; }, "Timer Exception", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::base
