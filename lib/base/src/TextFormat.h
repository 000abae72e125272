/*
 * Turns a printf format and its arguments into a std::string, using a stack buffer for short
 * results and a second formatting pass for longer ones.
 */
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace zor::base::sysinfo {

// printf into a std::string.
inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) {
        return "error";
    }
    // The NUL needs a byte too: 2047 characters fit here, 2048 take the second pass.
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        return std::string(buffer, static_cast<std::size_t>(n));
    }
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

}  // namespace zor::base::sysinfo
