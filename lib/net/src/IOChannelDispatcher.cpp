#include "zor/net/IOChannelDispatcher.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include "zor/base/Clock.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/ThreadLocalValue.h"
#include "zor/base/dispatcher_deadlock_detector.h"
#include "zor/log/Category.h"
#include "zor/net/DeadlineTimer.h"
#include "zor/net/TLSInitializer.h"

namespace zor::net {

namespace {

// Each thread's current dispatcher; made before the ordinary static objects of
// the library and gone after them.
zor::base::ThreadLocalValue g_currentDispatcher __attribute__((init_priority(102)));

// Makes a dispatcher current on the calling thread for a scope and puts the
// previous value back.
class CurrentScope {
public:
    explicit CurrentScope(IOChannelDispatcher* dispatcher) : m_previous(g_currentDispatcher.Get()) {
        g_currentDispatcher.Set(dispatcher);
    }
    ~CurrentScope() { g_currentDispatcher.Set(m_previous); }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    void* m_previous;
};

// The dispatchers bound to this thread, oldest first, each with the one that
// was current when it was made. Plain data: nothing to allocate or destroy.
struct Binding {
    IOChannelDispatcher* dispatcher;
    void* previous;
};
constexpr std::size_t kMaxBindings = 16;
thread_local Binding t_bindings[kMaxBindings];
thread_local std::size_t t_bound = 0;

void Bind(IOChannelDispatcher* dispatcher) {
    if (t_bound < kMaxBindings) {
        t_bindings[t_bound++] = {dispatcher, g_currentDispatcher.Get()};
    }
    g_currentDispatcher.Set(dispatcher);
}

// Makes the dispatcher current before `dispatcher` current again; when one
// bound after it is current, that one puts it back instead.
void Unbind(IOChannelDispatcher* dispatcher) {
    for (std::size_t i = t_bound; i-- > 0;) {
        if (t_bindings[i].dispatcher != dispatcher) {
            continue;
        }
        if (g_currentDispatcher.Get() == dispatcher) {
            g_currentDispatcher.Set(t_bindings[i].previous);
        } else if (i + 1 < t_bound && t_bindings[i + 1].previous == dispatcher) {
            t_bindings[i + 1].previous = t_bindings[i].previous;
        }
        std::copy(t_bindings + i + 1, t_bindings + t_bound, t_bindings + i);
        --t_bound;
        return;
    }
    // Not in the table (nested too deep, or bound to another thread).
    if (g_currentDispatcher.Get() == dispatcher) {
        g_currentDispatcher.Set(nullptr);
    }
}

zor::log::Category& DispatcherCategory() {
    static zor::log::Category& category = zor::log::Category::GetInstance("net.dispatcher");
    return category;
}

}  // namespace

// The thread that runs a dispatcher's loop.
class IOChannelDispatcher::DispatcherThreadImpl : public zor::base::Thread {
public:
    DispatcherThreadImpl(const std::string& name, Priority priority,
                         IOChannelDispatcher* dispatcher)
        : Thread(name, priority, false), m_dispatcher(dispatcher) {}

    virtual const char* GetClassName() const { return "SelDispatcherImpl::DispatcherThreadImpl"; }

protected:
    int Run() override {
        m_dispatcher->m_threadNumber.store(zor::base::SequenceGuard::ThreadNumber(),
                                           std::memory_order_relaxed);
        {
            CurrentScope current(m_dispatcher);
            m_dispatcher->MainLoop();
        }
        // Before the thread is joined, not while the process ends.
        TLSInitializer::ReleaseThreadState();
        return 0;
    }

private:
    IOChannelDispatcher* const m_dispatcher;
};

// Wakes the loop when the process clock moves, and orders synchronous calls
// behind the timers due at the time of the call.
//
// A kick is an asio timer that is due at once (the earliest point there is).
// Arming it makes the reactor take every due timer in one pass, the kick first,
// and queue their handlers together; a task posted from the kick's handler is
// queued behind all of them.
struct IOChannelDispatcher::ClockWatch final : zor::base::Clock::Observer {
    explicit ClockWatch(IOChannelDispatcher& dispatcher) : loop(dispatcher), kick(dispatcher) {}

    void OnClockAdvanced() override { Kick(nullptr); }

    void Kick(std::function<void()> after) {
        std::lock_guard lock(mutex);
        if (after) {
            waiting.push_back(std::move(after));
        }
        const std::uint64_t armed = ++generation;
        kick.expires_at(EngineClock::time_point::min());
        kick.async_wait([this, armed](const boost::system::error_code& error) {
            if (!error) {
                Fired(armed);
            }
        });
    }

    void Fired(std::uint64_t armed) {
        std::vector<std::function<void()>> ready;
        {
            std::lock_guard lock(mutex);
            // A later kick is on its way and takes the waiting tasks.
            if (armed != generation) {
                return;
            }
            ready.swap(waiting);
        }
        for (auto& task : ready) {
            boost::asio::post(loop, std::move(task));
        }
    }

