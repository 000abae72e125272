// The CPUID record of SysInfoProvider: decoding the registers and the report text.

#include <cstring>
#include <string>

#include "zor/base/StringUtils.h"
#include "zor/base/SysInfoProvider.h"
#include "zor/platform/Cpuid.h"

using zor::base::stringprintf;

namespace {

using Record = SysInfoProvider::CPUIDEXInfoType;

// Ties a register bit to a field of the record and to its label in the report. The same table
// drives decoding and printing, so a new flag needs only one new row.
struct Flag {
    int bit;
    bool Record::*member;
    const char* name;
};

// Function 1, ECX.
constexpr Flag kEcx1Flags[] = {
    {0, &Record::sse3, "SSE3"},
    {3, &Record::monitorMwait, "MONITOR/MWAIT"},
    {4, &Record::cplQualifiedDebugStore, "CPL Qualified Debug Store"},
    {5, &Record::virtualMachineExtensions, "Virtual Machine Extensions"},
    {7, &Record::enhancedSpeedStep, "Enhanced Intel SpeedStep Technology"},
    {8, &Record::thermalMonitor2, "Thermal Monitor 2"},
    {9, &Record::supplementalSse3, "Supplemental Streaming SIMD Extensions 3"},
    {10, &Record::l1ContextId, "L1 Context ID"},
    {13, &Record::cmpxchg16b, "CMPXCHG16B Instruction"},
    {14, &Record::xtprUpdateControl, "xTPR Update Control"},
    {15, &Record::perfDebugCapabilityMsr, "Perf\\Debug Capability MSR"},
    {19, &Record::sse41, "SSE4.1 Extensions"},
    {20, &Record::sse42, "SSE4.2 Extensions"},
    {23, &Record::popcnt, "PPOPCNT Instruction"},
};

// Function 1, EDX, bit 0 to 31.
constexpr const char* kEdx1Names[32] = {
    "x87 FPU On Chip",
    "Virtual-8086 Mode Enhancement",
    "Debugging Extensions",
    "Page Size Extensions",
    "Time Stamp Counter",
    "RDMSR and WRMSR Support",
    "Physical Address Extensions",
    "Machine Check Exception",
    "CMPXCHG8B Instruction",
    "APIC On Chip",
    "Unknown1",
    "SYSENTER and SYSEXIT",
    "Memory Type Range Registers",
    "PTE Global Bit",
    "Machine Check Architecture",
    "Conditional Move/Compare Instruction",
    "Page Attribute Table",
    "36-bit Page Size Extension",
    "Processor Serial Number",
    "CFLUSH Extension",
    "Unknown2",
    "Debug Store",
    "Thermal Monitor and Clock Ctrl",
    "MMX Technology",
    "FXSAVE/FXRSTOR",
    "SSE Extensions",
    "SSE2 Extensions",
    "Self Snoop",
    "Hyper-Threading Technology",
    "Thermal Monitor",
    "IA-64",
    "Pending Break Enable",
};

// Function 0x80000001, ECX.
constexpr Flag kEcxExtFlags[] = {
    {0, &Record::lahfSahf64, "LAHF/SAHF in 64-bit mode"},
    {1, &Record::cmpLegacy, "Core multi-processing legacy mode"},
    {2, &Record::secureVirtualMachine, "Secure Virtual Machine"},
    {3, &Record::extendedApicSpace, "Extended APIC Register Space"},
    {4, &Record::altMovCr8, "AltMovCr8"},
    {5, &Record::lzcnt, "LZCNT instruction"},
    {6, &Record::sse4a, "SSE4A (EXTRQ, INSERTQ, MOVNTSD, MOVNTSS)"},
    {7, &Record::misalignedSse, "Misaligned SSE mode"},
    {8, &Record::prefetch, "PREFETCH and PREFETCHW Instructions"},
    {12, &Record::skinitDev, "SKINIT and DEV support"},
};

// Function 0x80000001, EDX.
constexpr Flag kEdxExtFlags[] = {
    {11, &Record::syscallSysret64, "SYSCALL/SYSRET in 64-bit mode"},
    {20, &Record::executeDisable, "Execute Disable Bit"},
    {22, &Record::mmxExtensions, "Extensions to MMX Instructions"},
    {25, &Record::ffxsr, "FFXSR"},
    {26, &Record::page1GB, "1GB page support"},
    {27, &Record::rdtscp, "RDTSCP instruction"},
    {29, &Record::x64, "64 bit Technology"},
    {30, &Record::amd3DNowExtensions, "3Dnow Ext"},
    {31, &Record::amd3DNow, "3Dnow! instructions"},
};

// Function 0x8000000A, EDX.
constexpr Flag kEdxSvmFlags[] = {
    {0, &Record::nestedPaging, "Nested Paging"},
    {1, &Record::lbrVirtualization, "LBR Visualization"},
};

// Function 0x8000001A, EAX.
constexpr Flag kEaxPerfFlags[] = {
    {0, &Record::fp128, "FP128 optimization"},
    {1, &Record::movuOptimization, "MOVU Optimization"},
};

// Bit 28 of function 1 EDX, the same position as "Hyper-Threading Technology" in kEdx1Names. The
// report shows the logical processor count only when it is set.
constexpr std::uint32_t kHyperThreadingBit = 1u << 28;

// Writes every field named in the table, false as well as true, so nothing from an earlier word
// survives. The table must belong to the register passed as word.
template <std::size_t N>
void SetFlags(Record& r, const Flag (&flags)[N], std::uint32_t word) {
    for (const Flag& f : flags) {
        r.*f.member = (word >> f.bit) & 1;
    }
}

// Lets the report decide on its feature heading before it prints any entry.
template <std::size_t N>
bool AnySet(const Record& r, const Flag (&flags)[N]) {
    for (const Flag& f : flags) {
        if (r.*f.member) {
            return true;
        }
    }
    return false;
}

// Entries come out in table order, so reordering a table reorders the report.
template <std::size_t N>
void AppendSet(std::string& out, const Record& r, const Flag (&flags)[N],
               const std::string& indent) {
    for (const Flag& f : flags) {
        if (r.*f.member) {
            out += indent + f.name + "\r\n";
        }
    }
}

// Extracts count bits starting at low. With EAX = 0x000906EA, Bits(word, 4, 4) shifts to 0x906E
// and masks with 0xF, giving 14. count must stay below 32, because shifting a 32-bit 1 by 32 is
// undefined.
int Bits(std::uint32_t word, int low, int count) {
    return static_cast<int>((word >> low) & ((1u << count) - 1));
}

}  // namespace

