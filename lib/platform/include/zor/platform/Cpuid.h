#pragma once

#include <cstdint>

namespace zor::platform {

struct CpuidRegisters {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

// Runs the processor identification instruction for a function and
// sub-function. False where there is no such instruction (non-x86 builds);
// the registers are then all zero. The caller checks the function against
// the highest one the processor reports.
bool QueryCpuid(std::uint32_t function, std::uint32_t subFunction, CpuidRegisters& out);

// Whether QueryCpuid works on this build and processor.
bool CpuidAvailable();

}  // namespace zor::platform
