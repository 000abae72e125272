#include "zor/base/SysInfoProvider.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "TestFiles.h"
#include "XvfbServer.h"
#include "zor/platform/Displays.h"

namespace {

using zor::platform::DisplayOutput;
using zor::platform::DisplayReport;
using zor::platform::SystemPaths;
using zor::test::TempDir;

SystemPaths PathsOf(const TempDir& tree) {
    return SystemPaths{tree.Path("proc"), tree.Path("sys"), tree.Path("etc")};
}

std::string HostName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

TEST(SysInfoProviderTest, StringTrimRemovesOnlyBlanksAtTheEnds) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  Intel(R) Core(TM) i7  ", "Intel(R) Core(TM) i7"},
        {"a  b", "a  b"},
        {"   ", ""},
        {"", ""},
        {"\tx\n", "\tx\n"},
        {" \tx ", "\tx"},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        SysInfoProvider::string_trim(s);
        EXPECT_EQ(s, c.out) << '"' << c.in << '"';
    }
}

TEST(SysInfoProviderTest, OsNameAndVersionFromOsRelease) {
    TempDir tree;
    SysInfoProvider info(PathsOf(tree));
    std::string name = "keep", version = "keep", second = "2nd", build = "keep", fourth = "4th";
    info.GetOSName(name);
    info.GetCurrentVersionData(version, second, build, fourth);
    EXPECT_EQ(name, "keep");
    EXPECT_EQ(version, "keep");
    EXPECT_EQ(build, "keep");

    tree.Write("etc/os-release",
               "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
               "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    tree.Write("proc/sys/kernel/version", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.94-1 (2024-06-21)\n");
    info.GetOSName(name);
    info.GetCurrentVersionData(version, second, build, fourth);
    EXPECT_EQ(name, "Debian GNU/Linux 12");
    EXPECT_EQ(version, "12");
    EXPECT_EQ(build, "#1 SMP PREEMPT_DYNAMIC Debian 6.1.94-1 (2024-06-21)");
    EXPECT_EQ(second, "2nd");
    EXPECT_EQ(fourth, "4th");

    tree.Write("etc/os-release", "ID=arch\n");  // rolling release: no version
    info.GetOSName(name);
    info.GetCurrentVersionData(version, second, build, fourth);
    EXPECT_EQ(name, " ");
    EXPECT_EQ(version, "");
}

TEST(SysInfoProviderTest, KernelNameByUname) {
    utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    std::string name;
    SysInfoProvider().GetKernelName(name);
    EXPECT_EQ(name, u.sysname);
}

TEST(SysInfoProviderTest, ComputerNameIsPrettyNameAndHostName) {
    TempDir tree;
    SysInfoProvider info(PathsOf(tree));
    std::string name = "keep";
    info.GetComputerName(name);
    EXPECT_EQ(name, " (" + HostName() + ")");

    tree.Write("etc/machine-info", "PRETTY_HOSTNAME=\"Jörg's Büro-Rechner\"\nCHASSIS=desktop\n");
    info.GetComputerName(name);
    EXPECT_EQ(name, "Jörg's Büro-Rechner (" + HostName() + ")");
}

TEST(SysInfoProviderTest, BootRomVersionDropsSecondField) {
    const struct {
        const char* raw;
        const char* reported;
    } cases[] = {
        {"MBP111.0138.B17", "MBP111.0138.B17"},
        {"A.B.C.D", "A.C.D"},
        {"A.B.C.D.E", "A.C.D"},
        {"A..B.C.D", "A.C.D"},  // a run of dots separates like one
        {".A.B.C.D.", "A.C.D"},
        {"1.2.3", "1.2.3"},
        {"N1EET87W (1.60 )", "N1EET87W (1.60 )"},
        {"...", "..."},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        TempDir tree;
        tree.Write("sys/class/dmi/id/bios_version", std::string(c.raw) + "\n");
        std::string bootRom = "keep", smc = "keep";
        SysInfoProvider(PathsOf(tree)).GetBIOSData(bootRom, smc);
        EXPECT_EQ(bootRom, c.reported);
        EXPECT_EQ(smc, "keep");
    }
}

