#pragma once

#include <memory>
#include <vector>

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// A pane given as fractions (0 to 1) of the composite width and height.
struct relative_pane {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
};

// Freely placed panes. With detect_overlays, a pane that overlaps any earlier
// pane is drawn as an overlay.
class DynamicVideoLayout : public VideoLayout {
public:
    // A negative pane count throws std::length_error.
    DynamicVideoLayout(int width, int height, int pane_count, bool detect_overlays);

    bool has_overlay_panes() const override { return detect_overlays; }
    bool is_overlay_pane(unsigned short index) const override;
    unsigned border_width() const override;
    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;
    // The copy shares relative_panes, so set_pane on either is seen by both.
    std::unique_ptr<VideoLayout> clone() const override;
    void initialize() override;

    // Edges in pixels of the current size, kept as fractions capped at 1.0;
    // the pixel panes change at the next initialize. False when `pane` is
    // not below the pane count.
    bool set_pane(unsigned short pane, unsigned left, unsigned top, unsigned right,
                  unsigned bottom);

    // Shared with clones (see clone).
    std::shared_ptr<std::vector<relative_pane>> relative_panes;
    std::vector<bool> overlay_bits;
    bool detect_overlays = false;

protected:
    DynamicVideoLayout(const DynamicVideoLayout&) = default;
};

}  // namespace zor::medialib
