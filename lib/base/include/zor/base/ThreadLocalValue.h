#pragma once

#include <pthread.h>

#include "zor/base/NonCopyable.h"

namespace zor::base {

// One thread-specific pointer slot; null on every thread until set there.
class ThreadLocalValue : public NonCopyable {
public:
    // Throws ThreadException_ThreadLocalVariable when no key can be created.
    ThreadLocalValue();
    ~ThreadLocalValue();

    void* Get() const { return ::pthread_getspecific(m_key); }
    // Returns 0 or the error number of the platform.
    int Set(void* value) { return ::pthread_setspecific(m_key, value); }

private:
    pthread_key_t m_key;
};

}  // namespace zor::base
