/*
 * Runs worker_thread on its own thread and lets start and stop pick their action through the
 * pointers m_start and m_stop, which are switched on each change of state. worker_mutex guards the
 * flags but not the pointers, so start and stop calls must not overlap. The worker itself must not
 * call stop, which joins it.
 */
#include "zor/medialib/WorkerThread.h"

#include <system_error>

namespace zor::medialib {

WorkerThread::~WorkerThread() {
    (this->*m_stop)();
}

bool WorkerThread::start() {
    return (this->*m_start)();
}

void WorkerThread::stop() {
    (this->*m_stop)();
}

bool WorkerThread::is_running() const {
    std::lock_guard guard(worker_mutex);
    return m_running;
}

void WorkerThread::thread_function(WorkerThread* self) {
    {
        std::lock_guard guard(self->worker_mutex);
        self->m_running = true;
        self->m_launched = true;
        self->worker_cv.notify_all();
    }
    self->worker_thread();
    std::lock_guard guard(self->worker_mutex);
    // A body that returns by itself clears m_running, yet stop is still needed to join the thread
    // and switch the pointers back.
    self->m_running = false;
    self->m_stopRequested = false;
}

bool WorkerThread::start_stopped() {
    {
        std::lock_guard guard(worker_mutex);
        m_stopRequested = false;
        m_launched = false;
    }
    try {
        m_thread = std::thread(&WorkerThread::thread_function, this);
    } catch (const std::system_error&) {
        // The pointers are untouched, so start can be tried again.
        return false;
    }
    // Not m_running: a body that ends at once has cleared it again.
    std::unique_lock lock(worker_mutex);
    worker_cv.wait(lock, [&] { return m_launched; });
    lock.unlock();
    m_start = &WorkerThread::start_started;
    m_stop = &WorkerThread::stop_started;
    return true;
}

void WorkerThread::stop_started() {
    {
        std::lock_guard guard(worker_mutex);
        m_stopRequested = true;
        worker_cv.notify_all();
    }
    m_thread.join();
    m_start = &WorkerThread::start_stopped;
    m_stop = &WorkerThread::stop_stopped;
}

}  // namespace zor::medialib
