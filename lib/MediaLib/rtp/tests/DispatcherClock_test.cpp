/*
 * Tests the dispatcher clock, its lazy variant and the clock balancer on simulated time. A test
 * moves the time and then makes an empty synchronous call on the clock's thread, so the ticks that
 * fell due have run before anything is checked. That call also orders the recorder's writes on the
 * clock thread before the test's reads. Recorders subscribed by plain pointer must be unsubscribed
 * before they go out of scope while the clock lives on.
 */
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/shared_media_clock_balancer.h"

#include "zor/net/IOChannelDispatcher.h"

#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using zor::net::EngineClock;

// Records the time point of every tick it sees (on the clock thread) and runs
// an optional action inside the tick.
class Recorder : public media_clock_listener {
public:
    void on_media_clock_event(media_clock_time_point tick) override {
        // Recorded before the action runs, so a listener that removes itself or disables the clock
        // still shows the tick in which it did so.
        ticks.push_back(tick);
        if (action) {
            action(tick);
        }
    }
    std::vector<media_clock_time_point> ticks;
    std::function<void(media_clock_time_point)> action;
};

media_clock_time_point Now() {
    return media_clock_time_point(EngineClock::now().time_since_epoch());
}

class DispatcherClockTest : public ::testing::Test {
protected:
    // Installed before any clock thread exists.
    zor::base::test::SimulatedClock m_sim;
    // Declared after m_sim, so the clock is built under simulated time and destroyed before it.
    // m_start follows for the same reason: it must be read from the simulated clock.
    std::shared_ptr<DispatcherClock> m_clock =
        std::make_shared<DispatcherClock>(zor::base::Thread::Normal, "clocktest");
    media_clock_time_point m_start = Now();

    // Lets queued work on the clock thread run.
    static void Settle(MediaClock& clock) {
        clock.GetDispatcher()->SyncCall([] {});
    }
    // Moves the simulated time and lets the clock run every tick that fell due.
    void Advance(std::chrono::nanoseconds by, MediaClock& clock) {
        m_sim.Advance(by);
        clock.GetDispatcher()->SyncCall([] {});
    }
    void Advance(std::chrono::nanoseconds by) { Advance(by, *m_clock); }
    // Offsets of the recorded ticks from the start, in ms.
    std::vector<long> Offsets(const Recorder& r) const {
        std::vector<long> out;
        for (auto t : r.ticks) {
            // The division cuts off fractions of a millisecond, so exact spacing has to be checked
            // on the raw ticks.
            out.push_back(static_cast<long>((t - m_start) / 1ms));
        }
        return out;
    }
    void Step(int count, std::chrono::nanoseconds by) {
        for (int i = 0; i < count; ++i) {
            Advance(by);
        }
    }
};

// Subscribing alone must not start the clock, even over ten default intervals.
TEST_F(DispatcherClockTest, NeverEnabledNeverTicks) {
    Recorder r;
    m_clock->Subscribe(&r);
    Step(10, 15ms);
    EXPECT_TRUE(r.ticks.empty());
    m_clock->Unsubscribe(&r);
}

// The first tick comes one interval after Enable, not at once: nothing at 14 ms, then a tick at 15
// ms. After Disable, three more intervals leave the count at four.
TEST_F(DispatcherClockTest, TicksOnAFixedGridOfTheInterval) {
    Recorder r;
    m_clock->Subscribe(&r);
    m_clock->Enable();
    Advance(14ms);
    EXPECT_TRUE(r.ticks.empty());
    Advance(1ms);
    Step(3, 15ms);
    EXPECT_EQ(Offsets(r), (std::vector<long>{15, 30, 45, 60}));
    // The time given is the scheduled one, to the nanosecond.
    EXPECT_EQ(r.ticks[1] - r.ticks[0], 15ms);
    m_clock->Disable();
    Step(3, 15ms);
    EXPECT_EQ(r.ticks.size(), 4u);
    m_clock->Unsubscribe(&r);
}

// The second Enable at 10 ms replaces the pending tick at 15 ms with one at 10 + 15 = 25 ms, and
// the old one must not fire as well.
TEST_F(DispatcherClockTest, SecondEnableRearmsOneIntervalLater) {
    Recorder r;
    m_clock->Subscribe(&r);
    m_clock->Enable();
    Advance(10ms);
    m_clock->Enable();
    Advance(5ms);
    EXPECT_TRUE(r.ticks.empty());
    Advance(10ms);
    EXPECT_EQ(Offsets(r), (std::vector<long>{25}));
    m_clock->Disable();
    m_clock->Unsubscribe(&r);
}

