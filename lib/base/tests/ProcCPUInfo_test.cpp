/*
 * Runs the CPU queries against a temporary tree that stands in for the proc, sys and etc
 * directories, so each test decides what the kernel seems to report. The info object is built
 * while the tree is still empty, and files are then added or replaced between calls. The changing
 * results show that the queries read the files again each time. The last test uses the default
 * paths and can check only relations that hold on the host.
 */
#include "zor/base/ProcCPUInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "TestFiles.h"
#include "zor/base/CPUInfo.h"

namespace {

using zor::platform::SystemPaths;
using zor::test::TempDir;

SystemPaths PathsOf(const TempDir& tree) {
    return SystemPaths{tree.Path("proc"), tree.Path("sys"), tree.Path("etc")};
}

// One package, two cores, two threads each.
const char* const kCpuInfo =
    "processor\t: 0\nphysical id\t: 0\ncore id\t\t: 0\ncpu MHz\t\t: 2596.130\n\n"
    "processor\t: 1\nphysical id\t: 0\ncore id\t\t: 1\ncpu MHz\t\t: 800.000\n\n"
    "processor\t: 2\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 3\nphysical id\t: 0\ncore id\t\t: 1\n\n";

// The text must match exactly. An exception of another type isn't caught here and fails the test
// through gtest.
void ExpectRuntimeError(const std::function<void()>& call, const char* message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

// 0 has a name of its own, while 1 and 0xFFFFFFFF get the general Intel name, so that name doesn't
// prove a known family.
TEST(ProcCPUInfoTest, CPUFamilyNames) {
    const struct {
        std::uint32_t value;
        const char* name;
    } cases[] = {
        {0, "Unknown Processor"},
        {0x78EA4FBC, "Intel Core 2 Duo (Penryn)"},
        {0x6B5A4CD2, "Intel Xeon (Nehalem)"},
        {0x573B5EEC, "Intel Core i3 (Westmere)"},
        {0x5490B78C, "Intel Core i3, i5, i7 (Sandy Bridge)"},
        {0x1F65E835, "Intel Core i7 (Ivy Bridge)"},
        {0x10B282DC, "Intel Core i3, i5, i7 (Haswell)"},
        {0x53B005F5, "ARM XScale"},
        {0x8FF620D8, "ARM 11"},
        {0xE73283AE, "ARM 9"},
        {0x0CC90E64, "ARM 13"},
        {1, "Intel Core i3/i5/i7"},
        {0x582ED09C, "Intel Core i3/i5/i7"},
        {0xFFFFFFFF, "Intel Core i3/i5/i7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcCPUInfo::GetCPUFamily(c.value), c.name) << std::hex << c.value;
    }
    // GetCPUName() gives a fixed text that differs from the name for family 0.
    EXPECT_EQ(ProcCPUInfo().GetCPUName(), "Unknown CPU family");
}

TEST(ProcCPUInfoTest, CoreCountsFromCpuInfo) {
    TempDir tree;
    ProcCPUInfo info(PathsOf(tree));
    ExpectRuntimeError([&] { info.GetNumberOfCPUCores(); },
                       "unexpected error at getting number of physical CPUs");
    ExpectRuntimeError([&] { info.GetNumberOfLogicalCores(); },
                       "unexpected error at getting number of logical CPUs");

    tree.Write("proc/cpuinfo", "vendor_id : none\n");  // readable, but no processor
    ExpectRuntimeError([&] { info.GetNumberOfCPUCores(); },
                       "unexpected error at getting number of physical CPUs");
    ExpectRuntimeError([&] { info.GetNumberOfLogicalCores(); },
                       "unexpected error at getting number of logical CPUs");

    tree.Write("proc/cpuinfo", kCpuInfo);
    // Physical cores are the distinct pairs of physical id and core id, here (0,0) and (0,1);
    // logical cores are the four processor entries.
    EXPECT_EQ(info.GetNumberOfCPUCores(), 2u);
    EXPECT_EQ(info.GetNumberOfLogicalCores(), 4u);
}

TEST(ProcCPUInfoTest, ClockSpeedsInWholeMHz) {
    TempDir tree;
    ProcCPUInfo info(PathsOf(tree));
    const std::string cpufreq = "sys/devices/system/cpu/cpu0/cpufreq/";

    // With no source at all the current speed is 0, whereas the maximum speed throws.
    EXPECT_EQ(info.GetCPUSpeed(), 0u);
    ExpectRuntimeError([&] { info.GetMaxCPUSpeed(); }, "unexpected error at getting CPU frequency");

    tree.Write("proc/cpuinfo", kCpuInfo);  // no cpufreq: the kernel's estimate of cpu0
    // The first processor's 2596.130 is cut to 2596; the 800.000 of processor 1 plays no part.
    EXPECT_EQ(info.GetCPUSpeed(), 2596u);
    // cpufreq counts in kHz and wins over cpuinfo once it exists: 2599999 / 1000 gives 2599.
    tree.Write(cpufreq + "scaling_cur_freq", "2599999\n");  // truncated, not rounded
    EXPECT_EQ(info.GetCPUSpeed(), 2599u);

    // A maximum of 0 is treated like an absent file, not returned as a speed.
    tree.Write(cpufreq + "cpuinfo_max_freq", "0\n");
    ExpectRuntimeError([&] { info.GetMaxCPUSpeed(); }, "unexpected error at getting CPU frequency");
    tree.Write(cpufreq + "cpuinfo_max_freq", "4700000\n");
    EXPECT_EQ(info.GetMaxCPUSpeed(), 4700u);

    // Throws although both frequency files are present by now, and with the CPU frequency text.
    ExpectRuntimeError([&] { info.GetMemSpeed(); }, "unexpected error at getting CPU frequency");
}

TEST(ProcCPUInfoTest, CacheSizePrefersLevelThree) {
    TempDir tree;
    ProcCPUInfo info(PathsOf(tree));
    // Writes one cache entry of cpu0; a second call with the same index replaces it, as the two
    // level 3 steps below rely on.
    auto cache = [&](int index, const char* level, const char* size) {
        std::string dir = "sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        tree.Write(dir + "level", level);
        tree.Write(dir + "type", "Unified\n");
        tree.Write(dir + "size", size);
    };
    ExpectRuntimeError([&] { info.GetCacheSize(); }, "unexpected error at getting CPU cache size");
    cache(2, "2\n", "1024K\n");
    EXPECT_EQ(info.GetCacheSize(), 1024u);
    cache(3, "3\n", "0K\n");  // a zero size does not count
    EXPECT_EQ(info.GetCacheSize(), 1024u);
    // Sizes are returned in K, so 32M becomes 32 * 1024 = 32768.
    cache(3, "3\n", "32M\n");
    EXPECT_EQ(info.GetCacheSize(), 32768u);
}

TEST(ProcCPUInfoTest, RealMachine) {
    ProcCPUInfo info;
    unsigned physical = info.GetNumberOfCPUCores();
    unsigned logical = info.GetNumberOfLogicalCores();
    EXPECT_GE(physical, 1u);
    EXPECT_LE(physical, logical);
    // Nothing is returned to compare: the step passes if the call doesn't throw.
    info.BindThreadToCore(0);
}

}  // namespace
