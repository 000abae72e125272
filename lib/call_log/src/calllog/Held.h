#pragma once

#include <exception>

#include "zor/base/Semaphore.h"

namespace calllog {

// Holds a call-log lock; a failed wait throws std::exception.
class Held {
public:
    explicit Held(zor::base::Semaphore& lock) : m_lock(lock) {
        if (!m_lock.Wait())
            throw std::exception();
    }
    ~Held() { m_lock.Unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    zor::base::Semaphore& m_lock;
};

}  // namespace calllog