struct OverrunCase {
    std::chrono::milliseconds interval;
    std::chrono::milliseconds work;   // how long the first tick's listener takes
    std::chrono::milliseconds rearm;  // expected gap after the late tick ends
};

class DispatcherClockOverrun : public DispatcherClockTest,
                               public ::testing::WithParamInterface<OverrunCase> {};

// Checks what follows a tick whose listener used up the interval or nearly so. With 15 ms and 20
// ms of work, the tick at 15 ends at 35, the next comes at 38 and the one after at 53. With 13 ms
// of work it ends at 28, too close to the grid point at 30, so the next tick is at 31.
TEST_P(DispatcherClockOverrun, LateTickRestartsTheGrid) {
    const OverrunCase c = GetParam();
    Recorder r;
    bool first = true;
    r.action = [&](media_clock_time_point) {
        if (first) {
            first = false;
            m_sim.Advance(c.work);  // the listener's work, on the clock's thread
        }
    };
    m_clock->set_interval(c.interval);
    m_clock->Subscribe(&r);
    m_clock->Enable();
    // When this returns, the simulated time is already at the end of the late tick, because the
    // listener moved it further. The next steps therefore count from lateEnd.
    Advance(c.interval);
    ASSERT_EQ(r.ticks.size(), 1u);
    const media_clock_time_point lateEnd = r.ticks[0] + c.work;
    Advance(c.rearm - 1ms);
    EXPECT_EQ(r.ticks.size(), 1u);
    Advance(1ms);
    ASSERT_EQ(r.ticks.size(), 2u);
    EXPECT_EQ(r.ticks[1], lateEnd + c.rearm);
    // The grid then runs from the restarted tick.
    Advance(c.interval);
    ASSERT_EQ(r.ticks.size(), 3u);
    EXPECT_EQ(r.ticks[2], r.ticks[1] + c.interval);
    m_clock->Disable();
    m_clock->Unsubscribe(&r);
}

INSTANTIATE_TEST_SUITE_P(Cases, DispatcherClockOverrun,
                         ::testing::Values(OverrunCase{15ms, 20ms, 3ms},
                                           // the next grid point is 2 ms away: closer than 3 ms
                                           OverrunCase{15ms, 13ms, 3ms},
                                           OverrunCase{2ms, 5ms, 2ms}));

// The counterpart to the overrun cases: the first tick ends at 15 + 11 = 26 ms, 4 ms before the
// grid point, so the second tick still falls on 30 ms.
TEST_F(DispatcherClockTest, NextGridPointFarEnoughIsKept) {
    Recorder r;
    bool first = true;
    r.action = [&](media_clock_time_point) {
        if (first) {
            first = false;
            m_sim.Advance(11ms);  // 4 ms left to the grid point: kept
        }
    };
    m_clock->Subscribe(&r);
    m_clock->Enable();
    Advance(15ms);
    Advance(4ms);
    EXPECT_EQ(Offsets(r), (std::vector<long>{15, 30}));
    m_clock->Disable();
    m_clock->Unsubscribe(&r);
}

TEST_F(DispatcherClockTest, IntervalSetFromAnotherThreadWhileTickingTakesEffectOnTheClockThread) {
    Recorder r;
    m_clock->Subscribe(&r);
    m_clock->Enable();
    Step(2, 15ms);
    // A session update changes the interval on its own thread while ticks run.
    std::thread other([this] { m_clock->set_interval(20ms); });
    Step(1, 15ms);
    other.join();
    // 200 ms in 5 ms steps leave time for several 20 ms ticks, so the last two gaps must show the
    // new interval whenever it took effect.
    Step(40, 5ms);
    ASSERT_GE(r.ticks.size(), 5u);
    const auto n = r.ticks.size();
    EXPECT_EQ(r.ticks[n - 1] - r.ticks[n - 2], 20ms);
    EXPECT_EQ(r.ticks[n - 2] - r.ticks[n - 3], 20ms);
    m_clock->Disable();
    m_clock->Unsubscribe(&r);
}

// Reads the interval from the test thread and from the clock's own thread; both must see the value
// just set.
TEST_F(DispatcherClockTest, TellsItsIntervalOnAnyThread) {
    EXPECT_EQ(m_clock->get_interval(), DispatcherClock::kDefaultInterval);
    m_clock->set_interval(20ms);
    EXPECT_EQ(m_clock->get_interval(), 20ms);
    EXPECT_EQ(m_clock->GetDispatcher()->SyncCall([this] { return m_clock->get_interval(); }), 20ms);
}

