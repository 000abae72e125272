/*
 * Lets two pictures share one composite through the VideoLayout interface, built for a given width
 * and height.
 */
#pragma once

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// Continuous presence: side by side, full height.
class DiSideVideoLayout final : public VideoLayout {
public:
    DiSideVideoLayout(unsigned width, unsigned height);

    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

private:
    // Private, so outside code copies the layout through clone(), which hands back an owned copy.
    DiSideVideoLayout(const DiSideVideoLayout&) = default;
};

}  // namespace zor::medialib
