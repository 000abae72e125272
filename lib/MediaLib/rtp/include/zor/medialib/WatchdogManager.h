#pragma once

#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/WatchdogSource.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zor::base {
class Timer;
}
namespace zor::log {
class Category;
}

namespace zor::medialib {

// Told by a WatchdogManager about silent sources, on the dispatcher that
// started the manager and without the manager's lock held. The media
// session's controller implements it.
class WatchdogHandler {
public:
    // Every watched source has been silent for the critical duration.
    virtual void OnCriticalReceiveWatchdogEvent() = 0;
    // `source` has been silent for the failure duration (each test pass).
    virtual void OnReceiveWatchdogEvent(const WatchdogSource* source) = 0;
    // Opens each test pass.
    virtual void OnResetWatchdogEventData() = 0;

protected:
    ~WatchdogHandler() = default;
};

// Tests its sources for silence at every test interval (5 s): logs sources
// silent for more than 5 s, reports those silent for the failure duration
// (30 s) and raises the critical event, and stops testing, once every live
// source has been silent for the critical duration (45 s). Sources that are
// gone are dropped; with none left testing goes on quietly, since nothing is
// being watched.
//
// Start, Stop and the test passes run on one dispatcher (checked); Register,
// Unregister and the setters may come from any thread.
class WatchdogManager {
public:
    using duration = std::chrono::nanoseconds;

    WatchdogManager();
    explicit WatchdogManager(WatchdogHandler* handler);
    // Stops testing; may run on any thread once no test pass can start.
    ~WatchdogManager();
    WatchdogManager(const WatchdogManager&) = delete;
    WatchdogManager& operator=(const WatchdogManager&) = delete;

    void Register(const std::shared_ptr<WatchdogSource>& source);
    void Unregister(const std::shared_ptr<WatchdogSource>& source);

    // Resets every source's last update and tests on the calling thread's
    // dispatcher from now on.
    void Start();
    void Stop();

    void SetId(std::uint32_t channel) { m_channel.store(channel, std::memory_order_relaxed); }
    void set_handler(WatchdogHandler* handler) {
        m_handler.store(handler, std::memory_order_relaxed);
    }
    void set_test_interval(duration interval);
    void set_critical_failure_duration(duration d) {
        m_criticalFailure.store(d.count(), std::memory_order_relaxed);
    }
    void set_failure_duration(duration d) { m_failure.store(d.count(), std::memory_order_relaxed); }

    // One test pass; the timer runs it.
    void TestLiveliness();

    // Whether a test pass is scheduled.
    bool IsTesting() const;

private:
    std::unique_ptr<zor::base::Timer> TakeTimer();

    std::vector<std::weak_ptr<WatchdogSource>> m_sources;  // registration order
    std::unique_ptr<zor::base::Timer> m_timer;
    std::atomic<WatchdogHandler*> m_handler{nullptr};
    std::atomic<std::uint32_t> m_channel{0};
    duration m_testInterval{std::chrono::seconds(5)};
    std::atomic<duration::rep> m_criticalFailure{45'000'000'000};  // ns
    std::atomic<duration::rep> m_failure{30'000'000'000};          // ns
    mutable std::mutex m_lock;                                     // sources, timer, test interval
    zor::log::Category& m_log;
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};

}  // namespace zor::medialib
