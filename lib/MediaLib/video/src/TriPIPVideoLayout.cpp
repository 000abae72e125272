/*
 * Lays two insets over one pane that fills the whole picture.
 */
#include "zor/medialib/TriPIPVideoLayout.h"

namespace zor::medialib {

TriPIPVideoLayout::TriPIPVideoLayout(unsigned w, unsigned h) : BasePIPVideoLayout(w, h) {}

std::unique_ptr<VideoLayout> TriPIPVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new TriPIPVideoLayout(*this));
}

void TriPIPVideoLayout::initialize() {
    panes.clear();
    // The full pane is added before the insets, and clearing panes first keeps a repeated call
    // from adding to the old set.
    add_pane(0, width, 0, height);
    add_inset(m_dPreferredRelativeOffsetX, m_dPreferredRelativeOffsetY, m_dPreferredRelativeWidth,
              m_dPreferredRelativeHeight);
    add_inset(m_dPIP2PreferredRelativeOffsetX, m_dPIP2PreferredRelativeOffsetY,
              m_dPIP2PreferredRelativeWidth, m_dPIP2PreferredRelativeHeight);
}

}  // namespace zor::medialib
