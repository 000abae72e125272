/*
 * Adds blocking waits to a dispatcher timer. While the timer is armed a Hold keeps the semaphore
 * taken, so Wait and TryWait get through once it has expired or been stopped. OnTime runs
 * OnExpired under the timer's lock, records an exception it throws, and then frees the semaphore
 * unless the timer was re-armed. Waiters rethrow the recorded failure, which lasts until the next
 * Start.
 */
#include "zor/base/WaitableTimer.h"

#include <exception>
#include <string>

#include "zor/base/Clock.h"
#include "zor/base/ThreadException.h"

namespace zor::base {

namespace {

// An engine exception that owns its text: what a standard or unknown failure
// of OnExpired is recorded as.
class WaitableTimerFailure : public Exception {
public:
    explicit WaitableTimerFailure(std::string text)
        : Exception("", 0), m_text(std::make_shared<const std::string>(std::move(text))) {}

    const char* GetDescription() const override { return m_text->c_str(); }
    Exception* Clone() const override { return new WaitableTimerFailure(*this); }
    [[noreturn]] void Throw() const override { throw WaitableTimerFailure(*this); }

private:
    // Shared, so copies made by Clone and Throw keep the same text alive without duplicating it.
    std::shared_ptr<const std::string> m_text;
};

}  // namespace

// Owns the semaphore for as long as it exists, and gives it back only if the wait for it
// succeeded.
class WaitableTimer::Hold {
public:
    explicit Hold(BinarySemaphore& semaphore) : m_semaphore(semaphore), m_taken(semaphore.Wait()) {}
    ~Hold() {
        if (m_taken) {
            m_semaphore.Unlock();
        }
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    BinarySemaphore& m_semaphore;
    const bool m_taken;
};

// The timer's lock for one operation.
class WaitableTimerLock {
public:
    explicit WaitableTimerLock(MutexSemaphore& lock) : m_lock(lock) {
        if (!m_lock.Wait()) {
            throw ThreadException("Mutex lock failed", -1);
        }
    }
    ~WaitableTimerLock() { m_lock.Unlock(); }
    WaitableTimerLock(const WaitableTimerLock&) = delete;
    WaitableTimerLock& operator=(const WaitableTimerLock&) = delete;

private:
    MutexSemaphore& m_lock;
};

WaitableTimer::WaitableTimer(Dispatcher& dispatcher) : DispatcherTimer(dispatcher) {}

WaitableTimer::~WaitableTimer() {
    try {
        {
            WaitableTimerLock lock(m_lock);
            m_hold.reset();
            m_expiringHold.reset();
            m_armed = false;
        }
        // Called with m_lock free: Shutdown may wait for an OnTime in progress, which itself needs
        // that lock.
        Shutdown();
        // An OnTime that ran meanwhile may have put its hold back.
        WaitableTimerLock lock(m_lock);
        m_hold.reset();
        m_expiringHold.reset();
    } catch (const Exception&) {
        Shutdown();
    }
}

void WaitableTimer::Start(const NtpTime& interval) {
    WaitableTimerLock lock(m_lock);
    m_failure.reset();
    if (!m_armed) {
        // Any old hold must go before the new one is built, or the new one would wait for a
        // semaphore this timer holds itself.
        m_hold.reset();
        m_hold = std::make_unique<Hold>(m_semaphore);
        m_armed = true;
    }
    Timer::Start(interval);
}

void WaitableTimer::Start(unsigned milliseconds) {
    NtpTime interval;
    // 2500 ms becomes 2 s and 500000 microseconds.
    interval.SetTimeMicroseconds(milliseconds / 1000, (milliseconds % 1000) * 1000);
    Start(interval);
}

void WaitableTimer::ExpireAt(const NtpTime& point) {
    NtpTime now;
    now.set_time(MonotonicNow());
    // A point already past gives a negative interval, which Timer::Start turns into no delay.
    Start(point - now);
}

void WaitableTimer::Stop() {
    WaitableTimerLock lock(m_lock);
    stop();
    m_hold.reset();
    m_expiringHold.reset();
    m_armed = false;
}

void WaitableTimer::OnTime() {
    WaitableTimerLock lock(m_lock);
    // Kept apart from m_hold so that a Stop followed by Start inside OnExpired can install a fresh
    // hold. No hold here means the timer was stopped before this expiry got the lock.
    m_expiringHold = std::move(m_hold);
    if (!m_expiringHold) {
        return;
    }
    std::unique_ptr<Exception> failure;
    bool failed = true;
    try {
        OnExpired();
        failed = false;
    } catch (const Exception& e) {
        try {
            failure.reset(e.Clone());
        } catch (...) {
        }
    } catch (const std::exception& e) {
        try {
            failure = std::make_unique<WaitableTimerFailure>(e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            failure = std::make_unique<WaitableTimerFailure>("Timer Exception");
        } catch (...) {
        }
    }
    if (failed) {
        m_failure = std::move(failure);
    }
    if (is_started()) {
        // OnExpired re-armed: the hold stays, unless a new one is in place.
        if (!m_hold) {
            m_hold = std::move(m_expiringHold);
        }
        m_expiringHold.reset();
    } else {
        m_armed = false;
        m_hold.reset();
        m_expiringHold.reset();
    }
}

void WaitableTimer::ThrowRecordedFailure() {
    std::unique_ptr<Exception> copy;
    {
        WaitableTimerLock lock(m_lock);
        if (m_failure) {
            // Copied under the lock and thrown after it is released. The original stays, so other
            // waiters see the failure too.
            copy.reset(m_failure->Clone());
        }
    }
    if (copy) {
        copy->Throw();
    }
}

void WaitableTimer::Wait() {
    // The semaphore goes back before the lock is taken: Start takes the lock
    // first and then the semaphore.
    if (m_semaphore.Wait()) {
        m_semaphore.Unlock();
    }
    ThrowRecordedFailure();
}

bool WaitableTimer::TryWait(unsigned milliseconds) {
    if (!m_semaphore.TryWait(milliseconds)) {
        // Still armed when the time ran out: a recorded failure is not looked at.
        return false;
    }
    m_semaphore.Unlock();
    ThrowRecordedFailure();
    return true;
}

}  // namespace zor::base
