#pragma once

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// Continuous presence: one large top-left, three right, four below.
class OctaVideoLayout final : public VideoLayout {
public:
    OctaVideoLayout(unsigned width, unsigned height);

    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

private:
    OctaVideoLayout(const OctaVideoLayout&) = default;
};

}  // namespace zor::medialib