// Reads the processor through the platform query; the overload below does the decoding and accepts
// any other source of register values.
void SysInfoProvider::GetCPUIDInfo(CPUIDEXInfoType& record) {
    GetCPUIDInfo(record, zor::platform::QueryCpuid);
}

// Fills the record from one query per function, and asks for a function only when the reported
// maximum covers it. A query that fails leaves its fields at their initial values and the later
// sections still run, except that the two maximum queries end the decoding.
void SysInfoProvider::GetCPUIDInfo(CPUIDEXInfoType& record, const CpuidQuery& query) {
    // Clearing first matters because the code below skips whatever the processor lacks, and
    // cacheDescriptorCount has to start from zero.
    record = CPUIDEXInfoType{};
    zor::platform::CpuidRegisters r;
    if (!query(0, 0, r)) {
        return;
    }
    record.highestFunction = r.eax;
    // The vendor text is spread over EBX, EDX, ECX in that order, not in register order.
    // "GenuineIntel" arrives as "Genu", "ineI" and "ntel".
    std::memcpy(record.vendor + 0, &r.ebx, 4);
    std::memcpy(record.vendor + 4, &r.edx, 4);
    std::memcpy(record.vendor + 8, &r.ecx, 4);

    if (record.highestFunction >= 1 && query(1, 0, r)) {
        // The fields are stored raw: extended model and family are not merged into the base
        // values. EAX = 0x000906EA gives stepping 10, model 14, family 6 and extended model 9.
        record.steppingId = Bits(r.eax, 0, 4);
        record.model = Bits(r.eax, 4, 4);
        record.family = Bits(r.eax, 8, 4);
        record.processorType = Bits(r.eax, 12, 2);
        record.extendedModel = Bits(r.eax, 16, 4);
        record.extendedFamily = Bits(r.eax, 20, 8);
        record.brandIndex = Bits(r.ebx, 0, 8);
        // The register counts in units of 8 bytes, so a field value of 8 means a 64-byte line.
        record.clflushCacheLineSize = Bits(r.ebx, 8, 8) * 8;
        record.logicalProcessors = Bits(r.ebx, 16, 8);
        record.apicPhysicalId = Bits(r.ebx, 24, 8);
        // EDX is kept as a whole word rather than split into fields; the report walks its bits
        // alongside kEdx1Names.
        record.featureInfo = r.edx;
        SetFlags(record, kEcx1Flags, r.ecx);
    }

    // Deterministic cache parameters; the list ends at the first entry whose
    // EAX bits 7-4 are all clear.
    if (record.highestFunction >= 4) {
        // Each sub-index describes one cache. The limit of 8 also bounds the writes to
        // cacheDescriptors, for a source that never returns an ending entry.
        for (std::uint32_t sub = 0; sub < 8 && query(4, sub, r); ++sub) {
            if ((r.eax & 0xF0) == 0) {
                break;
            }
            auto& d = record.cacheDescriptors[record.cacheDescriptorCount++];
            // The fields with + 1 are reported as one less than the real number. EBX = 0x01C0003F
            // decodes to a line size of 64, 1 partition and 8 ways; with ECX = 63, giving 64 sets,
            // that is 64 * 1 * 8 * 64 = 32768 bytes.
            d.processorCoreIds = Bits(r.eax, 26, 6) + 1;
            d.type = Bits(r.eax, 0, 5);
            d.level = Bits(r.eax, 5, 3);
            d.selfInitializing = (r.eax >> 8) & 1;
            d.fullyAssociative = (r.eax >> 9) & 1;
            d.maxThreads = Bits(r.eax, 14, 12) + 1;
            d.systemLineSize = Bits(r.ebx, 0, 12) + 1;
            d.physicalLinePartitions = Bits(r.ebx, 12, 10) + 1;
            d.waysOfAssociativity = Bits(r.ebx, 22, 10) + 1;
            d.numberOfSets = static_cast<int>(r.ecx + 1);
        }
    }

    // The extended functions have a maximum of their own, unrelated to highestFunction. If it
    // cannot be read, the basic data gathered so far stays in the record.
    if (!query(0x80000000, 0, r)) {
        return;
    }
    record.highestExtendedFunction = r.eax;
    // Copied out of r because each later query reuses r, while the checks below still need the
    // maximum.
    const std::uint32_t highest = record.highestExtendedFunction;
    if (highest >= 0x80000001 && query(0x80000001, 0, r)) {
        SetFlags(record, kEcxExtFlags, r.ecx);
        SetFlags(record, kEdxExtFlags, r.edx);
    }
    // Three functions deliver 16 bytes each, 48 in total. The offset follows from the function
    // number, so 0x80000003 writes at byte 16. Here the registers do go in order from EAX to EDX.
    for (std::uint32_t f = 0x80000002; f <= 0x80000004 && f <= highest; ++f) {
        if (query(f, 0, r)) {
            char* part = record.brand + 16 * (f - 0x80000002);
            std::memcpy(part + 0, &r.eax, 4);
            std::memcpy(part + 4, &r.ebx, 4);
            std::memcpy(part + 8, &r.ecx, 4);
            std::memcpy(part + 12, &r.edx, 4);
        }
    }
    if (highest >= 0x80000006 && query(0x80000006, 0, r)) {
        // ECX = 0x01006040 gives a line size of 64, associativity 6 and 256K. The associativity is
        // the processor's encoded value, not a number of ways.
        record.cacheLineSize = Bits(r.ecx, 0, 8);
        record.l2Associativity = Bits(r.ecx, 12, 4);
        record.cacheSizeK = Bits(r.ecx, 16, 16);
    }
    if (highest >= 0x80000008 && query(0x80000008, 0, r)) {
        // Both widths are in bits: EAX = 0x3027 means 39 physical and 48 linear address bits.
        record.physicalAddressBits = Bits(r.eax, 0, 8);
        record.linearAddressBits = Bits(r.eax, 8, 8);
    }
    if (highest >= 0x8000000A && query(0x8000000A, 0, r)) {
        SetFlags(record, kEdxSvmFlags, r.edx);
    }
    if (highest >= 0x8000001A && query(0x8000001A, 0, r)) {
        SetFlags(record, kEaxPerfFlags, r.eax);
    }
}

