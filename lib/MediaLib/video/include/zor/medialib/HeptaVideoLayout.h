#pragma once

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// Continuous presence: the upper part of the six-pane layout moved down by H/24, four below, bottom
// margin H/24.
class HeptaVideoLayout final : public VideoLayout {
public:
    HeptaVideoLayout(unsigned width, unsigned height);

    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

private:
    HeptaVideoLayout(const HeptaVideoLayout&) = default;
};

}  // namespace zor::medialib
