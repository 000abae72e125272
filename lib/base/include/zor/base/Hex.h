#pragma once

#include <cstddef>
#include <string>

namespace zor::base {

// Two upper-case hex digits per byte, high nibble first, no separators.
std::string bytes2hex(const void* data, std::size_t length);

}  // namespace zor::base
