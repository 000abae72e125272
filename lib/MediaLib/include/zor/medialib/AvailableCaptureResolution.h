#pragma once

#include <cstdint>
#include <vector>

namespace zor::medialib {

// One mode a camera offers: its size and the frame rates it runs at.
struct AvailableCaptureResolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t min_frame_rate = 0;
    std::uint32_t max_frame_rate = 0;
};

// A camera's modes; the resolution policies read them largest first.
using AvailableCaptureResolutions = std::vector<AvailableCaptureResolution>;

}  // namespace zor::medialib
