// The keyboard focus ring every control draws: 2 px in #1590D4 along the
// inside of the control's shape; and Return as a button's click.
#pragma once

#include <QColor>
#include <QPainterPath>

#include "ZVControls/ZVControlsExport.h"

class QAbstractButton;
class QKeyEvent;
class QPainter;
class QWidget;

namespace zvcontrols {

ZVCONTROLS_EXPORT QColor focusRingColor();
inline constexpr double kFocusRingWidth = 2.0;
// Draws the ring when `widget` has the keyboard focus.
ZVCONTROLS_EXPORT void drawFocusRing(QPainter& painter, const QWidget& widget,
                                     const QPainterPath& shape);
// Return or Enter (not repeated) clicks `button`; answers whether it did.
ZVCONTROLS_EXPORT bool clickOnReturn(QAbstractButton& button, const QKeyEvent& event);

}  // namespace zvcontrols
