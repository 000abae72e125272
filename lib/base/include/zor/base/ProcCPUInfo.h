#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "zor/platform/SystemPaths.h"

// Reads single processor facts from the kernel. Unusable values throw
// std::runtime_error with the texts below; nothing is cached.
class ProcCPUInfo {
public:
    ProcCPUInfo() = default;
    // Reads under other roots than /proc and /sys (fixture trees in tests).
    explicit ProcCPUInfo(zor::platform::SystemPaths paths) : m_paths(std::move(paths)) {}

    // Physical cores; throws "unexpected error at getting number of physical CPUs".
    unsigned GetNumberOfCPUCores() const;
    // Logical cores; throws "unexpected error at getting number of logical CPUs".
    unsigned GetNumberOfLogicalCores() const;
    // Current clock in MHz (truncated); 0 when it cannot be read.
    unsigned GetCPUSpeed() const;
    // Highest clock in MHz; throws "unexpected error at getting CPU frequency".
    unsigned GetMaxCPUSpeed() const;
    // Always throws "unexpected error at getting CPU frequency": Linux has no
    // source for the memory bus frequency.
    unsigned GetMemSpeed() const;
    // Last-level cache in KB (L3, else L2); throws "unexpected error at getting
    // CPU cache size".
    unsigned GetCacheSize() const;
    // Name of the processor family code; Linux has none, so always
    // "Unknown CPU family".
    std::string GetCPUName() const;
    // No effect on this platform.
    void BindThreadToCore(unsigned core) const;

    // Name of a processor-family code as the platform publishes them.
    static std::string GetCPUFamily(std::uint32_t family);

private:
    zor::platform::SystemPaths m_paths;
};
