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
//
// Observers are process-wide: they hear every advance of a clock and every
// change of the installed clock (SetClockForTest), so a long-lived dispatcher
// follows whichever clock a test installs. Notifications are serialised.
class Clock {
public:
    using duration = std::chrono::nanoseconds;

    class Observer {
    public:
        // Called on the thread that moved or replaced the clock, after the
        // change. May add or remove observers.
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

    static void AddObserver(Observer* observer);
    // Once it returns, the observer is not called any more, also not by a
    // notification running on another thread (it waits for that to end).
    static void RemoveObserver(Observer* observer);

protected:
    // Tells every observer that the time moved.
    static void NotifyAdvanced();
};

// The installed clock; the real one unless a test replaced it.
Clock& GetClock() noexcept;

// GetClock().Now().
inline Clock::duration MonotonicNow() noexcept {
    return GetClock().Now();
}

// Installs a clock for the whole process; nullptr restores the real clock. The
// caller keeps ownership and must restore before destroying it. Observers are
// told of the change.
void SetClockForTest(Clock* clock) noexcept;

}  // namespace zor::base
