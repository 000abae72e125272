#pragma once

#include <cstddef>

namespace zor::base::detail {

// Fills `length` bytes (at most 4 GiB) from the strong random source.
// False when the random device fails.
bool FillSecureRandom(void* out, std::size_t length);

}  // namespace zor::base::detail
