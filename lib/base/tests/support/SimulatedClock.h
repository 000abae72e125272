#pragma once

#include <atomic>

#include "zor/base/Clock.h"

namespace zor::base::test {

// A clock that moves only when the test says so. Installing it replaces the
// process clock for the lifetime of the object.
class SimulatedClock final : public Clock {
public:
    explicit SimulatedClock(duration start = std::chrono::hours(1));
    ~SimulatedClock() override;

    duration Now() const noexcept override { return duration(m_now.load()); }
    bool IsSimulated() const noexcept override { return true; }

    // Moves the clock forward and wakes every observer.
    void Advance(duration by);

private:
    std::atomic<duration::rep> m_now;
};

}  // namespace zor::base::test
