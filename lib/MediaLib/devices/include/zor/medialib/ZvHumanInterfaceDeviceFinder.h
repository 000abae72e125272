#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zor/medialib/ZvDeviceFinder.h"

namespace HID {
class IDevice;
}
namespace zor::log {
class Category;
}

// Lists the telephony HIDs with a hook switch as ZvUsbHid devices.
class ZvHumanInterfaceDeviceFinder : public ZvDeviceFinder {
public:
    explicit ZvHumanInterfaceDeviceFinder(std::shared_ptr<ZvDeviceConfig> config);
    ~ZvHumanInterfaceDeviceFinder() override;

    // There is no default HID: always null.
    std::shared_ptr<ZvDevice> GetDefaultDevice() const override;
    void EnumerateDevices(std::vector<std::shared_ptr<ZvDevice>>& devices) const override;
    bool CreateDevice(const std::string& path, std::shared_ptr<ZvDevice>& device) const;
    std::shared_ptr<ZvDevice> CreateHumanInterfaceDevice(
        const std::string& path, const std::shared_ptr<HID::IDevice>& hidDevice) const;

    // Installs this finder as the HID finder factory (category 4).
    static void Install();

private:
    zor::log::Category& m_log;
};
