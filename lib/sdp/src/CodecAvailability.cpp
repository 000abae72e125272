#include "zor/endpoint/CodecAvailability.h"

#include <mutex>
#include <utility>

namespace endpoint {

namespace {

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<CodecAvailability>& Instance() {
    static std::shared_ptr<CodecAvailability> instance;
    return instance;
}

}  // namespace

std::shared_ptr<CodecAvailability> CodecAvailability::GetInstance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    return Instance();
}

void CodecAvailability::SetInstance(std::shared_ptr<CodecAvailability> instance) {
    std::shared_ptr<CodecAvailability> previous;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        previous = std::exchange(Instance(), std::move(instance));
    }
    // The previous instance goes outside the lock.
}

bool CodecAvailability::IsPayloadAvailable(zor::medialib::PayloadClass payloadClass,
                                           unsigned clockRate) {
    const auto instance = GetInstance();
    return !instance || instance->IsAvailable(payloadClass, clockRate);
}

}  // namespace endpoint
