/*
 * Finds the USB device behind a camera, audio or HID identity string and reads that device's ids
 * from the sysfs tree the caller passes in. The lookups by category go through matches(), which
 * turns an identity into zero or more devices; the callers differ in how many of those they
 * examine. The per-device functions read attributes and join them into text keys. A missing or
 * malformed attribute makes the whole key empty, so callers treat empty as unknown and never
 * compare it. No tree data is kept between calls.
 */
#include "zor/medialib/LinuxUsbUtility.h"

#include "zor/log/Category.h"

#include <strings.h>
#include <cstdio>

namespace {

zor::log::Category& logger() {
    static zor::log::Category& log = zor::log::Category::GetInstance("LinuxUsbUtility");
    return log;
}

// A sysfs number of at most `digits` digits in `base`, leading blanks allowed.
std::optional<unsigned long> parseNumber(const std::optional<std::string>& text, int base,
                                         std::size_t digits) {
    if (!text)
        return std::nullopt;
    std::size_t start = text->find_first_not_of(' ');
    if (start == std::string::npos)
        return std::nullopt;
    const std::string number = text->substr(start);
    // The limit counts leading zeros too, and it keeps the sum below far from overflowing. A sign,
    // an inner blank or a trailing newline fails the whole parse instead of ending the number
    // early.
    if (number.empty() || number.size() > digits)
        return std::nullopt;
    unsigned long value = 0;
    for (char c : number) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
    }
    return value;
}

// Four digits is a minimum, not a fixed width: 0x46d gives "046d", while a location id such as
// 0x14200000 keeps all eight digits.
std::string hex4(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04lx", value);
    return text;
}

// Reading the number and printing it again normalises case and padding, so a valid id has exactly
// four lower-case digits.
std::string hexId(const LinuxUsbUtility::Tree& tree, const std::string& device, const char* name) {
    auto value = parseNumber(tree.Attribute(device, name), 16, 4);
    return value ? hex4(*value) : std::string();
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A node name from "video0" or "/dev/video0"; empty for anything else.
std::string nodeName(const std::string& identity) {
    // A slash left after the prefix, as in "/dev/snd/x", rejects the identity, so the result is
    // always a single path component.
    std::string node = startsWith(identity, "/dev/") ? identity.substr(5) : identity;
    if (node.empty() || node.find('/') != std::string::npos || node == "." || node == "..")
        return {};
    return node;
}

// Devices without a complete path are skipped. Case is ignored because the identity may carry
// upper-case hex digits, while the paths built here are lower-case.
std::vector<std::string> byUsbPath(const LinuxUsbUtility::Tree& tree, const std::string& path) {
    std::vector<std::string> found;
    for (const auto& device : tree.UsbDevices()) {
        const std::string own = LinuxUsbUtility::getUsbPath(tree, device);
        if (!own.empty() && strcasecmp(own.c_str(), path.c_str()) == 0)
            found.push_back(device);
    }
    return found;
}

// Every USB device an identity of the category names, in name order.
std::vector<std::string> matches(ZvDevice::DeviceCategory category, const std::string& identity,
                                 const LinuxUsbUtility::Tree& tree) {
    if (identity.empty())
        return {};
    auto one = [](std::optional<std::string> device) {
        return device ? std::vector<std::string>{*device} : std::vector<std::string>{};
    };
    switch (category) {
        case ZvDevice::VIDEO_CAPTURE:
            // Two identity forms are accepted: a path as built by getUsbPath, or a video node
            // name. The prefix decides, so a failed path match is not retried as a node.
            if (startsWith(identity, "0x") || startsWith(identity, "0X"))
                return byUsbPath(tree, identity);
            if (auto node = nodeName(identity); !node.empty())
                return one(tree.UsbDeviceOfClassNode("video4linux", node));
            return {};
        case ZvDevice::AUDIO_CAPTURE:
        case ZvDevice::AUDIO_RENDER: {
            // A sysfs path names one device. Any other text is compared with the product:vid:pid
            // key, which two identical headsets share, so this branch can return several devices.
            if (startsWith(identity, "/devices/"))
                return one(tree.UsbDeviceOf(identity));
            std::vector<std::string> found;
            for (const auto& device : tree.UsbDevices()) {
                const std::string key = LinuxUsbUtility::createGuidVidPid(tree, device);
                if (!key.empty() && strcasecmp(key.c_str(), identity.c_str()) == 0)
                    found.push_back(device);
            }
            return found;
        }
        case ZvDevice::HUMAN_INTERFACE:
            // A HID identity may have a suffix after the path. Everything from the first "_" is
            // cut off before comparing; without one, find gives npos and the whole text is kept.
            if (startsWith(identity, "0x") || startsWith(identity, "0X"))
                return byUsbPath(tree, identity.substr(0, identity.find('_')));
            if (auto node = nodeName(identity); !node.empty())
                return one(tree.UsbDeviceOfClassNode("hidraw", node));
            return {};
        default:
            return {};
    }
}

}  // namespace