// Formats a record that is already filled and never queries the processor. The two stored maximums
// decide which sections appear, so fields of functions that were out of reach are not shown as if
// they were read.
std::string SysInfoProvider::CPUIDInfoToString(const CPUIDEXInfoType& record) {
    // Indents for the three levels of the report: 24 spaces for general lines, 31 for feature
    // names, 27 for cache details.
    const std::string line(24, ' ');
    const std::string feature(31, ' ');
    const std::string detail(27, ' ');

    // The vendor and brand texts are not necessarily terminated within the record.
    std::string vendor(record.vendor, strnlen(record.vendor, sizeof record.vendor));
    std::string brand(record.brand, strnlen(record.brand, sizeof record.brand));

    std::string out = stringprintf("\r\n\r\nCPU String: %s\n", vendor.c_str());

    if (record.highestFunction > 0) {
        // Each format is passed exactly one int, so every row must hold a single %d.
        const struct {
            int value;
            const char* format;
        } numbers[] = {
            {record.steppingId, "Stepping ID = %d\n"},
            {record.model, "Model = %d\r\n"},
            {record.family, "Family = %d\r\n"},
            {record.processorType, "Processor Type = %d\r\n"},
            {record.extendedModel, "Extended model = %d\r\n"},
            {record.extendedFamily, "Extended family = %d\r\n"},
            {record.brandIndex, "Brand Index = %d\r\n"},
            {record.clflushCacheLineSize, "CLFLUSH cache line size = %d\r\n"},
        };
        for (const auto& n : numbers) {
            // A zero is left out here, whereas the APIC ID further down is printed even when zero,
            // since 0 is a valid ID.
            if (n.value != 0) {
                out += line + stringprintf(n.format, n.value);
            }
        }
        if ((record.featureInfo & kHyperThreadingBit) && record.logicalProcessors > 0) {
            out +=
                line + stringprintf("Logical Processor Count = %d\r\n", record.logicalProcessors);
        }
        out += line + stringprintf("APIC Physical ID = %d\r\n", record.apicPhysicalId);

        // featureInfo is tested as a raw word because its bits have no Flag table. Without this
        // check a record with no features would get a heading with nothing below it.
        bool any = record.featureInfo != 0 || AnySet(record, kEcx1Flags) ||
                   AnySet(record, kEcxExtFlags) || AnySet(record, kEdxExtFlags) ||
                   AnySet(record, kEdxSvmFlags) || AnySet(record, kEaxPerfFlags);
        if (any) {
            out += "\r\n" + line + "The following features are supported:\n";
            AppendSet(out, record, kEcx1Flags, feature);
            // kEdx1Names has one entry for each of the 32 bits, so every set bit finds a label.
            for (int bit = 0; bit < 32; ++bit) {
                if ((record.featureInfo >> bit) & 1) {
                    out += feature + kEdx1Names[bit] + "\r\n";
                }
            }
            AppendSet(out, record, kEcxExtFlags, feature);
            AppendSet(out, record, kEdxExtFlags, feature);
            AppendSet(out, record, kEdxSvmFlags, feature);
            AppendSet(out, record, kEaxPerfFlags, feature);
        }
    }

    // Above 0x80000003 means that all three brand functions are available; a maximum of exactly
    // 0x80000003 would give only 32 of the 48 characters. In the same way, the cache lines below
    // need 0x80000006.
    if (record.highestExtendedFunction > 0x80000003) {
        out += "\r\n" + line + stringprintf("CPU Brand String: %s\r\n", brand.c_str());
        if (record.highestExtendedFunction > 0x80000005) {
            out += line + stringprintf("Cache Line Size = %d\r\n", record.cacheLineSize);
            out += line + stringprintf("L2 Associativity = %d\r\n", record.l2Associativity);
            out += line + stringprintf("Cache Size = %dK\r\n", record.cacheSizeK);
        }
    }

    static const char* const kTypes[] = {"Type: Null", "Type: Data Cache",
                                         "Type: Instruction Cache", "Type: Unified Cache"};
    // The record comes from the caller, so the count is forced into 0 to 8 before it is used as a
    // loop bound over cacheDescriptors.
    const int count = std::min(std::max(record.cacheDescriptorCount, 0), 8);
    for (int i = 0; i < count; ++i) {
        const auto& d = record.cacheDescriptors[i];
        out +=
            "\r\n\r\n" + line +
            stringprintf("Maximum number of IDs for processor cores = %d\r\n", d.processorCoreIds);
        out += "\r\n";
        // The type field is five bits wide and can reach 31, but only 0 to 3 have a name, hence
        // the range check before indexing.
        out += detail + (d.type >= 0 && d.type <= 3 ? kTypes[d.type] : "Type: Unknown") + "\r\n";
        out += detail + stringprintf("Level = %d", d.level) + "\r\n";
        out +=
            detail + (d.selfInitializing ? "Self Initializing" : "Not Self Initializing") + "\r\n";
        out += detail + (d.fullyAssociative ? "Is Fully Associative" : "Is Not Fully Associative") +
               "\r\n";
        out += detail + stringprintf("Max Threads = %d", d.maxThreads) + "\r\n";
        out += detail + stringprintf("System Line Size = %d", d.systemLineSize) + "\r\n";
        out += detail + stringprintf("Physical Line Partitions = %d", d.physicalLinePartitions) +
               "\r\n";
        out += detail + stringprintf("Ways of Associativity = %d", d.waysOfAssociativity) + "\r\n";
        out += detail + stringprintf("Number of Sets = %d", d.numberOfSets) + "\r\n";
    }
    return out;
}
