// The keyboard focus ring every control draws: 2 px in #1590D4 along the
// inside of the control's shape.
#pragma once

#include <QColor>
#include <QPainterPath>

#include "ZVControls/ZVControlsExport.h"

class QPainter;
class QWidget;

namespace zvcontrols {

ZVCONTROLS_EXPORT QColor focusRingColor();
inline constexpr double kFocusRingWidth = 2.0;
// Draws the ring when `widget` has the keyboard focus.
ZVCONTROLS_EXPORT void drawFocusRing(QPainter& painter, const QWidget& widget,
                                     const QPainterPath& shape);

}  // namespace zvcontrols
