#include "zor/platform/SysfsTree.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace {

TEST(SysfsTree, UsbDevicesAttributesDescriptorsAndNodes) {
    zor::test::TempDir dir;
    const std::string usb = "bus/usb/devices/";
    dir.Write(usb + "usb1/idVendor", "1d6b\n");
    dir.Write(usb + "usb1/idProduct", "0002\n");
    dir.Write(usb + "1-2/idVendor", "046d\n");
    dir.Write(usb + "1-2/idProduct", "082d\n");
    dir.Write(usb + "1-3/idVendor", "046D\n");  // a second match stands behind
    dir.Write(usb + "1-3/idProduct", "082d\n");
    dir.Write(usb + "1-4/idVendor", "046d0\n");  // not a 16-bit number
    dir.Write(usb + "1-4/idProduct", "082d\n");
    dir.Write(usb + "1-2/descriptors", std::string("\x12\x01\x00\x02", 4));
    dir.MakeDirectory(usb + "1-2/1-2:1.2/video4linux/video3");
    dir.MakeDirectory(usb + "1-2/1-2:1.0/video4linux/video2");
    dir.MakeDirectory(usb + "1-2:1.0");
    dir.MakeDirectory("class/tty/ttyUSB1");
    dir.MakeDirectory("class/tty/ttyACM0");

    zor::platform::SysfsTree tree(dir.Path());
    EXPECT_EQ(tree.UsbDevices(), (std::vector<std::string>{"1-2", "1-3", "1-4", "usb1"}));
    EXPECT_EQ(tree.Attribute("1-2", "idVendor"), "046d");
    EXPECT_FALSE(tree.Attribute("1-2", "serial"));
    EXPECT_EQ(tree.FindUsbDevice(0x046d, 0x082d), "1-2");
    EXPECT_EQ(tree.FindUsbDevice(0x1d6b, 0x0002), "usb1");
    EXPECT_FALSE(tree.FindUsbDevice(0x46d0, 0x082d));
    EXPECT_EQ(tree.Descriptors("1-2"), (std::vector<std::uint8_t>{0x12, 0x01, 0x00, 0x02}));
    EXPECT_TRUE(tree.Descriptors("1-3").empty());
    EXPECT_EQ(tree.VideoNodes("1-2"), (std::vector<std::string>{"video2", "video3"}));
    EXPECT_TRUE(tree.VideoNodes("1-3").empty());
    EXPECT_EQ(tree.ClassNodes("tty"), (std::vector<std::string>{"ttyACM0", "ttyUSB1"}));
    EXPECT_TRUE(tree.ClassNodes("hidraw").empty());
    EXPECT_TRUE(zor::platform::SysfsTree(dir.Path("none")).UsbDevices().empty());
}

}  // namespace
