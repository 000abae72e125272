#pragma once

// Bounded sample queues between one producing media thread and the
// recording writer thread. A push never waits: the queue is a lock-free
// single-producer single-consumer ring, so a sample is dropped only when the
// queue is at its limits, never because the writer is busy with it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zor/medialib/Recorder/MediaSample.h"

namespace zor::log {
class Category;
}  // namespace zor::log

namespace Recorder {

// Told by a queue after every successful push.
class QueueStatus {
public:
    virtual ~QueueStatus() = default;
    virtual void Notify() = 0;
};

// Sets one of the writer's data-available flags and wakes the writer. The
// flag is set before the mutex is taken and the wake-up is sent only when the
// flag was clear: the writer clears it before it empties the queue and tests
// it under the mutex before it waits, so no push goes unnoticed.
class QueueStatusImpl : public QueueStatus {
public:
    QueueStatusImpl(std::mutex& mutex, std::condition_variable& cv, std::atomic<bool>& flag)
        : m_mutex(mutex), m_cv(cv), m_flag(flag) {}
    void Notify() override;

private:
    std::mutex& m_mutex;
    std::condition_variable& m_cv;
    std::atomic<bool>& m_flag;
};

// The producer's side; one thread at a time.
class QueueBack {
public:
    virtual ~QueueBack() = default;
    // False, the sample dropped, when it has no payload or the queue is full.
    virtual bool push(MediaSamplePtr sample) = 0;
};

// The writer's side; one thread at a time.
class QueueFront {
public:
    virtual ~QueueFront() = default;
    // The oldest sample; false when the queue is empty.
    virtual bool pop(MediaSamplePtr& sample) = 0;
};

class Queue : public QueueBack, public QueueFront {
public:
    // At most `maxCount` samples (at least 1) and, when `maxBytes` is not 0,
    // at most that many payload bytes.
    Queue(const char* category, std::size_t maxCount, std::uint64_t maxBytes, QueueStatus* status);
    ~Queue() override;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    bool push(MediaSamplePtr sample) override;
    bool pop(MediaSamplePtr& sample) override;
    // Drops every queued sample; the consumer's operation.
    void clear();

    // Exact on the consumer's thread, a snapshot elsewhere.
    std::size_t size() const;
    std::uint64_t bytes() const { return m_bytes.load(std::memory_order_acquire); }
    std::size_t max_count() const { return m_slots.size(); }
    std::uint64_t max_bytes() const { return m_maxBytes; }
    // Samples refused since construction (empty or at the limits).
    std::uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    zor::log::Category& m_log;
    std::vector<MediaSamplePtr> m_slots;
    const std::uint64_t m_maxBytes;
    QueueStatus* m_status;
    // Counters of pushed and popped samples; slot = counter % size.
    alignas(64) std::atomic<std::uint64_t> m_tail{0};
    alignas(64) std::atomic<std::uint64_t> m_head{0};
    alignas(64) std::atomic<std::uint64_t> m_bytes{0};
    std::atomic<std::uint64_t> m_dropped{0};
    // Producer only: inside a run of refusals, logged once per run.
    bool m_overrunLogged = false;
    std::uint64_t m_overrunRun = 0;
};

}  // namespace Recorder
