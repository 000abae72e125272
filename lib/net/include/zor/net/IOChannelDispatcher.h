#pragma once

#include <atomic>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "zor/base/Thread.h"

namespace zor::base {
class dispatcher_deadlock_detector;
}
namespace zor::log {
class Category;
}

namespace zor::net {

// An event loop (an asio io_context) run by one named thread of its own, or
// bound to the thread that created it. Work, timers and sockets bound to a
// dispatcher run their handlers one at a time on its thread. Also known as
// zor::base::Dispatcher (zor/base/Dispatcher.h).
//
// Giving work to a dispatcher:
// - Post(f) / boost::asio::post(dispatcher, f): queued behind everything
//   already queued; never runs inside the call.
// - Dispatch(f) / boost::asio::dispatch(dispatcher, f): runs at once when the
//   calling thread is running this loop, otherwise as Post.
// - SyncCall(f): runs f on the dispatcher and returns its result (or rethrows
//   what it threw), once f and what it captured are destroyed there. On the
//   dispatcher's own thread it runs f at once, so it never waits for itself.
// An engine or standard exception that escapes a handler is logged on
// "net.dispatcher" and the next handler runs.
//
// Time and tests: the loop's timers run on the engine clock
// (zor/net/DeadlineTimer.h). Each dispatcher observes the process clock; when
// a simulated clock moves, the dispatcher arms a timer that is already due,
// which wakes its reactor to take every timer that has become due (never one
// that has not). While a simulated clock is installed, a SyncCall from another
// thread runs only after every timer that was due when the call was made has
// run its handler, so a test advances the clock, makes one SyncCall and then
// sees the effects:
//     clock.Advance(100ms);
//     dispatcher->SyncCall([] {});
// Install the simulated clock before creating the dispatchers and timers of a
// test: a timer armed on one clock means nothing on another.
class IOChannelDispatcher : public boost::asio::io_context {
public:
    using Priority = zor::base::Thread::Priority;
    class DispatcherThreadImpl;

    // Own thread named `name`; no deadlock detector.
    static std::unique_ptr<IOChannelDispatcher> Create(std::string name, Priority priority);
    // With a deadlock detector: a dispatcher that answers none of its
    // detector's pings for `timeout` ends the process at once.
    static std::unique_ptr<IOChannelDispatcher> Create(const std::string& name, Priority priority,
                                                       std::chrono::nanoseconds timeout);
    // With a deadlock detector that calls `handler` (on the detector's thread).
    static std::unique_ptr<IOChannelDispatcher> Create(const std::string& name, Priority priority,
                                                       std::chrono::nanoseconds timeout,
                                                       std::function<void()> handler);
    // Bound to the calling thread, which becomes its current dispatcher until
    // destruction; the owner runs the loop (run, poll) and stops it.
    static std::unique_ptr<IOChannelDispatcher> CreateSameThread();

    // CreateSameThread.
    IOChannelDispatcher();
    // Own thread with the given detector (may be null). Throws what starting
    // the thread throws (ThreadException); nothing is left behind then.
    IOChannelDispatcher(std::string name, Priority priority,
                        std::unique_ptr<zor::base::dispatcher_deadlock_detector> detector);
    // Own thread with a detector made on this dispatcher.
    IOChannelDispatcher(std::string name, Priority priority, std::chrono::nanoseconds timeout,
                        std::function<void()> handler);

    // Lets the handlers queued so far run, then stops the loop and joins the
    // thread. Must not run on the dispatcher's own thread.
    ~IOChannelDispatcher();

    IOChannelDispatcher(const IOChannelDispatcher&) = delete;
    IOChannelDispatcher& operator=(const IOChannelDispatcher&) = delete;

    // The dispatcher whose loop the calling thread runs or to which it is
    // bound; null on every other thread.
    static IOChannelDispatcher* GetCurrentDispatcher();

    // Name of the thread ("" for a dispatcher bound to its creating thread).
    const std::string& GetName() const { return m_name; }

    // True on the thread that runs this loop (or to which it is bound), told
    // by that thread's number, not by its current-dispatcher slot.
    bool IsOwnThread() const;

    // Called by a handler before work that may take up to `duration`: the
    // deadlock detector allows that much more time. No-op without a detector.
    void long_time_operation_expected(std::chrono::nanoseconds duration);
    // Called by a handler during long work: counts as an answer to the
    // detector. No-op without a detector.
    void long_time_operation_in_progress();

    // The detector, or null. Valid until destruction begins.
    zor::base::dispatcher_deadlock_detector* GetDeadlockDetector() const {
        return m_detector.get();
    }

    // Runs the loop on the calling thread until it is stopped; the dispatcher
    // thread calls it.
    int MainLoop();

    template <class F>
    void Post(F&& f) {
        boost::asio::post(*this, std::forward<F>(f));
    }

    template <class F>
    void Dispatch(F&& f) {
        boost::asio::dispatch(*this, std::forward<F>(f));
    }

    template <class F>
    std::invoke_result_t<std::decay_t<F>&> SyncCall(F&& f);

private:
    struct ClockWatch;

    // Queues a synchronous task from a foreign thread (behind the due timers
    // while the clock is simulated).
    void EnqueueSynchronous(std::function<void()> task);
    // Posts the stop of the loop behind everything queued.
    void StopOnLoop();
    void StartThread(Priority priority);

    std::string m_name;
    std::unique_ptr<DispatcherThreadImpl> m_thread;
    zor::log::Category& m_category;
    std::optional<boost::asio::executor_work_guard<executor_type>> m_work;
    std::unique_ptr<zor::base::dispatcher_deadlock_detector> m_detector;
    std::unique_ptr<ClockWatch> m_clockWatch;
    // SequenceGuard::ThreadNumber of the loop's thread; 0 until it runs.
    std::atomic<std::uintptr_t> m_threadNumber{0};
};

namespace detail {

// One synchronous call from another thread. The callable, with everything it
// holds, ends on the loop before the caller is let go: a last reference it
// holds never goes on the loop's thread after the call has returned (where it
// could end the loop's own owner, or outlive the caller's whole scope).
template <class Callable, class Result>
class SynchronousCall {
public:
    template <class F>
    explicit SynchronousCall(F&& f) : m_callable(std::in_place, std::forward<F>(f)) {}

    std::future<Result> GetFuture() { return m_promise.get_future(); }

    void Run() {
        try {
            if constexpr (std::is_void_v<Result>) {
                std::invoke(*m_callable);
                m_callable.reset();
                m_promise.set_value();
            } else {
                Result value = std::invoke(*m_callable);
                m_callable.reset();
                m_promise.set_value(std::forward<Result>(value));
            }
        } catch (...) {
            m_callable.reset();
            m_promise.set_exception(std::current_exception());
        }
    }

private:
    std::optional<Callable> m_callable;
    // Dropped unrun (the loop ended first): the caller gets broken_promise.
    std::promise<Result> m_promise;
};

}  // namespace detail

template <class F>
std::invoke_result_t<std::decay_t<F>&> IOChannelDispatcher::SyncCall(F&& f) {
    using Result = std::invoke_result_t<std::decay_t<F>&>;
    if (IsOwnThread()) {
        return std::invoke(f);
    }
    auto call = std::make_shared<detail::SynchronousCall<std::decay_t<F>, Result>>(
        std::forward<F>(f));
    std::future<Result> result = call->GetFuture();
    EnqueueSynchronous([call] { call->Run(); });
    return result.get();
}

}  // namespace zor::net
