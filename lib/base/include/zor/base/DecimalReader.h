#pragma once

// The one reader of decimal numbers a peer writes (SDP ports, payload
// types, bandwidths, ...). A number too large for the field it fills is
// refused, never wrapped or clamped: the caller then treats the line as
// malformed.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

namespace zor::base {

// The value of `digits`, which must be ASCII digits only (no sign, space or
// other byte); nothing for an empty text, any other byte, or a value above
// `max` (a negative `max` admits nothing). Leading zeros are allowed.
template <class T>
constexpr std::optional<T> ReadDecimal(std::string_view digits,
                                       T max = std::numeric_limits<T>::max()) noexcept {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "an integer field");
    using U = std::make_unsigned_t<T>;
    if constexpr (std::is_signed_v<T>) {
        if (max < 0) {
            return std::nullopt;
        }
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    const auto limit = static_cast<U>(max);
    U value = 0;
    for (const char c : digits) {
        const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
        if (digit > 9) {
            return std::nullopt;
        }
        if constexpr (sizeof(U) < sizeof(std::uint64_t)) {
            // The value so far is at most `limit`, so this cannot overflow.
            const std::uint64_t next = std::uint64_t{value} * 10u + digit;
            if (next > limit) {
                return std::nullopt;
            }
            value = static_cast<U>(next);
        } else {
            if (__builtin_mul_overflow(value, U{10}, &value) ||
                __builtin_add_overflow(value, U{digit}, &value) || value > limit) {
                return std::nullopt;
            }
        }
    }
    return static_cast<T>(value);
}

}  // namespace zor::base
