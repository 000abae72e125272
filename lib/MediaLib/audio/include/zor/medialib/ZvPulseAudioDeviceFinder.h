#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/medialib/AudioDeviceDirectory.h"
#include "zor/medialib/ZvDeviceFinder.h"
#include "zor/platform/SysfsTree.h"

namespace zor::platform {
struct PulseDeviceDetails;
enum class PulseTransport;
}  // namespace zor::platform

// The finder of microphones (PulseAudio sources that are no sink monitor)
// and speakers (sinks). Unique id = the sink or source name; name = the
// active port's description, else the description; transport from
// "device.bus"/"device.form_factor"; the related device is the other
// direction on the same card. Holds nothing between calls.
//
// It also serves the audio unit as its device directory (ids are the
// sink and source indices).
class ZvPulseAudioDeviceFinder : public ZvDeviceFinder, public zor::medialib::AudioDeviceDirectory {
public:
    // `tree` is where the USB devices behind sound cards are looked up.
    ZvPulseAudioDeviceFinder(ZvDevice::DeviceCategory category,
                             std::shared_ptr<ZvDeviceConfig> config,
                             zor::platform::SysfsTree tree = zor::platform::SysfsTree());
    ~ZvPulseAudioDeviceFinder() override;

    // For an audio category a new finder owned by the caller, else null.
    static ZvPulseAudioDeviceFinder* Create(ZvDevice::DeviceCategory category,
                                            std::shared_ptr<ZvDeviceConfig> config);
    // Installs the PulseAudio finder and device factories of the device
    // model (done once at start-up; tests may install fakes over them).
    static void Install();

    std::shared_ptr<ZvDevice> GetDefaultDevice() const override;
    // In ascending index order.
    void EnumerateDevices(std::vector<std::shared_ptr<ZvDevice>>& devices) const override;

    // AudioDeviceDirectory.
    std::vector<std::uint32_t> CaptureDeviceIds() override;
    std::uint32_t DeviceIdOfUniqueId(bool renderer, const std::string& uniqueId) override;
    std::string DeviceName(bool renderer, std::uint32_t id) override;
    std::string DeviceModelUniqueId(bool renderer, std::uint32_t id) override;

    // Static queries; `playback` picks sinks or sources. Errors give an
    // empty text, kPulseNoIndex, false or an empty list.
    // The accepted devices of a category (no monitors), by index.
    static std::vector<zor::platform::PulseDeviceDetails> scanPulseDevices(
        ZvDevice::DeviceCategory category);
    static std::string getAudioDeviceUniqueID(std::uint32_t index, bool playback);
    static std::string getAudioDeviceName(std::uint32_t index, bool playback);
    static std::uint32_t getAudioDeviceIDFromUID(const std::string& uid, bool playback);
    // "device.product.id"; empty when unknown.
    static std::string getAudioDeviceModelUniqueID(std::uint32_t index, bool playback);
    // Other when the device is unknown.
    static zor::platform::PulseTransport getAudioDeviceTransportType(std::uint32_t index,
                                                                     bool playback);
    // The first device of the other direction on the same card as the
    // device at `index` (no monitors), kPulseNoIndex when there is none.
    static std::uint32_t get_related_device(std::uint32_t index, bool playback);
    // Whether the name is the server's default sink (source).
    static bool isDefault(const std::string& uid, bool playback);
    // The composite identifier of a device of the category: for a
    // Bluetooth or built-in device with a related device the two names,
    // capture first; for a composite USB device its USB path; else empty.
    static std::string CompositeIdentifier(
        ZvDevice::DeviceCategory category, const zor::platform::PulseDeviceDetails& device,
        const std::vector<zor::platform::PulseDeviceDetails>& otherDirection,
        const zor::platform::SysfsTree& tree);
    // The displayed name of a device.
    static std::string DisplayName(const zor::platform::PulseDeviceDetails& device);

private:
    bool PlaybackFinder() const { return GetCategory() == ZvDevice::AUDIO_RENDER; }
    // The device for one sink or source; null without a name.
    std::shared_ptr<ZvDevice> createZvDeviceWithDetails(
        const zor::platform::PulseDeviceDetails& device,
        const std::vector<zor::platform::PulseDeviceDetails>& otherDirection,
        const std::string& defaultName) const;

    zor::platform::SysfsTree m_tree;
};
