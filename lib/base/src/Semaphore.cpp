#include "zor/base/Semaphore.h"

#include <errno.h>

namespace zor::base {

Semaphore::Semaphore() {
    pthread_condattr_t attributes;
    if (::pthread_condattr_init(&attributes) != 0) {
        return;
    }
    const bool conditionMade = ::pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
                               ::pthread_cond_init(&m_condition, &attributes) == 0;
    ::pthread_condattr_destroy(&attributes);
    if (!conditionMade) {
        return;
    }
    if (::pthread_mutex_init(&m_mutex, nullptr) != 0) {
        ::pthread_cond_destroy(&m_condition);
        return;
    }
    m_ready = true;
}

Semaphore::~Semaphore() {
    if (m_ready) {
        ::pthread_cond_destroy(&m_condition);
        ::pthread_mutex_destroy(&m_mutex);
    }
}

bool Semaphore::Unlock() {
    return POSIX_unlock();
}

bool Semaphore::Wait() {
    return POSIX_timedlock(nullptr);
}

bool Semaphore::TryWait(unsigned milliseconds) {
    if (milliseconds == 0) {
        return POSIX_trylock();
    }
    const timespec deadline = timeout2timespec(milliseconds);
    return POSIX_timedlock(&deadline);
}

timespec Semaphore::timeout2timespec(unsigned milliseconds) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + milliseconds / 1000;
    deadline.tv_nsec = now.tv_nsec + static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec > 999999999L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

bool Semaphore::POSIX_unlock() {
    if (!m_ready || ::pthread_mutex_lock(&m_mutex) != 0) {
        return false;
    }
    const bool changed = POSIX_doUnLock();
    if (changed) {
        ::pthread_cond_broadcast(&m_condition);
    }
    ::pthread_mutex_unlock(&m_mutex);
    return changed;
}

bool Semaphore::POSIX_trylock() {
    if (!m_ready || ::pthread_mutex_trylock(&m_mutex) != 0) {
        return false;
    }
    const bool taken = POSIX_doLock();
    ::pthread_mutex_unlock(&m_mutex);
    return taken;
}

bool Semaphore::POSIX_timedlock(const timespec* deadline) {
    if (!m_ready || ::pthread_mutex_lock(&m_mutex) != 0) {
        return false;
    }
    while (!POSIX_doLock()) {
        const int result = deadline ? ::pthread_cond_timedwait(&m_condition, &m_mutex, deadline)
                                    : ::pthread_cond_wait(&m_condition, &m_mutex);
        if (result != 0) {
            ::pthread_mutex_unlock(&m_mutex);
            return false;
        }
    }
    ::pthread_mutex_unlock(&m_mutex);
    return true;
}

bool BinarySemaphore::POSIX_doLock() {
    if (m_taken) {
        return false;
    }
    m_taken = true;
    return true;
}

bool BinarySemaphore::POSIX_doUnLock() {
    if (!m_taken) {
        return false;
    }
    m_taken = false;
    return true;
}

bool MutexSemaphore::POSIX_doLock() {
    const pthread_t caller = ::pthread_self();
    if (m_count <= 0) {
        m_count = 1;
        m_owner = caller;
        return true;
    }
    if (::pthread_equal(m_owner, caller)) {
        ++m_count;
        return true;
    }
    return false;
}

bool MutexSemaphore::POSIX_doUnLock() {
    if (m_count <= 0 || !::pthread_equal(m_owner, ::pthread_self())) {
        return false;
    }
    --m_count;
    return true;
}

}  // namespace zor::base
