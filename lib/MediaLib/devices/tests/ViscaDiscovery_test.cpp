#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <filesystem>

#include "SysfsFixture.h"
#include "fecc/FECC.h"
#include "fecc/ViscaCamEngine.h"
#include "zor/platform/SysfsTree.h"

namespace fecc {
namespace {

// The shared sysfs fixture with the links that tell serial ttys apart: the
// usb-serial bus of a converter's port device, the driver of an interface.
class ViscaSysfs {
public:
    void Camera(const std::string& devpath, const std::string& node) {
        Device(devpath, 0xef);
        const std::string iface = fixture.AddInterface(devpath, 0, 0x0e);
        fixture.AddClassNode(iface, "video4linux", "video4linux", node);
    }
    void UsbSerial(const std::string& devpath, const std::string& tty) {
        Device(devpath, 0x00);
        const std::string iface = fixture.AddInterface(devpath, 0, 0xff);
        fixture.AddClassNode(iface, tty + "/tty", "tty", tty);
        Link("bus/usb-serial", iface + "/" + tty + "/subsystem");
    }
    void InterfaceTty(const std::string& devpath, const std::string& tty,
                      const std::string& driver) {
        Device(devpath, 0x02);
        const std::string iface = fixture.AddInterface(devpath, 0, 0x02);
        fixture.AddClassNode(iface, "tty", "tty", tty);
        Link("bus/usb/drivers/" + driver, iface + "/driver");
    }
    void PlatformTty(const std::string& tty) {
        fixture.AddClassNode("/devices/pnp0/00:04", "tty", "tty", tty);
        Link("bus/pnp", "/devices/pnp0/00:04/subsystem");
    }

    zor::platform::SysfsTree Sysfs() const { return zor::platform::SysfsTree(fixture.Root()); }

private:
    void Device(const std::string& devpath, std::uint8_t cls) {
        fixture.AddUsbDevice({devpath, 0x1234, 0x5678, "Device " + devpath, cls, 1});
    }
    void Link(const std::string& target, const std::string& link) {
        const std::filesystem::path root(fixture.Root());
        std::filesystem::create_directories(root / target);
        std::filesystem::create_directory_symlink(root / target, root / link.substr(1));
    }

    zor::test::SysfsFixture fixture;
};

TEST(ViscaDiscovery, SerialAdapterOnTheCamerasHubTable) {
    enum Kind { UsbSerial, Acm, OtherDriver };
    struct Port {
        const char* devpath;
        const char* tty;
        Kind kind;
    };
    const struct {
        const char* name;
        const char* camera;
        std::vector<Port> ports;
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
        ViscaSysfs fixture;
        fixture.Camera(c.camera, "video0");
        for (const auto& p : c.ports) {
            if (p.kind == UsbSerial) {
                fixture.UsbSerial(p.devpath, p.tty);
            } else {
                fixture.InterfaceTty(p.devpath, p.tty, p.kind == Acm ? "cdc_acm" : "xr_serial");
            }
        }
        if (c.platformTty) {
            fixture.PlatformTty("ttyS0");
        }
        const auto sysfs = fixture.Sysfs();
        EXPECT_EQ(ViscaCamEngine::GetSerialDevicePath({"video0", "Cam"}, sysfs), c.expected);
        EXPECT_EQ(ViscaCamEngine::GetSerialDevicePath({"/dev/video0", "Cam"}, sysfs), c.expected);
    }
}

TEST(ViscaDiscovery, RecordOfAViscaCameraAndNoneWithoutNameOrNode) {
    ViscaSysfs fixture;
    fixture.Camera("1-2.1", "video2");
    fixture.UsbSerial("1-2.2", "ttyUSB0");
    const auto sysfs = fixture.Sysfs();

    auto info = FECC::CreateCamInfo({"/dev/video2", "PTZ Optics 20X"}, sysfs);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->type, CamInfo::TypeVisca);
    EXPECT_EQ(info->camId, 0u);
    EXPECT_EQ(info->name, "PTZ Optics 20X");
    EXPECT_EQ(info->devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(info->properties.at("COM_Port"), "/dev/ttyUSB0");
    EXPECT_EQ(info->properties.at("COM_BaudRate"), "9600");
    EXPECT_TRUE(info->filled);
    EXPECT_EQ(info->presetsCount, 10);

    EXPECT_EQ(FECC::CreateCamInfo({"video2", ""}, sysfs), nullptr);
    EXPECT_EQ(FECC::CreateCamInfo({"video7", "Other"}, sysfs), nullptr);
    EXPECT_EQ(FECC::CreateCamInfo({"..", "Other"}, sysfs), nullptr);
    EXPECT_EQ(FECC::CreateCamInfo({"", "Other"}, sysfs), nullptr);
}

}  // namespace
}  // namespace fecc
