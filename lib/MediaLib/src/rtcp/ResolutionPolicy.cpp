#include "zor/medialib/ResolutionPolicy.h"

#include "zor/medialib/AspectRatio.h"

#include <numeric>

namespace zor::medialib {

std::unique_ptr<ResolutionPolicy> codec_resolution_policy(PayloadClass, std::shared_ptr<void>,
                                                          const AspectRatio&) {
    return nullptr;
}

std::uint32_t codec_resolution_bitrate(PayloadClass cls, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t frame_rate) {
    const auto policy = codec_resolution_policy(cls, nullptr, GetAspectRatio({width, height}));
    return policy ? policy->bitrate(width, height, frame_rate) : 0;
}

}  // namespace zor::medialib
