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

// The engine clock's now as a std::chrono::steady_clock time point with the
// same count on the same origin, for the media types that keep steady_clock
// time points. It follows a test's simulated clock like EngineClock::now().
inline std::chrono::steady_clock::time_point SteadyNow() noexcept {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(zor::base::MonotonicNow()));
}

}  // namespace zor::net