// The same listener is subscribed once as a shared pointer and once as a plain one. Each entry is
// called, so one tick records twice, and a single Unsubscribe has to remove both.
TEST_F(DispatcherClockTest, DuplicateSubscriptionsAreCalledAndRemovedTogether) {
    auto r = std::make_shared<Recorder>();
    m_clock->Subscribe(r);
    m_clock->Subscribe(r.get());
    m_clock->Enable();
    Advance(15ms);
    EXPECT_EQ(r->ticks.size(), 2u);
    // Removing by plain pointer removes the shared entry too.
    m_clock->Unsubscribe(r.get());
    Advance(15ms);
    EXPECT_EQ(r->ticks.size(), 2u);
    m_clock->Disable();
}

// The list is changed while the clock walks it. In the first tick adder appends a listener, self
// removes itself, and both after and the new listener still run. In the second tick just adder,
// after and added are left.
TEST_F(DispatcherClockTest, ListenersChangeTheListDuringATick) {
    Recorder added;
    Recorder self;
    Recorder after;
    Recorder adder;
    // Without this flag, adder would subscribe the same listener again at each tick and the counts
    // for added would grow.
    bool once = true;
    adder.action = [&](media_clock_time_point) {
        if (once) {
            once = false;
            m_clock->Subscribe(&added);
        }
    };
    self.action = [&](media_clock_time_point) { m_clock->Unsubscribe(&self); };
    m_clock->Subscribe(&adder);
    m_clock->Subscribe(&self);
    m_clock->Subscribe(&after);
    m_clock->Enable();
    Advance(15ms);
    // The appended listener ran in the same tick; the one after the
    // self-removing listener was not skipped.
    EXPECT_EQ(added.ticks.size(), 1u);
    EXPECT_EQ(self.ticks.size(), 1u);
    EXPECT_EQ(after.ticks.size(), 1u);
    Advance(15ms);
    EXPECT_EQ(self.ticks.size(), 1u);
    EXPECT_EQ(after.ticks.size(), 2u);
    EXPECT_EQ(added.ticks.size(), 2u);
    m_clock->Disable();
    m_clock->Unsubscribe(&adder);
    m_clock->Unsubscribe(&after);
    m_clock->Unsubscribe(&added);
}

// Removing an entry in front of the current one shifts those behind it, and last must still get
// its turn. first has already run by then, so it keeps one tick. In the second tick the remover
// asks again for a listener that is gone, which must do no harm.
TEST_F(DispatcherClockTest, ListenerRemovingAnEarlierOneDoesNotSkipTheNext) {
    Recorder first;
    Recorder remover;
    Recorder last;
    remover.action = [&](media_clock_time_point) { m_clock->Unsubscribe(&first); };
    m_clock->Subscribe(&first);
    m_clock->Subscribe(&remover);
    m_clock->Subscribe(&last);
    m_clock->Enable();
    Advance(15ms);
    Advance(15ms);
    EXPECT_EQ(first.ticks.size(), 1u);
    EXPECT_EQ(remover.ticks.size(), 2u);
    EXPECT_EQ(last.ticks.size(), 2u);
    m_clock->Disable();
    m_clock->Unsubscribe(&remover);
    m_clock->Unsubscribe(&last);
}

// Disable from inside a tick must also prevent the next tick from being armed: four intervals pass
// and one tick is recorded.
TEST_F(DispatcherClockTest, ListenerMayDisableTheClock) {
    Recorder r;
    r.action = [&](media_clock_time_point) { m_clock->Disable(); };
    m_clock->Subscribe(&r);
    m_clock->Enable();
    Step(4, 15ms);
    EXPECT_EQ(r.ticks.size(), 1u);
    m_clock->Unsubscribe(&r);
}

