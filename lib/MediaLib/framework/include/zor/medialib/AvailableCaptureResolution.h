#pragma once

#include "zor/mediadescription/VideoResolution.h"

#include <cstdint>
#include <vector>

namespace zor::log {
class Category;
}

namespace zor::medialib {

// One capture mode a camera offers.
struct AvailableCaptureResolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t min_frame_rate = 0;
    std::uint32_t max_frame_rate = 0;

    friend bool operator==(const AvailableCaptureResolution&,
                           const AvailableCaptureResolution&) = default;
};

// In the camera's own order (cameras list them largest first).
using AvailableCaptureResolutions = std::vector<AvailableCaptureResolution>;

// 16x16 macroblocks of a mode, rounding each side up.
inline std::uint32_t capture_macroblocks(std::uint32_t width, std::uint32_t height) {
    return ((width + 15) / 16) * ((height + 15) / 16);
}

// Erases [first, end) after logging `message` at debug; nothing when first is
// the end.
void PruneResolutions(AvailableCaptureResolutions& v, AvailableCaptureResolutions::iterator first,
                      zor::log::Category& log, const char* message);

// For a list ordered largest first: the smallest mode with at least the
// target's pixels (the first mode when none has). The list is not empty.
AvailableCaptureResolution FindLastResolutionEqualOrGreater(
    const AvailableCaptureResolutions& v, const zor::mediadescription::VideoResolution& target);
// For the same order: the largest mode with at most the target's pixels (the
// last mode when none has). The list is not empty.
AvailableCaptureResolution FindFirstResolutionLessOrEqual(
    const AvailableCaptureResolutions& v, const zor::mediadescription::VideoResolution& target);

// Keeps the modes whose macroblock count is at most that of `bound`; leaves
// the list as it is when none is. Each dropped mode is traced as
// "<message>: WxH@fps".
void PruneResolutionsAboveMacroblockLimit(AvailableCaptureResolutions& v,
                                          const zor::mediadescription::VideoResolution& bound,
                                          zor::log::Category& log, const char* message);
// Keeps the modes whose display shape is exactly 4:3, in the same way.
void PruneNon4x3Resolutions(AvailableCaptureResolutions& v, zor::log::Category& log,
                            const char* message);
// Keeps the modes whose display shape is exactly 16:9, in the same way.
void PruneNon16x9Resolutions(AvailableCaptureResolutions& v, zor::log::Category& log,
                             const char* message);
// Keeps the modes whose pixels are square (pixel shape within 1 % of 1:1), in
// the same way.
void PruneNonSquarePixelResolutions(AvailableCaptureResolutions& v, zor::log::Category& log,
                                    const char* message);
// Keeps the modes whose maximum frame rate is at least `min_frame_rate`, in
// the same way.
void PruneLowFrameRateResolutions(AvailableCaptureResolutions& v, std::uint32_t min_frame_rate,
                                  zor::log::Category& log, const char* message);

}  // namespace zor::medialib
