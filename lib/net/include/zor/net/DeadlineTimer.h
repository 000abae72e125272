#pragma once

// Asio timers on the engine clock. Every asio timer of the engine is a
// DeadlineTimer, so that a simulated clock drives it; a std::chrono::steady_clock
// timer would wait real time.
//
// How a simulated clock drives the event loops:
// - The reactor of an io_context sleeps until its earliest timer is due, for a
//   duration the wait traits below compute. Under the real clock that is the
//   time left. Under a simulated clock real time says nothing, so the reactor
//   is told to sleep long and is woken instead: every dispatcher observes the
//   clock (zor::base::Clock::Observer) and, when it moves, arms an already due
//   "kick" timer on its loop, which makes the reactor take its due timers at
//   once (see IOChannelDispatcher).
// - Whether a timer is due is always decided by comparing its expiry with
//   EngineClock::now(), so a timer never fires before the clock reaches it.

#include <boost/asio/basic_waitable_timer.hpp>

#include "zor/net/EngineClock.h"

namespace zor::net {

struct EngineClockWaitTraits {
    // The longest real sleep of a reactor under a simulated clock; observers
    // wake it sooner when the clock moves.
    static constexpr std::chrono::minutes kSimulatedSleep{5};

    static EngineClock::duration to_wait_duration(const EngineClock::duration& d) {
        if (d <= EngineClock::duration::zero()) {
            return EngineClock::duration::zero();
        }
        if (zor::base::GetClock().IsSimulated()) {
            return kSimulatedSleep;
        }
        return d;
    }

    static EngineClock::duration to_wait_duration(const EngineClock::time_point& t) {
        const EngineClock::time_point now = EngineClock::now();
        if (t <= now) {
            return EngineClock::duration::zero();
        }
        return to_wait_duration(t - now);
    }
};

using DeadlineTimer = boost::asio::basic_waitable_timer<EngineClock, EngineClockWaitTraits>;

}  // namespace zor::net
