#include "AddressText.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace zor::net::details {

namespace {

// The longest IPv6 address text we convert, "%" excluded.
constexpr std::size_t kMaxV6Text = 63;
// "255.255.255.255"
constexpr std::size_t kMaxV4Text = 15;

// Decimal value of the leading digits; 0 when there are none. False when the
// value does not fit 32 bits.
bool leading_number(std::string_view text, std::uint32_t& value) {
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > UINT32_MAX) {
            return false;
        }
    }
    value = static_cast<std::uint32_t>(n);
    return true;
}

std::uint32_t interface_index(std::string_view name) {
    char buffer[IF_NAMESIZE];
    if (name.empty() || name.size() >= sizeof buffer) {
        return 0;
    }
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    return if_nametoindex(buffer);
}

}  // namespace

std::optional<std::uint32_t> decimal_value(std::string_view digits) noexcept {
    if (digits.empty() || digits.size() > 9) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

std::optional<std::uint16_t> parse_port(std::string_view text) noexcept {
    const auto value = text.size() <= 5 ? decimal_value(text) : std::nullopt;
    if (!value || *value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

bool is_link_local(const std::uint8_t* b) noexcept {
    return (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) || (b[0] == 0xFF && (b[1] & 0x0F) == 0x02);
}

bool inet_pton(int family, std::string_view text, void* address, std::uint32_t* scope_id) {
    // The platform call reads a C string: an embedded NUL would cut the text.
    if (text.find('\0') != std::string_view::npos) {
        return false;
    }
    if (family == AF_INET) {
        char buffer[kMaxV4Text + 1];
        if (text.size() > kMaxV4Text) {
            return false;
        }
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        return ::inet_pton(AF_INET, buffer, address) == 1;
    }
    if (family != AF_INET6) {
        return false;
    }
    const std::size_t percent = text.find('%');
    const std::string_view addressText = text.substr(0, percent);
    if (addressText.size() > kMaxV6Text) {
        return false;
    }
    char buffer[kMaxV6Text + 1];
    std::memcpy(buffer, addressText.data(), addressText.size());
    buffer[addressText.size()] = '\0';
    in6_addr parsed;
    if (::inet_pton(AF_INET6, buffer, &parsed) != 1) {
        return false;
    }
    std::uint32_t scope = 0;
    if (percent != std::string_view::npos) {
        const std::string_view scopeText = text.substr(percent + 1);
        if (is_link_local(parsed.s6_addr)) {
            scope = interface_index(scopeText);
        }
        if (scope == 0 && !leading_number(scopeText, scope)) {
            return false;
        }
    }
    std::memcpy(address, &parsed, sizeof parsed);
    if (scope_id != nullptr) {
        *scope_id = scope;
    }
    return true;
}

std::string inet_ntop(int family, const void* address, std::uint32_t scope_id) {
    if (family == AF_INET) {
        // Dotted decimal as inet_ntop writes it, without its trip through
        // sprintf: SDP writes an address per candidate.
        const auto* bytes = static_cast<const std::uint8_t*>(address);
        char buffer[INET_ADDRSTRLEN];
        char* at = buffer;
        for (int i = 0; i < 4; ++i) {
            if (i != 0) {
                *at++ = '.';
            }
            at = std::to_chars(at, buffer + sizeof buffer, bytes[i]).ptr;
        }
        return std::string(buffer, at);
    }
    char buffer[kMaxV6Text + 1];
    if (::inet_ntop(AF_INET6, address, buffer, sizeof buffer) == nullptr) {
        return {};
    }
    std::string text(buffer);
    if (scope_id != 0) {
        char name[IF_NAMESIZE];
        text += '%';
        if (is_link_local(static_cast<const std::uint8_t*>(address)) &&
            if_indextoname(scope_id, name) != nullptr) {
            text += name;
        } else {
            text += std::to_string(scope_id);
        }
    }
    return text;
}

}  // namespace zor::net::details
