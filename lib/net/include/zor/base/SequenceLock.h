#pragma once

// A mutex that knows which thread holds it. An object whose sequence guard is
// bound to it (SequenceGuard::Bind) may be called from any thread holding
// the lock instead of from one dispatcher: the lock then orders its calls.
//
//     zor::base::SequenceLock lock;
//     store.Bind(&lock);                    // the store's guard
//     std::lock_guard hold(lock);           // on any thread
//     store.Put(...);                       // checked: the lock is held
//
// Not recursive: a thread that may already hold it asks HeldByCurrentThread.

#include <atomic>
#include <mutex>
#include <thread>

namespace zor::base {

class alignas(8) SequenceLock {
public:
    SequenceLock() = default;
    SequenceLock(const SequenceLock&) = delete;
    SequenceLock& operator=(const SequenceLock&) = delete;

    void lock() {
        m_mutex.lock();
        m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock() {
        if (!m_mutex.try_lock()) {
            return false;
        }
        m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock() {
        m_holder.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }

    // Only the holder writes its own id, so a relaxed read tells the truth
    // about the calling thread.
    bool HeldByCurrentThread() const {
        return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_holder{};
};

}  // namespace zor::base
