#pragma once

#include <cstdint>
#include <string>

namespace zor::medialib {

// What a running video source reports about itself.
struct VideoSourceInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t aspect_numerator = 0;
    std::uint64_t aspect_denominator = 0;
    double nominal_frame_rate = 0;
    double current_frame_rate = 0;
    double average_frame_rate = 0;
    std::string format;
};

}  // namespace zor::medialib
