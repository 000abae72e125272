/*
 * Holds one process-wide SilkSdk pointer behind a mutex. It is null until SetInstance provides
 * one, and callers of GetInstance keep their own shared copy when it is replaced later.
 */
#include "zor/medialib/SilkSdk.h"

#include <mutex>

namespace zor::medialib {

namespace {

std::mutex& SilkSdkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<SilkSdk>& SilkSdkInstance() {
    static std::shared_ptr<SilkSdk> instance;
    return instance;
}

}  // namespace

std::shared_ptr<SilkSdk> SilkSdk::GetInstance() {
    std::lock_guard<std::mutex> lock(SilkSdkMutex());
    return SilkSdkInstance();
}

void SilkSdk::SetInstance(std::shared_ptr<SilkSdk> sdk) {
    std::lock_guard<std::mutex> lock(SilkSdkMutex());
    SilkSdkInstance() = std::move(sdk);
}

}  // namespace zor::medialib
