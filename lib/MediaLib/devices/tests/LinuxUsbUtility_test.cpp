/*
 * Checks how LinuxUsbUtility turns a sysfs tree into USB identities: a location number from bus
 * and port path, then the id, path and product-key strings. The first test feeds plain numbers and
 * text; the others build a fake tree in SetUp and read it through a SysfsTree on the same root. A
 * missing or malformed part is expected to give an empty string or false, not an error.
 */
#include "zor/medialib/LinuxUsbUtility.h"

#include <gtest/gtest.h>

#include "SysfsFixture.h"

namespace {

using Tree = zor::platform::SysfsTree;

// The bus fills the top byte and the ports follow as hex digits from the left: bus 1 with "2.3"
// gives 01, 2, 3 and then zeros, 0x01230000. Six digits remain below the bus, so a seventh level
// or a port above 15 has no place and yields nullopt instead of a cut value.
TEST(LinuxUsbUtility, LocationIdsFromDevpaths) {
    struct Row {
        unsigned long bus;
        std::string devpath;
        std::optional<std::uint32_t> location;
    };
    // Bus 0 and bus 256 lie just outside the accepted range. A lone "0" leaves the six port digits
    // zero, while a 0 inside a longer path, as in "2.0", is refused.
    const std::vector<Row> rows = {
        {1, "2.3", 0x01230000},         {1, "2", 0x01200000},
        {3, "1.4.2", 0x03142000},       {0xFF, "15.15.15.15.15.15", 0xFFFFFFFF},
        {2, "1.2.3.4.5.6", 0x02123456}, {2, "1.2.3.4.5.6.7", std::nullopt},  // seven levels
        {1, "16", std::nullopt},                                             // a port above 15
        {1, "2.16", std::nullopt},      {1, "0", 0x01000000},                // the root hub
        {1, "2.0", std::nullopt},       {1, "", std::nullopt},
        {1, "2..3", std::nullopt},      {1, "2.", std::nullopt},
        {1, "a", std::nullopt},         {1, "-2", std::nullopt},
        {0, "2", std::nullopt},         {256, "2", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LinuxUsbUtility::LocationIdFromDevpath(row.bus, row.devpath), row.location)
            << row.bus << "-" << row.devpath;
}

class LinuxUsbUtilityTree : public ::testing::Test {
protected:
    void SetUp() override {
        card = sys.AddCompositeHeadset();
        sys.AddWebcam();
        // A plain (not composite) device with the headset's product key
        // stands before a composite one with the same key.
        sys.AddUsbDevice({"2-1", 0x0d8c, 0x0014, "USB Audio Device", 0x00, 1});
        // The last number decides the expected composite flag: 1 makes 2-1 not composite, 3 makes
        // this one composite, and 3-1 with 2 counts too although it shares 0x00 with 2-1.
        sys.AddUsbDevice({"2-2", 0x0d8c, 0x0014, "USB Audio Device", 0xef, 3});
        // Ids that are no numbers, and a port out of range.
        sys.AddUsbDevice({"3-1", 0, 0, "Broken", 0x00, 2});
        sys.SetAttribute("3-1", "idVendor", "zz12");
        sys.AddUsbDevice({"3-16", 0x1234, 0x5678, "Far Port", 0x00, 2});
    }
    zor::test::SysfsFixture sys;
    std::string card;
};

TEST_F(LinuxUsbUtilityTree, IdentityOfEachDevice) {
    Tree tree(sys.Root());
    struct Row {
        std::string device, location, vid, pid, usbPath, vidPid, productKey;
        bool composite;
    };
    // The usb path is "0x", the location without its leading zero, the vid and the pid: 1200000,
    // 046d and 0a44 join to 0x1200000046d0a44. Parts fail separately: 3-16 has no location and so
    // no path but keeps its product key, while 3-1 loses path, id pair and key because its vid
    // cannot be read.
    const std::vector<Row> rows = {
        {"1-2", "1200000", "046d", "0a44", "0x1200000046d0a44", "046d:0a44",
         "USB Headset:046d:0a44", true},
        {"1-3", "1300000", "05e3", "0610", "0x130000005e30610", "05e3:0610", "USB2.0 Hub:05e3:0610",
         false},
        {"1-3.4", "1340000", "046d", "085c", "0x1340000046d085c", "046d:085c",
         "C922 Pro Stream Webcam:046d:085c", true},
        {"2-1", "2100000", "0d8c", "0014", "0x21000000d8c0014", "0d8c:0014",
         "USB Audio Device:0d8c:0014", false},
        {"2-2", "2200000", "0d8c", "0014", "0x22000000d8c0014", "0d8c:0014",
         "USB Audio Device:0d8c:0014", true},
        {"3-1", "3100000", "", "0000", "", "", "", true},
        {"3-16", "", "1234", "5678", "", "1234:5678", "Far Port:1234:5678", true},
        {"9-9", "", "", "", "", "", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.device);
        EXPECT_EQ(LinuxUsbUtility::getLocationId(tree, row.device), row.location);
        EXPECT_EQ(LinuxUsbUtility::getVid(tree, row.device), row.vid);
        EXPECT_EQ(LinuxUsbUtility::getPid(tree, row.device), row.pid);
        EXPECT_EQ(LinuxUsbUtility::getUsbPath(tree, row.device), row.usbPath);
        EXPECT_EQ(LinuxUsbUtility::createVidPid(tree, row.device), row.vidPid);
        EXPECT_EQ(LinuxUsbUtility::createGuidVidPid(tree, row.device), row.productKey);
        EXPECT_EQ(LinuxUsbUtility::isCompositeDevice(tree, row.device), row.composite);
    }
    EXPECT_EQ(LinuxUsbUtility::getLocationIdValue(tree, "1-3.4"), 0x01340000u);
    EXPECT_EQ(LinuxUsbUtility::getGuid(tree, "1-2"), "USB Headset");
}

TEST_F(LinuxUsbUtilityTree, DevicesBehindSoundCardsCamerasAndHids) {
    Tree tree(sys.Root());
    const auto V = ZvDevice::VIDEO_CAPTURE;
    const auto In = ZvDevice::AUDIO_CAPTURE;
    const auto Out = ZvDevice::AUDIO_RENDER;
    const auto H = ZvDevice::HUMAN_INTERFACE;
    struct Row {
        ZvDevice::DeviceCategory category;
        std::string identity;
        std::string usbPath, vid, pid;
        bool composite;
    };
    // An identity may be a card name, a product key, a device node with or without /dev/, or a USB
    // path; keys and paths match in either letter case. For a HID, a tail such as _0B behind the
    // path is ignored.
    const std::vector<Row> rows = {
        {In, card, "0x1200000046d0a44", "046d", "0a44", true},
        {Out, card, "0x1200000046d0a44", "046d", "0a44", true},
        {In, "usb headset:046D:0A44", "0x1200000046d0a44", "046d", "0a44", true},
        // The first device with the key is not composite, the second is.
        {Out, "USB Audio Device:0d8c:0014", "0x21000000d8c0014", "0d8c", "0014", true},
        {V, "video0", "0x1340000046d085c", "046d", "085c", true},
        {V, "/dev/video1", "0x1340000046d085c", "046d", "085c", true},
        {V, "0X1340000046D085C", "0x1340000046d085c", "046d", "085c", true},
        {H, "hidraw0", "0x1200000046d0a44", "046d", "0a44", true},
        {H, "/dev/hidraw0", "0x1200000046d0a44", "046d", "0a44", true},
        {H, "0x1200000046d0a44_0B", "0x1200000046d0a44", "046d", "0a44", true},
        // The same identities in another category name nothing.
        {In, "0x1340000046d085c", "", "", "", false},
        {In, "video0", "", "", "", false},
        {V, card, "", "", "", false},
        {V, "hidraw0", "", "", "", false},
        {V, "video9", "", "", "", false},
        {V, "../video0", "", "", "", false},
        {V, "/dev/../video0", "", "", "", false},
        {ZvDevice::UNDEFINED, "video0", "", "", "", false},
        {V, "", "", "", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.identity + " category " + std::to_string(row.category));
        // The four answers need not describe one device: for the doubled product key the path is
        // that of 2-1, while the composite flag can only come from 2-2.
        EXPECT_EQ(LinuxUsbUtility::getDeviceUsbPath(row.category, row.identity, tree), row.usbPath);
        EXPECT_EQ(LinuxUsbUtility::getVid(row.category, row.identity, tree), row.vid);
        EXPECT_EQ(LinuxUsbUtility::getPid(row.category, row.identity, tree), row.pid);
        EXPECT_EQ(LinuxUsbUtility::isComposite(row.category, row.identity, tree), row.composite);
    }
}

TEST_F(LinuxUsbUtilityTree, FindsAUsbPathAmongDevices) {
    Tree tree(sys.Root());
    EXPECT_FALSE(LinuxUsbUtility::findUsbDevice({}, "0x1340000046d085c", tree));
    EXPECT_TRUE(LinuxUsbUtility::findUsbDevice({"1-2", "1-3.4"}, "0x1340000046D085C", tree));
    EXPECT_FALSE(LinuxUsbUtility::findUsbDevice({"1-2", "3-1"}, "0x1340000046d085c", tree));
    // A device without a location id is skipped, not matched by an empty path.
    EXPECT_FALSE(LinuxUsbUtility::findUsbDevice({"3-16"}, "", tree));
}

TEST_F(LinuxUsbUtilityTree, MissingAndOversizedAttributesGiveNoIdentity) {
    // The tree object is made before the attributes change, so the expectations hold only if
    // values are read at the time of the call.
    Tree tree(sys.Root());
    sys.RemoveAttribute("1-2", "devpath");
    EXPECT_EQ(LinuxUsbUtility::getUsbPath(tree, "1-2"), "");
    EXPECT_EQ(LinuxUsbUtility::getDeviceUsbPath(ZvDevice::AUDIO_RENDER, card, tree), "");
    sys.SetAttribute("1-3.4", "bNumInterfaces", "  99999");
    EXPECT_FALSE(LinuxUsbUtility::isCompositeDevice(tree, "1-3.4"));
    // Five hex digits are refused whole; taking the first four would give 046d, the real vid.
    sys.SetAttribute("1-3.4", "idVendor", "046d0");
    EXPECT_EQ(LinuxUsbUtility::getVid(tree, "1-3.4"), "");
    sys.SetAttribute("1-3.4", "product", std::string(4096, 'x'));
    EXPECT_EQ(LinuxUsbUtility::getGuid(tree, "1-3.4"), "");
}

}  // namespace
