/*
 * A bounded ring that passes samples from one pushing thread to one popping thread without a lock.
 * m_tail is advanced only by push and m_head only by pop; both keep counting up, and the remainder
 * by the slot count gives the slot. A full queue refuses the new sample and keeps the old ones.
 */
#include "zor/medialib/Recorder/Queue.h"

#include "zor/log/Category.h"

namespace Recorder {

void QueueStatusImpl::Notify() {
    if (m_flag.exchange(true, std::memory_order_acq_rel)) {
        return;  // the writer has not taken the previous notice yet
    }
    // The flag is set outside the mutex. Taking the lock before notifying keeps the notice from
    // falling between a waiter's check and its wait.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cv.notify_one();
}

Queue::Queue(const char* category, std::size_t maxCount, std::uint64_t maxBytes,
             QueueStatus* status)
    : m_log(zor::log::Category::GetInstance(category)),
      m_slots(maxCount == 0 ? 1 : maxCount),
      m_maxBytes(maxBytes),
      m_status(status) {}

Queue::~Queue() = default;

bool Queue::push(MediaSamplePtr sample) {
    if (!sample || !sample->valid() || sample->data() == nullptr) {
        m_log.Error("%s() : EMPTY SAMPLE !", "push");
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const std::uint64_t tail = m_tail.load(std::memory_order_relaxed);
    const std::uint64_t head = m_head.load(std::memory_order_acquire);
    const std::uint64_t size = sample->size();
    // Only this thread adds bytes, so the check cannot be overtaken.
    if (tail - head >= m_slots.size() ||
        (m_maxBytes != 0 && m_bytes.load(std::memory_order_acquire) + size > m_maxBytes)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        // An overrun is logged once; the next accepted sample logs how many were lost.
        ++m_overrunRun;
        if (!m_overrunLogged) {
            m_overrunLogged = true;
            m_log.Error("%s() : OVERRUN !", "push");
        }
        return false;
    }
    if (m_overrunLogged) {
        m_log.Warn("%s() : %llu samples dropped at the limit", "push",
                   static_cast<unsigned long long>(m_overrunRun));
        m_overrunLogged = false;
        m_overrunRun = 0;
    }
    const std::int64_t ts = sample->timestamp();
    // Counted before the sample is published, or pop could subtract first and wrap the unsigned
    // total.
    m_bytes.fetch_add(size, std::memory_order_acq_rel);
    m_slots[tail % m_slots.size()] = std::move(sample);
    // The release makes the filled slot visible to pop, so it must follow the store into the slot.
    m_tail.store(tail + 1, std::memory_order_release);
    if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        m_log.Trace("%s() : ts = %lld", "push", static_cast<long long>(ts));
        m_log.Trace("%s() : %zu samples in queue", "push",
                    static_cast<std::size_t>(tail + 1 - head));
    }
    if (m_status != nullptr) {
        m_status->Notify();
    }
    return true;
}

bool Queue::pop(MediaSamplePtr& sample) {
    const std::uint64_t head = m_head.load(std::memory_order_relaxed);
    const std::uint64_t tail = m_tail.load(std::memory_order_acquire);
    if (head == tail) {
        return false;
    }
    MediaSamplePtr& slot = m_slots[head % m_slots.size()];
    sample = std::move(slot);
    slot.reset();
    const std::uint64_t size = sample->size();
    // Hands the slot back to push, so it must already be emptied.
    m_head.store(head + 1, std::memory_order_release);
    m_bytes.fetch_sub(size, std::memory_order_acq_rel);
    if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        m_log.Trace("%s() : popped, ts = %lld, %u samples still in queue", "pop",
                    static_cast<long long>(sample->timestamp()),
                    static_cast<unsigned>(tail - head - 1));
    }
    return true;
}

// Pops, so it belongs on the popping thread.
void Queue::clear() {
    MediaSamplePtr sample;
    while (pop(sample)) {
    }
}

std::size_t Queue::size() const {
    // Head is read first: it never passes tail, so the difference cannot go negative.
    const std::uint64_t head = m_head.load(std::memory_order_acquire);
    const std::uint64_t tail = m_tail.load(std::memory_order_acquire);
    return static_cast<std::size_t>(tail - head);
}

}  // namespace Recorder
