#pragma once

#include <cstdint>
#include <string>

namespace zor::medialib {

// The kind of coded media a descriptor, codec filter or payload carries,
// independent of the dynamic RTP payload type. Values 10 to 12 are unused.
enum class PayloadClass : std::uint8_t {
    NONE = 0,
    PCMU = 1,
    PCMA = 2,
    G722 = 3,
    G7221 = 4,
    SIREN = 5,
    OPUS = 6,
    CN = 7,
    SILK = 8,
    TELEPHONE_EVENT = 9,
    H264 = 13,
    H264_SVC = 14,
    H224 = 15,
    XDATA = 16,
    H264UC = 17,
    ULPFEC = 18,
    T140 = 19,
    MJPG = 20,
};

}  // namespace zor::medialib
