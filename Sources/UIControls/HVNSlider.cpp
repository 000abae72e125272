/*
 * Draws a horizontal slider in place of QSlider's own painting, while QSlider still keeps the
 * value and range. The widget works out the bar and knob rectangles, and the cell holds the
 * colours and paints into them. Colours set through the widget schedule a repaint; those set
 * directly on the cell do not.
 */
#include "UIControls/HVNSlider.h"

#include <ZVControls/ZVFocusRing.h>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "UIControls/Utilities.h"

namespace orvo {

namespace {

constexpr double kBarHeight = 6;
const QColor kSystemLightGray(0xAA, 0xAA, 0xAA);

// An empty part is left out, as before the knob at the minimum or after it at the maximum. The
// radius is half the height, so a bar 6 high gets fully round ends.
void fillRounded(QPainter& painter, const QRectF& rect, const QColor& color) {
    if (rect.width() <= 0) {
        return;
    }
    QPainterPath path;
    const double radius = rect.height() / 2;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

}  // namespace

void HVNSliderCell::setup() {
    beforeKnobColor_ = enabled_ ? blueButtonColor() : kSystemLightGray;
    afterKnobColor_ = lightLightGrayColor();
    knobFillColor_ = Qt::white;
}

// The inset comes off both ends. For a bar 120 wide without inset, value 25 in 0 to 100 fills 30.
// An empty range gives 0 instead of dividing by zero; the value is not clamped here.
double HVNSliderCell::filledWidth(const QRectF& bar, double value, double minimum,
                                  double maximum) const {
    const double width = bar.width() - 2 * internalAreaInset_;
    const double span = maximum - minimum;
    return span > 0 ? (value - minimum) / span * width : 0;
}

void HVNSliderCell::drawBarInside(QPainter& painter, const QRectF& bar, double value,
                                  double minimum, double maximum) const {
    const QRectF r = bar.adjusted(internalAreaInset_, 0, -internalAreaInset_, 0);
    const double f = filledWidth(bar, value, minimum, maximum);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, QRectF(r.x(), r.y(), f, r.height()), beforeKnobColor_);
    fillRounded(painter, QRectF(r.x() + f, r.y(), r.width() - f, r.height()), afterKnobColor_);
    painter.restore();
}

// A 20-point square gives offsets of 4.5 and so a circle of 11. The outline is 1 wide and centred
// on the edge, which brings the drawn knob to 12.
QRectF HVNSliderCell::knobCircle(const QRectF& knob) {
    const double dx = (knob.width() - 12) / 2 + 0.5;
    const double dy = (knob.height() - 12) / 2 + 0.5;
    return knob.adjusted(dx, dy, -dx, -dy);
}

void HVNSliderCell::drawKnob(QPainter& painter, const QRectF& knob) const {
    const QRectF circle = knobCircle(knob);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(knobFillColor_);
    painter.setPen(QPen(beforeKnobColor_, 1));
    painter.drawEllipse(circle);
    painter.restore();
}

HVNSlider::HVNSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent), cell_(std::make_unique<HVNSliderCell>()) {
    setFocusPolicy(Qt::StrongFocus);
}

void HVNSlider::setBeforeKnobColor(const QColor& color) {
    cell_->setBeforeKnobColor(color);
    update();
}

void HVNSlider::setAfterKnobColor(const QColor& color) {
    cell_->setAfterKnobColor(color);
    update();
}

QRectF HVNSlider::barRect() const {
    return {0, (height() - kBarHeight) / 2, static_cast<double>(width()), kBarHeight};
}

// The knob travels the width less its own side, so it stays inside the widget at both ends. At 120
// by 20, a quarter of the range puts it at x = 25. An empty range keeps it at the left.
QRectF HVNSlider::knobRect() const {
    const double side = height();
    const double span = maximum() - minimum();
    const double fraction = span > 0 ? (value() - minimum()) / span : 0;
    return {fraction * (width() - side), 0, side, side};
}

void HVNSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    cell_->drawBarInside(painter, barRect(), value(), minimum(), maximum());
    // Drawn after the bar, so that the knob covers it where they overlap.
    cell_->drawKnob(painter, knobRect());
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    zvcontrols::drawFocusRing(painter, *this, shape);
}

void HVNSlider::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // The cell runs setup() again here, so its colours return to the defaults for the new
        // state and custom ones must be set anew.
        cell_->setEnabled(isEnabled());
        update();
    }
    QSlider::changeEvent(event);
}

}  // namespace orvo
