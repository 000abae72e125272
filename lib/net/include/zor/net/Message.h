#pragma once

#include <cstdint>

namespace zor::net {

// A plain write or read cursor over a byte buffer: encoders and decoders
// advance `pos` between `start` and `end`.
struct Message {
    std::uint8_t* start = nullptr;
    std::uint8_t* pos = nullptr;
    std::uint8_t* end = nullptr;
};

}  // namespace zor::net
