#pragma once

#include <cstdint>
#include <string>

namespace xmlbeansxx::detail {

// An optional sign and decimal digits as an unsigned 64-bit value, as the
// standard stream extraction reads it into an unsigned long: a minus sign
// negates modulo 2^64, a magnitude above 2^64 - 1 gives 2^64 - 1 whatever
// the sign, and a text without digits gives 0. Reading stops at the first
// byte that is no digit.
std::uint64_t ReadUnsigned(const std::string& text) noexcept;

// The text read as a long double by the stream extraction in the classic
// locale; 0 when nothing can be read.
long double ReadLongDouble(const std::string& text);

// Reads decimal numbers separated by the literal bytes of `separators`
// (one between each two fields), like sscanf with a pattern of "%d" fields: white space before a
// number is skipped, a number is an optional sign and at least one digit, and reading stops at the
// first byte that does not fit. Fields not read stay 0; a number beyond the range of int is clamped
// to it. Returns how many fields were read.
int ScanFields(const std::string& text, const char* separators, int* fields, int count) noexcept;

}  // namespace xmlbeansxx::detail
