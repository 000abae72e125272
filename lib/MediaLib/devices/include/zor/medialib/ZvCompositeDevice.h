#pragma once

#include <memory>
#include <string>

class ZvDevice;

// Gives a sound device or a HID the identifier shared by the parts of one
// USB device.
class ZvCompositeDevice {
public:
    // For a HID the path without its usage-page suffix, for a sound device
    // the path itself; false for a null or empty path.
    static bool FindCompositeIdentifier(bool isHid, std::string& identifier, const char* path);
    // Stores that identifier as the device's composite identifier; leaves
    // the device unchanged when there is none.
    static void AddCompositeInfoToDevice(bool isHid, const std::shared_ptr<ZvDevice>& device,
                                         const char* path);
};
