#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zor/platform/SystemPaths.h"

namespace zor::platform {
struct CpuidRegisters;
struct DisplayReport;
}  // namespace zor::platform

// The descriptive items of the hardware-capabilities report and the current
// process name. Keeps nothing between calls: every operation reads the system
// afresh, and none throws for missing system data: an item that cannot be read
// stays empty or as the caller had it ("unchanged"), as each operation says.
class SysInfoProvider {
public:
    // One display, as five texts.
    struct DisplayData {
        std::string number;        // "1", "2", ... over the displays listed
        std::string device;        // the graphics device driving it
        std::string monitor;       // "<name>, Vendor: 0x%08X, Model: 0x%08X"
        std::string primary;       // "1" or "0"
        std::string acceleration;  // "YES" or "NO"
    };

    // Raw results of the processor identification instruction.
    struct CPUIDEXInfoType {
        struct CacheDescriptor {
            int processorCoreIds = 0;  // (EAX 31-26) + 1
            int type = 0;              // EAX 4-0: 0 null, 1 data, 2 instruction, 3 unified
            int level = 0;             // EAX 7-5
            bool selfInitializing = false;
            bool fullyAssociative = false;
            int maxThreads = 0;              // (EAX 25-14) + 1
            int systemLineSize = 0;          // (EBX 11-0) + 1
            int physicalLinePartitions = 0;  // (EBX 21-12) + 1
            int waysOfAssociativity = 0;     // (EBX 31-22) + 1
            int numberOfSets = 0;            // ECX + 1
        };

        std::uint32_t highestFunction = 0;
        std::uint32_t highestExtendedFunction = 0;
        char vendor[0x20] = {};  // 12 characters (EBX, EDX, ECX of function 0), then zeros

        // Function 1.
        int steppingId = 0;
        int model = 0;
        int family = 0;
        int processorType = 0;
        int extendedModel = 0;
        int extendedFamily = 0;
        int brandIndex = 0;
        int clflushCacheLineSize = 0;
        int logicalProcessors = 0;
        int apicPhysicalId = 0;
        std::uint32_t featureInfo = 0;  // EDX
        // Function 1, ECX.
        bool sse3 = false;
        bool monitorMwait = false;
        bool cplQualifiedDebugStore = false;
        bool virtualMachineExtensions = false;
        bool enhancedSpeedStep = false;
        bool thermalMonitor2 = false;
        bool supplementalSse3 = false;
        bool l1ContextId = false;
        bool cmpxchg16b = false;
        bool xtprUpdateControl = false;
        bool perfDebugCapabilityMsr = false;
        bool sse41 = false;
        bool sse42 = false;
        bool popcnt = false;

        char brand[0x40] = {};  // 48 characters (functions 0x80000002-4), then zeros

        // Function 0x80000006, ECX.
        int cacheLineSize = 0;
        int l2Associativity = 0;
        int cacheSizeK = 0;
        // Function 0x80000008, EAX.
        int physicalAddressBits = 0;
        int linearAddressBits = 0;

        // Function 0x80000001, ECX.
        bool lahfSahf64 = false;
        bool cmpLegacy = false;
        bool secureVirtualMachine = false;
        bool extendedApicSpace = false;
        bool altMovCr8 = false;
        bool lzcnt = false;
        bool sse4a = false;
        bool misalignedSse = false;
        bool prefetch = false;
        bool skinitDev = false;
        // Function 0x80000001, EDX.
        bool syscallSysret64 = false;
        bool executeDisable = false;
        bool mmxExtensions = false;
        bool ffxsr = false;
        bool page1GB = false;
        bool rdtscp = false;
        bool x64 = false;
        bool amd3DNowExtensions = false;
        bool amd3DNow = false;
        // Function 0x8000000A, EDX.
        bool nestedPaging = false;
        bool lbrVirtualization = false;
        // Function 0x8000001A, EAX.
        bool fp128 = false;
        bool movuOptimization = false;

        int cacheDescriptorCount = 0;
        CacheDescriptor cacheDescriptors[8] = {};
    };

