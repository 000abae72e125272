#include "zor/base/Clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace zor::base {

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

// One list for the whole process. The recursive mutex is held while observers
// run, so RemoveObserver waits for a notification in progress on another
// thread, and an observer may still add or remove observers from its callback.
struct ObserverList {
    std::recursive_mutex mutex;
    std::vector<Clock::Observer*> list;
};

ObserverList& Observers() {
    static ObserverList* observers = new ObserverList;  // outlives static destructors
    return *observers;
}

void NotifyAll() {
    ObserverList& observers = Observers();
    std::lock_guard lock(observers.mutex);
    const std::vector<Clock::Observer*> snapshot = observers.list;
    for (Clock::Observer* observer : snapshot) {
        // Skip one removed by an earlier callback of this round.
        if (std::find(observers.list.begin(), observers.list.end(), observer) !=
            observers.list.end()) {
            observer->OnClockAdvanced();
        }
    }
}

}  // namespace

Clock::~Clock() = default;

void Clock::AddObserver(Observer* observer) {
    ObserverList& observers = Observers();
    std::lock_guard lock(observers.mutex);
    observers.list.push_back(observer);
}

void Clock::RemoveObserver(Observer* observer) {
    ObserverList& observers = Observers();
    std::lock_guard lock(observers.mutex);
    auto& list = observers.list;
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

void Clock::NotifyAdvanced() {
    NotifyAll();
}

Clock& GetClock() noexcept {
    Clock* clock = g_clock.load(std::memory_order_acquire);
    return clock ? *clock : RealClockInstance();
}

void SetClockForTest(Clock* clock) noexcept {
    g_clock.store(clock, std::memory_order_release);
    try {
        NotifyAll();
    } catch (...) {
        // Observers do not throw; a failed lock leaves them unwoken.
    }
}

}  // namespace zor::base
