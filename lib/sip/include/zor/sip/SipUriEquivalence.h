#pragma once

// Equivalence of two SIP or SIPS URI texts by RFC 3261 19.1.4, kept apart
// from SipURL's operator==, which counts absent components as their defaults
// and drops URI headers.

#include <cstddef>
#include <string_view>

namespace zor::sip {

// Longer texts are not read.
inline constexpr std::size_t kMaxComparedUriLength = 8192;

// The text is one whole sip: or sips: URI (no surrounding white space) that
// this stack's URI grammar reads, every parameter has a name, and it is no
// longer than kMaxComparedUriLength.
bool IsComparableSipUri(std::string_view text);

// Both texts are comparable and RFC 3261 19.1.4 holds them equivalent: the
// same scheme; user and password equal with case, present on both or on
// neither; host equal without case; port present on both and equal, or on
// neither; transport, user, method, ttl and maddr parameters present on both
// and equal, or on neither; other parameters equal where both carry them;
// the same headers with equal values. Escapes of characters outside RFC
// 2396's reserved set (and "%") count as the characters; names and values
// apart from user and password compare without case. Never throws.
bool IsSipUriEquivalent(std::string_view a, std::string_view b);

}  // namespace zor::sip
