// Scroll bars that lie over a scroll area's content instead of beside it,
// thin and shown while scrolling (the style's transient scroll bars), so a
// narrow page keeps its whole width.
#pragma once

class QAbstractScrollArea;

namespace orvo {

void setOverlayScrollBars(QAbstractScrollArea& area);

}  // namespace orvo
