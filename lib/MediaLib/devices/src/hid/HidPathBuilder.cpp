#include "HID/HidPathBuilder.h"

#include "HID/IDevice.h"

namespace HID {

HidPathBuilder::HidPathBuilder(const std::string& fullPath) : m_path(fullPath) {
    const auto underscore = fullPath.find('_');
    if (underscore == std::string::npos)
        return;
    const std::string suffix = fullPath.substr(underscore + 1);
    if (suffix == "0B")
        m_deviceType = kDeviceTypeTelephony;
    else if (suffix == "FF99")
        m_deviceType = kDeviceTypeVendor;
    if (underscore > 0)
        m_path = fullPath.substr(0, underscore);
}

HidPathBuilder::HidPathBuilder(std::uint32_t deviceType, const std::string& basePath)
    : m_deviceType(deviceType), m_path(basePath) {
    if (deviceType == kDeviceTypeVendor)
        m_path += "_FF99";
    else if (deviceType == kDeviceTypeTelephony)
        m_path += "_0B";
}

}  // namespace HID
