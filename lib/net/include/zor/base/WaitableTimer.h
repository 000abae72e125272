#pragma once

#include <memory>

#include "zor/base/DispatcherTimer.h"
#include "zor/base/Exception.h"
#include "zor/base/Semaphore.h"

namespace zor::base {

// A dispatcher timer on which other threads can block until it expires.
//
// From the first Start until an expiry whose OnExpired does not re-arm it (or
// Stop, or destruction) the timer is armed and a hold keeps its semaphore
// taken; Wait blocks until the hold is released. OnTime never lets a failure
// escape: what OnExpired throws is recorded and thrown to every later Wait or
// successful TryWait, until the next Start clears it.
//
// Start and ExpireAt run on the dispatcher's thread (as Timer::Start); Wait
// must not be called there, where the expiry could never run. Destroy the
// timer only when no thread waits on it.
class WaitableTimer : public DispatcherTimer {
public:
    explicit WaitableTimer(Dispatcher& dispatcher);
    ~WaitableTimer() override;

    void Start(unsigned milliseconds) override;
    void Start(const NtpTime& interval) override;
    void ExpireAt(const NtpTime& point) override;
    void Stop() override;

    virtual const char* GetTypeName() const { return "WaitableTimer"; }

    // Blocks until the timer is neither armed nor held, then throws a copy of
    // the recorded failure, if any.
    void Wait();
    // As Wait, for at most `milliseconds` (real time); false on time-out.
    bool TryWait(unsigned milliseconds);

protected:
    void OnTime() override;

private:
    // The semaphore taken on behalf of an arming; released once.
    class Hold;

    void ThrowRecordedFailure();

    MutexSemaphore m_lock;
    BinarySemaphore m_semaphore{false};
    std::unique_ptr<Hold> m_hold;          // guarded by m_lock
    std::unique_ptr<Hold> m_expiringHold;  // taken out by OnTime while OnExpired runs
    bool m_armed = false;                  // guarded by m_lock
    std::unique_ptr<Exception> m_failure;  // guarded by m_lock
};

}  // namespace zor::base
