#pragma once

#include <pthread.h>

namespace zor::base {

// Identity of a native thread; a default-made value denotes no thread and
// equals nothing, itself included.
class ThreadID {
public:
    ThreadID() = default;

    // Makes this value denote the calling thread.
    void CurrentThreadID() {
        m_handle = ::pthread_self();
        m_valid = true;
    }

    bool IsValid() const { return m_valid; }

    friend bool operator==(const ThreadID& a, const ThreadID& b) {
        return a.m_valid && b.m_valid && ::pthread_equal(a.m_handle, b.m_handle) != 0;
    }

private:
    bool m_valid = false;
    pthread_t m_handle{};
};

}  // namespace zor::base
