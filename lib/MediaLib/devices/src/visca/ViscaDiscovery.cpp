// Finds the serial adapter beside a USB camera: a tty bound to a USB serial
// converter (the usb-serial bus) or to cdc_acm whose USB device hangs off the
// same hub as the camera's USB device.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "fecc/ViscaCamEngine.h"
#include "zor/log/Category.h"
#include "zor/medialib/LinuxUsbUtility.h"
#include "zor/platform/SysfsTree.h"

namespace fecc {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> Canonical(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return resolved;
}

std::string LinkName(const fs::path& link) {
    auto target = Canonical(link);
    return target ? target->filename().string() : std::string();
}

// A tty of a USB serial converter (its port device sits on the usb-serial
// bus) or of an interface the cdc_acm driver took; found by walking up from
// the tty's node to the interface. Other ttys (a console, a modem or a
// Bluetooth link) are never offered.
bool IsUsbSerialTty(const fs::path& root, const std::string& tty) {
    auto node = Canonical(root / "class/tty" / tty);
    if (!node) {
        return false;
    }
    fs::path dir = *node;
    for (int depth = 0; depth < 4 && dir.has_relative_path(); ++depth) {
        if (LinkName(dir / "subsystem") == "usb-serial" || LinkName(dir / "driver") == "cdc_acm") {
            return true;
        }
        if (dir.filename().string().find(':') != std::string::npos) {
            return false;  // the interface was checked: nothing above counts
        }
        dir = dir.parent_path();
    }
    return false;
}

// The hub's location id: the location with its lowest non-zero hexadecimal
// digit cleared; 0 when only the bus digit is left.
std::uint32_t ParentHubLocation(std::uint32_t location) {
    for (std::uint32_t mask = 0xFFFFFFF0u; mask != 0xF0000000u; mask <<= 4) {
        if ((location & mask) != location) {
            return location & mask;
        }
    }
    return 0;
}

std::uint32_t HubOf(const zor::platform::SysfsTree& sysfs, const std::optional<std::string>& usb) {
    if (!usb) {
        return 0;
    }
    auto location = LinuxUsbUtility::getLocationIdValue(sysfs, *usb);
    return location ? ParentHubLocation(*location) : 0;
}

}  // namespace

std::string ViscaCamEngine::GetSerialDevicePath(const CaptureDeviceInfo& device,
                                                const zor::platform::SysfsTree& sysfs) {
    if (device.node.empty()) {
        return {};
    }
    const std::uint32_t hub =
        HubOf(sysfs, LinuxUsbUtility::findDeviceFor(ZvDevice::VIDEO_CAPTURE, device.node, sysfs));
    if (hub == 0) {
        return {};
    }
    const fs::path root(sysfs.Root());
    for (const std::string& tty : sysfs.ClassNodes("tty")) {
        if (!IsUsbSerialTty(root, tty)) {
            continue;
        }
        if (HubOf(sysfs, sysfs.UsbDeviceOfClassNode("tty", tty)) == hub) {
            return "/dev/" + tty;
        }
    }
    return {};
}

std::shared_ptr<CamInfo> ViscaCamEngine::CreateCamInfo(const CaptureDeviceInfo& device,
                                                       const zor::platform::SysfsTree& sysfs) {
    const std::string path = GetSerialDevicePath(device, sysfs);
    if (path.empty() || device.name.empty()) {
        return nullptr;
    }
    zor::log::Category::GetInstance("ViscaCamEngine")
        .Debug("VISCA camera detected, name='%s' path='%s'", device.name.c_str(), path.c_str());
    auto info = std::make_shared<CamInfo>(CamInfo::TypeVisca);
    FillCamInfo(*info, 0, device.name, path);
    return info;
}

}  // namespace fecc
