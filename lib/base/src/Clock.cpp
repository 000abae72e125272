#include "zor/base/Clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace zor::base {

struct Clock::Observers {
    std::mutex mutex;
    std::vector<Observer*> list;
};

namespace {

class RealClock final : public Clock {
public:
    duration Now() const noexcept override {
        timespec ts{};
        ::clock_gettime(CLOCK_BOOTTIME, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }
};

RealClock& RealClockInstance() {
    static RealClock* clock = new RealClock;  // never destroyed: used by static destructors
    return *clock;
}

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock::~Clock() {
    delete m_observers;
}

void Clock::AddObserver(Observer* observer) {
    static std::mutex createMutex;
    {
        std::lock_guard lock(createMutex);
        if (m_observers == nullptr) {
            m_observers = new Observers;
        }
    }
    std::lock_guard lock(m_observers->mutex);
    m_observers->list.push_back(observer);
}

void Clock::RemoveObserver(Observer* observer) {
    if (m_observers == nullptr) {
        return;
    }
    std::lock_guard lock(m_observers->mutex);
    auto& list = m_observers->list;
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

void Clock::NotifyAdvanced() {
    if (m_observers == nullptr) {
        return;
    }
    std::vector<Observer*> snapshot;
    {
        std::lock_guard lock(m_observers->mutex);
        snapshot = m_observers->list;
    }
    for (Observer* observer : snapshot) {
        observer->OnClockAdvanced();
    }
}

Clock& GetClock() noexcept {
    Clock* clock = g_clock.load(std::memory_order_acquire);
    return clock ? *clock : RealClockInstance();
}

void SetClockForTest(Clock* clock) noexcept {
    g_clock.store(clock, std::memory_order_release);
}

}  // namespace zor::base
