#pragma once

#include <cstdint>
#include <string>

namespace endpoint::events::detail {

// The operation every event line names.
inline constexpr const char* kOperator = "operator()";

// The lines print handler and object addresses with %x: their low 32 bits.
inline unsigned Bits(const void* pointer) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Stands in for a secret in a log line.
inline const char* EmptyOrNot(const std::string& secret) {
    return secret.empty() ? "empty" : "not empty";
}

}  // namespace endpoint::events::detail
