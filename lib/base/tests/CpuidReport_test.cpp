#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <utility>

#include "zor/base/SysInfoProvider.h"
#include "zor/platform/Cpuid.h"

namespace {

using Record = SysInfoProvider::CPUIDEXInfoType;
using zor::platform::CpuidRegisters;

// Register values by (function, sub-function); anything else reads as zeros.
class FakeCpu {
public:
    void Set(std::uint32_t function, std::uint32_t sub, CpuidRegisters r) {
        m_values[{function, sub}] = r;
    }
    void SetText(std::uint32_t function, const char* sixteen) {
        CpuidRegisters r;
        std::memcpy(&r.eax, sixteen, 4);
        std::memcpy(&r.ebx, sixteen + 4, 4);
        std::memcpy(&r.ecx, sixteen + 8, 4);
        std::memcpy(&r.edx, sixteen + 12, 4);
        Set(function, 0, r);
    }
    SysInfoProvider::CpuidQuery Query() {
        return [this](std::uint32_t f, std::uint32_t s, CpuidRegisters& out) {
            queried.emplace_back(f, s);
            auto it = m_values.find({f, s});
            out = it == m_values.end() ? CpuidRegisters{} : it->second;
            return true;
        };
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queried;

private:
    std::map<std::pair<std::uint32_t, std::uint32_t>, CpuidRegisters> m_values;
};

std::uint32_t Text4(const char* four) {
    std::uint32_t v;
    std::memcpy(&v, four, 4);
    return v;
}

// An Intel processor with a few features and one cache descriptor.
FakeCpu IntelLike() {
    FakeCpu cpu;
    cpu.Set(0, 0, {0x0D, Text4("Genu"), Text4("ntel"), Text4("ineI")});
    // Stepping 10, model 14, family 6, type 0, extended model 9, extended family 0.
    // Brand index 0, CLFLUSH 8 (x 8), 16 logical processors, APIC id 2.
    // ECX: SSE3, SSE4.2, POPCNT. EDX: FPU and hyper-threading.
    cpu.Set(1, 0, {0x000906EA, 0x02100800, 0x00900001, 0x10000001});
    // Data cache, level 1, self initialising, 8 core ids, 2 threads; 64-byte
    // lines, 1 partition, 8 ways, 64 sets. Sub-function 1 ends the list.
    cpu.Set(4, 0, {0x1C004121, 0x01C0003F, 63, 0});
    cpu.Set(4, 1, {0x0000000F, 0xFFFFFFFF, 0xFFFFFFFF, 0});  // bits 7-4 clear: end
    cpu.Set(4, 2, {0x1C004143, 0x01C0003F, 63, 0});
    cpu.Set(0x80000000, 0, {0x80000008, 0, 0, 0});
    cpu.Set(0x80000001, 0, {0, 0, 0x00000021, 0x20000800});  // LAHF, LZCNT; SYSCALL, 64 bit
    cpu.SetText(0x80000002, "Intel(R) Core(TM");
    cpu.SetText(0x80000003, ") i7-8700 CPU @ ");
    cpu.SetText(0x80000004, "3.20GHz\0\0\0\0\0\0\0\0\0");
    cpu.Set(0x80000006, 0, {0, 0, 0x01006040, 0});  // 64-byte lines, 6-way, 256 KB
    cpu.Set(0x80000008, 0, {0x3027, 0, 0, 0});
    // Beyond the highest extended function: must not be read.
    cpu.Set(0x8000000A, 0, {0, 0, 0, 0x3});
    return cpu;
}

TEST(CpuidReportTest, DecodesRegisters) {
    FakeCpu cpu = IntelLike();
    Record r;
    r.cacheSizeK = 999;  // filled afresh
    SysInfoProvider::GetCPUIDInfo(r, cpu.Query());
    EXPECT_EQ(r.highestFunction, 0x0Du);
    EXPECT_EQ(r.highestExtendedFunction, 0x80000008u);
    EXPECT_STREQ(r.vendor, "GenuineIntel");
    EXPECT_EQ(r.steppingId, 10);
    EXPECT_EQ(r.model, 14);
    EXPECT_EQ(r.family, 6);
    EXPECT_EQ(r.processorType, 0);
    EXPECT_EQ(r.extendedModel, 9);
    EXPECT_EQ(r.extendedFamily, 0);
    EXPECT_EQ(r.brandIndex, 0);
    EXPECT_EQ(r.clflushCacheLineSize, 64);
    EXPECT_EQ(r.logicalProcessors, 16);
    EXPECT_EQ(r.apicPhysicalId, 2);
    EXPECT_EQ(r.featureInfo, 0x10000001u);
    EXPECT_TRUE(r.sse3);
    EXPECT_TRUE(r.sse42);
    EXPECT_TRUE(r.popcnt);
    EXPECT_FALSE(r.sse41);
    EXPECT_STREQ(r.brand, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(r.cacheLineSize, 64);
    EXPECT_EQ(r.l2Associativity, 6);
    EXPECT_EQ(r.cacheSizeK, 256);
    EXPECT_EQ(r.physicalAddressBits, 39);
    EXPECT_EQ(r.linearAddressBits, 48);
    EXPECT_TRUE(r.lahfSahf64);
    EXPECT_TRUE(r.lzcnt);
    EXPECT_TRUE(r.syscallSysret64);
    EXPECT_TRUE(r.x64);
    EXPECT_FALSE(r.nestedPaging);  // 0x8000000A lies beyond the highest function
    EXPECT_FALSE(r.lbrVirtualization);

    ASSERT_EQ(r.cacheDescriptorCount, 1);
    const auto& d = r.cacheDescriptors[0];
    EXPECT_EQ(d.processorCoreIds, 8);
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.level, 1);
    EXPECT_TRUE(d.selfInitializing);
    EXPECT_FALSE(d.fullyAssociative);
    EXPECT_EQ(d.maxThreads, 2);
    EXPECT_EQ(d.systemLineSize, 64);
    EXPECT_EQ(d.physicalLinePartitions, 1);
    EXPECT_EQ(d.waysOfAssociativity, 8);
    EXPECT_EQ(d.numberOfSets, 64);

    for (auto& q : cpu.queried) {
        EXPECT_NE(q.first, 0x8000000Au);
        EXPECT_NE(q.first, 0x8000001Au);
    }
}

TEST(CpuidReportTest, ReportOfIntelLikeProcessor) {
    FakeCpu cpu = IntelLike();
    Record r;
    SysInfoProvider::GetCPUIDInfo(r, cpu.Query());
    const std::string l(24, ' '), f(31, ' '), d(27, ' ');
    const std::string expected =
        "\r\n\r\nCPU String: GenuineIntel\n" + l + "Stepping ID = 10\n" + l + "Model = 14\r\n" + l +
        "Family = 6\r\n" + l + "Extended model = 9\r\n" + l + "CLFLUSH cache line size = 64\r\n" +
        l + "Logical Processor Count = 16\r\n" + l + "APIC Physical ID = 2\r\n" + "\r\n" + l +
        "The following features are supported:\n" + f + "SSE3\r\n" + f + "SSE4.2 Extensions\r\n" +
        f + "PPOPCNT Instruction\r\n" + f + "x87 FPU On Chip\r\n" + f +
        "Hyper-Threading Technology\r\n" + f + "LAHF/SAHF in 64-bit mode\r\n" + f +
        "LZCNT instruction\r\n" + f + "SYSCALL/SYSRET in 64-bit mode\r\n" + f +
        "64 bit Technology\r\n" + "\r\n" + l +
        "CPU Brand String: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\r\n" + l +
        "Cache Line Size = 64\r\n" + l + "L2 Associativity = 6\r\n" + l + "Cache Size = 256K\r\n" +
        "\r\n\r\n" + l + "Maximum number of IDs for processor cores = 8\r\n" + "\r\n" + d +
        "Type: Data Cache\r\n" + d + "Level = 1\r\n" + d + "Self Initializing\r\n" + d +
        "Is Not Fully Associative\r\n" + d + "Max Threads = 2\r\n" + d +
        "System Line Size = 64\r\n" + d + "Physical Line Partitions = 1\r\n" + d +
        "Ways of Associativity = 8\r\n" + d + "Number of Sets = 64\r\n";
    EXPECT_EQ(SysInfoProvider::CPUIDInfoToString(r), expected);
}

// The feature lines of a report, without their indent.
std::vector<std::string> FeatureLines(const std::string& report) {
    std::vector<std::string> lines;
    const std::string indent(31, ' ');
    std::size_t pos = 0;
    while ((pos = report.find("\n" + indent, pos)) != std::string::npos) {
        pos += 1 + indent.size();
        if (report[pos] == ' ') {
            continue;
        }
        auto end = report.find("\r\n", pos);
        lines.push_back(report.substr(pos, end - pos));
    }
    return lines;
}

TEST(CpuidReportTest, EveryFeatureNameInOrder) {
    FakeCpu cpu;
    cpu.Set(0, 0, {1, Text4("Auth"), Text4("cAMD"), Text4("enti")});
    cpu.Set(1, 0, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF});
    cpu.Set(0x80000000, 0, {0x8000001A, 0, 0, 0});
    cpu.Set(0x80000001, 0, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF});
    cpu.Set(0x8000000A, 0, {0, 0, 0, 0xFFFFFFFF});
    cpu.Set(0x8000001A, 0, {0xFFFFFFFF, 0, 0, 0});
    Record r;
    SysInfoProvider::GetCPUIDInfo(r, cpu.Query());
    const std::vector<std::string> expected = {
        // Function 1, ECX.
        "SSE3", "MONITOR/MWAIT", "CPL Qualified Debug Store", "Virtual Machine Extensions",
        "Enhanced Intel SpeedStep Technology", "Thermal Monitor 2",
        "Supplemental Streaming SIMD Extensions 3", "L1 Context ID", "CMPXCHG16B Instruction",
        "xTPR Update Control", "Perf\\Debug Capability MSR", "SSE4.1 Extensions",
        "SSE4.2 Extensions", "PPOPCNT Instruction",
        // Function 1, EDX.
        "x87 FPU On Chip", "Virtual-8086 Mode Enhancement", "Debugging Extensions",
        "Page Size Extensions", "Time Stamp Counter", "RDMSR and WRMSR Support",
        "Physical Address Extensions", "Machine Check Exception", "CMPXCHG8B Instruction",
        "APIC On Chip", "Unknown1", "SYSENTER and SYSEXIT", "Memory Type Range Registers",
        "PTE Global Bit", "Machine Check Architecture", "Conditional Move/Compare Instruction",
        "Page Attribute Table", "36-bit Page Size Extension", "Processor Serial Number",
        "CFLUSH Extension", "Unknown2", "Debug Store", "Thermal Monitor and Clock Ctrl",
        "MMX Technology", "FXSAVE/FXRSTOR", "SSE Extensions", "SSE2 Extensions", "Self Snoop",
        "Hyper-Threading Technology", "Thermal Monitor", "IA-64", "Pending Break Enable",
        // Function 0x80000001, ECX.
        "LAHF/SAHF in 64-bit mode", "Core multi-processing legacy mode", "Secure Virtual Machine",
        "Extended APIC Register Space", "AltMovCr8", "LZCNT instruction",
        "SSE4A (EXTRQ, INSERTQ, MOVNTSD, MOVNTSS)", "Misaligned SSE mode",
        "PREFETCH and PREFETCHW Instructions", "SKINIT and DEV support",
        // Function 0x80000001, EDX.
        "SYSCALL/SYSRET in 64-bit mode", "Execute Disable Bit", "Extensions to MMX Instructions",
        "FFXSR", "1GB page support", "RDTSCP instruction", "64 bit Technology", "3Dnow Ext",
        "3Dnow! instructions",
        // Functions 0x8000000A and 0x8000001A.
        "Nested Paging", "LBR Visualization", "FP128 optimization", "MOVU Optimization"};
    std::string report = SysInfoProvider::CPUIDInfoToString(r);
    EXPECT_EQ(FeatureLines(report), expected);
    EXPECT_EQ(report.find("Logical Processor Count"), std::string::npos);  // count is 0
    EXPECT_NE(report.find("APIC Physical ID = 0\r\n"), std::string::npos);
}

