#pragma once

#include "zor/medialib/VideoLayout.h"

namespace zor::medialib {

// A full-picture pane 0 with insets drawn over it. The inset placement is
// process-wide, as fractions of the composite size; change it only while no
// picture-in-picture layout is being initialised on another thread.
class BasePIPVideoLayout : public VideoLayout {
public:
    bool has_overlay_panes() const override { return true; }
    bool is_overlay_pane(unsigned short index) const override { return index != 0; }
    unsigned border_width() const override;
    // pane 0 as is; insets scaled by the composite-to-pane ratio.
    VideoResolution adjust_resolution_to_pane(unsigned short index,
                                              VideoResolution size) const override;

    static void SetPIP1PreferredPosition(double x, double y, double w, double h);
    static void SetPIP2PreferredPosition(double x, double y, double w, double h);

    static double m_dPreferredRelativeOffsetX;
    static double m_dPreferredRelativeOffsetY;
    static double m_dPreferredRelativeWidth;
    static double m_dPreferredRelativeHeight;
    static double m_dPIP2PreferredRelativeOffsetX;
    static double m_dPIP2PreferredRelativeOffsetY;
    static double m_dPIP2PreferredRelativeWidth;
    static double m_dPIP2PreferredRelativeHeight;

protected:
    BasePIPVideoLayout(unsigned width, unsigned height);
    BasePIPVideoLayout(const BasePIPVideoLayout&) = default;

    // Appends the inset at fractions (x, y, w, h) of the current size.
    void add_inset(double x, double y, double w, double h);
};

}  // namespace zor::medialib
