#pragma once

#include "zor/mediadescription/VideoResolution.h"

#include <cstdint>
#include <optional>

namespace zor::medialib {

// What the media graph tells the RTCP controller about local video sources.
struct MSVideoSourceInfo {
    // Stop sending source requests.
    static constexpr std::int32_t kStop = -1;
    // The size is the largest picture the local renderer wants.
    static constexpr std::int32_t kRenderer = -2;

    // Used only together with the size.
    std::optional<std::int32_t> source_id;
    std::optional<zor::mediadescription::VideoResolution> size;
    // Macroblocks per second the local decoder can process.
    std::optional<double> macroblock_processing_rate;
    std::optional<std::uint32_t> frame_rate;
    // Rebuild and resend every request, with a key frame wanted.
    std::optional<bool> force;
};

}  // namespace zor::medialib