TEST(SysInfoProviderTest, BiosControllerAndModelFromDmi) {
    TempDir tree;
    SysInfoProvider info(PathsOf(tree));
    std::string bootRom = "keep", smc = "keep", model = "keep", serial = "keep";
    info.GetBIOSData(bootRom, smc);
    info.GetModelInfo(model, serial);
    EXPECT_EQ(bootRom, "keep");
    EXPECT_EQ(smc, "keep");
    EXPECT_EQ(model, "keep");
    EXPECT_EQ(serial, "keep");

    tree.Write("sys/class/dmi/id/ec_firmware_release", "1.22\n");
    tree.Write("sys/class/dmi/id/product_name", "20KHCTO1WW\n");
    tree.MakeDirectory("sys/class/dmi/id/product_serial");  // unreadable, as for non-root
    info.GetBIOSData(bootRom, smc);
    info.GetModelInfo(model, serial);
    EXPECT_EQ(smc, "1.22");
    EXPECT_EQ(model, "20KHCTO1WW");
    EXPECT_EQ(serial, "keep");

    std::filesystem::remove(tree.Path("sys/class/dmi/id/product_serial"));
    tree.Write("sys/class/dmi/id/product_serial", "PF0ABCDE\n");
    info.GetModelInfo(model, serial);
    EXPECT_EQ(serial, "PF0ABCDE");
}

