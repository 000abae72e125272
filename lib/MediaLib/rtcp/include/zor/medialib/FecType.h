#pragma once

#include <cstdint>

namespace zor::medialib {

// Forward error correction of a video stream.
enum class FecType : std::uint8_t {
    none = 0,
    x_ulpfecuc = 1,  // ULP FEC with Reed-Solomon repair ("x-ulpfecuc")
};

}  // namespace zor::medialib
