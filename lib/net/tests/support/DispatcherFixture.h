#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "SimulatedClock.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::net::test {

// A simulated clock and a dispatcher on it. Advance() moves the clock and
// returns once the dispatcher has run every timer that became due.
class DispatcherFixture : public ::testing::Test {
protected:
    zor::base::test::SimulatedClock m_clock;
    std::unique_ptr<IOChannelDispatcher> m_dispatcher =
        IOChannelDispatcher::Create("timers", zor::base::Thread::Normal);

    void Settle() {
        m_dispatcher->SyncCall([] {});
    }
    void Advance(std::chrono::nanoseconds by) {
        m_clock.Advance(by);
        Settle();
    }
};

// Holds a dispatcher inside one handler until released; `first` runs in that
// handler before it blocks.
class Blocker {
public:
    explicit Blocker(IOChannelDispatcher& dispatcher, std::function<void()> first = {});
    ~Blocker() { Release(); }
    void Release();

private:
    std::promise<void> m_entered;
    std::promise<void> m_release;
    bool m_released = false;
};

}  // namespace zor::net::test
