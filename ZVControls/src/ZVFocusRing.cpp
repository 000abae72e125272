#include "ZVControls/ZVFocusRing.h"

#include <QPainter>
#include <QWidget>

namespace zvcontrols {

QColor focusRingColor() {
    return QColor(0x15, 0x90, 0xD4);
}

void drawFocusRing(QPainter& painter, const QWidget& widget, const QPainterPath& shape) {
    if (!widget.hasFocus()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Clipped to the shape, a 4 px stroke leaves 2 px inside it.
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.strokePath(shape, QPen(focusRingColor(), 2 * kFocusRingWidth));
    painter.restore();
}

}  // namespace zvcontrols
