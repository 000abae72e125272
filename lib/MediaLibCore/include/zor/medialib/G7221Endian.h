#pragma once

#include <cstdint>

namespace zor::medialib {

// Byte order of the peer's G.722.1 frames as the decoder takes them.
enum G7221Endian : std::int32_t {
    G7221_ENDIAN_SWAP = 0,     // each 16-bit word comes big-endian; swapped before decoding
    G7221_ENDIAN_NATIVE = 1,   // decoded as received
    G7221_ENDIAN_UNKNOWN = 2,  // not yet known; the decoder outputs silence
};

}  // namespace zor::medialib
