// A configuration text accepted as a file name format must be harmless to
// printf with the unsigned arguments the appenders pass, and bounded in size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../src/FormatCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 512) {
        return 0;
    }
    const int maxConversions = data[0] % 3;
    std::string format(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string reason;
    if (!zor::log::detail::IsSafeIntegerFormat(format, maxConversions, reason)) {
        if (reason.empty()) {
            std::abort();
        }
        return 0;
    }
    char buffer[2048];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(buffer, sizeof buffer, format.c_str(), 0xffffffffu, 0x80000000u);
#pragma GCC diagnostic pop
    // Each conversion prints at most 99 characters of padding or digits.
    if (n < 0 || static_cast<std::size_t>(n) > format.size() + 2 * 99) {
        std::abort();
    }
    return 0;
}
