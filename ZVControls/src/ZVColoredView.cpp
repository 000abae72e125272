/*
 * Paints a widget as one rounded rectangle filled with a gradient if one is set, otherwise with
 * the back color. The setters store a value and request a repaint when it differs. The clickable
 * variant consumes mouse events and reports double clicks to a delegate.
 */
#include "ZVControls/ZVColoredView.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace zvcontrols {

ZVColoredView::ZVColoredView(QWidget* parent) : QWidget(parent) {}

void ZVColoredView::setBackColor(const QColor& color) {
    if (!color.isValid()) {
        backColor_ = QColor();
        return;
    }
    if (color == backColor_) {
        return;
    }
    backColor_ = color;
    update();
}

void ZVColoredView::setGradient(std::optional<QGradientStops> gradient) {
    if (!gradient) {
        gradient_.reset();
        return;
    }
    if (gradient_ == gradient) {
        return;
    }
    gradient_ = std::move(gradient);
    update();
}

// Angles run counter-clockwise from the right. In a 100 by 40 rectangle, 0 degrees runs from the
// left edge to the right, and 90 from bottom to top with half = 20.
QLineF ZVColoredView::gradientLine(const QRectF& rect, double angle) {
    const double a = angle * std::numbers::pi / 180.0;
    // Up on screen is -y.
    const QPointF d(std::cos(a), -std::sin(a));
    const QPointF c = rect.center();
    // The half size projected on the direction, so the first and last stops fall exactly on the
    // corners at slanted angles.
    const double half = std::abs(rect.width() / 2 * d.x()) + std::abs(rect.height() / 2 * d.y());
    return {c - d * half, c + d * half};
}

void ZVColoredView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawContentRect(painter, QRectF(rect()));
}

void ZVColoredView::drawContentRect(QPainter& painter, const QRectF& rect) {
    painter.setRenderHint(QPainter::Antialiasing, radius_ > 0);
    QPainterPath path;
    path.addRoundedRect(rect, radius_, radius_);
    if (gradient_) {
        const QLineF line = gradientLine(rect, angle_);
        QLinearGradient fill(line.p1(), line.p2());
        fill.setStops(*gradient_);
        painter.fillPath(path, fill);
    } else {
        painter.fillPath(path, backColor());
    }
}

void ZVClickableColoredView::mousePressEvent(QMouseEvent* event) {
    // Accepting keeps the press from reaching the parent widget.
    event->accept();
}

void ZVClickableColoredView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void ZVClickableColoredView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (const auto delegate = delegate_.lock()) {
        delegate->doubleClickView(this, event->position());
    }
}

}  // namespace zvcontrols
