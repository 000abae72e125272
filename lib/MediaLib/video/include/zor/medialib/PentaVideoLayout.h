/*
 * Supplies a five-pane arrangement through the VideoLayout interface.
 */
#pragma once

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// Continuous presence: one large centred above, four below.
class PentaVideoLayout final : public VideoLayout {
public:
    PentaVideoLayout(unsigned width, unsigned height);

    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

private:
    // Private, so outside code copies a layout through clone, which returns it as an owned
    // VideoLayout.
    PentaVideoLayout(const PentaVideoLayout&) = default;
};

}  // namespace zor::medialib
