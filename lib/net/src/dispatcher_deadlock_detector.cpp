/*
 * Watches a dispatcher by posting pings to it from a periodic timer on a dispatcher of its own.
 * Each tick raises a shared counter and each ping that runs sets it back to 0, so a growing count
 * means the watched thread is stuck. After enough silent ticks the handler runs once and the
 * detector shuts itself down. The watched dispatcher is not owned and must outlive the detector.
 */
#include "zor/base/dispatcher_deadlock_detector.h"

#include <thread>

#include "zor/base/Timer.h"
#include "zor/log/Category.h"

namespace zor::base {

namespace {

constexpr const char* kCategoryName = "base.dispatcher.deadlock_detector";

// Ticks without an answer before the first error line, and before the handler.
constexpr std::int32_t kFirstError = 9;
// Compared with the count before the tick's own increment, so the 15th silent tick fires. A 15 s
// time-out gives 1 s ticks, error lines from about 10 s and the handler at about 15 s.
constexpr std::int32_t kFire = 14;

zor::log::Category& PingCategory() {
    static zor::log::Category& category = zor::log::Category::GetInstance(kCategoryName);
    return category;
}

}  // namespace

dispatcher_deadlock_detector::dispatcher_deadlock_detector(Dispatcher* watched, std::string name,
                                                           std::chrono::nanoseconds timeout,
                                                           std::function<void()> handler)
    : m_watched(watched),
      m_name(std::move(name)),
      m_handler(std::move(handler)),
      m_category(
          zor::log::Category::GetInstance(zor::log::Category::concat(kCategoryName, m_name))),
      m_counter(std::make_shared<Counter>(0)),
      m_timeout(timeout),
      m_period(timeout / 15) {
    if (m_period <= std::chrono::nanoseconds::zero()) {
        throw InvalidOperationException("deadlock detector time-out below 15 ns");
    }
    m_ownDispatcher =
        zor::net::IOChannelDispatcher::Create("deadlock_detector:" + m_name, Thread::BelowNormal);
    auto tick = [this] { on_timer(); };
    m_timer = std::make_unique<function_timer<decltype(tick), periodic_timer>>(*m_ownDispatcher,
                                                                               m_period, tick);
    // Armed last, because ticks run on another thread and use the members set above.
    m_timer->expires_from_now(m_period);
}

dispatcher_deadlock_detector::~dispatcher_deadlock_detector() {
    m_safety.SetNotAlive();
    std::unique_ptr<periodic_timer> timer;
    std::shared_ptr<Dispatcher> own;
    std::thread joiner;
    {
        // Only the moves happen under the lock. Waiting for a tick while holding it would
        // deadlock, as a firing tick takes m_mutex.
        std::lock_guard lock(m_mutex);
        timer = std::move(m_timer);
        own = std::move(m_ownDispatcher);
        joiner = std::move(m_joiner);
    }
    // Waits for a tick in progress, then ends the thread (or waits for the
    // thread that ends it after the detector fired).
    timer.reset();
    own.reset();
    if (joiner.joinable()) {
        joiner.join();
    }
}

void dispatcher_deadlock_detector::on_timer() {
    // A tick that slipped in before the shutdown step ran.
    if (m_fired.load()) {
        return;
    }
    const std::int32_t unanswered = m_counter->fetch_add(1);
    if (unanswered >= kFirstError) {
        m_category.Error("dispatcher is not responding");
    }
    if (unanswered >= kFire) {
        m_fired.store(true);
        if (m_handler) {
            m_handler();
        }
        std::lock_guard lock(m_mutex);
        if (m_ownDispatcher) {
            // Posted rather than called, since Shutdown destroys the timer whose tick is still
            // running.
            m_ownDispatcher->Post(m_safety.Guard([this] { Shutdown(); }));
        }
        return;
    }
    const bool trace = m_category.IsEnabledFor(zor::log::Priority::Trace);
    // The ping captures the counter by shared pointer and not the detector, because it may run
    // after the detector is gone.
    m_watched->Post([counter = m_counter, trace] {
        counter->store(0);
        if (trace) {
            PingCategory().Trace("thread ping");
        }
    });
}

void dispatcher_deadlock_detector::Shutdown() {
    // Runs on the own dispatcher's thread, which cannot destroy its own
    // dispatcher: another thread does, joined by the destructor.
    std::lock_guard lock(m_mutex);
    // The timer lives on the own dispatcher's loop, so it goes before that dispatcher.
    m_timer.reset();
    if (m_ownDispatcher) {
        m_joiner = std::thread([own = std::move(m_ownDispatcher)]() mutable { own.reset(); });
    }
}

void dispatcher_deadlock_detector::long_time_operation_expected(std::chrono::nanoseconds duration) {
    // Starts the count below zero: a duration of 30 periods stores -31, which delays firing by 31
    // ticks. The next ping to run stores 0 and ends the allowance.
    m_counter->store(~static_cast<std::int32_t>(duration / m_period));
}

std::shared_ptr<Dispatcher> dispatcher_deadlock_detector::GetOwnDispatcherForTest() const {
    std::lock_guard lock(m_mutex);
    return m_ownDispatcher;
}

}  // namespace zor::base