TEST_F(DispatcherClockTest, DelayedCallsRunOnTheClockThread) {
    Recorder r;
    m_clock->Subscribe(&r);
    m_clock->DelayEnable();
    // Needed before time moves: if Enable ran after the Advance, the 15 ms would be counted from
    // the later time and the tick would not be there yet.
    Settle(*m_clock);  // the queued Enable has run
    Advance(15ms);
    EXPECT_EQ(r.ticks.size(), 1u);
    m_clock->DelayDisable();
    Settle(*m_clock);
    Step(2, 15ms);
    EXPECT_EQ(r.ticks.size(), 1u);

    std::thread::id ranOn;
    m_clock->post_to_media_clock_thread([&] { ranOn = std::this_thread::get_id(); });
    // Besides fetching the thread id, this call waits for the one posted before it, so ranOn is
    // set and may be read afterwards.
    std::thread::id clockThread =
        m_clock->GetDispatcher()->SyncCall([] { return std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, clockThread);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    m_clock->Unsubscribe(&r);
}

// The delayed calls take shared ownership of the clock, which an object on the stack cannot give,
// so they throw instead of queuing a call that could outlive it.
TEST_F(DispatcherClockTest, DelayEnableNeedsSharedOwnership) {
    DispatcherClock plain(zor::base::Thread::Normal, "plainclock");
    EXPECT_THROW(plain.DelayEnable(), std::bad_weak_ptr);
    EXPECT_THROW(plain.DelayDisable(), std::bad_weak_ptr);
}

// Tells when the clock that owns it has gone.
class Farewell : public media_clock_listener {
public:
    explicit Farewell(std::promise<void>& gone) : m_gone(gone) {}
    // The test hands its only reference to the clock, so this destructor runs when the clock drops
    // its listeners. The promise is held by reference and must outlive the clock.
    ~Farewell() override { m_gone.set_value(); }
    void on_media_clock_event(media_clock_time_point) override {}

private:
    std::promise<void>& m_gone;
};

// A queued DelayEnable must own the clock until it has run. The loop is held inside a handler, the
// call is queued behind it and the test drops its reference; the clock must still exist. After the
// release the queued call runs and its reference is the last to go.
TEST_F(DispatcherClockTest, DelayedEnableKeepsTheClockAlive) {
    auto clock = std::make_shared<DispatcherClock>(zor::base::Thread::Normal, "shortlived");
    std::promise<void> gone;
    clock->Subscribe(std::make_shared<Farewell>(gone));
    // Hold the loop so the queued call cannot run before the owner lets go.
    std::promise<void> release;
    std::promise<void> entered;
    clock->GetDispatcher()->Post([&] {
        entered.set_value();
        release.get_future().wait();
    });
    // Makes sure that the loop is inside the blocking handler before anything is queued behind it.
    entered.get_future().wait();
    clock->DelayEnable();
    std::weak_ptr<DispatcherClock> weak = clock;
    clock.reset();
    EXPECT_FALSE(weak.expired());
    release.set_value();
    // The queued call ran and dropped the last reference on the clock thread.
    gone.get_future().wait();
    EXPECT_TRUE(weak.expired());
    // That thread reads the simulated clock until it is joined.
    DispatcherClock::WaitForHandedOffThreads();
}

// What a handler on the clock's thread leaves in that thread's
// current-dispatcher slot before the clock's last owner lets go there.
struct SlotCase {
    const char* name;
    bool keepNested;  // a loop bound to the thread is still current
};

class DispatcherClockSlot : public DispatcherClockTest,
                            public ::testing::WithParamInterface<SlotCase> {};

// The last reference is dropped in a handler on the clock's own thread, which cannot join itself,
// so the join has to be handed off. There are no EXPECT lines: the test passes by finishing
// without a hang or crash.
TEST_P(DispatcherClockSlot, LastOwnerOnTheClockThreadHandsTheJoinOffWhateverTheSlotSays) {
    auto clock = std::make_shared<DispatcherClock>(zor::base::Thread::Normal, "slotclock");
    std::promise<void> gone;
    clock->Subscribe(std::make_shared<Farewell>(gone));
    // Fetched first, because the clock pointer is moved into the handler below and is empty
    // afterwards.
    zor::net::IOChannelDispatcher* loop = clock->GetDispatcher();
    loop->Post([clock = std::move(clock), keep = GetParam().keepNested]() mutable {
        auto nested = zor::net::IOChannelDispatcher::CreateSameThread();
        // With keepNested set, the nested loop still exists while the clock is destroyed;
        // otherwise it is gone before that.
        if (!keep) {
            nested.reset();
        }
        clock.reset();
    });
    gone.get_future().wait();
    DispatcherClock::WaitForHandedOffThreads();
}

INSTANTIATE_TEST_SUITE_P(Cases, DispatcherClockSlot,
                         ::testing::Values(SlotCase{"NestedLoopCurrent", true},
                                           SlotCase{"NestedLoopDropped", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LazyCase {
    std::chrono::milliseconds pending;
    std::chrono::milliseconds expectedFirstTick;
};

class LazyClock : public DispatcherClockTest, public ::testing::WithParamInterface<LazyCase> {};

// An interval set before the lazy clock has a thread is remembered and can be read back without
// starting one. The first Subscribe creates the real clock, which must take over the interval and
// the name. The tick is then checked from both sides: none 1 ms early, one exactly on time.
TEST_P(LazyClock, PendingIntervalAppliesAtFirstUse) {
    auto lazy = std::make_shared<LazyDispatcherClock>(zor::base::Thread::Normal, "lazy");
    lazy->set_interval(GetParam().pending);
    // Told without starting the thread.
    EXPECT_EQ(lazy->get_interval(), GetParam().expectedFirstTick);
    EXPECT_FALSE(lazy->IsCreatedForTest());
    Recorder r;
    lazy->Subscribe(&r);
    EXPECT_TRUE(lazy->IsCreatedForTest());
    EXPECT_EQ(lazy->get_interval(), GetParam().expectedFirstTick);
    EXPECT_EQ(lazy->GetDispatcher()->GetName(), "lazy");
    const auto start = Now();
    lazy->Enable();
    Advance(GetParam().expectedFirstTick - 1ms, *lazy);
    EXPECT_TRUE(r.ticks.empty());
    Advance(1ms, *lazy);
    ASSERT_EQ(r.ticks.size(), 1u);
    EXPECT_EQ(r.ticks[0] - start, GetParam().expectedFirstTick);
    lazy->Disable();
    lazy->Unsubscribe(&r);
}

INSTANTIATE_TEST_SUITE_P(Cases, LazyClock,
                         ::testing::Values(LazyCase{5ms, 5ms}, LazyCase{0ms, 15ms}));

// Here the clock already exists when the interval is set, so the value has to reach the running
// clock. The first tick after exactly 7 ms shows that it did.
TEST_F(DispatcherClockTest, LazyClockForwardsIntervalOnceCreated) {
    auto lazy = std::make_shared<LazyDispatcherClock>(zor::base::Thread::Normal, "lazy2");
    Recorder r;
    lazy->Subscribe(&r);
    lazy->set_interval(7ms);
    const auto start = Now();
    lazy->DelayEnable();
    Settle(*lazy);
    Advance(7ms, *lazy);
    ASSERT_EQ(r.ticks.size(), 1u);
    EXPECT_EQ(r.ticks[0] - start, 7ms);
    lazy->Disable();
    lazy->Unsubscribe(&r);
}

std::string ClockName(const std::shared_ptr<MediaClock>& clock) {
    return clock->GetDispatcher()->GetName();
}

// With a limit of 2, a and b fill clock 0 and c starts clock 1. Dropping c leaves the balancer as
// the sole holder of clock 1, so its count restarts and d and e share it. Without the restart d
// would fill it and e would get clock 2.
TEST_F(DispatcherClockTest, BalancerSharesClocksUpToTheLimit) {
    shared_media_clock_balancer balancer(2, zor::base::Thread::AboveNormal, "AudioInbound(3)",
                                         false);
    EXPECT_EQ(balancer.GetName(), "AudioInbound(3)");
    auto a = balancer.get_media_clock();
    auto b = balancer.get_media_clock();
    auto c = balancer.get_media_clock();
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(ClockName(a), "AudioInbound(3)-0");
    EXPECT_EQ(ClockName(c), "AudioInbound(3)-1");
    // The users of the current clock all let it go: its count restarts, so two
    // more users share it.
    c.reset();
    auto d = balancer.get_media_clock();
    auto e = balancer.get_media_clock();
    EXPECT_EQ(d, e);
    EXPECT_EQ(ClockName(d), "AudioInbound(3)-1");
    auto f = balancer.get_media_clock();
    EXPECT_EQ(ClockName(f), "AudioInbound(3)-2");
}

// With a limit of 1 the balancer keeps no clock between calls, so each call makes a new one and
// the number in the name goes up by one.
TEST_F(DispatcherClockTest, BalancerWithOneUserPerClockNeverShares) {
    shared_media_clock_balancer balancer(1, zor::base::Thread::Normal, "Solo", false);
    auto a = balancer.get_media_clock();
    auto b = balancer.get_media_clock();
    auto c = balancer.get_media_clock();
    EXPECT_EQ(ClockName(a), "Solo-0");
    EXPECT_EQ(ClockName(b), "Solo-1");
    EXPECT_EQ(ClockName(c), "Solo-2");
}

// The test does not call Enable: the tick comes from the enable that the balancer queued when it
// made the clock.
TEST_F(DispatcherClockTest, AutoEnabledBalancerClocksTick) {
    shared_media_clock_balancer balancer(16, zor::base::Thread::AboveNormal, "Mix", true);
    auto clock = balancer.get_media_clock();
    Recorder r;
    clock->Subscribe(&r);
    Advance(15ms, *clock);
    EXPECT_EQ(r.ticks.size(), 1u);
    clock->Unsubscribe(&r);
}

}  // namespace
}  // namespace zor::medialib
