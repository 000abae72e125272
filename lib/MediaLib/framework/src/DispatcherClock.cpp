#include "zor/medialib/DispatcherClock.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "zor/base/Timer.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::medialib {

class DispatcherClock::IntervalTimer : public zor::base::Timer {
public:
    IntervalTimer(boost::asio::io_context& loop, DispatcherClock* clock)
        : Timer(loop), m_clock(clock) {}
    ~IntervalTimer() override { Shutdown(); }

protected:
    void OnExpired() override { m_clock->OnTick(get_expiration_time()); }

private:
    DispatcherClock* m_clock;
};

namespace {

// Clock threads being joined by a helper thread.
// Never destroyed: a handed-off thread may still signal while the process
// exits.
std::mutex& g_handOffMutex = *new std::mutex;
std::condition_variable& g_handOffDone = *new std::condition_variable;
int g_handOffs = 0;

// Listeners subscribed by plain pointer stay owned by their subscriber.
std::shared_ptr<media_clock_listener> NotOwned(media_clock_listener* listener) {
    return std::shared_ptr<media_clock_listener>(listener, [](media_clock_listener*) {});
}

}  // namespace

DispatcherClock::DispatcherClock() = default;

DispatcherClock::DispatcherClock(Priority priority, std::string name)
    : dispatcher(zor::net::IOChannelDispatcher::Create(std::move(name), priority)) {
    // Returns once the thread runs its loop.
    dispatcher->SyncCall([] {});
    timer = std::make_unique<IntervalTimer>(*dispatcher, this);
}

DispatcherClock::~DispatcherClock() {
    if (!dispatcher) {
        return;
    }
    dispatcher->SyncCall([this] {
        enabled = false;
        timer.reset();
    });
    if (OnOwnThread()) {
        // The last owner went away on the clock's own thread (a delayed call
        // held it); a loop cannot join its own thread, so another one does.
        {
            std::lock_guard lock(g_handOffMutex);
            ++g_handOffs;
        }
        std::thread([loop = std::move(dispatcher)]() mutable {
            loop.reset();
            std::lock_guard lock(g_handOffMutex);
            --g_handOffs;
            g_handOffDone.notify_all();
        }).detach();
    } else {
        dispatcher.reset();
    }
}

void DispatcherClock::WaitForHandedOffThreads() {
    std::unique_lock lock(g_handOffMutex);
    g_handOffDone.wait(lock, [] { return g_handOffs == 0; });
}

bool DispatcherClock::OnOwnThread() const {
    // The loop knows; the thread's current-dispatcher slot may name a loop
    // nested in a handler, or nothing.
    return dispatcher->IsOwnThread();
}

void DispatcherClock::DoEnable() {
    enabled = true;
    timer->expires_from_now(interval);
}

void DispatcherClock::DoDisable() {
    enabled = false;
    timer->stop();
}

void DispatcherClock::Enable() {
    dispatcher->SyncCall([this] { DoEnable(); });
}

void DispatcherClock::Disable() {
    dispatcher->SyncCall([this] { DoDisable(); });
}

void DispatcherClock::DelayEnable() {
    if (OnOwnThread()) {
        DoEnable();
        return;
    }
    auto self = std::static_pointer_cast<DispatcherClock>(shared_from_this());
    dispatcher->Post([self] { self->DoEnable(); });
}

void DispatcherClock::DelayDisable() {
    if (OnOwnThread()) {
        DoDisable();
        return;
    }
    auto self = std::static_pointer_cast<DispatcherClock>(shared_from_this());
    dispatcher->Post([self] { self->DoDisable(); });
}

void DispatcherClock::Subscribe(media_clock_listener* listener) {
    Subscribe(NotOwned(listener));
}

void DispatcherClock::Unsubscribe(media_clock_listener* listener) {
    Unsubscribe(NotOwned(listener));
}

void DispatcherClock::Subscribe(const std::shared_ptr<media_clock_listener>& listener) {
    dispatcher->SyncCall([this, &listener] { add_listener(listener); });
}

void DispatcherClock::Unsubscribe(const std::shared_ptr<media_clock_listener>& listener) {
    dispatcher->SyncCall([this, &listener] { remove_listener(listener); });
}

zor::net::IOChannelDispatcher* DispatcherClock::GetDispatcher() {
    return dispatcher.get();
}

void DispatcherClock::set_interval(std::chrono::nanoseconds value) {
    // The tick re-arms from `interval` on the clock's thread.
    if (OnOwnThread()) {
        interval = value;
        return;
    }
    dispatcher->SyncCall([this, value] { interval = value; });
}

std::chrono::nanoseconds DispatcherClock::get_interval() {
    if (OnOwnThread()) {
        return interval;
    }
    return dispatcher->SyncCall([this] { return interval; });
}

void DispatcherClock::OnTick(zor::net::EngineClock::time_point tick) {
    if (!enabled) {
        return;
    }
    notify_subscribers(media_clock_time_point(tick.time_since_epoch()));
    if (!enabled || !timer) {
        return;
    }
    // Stay on the grid of `interval` while listeners keep up; after an overrun
    // that leaves less than `rearm` to the next grid point, restart the grid
    // `rearm` from now rather than firing ticks back to back.
    const std::chrono::nanoseconds rearm = std::min(interval, kMinimumRearm);
    const zor::net::EngineClock::time_point next = tick + interval;
    if (next - zor::net::EngineClock::now() < rearm) {
        timer->expires_from_now(rearm);
    } else {
        timer->expires_at(next);
    }
}

LazyDispatcherClock::LazyDispatcherClock(Priority priority, std::string name)
    : m_priority(priority), m_name(std::move(name)) {}

LazyDispatcherClock::~LazyDispatcherClock() = default;

DispatcherClock& LazyDispatcherClock::Inner() {
    if (!m_inner) {
        m_inner = std::make_shared<DispatcherClock>(m_priority, m_name);
        if (m_pendingInterval.count() != 0) {
            m_inner->set_interval(m_pendingInterval);
        }
    }
    return *m_inner;
}

void LazyDispatcherClock::Enable() {
    Inner().Enable();
}

void LazyDispatcherClock::Disable() {
    Inner().Disable();
}

void LazyDispatcherClock::DelayEnable() {
    Inner().DelayEnable();
}

void LazyDispatcherClock::DelayDisable() {
    Inner().DelayDisable();
}

void LazyDispatcherClock::Subscribe(media_clock_listener* listener) {
    Inner().Subscribe(listener);
}

void LazyDispatcherClock::Unsubscribe(media_clock_listener* listener) {
    Inner().Unsubscribe(listener);
}

void LazyDispatcherClock::Subscribe(const std::shared_ptr<media_clock_listener>& listener) {
    Inner().Subscribe(listener);
}

void LazyDispatcherClock::Unsubscribe(const std::shared_ptr<media_clock_listener>& listener) {
    Inner().Unsubscribe(listener);
}

zor::net::IOChannelDispatcher* LazyDispatcherClock::GetDispatcher() {
    return Inner().GetDispatcher();
}

void LazyDispatcherClock::set_interval(std::chrono::nanoseconds value) {
    if (m_inner) {
        m_inner->set_interval(value);
    } else {
        m_pendingInterval = value;
    }
}

std::chrono::nanoseconds LazyDispatcherClock::get_interval() {
    if (m_inner) {
        return m_inner->get_interval();
    }
    return m_pendingInterval.count() != 0 ? m_pendingInterval : kDefaultInterval;
}

AutoDisableDispatcherClock::~AutoDisableDispatcherClock() {
    Disable();
}

}  // namespace zor::medialib
