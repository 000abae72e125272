/*
 * Draws the focus ring shared by controls that have the keyboard focus, and turns a Return or
 * Enter press into a button click.
 */
#include "ZVControls/ZVFocusRing.h"

#include <QAbstractButton>
#include <QKeyEvent>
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

bool clickOnReturn(QAbstractButton& button, const QKeyEvent& event) {
    // Auto-repeat is refused, so holding the key down clicks once; false tells the caller that
    // nothing was clicked.
    if ((event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) || event.isAutoRepeat()) {
        return false;
    }
    button.click();
    return true;
}

}  // namespace zvcontrols
