#pragma once

#include <cstdint>
#include <string>

namespace HID {

// HID device paths: the USB path of the device ("0x" + location, vendor and
// product id), "_" and the collection ("0B" telephony, "FF99" vendor).
class HidPathBuilder {
public:
    // Parses a full path into its device type and base path.
    explicit HidPathBuilder(const std::string& fullPath);
    // Builds a full path from a device type and a base path.
    HidPathBuilder(std::uint32_t deviceType, const std::string& basePath);

    const std::string& getPath() const { return m_path; }
    std::uint32_t getDeviceType() const { return m_deviceType; }

private:
    std::uint32_t m_deviceType = 0;
    std::string m_path;
};

}  // namespace HID
