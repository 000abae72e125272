#pragma once

#include <cstddef>

namespace zor::base::detail {

// Fills `length` bytes from the kernel's random source (getrandom(2), blocking
// only until the pool is first seeded). False if the kernel refuses.
bool FillSecureRandom(void* out, std::size_t length);

}  // namespace zor::base::detail