TEST(SysInfoProviderTest, CpuSpeedTextAndMemory) {
    TempDir tree;
    SysInfoProvider info(PathsOf(tree));
    std::string speed = "keep";
    info.GetCurrentCPUSpeed(speed);
    EXPECT_EQ(speed, "keep");
    EXPECT_EQ(info.GetCurrentCPUSpeed(), 0u);
    EXPECT_EQ(info.GetTotalMemory(), 0u);

    tree.Write("sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "3400000\n");
    tree.Write("proc/meminfo", "MemTotal:       16318596 kB\n");
    info.GetCurrentCPUSpeed(speed);
    EXPECT_EQ(speed, "3400 MHz");
    EXPECT_EQ(info.GetCurrentCPUSpeed(), 3400u);
    EXPECT_EQ(info.GetTotalMemory(), 16318596ull * 1024);
}

TEST(SysInfoProviderTest, CpuNameFromCpuInfoTrimmed) {
    TempDir tree;
    SysInfoProvider info(PathsOf(tree));
    std::string name = "keep", report;
    info.GetCPUInfo(name, report);
    EXPECT_EQ(name, "");

    tree.Write("proc/cpuinfo", "processor : 0\nmodel name : Intel(R) Xeon(R) CPU   \n");
    info.GetCPUInfo(name, report);
    EXPECT_EQ(name, "Intel(R) Xeon(R) CPU");

    tree.Write("proc/cpuinfo", "processor : 0\nmodel name : " + std::string(150, 'x') + "\n");
    info.GetCPUInfo(name, report);
    EXPECT_EQ(name, std::string(100, 'x'));
}

// One supply directory under sys/class/power_supply.
void Supply(const TempDir& tree, const std::string& name,
            std::initializer_list<std::pair<const char*, const char*>> attributes) {
    for (auto& [file, value] : attributes) {
        tree.Write("sys/class/power_supply/" + name + "/" + file, std::string(value) + "\n");
    }
}

TEST(SysInfoProviderTest, PowerSchemeOfLastSystemBattery) {
    struct Case {
        const char* label;
        std::function<void(const TempDir&)> build;
        const char* name;
    };
    const Case cases[] = {
        {"no supplies", [](const TempDir&) {}, ""},
        {"desktop with mains only",
         [](const TempDir& t) {
             Supply(t, "AC", {{"type", "Mains"}, {"online", "1"}});
         },
         ""},
        {"battery on mains with serial",
         [](const TempDir& t) {
             Supply(t, "AC", {{"type", "Mains"}, {"online", "1"}});
             Supply(t, "InternalBattery-0",
                    {{"type", "Battery"}, {"status", "Discharging"}, {"serial_number", " X1 "}});
         },
         "InternalBattery-0, AC Power, X1"},
        {"battery with mains offline",
         [](const TempDir& t) {
             Supply(t, "ADP1", {{"type", "Mains"}, {"online", "0"}});
             Supply(t, "BAT0", {{"type", "Battery"}, {"status", "Full"}});
         },
         "BAT0, Battery Power"},
        {"battery without mains information",
         [](const TempDir& t) {
             Supply(t, "BAT0", {{"type", "Battery"}, {"status", "Discharging"}});
         },
         "BAT0, Battery Power"},
        {"charging battery",
         [](const TempDir& t) {
             Supply(t, "BAT0", {{"type", "Battery"}, {"status", "Charging"}});
         },
         "BAT0, AC Power"},
        {"unknown state, blank serial",
         [](const TempDir& t) {
             Supply(t, "BAT0",
                    {{"type", "Battery"}, {"status", "Unknown"}, {"serial_number", "   "}});
         },
         "BAT0"},
        {"last battery wins, mouse battery and empty slot ignored",
         [](const TempDir& t) {
             Supply(t, "BAT0", {{"type", "Battery"}, {"status", "Charging"}});
             Supply(t, "BAT1",
                    {{"type", "Battery"}, {"status", "Charging"}, {"serial_number", "7"}});
             Supply(t, "BAT2", {{"type", "Battery"}, {"present", "0"}});
             Supply(t, "hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}});
         },
         "BAT1, AC Power, 7"},
        {"UPS",
         [](const TempDir& t) {
             Supply(t, "ups0", {{"type", "UPS"}, {"status", "Discharging"}});
         },
         "ups0, Battery Power"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir tree;
        c.build(tree);
        std::string name = "keep", description = "keep";
        SysInfoProvider(PathsOf(tree)).GetCurrentPowerScheme(name, description);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(description, "");
    }
}

DisplayOutput Output(unsigned long crtc, int x, unsigned width, unsigned height, double refresh,
                     bool primary) {
    DisplayOutput o;
    o.name = "OUT-" + std::to_string(crtc);
    o.crtc = crtc;
    o.x = x;
    o.width = width;
    o.height = height;
    o.refreshHz = refresh;
    o.primary = primary;
    return o;
}

TEST(SysInfoProviderTest, ScreenResolutionOfMainDisplay) {
    const struct {
        const char* encoding;
        const char* text;
    } cases[] = {
        {"--------RRRRRRRRGGGGGGGGBBBBBBBB", "2560x1440@59hz (32bpp)"},
        {"--------rrrrrrrrggggggggbbbbbbbb", "2560x1440@59hz (32bpp)"},
        {"-RRRRRGGGGGBBBBB", "2560x1440@59hz (16bpp)"},
        {"PPPPPPPP", "2560x1440@59hz (8bpp)"},
        {"pppp", "2560x1440@59hz (4bpp)"},
        {"RRRRRGGGGGGBBBBB", "2560x1440@59hz (0bpp)"},
        {"--RRRRRRRRRRGGGGGGGGGGBBBBBBBBBB", "2560x1440@59hz (0bpp)"},
        {"", "2560x1440@59hz (0bpp)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        DisplayReport report;
        report.pixelEncoding = c.encoding;
        report.outputs = {Output(1, 0, 1920, 1080, 60, false),
                          Output(2, 1920, 2560, 1440, 59.95, true)};
        std::string text = "keep";
        SysInfoProvider::FormatScreenResolution(report, text);
        EXPECT_EQ(text, c.text);
    }

    DisplayReport none;
    std::string text = "keep";
    SysInfoProvider::FormatScreenResolution(none, text);
    EXPECT_EQ(text, "keep");
}

std::vector<std::uint8_t> Edid(const char* name, std::uint8_t vendorHigh, std::uint8_t vendorLow,
                               std::uint16_t product) {
    std::vector<std::uint8_t> e(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), e.begin());
    e[8] = vendorHigh;
    e[9] = vendorLow;
    e[10] = product & 0xFF;
    e[11] = product >> 8;
    e[57] = 0xFC;
    std::string field = std::string(name) + "\n";
    field.resize(13, ' ');
    std::copy(field.begin(), field.end(), e.begin() + 59);
    return e;
}

TEST(SysInfoProviderTest, DisplayDataSkipsMirrorsAndNumbersTheRest) {
    DisplayReport report;
    report.glx = true;
    report.outputs = {
        Output(10, 0, 2560, 1440, 59.95, true),
        Output(10, 0, 2560, 1440, 59.95, false),  // clone on the same CRTC
        Output(11, 2560, 1920, 1080, 60, false),
        Output(12, 2560, 1920, 1080, 60, false),  // same place and size: mirrors the one before
    };
    report.outputs[0].provider = "modesetting";
    report.outputs[0].edid = Edid("DELL U2415", 0x10, 0xAC, 0xA0C4);

    std::vector<SysInfoProvider::DisplayData> list(1);  // entries already there stay
    list[0].number = "existing";
    SysInfoProvider::AppendDisplayData(report, list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].number, "existing");

    EXPECT_EQ(list[1].number, "1");
    EXPECT_EQ(list[1].device, "modesetting");
    EXPECT_EQ(list[1].monitor, "DELL U2415, Vendor: 0x000010AC, Model: 0x0000A0C4");
    EXPECT_EQ(list[1].primary, "1");
    EXPECT_EQ(list[1].acceleration, "YES");

    EXPECT_EQ(list[2].number, "2");
    EXPECT_EQ(list[2].device, "");
    EXPECT_EQ(list[2].monitor, "Vendor: 0x00000000, Model: 0x00000000");
    EXPECT_EQ(list[2].primary, "0");
    EXPECT_EQ(list[2].acceleration, "YES");

    report.glx = false;
    report.outputs = {Output(1, 0, 800, 600, 0, true)};
    report.outputs[0].edid = Edid("", 0x06, 0x10, 0x9C7A);  // monitor without a name
    list.clear();
    SysInfoProvider::AppendDisplayData(report, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].monitor, "Vendor: 0x00000610, Model: 0x00009C7A");
    EXPECT_EQ(list[0].acceleration, "NO");
}

TEST(SysInfoProviderTest, NoDisplayLeavesOutputsAlone) {
    ::unsetenv("DISPLAY");
    SysInfoProvider info;
    std::string text = "keep";
    info.GetScreenResolution(text);
    EXPECT_EQ(text, "keep");
    std::vector<SysInfoProvider::DisplayData> list;
    info.GetDisplayData(list);
    EXPECT_TRUE(list.empty());
}

TEST(SysInfoProviderTest, VirtualDisplayThroughXRandR) {
    zor::platform::test::XvfbServer server("2560x1440x24");
    if (server.Display().empty()) {
        GTEST_SKIP() << "Xvfb not available";
    }
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    SysInfoProvider info;
    std::string text;
    info.GetScreenResolution(text);
    // Xvfb's modes carry no timing: the rate reads 0.
    EXPECT_EQ(text, "2560x1440@0hz (32bpp)");
    std::vector<SysInfoProvider::DisplayData> list;
    info.GetDisplayData(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].number, "1");
    EXPECT_EQ(list[0].primary, "1");
    EXPECT_EQ(list[0].monitor, "Vendor: 0x00000000, Model: 0x00000000");
    ::unsetenv("DISPLAY");
}

