#pragma once

#include "TestFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zor::test {

// One USB device of a fixture. Its folder nests as the kernel's does: "1-2.3"
// sits in "1-2", which sits in the root hub "usb1".
struct UsbDeviceSpec {
    std::string name;  // "1-2.3"; bus and devpath are read from it
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string productName;
    std::uint8_t deviceClass = 0;
    unsigned interfaces = 1;
};

// A sysfs tree in a temporary folder: USB devices under
// devices/pci0000:00/0000:00:14.0, the bus/usb/devices links, interfaces
// and the class links of their nodes (video4linux, sound, hidraw, tty).
// Paths it returns are relative to Root() with a leading "/" ("/devices/...").
class SysfsFixture {
public:
    SysfsFixture();

    const std::string& Root() const { return m_root; }

    // Writes the device folder, its attributes and its bus link; returns
    // the folder's path. Hubs above it that were not added are bare folders.
    std::string AddUsbDevice(const UsbDeviceSpec& spec);
    // Writes or replaces one attribute of a device by name ("1-2").
    void SetAttribute(const std::string& device, const std::string& name, const std::string& value);
    // Removes an attribute.
    void RemoveAttribute(const std::string& device, const std::string& name);
    // Writes the raw `descriptors` file.
    void SetDescriptors(const std::string& device, const std::vector<std::uint8_t>& bytes);
    // Interface "<device>:1.<number>"; returns its path.
    std::string AddInterface(const std::string& device, int number, std::uint8_t interfaceClass);
    // A class node under an interface (its folder sits in
    // <interface>/<sub>/<node>, linked from class/<cls>/<node>); returns the
    // node's path. `sub` is the folder between them ("video4linux",
    // "sound", "0003:046D:0A44.0001/hidraw", "ttyUSB0/tty"...).
    std::string AddClassNode(const std::string& interfacePath, const std::string& sub,
                             const std::string& cls, const std::string& node);

    // A USB headset on port 2 of bus 1: audio control, streaming and a HID
    // interface (card1, hidraw0); 0x046d:0x0a44 "USB Headset", class 0,
    // four interfaces. Returns the sound card's sysfs path.
    std::string AddCompositeHeadset();
    // A webcam on port 4 of the hub 1-3 (a hub at 1-3 is made): video
    // control and streaming with video0 and video1, class 0xef, two
    // interfaces, 0x046d:0x085c "C922 Pro Stream Webcam".
    std::string AddWebcam();

private:
    std::string DevicePath(const std::string& name) const;

    TempDir m_dir;
    std::string m_root;
};

}  // namespace zor::test
