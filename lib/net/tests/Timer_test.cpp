/*
 * Drives the timer classes on a dispatcher whose clock moves only when a test moves it, so each
 * expiry can be pinned to an exact instant. A test arms a timer, mostly through SyncCall on the
 * dispatcher, advances the clock to just short of the due time, then over it, and compares a count
 * kept by the timer or its callback. Two parameterized suites run one body over many ways to arm
 * or change a timer. Other tests use real threads and promises to force an order between an expiry
 * and a change, stop or destruction.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "DispatcherFixture.h"
#include "zor/base/DispatcherTimer.h"
#include "zor/base/Timer.h"

namespace zor::base {
namespace {

using namespace std::chrono_literals;
using net::test::DispatcherFixture;

// Counts its expiries and where they ran; `onExpired` runs inside each.
class RecordingTimer : public DispatcherTimer {
public:
    explicit RecordingTimer(Dispatcher& dispatcher, std::function<void()> onExpired = {})
        : DispatcherTimer(dispatcher), m_onExpired(std::move(onExpired)) {}
    // Shutdown is called here, while m_onExpired and this class's OnExpired still exist. By the
    // time a base destructor runs, both are gone, and an expiry arriving then would have nothing
    // valid to call.
    ~RecordingTimer() override { Shutdown(); }

    int Count() const { return m_count.load(); }
    bool RanOnDispatcher() const { return m_ranOnDispatcher.load(); }

protected:
    // The count and the thread check are stored before the callback runs, and nothing follows the
    // callback. One test deletes the timer from inside it, so no member may be touched after that
    // call.
    void OnExpired() override {
        ++m_count;
        m_ranOnDispatcher =
            Dispatcher::GetCurrentDispatcher() == &GetDispatcher() && GetDispatcher().IsOwnThread();
        if (m_onExpired) {
            m_onExpired();
        }
    }

private:
    std::function<void()> m_onExpired;
    // Atomic because the dispatcher's thread writes it while the test thread reads it through
    // Count().
    std::atomic<int> m_count{0};
    std::atomic<bool> m_ranOnDispatcher{false};
};

NtpTime Seconds(double value) {
    NtpTime time;
    time.SetTimeSeconds(value);
    return time;
}

// The process clock `from_now` ahead, as NtpTime.
NtpTime NtpFromNow(std::chrono::nanoseconds from_now) {
    NtpTime time;
    time.set_time(MonotonicNow() + from_now);
    return time;
}

using TimerTest = DispatcherFixture;

TEST_F(TimerTest, OneShotFiresOnceOnItsDispatcherWhenDueAndNeverEarly) {
    RecordingTimer timer(*m_dispatcher);
    m_dispatcher->SyncCall([&] { timer.Start(100); });
    EXPECT_TRUE(timer.is_started());
    // 99 ms plus 1 ms makes exactly the 100 ms armed above, so firing early and firing late both
    // fail. The timer counts as started until it expires.
    Advance(99ms);
    EXPECT_EQ(timer.Count(), 0);
    EXPECT_TRUE(timer.is_started());
    Advance(1ms);
    EXPECT_EQ(timer.Count(), 1);
    EXPECT_TRUE(timer.RanOnDispatcher());
    EXPECT_FALSE(timer.is_started());
    Advance(10s);
    EXPECT_EQ(timer.Count(), 1);
}

struct ArmCase {
    const char* name;
    // Runs on the dispatcher when the test body starts, so a clock reading inside it is taken then
    // and not when the parameter list is built.
    std::function<void(Timer&)> arm;
    std::chrono::nanoseconds notYet;  // not fired this far on (negative: skip)
    std::chrono::nanoseconds due;     // fired this far on
    // Lets GoogleTest show the case by name in its messages instead of dumping the bytes of the
    // struct.
    friend void PrintTo(const ArmCase& c, std::ostream* out) { *out << c.name; }
};

class TimerArmingTest : public DispatcherFixture, public ::testing::WithParamInterface<ArmCase> {};

TEST_P(TimerArmingTest, ExpiresAtTheChosenTime) {
    RecordingTimer timer(*m_dispatcher);
    m_dispatcher->SyncCall([&] { GetParam().arm(timer); });
    if (GetParam().notYet >= 0ns) {
        Advance(GetParam().notYet);
        EXPECT_EQ(timer.Count(), 0);
    }
    // Moves the rest of the way to `due`. For 250 ms with notYet at 249999 us this is 1 us; for a
    // skipped check (-1 ns) the maximum is 0 and the whole of `due` is advanced.
    Advance(GetParam().due - std::max(GetParam().notYet, 0ns));
    EXPECT_EQ(timer.Count(), 1);
    // Going well past the due time a second time shows that none of these ways to arm makes the
    // timer repeat.
    Advance(GetParam().due + 1h);
    EXPECT_EQ(timer.Count(), 1);
}

// Most pairs bracket the due time closely, such as 1499 us and 1500 us. The NtpTime point of 3 s
// gets 1 ms on either side. 5000 s is 5,000,000,000 us, more than an unsigned 32-bit count can
// hold, so a narrow conversion would show. Zero, negative and past times are all expected to fire
// without the clock moving. The names become test names, so they must be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Arming, TimerArmingTest,
    ::testing::Values(
        ArmCase{"StartMilliseconds", [](Timer& t) { t.Start(250u); }, 249999us, 250ms},
        ArmCase{"StartZeroMilliseconds", [](Timer& t) { t.Start(0u); }, -1ns, 0ns},
        ArmCase{"StartNtpInterval", [](Timer& t) { t.Start(Seconds(1.5)); }, 1499999us, 1500ms},
        ArmCase{"StartNtpFiveThousandSeconds", [](Timer& t) { t.Start(NtpTime(5000, 0)); },
                4999999ms, 5000s},
        ArmCase{"StartNtpZero", [](Timer& t) { t.Start(NtpTime::ZERO_TIME); }, -1ns, 0ns},
        ArmCase{"StartNtpNegative", [](Timer& t) { t.Start(Seconds(-2.5)); }, -1ns, 0ns},
        ArmCase{"ExpireAtNtpPoint", [](Timer& t) { t.ExpireAt(NtpFromNow(3s)); }, 2999ms, 3001ms},
        ArmCase{"ExpireAtPastNtpPoint", [](Timer& t) { t.ExpireAt(NtpFromNow(-3s)); }, -1ns, 0ns},
        ArmCase{"ExpiresFromNowNanoseconds",
                [](Timer& t) { t.expires_from_now(std::chrono::nanoseconds(1500us)); }, 1499us,
                1500us},
        ArmCase{"ExpiresFromNowNegativeNanoseconds",
                [](Timer& t) { t.expires_from_now(std::chrono::nanoseconds(-5)); }, -1ns, 0ns},
        ArmCase{"ExpiresFromNowMilliseconds", [](Timer& t) { t.expires_from_now(2000ull); }, 1999ms,
                2000ms},
        ArmCase{"ExpiresFromNowMicro", [](Timer& t) { t.expires_from_now_micro(700); }, 699us,
                700us},
        ArmCase{"ExpiresAt", [](Timer& t) { t.expires_at(Timer::clock::now() + 2s); }, 1999ms, 2s},
        ArmCase{"ExpiresAtPast", [](Timer& t) { t.expires_at(Timer::clock::now() - 2s); }, -1ns,
                0ns},
        ArmCase{"ExpiresNow", [](Timer& t) { t.expires_now(); }, -1ns, 0ns}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimerTest, StopBeforeExpiryMeansNoOnTime) {
    RecordingTimer timer(*m_dispatcher);
    m_dispatcher->SyncCall([&] { timer.Start(100); });
    Advance(50ms);
    // Called from the test thread, unlike the arming, and in effect at once: is_started() is
    // checked straight afterwards.
    timer.Stop();
    EXPECT_FALSE(timer.is_started());
    Advance(1s);
    EXPECT_EQ(timer.Count(), 0);
    // It can be armed again afterwards.
    m_dispatcher->SyncCall([&] { timer.Start(10); });
    Advance(10ms);
    EXPECT_EQ(timer.Count(), 1);
}

TEST_F(TimerTest, ReArmingReplacesTheEarlierArming) {
    RecordingTimer timer(*m_dispatcher);
    const Timer::time_point start = Timer::clock::now();
    m_dispatcher->SyncCall([&] { timer.Start(100); });
    Advance(50ms);
    m_dispatcher->SyncCall([&] { timer.Start(200); });
    // The second arming counts from the moment it is made, 50 ms in, so the expiry is 50 + 200 =
    // 250 ms after `start`. The first arming's 100 ms point passes without a call.
    EXPECT_EQ(timer.get_expiration_time(), start + 250ms);
    Advance(199ms);  // 249 ms after the first arming
    EXPECT_EQ(timer.Count(), 0);
    Advance(1ms);
    EXPECT_EQ(timer.Count(), 1);
    Advance(1s);
    EXPECT_EQ(timer.Count(), 1);
}

// A timer armed earlier than the one under test runs first in the same turn
// of the loop; from inside it another thread changes the timer under test,
// whose expiry is then already queued. That stale expiry must not call OnTime.
struct StaleCase {
    const char* name;
    std::function<void(Timer&)> change;
    int firesLater;  // OnTime calls after another second
    friend void PrintTo(const StaleCase& c, std::ostream* out) { *out << c.name; }
};

class TimerStaleTest : public DispatcherFixture, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(TimerStaleTest, ChangeFromAnotherThreadWinsOverAQueuedExpiry) {
    RecordingTimer underTest(*m_dispatcher);
    std::promise<void> entered;
    std::promise<void> changed;
    // Holds the dispatcher's thread inside this expiry until the other thread has made its change.
    // The two promises fix the order: entered, changed, then return to the loop.
    RecordingTimer first(*m_dispatcher, [&] {
        entered.set_value();
        changed.get_future().wait();
    });
    // The 5 ms timer is due before the 10 ms one, so its callback runs first when a single advance
    // makes both due.
    m_dispatcher->SyncCall([&] {
        first.Start(5);
        underTest.Start(10);
    });

    std::thread other([&] {
        entered.get_future().wait();
        GetParam().change(underTest);
        changed.set_value();
    });
    Advance(10ms);  // both due in one turn
    other.join();
    EXPECT_EQ(first.Count(), 1);
    EXPECT_EQ(underTest.Count(), 0);
    Advance(1s);
    // A re-arming made at 10 ms for 500 ms later is due at 510 ms and has fired once by 1010 ms.
    // After a stop the count stays 0.
    EXPECT_EQ(underTest.Count(), GetParam().firesLater);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TimerStaleTest,
    ::testing::Values(StaleCase{"ReArmLater", [](Timer& t) { t.expires_from_now(500ull); }, 1},
                      StaleCase{"ReArmLaterNtp", [](Timer& t) { t.ExpireAt(NtpFromNow(500ms)); },
                                1},
                      StaleCase{"Stop", [](Timer& t) { t.Stop(); }, 0},
                      StaleCase{"stop", [](Timer& t) { t.stop(); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimerTest, PeriodicTimerRepeatsWithItsPeriodUntilDestroyed) {
    std::atomic<int> count{0};
    auto tick = [&] { ++count; };
    auto timer =
        std::make_unique<function_timer<decltype(tick), periodic_timer>>(*m_dispatcher, 10ms, tick);
    // The first expiry is armed by hand, one period ahead, which puts the ticks at 10, 20, 30, 40
    // and 50 ms.
    timer->expires_from_now(timer->get_period());
    for (int i = 1; i <= 5; ++i) {
        Advance(9ms);
        EXPECT_EQ(count.load(), i - 1);
        Advance(1ms);
        EXPECT_EQ(count.load(), i);
    }
    timer.reset();
    Advance(1s);
    EXPECT_EQ(count.load(), 5);
}

TEST_F(TimerTest, PeriodicTimerWithZeroPeriodExpiresAtEveryTurn) {
    std::atomic<int> count{0};
    std::promise<void> many;
    auto tick = [&] {
        // Compares for equality because a promise accepts one value: ticks go on after the
        // hundredth, and a second set_value would throw.
        if (++count == 100) {
            many.set_value();
        }
    };
    auto timer =
        std::make_unique<function_timer<decltype(tick), periodic_timer>>(*m_dispatcher, 0ns, tick);
    timer->expires_now();
    many.get_future().wait();  // without the clock moving
    timer.reset();             // from another thread: waits for a running tick
    // Read once reset() has returned. If a tick were still queued or running, Settle() would let
    // it raise the count above this value.
    const int after = count.load();
    Settle();
    EXPECT_EQ(count.load(), after);
}

TEST_F(TimerTest, FunctionAndMemberFunctionTimersCallTheirTarget) {
    struct Target {
        int calls = 0;
        void Hit() { ++calls; }
    } target;
    int functionCalls = 0;
    auto function = [&] { return ++functionCalls; };  // result ignored
    function_timer<decltype(function)> functionTimer(*m_dispatcher, function);
    // The method is a template argument and the object is passed by pointer, so the object has to
    // outlive the timer. Declaring `target` first ensures that, as locals are destroyed in reverse
    // order.
    MemberFunctionTimer<Target, &Target::Hit> memberTimer(*m_dispatcher, &target);
    m_dispatcher->SyncCall([&] {
        functionTimer.Start(1);
        memberTimer.Start(2);
    });
    Advance(2ms);
    EXPECT_EQ(functionCalls, 1);
    EXPECT_EQ(target.calls, 1);
}

TEST_F(TimerTest, DestructionOnAnotherThreadWaitsForARunningOnTime) {
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> destroyed{false};
    // Starts as true so that the test also fails if the callback never gets as far as storing its
    // result.
    std::atomic<bool> destroyedWhileRunning{true};
    auto* timer = new RecordingTimer(*m_dispatcher, [&] {
        entered.set_value();
        release.get_future().wait();
        // Give a destructor that does not wait the time to finish.
        std::this_thread::sleep_for(20ms);
        destroyedWhileRunning = destroyed.load();
    });
    timer->expires_now();
    entered.get_future().wait();
    std::thread destroyer([&] {
        delete timer;
        destroyed = true;
    });
    release.set_value();
    destroyer.join();
    EXPECT_FALSE(destroyedWhileRunning.load());
}

TEST_F(TimerTest, DestructionInsideItsOwnOnTimeReturnsAtOnce) {
    std::atomic<int> count{0};
    // Declared before the timer is made because the callback captures this variable by reference
    // and reads it when it fires.
    RecordingTimer* timer = nullptr;
    timer = new RecordingTimer(*m_dispatcher, [&] {
        ++count;
        delete timer;  // on the loop's thread: must not wait for itself
    });
    m_dispatcher->SyncCall([&] { timer->Start(10); });
    Advance(10ms);
    EXPECT_EQ(count.load(), 1);
    Advance(1s);
    EXPECT_EQ(count.load(), 1);
}

TEST_F(TimerTest, ArmingFromManyThreadsFiresOnceForTheLastArming) {
    RecordingTimer timer(*m_dispatcher);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // With this argument type the value counts milliseconds, so the threads arm for
                // 1000 to 1003 ms. The last round, i = 499, is no multiple of 7, so each thread
                // ends on an arming and not on a stop.
                timer.expires_from_now(static_cast<unsigned long long>(1000 + t));
                if (i % 7 == 0) {
                    timer.stop();
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Replaces whatever arming the threads left behind. A leftover one would fire at about 1000 ms
    // and be caught by the 10 s advance below.
    m_dispatcher->SyncCall([&] { timer.Start(50); });
    Advance(49ms);
    EXPECT_EQ(timer.Count(), 0);
    Advance(1ms);
    EXPECT_EQ(timer.Count(), 1);
    Advance(10s);
    EXPECT_EQ(timer.Count(), 1);
}

// Uses a bare io_context without a dispatcher. run_one() blocks until one handler has run on the
// calling thread, so a plain int is enough for the count.
TEST(TimerOnPlainLoopTest, OnTimeRunsOnTheThreadRunningTheLoop) {
    boost::asio::io_context loop;
    int calls = 0;
    auto count = [&] { ++calls; };
    function_timer<decltype(count)> timer(loop, count);
    timer.expires_now();
    loop.run_one();
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zor::base
