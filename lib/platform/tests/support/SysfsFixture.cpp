/*
 * Builds a fake sysfs tree inside a temporary directory: device folders with attribute files, plus
 * the bus and class links that lead to them. DevicePath turns a name such as "1-2.3" into its
 * nested folder, and the device and interface methods all build on it. AddInterface returns a path
 * that AddClassNode takes, so a full device is made by chaining device, interface and node.
 * Returned paths start with "/" and leave out the temporary root.
 */
#include "SysfsFixture.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace zor::test {

namespace {
const char* const kController = "devices/pci0000:00/0000:00:14.0";

// `digits` is a minimum width, padded with zeros: hex(0x46d, 4) gives "046d", and a longer value
// is not cut.
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// "1-2.3" → bus "1", ports "2.3".
void splitName(const std::string& name, std::string& bus, std::string& ports) {
    const auto dash = name.find('-');
    // Both sides of the first dash must be non-empty, so "usb1", "-2" and "1-" all throw.
    if (dash == std::string::npos || dash == 0 || dash + 1 >= name.size())
        throw std::runtime_error("bad USB device name " + name);
    bus = name.substr(0, dash);
    ports = name.substr(dash + 1);
}
}  // namespace

SysfsFixture::SysfsFixture() : m_root(m_dir.MakeDirectory("sys")) {}

std::string SysfsFixture::DevicePath(const std::string& name) const {
    std::string bus, ports;
    splitName(name, bus, ports);
    std::string path = std::string(kController) + "/usb" + bus;
    std::string prefix = bus + "-";
    std::size_t start = 0;
    // Each pass appends the name cut at the next dot, so every folder repeats the full port chain
    // above it. For "1-2.3" the passes add "/1-2" and then "/1-2.3"; on the last one `dot` is npos
    // and substr takes all the ports.
    for (;;) {
        const auto dot = ports.find('.', start);
        path += "/" + prefix + ports.substr(0, dot);
        if (dot == std::string::npos)
            return path;
        start = dot + 1;
    }
}

std::string SysfsFixture::AddUsbDevice(const UsbDeviceSpec& spec) {
    std::string bus, ports;
    splitName(spec.name, bus, ports);
    const std::string path = DevicePath(spec.name);
    const std::string parent = std::filesystem::path(path).parent_path().string();
    if (!std::filesystem::is_directory(m_root + "/" + parent))
        m_dir.MakeDirectory("sys/" + parent);
    m_dir.MakeDirectory("sys/" + path);
    // Attribute values end with a line feed, as the kernel writes them, so readers have to strip
    // it.
    auto write = [&](const std::string& name, const std::string& value) {
        m_dir.Write("sys/" + path + "/" + name, value + "\n");
    };
    write("busnum", bus);
    write("devpath", ports);
    write("idVendor", hex(spec.vendor, 4));
    write("idProduct", hex(spec.product, 4));
    write("bDeviceClass", hex(spec.deviceClass, 2));
    char interfaces[8];
    // The width of 2 pads with a space, not a zero, as the kernel prints this attribute: 4 becomes
    // " 4".
    std::snprintf(interfaces, sizeof interfaces, "%2u", spec.interfaces);
    write("bNumInterfaces", interfaces);
    // Without a product name the file is absent rather than empty, as for a device that has no
    // product string.
    if (!spec.productName.empty())
        write("product", spec.productName);
    // The target is resolved from the link's own folder, sys/bus/usb/devices, so three steps up
    // reach sys. Adding the same name twice throws here, because the link already exists.
    m_dir.Symlink("../../../" + path, "sys/bus/usb/devices/" + spec.name);
    return "/" + path;
}

void SysfsFixture::SetAttribute(const std::string& device, const std::string& name,
                                const std::string& value) {
    m_dir.Write("sys/" + DevicePath(device) + "/" + name, value + "\n");
}

void SysfsFixture::RemoveAttribute(const std::string& device, const std::string& name) {
    // Removing an attribute that is not there does nothing; filesystem::remove only returns false.
    std::filesystem::remove(m_root + "/" + DevicePath(device) + "/" + name);
}

void SysfsFixture::SetDescriptors(const std::string& device,
                                  const std::vector<std::uint8_t>& bytes) {
    // No line feed is added: the content is binary, and the iterator pair keeps zero bytes.
    m_dir.Write("sys/" + DevicePath(device) + "/descriptors",
                std::string(bytes.begin(), bytes.end()));
}

std::string SysfsFixture::AddInterface(const std::string& device, int number,
                                       std::uint8_t interfaceClass) {
    const std::string name = device + ":1." + std::to_string(number);
    const std::string path = DevicePath(device) + "/" + name;
    m_dir.Write("sys/" + path + "/bInterfaceClass", hex(interfaceClass, 2) + "\n");
    // The number is hexadecimal here but decimal in the folder name: interface 10 is "1-2:1.10"
    // with "0a" in this file.
    m_dir.Write("sys/" + path + "/bInterfaceNumber", hex(static_cast<unsigned>(number), 2) + "\n");
    m_dir.Symlink("../../../" + path, "sys/bus/usb/devices/" + name);
    return "/" + path;
}

std::string SysfsFixture::AddClassNode(const std::string& interfacePath, const std::string& sub,
                                       const std::string& cls, const std::string& node) {
    // Drops the leading "/" of a path returned by AddInterface, since paths below "sys/" are
    // joined as relative ones.
    const std::string path = interfacePath.substr(1) + "/" + sub + "/" + node;
    m_dir.Write("sys/" + path + "/dev", "81:0\n");
    // sys/class/<cls> lies two levels below sys, one fewer than the USB links.
    m_dir.Symlink("../../" + path, "sys/class/" + cls + "/" + node);
    return "/" + path;
}

std::string SysfsFixture::AddCompositeHeadset() {
    AddUsbDevice({"1-2", 0x046d, 0x0a44, "USB Headset", 0x00, 4});
    const std::string control = AddInterface("1-2", 0, 0x01);
    AddInterface("1-2", 1, 0x01);
    AddInterface("1-2", 2, 0x01);
    const std::string hid = AddInterface("1-2", 3, 0x03);
    // `sub` may span several folders; this one puts a HID device folder between the interface and
    // its hidraw node.
    AddClassNode(hid, "0003:046D:0A44.0001/hidraw", "hidraw", "hidraw0");
    return AddClassNode(control, "sound", "sound", "card1");
}

std::string SysfsFixture::AddWebcam() {
    AddUsbDevice({"1-3", 0x05e3, 0x0610, "USB2.0 Hub", 0x09, 1});
    AddUsbDevice({"1-3.4", 0x046d, 0x085c, "C922 Pro Stream Webcam", 0xef, 2});
    const std::string control = AddInterface("1-3.4", 0, 0x0e);
    AddInterface("1-3.4", 1, 0x0e);
    AddClassNode(control, "video4linux", "video4linux", "video1");
    // Both video nodes hang on the control interface; the path returned is that of video0.
    return AddClassNode(control, "video4linux", "video4linux", "video0");
}

}  // namespace zor::test
