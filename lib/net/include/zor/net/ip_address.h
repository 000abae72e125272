#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zor/net/address_exception.h"

namespace zor::net {

class inet_address;

// A bare IPv4 or IPv6 address (IPv6 with its scope id), without a port.
// The default value is IPv4 0.0.0.0.
class ip_address {
public:
    enum kind_type : std::int32_t { v4 = 0, v6 = 1 };

    ip_address() noexcept = default;
    // IPv4 takes the 4 address bytes; anything else is read as IPv6 and
    // raises address_family_exception unless the family is AF_INET6.
    explicit ip_address(const inet_address& address);

    kind_type kind() const noexcept { return m_kind; }
    bool is_v4() const noexcept { return m_kind == v4; }
    bool is_v6() const noexcept { return m_kind == v6; }
    // 0 for IPv4 and for unscoped IPv6.
    std::uint32_t scope_id() const noexcept { return m_scopeId; }
    // Network order; IPv4 uses the first 4 bytes, the rest stay 0.
    const std::array<std::uint8_t, 16>& bytes() const noexcept { return m_bytes; }

    // 192.0.2.10, 2001:db8::1, fe80::1%eth0; empty when conversion fails.
    std::string to_string() const;

    // IPv6 (with an optional "%scope"), else IPv4; no port, no brackets.
    // Nothing, with `error` set, when the text is neither.
    static std::optional<ip_address> from_string(std::string_view text, bool& error);
    // As above; raises invalid_inet_address_exception.
    static ip_address from_string(std::string_view text);

private:
    kind_type m_kind = v4;
    std::uint32_t m_scopeId = 0;
    std::array<std::uint8_t, 16> m_bytes{};
};

// Same kind and bytes, and for IPv6 the same scope id.
bool operator==(const ip_address& a, const ip_address& b) noexcept;
inline bool operator!=(const ip_address& a, const ip_address& b) noexcept {
    return !(a == b);
}
// IPv4 first; then the bytes as unsigned; then (IPv6) the scope id.
bool operator<(const ip_address& a, const ip_address& b) noexcept;

}  // namespace zor::net
