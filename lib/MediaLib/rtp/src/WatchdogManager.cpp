#include "zor/medialib/WatchdogManager.h"

#include "zor/base/Dispatcher.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/net/EngineClock.h"

#include <algorithm>
#include <functional>

namespace zor::medialib {

using namespace std::chrono;

namespace {

using TestTimer = zor::base::function_timer<std::function<void()>>;

// Silence beyond this is logged, whatever the test interval.
constexpr nanoseconds kLogAfter = seconds(5);

}  // namespace

WatchdogManager::WatchdogManager() : WatchdogManager(nullptr) {}

WatchdogManager::WatchdogManager(WatchdogHandler* handler)
    : m_handler(handler), m_log(zor::log::Category::GetInstance("medialib.watchdogmanager")) {}

WatchdogManager::~WatchdogManager() {
    m_safety.SetNotAlive();
    TakeTimer().reset();
}

std::unique_ptr<zor::base::Timer> WatchdogManager::TakeTimer() {
    std::lock_guard lock(m_lock);
    return std::move(m_timer);
}

void WatchdogManager::Register(const std::shared_ptr<WatchdogSource>& source) {
    if (!source) {
        m_log.Warn("Register: watchdog is not defined!");
        return;
    }
    std::lock_guard lock(m_lock);
    const bool present = std::any_of(m_sources.begin(), m_sources.end(),
                                     [&](const auto& weak) { return weak.lock() == source; });
    if (present) {
        m_log.Warn("Register: watchdog already exist!");
        return;
    }
    m_sources.push_back(source);
    // Also resumes testing after a critical pass.
    if (m_timer) {
        m_timer->expires_from_now(m_testInterval);
    }
}

void WatchdogManager::Unregister(const std::shared_ptr<WatchdogSource>& source) {
    if (!source) {
        m_log.Warn("Unregister: watchdog is not defined!");
        return;
    }
    std::lock_guard lock(m_lock);
    const auto it = std::find_if(m_sources.begin(), m_sources.end(),
                                 [&](const auto& weak) { return weak.lock() == source; });
    if (it != m_sources.end()) {
        m_sources.erase(it);
    }
}

void WatchdogManager::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::base::Dispatcher* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    std::unique_ptr<zor::base::Timer> previous;
    {
        std::lock_guard lock(m_lock);
        for (const auto& weak : m_sources) {
            if (auto source = weak.lock()) {
                source->reset_last_update_time();
            }
        }
        previous = std::move(m_timer);
        if (dispatcher == nullptr) {
            m_log.Error("Start: no dispatcher on this thread, receive watchdogs are off");
        } else {
            m_timer = std::make_unique<TestTimer>(
                *dispatcher, std::function<void()>(m_safety.Guard([this] { TestLiveliness(); })));
            m_timer->expires_from_now(m_testInterval);
        }
    }
}

void WatchdogManager::Stop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    TakeTimer().reset();
}

void WatchdogManager::set_test_interval(duration interval) {
    std::lock_guard lock(m_lock);
    m_testInterval = interval;
}

bool WatchdogManager::IsTesting() const {
    std::lock_guard lock(m_lock);
    return m_timer && m_timer->is_started();
}

void WatchdogManager::TestLiveliness() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const nanoseconds failure(m_failure.load(std::memory_order_relaxed));
    const nanoseconds critical(m_criticalFailure.load(std::memory_order_relaxed));
    const std::uint32_t channel = m_channel.load(std::memory_order_relaxed);
    std::vector<std::shared_ptr<WatchdogSource>> failed;
    bool critical_pass = false;
    {
        std::lock_guard lock(m_lock);
        const auto now = zor::net::SteadyNow();
        // Sources destroyed without Unregister watch nothing any more.
        std::erase_if(m_sources, [](const auto& weak) { return weak.expired(); });
        bool live = false;
        std::size_t watched = 0;
        for (const auto& weak : m_sources) {
            const std::shared_ptr<WatchdogSource> source = weak.lock();
            if (!source) {
                continue;
            }
            ++watched;
            const nanoseconds elapsed = now - source->get_time_of_last_update();
            if (elapsed > kLogAfter) {
                const auto whole = duration_cast<seconds>(elapsed);
                const auto ms = duration_cast<milliseconds>(elapsed - whole);
                const auto level =
                    elapsed < failure ? zor::log::Priority::Info : zor::log::Priority::Warn;
                if (m_log.IsEnabledFor(level)) {
                    m_log.LogFormat(level,
                                    "No recent activity seen on channel %u for %s. Last update was "
                                    "%u.%03u ago.",
                                    channel, source->get_name().c_str(),
                                    static_cast<unsigned>(whole.count()),
                                    static_cast<unsigned>(ms.count()));
                }
            }
            if (elapsed >= failure) {
                failed.push_back(source);
            }
            if (elapsed < critical) {
                live = true;
            }
        }
        // Every watched source silent is critical; watching nothing is not.
        critical_pass = watched != 0 && !live;
        if (!critical_pass && m_timer) {
            m_timer->expires_from_now(m_testInterval);
        }
    }
    WatchdogHandler* handler = m_handler.load(std::memory_order_relaxed);
    if (handler == nullptr) {
        return;
    }
    // The handler may stop or destroy the manager.
    const zor::base::SafetyFlag::Token alive = m_safety.GetToken();
    handler->OnResetWatchdogEventData();
    for (const auto& source : failed) {
        if (!alive.IsAlive()) {
            return;
        }
        handler->OnReceiveWatchdogEvent(source.get());
    }
    if (critical_pass && alive.IsAlive()) {
        handler->OnCriticalReceiveWatchdogEvent();
    }
}

}  // namespace zor::medialib
