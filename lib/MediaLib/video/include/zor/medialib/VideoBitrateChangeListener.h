#pragma once

#include <cstdint>

namespace zor::medialib {

// Told the video bitrate the send-side estimator settled on (a local maximum).
class VideoBitrateChangeListener {
public:
    virtual void OnEstimatedVideoBitrate(std::uint32_t bitrate) = 0;
    virtual ~VideoBitrateChangeListener() = default;
};

}  // namespace zor::medialib
