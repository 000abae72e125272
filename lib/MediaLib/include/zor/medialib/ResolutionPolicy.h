#pragma once

#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/PayloadClass.h"

#include <cstdint>
#include <memory>

namespace zor::medialib {

struct AspectRatio;

// What a video codec allows for a picture size: its bitrate and the largest
// picture worth asking a peer for. Video codecs provide one per class.
class ResolutionPolicy {
public:
    struct incoming_resolution {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t frame_rate = 0;
        std::uint32_t bitrate = 0;  // kbit/s
        std::uint32_t max_bitrate = 0;
    };

    virtual ~ResolutionPolicy() = default;
    virtual zor::mediadescription::VideoResolution initial_resolution() const = 0;
    // bit/s for that picture.
    virtual std::uint32_t bitrate(std::uint32_t width, std::uint32_t height,
                                  std::uint32_t frame_rate) const = 0;
    virtual incoming_resolution max_incoming_resolution(
        double processing_rate, std::uint32_t bitrate_kbps,
        zor::mediadescription::VideoResolution requested, std::uint32_t frame_rate) const = 0;
};

// Null for classes without a policy. No video codec provides one yet.
std::unique_ptr<ResolutionPolicy> codec_resolution_policy(PayloadClass cls,
                                                          std::shared_ptr<void> option,
                                                          const AspectRatio& aspect);
// bit/s for that picture; 0 for classes without a policy.
std::uint32_t codec_resolution_bitrate(PayloadClass cls, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t frame_rate);

}  // namespace zor::medialib