TEST(SysInfoProviderTest, UsedFrameworksSortedAndUnique) {
    std::vector<std::string> list = {"zzz-before"};
    SysInfoProvider().GetUsedFrameworks(list);
    ASSERT_GT(list.size(), 2u);
    EXPECT_EQ(list[0], "zzz-before");
    std::vector<std::string> added(list.begin() + 1, list.end());
    EXPECT_TRUE(std::is_sorted(added.begin(), added.end()));
    EXPECT_EQ(std::adjacent_find(added.begin(), added.end()), added.end());
    EXPECT_NE(std::find(added.begin(), added.end(), "libc.so.6"), added.end());
    EXPECT_TRUE(std::any_of(added.begin(), added.end(),
                            [](const std::string& n) { return n.rfind("libVelmora.so", 0) == 0; }));
    for (auto& n : added) {
        EXPECT_EQ(n.find('/'), std::string::npos) << n;
    }
}

TEST(SysInfoProviderTest, LibrariesBesideTheEngine) {
    std::vector<std::string> list;
    SysInfoProvider().GetZelvaneDllsInfo(list);
    EXPECT_TRUE(std::any_of(list.begin(), list.end(),
                            [](const std::string& n) { return n.rfind("libVelmora.so", 0) == 0; }));
    for (auto& n : list) {
        EXPECT_EQ(n.find('/'), std::string::npos) << n;
    }
}

