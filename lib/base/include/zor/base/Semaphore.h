#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "zor/base/NonCopyable.h"

namespace zor::base {

// A state kept by the subclass, guarded by a mutex, with a condition variable
// on which takers wait. Every release wakes all waiters; each re-checks the
// state, so one release lets exactly as many takers through as the state
// allows. No operation throws: a native failure is a false result and leaves
// the state unchanged.
class Semaphore : public NonCopyable {
public:
    virtual ~Semaphore();

    // True when the state changed.
    virtual bool Unlock();
    // Blocks until taken; true when taken.
    virtual bool Wait();
    // Waits at most `milliseconds`; 0 never blocks, not even on the mutex.
    virtual bool TryWait(unsigned milliseconds);

protected:
    Semaphore();

    // Both run with the mutex held. Take, or release, if the state allows, and
    // say whether it did.
    virtual bool POSIX_doLock() = 0;
    virtual bool POSIX_doUnLock() = 0;

    // Absolute deadline `milliseconds` from now on CLOCK_MONOTONIC, the clock
    // of the condition variable, so a step of the wall clock does not move it.
    static timespec timeout2timespec(unsigned milliseconds);

    bool POSIX_unlock();
    bool POSIX_trylock();
    // Waits until taken or until `deadline` passes; null waits without limit.
    bool POSIX_timedlock(const timespec* deadline);

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_condition;
    bool m_ready = false;  // both native objects were made
};

// Taken or not. The engine's signal and join primitive: one Unlock lets one
// waiter through.
class BinarySemaphore : public Semaphore {
public:
    explicit BinarySemaphore(bool initiallyLocked) : m_taken(initiallyLocked) {}
    ~BinarySemaphore() override = default;

protected:
    bool POSIX_doLock() override;
    bool POSIX_doUnLock() override;

private:
    bool m_taken;  // guarded by the mutex
};

// Recursive lock: its owner may take it again and must release it as often as
// it took it; only the owner can release it.
class MutexSemaphore : public Semaphore {
public:
    MutexSemaphore() = default;
    ~MutexSemaphore() override = default;

protected:
    bool POSIX_doLock() override;
    bool POSIX_doUnLock() override;

private:
    // Guarded by the mutex; the owner means something only while the count is
    // above 0.
    std::int32_t m_count = 0;
    pthread_t m_owner{};
};

}  // namespace zor::base
