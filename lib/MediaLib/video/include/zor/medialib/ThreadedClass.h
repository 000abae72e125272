#pragma once

#include <memory>
#include <mutex>
#include <typeinfo>

#include "zor/base/SafetyFlag.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::medialib {

// Gives T a worker thread of its own (an event loop) and two ways to run a
// member function there: run and wait, or run later. The thread is made on
// first need and ends when the object lets it go and no one else holds it.
template <class T>
class ThreadedClass {
public:
    using Dispatcher = zor::net::IOChannelDispatcher;

    ThreadedClass() = default;
    ThreadedClass(const ThreadedClass&) = delete;
    ThreadedClass& operator=(const ThreadedClass&) = delete;
    virtual ~ThreadedClass() {
        // Posted work that has not run yet is dropped; the owner's Stop has
        // drained what matters.
        m_safety.SetNotAlive();
        std::shared_ptr<Dispatcher> worker;
        {
            std::lock_guard lock(m_threadMutex);
            worker = std::move(m_worker);
        }
    }

    virtual Error OnThreadStarted() { return Error::Success; }
    virtual Error OnThreadStopping() { return Error::Success; }
    // Tells the error listener, when one is set.
    virtual void ReportError(Error error) {
        if (error_listener != nullptr) {
            error_listener->OnMediaLibError(error);
        }
    }

    // Set by the owner, not owned.
    ErrorListener* error_listener = nullptr;

protected:
    // Runs fn on the worker (inline when already there) and returns its
    // result; what fn throws reaches the caller. Success without a worker.
    Error SynchronousFunction(Error (T::*fn)()) {
        std::shared_ptr<Dispatcher> worker = GetWorker();
        if (!worker) {
            return Error::Success;
        }
        T* self = static_cast<T*>(this);
        return worker->SyncCall([self, fn] { return (self->*fn)(); });
    }

    // Runs fn on the worker later (at once when already there); a failure
    // goes to ReportError.
    void AsynchronousFunction(Error (T::*fn)()) {
        std::shared_ptr<Dispatcher> worker = GetWorker();
        if (!worker) {
            return;
        }
        T* self = static_cast<T*>(this);
        auto run = [this, self, fn] {
            const Error e = (self->*fn)();
            if (e != Error::Success) {
                ReportError(e);
            }
        };
        if (worker->IsOwnThread()) {
            run();
        } else {
            worker->Post(m_safety.Guard(run));
        }
    }

    void EnsureThread() {
        std::shared_ptr<Dispatcher> worker;
        {
            std::lock_guard lock(m_threadMutex);
            if (m_worker) {
                return;
            }
            m_worker = Dispatcher::Create(typeid(T).name(), zor::base::Thread::Normal);
            worker = m_worker;
        }
        worker->SyncCall([this] { return OnThreadStarted(); });
    }

    // Ends the worker unless someone else holds it.
    void ReleaseThread() {
        std::shared_ptr<Dispatcher> worker;
        {
            std::lock_guard lock(m_threadMutex);
            if (!m_worker || m_worker.use_count() > 1) {
                return;
            }
            worker = m_worker;
        }
        T* self = static_cast<T*>(this);
        worker->SyncCall([self] { return self->OnThreadStopping(); });
        std::lock_guard lock(m_threadMutex);
        if (m_worker == worker && m_worker.use_count() == 2) {
            m_worker.reset();
        }
        // The last holder's release below joins the thread.
    }

    // A share of the worker that keeps it alive across a Stop.
    std::shared_ptr<Dispatcher> GetWorker() const {
        std::lock_guard lock(m_threadMutex);
        return m_worker;
    }

    zor::base::SafetyFlag m_safety;

private:
    mutable std::mutex m_threadMutex;
    std::shared_ptr<Dispatcher> m_worker;  // guarded by m_threadMutex
};

}  // namespace zor::medialib
