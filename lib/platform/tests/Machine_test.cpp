/*
 * Checks the readers of firmware values, power supplies and kernel and host names. Those that read
 * files take the root directory as an argument, so most tests build a small sys or proc tree in a
 * temporary directory and read that. The last test reads the running machine and can only compare
 * with the system calls or check the form of the values.
 */
#include "zor/platform/Machine.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace zor::platform {
namespace {

using zor::test::TempDir;

TEST(MachineTest, DmiValuesWithoutLineFeed) {
    TempDir tree;
    const std::string sys = tree.Path("sys");
    EXPECT_FALSE(ReadDmiValue(sys, "bios_version"));  // no DMI at all
    tree.Write("sys/class/dmi/id/bios_version", "N1EET87W (1.60 )\n");
    tree.Write("sys/class/dmi/id/product_name", "");
    // Reading a directory as a file fails even for root, whereas permission bits would not stop a
    // test run as root.
    tree.MakeDirectory("sys/class/dmi/id/product_serial");  // stands for a root-only value
    tree.Write("secret", "outside\n");
    // The line feed goes, but the blank before the bracket belongs to the value.
    EXPECT_EQ(ReadDmiValue(sys, "bios_version"), "N1EET87W (1.60 )");
    // A file that exists but is empty gives an empty text, which is not the same as no value.
    EXPECT_EQ(ReadDmiValue(sys, "product_name"), "");
    EXPECT_FALSE(ReadDmiValue(sys, "product_serial"));
    EXPECT_FALSE(ReadDmiValue(sys, "../../../secret"));
    // An empty name would leave the id directory itself as the path.
    EXPECT_FALSE(ReadDmiValue(sys, ""));
}

TEST(MachineTest, PowerSuppliesSortedWithOptionalAttributes) {
    TempDir tree;
    const std::string sys = tree.Path("sys");
    EXPECT_TRUE(ReadPowerSupplies(sys).empty());

    tree.Write("sys/class/power_supply/BAT0/type", "Battery\n");
    tree.Write("sys/class/power_supply/BAT0/status", "Discharging\n");
    tree.Write("sys/class/power_supply/BAT0/present", "1\n");
    tree.Write("sys/class/power_supply/BAT0/serial_number", "  123 \n");
    tree.Write("sys/class/power_supply/AC/type", "Mains\n");
    tree.Write("sys/class/power_supply/AC/online", "0\n");
    tree.Write("sys/class/power_supply/hidpp_battery_0/type", "Battery\n");
    tree.Write("sys/class/power_supply/hidpp_battery_0/scope", "Device\n");
    tree.Write("sys/class/power_supply/hidpp_battery_0/online", "garbage\n");
    // This directory has no type file, so it must not be listed: four directories give three
    // supplies.
    tree.MakeDirectory("sys/class/power_supply/notasupply");

    auto supplies = ReadPowerSupplies(sys);
    ASSERT_EQ(supplies.size(), 3u);
    // The order is by bytes, not by creation: BAT0 was written first, and capitals sort before the
    // small h.
    EXPECT_EQ(supplies[0].name, "AC");
    EXPECT_EQ(supplies[0].type, "Mains");
    EXPECT_EQ(supplies[0].online, false);
    EXPECT_FALSE(supplies[0].status);
    EXPECT_FALSE(supplies[0].serialNumber);

    EXPECT_EQ(supplies[1].name, "BAT0");
    EXPECT_EQ(supplies[1].status, "Discharging");
    EXPECT_EQ(supplies[1].present, true);
    // Blanks around a serial number are kept; only the line feed is dropped.
    EXPECT_EQ(supplies[1].serialNumber, "  123 ");
    EXPECT_FALSE(supplies[1].online);
    EXPECT_FALSE(supplies[1].scope);

    EXPECT_EQ(supplies[2].name, "hidpp_battery_0");
    EXPECT_EQ(supplies[2].scope, "Device");
    // A text that is not a number does not count as online, and it does not drop the supply from
    // the list.
    EXPECT_FALSE(supplies[2].online);
}

TEST(MachineTest, KernelVersionCappedAndTrimmed) {
    TempDir tree;
    const std::string proc = tree.Path("proc");
    EXPECT_FALSE(ReadKernelVersion(proc));
    tree.Write("proc/sys/kernel/version", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.94-1\n");
    EXPECT_EQ(ReadKernelVersion(proc), "#1 SMP PREEMPT_DYNAMIC Debian 6.1.94-1");
    tree.Write("proc/sys/kernel/version", std::string(5000, 'x'));
    // A long text is cut, not refused: of 5000 bytes the first 1023 remain.
    EXPECT_EQ(ReadKernelVersion(proc), std::string(1023, 'x'));
}

TEST(MachineTest, RealMachineNames) {
    char host[256] = {};
    // The last byte is held back and stays zero, because gethostname need not end a name that it
    // cuts short.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(ReadHostName(), std::string(host));
    utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    EXPECT_EQ(ReadKernelName(), std::string(u.sysname));
    auto version = ReadKernelVersion("/proc");
    ASSERT_TRUE(version);
    EXPECT_FALSE(version->empty());
    // Whatever the machine has: no crash, and values come without line feeds.
    for (auto& supply : ReadPowerSupplies("/sys")) {
        EXPECT_FALSE(supply.type.empty());
        EXPECT_EQ(supply.type.find('\n'), std::string::npos);
    }
    // Not every machine has DMI values, so a missing vendor is no failure.
    if (auto vendor = ReadDmiValue("/sys", "sys_vendor")) {
        EXPECT_EQ(vendor->find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace zor::platform
