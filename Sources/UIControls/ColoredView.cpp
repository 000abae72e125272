#include "UIControls/ColoredView.h"

#include <QPainter>
#include <QPainterPath>

namespace orvo {

ColoredView::ColoredView(QWidget* parent) : QWidget(parent) {}

void ColoredView::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
}

void ColoredView::setCornerRadius(double radius) {
    cornerRadius_ = radius < 0 ? 0 : radius;
    update();
}

void ColoredView::paintEvent(QPaintEvent*) {
    if (!backgroundColor_.isValid()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    painter.fillPath(path, backgroundColor_);
}

}  // namespace orvo
