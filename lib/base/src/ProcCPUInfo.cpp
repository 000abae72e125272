#include "zor/base/ProcCPUInfo.h"

#include <stdexcept>

#include "zor/platform/Processor.h"

namespace {

// Hz to MHz as a double, truncated.
unsigned ToMHz(std::uint64_t hz) {
    return static_cast<unsigned>(static_cast<double>(hz) / 1000000.0);
}

}  // namespace

unsigned ProcCPUInfo::GetNumberOfCPUCores() const {
    auto info = zor::platform::ReadCpuInfo(m_paths.proc);
    if (!info || info->physicalCores == 0) {
        throw std::runtime_error("unexpected error at getting number of physical CPUs");
    }
    return info->physicalCores;
}

unsigned ProcCPUInfo::GetNumberOfLogicalCores() const {
    auto info = zor::platform::ReadCpuInfo(m_paths.proc);
    if (!info || info->logicalProcessors == 0) {
        throw std::runtime_error("unexpected error at getting number of logical CPUs");
    }
    return info->logicalProcessors;
}

unsigned ProcCPUInfo::GetCPUSpeed() const {
    using zor::platform::CpuFrequency;
    if (auto hz = zor::platform::ReadCpuFrequency(m_paths.sys, CpuFrequency::Current)) {
        return ToMHz(*hz);
    }
    // Without a cpufreq driver (virtual machines) the kernel's own estimate.
    if (auto info = zor::platform::ReadCpuInfo(m_paths.proc); info && info->clockHz) {
        return ToMHz(*info->clockHz);
    }
    return 0;
}

unsigned ProcCPUInfo::GetMaxCPUSpeed() const {
    auto hz = zor::platform::ReadCpuFrequency(m_paths.sys, zor::platform::CpuFrequency::Maximum);
    if (!hz || *hz == 0) {
        throw std::runtime_error("unexpected error at getting CPU frequency");
    }
    return ToMHz(*hz);
}

unsigned ProcCPUInfo::GetMemSpeed() const {
    throw std::runtime_error("unexpected error at getting CPU frequency");
}

unsigned ProcCPUInfo::GetCacheSize() const {
    for (unsigned level : {3u, 2u}) {
        auto bytes = zor::platform::ReadCacheSize(m_paths.sys, level);
        if (bytes && *bytes != 0) {
            return static_cast<unsigned>(*bytes / 1024);
        }
    }
    throw std::runtime_error("unexpected error at getting CPU cache size");
}

std::string ProcCPUInfo::GetCPUName() const {
    // The kernel publishes no processor-family code here: the read fails.
    return "Unknown CPU family";
}

void ProcCPUInfo::BindThreadToCore(unsigned) const {}

std::string ProcCPUInfo::GetCPUFamily(std::uint32_t family) {
    switch (family) {
        case 0:
            return "Unknown Processor";
        case 0x78EA4FBC:
            return "Intel Core 2 Duo (Penryn)";
        case 0x6B5A4CD2:
            return "Intel Xeon (Nehalem)";
        case 0x573B5EEC:
            return "Intel Core i3 (Westmere)";
        case 0x5490B78C:
            return "Intel Core i3, i5, i7 (Sandy Bridge)";
        case 0x1F65E835:
            return "Intel Core i7 (Ivy Bridge)";
        case 0x10B282DC:
            return "Intel Core i3, i5, i7 (Haswell)";
        case 0x53B005F5:
            return "ARM XScale";
        case 0x8FF620D8:
            return "ARM 11";
        case 0xE73283AE:
            return "ARM 9";
        case 0x0CC90E64:
            return "ARM 13";
        default:
            return "Intel Core i3/i5/i7";
    }
}
