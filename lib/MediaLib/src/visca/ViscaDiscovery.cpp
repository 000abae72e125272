// Finds the serial adapter beside a USB camera: a tty bound to a USB serial
// converter (the usb-serial bus) or to cdc_acm whose USB device hangs off the
// same hub as the camera's USB device.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "fecc/ViscaCamEngine.h"
#include "zor/log/Category.h"
#include "zor/platform/SysfsTree.h"

namespace fecc {

namespace fs = std::filesystem;

namespace {

// "1-2", "1-2.3.4": a USB device folder (interfaces hold ':', root hubs are "usbN").
bool IsUsbDeviceName(std::string_view name) {
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 >= name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < dash; ++i) {
        if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) {
            return false;
        }
    }
    bool digit = false;
    for (std::size_t i = dash + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '.') {
            if (!digit) {
                return false;
            }
            digit = false;
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            digit = true;
        } else {
            return false;
        }
    }
    return digit;
}

std::optional<fs::path> Canonical(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return resolved;
}

// The nearest folder at or above `path` that is a USB device.
std::optional<fs::path> UsbDeviceAbove(fs::path path) {
    for (int depth = 0; depth < 16 && !path.empty() && path != path.root_path(); ++depth) {
        if (IsUsbDeviceName(path.filename().string())) {
            return path;
        }
        path = path.parent_path();
    }
    return std::nullopt;
}

std::string LinkName(const fs::path& link) {
    auto target = Canonical(link);
    return target ? target->filename().string() : std::string();
}

std::vector<std::string> SortedNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string NodeName(const std::string& node) {
    const auto slash = node.rfind('/');
    return slash == std::string::npos ? node : node.substr(slash + 1);
}

// The hub folder above the USB device of a video4linux node.
std::optional<fs::path> CameraHub(const fs::path& root, const std::string& node) {
    const std::string name = NodeName(node);
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    auto device = Canonical(root / "class/video4linux" / name / "device");
    if (!device) {
        return std::nullopt;
    }
    auto usb = UsbDeviceAbove(*device);
    if (!usb) {
        return std::nullopt;
    }
    return usb->parent_path();
}

}  // namespace

std::string ViscaCamEngine::GetSerialDevicePath(const CaptureDeviceInfo& device,
                                                const zor::platform::SysfsTree& sysfs) {
    const fs::path root(sysfs.Root());
    const auto hub = CameraHub(root, device.node);
    if (!hub) {
        return {};
    }
    const fs::path ttys = root / "class/tty";
    for (const std::string& tty : SortedNames(ttys)) {
        auto port = Canonical(ttys / tty / "device");
        if (!port) {
            continue;
        }
        // ttyUSB ports sit on the usb-serial bus; ttyACM ports are the
        // interface the cdc_acm driver took. Other ttys (a console, a modem
        // or a Bluetooth link on that hub) are never offered.
        const bool serial = LinkName(*port / "subsystem") == "usb-serial" ||
                            LinkName(*port / "driver") == "cdc_acm";
        if (!serial) {
            continue;
        }
        auto usb = UsbDeviceAbove(*port);
        if (usb && usb->parent_path() == *hub) {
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
