#include "zor/platform/SysfsTree.h"

#include <gtest/gtest.h>

#include "SysfsFixture.h"

namespace {

TEST(SysfsTreeUsbDeviceOf, FollowsNodesAndPathsToTheirUsbDevice) {
    zor::test::SysfsFixture sys;
    const std::string card = sys.AddCompositeHeadset();
    sys.AddWebcam();
    zor::platform::SysfsTree tree(sys.Root());

    struct Row {
        std::string path;
        std::optional<std::string> device;
    };
    const std::vector<Row> rows = {
        {card, "1-2"},
        {card.substr(1), "1-2"},  // without the leading "/"
        {"class/sound/card1", "1-2"},
        {"class/hidraw/hidraw0", "1-2"},
        {"class/video4linux/video0", "1-3.4"},
        {"class/video4linux/video1", "1-3.4"},
        {"bus/usb/devices/1-3.4:1.1", "1-3.4"},
        {"bus/usb/devices/1-3", "1-3"},
        {"bus/usb/devices/usb1", std::nullopt},  // a bare hub folder
        {"class/video4linux/video7", std::nullopt},
        {"devices/pci0000:00", std::nullopt},
        {"/../../../../../../sys/class/sound/card1", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(tree.UsbDeviceOf(row.path), row.device) << row.path;
    EXPECT_EQ(tree.UsbDeviceOfClassNode("video4linux", "video0"), "1-3.4");
    EXPECT_EQ(tree.UsbDeviceOfClassNode("hidraw", "hidraw1"), std::nullopt);
    // The kernel's listing order and its interface folders.
    EXPECT_EQ(tree.UsbDevices(), (std::vector<std::string>{"1-2", "1-3", "1-3.4"}));
    EXPECT_EQ(tree.VideoNodes("1-3.4"), (std::vector<std::string>{"video0", "video1"}));
}

}  // namespace
