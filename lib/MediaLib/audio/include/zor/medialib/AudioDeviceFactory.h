#pragma once

#include <memory>
#include <string>

namespace zor::medialib {

class AudioDevice;

enum class AudioDeviceDirection { Input, Output };

// Makes the platform's audio devices for the capture and playout filters.
// The engine installs the one of the platform; tests install fakes. With
// none installed, no device can be made.
class AudioDeviceFactory {
public:
    virtual ~AudioDeviceFactory() = default;

    // A device for `device_id`, not initialised yet; null when there is no
    // such device.
    virtual std::unique_ptr<AudioDevice> CreateAudioDevice(AudioDeviceDirection direction,
                                                           const std::string& device_id) = 0;

    // The installed factory, or null. Shared: filters keep the factory they
    // were made with while a later one is installed.
    static std::shared_ptr<AudioDeviceFactory> GetInstance();
    static void SetInstance(std::shared_ptr<AudioDeviceFactory> factory);
};

}  // namespace zor::medialib
