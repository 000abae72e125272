#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "zor/base/NonCopyable.h"
#include "zor/base/NtpTime.h"
#include "zor/base/SequenceGuard.h"
#include "zor/net/EngineClock.h"

namespace boost::asio {
class io_context;
}

namespace zor::base {

// A one-shot timer bound to one event loop; OnTime runs on the thread that
// runs that loop (normally a dispatcher, zor/base/Dispatcher.h). Time comes
// from the engine clock, so a simulated clock drives every timer.
//
// Every arming is identified by its expiration time point. The completion of
// an asio wait carries the point it was armed for and fires only if it still
// matches, under the record's mutex; so re-arming or stopping from any thread
// never lets a stale expiry reach OnTime. The record is shared with the
// pending waits, which may outlive the timer.
//
// Start, the entry of the owners bound to the loop, is called on the loop's
// thread (checked in debug builds, zor/base/SequenceGuard.h); the expires_*
// forms and stop stay open to any thread.
//
// Destruction waits for an OnTime in progress on another thread (it must not
// wait for the thread destroying the timer); on the loop's own thread, e.g.
// inside OnTime, it does not wait. A subclass whose OnTime uses its own members
// calls Shutdown() first thing in its destructor, so OnTime has finished
// before those members go.
class Timer : public NonCopyable {
public:
    using clock = zor::net::EngineClock;
    using time_point = clock::time_point;

    struct started_t;

    explicit Timer(boost::asio::io_context& loop);
    virtual ~Timer();

    // Same as expires_from_now(milliseconds).
    virtual void Start(unsigned milliseconds);
    // Arms for the interval; zero or negative expires at the next turn.
    virtual void Start(const NtpTime& interval);
    // Arms for an absolute NtpTime (the process clock as NtpTime, see
    // NtpTime::set_time); a past point expires at the next turn.
    virtual void ExpireAt(const NtpTime& point);
    // Calls stop().
    virtual void Stop();

    void expires_from_now(unsigned long long milliseconds);
    void expires_from_now(std::chrono::nanoseconds delay);
    void expires_from_now_micro(unsigned microseconds);
    void expires_at(time_point point);
    void expires_now();

    // Disarms. Does not wait for an OnTime already running elsewhere; once it
    // returns, no OnTime begins for the arming it cancelled.
    void stop();

    bool is_started() const;
    // The expiration of the last arming; the epoch once destruction began.
    time_point get_expiration_time() const;

    boost::asio::io_context& get_loop() const { return m_loop; }

protected:
    // Called on the loop's thread when an arming expires; calls OnExpired.
    virtual void OnTime();
    // The hook concrete timers implement.
    virtual void OnExpired() {}

    // Disarms and waits for an OnTime in progress on another thread; no OnTime
    // starts afterwards. Idempotent; the destructor calls it.
    void Shutdown();

    // True on the thread that runs the timer's loop.
    bool OnLoopThread() const;

private:
    // Arms for `point` with a relative delay (the asio wait).
    void schedule(time_point point);
    static void Complete(Timer* timer, time_point point, started_t& record);

    boost::asio::io_context& m_loop;
    std::shared_ptr<started_t> m_record;
    SequenceGuard m_sequence;
};

// Re-arms itself with a fixed period after each OnExpired. The period runs
// from the end of OnExpired, so repetitions drift by the time the work takes;
// a period of zero or less expires again at every turn of the loop. Arm it
// like any timer, usually with expires_from_now(period). OnExpired must not
// destroy the timer; a stop() from inside OnExpired is overridden by the
// re-arming.
class periodic_timer : public Timer {
public:
    periodic_timer(boost::asio::io_context& loop, std::chrono::nanoseconds period);
    ~periodic_timer() override;

    std::chrono::nanoseconds get_period() const { return m_period; }

protected:
    void OnTime() override;

private:
    const std::chrono::nanoseconds m_period;
};

// A Timer (B = Timer) or periodic_timer (B = periodic_timer) that calls a
// callable on expiry and ignores its result.
template <class F, class B = Timer>
class function_timer : public B {
    static_assert(std::is_base_of_v<Timer, B>);

public:
    function_timer(boost::asio::io_context& loop,
                   F function) requires(!std::is_base_of_v<periodic_timer, B>)
        : B(loop), m_function(std::move(function)) {}
    function_timer(boost::asio::io_context& loop, std::chrono::nanoseconds period,
                   F function) requires std::is_base_of_v<periodic_timer, B>
        : B(loop, period), m_function(std::move(function)) {}
    ~function_timer() override { this->Shutdown(); }

protected:
    void OnExpired() override { (void)m_function(); }

private:
    F m_function;
};

// Calls a member function of an object on expiry.
template <class C, void (C::*Method)()>
class MemberFunctionTimer : public Timer {
public:
    MemberFunctionTimer(boost::asio::io_context& loop, C* object) : Timer(loop), m_object(object) {}
    ~MemberFunctionTimer() override { Shutdown(); }

protected:
    void OnExpired() override { (m_object->*Method)(); }

private:
    C* m_object;
};

}  // namespace zor::base
