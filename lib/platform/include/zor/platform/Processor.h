#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zor::platform {

// What /proc/cpuinfo tells about the processors.
struct CpuInfoSummary {
    // Number of "processor" records.
    unsigned logicalProcessors = 0;
    // Distinct ("physical id", "core id") pairs; when some record lacks them
    // (most non-x86 kernels) every logical processor counts as a core.
    unsigned physicalCores = 0;
    // "model name" of the first record that has one, as written.
    std::string modelName;
    // "cpu MHz" of the first record that has one, in Hz.
    std::optional<std::uint64_t> clockHz;
};

CpuInfoSummary ParseCpuInfo(std::string_view text);

// <procRoot>/cpuinfo; none when it cannot be read.
std::optional<CpuInfoSummary> ReadCpuInfo(const std::string& procRoot);

enum class CpuFrequency { Current, Maximum };

// cpufreq of cpu0 under <sysRoot>/devices/system/cpu, in Hz; none when the
// kernel has no cpufreq driver (most virtual machines) or the value is odd.
std::optional<std::uint64_t> ReadCpuFrequency(const std::string& sysRoot, CpuFrequency which);

// Size in bytes of cpu0's data or unified cache of the given level, from
// <sysRoot>/devices/system/cpu/cpu0/cache; none when there is no such cache.
std::optional<std::uint64_t> ReadCacheSize(const std::string& sysRoot, unsigned level);

// Cache sizes as sysfs writes them: a number with an optional K, M or G.
std::optional<std::uint64_t> ParseCacheSize(std::string_view text);

// "MemTotal" of <procRoot>/meminfo in bytes.
std::optional<std::uint64_t> ReadTotalMemory(const std::string& procRoot);

}  // namespace zor::platform
