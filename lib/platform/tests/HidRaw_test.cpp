/*
 * Tests finding hidraw nodes and talking to them. The first test builds a sysfs tree in a
 * temporary place and checks what the listing takes from it. The second creates a virtual headset
 * through the kernel's uhid interface and follows a report each way: an input event written to
 * uhid is read and decoded through the connection, and an output report written to the connection
 * comes back as a uhid event.
 */
#include "zor/platform/HidRaw.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "HidHeadsetDescriptor.h"
#include "SysfsFixture.h"
#include "TestFiles.h"
#include "zor/platform/HidReportDescriptor.h"

namespace zor::platform {
namespace {

TEST(HidRaw, ListsNodesWithIdsUsbDeviceAndDescriptor) {
    zor::test::SysfsFixture sysfs;
    sysfs.AddCompositeHeadset();  // hidraw0 under 0003:046D:0A44.0001
    const std::string hid =
        sysfs.Root() + "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.3/0003:046D:0A44.0001";
    // Confirms that the fixture made this path, so the files written next land in the directory
    // the listing reads.
    ASSERT_TRUE(std::filesystem::is_directory(hid));
    // HID_ID holds bus, vendor and product in hexadecimal, with the last two padded to eight
    // digits.
    zor::test::WriteWholeFile(hid + "/uevent",
                              "DRIVER=hid-generic\nHID_ID=0003:0000046D:00000A44\n");
    const std::string rd(std::begin(zor::test::kHidHeadsetDescriptor),
                         std::end(zor::test::kHidHeadsetDescriptor));
    zor::test::WriteWholeFile(hid + "/report_descriptor", rd);

    const auto list = ListHidRawDevices(sysfs.Root());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].node, "/dev/hidraw0");
    EXPECT_EQ(list[0].vendorId, 0x046d);
    EXPECT_EQ(list[0].productId, 0x0a44);
    // The interface directory 1-2:1.3 lies between the HID device and the USB device, so the
    // listing has to climb past it to reach 1-2.
    EXPECT_EQ(std::filesystem::path(list[0].usbDevice).filename(), "1-2");
    EXPECT_EQ(ReadHidReportDescriptor(list[0].hidDevice),
              std::vector<std::uint8_t>(rd.begin(), rd.end()));

    // Malformed ids drop the node; an oversized descriptor reads as none.
    zor::test::WriteWholeFile(hid + "/uevent", "HID_ID=0003:zz:00000A44\n");
    EXPECT_TRUE(ListHidRawDevices(sysfs.Root()).empty());
    // One byte more than the 4096 the kernel allows for a report descriptor. It is read by path,
    // as the node is no longer listed.
    zor::test::WriteWholeFile(hid + "/report_descriptor", std::string(4097, '\x05'));
    EXPECT_TRUE(ReadHidReportDescriptor(hid).empty());
}

// A virtual headset through uhid, read and written with hidapi. Needs
// CONFIG_UHID (/dev/uhid); skipped elsewhere.
TEST(HidRaw, UhidHeadsetThroughHidapi) {
    // The virtual device lives as long as this descriptor stays open, and the same descriptor
    // carries events both ways.
    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/uhid";
    uhid_event create{};
    create.type = UHID_CREATE2;
    std::strcpy(reinterpret_cast<char*>(create.u.create2.name), "Velmora Test Headset");
    create.u.create2.rd_size = sizeof zor::test::kHidHeadsetDescriptor;
    std::memcpy(create.u.create2.rd_data, zor::test::kHidHeadsetDescriptor,
                sizeof zor::test::kHidHeadsetDescriptor);
    // Bus 0x03 is USB, but the device has no USB parent in sysfs, which is why usbDevice is
    // expected to be empty below.
    create.u.create2.bus = 0x03;
    create.u.create2.vendor = 0x1209;
    create.u.create2.product = 0x7e11;
    ASSERT_EQ(::write(fd, &create, sizeof create), static_cast<ssize_t>(sizeof create));

    std::optional<HidRawDeviceInfo> info;
    // The node appears some time after the create request, so this looks up to 200 times, 10 ms
    // apart, or about two seconds of waiting.
    for (int i = 0; i < 200 && !info; ++i) {
        for (const auto& d : ListHidRawDevices())
            if (d.vendorId == 0x1209 && d.productId == 0x7e11)
                info = d;
        if (!info)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // udev settles the node
    }
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->usbDevice.empty());
    auto descriptor = HidReportDescriptor::Parse(ReadHidReportDescriptor(info->hidDevice));
    ASSERT_TRUE(descriptor);
    auto connection = SystemHidTransport()->Open(*info);
    ASSERT_TRUE(connection);

    uhid_event input{};
    input.type = UHID_INPUT2;
    // Report id 1, then three data bytes; the lowest bit of the first is the hook switch.
    const std::uint8_t hookOn[] = {0x01, 0x01, 0x00, 0x00};
    input.u.input2.size = sizeof hookOn;
    std::memcpy(input.u.input2.data, hookOn, sizeof hookOn);
    ASSERT_EQ(::write(fd, &input, sizeof input), static_cast<ssize_t>(sizeof input));
    std::vector<std::uint8_t> report(descriptor->MaxInputLength());
    ASSERT_EQ(connection->Read(report, 2000), 4);
    HidInputDecoder decoder(*descriptor);
    HidInputValue out[8];
    // One value comes out, since the fields that stayed zero are not reported as changes.
    ASSERT_EQ(decoder.Decode(report, out), 1u);
    EXPECT_EQ(out[0].usage, 0x20);

    const std::uint8_t leds[] = {0x02, 0x03};
    EXPECT_EQ(connection->Write(leds), 2);
    bool sawOutput = false;
    // uhid queues other events, such as start and open, ahead of the output report, so the loop
    // reads past them. It ends after 20 rounds of at most 100 ms each.
    for (int i = 0; i < 20 && !sawOutput; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        uhid_event ev{};
        if (::read(fd, &ev, sizeof ev) <= 0)
            break;
        sawOutput = ev.type == UHID_OUTPUT && ev.u.output.size == 2 && ev.u.output.data[1] == 0x03;
    }
    EXPECT_TRUE(sawOutput);
    // The connection is closed while the device still exists; the destroy request follows.
    connection.reset();
    uhid_event destroy{};
    destroy.type = UHID_DESTROY;
    EXPECT_EQ(::write(fd, &destroy, sizeof destroy), static_cast<ssize_t>(sizeof destroy));
    ::close(fd);
}

}  // namespace
}  // namespace zor::platform
