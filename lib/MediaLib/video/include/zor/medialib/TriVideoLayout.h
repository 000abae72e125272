/*
 * Supplies a three-pane arrangement, with the pair on top, through the VideoLayout interface.
 */
#pragma once

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// Continuous presence: two above, one centred below.
class TriVideoLayout final : public VideoLayout {
public:
    TriVideoLayout(unsigned width, unsigned height);

    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

private:
    // Private, so copies made outside the class go through clone.
    TriVideoLayout(const TriVideoLayout&) = default;
};

}  // namespace zor::medialib
