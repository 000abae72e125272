#pragma once

// Small readers shared by the attribute kinds: numbers (through
// zor::base::ReadDecimal, so that one too large for its field makes the line
// malformed instead of wrapping), words of a value, IP literals.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zor/base/DecimalReader.h"
#include "zor/net/inet_address.h"

namespace zor::sip::detail {

// The digits `text` begins with (empty when it begins with none).
inline std::string_view LeadingDigits(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        ++n;
    }
    return text.substr(0, n);
}

// `digits` as ReadDecimal takes them, negated when `negative`, within the
// range of the signed T (down to its minimum).
template <class T>
std::optional<T> ReadSigned(bool negative, std::string_view digits) {
    static_assert(std::is_signed_v<T>);
    using U = std::make_unsigned_t<T>;
    if (!negative) {
        return zor::base::ReadDecimal<T>(digits);
    }
    const auto most = static_cast<U>(static_cast<U>(std::numeric_limits<T>::max()) + 1u);
    const std::optional<U> magnitude = zor::base::ReadDecimal<U>(digits, most);
    if (!magnitude) {
        return std::nullopt;
    }
    return static_cast<T>(U{0} - *magnitude);
}

// Payload types of RTP (RFC 3551 section 3): 7 bits.
inline constexpr std::uint32_t kMaxPayloadType = 127;
// Transport ports: 16 bits.
inline constexpr std::uint32_t kMaxPort = 65535;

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
