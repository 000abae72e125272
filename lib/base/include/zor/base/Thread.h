#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "zor/base/Exception.h"
#include "zor/base/NamedObject.h"
#include "zor/base/NonCopyable.h"
#include "zor/base/ThreadException.h"
#include "zor/base/ThreadLocalValue.h"

namespace zor::base {

class BinarySemaphore;

// A named native thread. Subclasses implement Run; Start runs it on a new
// detached thread at the round-robin priority of the thread's class (unless
// real-time scheduling is switched off, see SetRealtimeAllowed).
//
// Start, Join and IsAlive are meant for the thread that owns the object. A
// failure of Run never leaves the thread: it is written to standard error,
// recorded and becomes the exit value. The destructor neither stops nor joins,
// so owners join first. A thread made with autoDelete deletes itself when its
// thread function ends; its creator must not touch it after Start.
class Thread : public NamedObject, public NonCopyable {
public:
    // Values outside 0..6 are allowed and map to the middle of the range.
    enum Priority : std::int32_t {
        TimeCritical = 0,
        Highest = 1,
        AboveNormal = 2,
        Normal = 3,
        BelowNormal = 4,
        Lowest = 5,
        Idle = 6,
    };

    // When ZELVANE_ALL_THREADS_ARE_NORMAL is set and not empty (read once, at
    // the first construction in the process) every thread gets Normal.
    Thread(std::string name, Priority priority, bool autoDelete = false);
    ~Thread() override;

    // Throws ThreadException_AlreadyStarted while running, ThreadException_Start
    // when no thread can be created. A finished thread may be started again.
    void Start();
    // Runs Run on the calling thread with the same bookkeeping; exceptions
    // from Run propagate unchanged and are neither written nor recorded.
    int RunInSameThread();

    void Join();
    // True when the thread has finished (or never ran).
    bool Join(unsigned milliseconds);
    bool IsAlive() const { return m_started.load() && !m_finished.load(); }

    Priority GetPriority() const { return m_priority; }
    // A copy of what Run threw last, or null.
    std::unique_ptr<Exception> GetRecordedFailure() const;
    // Valid while a thread made without autoDelete runs.
    pthread_t GetNativeHandle() const { return m_handle; }

    static void YieldCPU();

    // Names the calling system thread: name, "[", system thread id, "]", cut to
    // the 15 bytes Linux keeps; an empty name clears it.
    void setThreadName(const std::string& name) const;

    // Entry of every native thread Start creates; `thread` is the Thread.
    // Returns Run's result, or the code of what it threw, as the exit value.
    static void* ThreadFunction(void* thread);

    // The SCHED_RR priority of `priority` on [minimum, maximum].
    static int SchedulingPriority(Priority priority, int minimum, int maximum);

    // Process-wide, read by every Start: when false, threads start under
    // SCHED_OTHER whatever their class, so a bench can run the engine in the
    // class of the code it compares with. True (round-robin) by default.
    static void SetRealtimeAllowed(bool allowed);
    static bool IsRealtimeAllowed();

    // Moves the calling thread (one no Thread started, such as a library's
    // callback thread) into the round-robin class `priority` by the rules of
    // Start. False, its scheduling unchanged, where real-time scheduling is
    // switched off or refused.
    static bool ScheduleCallingThread(Priority priority);

    // The Thread whose thread function runs the calling thread, or what the
    // slot held before (null on threads no Thread started).
    static ThreadLocalValue m_pCurrentThread;

    // Reads ZELVANE_ALL_THREADS_ARE_NORMAL again at the next construction.
    static void ReadAllThreadsNormalAgainForTest();
    // The next round-robin creation attempt fails with `error` instead of
    // calling the system.
    static void FailNextCreateForTest(int error);

protected:
    virtual int Run() = 0;
    virtual bool ShouldReportErrors() const { return true; }

private:
    // Checks and flags shared by Start and RunInSameThread; returns the new
    // join semaphore.
    std::shared_ptr<BinarySemaphore> BeginRun();
    std::shared_ptr<BinarySemaphore> GetJoinSemaphore() const;
    // Runs Run for ThreadFunction, turning failures into the exit value.
    std::int64_t RunAndReport(const std::string& name);
    void RecordFailure(std::unique_ptr<Exception> failure);

    const Priority m_priority;
    const bool m_autoDelete;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_finished{false};

    mutable std::mutex m_mutex;
    std::shared_ptr<BinarySemaphore> m_joinSemaphore;  // guarded by m_mutex
    std::unique_ptr<Exception> m_failure;              // guarded by m_mutex

    // Waits for the system thread of a started run to be gone, once; the
    // caller is done with the run's semaphore.
    void Reap();

    pthread_t m_handle{};
    pthread_attr_t m_attributes;
    // Held while the system thread is joined, so later joiners wait for it.
    std::mutex m_joinMutex;
    bool m_joinable = false;  // guarded by m_joinMutex
};

}  // namespace zor::base
