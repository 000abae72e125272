#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zor::medialib {

// A thread that runs worker_thread() between start() and stop(). The body
// waits on worker_cv under worker_mutex and ends when stop_requested() holds
// (stop() sets it under the mutex and notifies). start() returns once the
// thread runs; stop() joins it. Both are for the owner's thread.
//
// A derived class calls stop() in its own destructor: the body must not run
// while the derived part is being destroyed.
class WorkerThread {
public:
    WorkerThread() = default;
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // True (also when already started); false when no thread can be made.
    bool start();
    void stop();
    bool is_running() const;

protected:
    // The thread body.
    virtual void worker_thread() = 0;
    // Read under worker_mutex.
    bool stop_requested() const { return m_stopRequested; }

    mutable std::mutex worker_mutex;
    std::condition_variable worker_cv;

private:
    static void thread_function(WorkerThread* self);
    bool start_stopped();
    bool start_started() { return true; }
    void stop_stopped() {}
    void stop_started();

    std::thread m_thread;
    bool m_running = false;        // guarded by worker_mutex
    bool m_launched = false;       // guarded by worker_mutex; set once per start
    bool m_stopRequested = false;  // guarded by worker_mutex
    bool (WorkerThread::*m_start)() = &WorkerThread::start_stopped;
    void (WorkerThread::*m_stop)() = &WorkerThread::stop_stopped;
};

}  // namespace zor::medialib
