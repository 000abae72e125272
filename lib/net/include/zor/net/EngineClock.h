#pragma once

#include <chrono>

#include "zor/base/Clock.h"

namespace zor::net {

// The process clock (zor/base/Clock.h) as a standard clock type, so the event
// loops and every deadline of the engine read one time source, and a test's
// simulated clock moves all of them. Time points are nanoseconds on the
// clock's own origin; they never step back.
struct EngineClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<EngineClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept { return time_point(zor::base::MonotonicNow()); }
};

}  // namespace zor::net
