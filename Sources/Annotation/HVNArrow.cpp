/*
 * Paints a single open curve with a two-stroke head, scaled to the widget's size, on a translucent
 * background; each setter stores its value and asks for a repaint.
 */
#include "Annotation/HVNArrow.h"

#include <QPainter>
#include <QPainterPath>

namespace orvo {

HVNArrow::HVNArrow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void HVNArrow::setLineWidth(double width) {
    lineWidth_ = width;
    update();
}

void HVNArrow::setColor(const QColor& color) {
    color_ = color;
    update();
}

void HVNArrow::paintEvent(QPaintEvent*) {
    const double w = width();
    const double h = height();
    if (w <= 0 || h <= 0)
        return;
    // The curve is given y-up from the bottom-left corner.
    auto at = [h](double x, double y) { return QPointF(x, h - y); };
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_, lineWidth_));
    painter.setBrush(Qt::NoBrush);
    const QPointF tip = at(w - 5, 1);
    QPainterPath curve(at(w / 3, h));
    curve.cubicTo(at(-w / 3, h / 3), tip, tip);
    painter.drawPath(curve);
    // The last point's x depends on the height: at w 90 and h 100 it is 90 - 4 = 86.
    const QPointF head[] = {at(w / 2, h / 30), tip, at(w - 400 / h, 12)};
    painter.drawPolyline(head, 3);
}

}  // namespace orvo