    // Runs one function / sub-function of the identification instruction.
    using CpuidQuery = std::function<bool(std::uint32_t function, std::uint32_t subFunction,
                                          zor::platform::CpuidRegisters& out)>;

    SysInfoProvider() = default;
    // Reads under other roots than /proc, /sys and /etc (fixture trees in tests).
    explicit SysInfoProvider(zor::platform::SystemPaths paths) : m_paths(std::move(paths)) {}

    // NAME, a blank and VERSION_ID of os-release; unchanged without os-release.
    void GetOSName(std::string& name) const;
    // version: VERSION_ID of os-release (unchanged without os-release); build:
    // the kernel's build string (unchanged when unreadable); second and fourth
    // unchanged.
    void GetCurrentVersionData(std::string& version, std::string& second, std::string& build,
                               std::string& fourth) const;
    // The kernel's name by uname; "MacOS" if uname fails.
    void GetKernelName(std::string& name) const;
    // PRETTY_HOSTNAME of machine-info, " (", the host name, ")"; a missing part
    // is empty.
    void GetComputerName(std::string& name) const;
    // The main display as "2560x1440@59hz (32bpp)"; unchanged without a display.
    void GetScreenResolution(std::string& text) const;
    // name: the processor's model name (at most 100 bytes, blanks trimmed;
    // empty when unreadable); report: CPUIDInfoToString of GetCPUIDInfo, empty
    // where the instruction does not exist.
    void GetCPUInfo(std::string& name, std::string& report) const;
    // "%u MHz"; unchanged when the clock reads 0.
    void GetCurrentCPUSpeed(std::string& text) const;
    unsigned GetCurrentCPUSpeed() const;
    // Bytes; 0 when unreadable.
    std::uint64_t GetTotalMemory() const;
    // bootROM: the firmware (BIOS) version, rebuilt from its first, third and
    // fourth dot-separated fields, or as it is with fewer than four; smc: the
    // embedded controller's firmware release. Each unchanged when unreadable.
    void GetBIOSData(std::string& bootROM, std::string& smc) const;
    // The machine's product name and serial number; each unchanged when
    // unreadable (the serial is readable by root only).
    void GetModelInfo(std::string& model, std::string& serial) const;
    // Appends one entry per display; nothing without a display.
    void GetDisplayData(std::vector<DisplayData>& list) const;
    // name: "<name>, <state>, <serial>" of the last system battery or UPS,
    // each part only when known; description: always emptied.
    void GetCurrentPowerScheme(std::string& name, std::string& description) const;
    // Appends the file names of the shared objects loaded in the process,
    // sorted, without duplicates.
    void GetUsedFrameworks(std::vector<std::string>& list) const;
    // Appends the file names of the shared objects beside this library, in
    // the directory's order.
    void GetZelvaneDllsInfo(std::vector<std::string>& list) const;
    // bundle: an executable's path, empty for the running program. name: the
    // process's name; path: the executable; date: its modification time in the
    // locale's short date and time ("%x %X"). version and notice stay
    // unchanged: programs here carry no information dictionary. False when no
    // path can be had; each other output is unchanged when unreadable.
    bool GetExecutableInfo(const std::string& bundle, std::string& date, std::string& version,
                           std::string& name, std::string& notice, std::string& path) const;
    // File name of the running program; empty when unknown.
    std::string GetCurrentProcessName() const;

    static std::string CPUIDInfoToString(const CPUIDEXInfoType& record);
    static void GetCPUIDInfo(CPUIDEXInfoType& record);
    // The same from another source of register values (fixed ones in tests).
    static void GetCPUIDInfo(CPUIDEXInfoType& record, const CpuidQuery& query);

    // Removes U+0020 at both ends, in place.
    static void string_trim(std::string& text);

    // The texts of GetScreenResolution and GetDisplayData made of an already
    // read display report.
    static void FormatScreenResolution(const zor::platform::DisplayReport& report,
                                       std::string& text);
    static void AppendDisplayData(const zor::platform::DisplayReport& report,
                                  std::vector<DisplayData>& list);

private:
    zor::platform::SystemPaths m_paths;
};
