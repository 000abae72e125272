/*
 * Holds the preferred places of two inset panes as fractions of the composite, and turns such
 * fractions into pixel panes. The fractions are static, so both setters act on every layout of
 * this kind in the process; they take no lock and must not run while another thread reads the
 * values.
 */
#include "zor/medialib/BasePIPVideoLayout.h"

namespace zor::medialib {

// Top-right corner, 400x224 at 1280x720; the second inset below the first.
double BasePIPVideoLayout::m_dPreferredRelativeOffsetX = 163.0 / 240.0;
// At 1280x720 the first inset spans rows 8 to 232 and the second starts at row 248, which leaves
// 16 rows between them.
double BasePIPVideoLayout::m_dPreferredRelativeOffsetY = 1.0 / 90.0;
double BasePIPVideoLayout::m_dPreferredRelativeWidth = 5.0 / 16.0;
double BasePIPVideoLayout::m_dPreferredRelativeHeight = 14.0 / 45.0;
double BasePIPVideoLayout::m_dPIP2PreferredRelativeOffsetX = 163.0 / 240.0;
double BasePIPVideoLayout::m_dPIP2PreferredRelativeOffsetY = 31.0 / 90.0;
double BasePIPVideoLayout::m_dPIP2PreferredRelativeWidth = 5.0 / 16.0;
double BasePIPVideoLayout::m_dPIP2PreferredRelativeHeight = 14.0 / 45.0;

BasePIPVideoLayout::BasePIPVideoLayout(unsigned w, unsigned h) : VideoLayout(w, h) {}

// Halves the border on composites narrower than 640, but only for a gap above 2, so it cannot
// shrink to zero: 4 becomes 2, 3 becomes 1.
unsigned BasePIPVideoLayout::border_width() const {
    return gap > 2 && width < 640 ? gap / 2 : gap;
}

VideoLayout::VideoResolution BasePIPVideoLayout::adjust_resolution_to_pane(
    unsigned short index, VideoResolution size) const {
    if (index == 0) {
        return size;
    }
    return {scale(size.width, width, pane_width(index)),
            scale(size.height, height, pane_height(index))};
}

void BasePIPVideoLayout::SetPIP1PreferredPosition(double x, double y, double w, double h) {
    m_dPreferredRelativeOffsetX = x;
    m_dPreferredRelativeOffsetY = y;
    m_dPreferredRelativeWidth = w;
    m_dPreferredRelativeHeight = h;
}

void BasePIPVideoLayout::SetPIP2PreferredPosition(double x, double y, double w, double h) {
    m_dPIP2PreferredRelativeOffsetX = x;
    m_dPIP2PreferredRelativeOffsetY = y;
    m_dPIP2PreferredRelativeWidth = w;
    m_dPIP2PreferredRelativeHeight = h;
}

// Expects fractions that are not negative, since adding 0.5 and truncating rounds only those
// correctly. Position and size are rounded separately: 163/240 of 1280 is 869.33, so left is 869
// and right is 869 + 400 = 1269.
void BasePIPVideoLayout::add_inset(double x, double y, double w, double h) {
    const auto round = [](double v) { return static_cast<std::uint32_t>(v + 0.5); };
    const std::uint32_t left = round(x * width);
    const std::uint32_t top = round(y * height);
    const std::uint32_t inset_width = round(w * width);
    const std::uint32_t inset_height = round(h * height);
    add_pane(left, left + inset_width, top, top + inset_height);
}

}  // namespace zor::medialib
