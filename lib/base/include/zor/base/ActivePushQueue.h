#pragma once

#include "zor/base/Thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace zor::base {

template <class T>
class ActivePushQueueConsumer {
public:
    virtual ~ActivePushQueueConsumer() = default;
    // Called on the queue's thread, once per pushed item, in push order.
    virtual void OnConsume(T& item) = 0;
};

// A queue with its own consumer thread: producers Push from any thread, the
// consumer's OnConsume runs on the queue's thread. Stop hands the items still
// queued to the consumer before the thread ends. The consumer always runs
// outside the queue's lock, so it may Push, Clear or ask IsRunning itself.
template <class T>
class ActivePushQueue {
public:
    ActivePushQueue(ActivePushQueueConsumer<T>* consumer, std::string name,
                    Thread::Priority priority)
        : m_consumer(consumer), m_thread(*this, std::move(name), priority) {}
    ~ActivePushQueue() { Stop(); }
    ActivePushQueue(const ActivePushQueue&) = delete;
    ActivePushQueue& operator=(const ActivePushQueue&) = delete;

    void Push(T item) {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        m_signal.notify_one();
    }

    // Drops every queued item without consuming it; the one being consumed
    // finishes.
    void Clear() {
        std::deque<T> dropped;
        {
            std::lock_guard lock(m_mutex);
            dropped.swap(m_items);
        }
    }

    // Starts the consumer thread; nothing when it runs already. Throws the
    // thread's exception when it cannot be started.
    void Start() {
        {
            std::lock_guard lock(m_mutex);
            if (m_running) {
                return;
            }
            m_running = true;
        }
        try {
            m_thread.Start();
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_running = false;
            throw;
        }
    }

    // Ends the consumer thread after it consumed what was queued.
    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            if (!m_running) {
                return;
            }
            m_running = false;
            m_signal.notify_one();
        }
        m_thread.Join();
    }

    bool IsRunning() const {
        std::lock_guard lock(m_mutex);
        return m_running;
    }

private:
    class ConsumptionThread : public Thread {
    public:
        ConsumptionThread(ActivePushQueue& queue, std::string name, Priority priority)
            : Thread(std::move(name), priority), m_queue(queue) {}
        ~ConsumptionThread() override { Join(); }

    protected:
        int Run() override { return m_queue.Consume(); }

    private:
        ActivePushQueue& m_queue;
    };

    int Consume() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_signal.wait(lock, [this] { return !m_running || !m_items.empty(); });
            if (!m_running) {
                break;
            }
            ConsumeFront(lock);
        }
        // Stopped: the rest goes to the consumer, in order, including what
        // it pushes meanwhile.
        while (!m_items.empty()) {
            ConsumeFront(lock);
        }
        return 0;
    }

    // Takes the front item out under the lock, consumes and drops it
    // without the lock.
    void ConsumeFront(std::unique_lock<std::mutex>& lock) {
        {
            T item = std::move(m_items.front());
            m_items.pop_front();
            lock.unlock();
            m_consumer->OnConsume(item);
        }
        lock.lock();
    }

    ActivePushQueueConsumer<T>* m_consumer;
    mutable std::mutex m_mutex;
    std::condition_variable m_signal;
    std::deque<T> m_items;
    bool m_running = false;
    ConsumptionThread m_thread;
};

}  // namespace zor::base