    boost::asio::io_context& loop;
    std::mutex mutex;
    DeadlineTimer kick;                          // guarded by mutex
    std::uint64_t generation = 0;                // guarded by mutex
    std::vector<std::function<void()>> waiting;  // guarded by mutex
};

std::unique_ptr<IOChannelDispatcher> IOChannelDispatcher::Create(std::string name,
                                                                 Priority priority) {
    return std::make_unique<IOChannelDispatcher>(std::move(name), priority, nullptr);
}

std::unique_ptr<IOChannelDispatcher> IOChannelDispatcher::Create(const std::string& name,
                                                                 Priority priority,
                                                                 std::chrono::nanoseconds timeout) {
    // A hung engine is not recoverable here: end at once, run no more code.
    return Create(name, priority, timeout, [] { std::abort(); });
}

std::unique_ptr<IOChannelDispatcher> IOChannelDispatcher::Create(const std::string& name,
                                                                 Priority priority,
                                                                 std::chrono::nanoseconds timeout,
                                                                 std::function<void()> handler) {
    return std::make_unique<IOChannelDispatcher>(name, priority, timeout, std::move(handler));
}

std::unique_ptr<IOChannelDispatcher> IOChannelDispatcher::CreateSameThread() {
    return std::make_unique<IOChannelDispatcher>();
}

IOChannelDispatcher::IOChannelDispatcher()
    : m_category(DispatcherCategory()),
      m_work(std::in_place, get_executor()),
      m_clockWatch(std::make_unique<ClockWatch>(*this)) {
    zor::base::Clock::AddObserver(m_clockWatch.get());
    m_threadNumber.store(zor::base::SequenceGuard::ThreadNumber(), std::memory_order_relaxed);
    Bind(this);
    m_category.Trace("created new dispatcher for current thread");
}

IOChannelDispatcher::IOChannelDispatcher(
    std::string name, Priority priority,
    std::unique_ptr<zor::base::dispatcher_deadlock_detector> detector)
    : m_name(std::move(name)),
      m_category(DispatcherCategory()),
      m_work(std::in_place, get_executor()),
      m_detector(std::move(detector)),
      m_clockWatch(std::make_unique<ClockWatch>(*this)) {
    StartThread(priority);
}

IOChannelDispatcher::IOChannelDispatcher(std::string name, Priority priority,
                                         std::chrono::nanoseconds timeout,
                                         std::function<void()> handler)
    : m_name(std::move(name)),
      m_category(DispatcherCategory()),
      m_work(std::in_place, get_executor()),
      m_clockWatch(std::make_unique<ClockWatch>(*this)) {
    m_detector = std::make_unique<zor::base::dispatcher_deadlock_detector>(this, m_name, timeout,
                                                                           std::move(handler));
    StartThread(priority);
}

void IOChannelDispatcher::StartThread(Priority priority) {
    // The observer goes in only once the thread runs, so a failed start
    // leaves nothing registered; the members unwind the rest.
    {
        CurrentScope current(this);
        m_thread = std::make_unique<DispatcherThreadImpl>(m_name, priority, this);
        m_thread->Start();
    }
    zor::base::Clock::AddObserver(m_clockWatch.get());
    m_category.Trace("dispatcher created: %s", m_thread->GetName().c_str());
}

IOChannelDispatcher::~IOChannelDispatcher() {
    zor::base::Clock::RemoveObserver(m_clockWatch.get());
    if (m_thread && get_executor().running_in_this_thread()) {
        // The join would wait for itself.
        m_category.Error("dispatcher %s destroyed on its own thread", m_name.c_str());
        std::terminate();
    }
    if (m_thread) {
        {
            CurrentScope current(this);
            boost::asio::post(*this, [this] { StopOnLoop(); });
            m_thread->Join();
        }
        // The thread may have ended early (a non-engine exception left
        // MainLoop), without running the stop handler.
        m_detector.reset();
        m_work.reset();
        stop();
    } else {
        m_detector.reset();
        m_work.reset();
        stop();
        Unbind(this);
    }
    // Kick handlers still queued are destroyed with the loop, not run.
    m_clockWatch.reset();
    m_thread.reset();
}

void IOChannelDispatcher::StopOnLoop() {
    m_detector.reset();
    m_work.reset();
    stop();
}

IOChannelDispatcher* IOChannelDispatcher::GetCurrentDispatcher() {
    return static_cast<IOChannelDispatcher*>(g_currentDispatcher.Get());
}

bool IOChannelDispatcher::IsOwnThread() const {
    return const_cast<IOChannelDispatcher*>(this)->get_executor().running_in_this_thread() ||
           m_threadNumber.load(std::memory_order_relaxed) == zor::base::SequenceGuard::ThreadNumber();
}

void IOChannelDispatcher::long_time_operation_expected(std::chrono::nanoseconds duration) {
    if (m_detector) {
        m_detector->long_time_operation_expected(duration);
    }
}

void IOChannelDispatcher::long_time_operation_in_progress() {
    if (m_detector) {
        m_detector->reset();
    }
}

int IOChannelDispatcher::MainLoop() {
    for (;;) {
        try {
            if (m_detector) {
                // One handler per step, so progress is reported after each.
                for (;;) {
                    if (run_one() == 0) {
                        return 0;
                    }
                    long_time_operation_in_progress();
                }
            }
            return static_cast<int>(run());
        } catch (const zor::base::Exception& e) {
            m_category.Error("%s: exception caught, \"%s\" (%ld)", "MainLoop", e.GetDescription(),
                             static_cast<long>(e.GetCode()));
        } catch (const std::exception& e) {
            m_category.Error("%s: standard exception caught, \"%s\"", "MainLoop", e.what());
        }
    }
}

void IOChannelDispatcher::EnqueueSynchronous(std::function<void()> task) {
    if (zor::base::GetClock().IsSimulated()) {
        m_clockWatch->Kick(std::move(task));
    } else {
        boost::asio::post(*this, std::move(task));
    }
}

}  // namespace zor::net
