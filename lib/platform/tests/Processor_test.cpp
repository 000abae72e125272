#include "zor/platform/Processor.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace zor::platform {
namespace {

using zor::test::TempDir;

// Two packages, two cores each, two threads per core.
std::string HyperThreadedCpuInfo() {
    std::string text;
    int processor = 0;
    for (int package = 0; package < 2; ++package) {
        for (int thread = 0; thread < 2; ++thread) {
            for (int core = 0; core < 2; ++core) {
                text += "processor\t: " + std::to_string(processor++) + "\n";
                text += "vendor_id\t: GenuineIntel\n";
                text += "model name\t: Intel(R) Xeon(R) CPU E5-2670 0 @ 2.60GHz\n";
                text +=
                    "cpu MHz\t\t: " + std::string(processor == 1 ? "1200.000" : "2600.5") + "\n";
                text += "physical id\t: " + std::to_string(package) + "\n";
                text += "core id\t\t: " + std::to_string(core) + "\n";
                text += "flags\t\t: fpu vme de: pse\n\n";
            }
        }
    }
    return text;
}

struct CpuInfoCase {
    const char* label;
    std::string text;
    unsigned logical;
    unsigned physical;
    std::string model;
    std::optional<std::uint64_t> clockHz;
};

TEST(ProcessorTest, ParseCpuInfoCountsProcessorsAndCores) {
    const CpuInfoCase cases[] = {
        {"hyper-threaded, two packages", HyperThreadedCpuInfo(), 8, 4,
         "Intel(R) Xeon(R) CPU E5-2670 0 @ 2.60GHz", 1200000000},
        // arm64 kernels give neither core ids nor a model name.
        {"arm64",
         "processor\t: 0\nBogoMIPS\t: 48.00\nCPU part\t: 0xd08\n\n"
         "processor\t: 1\nBogoMIPS\t: 48.00\n\n",
         2, 2, "", std::nullopt},
        // Records without blank lines between them, and one record without core id.
        {"no separators, partial ids",
         "processor : 0\nphysical id : 0\ncore id : 0\nprocessor : 1\nphysical id : 0\n", 2, 2, "",
         std::nullopt},
        {"empty", "", 0, 0, "", std::nullopt},
        {"no colon anywhere", "garbage\nmore garbage", 0, 0, "", std::nullopt},
        {"odd clock", "processor : 0\ncpu MHz : fast\nmodel name :   padded name  \n", 1, 1,
         "padded name", std::nullopt},
        {"key without value", "processor:\nmodel name:\n", 1, 1, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto s = ParseCpuInfo(c.text);
        EXPECT_EQ(s.logicalProcessors, c.logical);
        EXPECT_EQ(s.physicalCores, c.physical);
        EXPECT_EQ(s.modelName, c.model);
        EXPECT_EQ(s.clockHz, c.clockHz);
    }
}

TEST(ProcessorTest, ReadCpuInfoFromFixtureAndMissingFile) {
    TempDir tree;
    EXPECT_FALSE(ReadCpuInfo(tree.Path("proc")));
    tree.Write("proc/cpuinfo", HyperThreadedCpuInfo());
    auto s = ReadCpuInfo(tree.Path("proc"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->logicalProcessors, 8u);
}

TEST(ProcessorTest, CpuFrequencyFromCpufreqInHz) {
    TempDir tree;
    const std::string sys = tree.Path("sys");
    EXPECT_FALSE(ReadCpuFrequency(sys, CpuFrequency::Current));
    EXPECT_FALSE(ReadCpuFrequency(sys, CpuFrequency::Maximum));

    // Without scaling_cur_freq the hardware value serves.
    tree.Write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_cur_freq", "1800000\n");
    EXPECT_EQ(ReadCpuFrequency(sys, CpuFrequency::Current), 1800000000u);
    tree.Write("sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "2400000\n");
    tree.Write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "4700000\n");
    EXPECT_EQ(ReadCpuFrequency(sys, CpuFrequency::Current), 2400000000u);
    EXPECT_EQ(ReadCpuFrequency(sys, CpuFrequency::Maximum), 4700000000u);

    tree.Write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "<unsupported>\n");
    EXPECT_FALSE(ReadCpuFrequency(sys, CpuFrequency::Maximum));
    tree.Write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "99999999999999999999\n");
    EXPECT_FALSE(ReadCpuFrequency(sys, CpuFrequency::Maximum));
}

TEST(ProcessorTest, ParseCacheSizeUnits) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"32K", 32768},
        {"32768K\n", 33554432},
        {"1M", 1048576},
        {"2G", 2147483648ull},
        {"512", 512},
        {"", std::nullopt},
        {"K", std::nullopt},
        {"12X", std::nullopt},
        {"-1K", std::nullopt},
        {"99999999999999999999K", std::nullopt},
        {"18014398509481984K", std::nullopt},  // 2^54 KiB overflows 64 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseCacheSize(c.text), c.bytes);
    }
}

TEST(ProcessorTest, CacheSizePicksDataOrUnifiedCacheOfLevel) {
    TempDir tree;
    const std::string sys = tree.Path("sys");
    EXPECT_FALSE(ReadCacheSize(sys, 2));
    auto index = [&](int i, const char* level, const char* type, const char* size) {
        std::string dir = "sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/";
        tree.Write(dir + "level", level);
        tree.Write(dir + "type", type);
        tree.Write(dir + "size", size);
    };
    index(0, "1\n", "Data\n", "48K\n");
    index(1, "1\n", "Instruction\n", "32K\n");
    index(2, "2\n", "Unified\n", "1280K\n");
    index(3, "3\n", "Unified\n", "24576K\n");
    index(4, "4\n", "Instruction\n", "1M\n");
    EXPECT_EQ(ReadCacheSize(sys, 1), 48u * 1024);
    EXPECT_EQ(ReadCacheSize(sys, 2), 1280u * 1024);
    EXPECT_EQ(ReadCacheSize(sys, 3), 24576u * 1024);
    EXPECT_FALSE(ReadCacheSize(sys, 4));  // instruction caches do not count
    EXPECT_FALSE(ReadCacheSize(sys, 5));

    index(3, "3\n", "Unified\n", "lots\n");
    EXPECT_FALSE(ReadCacheSize(sys, 3));
}

TEST(ProcessorTest, TotalMemoryFromMeminfo) {
    TempDir tree;
    const std::string proc = tree.Path("proc");
    EXPECT_FALSE(ReadTotalMemory(proc));
    tree.Write("proc/meminfo", "MemFree:  1 kB\nMemTotal:       24675304 kB\n");
    EXPECT_EQ(ReadTotalMemory(proc), 24675304ull * 1024);
    tree.Write("proc/meminfo", "MemTotal: 1234\n");
    EXPECT_EQ(ReadTotalMemory(proc), 1234u);
    tree.Write("proc/meminfo", "MemTotal: many kB\n");
    EXPECT_FALSE(ReadTotalMemory(proc));
    tree.Write("proc/meminfo", "MemFree: 1 kB\n");
    EXPECT_FALSE(ReadTotalMemory(proc));
}

TEST(ProcessorTest, RealMachineHasProcessorsAndMemory) {
    auto s = ReadCpuInfo("/proc");
    ASSERT_TRUE(s);
    EXPECT_GE(s->logicalProcessors, 1u);
    EXPECT_GE(s->physicalCores, 1u);
    EXPECT_LE(s->physicalCores, s->logicalProcessors);
    auto memory = ReadTotalMemory("/proc");
    ASSERT_TRUE(memory);
    EXPECT_GT(*memory, 16u * 1024 * 1024);
}

}  // namespace
}  // namespace zor::platform
