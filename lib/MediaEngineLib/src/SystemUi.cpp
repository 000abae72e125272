#include "MediaEngineLib/SystemUi.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace {

// Holds the binary semaphore for one scope.
class Held {
public:
    explicit Held(zor::base::BinarySemaphore& lock) : m_lock(lock) {
        if (!m_lock.Wait()) {
            throw std::runtime_error("SystemUi: the instance lock cannot be taken");
        }
    }
    ~Held() { m_lock.Unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    zor::base::BinarySemaphore& m_lock;
};

}  // namespace

std::atomic<SystemUi*> SystemUi::instance_{nullptr};
zor::base::BinarySemaphore SystemUi::instanceLock_(false);
int SystemUi::users_ = 0;

// The worker's state, guarded by `mutex`. Requests flip the state; each
// flip is one platform call, carried out in order. `idle->inhibited` is what
// the calls last made it, changed only here.
struct SystemUi::Worker {
    // Flips waiting beyond this (a service that does not answer) are merged
    // in pairs, which leaves the final state alone.
    static constexpr int kMaxQueued = 4;

    explicit Worker(std::shared_ptr<SystemIdle> inhibitor) : idle(std::move(inhibitor)) {}

    void Run() {
        pthread_setname_np(pthread_self(), "idle-inhibit");
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || queued > 0; });
            if (queued == 0) {
                return;
            }
            --queued;
            busy = true;
            target = !idle->inhibited;
            lock.unlock();
            try {
                if (target) {
                    idle->OnInhibit();
                } else {
                    idle->OnUninhibit();
                }
            } catch (const std::exception&) {
                // Counted as done, as a refused inhibitor is.
            }
            lock.lock();
            idle->inhibited = target;
            busy = false;
            changed.notify_all();
        }
    }

    void Request(bool inhibited) {
        if (wanted == inhibited) {
            return;
        }
        wanted = inhibited;
        if (++queued > kMaxQueued) {
            queued -= 2;
        }
    }

    // What the inhibitor will be once the call in progress, if any, is done.
    bool Settling() const { return busy ? target : idle->inhibited; }
    bool Applied() const { return !busy && queued == 0; }

    const std::shared_ptr<SystemIdle> idle;
    std::mutex mutex;
    std::condition_variable changed;
    bool wanted = false;
    int queued = 0;
    bool busy = false;
    bool target = false;
    bool stopping = false;
};

SystemUi::SystemUi() : idle(CreateSystemIdle()) {
    if (idle) {
        worker = std::make_shared<Worker>(idle);
        thread = std::thread([w = worker] { w->Run(); });
    }
}

SystemUi::~SystemUi() {
    if (!worker) {
        return;
    }
    {
        // Only the release is left to do, after the call in progress.
        std::lock_guard<std::mutex> lock(worker->mutex);
        worker->wanted = false;
        worker->queued = worker->Settling() ? 1 : 0;
        worker->stopping = true;
    }
    worker->changed.notify_all();
    thread.join();
}

SystemUi* SystemUi::Instance() {
    if (SystemUi* instance = instance_.load(std::memory_order_acquire)) {
        return instance;
    }
    Held held(instanceLock_);
    SystemUi* instance = instance_.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = new SystemUi();
        instance_.store(instance, std::memory_order_release);
    }
    return instance;
}

void SystemUi::Shutdown() {
    Held held(instanceLock_);
    delete instance_.exchange(nullptr, std::memory_order_acq_rel);
}

void SystemUi::AddUser() {
    Held held(instanceLock_);
    ++users_;
}

void SystemUi::RemoveUser() {
    Held held(instanceLock_);
    if (users_ > 0 && --users_ == 0) {
        delete instance_.exchange(nullptr, std::memory_order_acq_rel);
    }
}

void SystemUi::Request(bool inhibited) {
    Held held(instanceLock_);
    if (!worker) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(worker->mutex);
        worker->Request(inhibited);
    }
    worker->changed.notify_all();
}

void SystemUi::InhibitIdle() {
    Request(true);
}

void SystemUi::UninhibitIdle() {
    Request(false);
}

bool SystemUi::IsIdleInhibited() const {
    Held held(instanceLock_);
    if (!worker) {
        return false;
    }
    std::lock_guard<std::mutex> lock(worker->mutex);
    return worker->wanted;
}

bool SystemUi::WaitUntilApplied(std::chrono::milliseconds limit) const {
    if (!worker) {
        return true;
    }
    std::unique_lock<std::mutex> lock(worker->mutex);
    return worker->changed.wait_for(lock, limit, [this] { return worker->Applied(); });
}