TEST(SysInfoProviderTest, ExecutableInfoFromFixture) {
    TempDir tree;
    SysInfoProvider info(PathsOf(tree));
    std::string date = "d", version = "v", name = "n", notice = "c", path = "p";
    EXPECT_FALSE(info.GetExecutableInfo("", date, version, name, notice, path));
    EXPECT_EQ(path, "p");
    EXPECT_EQ(name, "n");
    EXPECT_EQ(info.GetCurrentProcessName(), "");

    tree.Write("opt/orvo/bin/orvo",
               "\x7f"
               "ELF");
    timespec times[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001-09-09 01:46:40 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.Path("opt/orvo/bin/orvo").c_str(), times, 0), 0);
    tree.Symlink(tree.Path("opt/orvo/bin/orvo"), "proc/self/exe");
    tree.Write("proc/self/comm", "orvo-main\n");

    // This test runs in a process of its own: TZ and the locale may change.
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    std::setlocale(LC_TIME, "C");
    EXPECT_TRUE(info.GetExecutableInfo("", date, version, name, notice, path));
    EXPECT_EQ(path, tree.Path("opt/orvo/bin/orvo"));
    EXPECT_EQ(name, "orvo-main");
    EXPECT_EQ(date, "09/09/01 01:46:40");
    EXPECT_EQ(version, "v");
    EXPECT_EQ(notice, "c");
    EXPECT_EQ(info.GetCurrentProcessName(), "orvo");

    // A name the kernel cut at 15 bytes is the program file's whole name; a
    // name of its own the program set stays.
    tree.Write("opt/orvo/bin/mediaengine_tests", "\x7f" "ELF");
    ::unlink(tree.Path("proc/self/exe").c_str());
    tree.Symlink(tree.Path("opt/orvo/bin/mediaengine_tests"), "proc/self/exe");
    for (const auto& [comm, expected] :
         {std::pair<std::string, std::string>{"mediaengine_tes", "mediaengine_tests"},
          {"orvo-main", "orvo-main"},
          {"engine-thread-1", "engine-thread-1"}}) {
        tree.Write("proc/self/comm", comm + "\n");
        ASSERT_TRUE(info.GetExecutableInfo("", date, version, name, notice, path));
        EXPECT_EQ(name, expected) << comm;
    }

    // Another program by path; a missing file keeps the date.
    date = "d";
    EXPECT_TRUE(info.GetExecutableInfo("/nonexistent/tool", date, version, name, notice, path));
    EXPECT_EQ(path, "/nonexistent/tool");
    EXPECT_EQ(date, "d");
    ::unsetenv("TZ");
    ::tzset();
}

TEST(SysInfoProviderTest, RealProcess) {
    SysInfoProvider info;
    EXPECT_EQ(info.GetCurrentProcessName(), "base_tests");
    std::string date, version, name, notice, path;
    ASSERT_TRUE(info.GetExecutableInfo("", date, version, name, notice, path));
    EXPECT_EQ(path.front(), '/');
    EXPECT_FALSE(date.empty());
    EXPECT_FALSE(name.empty());
    EXPECT_GT(info.GetTotalMemory(), 0u);
    std::string computer;
    info.GetComputerName(computer);
    EXPECT_EQ(computer.back(), ')');
}

}  // namespace
