#pragma once

// Small readers shared by the attribute kinds: decimal numbers as the
// patterns admit them, words of a value, IP literals.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zor/net/inet_address.h"

namespace zor::sip::detail {

// Decimal digits kept in 32 bits (a longer number keeps its low 32 bits);
// 0 for no digits. Stops at the first non-digit.
inline std::uint32_t ReadDecimal32(std::string_view digits) {
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

// Decimal digits only; nothing for an empty text, a non-digit or a value
// beyond 64 bits.
std::optional<std::uint64_t> ReadDecimal64(std::string_view digits);

// The words of a text separated by runs of `separator`; no empty word.
std::vector<std::string> SplitWords(std::string_view text, char separator = ' ');

// The number of words SplitWords would give.
std::size_t CountWords(std::string_view text, char separator = ' ');

// The first `most` words of a text separated by runs of `separator`, as
// views into it; the number stored.
std::size_t SplitWordViews(std::string_view text, std::string_view* words, std::size_t most,
                           char separator = ' ');

// An IPv4 or IPv6 literal with port 0; nothing for any other text.
std::optional<zor::net::inet_address> ParseIpLiteral(const std::string& text);

// True for an IPv6 literal.
bool IsIpv6Literal(const std::string& text);

}  // namespace zor::sip::detail
