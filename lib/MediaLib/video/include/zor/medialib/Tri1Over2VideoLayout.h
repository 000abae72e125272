/*
 * Supplies a three-pane arrangement, with the single pane on top, through the VideoLayout
 * interface.
 */
#pragma once

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// Continuous presence: one centred above, two below.
class Tri1Over2VideoLayout final : public VideoLayout {
public:
    Tri1Over2VideoLayout(unsigned width, unsigned height);

    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

private:
    // Private, so copies made outside the class go through clone.
    Tri1Over2VideoLayout(const Tri1Over2VideoLayout&) = default;
};

}  // namespace zor::medialib
