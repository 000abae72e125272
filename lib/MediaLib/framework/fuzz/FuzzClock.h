#pragma once

// A clock the fuzz input moves by hand, installed once for the process, so
// timeouts and staleness happen only when the input says so.

#include "zor/base/Clock.h"

namespace zor::medialib::fuzz {

class FuzzClock final : public zor::base::Clock {
public:
    duration Now() const noexcept override { return now; }
    bool IsSimulated() const noexcept override { return true; }
    duration now{1'000'000'000};
};

// Never destroyed: media code may read the clock until the process ends.
inline FuzzClock& TheClock() {
    static FuzzClock* clock = [] {
        auto* c = new FuzzClock;
        zor::base::SetClockForTest(c);
        return c;
    }();
    return *clock;
}

}  // namespace zor::medialib::fuzz
