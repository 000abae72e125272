#pragma once

#include <algorithm>
#include <boost/asio/basic_waitable_timer.hpp>
#include <chrono>

#include "zor/base/Clock.h"

namespace zor::net::detail {

// The engine's monotonic clock as a chrono clock for asio timers, so that
// tests drive those timers with a simulated clock.
struct EngineClock {
    using duration = base::Clock::duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<EngineClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept { return time_point(base::MonotonicNow()); }
};

// The reactor sleeps for what these return. A simulated clock moves without
// the reactor noticing, so with one it looks again every few milliseconds.
struct EngineClockWaitTraits {
    static EngineClock::duration to_wait_duration(const EngineClock::duration& d) {
        if (base::GetClock().IsSimulated()) {
            return std::min<EngineClock::duration>(d, std::chrono::milliseconds(2));
        }
        return d;
    }
    static EngineClock::duration to_wait_duration(const EngineClock::time_point& t) {
        return to_wait_duration(t - EngineClock::now());
    }
};

using EngineTimer = boost::asio::basic_waitable_timer<EngineClock, EngineClockWaitTraits>;

}  // namespace zor::net::detail
