#include "zor/base/Timer.h"

#include <limits>
#include <mutex>

#include "zor/base/Thread.h"
#include "zor/net/DeadlineTimer.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::base {

struct Timer::started_t {
    explicit started_t(boost::asio::io_context& loop) : deadline(loop) {}

    // Held while OnTime runs, and by a destructor on a foreign thread.
    std::atomic<bool> inCallback{false};
    std::mutex mutex;
    std::atomic<bool> started{false};
    time_point expiration{};           // guarded by mutex; the epoch once destruction began
    zor::net::DeadlineTimer deadline;  // guarded by mutex
};

namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

Timer::time_point Later(Timer::time_point point, nanoseconds by) {
    if (by > Timer::time_point::max() - point) {
        return Timer::time_point::max();
    }
    return point + by;
}

// The positive part of an NtpTime interval in microseconds, 0 for zero or a
// negative interval.
microseconds IntervalMicroseconds(const NtpTime& interval) {
    const auto seconds = static_cast<std::int32_t>(interval.seconds);
    if (seconds < 0 || (seconds == 0 && interval.fraction == 0)) {
        return microseconds::zero();
    }
    return microseconds(static_cast<std::int64_t>(seconds) * 1000000 +
                        static_cast<std::int64_t>(interval.Microseconds()));
}

}  // namespace

Timer::Timer(boost::asio::io_context& loop)
    : m_loop(loop), m_record(std::make_shared<started_t>(loop)), m_sequence(loop) {}

Timer::~Timer() {
    Shutdown();
}

void Timer::Shutdown() {
    started_t& record = *m_record;
    {
        std::lock_guard lock(record.mutex);
        record.expiration = time_point{};
    }
    // Off the loop's thread, wait for an OnTime in progress. On it, OnTime may
    // be what destroys the timer.
    const bool wait = !OnLoopThread();
    if (wait) {
        while (record.inCallback.exchange(true)) {
            Thread::YieldCPU();
        }
    }
    {
        std::lock_guard lock(record.mutex);
        // OnTime of a periodic timer may have re-armed meanwhile.
        record.expiration = time_point{};
        record.started.exchange(false);
        record.deadline.cancel();
    }
    if (wait) {
        record.inCallback.store(false);
    }
}

bool Timer::OnLoopThread() const {
    if (m_loop.get_executor().running_in_this_thread()) {
        return true;
    }
    // The slot may still name a freed dispatcher whose address the loop took.
    zor::net::IOChannelDispatcher* current = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    return static_cast<boost::asio::io_context*>(current) == &m_loop && current->IsOwnThread();
}

void Timer::schedule(time_point point) {
    started_t& record = *m_record;
    std::lock_guard lock(record.mutex);
    record.expiration = point;
    record.started.exchange(true);
    // Re-arming cancels a pending wait; its completion reports the abort.
    // The absolute point: a clock moved since it was computed must not
    // push the expiry later.
    record.deadline.expires_at(point);
    record.deadline.async_wait(
        [this, point, shared = m_record](const boost::system::error_code& error) {
            if (!error) {
                Complete(this, point, *shared);
            }
        });
}

void Timer::Complete(Timer* timer, time_point point, started_t& record) {
    if (record.inCallback.exchange(true)) {
        return;  // being destroyed on another thread
    }
    struct Release {
        std::atomic<bool>& guard;
        ~Release() { guard.store(false); }
    } release{record.inCallback};

    bool started;
    {
        std::lock_guard lock(record.mutex);
        if (record.expiration != point) {
            return;  // re-armed, or being destroyed
        }
        started = record.started.exchange(false);
    }
    if (started) {
        timer->OnTime();
    }
}

void Timer::Start(unsigned milliseconds) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    expires_from_now(static_cast<unsigned long long>(milliseconds));
}

void Timer::Start(const NtpTime& interval) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const microseconds delay = IntervalMicroseconds(interval);
    schedule(Later(clock::now(), delay));
}

void Timer::ExpireAt(const NtpTime& point) {
    const time_point now = clock::now();
    NtpTime ntpNow;
    ntpNow.set_time(now.time_since_epoch());
    const microseconds delay =
        ntpNow < point ? IntervalMicroseconds(point - ntpNow) : microseconds::zero();
    schedule(Later(now, delay));
}

void Timer::Stop() {
    stop();
}

void Timer::expires_from_now(unsigned long long milliseconds) {
    // Far beyond any use; keeps the arithmetic in range.
    constexpr unsigned long long kLongest = 1000ull * 1000 * 1000 * 1000;
    if (milliseconds > kLongest) {
        milliseconds = kLongest;
    }
    const microseconds delay(static_cast<std::int64_t>(milliseconds) * 1000);
    schedule(Later(clock::now(), delay));
}

void Timer::expires_from_now(nanoseconds delay) {
    const time_point now = clock::now();
    if (delay <= nanoseconds::zero()) {
        schedule(now);
        return;
    }
    schedule(Later(now, delay));
}

void Timer::expires_from_now_micro(unsigned microseconds_) {
    const microseconds delay(microseconds_);
    schedule(Later(clock::now(), delay));
}

void Timer::expires_at(time_point point) {
    schedule(point);
}

void Timer::expires_now() {
    schedule(clock::now());
}

void Timer::stop() {
    started_t& record = *m_record;
    std::lock_guard lock(record.mutex);
    if (record.started.exchange(false)) {
        record.deadline.cancel();
    }
}

bool Timer::is_started() const {
    return m_record->started.load();
}

Timer::time_point Timer::get_expiration_time() const {
    std::lock_guard lock(m_record->mutex);
    return m_record->expiration;
}

void Timer::OnTime() {
    OnExpired();
}

periodic_timer::periodic_timer(boost::asio::io_context& loop, std::chrono::nanoseconds period)
    : Timer(loop), m_period(period) {}

periodic_timer::~periodic_timer() {
    Shutdown();
}

void periodic_timer::OnTime() {
    OnExpired();
    expires_from_now(m_period);
}

}  // namespace zor::base