// Packs bus and port chain into 32 bits: the bus in the top byte, then four bits per port from the
// root down. Bus 2 with devpath "1.4" gives 0x02000000 | 1 << 20 | 4 << 16 = 0x02140000.
std::optional<std::uint32_t> LinuxUsbUtility::LocationIdFromDevpath(unsigned long bus,
                                                                    const std::string& devpath) {
    if (bus == 0 || bus > 0xFF || devpath.empty())
        return std::nullopt;
    std::uint32_t location = static_cast<std::uint32_t>(bus) << 24;
    if (devpath == "0")  // the root hub
        return location;
    // The shift runs 20, 16, 12, 8, 4, 0, which leaves room for six ports.
    int shift = 20;
    std::size_t start = 0;
    for (;;) {
        const auto end = devpath.find('.', start);
        const std::string part =
            devpath.substr(start, end == std::string::npos ? end : end - start);
        auto port = parseNumber(part, 10, 3);
        // Port 0 would look like an unused position, and a port above 15 would spill into its
        // neighbour's bits. A seventh port arrives with shift -4 and is refused before the shift
        // is done. Empty parts, as in "1..2" or "1.", fail in parseNumber.
        if (!port || *port == 0 || *port > 15 || shift < 0)
            return std::nullopt;
        location |= static_cast<std::uint32_t>(*port) << shift;
        shift -= 4;
        if (end == std::string::npos)
            return location;
        start = end + 1;
    }
}

std::optional<std::uint32_t> LinuxUsbUtility::getLocationIdValue(const Tree& tree,
                                                                 const std::string& device) {
    auto bus = parseNumber(tree.Attribute(device, "busnum"), 10, 3);
    auto devpath = tree.Attribute(device, "devpath");
    if (!bus || !devpath || devpath->size() > 64)
        return std::nullopt;
    return LocationIdFromDevpath(*bus, *devpath);
}

// The text has no fixed length: bus 1 port 2 is 0x01200000 and prints as "1200000", seven digits,
// since the leading zero is dropped.
std::string LinuxUsbUtility::getLocationId(const Tree& tree, const std::string& device) {
    auto location = getLocationIdValue(tree, device);
    return location ? hex4(*location) : std::string();
}

std::string LinuxUsbUtility::getVid(const Tree& tree, const std::string& device) {
    return hexId(tree, device, "idVendor");
}

std::string LinuxUsbUtility::getPid(const Tree& tree, const std::string& device) {
    return hexId(tree, device, "idProduct");
}

// Returns the product name as the device reports it, which is the first part of the
// createGuidVidPid key.
std::string LinuxUsbUtility::getGuid(const Tree& tree, const std::string& device) {
    auto product = tree.Attribute(device, "product");
    // A USB string descriptor holds at most 126 UTF-16 units.
    if (!product || product->size() > 512)
        return {};
    return *product;
}

// The key holds no serial number or port, so identical units plugged in together get the same one.
std::string LinuxUsbUtility::createGuidVidPid(const Tree& tree, const std::string& device) {
    const std::string name = getGuid(tree, device), vid = getVid(tree, device),
                      pid = getPid(tree, device);
    if (name.empty() || vid.empty() || pid.empty())
        return {};
    return name + ":" + vid + ":" + pid;
}

