#include "zor/base/Thread.h"

#include <cxxabi.h>
#include <errno.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "zor/base/LogSink.h"
#include "zor/base/Semaphore.h"

namespace zor::base {

// Made before the ordinary static objects of the library and gone after them,
// so no other load-time code sees an unmade key.
ThreadLocalValue Thread::m_pCurrentThread __attribute__((init_priority(101)));

namespace {

// Linux keeps 15 bytes of a thread's name.
constexpr std::size_t kSystemNameLength = 15;

// -1: not read yet, else 0 or 1.
std::atomic<int> g_allThreadsAreNormal{-1};
std::atomic<int> g_failNextCreate{0};
std::atomic<bool> g_realtimeAllowed{true};

bool AllThreadsAreNormal() {
    int value = g_allThreadsAreNormal.load();
    if (value >= 0) {
        return value == 1;
    }
    const char* text = std::getenv("ZELVANE_ALL_THREADS_ARE_NORMAL");
    const int read = text != nullptr && *text != '\0' ? 1 : 0;
    // Concurrent first constructions all read the same environment.
    if (!g_allThreadsAreNormal.compare_exchange_strong(value, read)) {
        return value == 1;
    }
    return read == 1;
}

// Base's lines on thread starts go to the category "thread".
constexpr const char* kThreadCategory = "thread";

// While a started thread runs its thread function: holds the join semaphore
// taken and makes the slot name the running Thread. Leaving it lets joiners
// through; it never touches the Thread, which a joiner may already have
// destroyed.
class RunScope {
public:
    RunScope(Thread* thread, std::shared_ptr<BinarySemaphore> joinSemaphore)
        : m_joinSemaphore(std::move(joinSemaphore)), m_previous(Thread::m_pCurrentThread.Get()) {
        Thread::m_pCurrentThread.Set(thread);
    }
    ~RunScope() {
        if (m_joinSemaphore) {
            m_joinSemaphore->Unlock();
        }
        Thread::m_pCurrentThread.Set(m_previous);
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    std::shared_ptr<BinarySemaphore> m_joinSemaphore;
    void* m_previous;
};

}  // namespace

Thread::Thread(std::string name, Priority priority, bool autoDelete)
    : NamedObject(std::move(name)),
      m_priority(AllThreadsAreNormal() ? Normal : priority),
      m_autoDelete(autoDelete) {
    ::pthread_attr_init(&m_attributes);
}

Thread::~Thread() {
    {
        std::lock_guard lock(m_joinMutex);
        if (m_joinable) {
            // A finished run has only its exit left: wait for it, so nothing
            // of it outlives the object. One still running (or this very
            // thread) is let go.
            if (m_finished.load() && !::pthread_equal(m_handle, ::pthread_self())) {
                ::pthread_join(m_handle, nullptr);
            } else {
                ::pthread_detach(m_handle);
            }
            m_joinable = false;
        }
    }
    ::pthread_attr_destroy(&m_attributes);
}

void Thread::Reap() {
    std::lock_guard lock(m_joinMutex);
    if (!m_joinable || ::pthread_equal(m_handle, ::pthread_self())) {
        return;
    }
    // The thread function has returned; the system thread still unwinds its
    // thread-local objects and exits. Joined, it is gone from the process.
    ::pthread_join(m_handle, nullptr);
    m_joinable = false;
}

int Thread::SchedulingPriority(Priority priority, int minimum, int maximum) {
    const int step = (maximum - minimum) / 6;
    switch (priority) {
        case TimeCritical:
            return minimum + 6 * step;
        case Highest:
            return minimum + 5 * step;
        case AboveNormal:
            return minimum + 4 * step;
        case Normal:
            return minimum + 3 * step;
        case BelowNormal:
            return minimum + 2 * step;
        case Lowest:
            return minimum + step;
        case Idle:
            return minimum;
    }
    return minimum + (maximum - minimum) / 2;
}

std::shared_ptr<BinarySemaphore> Thread::BeginRun() {
    if (m_started.load() && !m_finished.load()) {
        throw ThreadException_AlreadyStarted();
    }
    auto joinSemaphore = std::make_shared<BinarySemaphore>(true);
    {
        std::lock_guard lock(m_mutex);
        m_joinSemaphore = joinSemaphore;
    }
    m_finished.store(false);
    m_started.store(true);
    return joinSemaphore;
}

std::shared_ptr<BinarySemaphore> Thread::GetJoinSemaphore() const {
    std::lock_guard lock(m_mutex);
    return m_joinSemaphore;
}

void Thread::Start() {
    BeginRun();
    {
        // A previous run nobody joined.
        std::lock_guard lock(m_joinMutex);
        if (m_joinable) {
            ::pthread_join(m_handle, nullptr);
            m_joinable = false;
        }
    }

    // A thread made with autoDelete may be gone as soon as it is created.
    const bool keepHandle = !m_autoDelete;
    ::pthread_attr_setdetachstate(&m_attributes,
                                  keepHandle ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
    ::pthread_attr_setinheritsched(&m_attributes, PTHREAD_EXPLICIT_SCHED);
    const bool realtime = g_realtimeAllowed.load();
    sched_param parameters{};
    if (realtime) {
        ::pthread_attr_setschedpolicy(&m_attributes, SCHED_RR);
        parameters.sched_priority = SchedulingPriority(
            m_priority, ::sched_get_priority_min(SCHED_RR), ::sched_get_priority_max(SCHED_RR));
    } else {
        // Explicit, so a real-time creator does not pass its class on.
        ::pthread_attr_setschedpolicy(&m_attributes, SCHED_OTHER);
    }
    ::pthread_attr_setschedparam(&m_attributes, &parameters);

    pthread_t handle{};
    int error = g_failNextCreate.exchange(0);
    if (error == 0) {
        error = ::pthread_create(&handle, &m_attributes, &Thread::ThreadFunction, this);
    }
    if (error == EPERM && realtime) {
        // Not allowed to use real-time scheduling: run with the creator's.
        LogLine(kThreadCategory, LogLevel::Debug,
                "Thread \"%s\": round-robin scheduling not permitted, starting it with "
                "the default scheduling",
                GetName().c_str());
        ::pthread_attr_setinheritsched(&m_attributes, PTHREAD_INHERIT_SCHED);
        ::pthread_attr_setschedpolicy(&m_attributes, SCHED_OTHER);
        parameters.sched_priority = 0;
        ::pthread_attr_setschedparam(&m_attributes, &parameters);
        error = ::pthread_create(&handle, &m_attributes, &Thread::ThreadFunction, this);
    }
    if (error != 0) {
        m_started.store(false);
        throw ThreadException_Start(error);
    }
    if (keepHandle) {
        std::lock_guard lock(m_joinMutex);
        m_handle = handle;
        m_joinable = true;
    }
}

int Thread::RunInSameThread() {
    const std::shared_ptr<BinarySemaphore> joinSemaphore = BeginRun();
    try {
        setThreadName(GetName());
        const int result = Run();
        setThreadName(std::string());
        m_finished.store(true);
        joinSemaphore->Unlock();
        return result;
    } catch (...) {
        m_finished.store(true);
        joinSemaphore->Unlock();
        throw;
    }
}

void Thread::Join() {
    if (!m_started.load()) {
        return;
    }
    if (!m_finished.load()) {
        const std::shared_ptr<BinarySemaphore> joinSemaphore = GetJoinSemaphore();
        // Pass it on at once, so every joiner gets through.
        if (joinSemaphore->Wait()) {
            joinSemaphore->Unlock();
        }
    }
    Reap();
}

bool Thread::Join(unsigned milliseconds) {
    if (!m_started.load()) {
        return true;
    }
    if (!m_finished.load()) {
        const std::shared_ptr<BinarySemaphore> joinSemaphore = GetJoinSemaphore();
        if (joinSemaphore->TryWait(milliseconds)) {
            joinSemaphore->Unlock();
        }
    }
    if (!m_finished.load()) {
        return false;
    }
    Reap();
    return true;
}

std::unique_ptr<Exception> Thread::GetRecordedFailure() const {
    std::lock_guard lock(m_mutex);
    return std::unique_ptr<Exception>(m_failure ? m_failure->Clone() : nullptr);
}

void Thread::RecordFailure(std::unique_ptr<Exception> failure) {
    std::unique_ptr<Exception> previous;
    std::lock_guard lock(m_mutex);
    previous = std::move(m_failure);
    m_failure = std::move(failure);
}

void Thread::YieldCPU() {
    ::sched_yield();
}

void Thread::setThreadName(const std::string& name) const {
    std::string systemName;
    if (!name.empty()) {
        systemName = name + "[" + std::to_string(static_cast<std::uint64_t>(::gettid())) + "]";
        if (systemName.size() > kSystemNameLength) {
            systemName.resize(kSystemNameLength);
        }
    }
    ::pthread_setname_np(::pthread_self(), systemName.c_str());
}

void* Thread::ThreadFunction(void* thread) {
    auto* self = static_cast<Thread*>(thread);
    const std::shared_ptr<const std::string> name = self->GetSharedName();
    const bool autoDelete = self->m_autoDelete;

    std::int64_t exitValue;
    {
        RunScope scope(self, self->GetJoinSemaphore());
        // In the scope, so that what the line reaches knows the thread.
        LogLine(kThreadCategory, LogLevel::Debug, "Starting thread \"%s\"", name->c_str());
        exitValue = self->RunAndReport(*name);
    }
    // Past the scope a joiner may have destroyed a thread without autoDelete.
    if (autoDelete) {
        delete self;
    }
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(exitValue));
}

// Once finished is set nothing here touches the object again: a joiner that
// sees the flag may destroy it.
std::int64_t Thread::RunAndReport(const std::string& name) {
    try {
        setThreadName(name);
        const int result = Run();
        setThreadName(std::string());
        m_finished.store(true);
        return result;
    } catch (const Exception& e) {
        const bool report = ShouldReportErrors();
        if (report) {
            std::fprintf(stderr, "error: Thread::ThreadFunction %s: caught Exception: %s (%ld)\n",
                         name.c_str(), e.GetDescription(), static_cast<long>(e.GetCode()));
        }
        std::unique_ptr<Exception> copy;
        try {
            copy.reset(e.Clone());
        } catch (...) {
            if (report) {
                std::fputs("error: Not enough memory to clone the exception.\n", stderr);
            }
        }
        RecordFailure(std::move(copy));
        const std::int64_t code = e.GetCode();
        m_finished.store(true);
        return code;
    } catch (abi::__forced_unwind&) {
        // Thread cancellation or pthread_exit: must not be swallowed.
        m_finished.store(true);
        throw;
    } catch (...) {
        if (ShouldReportErrors()) {
            std::fprintf(stderr, "error: %s: caught something\n", name.c_str());
        }
        RecordFailure(std::make_unique<ThreadException_Ellipsis>());
        m_finished.store(true);
        return -1;
    }
}

void Thread::SetRealtimeAllowed(bool allowed) {
    g_realtimeAllowed.store(allowed);
}

bool Thread::IsRealtimeAllowed() {
    return g_realtimeAllowed.load();
}

bool Thread::ScheduleCallingThread(Priority priority) {
    if (!g_realtimeAllowed.load()) {
        return false;
    }
    sched_param parameters{};
    parameters.sched_priority =
        SchedulingPriority(AllThreadsAreNormal() ? Normal : priority,
                           ::sched_get_priority_min(SCHED_RR), ::sched_get_priority_max(SCHED_RR));
    return ::pthread_setschedparam(::pthread_self(), SCHED_RR, &parameters) == 0;
}

void Thread::ReadAllThreadsNormalAgainForTest() {
    g_allThreadsAreNormal.store(-1);
}

void Thread::FailNextCreateForTest(int error) {
    g_failNextCreate.store(error);
}

}  // namespace zor::base
