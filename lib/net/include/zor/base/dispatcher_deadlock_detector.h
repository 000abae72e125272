#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zor/base/Dispatcher.h"
#include "zor/base/SafetyFlag.h"

namespace zor::log {
class Category;
}

namespace zor::base {

class periodic_timer;

// Watches one dispatcher for hangs. From a thread of its own
// ("deadlock_detector:" + name) it posts a small ping to the watched
// dispatcher every timeout / 15; the ping resets a counter of unanswered
// ticks. From the tenth unanswered tick on it logs "dispatcher is not
// responding"; the fifteenth, about `timeout` after the hang began, calls the
// handler, after which the detector shuts its thread down and only waits to be
// destroyed. The ticks run on the engine clock.
//
// The handler runs on the detector's thread; it must not destroy the watched
// dispatcher there (that waits for the hung thread, which would destroy this
// detector, which waits for the handler).
class dispatcher_deadlock_detector {
public:
    // `timeout` must be at least 15 ns.
    dispatcher_deadlock_detector(Dispatcher* watched, std::string name,
                                 std::chrono::nanoseconds timeout, std::function<void()> handler);
    ~dispatcher_deadlock_detector();

    dispatcher_deadlock_detector(const dispatcher_deadlock_detector&) = delete;
    dispatcher_deadlock_detector& operator=(const dispatcher_deadlock_detector&) = delete;

    // One tick, on the detector's thread.
    void on_timer();

    // The watched dispatcher expects to be busy for up to `duration`: the
    // next duration / period + 1 ticks do not count as unanswered.
    void long_time_operation_expected(std::chrono::nanoseconds duration);
    // Counts as an answer (the watched dispatcher made progress).
    void reset() { m_counter->store(0); }

    std::chrono::nanoseconds get_timeout() const { return m_timeout; }
    std::chrono::nanoseconds get_period() const { return m_period; }
    const std::string& get_name() const { return m_name; }

    // The detector's own dispatcher while it watches; null after it fired.
    std::shared_ptr<Dispatcher> GetOwnDispatcherForTest() const;

private:
    using Counter = std::atomic<std::int32_t>;

    void Shutdown();

    Dispatcher* const m_watched;
    const std::string m_name;
    const std::function<void()> m_handler;
    zor::log::Category& m_category;
    const std::shared_ptr<Counter> m_counter;
    const std::chrono::nanoseconds m_timeout;
    const std::chrono::nanoseconds m_period;
    std::atomic<bool> m_fired{false};

    mutable std::mutex m_mutex;  // guards the three below against the shutdown step
    std::shared_ptr<Dispatcher> m_ownDispatcher;
    std::unique_ptr<periodic_timer> m_timer;
    // Ends the own dispatcher after the detector fired.
    std::thread m_joiner;
    // Dead from the start of destruction: a shutdown step still queued on the
    // own dispatcher does nothing then.
    SafetyFlag m_safety;
};

}  // namespace zor::base