TEST(CpuidReportTest, OnlyExtendedFlagsStillListFeatures) {
    Record r;
    r.highestFunction = 1;
    r.highestExtendedFunction = 0x80000001;
    r.x64 = true;
    std::string report = SysInfoProvider::CPUIDInfoToString(r);
    EXPECT_NE(report.find("The following features are supported:\n"), std::string::npos);
    EXPECT_EQ(FeatureLines(report), std::vector<std::string>{"64 bit Technology"});
    EXPECT_EQ(report.find("CPU Brand String"), std::string::npos);  // 0x80000001 <= 0x80000003
}

TEST(CpuidReportTest, HyperThreadingLineNeedsTheBitAndACount) {
    Record r;
    r.highestFunction = 1;
    r.logicalProcessors = 8;
    EXPECT_EQ(SysInfoProvider::CPUIDInfoToString(r).find("Logical Processor Count"),
              std::string::npos);
    r.featureInfo = 1u << 28;
    EXPECT_NE(SysInfoProvider::CPUIDInfoToString(r).find(std::string(24, ' ') +
                                                         "Logical Processor Count = 8\r\n"),
              std::string::npos);
}

TEST(CpuidReportTest, EmptyRecordAndBrandWithoutCacheLines) {
    Record r;
    EXPECT_EQ(SysInfoProvider::CPUIDInfoToString(r), "\r\n\r\nCPU String: \n");

    // Highest basic function 0: none of the function-1 lines, not even APIC.
    std::memcpy(r.vendor, "GenuineIntel", 12);
    r.highestExtendedFunction = 0x80000004;
    std::memcpy(r.brand, "Brand", 5);
    r.featureInfo = 0xFFFFFFFF;
    const std::string l(24, ' ');
    EXPECT_EQ(SysInfoProvider::CPUIDInfoToString(r),
              "\r\n\r\nCPU String: GenuineIntel\n\r\n" + l + "CPU Brand String: Brand\r\n");
}

