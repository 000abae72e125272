// The border of a rounded shape as one path to fill.
#pragma once

#include <QPainterPath>
#include <QRectF>

#include <algorithm>

namespace zvcontrols {

// The ring between `outer` (the rounded rectangle of `bounds` with corner
// `radius`) and the same shape `width` inside it, its corner shrunk by the
// width: both outlines under the odd-even rule, so no path clipping.
inline QPainterPath borderRing(const QRectF& bounds, const QPainterPath& outer, double radius,
                               double width) {
    const QRectF inside = bounds.adjusted(width, width, -width, -width);
    QPainterPath ring = outer;
    if (inside.isEmpty()) {
        return ring;
    }
    const double r = std::max(0.0, radius - width);
    ring.addRoundedRect(inside, r, r);
    ring.setFillRule(Qt::OddEvenFill);
    return ring;
}

// The same ring between any `outer` shape and the `inner` shape inside it.
inline QPainterPath borderRing(const QPainterPath& outer, const QPainterPath& inner) {
    QPainterPath ring = outer;
    ring.addPath(inner);
    ring.setFillRule(Qt::OddEvenFill);
    return ring;
}

}  // namespace zvcontrols
