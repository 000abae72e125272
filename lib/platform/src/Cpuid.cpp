#include "zor/platform/Cpuid.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ZOR_HAVE_CPUID 1
#endif

namespace zor::platform {

bool CpuidAvailable() {
#ifdef ZOR_HAVE_CPUID
    // 0 only on 32-bit processors without the instruction.
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
}

bool QueryCpuid(std::uint32_t function, std::uint32_t subFunction, CpuidRegisters& out) {
    out = CpuidRegisters{};
#ifdef ZOR_HAVE_CPUID
    if (!CpuidAvailable()) {
        return false;
    }
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(function, subFunction, a, b, c, d);
    out = CpuidRegisters{a, b, c, d};
    return true;
#else
    (void)function;
    (void)subFunction;
    return false;
#endif
}

}  // namespace zor::platform
