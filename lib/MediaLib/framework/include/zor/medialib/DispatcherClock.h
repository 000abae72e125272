#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "zor/base/Thread.h"
#include "zor/medialib/MediaClock.h"
#include "zor/net/EngineClock.h"

namespace zor::medialib {

// A media clock ticking on the event loop of a named thread of its own. All
// clock state is touched only on that thread: the synchronous operations run
// there and make a foreign caller wait; on the clock's thread (inside a tick
// too) they run at once.
class DispatcherClock : public MediaClock {
public:
    using Priority = zor::base::Thread::Priority;
    class IntervalTimer;

    static constexpr std::chrono::nanoseconds kDefaultInterval{15000000};
    // The shortest re-arm after a tick that overran the grid.
    static constexpr std::chrono::nanoseconds kMinimumRearm{3000000};

    // Starts the thread `name` and returns once it runs; the clock is disabled.
    DispatcherClock(Priority priority, std::string name);
    ~DispatcherClock() override;

    void Enable() override;
    void Disable() override;
    // From a foreign thread these queue the call and return; the queued call
    // keeps the clock alive (shared_from_this, so the clock must be owned by
    // a shared pointer).
    void DelayEnable() override;
    void DelayDisable() override;
    void Subscribe(media_clock_listener* listener) override;
    void Unsubscribe(media_clock_listener* listener) override;
    void Subscribe(const std::shared_ptr<media_clock_listener>& listener) override;
    void Unsubscribe(const std::shared_ptr<media_clock_listener>& listener) override;
    zor::net::IOChannelDispatcher* GetDispatcher() override;
    // Takes effect when the timer is next armed.
    void set_interval(std::chrono::nanoseconds interval) override;
    std::chrono::nanoseconds get_interval() override;

    // Returns once every clock thread whose clock was destroyed on that thread
    // has ended (its join is handed to a helper thread): before shutdown, or
    // before a test removes what such a thread still reads.
    static void WaitForHandedOffThreads();

protected:
    // No thread and no timer: only the base of LazyDispatcherClock.
    DispatcherClock();

private:
    friend class IntervalTimer;

    bool OnOwnThread() const;
    void DoEnable();
    void DoDisable();
    // The timer expired for the tick scheduled at `tick`.
    void OnTick(zor::net::EngineClock::time_point tick);

    std::unique_ptr<IntervalTimer> timer;
    std::unique_ptr<zor::net::IOChannelDispatcher> dispatcher;
    std::chrono::nanoseconds interval = kDefaultInterval;
    bool enabled = false;
};

// Creates its DispatcherClock on first use (any operation except
// set_interval), so a clock that is never used costs no thread. The first use
// must not race between threads.
class LazyDispatcherClock : public DispatcherClock {
public:
    LazyDispatcherClock(Priority priority, std::string name);
    ~LazyDispatcherClock() override;

    void Enable() override;
    void Disable() override;
    void DelayEnable() override;
    void DelayDisable() override;
    void Subscribe(media_clock_listener* listener) override;
    void Unsubscribe(media_clock_listener* listener) override;
    void Subscribe(const std::shared_ptr<media_clock_listener>& listener) override;
    void Unsubscribe(const std::shared_ptr<media_clock_listener>& listener) override;
    zor::net::IOChannelDispatcher* GetDispatcher() override;
    // Before first use the value waits; 0 keeps the default.
    void set_interval(std::chrono::nanoseconds interval) override;
    // Before first use, the waiting value (or the default): no thread starts.
    std::chrono::nanoseconds get_interval() override;

    bool IsCreatedForTest() const { return m_inner != nullptr; }

private:
    DispatcherClock& Inner();

    Priority m_priority;
    std::string m_name;
    std::shared_ptr<DispatcherClock> m_inner;
    std::chrono::nanoseconds m_pendingInterval{0};
};

// Disabled before the clock's destruction begins (the balancer's clocks,
// which it enables itself).
class AutoDisableDispatcherClock : public DispatcherClock {
public:
    using DispatcherClock::DispatcherClock;
    ~AutoDisableDispatcherClock() override;
};

}  // namespace zor::medialib
