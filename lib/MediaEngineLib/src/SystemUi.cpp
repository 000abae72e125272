#include "MediaEngineLib/SystemUi.h"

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

SystemUi::SystemUi() : idle(CreateSystemIdle()) {}

SystemUi::~SystemUi() {
    if (idle && idle->inhibited) {
        idle->OnUninhibit();
        idle->inhibited = false;
    }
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

void SystemUi::InhibitIdle() {
    Held held(instanceLock_);
    if (idle && !idle->inhibited) {
        idle->OnInhibit();
        idle->inhibited = true;
    }
}

void SystemUi::UninhibitIdle() {
    Held held(instanceLock_);
    if (idle && idle->inhibited) {
        idle->OnUninhibit();
        idle->inhibited = false;
    }
}

bool SystemUi::IsIdleInhibited() const {
    Held held(instanceLock_);
    return idle && idle->inhibited;
}
