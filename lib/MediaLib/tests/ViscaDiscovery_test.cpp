/*
 * Checks how a camera's serial control port is found from sysfs, on a made-up tree in a temporary
 * directory, so no hardware is needed. The fixture lays out device directories and the links
 * between them, then hands out a reader rooted at that tree. A port counts when its driver is a
 * USB serial one and its USB device hangs on the same hub as the camera. The second test checks
 * the camera record built on top of that search.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "fecc/FECC.h"
#include "fecc/ViscaCamEngine.h"
#include "zor/platform/SysfsTree.h"

namespace fecc {
namespace {

// A sysfs tree in the layout of the kernel's: USB devices under their hubs,
// class links into them, tty and video4linux nodes below the interfaces.
class SysfsFixture {
public:
    // Relative to the tree's root; tree.Path turns such a path into an absolute one for link
    // targets.
    static constexpr const char* kBus = "devices/pci0000:00/0000:00:14.0/usb1";

    // A camera (video node) on the USB device at `devpath` ("1-2.1").
    void Camera(const std::string& devpath, const std::string& node) {
        const std::string iface = Device(devpath) + "/" + devpath + ":1.0";
        const std::string dir = iface + "/video4linux/" + node;
        tree.MakeDirectory(dir);
        // The link leads from the video node back to its USB interface, from where the hub can be
        // reached by going up. The first argument is the target, the second the link.
        tree.Symlink(tree.Path(iface), dir + "/device");
        tree.Symlink(tree.Path(dir), "class/video4linux/" + node);
    }
    // A USB serial converter port: the tty sits below a port device on the
    // usb-serial bus.
    void UsbSerial(const std::string& devpath, const std::string& tty) {
        // For "1-2.2" and ttyUSB0 this ends in 1-2.2/1-2.2:1.0/ttyUSB0, and the tty node lies
        // another two levels down, in tty/ttyUSB0.
        const std::string port = Device(devpath) + "/" + devpath + ":1.0/" + tty;
        // Made again for a second port in the same tree, so MakeDirectory has to accept a
        // directory that exists.
        tree.MakeDirectory("bus/usb-serial/drivers/ftdi_sio");
        tree.Symlink(tree.Path("bus/usb-serial"), port + "/subsystem");
        tree.Symlink(tree.Path("bus/usb-serial/drivers/ftdi_sio"), port + "/driver");
        ClassTty(port, tty);
    }
    // A tty on an interface bound to `driver` (cdc_acm for ACM modems).
    void InterfaceTty(const std::string& devpath, const std::string& tty,
                      const std::string& driver) {
        const std::string iface = Device(devpath) + "/" + devpath + ":1.0";
        tree.MakeDirectory("bus/usb/drivers/" + driver);
        // Here the interface itself is the tty's device, on the usb bus, with no port directory
        // between them as there is for usb-serial.
        tree.Symlink(tree.Path("bus/usb"), iface + "/subsystem");
        tree.Symlink(tree.Path("bus/usb/drivers/" + driver), iface + "/driver");
        ClassTty(iface, tty);
    }
    // A platform serial port (no USB above it).
    void PlatformTty(const std::string& tty) {
        const std::string dev = std::string("devices/pnp0/00:04");
        tree.MakeDirectory("bus/pnp");
        // The subsystem link names a bus other than USB, and no hub lies above the device.
        tree.Symlink(tree.Path("bus/pnp"), dev + "/subsystem");
        ClassTty(dev, tty);
    }

    zor::platform::SysfsTree Sysfs() const { return zor::platform::SysfsTree(tree.Path()); }

    zor::test::TempDir tree;

private:
    // "1-2.1" lies at usb1/1-2/1-2.1.
    std::string Device(const std::string& devpath) {
        // Each step adds one more part of the port chain: "1-2.4.1" has the prefix "1-" and the
        // rest "2.4.1", which gives usb1/1-2/1-2.4/1-2.4.1.
        std::string path = kBus;
        const auto dash = devpath.find('-');
        std::string prefix = devpath.substr(0, dash + 1);
        std::string rest = devpath.substr(dash + 1);
        std::string walked;
        std::size_t start = 0;
        while (true) {
            const auto dot = rest.find('.', start);
            // When no dot is left, substr takes the whole rest, so the device itself is added
            // before the loop ends.
            walked = rest.substr(0, dot);
            path += "/" + prefix + walked;
            if (dot == std::string::npos) {
                break;
            }
            start = dot + 1;
        }
        tree.MakeDirectory(path);
        return path;
    }
    void ClassTty(const std::string& deviceDir, const std::string& tty) {
        const std::string dir = deviceDir + "/tty/" + tty;
        tree.MakeDirectory(dir);
        // The same pair of links as for a camera: the node points to its device, and the class
        // entry points to the node.
        tree.Symlink(tree.Path(deviceDir), dir + "/device");
        tree.Symlink(tree.Path(dir), "class/tty/" + tty);
    }
};

TEST(ViscaDiscovery, SerialAdapterOnTheCamerasHubTable) {
    enum Kind { UsbSerial, Acm, OtherDriver };
    struct Port {
        const char* devpath;
        const char* tty;
        Kind kind;
    };
    // A camera at 1-2.1 sits on hub 1-2. A port at 1-2.2 shares that hub, one at 1-3 is on the
    // root hub, and one at 1-2.4.1 is a hub further down, so only the first matches. An empty
    // expected path means that no port is found.
    const struct {
        const char* name;
        const char* camera;
        std::vector<Port> ports;
        // Adds ttyS0, which must not be picked even when it is the only port there.
        bool platformTty;
        const char* expected;
    } cases[] = {
        {"usb-serial beside the camera",
         "1-2.1",
         {{"1-2.2", "ttyUSB0", UsbSerial}},
         true,
         "/dev/ttyUSB0"},
        {"cdc_acm beside the camera", "1-2.1", {{"1-2.3", "ttyACM0", Acm}}, false, "/dev/ttyACM0"},
        {"adapter on another hub", "1-2.1", {{"1-3", "ttyUSB1", UsbSerial}}, true, ""},
        {"adapter deeper below the camera's hub",
         "1-2.1",
         {{"1-2.4.1", "ttyUSB2", UsbSerial}},
         false,
         ""},
        {"other tty driver on the hub", "1-2.1", {{"1-2.2", "ttyXR0", OtherDriver}}, true, ""},
        {"the one on the hub among others",
         "1-2.1",
         {{"1-3", "ttyUSB0", UsbSerial}, {"1-2.2", "ttyUSB1", UsbSerial}},
         true,
         "/dev/ttyUSB1"},
        {"camera on the root hub", "1-2", {{"1-3", "ttyUSB0", UsbSerial}}, false, "/dev/ttyUSB0"},
        {"no serial port at all", "1-2.1", {}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case, so ports of an earlier case cannot match.
        SysfsFixture fixture;
        fixture.Camera(c.camera, "video0");
        for (const auto& p : c.ports) {
            if (p.kind == UsbSerial) {
                fixture.UsbSerial(p.devpath, p.tty);
            } else {
                // Both kinds are laid out alike; only the driver's name tells a usable port from
                // one to be passed over.
                fixture.InterfaceTty(p.devpath, p.tty, p.kind == Acm ? "cdc_acm" : "xr_serial");
            }
        }
        if (c.platformTty) {
            fixture.PlatformTty("ttyS0");
        }
        const auto sysfs = fixture.Sysfs();
        EXPECT_EQ(ViscaCamEngine::GetSerialDevicePath({"video0", "Cam"}, sysfs), c.expected);
        // The node may be given with or without its /dev/ prefix, with the same result.
        EXPECT_EQ(ViscaCamEngine::GetSerialDevicePath({"/dev/video0", "Cam"}, sysfs), c.expected);
    }
}

TEST(ViscaDiscovery, RecordOfAViscaCameraAndNoneWithoutNameOrNode) {
    SysfsFixture fixture;
    fixture.Camera("1-2.1", "video2");
    fixture.UsbSerial("1-2.2", "ttyUSB0");
    const auto sysfs = fixture.Sysfs();

    auto info = FECC::CreateCamInfo({"/dev/video2", "PTZ Optics 20X"}, sysfs);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->type, CamInfo::TypeVisca);
    EXPECT_EQ(info->camId, 0u);
    EXPECT_EQ(info->name, "PTZ Optics 20X");
    // The device path is that of the serial port the camera is controlled through, not of its
    // video node.
    EXPECT_EQ(info->devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(info->properties.at("COM_Port"), "/dev/ttyUSB0");
    EXPECT_EQ(info->properties.at("COM_BaudRate"), "9600");
    EXPECT_TRUE(info->filled);
    EXPECT_EQ(info->presetsCount, 10);

    // The node exists and has a port beside it, so the empty name alone is the reason for no
    // record.
    EXPECT_EQ(FECC::CreateCamInfo({"video2", ""}, sysfs), nullptr);
    EXPECT_EQ(FECC::CreateCamInfo({"video7", "Other"}, sysfs), nullptr);
    // Joined to the class directory, ".." and the empty node below both lead to directories that
    // exist, so finding a directory is not enough to take it for a camera.
    EXPECT_EQ(FECC::CreateCamInfo({"..", "Other"}, sysfs), nullptr);
    EXPECT_EQ(FECC::CreateCamInfo({"", "Other"}, sysfs), nullptr);
}

}  // namespace
}  // namespace fecc
