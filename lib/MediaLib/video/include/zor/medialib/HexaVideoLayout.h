#pragma once

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// Continuous presence: one large top-left, two right, three below.
class HexaVideoLayout final : public VideoLayout {
public:
    HexaVideoLayout(unsigned width, unsigned height);

    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

private:
    HexaVideoLayout(const HexaVideoLayout&) = default;
};

}  // namespace zor::medialib
