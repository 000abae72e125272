#pragma once

#include "zor/medialib/ZvDevice.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ZvAudioDevice;
class ZvVideoDevice;

// Configuration shared by the finders of one device inventory.
struct ZvDeviceConfig {
    // Turns off the on-camera compression of the C920 camera model.
    bool disableC920Compression = false;
};

// Lists the devices of one category. Holds no devices between calls: each
// call asks the platform again and returns new objects.
class ZvDeviceFinder {
public:
    ZvDeviceFinder(ZvDevice::DeviceCategory category, std::shared_ptr<ZvDeviceConfig> config);
    virtual ~ZvDeviceFinder();
    ZvDeviceFinder(const ZvDeviceFinder&) = delete;
    ZvDeviceFinder& operator=(const ZvDeviceFinder&) = delete;

    // The system default of the category, or empty.
    virtual std::shared_ptr<ZvDevice> GetDefaultDevice() const = 0;
    // Appends the devices present now; the list is not cleared first.
    virtual void EnumerateDevices(std::vector<std::shared_ptr<ZvDevice>>& devices) const = 0;

    ZvDevice::DeviceCategory GetCategory() const { return m_category; }
    const std::shared_ptr<ZvDeviceConfig>& GetConfig() const { return m_config; }

private:
    const ZvDevice::DeviceCategory m_category;
    const std::shared_ptr<ZvDeviceConfig> m_config;
};

// The identity of a chosen device; its text form is id ";" name.
struct DeviceIdAndName {
    std::string m_DeviceId;
    // The device's name, or a pseudo-device's parameter (monitor, window...).
    std::string m_Name;
};

using ZvDeviceList = std::vector<std::shared_ptr<ZvDevice>>;

// How the platform finders and devices are reached. The platform layers
// install their factories once at start-up (and tests install fakes); a
// category without a factory has no finder. Safe to call from any thread.
using ZvDeviceFinderFactory =
    std::function<ZvDeviceFinder*(ZvDevice::DeviceCategory, std::shared_ptr<ZvDeviceConfig>)>;
using ZvAudioDeviceFactory = std::function<ZvAudioDevice*(ZvDevice::DeviceCategory)>;
using ZvVideoDeviceFactory = std::function<ZvVideoDevice*(ZvDevice::DeviceCategory)>;
// Installs (or with an empty function removes) the finder factory of the
// categories it names: the audio one serves 2 and 3, the video one 1, the HID
// one 4. Each returns the factory it replaced, so a test can put it back.
ZvDeviceFinderFactory InstallAudioDeviceFinderFactory(ZvDeviceFinderFactory factory);
ZvDeviceFinderFactory InstallVideoDeviceFinderFactory(ZvDeviceFinderFactory factory);
ZvDeviceFinderFactory InstallHIDFinderFactory(ZvDeviceFinderFactory factory);
ZvAudioDeviceFactory InstallAudioDeviceFactory(ZvAudioDeviceFactory factory);
ZvVideoDeviceFactory InstallVideoDeviceFactory(ZvVideoDeviceFactory factory);

// The installed factories; null when none is installed or the category is
// not theirs. The caller owns the result.
ZvDeviceFinder* CreateAudioDeviceFinder(ZvDevice::DeviceCategory category,
                                        std::shared_ptr<ZvDeviceConfig> config);
ZvDeviceFinder* CreateVideoDeviceFinder(ZvDevice::DeviceCategory category,
                                        std::shared_ptr<ZvDeviceConfig> config);
ZvDeviceFinder* CreateHIDFinder(std::shared_ptr<ZvDeviceConfig> config);

// A new finder for the category, owned by the caller; null for a category
// without one.
ZvDeviceFinder* CreateDeviceFinder(ZvDevice::DeviceCategory category,
                                   std::shared_ptr<ZvDeviceConfig> config);
// The system default device of the category, or empty.
std::shared_ptr<ZvDevice> GetDefaultDevice(ZvDevice::DeviceCategory category);
// The first enumerated device whose name equals `name` ignoring ASCII case.
std::shared_ptr<ZvDevice> FindDeviceWithFriendlyName(ZvDevice::DeviceCategory category,
                                                     const std::string& name);
// Splits at the first ";": the id before it, the name (";" and all) after.
void Split(const std::string& text, DeviceIdAndName& out);
// Empty for an empty text, else Split and the lookup below.
std::shared_ptr<ZvDevice> GetDeviceByUniqueIdAndName(ZvDevice::DeviceCategory category,
                                                     const std::string& identity,
                                                     const ZvDeviceList* devices);
// A new pseudo-device for a placeholder, file-source or capture id, else the
// listed device with that unique id, else the one whose id part between its
// first two "#" equals the identity's; empty otherwise.
std::shared_ptr<ZvDevice> GetDeviceByUniqueIdAndName(ZvDevice::DeviceCategory category,
                                                     const DeviceIdAndName& identity,
                                                     const ZvDeviceList* devices);
// A new, empty platform device of an audio (video) category, else null.
// The caller owns the result.
ZvAudioDevice* CreateAudioDevice(ZvDevice::DeviceCategory category);
ZvVideoDevice* CreateVideoDevice(ZvDevice::DeviceCategory category);
