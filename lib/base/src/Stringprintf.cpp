#include <cstdio>
#include <memory>

#include "zor/base/StringUtils.h"

namespace zor::base {

std::string vstringprintf(const char* format, va_list args) {
    // Texts under 2,048 bytes, the common case, need one pass and no heap.
    char buffer[2048];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0) {
        return "error";
    }
    if (n == 0) {
        return std::string();
    }
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        return std::string(buffer, static_cast<std::size_t>(n));
    }
    std::unique_ptr<char[]> big(new char[static_cast<std::size_t>(n) + 1]);
    va_copy(copy, args);
    const int m = std::vsnprintf(big.get(), static_cast<std::size_t>(n) + 1, format, copy);
    va_end(copy);
    if (m < 0) {
        return "error";
    }
    return std::string(big.get(), static_cast<std::size_t>(m < n ? m : n));
}

std::string stringprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstringprintf(format, args);
    va_end(args);
    return text;
}

}  // namespace zor::base
