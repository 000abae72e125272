#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zor::net::details {

// The value of 1 to 9 decimal digits; nothing for an empty or longer text or
// one holding anything else.
std::optional<std::uint32_t> decimal_value(std::string_view digits) noexcept;

// A port text: 1 to 5 decimal digits, value at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) noexcept;

// True for fe80::/10 unicast and ff?2:: (link-local scope) multicast: the
// addresses whose scope id names an interface (RFC 4007 section 6).
bool is_link_local(const std::uint8_t* bytes16) noexcept;

// Text to network-order address bytes (4 for AF_INET, 16 for AF_INET6).
// For IPv6 a "%" ends the address (at most 63 characters before it); the
// scope that follows is an interface name for a link-local address, or else
// (or when no interface has that name) the number its leading digits give.
// `scope_id` may be null. Returns false when the text is no address.
bool inet_pton(int family, std::string_view text, void* address, std::uint32_t* scope_id);

// Address bytes to text; IPv6 with "%" and the interface name (link-local,
// known interface) or the number when `scope_id` is not 0. Empty on failure.
std::string inet_ntop(int family, const void* address, std::uint32_t scope_id);

}  // namespace zor::net::details