std::string LinuxUsbUtility::createVidPid(const Tree& tree, const std::string& device) {
    const std::string vid = getVid(tree, device), pid = getPid(tree, device);
    if (vid.empty() || pid.empty())
        return {};
    return vid + ":" + pid;
}

// With location 0x01200000, vid 1234 and pid abcd the result is "0x12000001234abcd". The last
// eight digits are always vid and pid; the location before them varies in length. All three parts
// are required.
std::string LinuxUsbUtility::getUsbPath(const Tree& tree, const std::string& device) {
    const std::string location = getLocationId(tree, device), vid = getVid(tree, device),
                      pid = getPid(tree, device);
    if (location.empty() || vid.empty() || pid.empty())
        return {};
    return "0x" + location + vid + pid;
}

// Class 0x00 leaves the class to each interface and 0xEF is the miscellaneous class that
// multi-function devices use. Either one also needs at least two interfaces; a missing attribute
// gives false. Sysfs pads the interface count with a blank, which parseNumber skips.
bool LinuxUsbUtility::isCompositeDevice(const Tree& tree, const std::string& device) {
    auto cls = parseNumber(tree.Attribute(device, "bDeviceClass"), 16, 2);
    auto interfaces = parseNumber(tree.Attribute(device, "bNumInterfaces"), 10, 3);
    return cls && (*cls == 0x00 || *cls == 0xEF) && interfaces && *interfaces >= 2;
}

// Takes the first match only, so among identical units the choice follows the order of the tree's
// device list.
std::optional<std::string> LinuxUsbUtility::findDeviceFor(ZvDevice::DeviceCategory category,
                                                          const std::string& identity,
                                                          const Tree& tree) {
    auto found = matches(category, identity, tree);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

bool LinuxUsbUtility::isComposite(ZvDevice::DeviceCategory category, const std::string& identity,
                                  const Tree& tree) {
    logger().Trace("%s", "isComposite");
    // A later device with the same key may still be the composite one.
    for (const auto& device : matches(category, identity, tree)) {
        if (isCompositeDevice(tree, device)) {
            logger().Trace("%s device is composite", identity.c_str());
            return true;
        }
    }
    return false;
}

std::string LinuxUsbUtility::getDeviceUsbPath(ZvDevice::DeviceCategory category,
                                              const std::string& identity, const Tree& tree) {
    logger().Trace("%s", "getDeviceUsbPath");
    for (const auto& device : matches(category, identity, tree)) {
        std::string path = getUsbPath(tree, device);
        // A match without a readable location or id is passed over, so a later one can still
        // supply the path.
        if (!path.empty()) {
            logger().Trace("%s Path to USB device: %s", "getDeviceUsbPath", path.c_str());
            return path;
        }
    }
    return {};
}

// Resolves the identity first, then uses the overload that reads one device. Empty means either no
// match or an unreadable id.
std::string LinuxUsbUtility::getVid(ZvDevice::DeviceCategory category, const std::string& identity,
                                    const Tree& tree) {
    logger().Trace("%s", "getVid");
    auto device = findDeviceFor(category, identity, tree);
    return device ? getVid(tree, *device) : std::string();
}

std::string LinuxUsbUtility::getPid(ZvDevice::DeviceCategory category, const std::string& identity,
                                    const Tree& tree) {
    logger().Trace("%s", "getPid");
    auto device = findDeviceFor(category, identity, tree);
    return device ? getPid(tree, *device) : std::string();
}

bool LinuxUsbUtility::findUsbDevice(const std::vector<std::string>& devices,
                                    const std::string& usbPath, const Tree& tree) {
    logger().Trace("%s: Is it the same usb device %s?", "findUsbDevice", usbPath.c_str());
    for (const auto& device : devices) {
        const std::string path = getUsbPath(tree, device);
        // The emptiness test keeps a device with unknown ids from matching an empty usbPath.
        if (!path.empty() && strcasecmp(path.c_str(), usbPath.c_str()) == 0) {
            logger().Trace("%s: Found USB device %s", "findUsbDevice", usbPath.c_str());
            return true;
        }
    }
    return false;
}
