/*
 * Places two pictures in one composite as a VideoLayout, narrower than the composite they sit in.
 */
#pragma once

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// Continuous presence: two stacked, centred, half width.
class DiVideoLayout final : public VideoLayout {
public:
    DiVideoLayout(unsigned width, unsigned height);

    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

private:
    // Copying goes through clone(), so a holder of a VideoLayout pointer needs no concrete type.
    DiVideoLayout(const DiVideoLayout&) = default;
};

}  // namespace zor::medialib
