#include "zor/medialib/DiPIPVideoLayout.h"

namespace zor::medialib {

DiPIPVideoLayout::DiPIPVideoLayout(unsigned w, unsigned h) : BasePIPVideoLayout(w, h) {}

std::unique_ptr<VideoLayout> DiPIPVideoLayout::clone() const {
    return std::unique_ptr<VideoLayout>(new DiPIPVideoLayout(*this));
}

void DiPIPVideoLayout::initialize() {
    panes.clear();
    add_pane(0, width, 0, height);
    add_inset(m_dPreferredRelativeOffsetX, m_dPreferredRelativeOffsetY, m_dPreferredRelativeWidth,
              m_dPreferredRelativeHeight);
}

}  // namespace zor::medialib
