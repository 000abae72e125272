#include "zor/endpoint/Networking.h"

#include <mutex>
#include <utility>

namespace endpoint {

namespace {

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Networking>& Instance() {
    static std::shared_ptr<Networking> instance;
    return instance;
}

}  // namespace

std::shared_ptr<Networking> Networking::getInstancePtr() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    return Instance();
}

void Networking::SetInstance(std::shared_ptr<Networking> instance) {
    std::shared_ptr<Networking> previous;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        previous = std::exchange(Instance(), std::move(instance));
    }
    // The previous instance goes outside the lock.
}

}  // namespace endpoint
