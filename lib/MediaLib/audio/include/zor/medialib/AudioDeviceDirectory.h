#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib {

// The system's audio devices as the audio unit needs them. Device ids are
// the platform's (PulseAudio sink and source indices); kNoAudioDevice is
// none, since 0 is a valid index.
class AudioDeviceDirectory {
public:
    static constexpr std::uint32_t kNoAudioDevice = 0xFFFFFFFFu;

    virtual ~AudioDeviceDirectory() = default;

    // The devices counted as capture devices (sources that are not monitors
    // of a sink); empty, with an error logged, when the list cannot be read.
    virtual std::vector<std::uint32_t> CaptureDeviceIds() = 0;
    // The id of the playout (renderer) or capture device with this unique
    // id, kNoAudioDevice when there is none.
    virtual std::uint32_t DeviceIdOfUniqueId(bool renderer, const std::string& uniqueId) = 0;
    virtual std::string DeviceName(bool renderer, std::uint32_t id) = 0;
    virtual std::string DeviceModelUniqueId(bool renderer, std::uint32_t id) = 0;

    // The directory over the PulseAudio server of the process's connection.
    static std::shared_ptr<AudioDeviceDirectory> MakePulseAudio();
};

}  // namespace zor::medialib
