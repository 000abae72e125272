#include "ZVME/ZVMEMainQueue.h"

#include <algorithm>
#include <utility>

void ZVMEMainQueue::Post(std::function<void()> work) {
    if (!work) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_arrived.notify_all();
}

std::size_t ZVMEMainQueue::RunPending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_work);
    }
    const std::size_t ran = batch.size();
    while (!batch.empty()) {
        // Popped before it runs, so that its captures go before the next item.
        std::function<void()> work = std::move(batch.front());
        batch.pop_front();
        work();
    }
    return ran;
}

bool ZVMEMainQueue::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // `done` may turn on state other threads change without posting, so it is
    // asked again at least every kRecheck while the queue is idle.
    constexpr std::chrono::milliseconds kRecheck{5};
    while (!done()) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                return false;
            }
            const auto until = std::min(deadline, now + kRecheck);
            if (!m_arrived.wait_until(lock, until, [this] { return !m_work.empty(); })) {
                continue;
            }
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
    }
    return true;
}

std::size_t ZVMEMainQueue::PendingCount() const {
    std::lock_guard lock(m_mutex);
    return m_work.size();
}