TEST(CpuidReportTest, CacheDescriptorTypes) {
    const struct {
        int type;
        const char* line;
    } cases[] = {
        {0, "Type: Null"},          {1, "Type: Data Cache"}, {2, "Type: Instruction Cache"},
        {3, "Type: Unified Cache"}, {4, "Type: Unknown"},    {31, "Type: Unknown"},
    };
    for (const auto& c : cases) {
        Record r;
        r.cacheDescriptorCount = 1;
        r.cacheDescriptors[0].type = c.type;
        r.cacheDescriptors[0].fullyAssociative = true;
        std::string report = SysInfoProvider::CPUIDInfoToString(r);
        const std::string d(27, ' ');
        EXPECT_NE(report.find("\r\n" + d + c.line + "\r\n"), std::string::npos) << c.line;
        EXPECT_NE(report.find(d + "Not Self Initializing\r\n" + d + "Is Fully Associative\r\n"),
                  std::string::npos);
    }
}

TEST(CpuidReportTest, EightDescriptorsAtMost) {
    FakeCpu cpu;
    cpu.Set(0, 0, {4, 0, 0, 0});
    for (std::uint32_t sub = 0; sub < 12; ++sub) {
        cpu.Set(4, sub, {0x21 + (sub << 26), 0, 0, 0});
    }
    Record r;
    SysInfoProvider::GetCPUIDInfo(r, cpu.Query());
    EXPECT_EQ(r.cacheDescriptorCount, 8);
    EXPECT_EQ(r.cacheDescriptors[7].processorCoreIds, 8);
}

TEST(CpuidReportTest, RealProcessor) {
    std::string name, report;
    SysInfoProvider().GetCPUInfo(name, report);
    if (!zor::platform::CpuidAvailable()) {
        EXPECT_EQ(report, "");
        return;
    }
    EXPECT_EQ(report.rfind("\r\n\r\nCPU String: ", 0), 0u);
    EXPECT_NE(report.find("APIC Physical ID = "), std::string::npos);
    if (!name.empty()) {
        EXPECT_NE(name.front(), ' ');
        EXPECT_NE(name.back(), ' ');
    }
}

}  // namespace
