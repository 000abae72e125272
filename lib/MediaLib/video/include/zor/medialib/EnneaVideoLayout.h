/*
 * Tiles one composite as a nine-pane grid behind the VideoLayout interface, with pane indexes 0 to
 * 8.
 */
#pragma once

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// Continuous presence: 3 x 3, row by row.
class EnneaVideoLayout final : public VideoLayout {
public:
    EnneaVideoLayout(unsigned width, unsigned height);

    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

private:
    // Kept private so that a copy made outside the class comes from clone().
    EnneaVideoLayout(const EnneaVideoLayout&) = default;
};

}  // namespace zor::medialib
