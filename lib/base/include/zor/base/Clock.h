#pragma once

#include <chrono>

namespace zor::base {

// The one source of monotonic time for timers, dispatchers and NtpTime.
//
// Production code reads GetClock().Now(); tests install a simulated clock with
// SetClockForTest() and move it by hand, so timer-driven code (transactions,
// registration refresh, media clocks) runs without waiting real seconds.
// Code that blocks until a deadline registers an Observer and re-evaluates its
// deadlines in OnClockAdvanced(); with a simulated clock it must not rely on
// real time passing.
class Clock {
public:
    using duration = std::chrono::nanoseconds;

    class Observer {
    public:
        // Called on the thread that moved the clock, after the move.
        virtual void OnClockAdvanced() = 0;

    protected:
        ~Observer() = default;
    };

    virtual ~Clock();

    // Monotonic nanoseconds on an arbitrary origin. The real clock counts time
    // spent in system sleep and never steps back.
    virtual duration Now() const noexcept = 0;

    // True for a clock that moves only when a test advances it.
    virtual bool IsSimulated() const noexcept { return false; }

    void AddObserver(Observer* observer);
    void RemoveObserver(Observer* observer);

protected:
    void NotifyAdvanced();

private:
    struct Observers;
    Observers* m_observers = nullptr;  // created on first AddObserver
};

// The installed clock; the real one unless a test replaced it.
Clock& GetClock() noexcept;

// GetClock().Now().
inline Clock::duration MonotonicNow() noexcept {
    return GetClock().Now();
}

// Installs a clock for the whole process; nullptr restores the real clock. The
// caller keeps ownership and must restore before destroying it.
void SetClockForTest(Clock* clock) noexcept;

}  // namespace zor::base
