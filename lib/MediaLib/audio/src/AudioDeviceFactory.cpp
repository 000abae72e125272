/*
 * Keeps one process-wide factory behind a mutex; GetInstance returns null until one is set, and a
 * pointer already handed out survives its replacement.
 */
#include "zor/medialib/AudioDeviceFactory.h"

#include <mutex>

namespace zor::medialib {

namespace {

std::mutex g_mutex;
std::shared_ptr<AudioDeviceFactory> g_instance;

}  // namespace

std::shared_ptr<AudioDeviceFactory> AudioDeviceFactory::GetInstance() {
    std::lock_guard guard(g_mutex);
    return g_instance;
}

void AudioDeviceFactory::SetInstance(std::shared_ptr<AudioDeviceFactory> factory) {
    std::lock_guard guard(g_mutex);
    g_instance = std::move(factory);
}

}  // namespace zor::medialib
