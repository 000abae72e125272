/*
 * Supplies a four-pane grid through the VideoLayout interface.
 */
#pragma once

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// Continuous presence: 2 x 2.
class TetraVideoLayout final : public VideoLayout {
public:
    TetraVideoLayout(unsigned width, unsigned height);

    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

private:
    // Private, so outside code duplicates the layout through clone and receives an owned base
    // pointer.
    TetraVideoLayout(const TetraVideoLayout&) = default;
};

}  // namespace zor::medialib
