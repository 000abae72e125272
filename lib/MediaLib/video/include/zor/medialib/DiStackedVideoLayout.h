/*
 * Splits one composite between two pictures placed one above the other, behind the same
 * VideoLayout interface as other layouts.
 */
#pragma once

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// Continuous presence: stacked, full width, no gap.
class DiStackedVideoLayout final : public VideoLayout {
public:
    DiStackedVideoLayout(unsigned width, unsigned height);

    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

private:
    // Reachable only from inside the class, so outside code has to use clone() for a copy.
    DiStackedVideoLayout(const DiStackedVideoLayout&) = default;
};

}  // namespace zor::medialib
