#pragma once

#include "zor/mediadescription/VideoResolution.h"

#include <cstdint>
#include <string>

namespace zor::medialib {

// What a renderer reports about its output; all empty or zero while stopped.
struct VideoPlaybackInfo {
    std::string method;
    zor::mediadescription::VideoResolution resolution{};
    std::uint64_t picture_aspect_num = 0;
    std::uint64_t picture_aspect_den = 0;
    double current_rate = 0;  // frames per second
    double average_rate = 0;
};

}  // namespace zor::medialib
