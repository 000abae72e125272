#pragma once

// The PulseAudio devices the finder lists on the daemon PULSE_SERVER names.

#include <memory>
#include <string>
#include <vector>

#include "zor/medialib/ZvPulseAudioDevice.h"
#include "zor/medialib/ZvPulseAudioDeviceFinder.h"

namespace zor::medialib::test {

// The device of `category` with the unique ID `uid`; null when none is
// listed.
inline std::shared_ptr<ZvPulseAudioDevice> FindPulseDevice(ZvDevice::DeviceCategory category,
                                                           const std::string& uid) {
    ZvPulseAudioDeviceFinder finder(category, nullptr);
    std::vector<std::shared_ptr<ZvDevice>> found;
    finder.EnumerateDevices(found);
    for (auto& device : found) {
        if (device->GetUniqueId() == uid) {
            return std::dynamic_pointer_cast<ZvPulseAudioDevice>(device);
        }
    }
    return nullptr;
}

}  // namespace zor::medialib::test
