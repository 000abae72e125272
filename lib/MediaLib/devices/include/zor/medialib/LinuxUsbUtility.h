#pragma once

#include "zor/medialib/ZvDevice.h"
#include "zor/platform/SysfsTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Identity of the USB device behind a sound device, camera or HID, read from
// sysfs. Only static operations; no state.
//
// Texts are lower-case hex, each number "%04x": the location id (bus in the
// top byte, then one digit per port of the devpath), vendor and product ids;
// the USB path is "0x" + location + vendor + product.
//
// What an identity of each category names:
// - 1 video capture: a USB path, or a video4linux node ("video0", "/dev/video0");
// - 2, 3 audio: the sound card's sysfs path ("/devices/.../sound/card1", as
//   PulseAudio's "sysfs.path" gives it), or a product key;
// - 4 human interface: a hidraw node ("hidraw0", "/dev/hidraw0").
// A node is followed up its parents to its USB device.
class LinuxUsbUtility {
public:
    using Tree = zor::platform::SysfsTree;

    // "1-2.3" of bus 1 → 0x01230000; none for a port above 15, more than six
    // levels, a bus above 255 or a malformed devpath.
    static std::optional<std::uint32_t> LocationIdFromDevpath(unsigned long bus,
                                                              const std::string& devpath);

    // One USB device, by its folder name under bus/usb/devices ("1-2.3").
    static std::optional<std::uint32_t> getLocationIdValue(const Tree& tree,
                                                           const std::string& device);
    static std::string getLocationId(const Tree& tree, const std::string& device);
    static std::string getVid(const Tree& tree, const std::string& device);
    static std::string getPid(const Tree& tree, const std::string& device);
    // The product name.
    static std::string getGuid(const Tree& tree, const std::string& device);
    // product name ":" vid ":" pid; empty when a part is missing.
    static std::string createGuidVidPid(const Tree& tree, const std::string& device);
    // vid ":" pid; empty when a part is missing.
    static std::string createVidPid(const Tree& tree, const std::string& device);
    // Empty when the location, vendor or product id is missing.
    static std::string getUsbPath(const Tree& tree, const std::string& device);
    // bDeviceClass 0x00 or 0xEF with at least two interfaces.
    static bool isCompositeDevice(const Tree& tree, const std::string& device);

    // The USB device behind an identity of a category (see above).
    static std::optional<std::string> findDeviceFor(ZvDevice::DeviceCategory category,
                                                    const std::string& identity, const Tree& tree);

    static bool isComposite(ZvDevice::DeviceCategory category, const std::string& identity,
                            const Tree& tree = Tree());
    static std::string getDeviceUsbPath(ZvDevice::DeviceCategory category,
                                        const std::string& identity, const Tree& tree = Tree());
    static std::string getVid(ZvDevice::DeviceCategory category, const std::string& identity,
                              const Tree& tree = Tree());
    static std::string getPid(ZvDevice::DeviceCategory category, const std::string& identity,
                              const Tree& tree = Tree());
    // Whether one of the devices has the USB path (ignoring case).
    static bool findUsbDevice(const std::vector<std::string>& devices, const std::string& usbPath,
                              const Tree& tree = Tree());
};
