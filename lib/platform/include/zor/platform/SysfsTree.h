#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zor::platform {

// Read-only view of the kernel's sysfs tree (USB devices, their attributes,
// raw descriptors and video4linux nodes). The root is a parameter so tests
// can build a tree in a temporary folder.
class SysfsTree {
public:
    explicit SysfsTree(std::string root = "/sys");

    const std::string& Root() const { return m_root; }

    // Device folders under bus/usb/devices (interface folders, whose names
    // hold ':', are left out), sorted by name.
    std::vector<std::string> UsbDevices() const;
    // An attribute's text with trailing white space removed; nothing when it
    // cannot be read.
    std::optional<std::string> Attribute(const std::string& device, const std::string& name) const;
    // The first device (in name order) whose idVendor and idProduct match.
    std::optional<std::string> FindUsbDevice(std::uint16_t vendor, std::uint16_t product) const;
    // The device's raw `descriptors` file (device descriptor, then the
    // configuration blocks); empty when it cannot be read. At most 1 MiB.
    std::vector<std::uint8_t> Descriptors(const std::string& device) const;
    // The node names under class/<cls> ("tty", "hidraw", "video4linux"),
    // sorted by name; empty when the class has none.
    std::vector<std::string> ClassNodes(const std::string& cls) const;
    // The video4linux node names ("video0") of the device's interfaces, sorted.
    std::vector<std::string> VideoNodes(const std::string& device) const;
    // The USB device (its folder name under bus/usb/devices) that the sysfs
    // folder `path` (relative to the root, "/devices/..." or "class/...")
    // lies in or under, found by walking up its resolved parents; nothing
    // when none is a USB device or the path leaves the tree.
    std::optional<std::string> UsbDeviceOf(const std::string& path) const;
    // The same for a node of a device class: class/<cls>/<node>.
    std::optional<std::string> UsbDeviceOfClassNode(const std::string& cls,
                                                    const std::string& node) const;

private:
    std::string m_root;
};

}  // namespace zor::platform
