#pragma once

#include <array>
#include <cstdint>

namespace zor::medialib {

// FEC levels 0 (off) to 7 and protection groups of at most 16 media packets.
inline constexpr unsigned XULPFEC_LEVEL_COUNT = 8;
inline constexpr unsigned XULPFEC_MAX_GROUP_SIZE = 16;

using xulpfec_level_table =
    std::array<std::array<std::uint8_t, XULPFEC_MAX_GROUP_SIZE + 1>, XULPFEC_LEVEL_COUNT>;

// FEC packets sent for a group of n media packets (column n) at a level
// (row); column 0 and level 0 hold 0.
inline constexpr xulpfec_level_table XULPFEC_NUM_FEC_PACKETS = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3},
    {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4},
    {0, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6},
    {0, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 6, 7},
    {0, 1, 2, 3, 3, 4, 4, 5, 5, 5, 6, 6, 7, 7, 7, 8, 8},
    {0, 1, 2, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 8, 8, 8},
}};

// The table's entry; 0 outside it.
constexpr unsigned xulpfec_fec_packets(unsigned level, unsigned mediaPackets) {
    return level < XULPFEC_LEVEL_COUNT && mediaPackets <= XULPFEC_MAX_GROUP_SIZE
               ? XULPFEC_NUM_FEC_PACKETS[level][mediaPackets]
               : 0u;
}

}  // namespace zor::medialib
