#pragma once

#include <cstddef>
#include <cstdint>

#include "zor/base/Ascii.h"

namespace zor::base::detail {

// Name of `value` in a table indexed by value, or `fallback` when out of range
// (negative values included).
template <std::size_t N>
const char* NameOf(const char* const (&names)[N], std::int32_t value, const char* fallback) {
    return value >= 0 && static_cast<std::size_t>(value) < N ? names[value] : fallback;
}

// Index of `name` among names[first .. last], ASCII case ignored, or -1.
template <std::size_t N>
std::int32_t FindName(const char* const (&names)[N], const char* name, std::size_t first = 0,
                      std::size_t last = N - 1) {
    if (name == nullptr) {
        return -1;
    }
    for (std::size_t i = first; i <= last && i < N; ++i) {
        if (ascii::EqualsIgnoreCase(names[i], name)) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

}  // namespace zor::base::detail
