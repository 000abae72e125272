/*
 * Replaces only the painting of a scroll bar; ranges, dragging and clicks stay with QScrollBar.
 * The style supplies the track and knob rectangles, and knobRect() narrows the knob for drawing,
 * so the area that can be grabbed is still the style's.
 */
#include "UIControls/ColoredScroller.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>
#include <cmath>

namespace orvo {

ColoredScroller::ColoredScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

void ColoredScroller::setKnobCustomColor(const QColor& color) {
    if (color != knobColor_) {
        knobColor_ = color;
        update();
    }
}

void ColoredScroller::setKnobSlotCustomColor(const QColor& color) {
    if (color != slotColor_) {
        slotColor_ = color;
        update();
    }
}

void ColoredScroller::setKnobWidth(double width) {
    // The comparison is with the stored width: from 6, a request for 6.3 is dropped and 6.5 is
    // taken.
    if (std::abs(width - knobWidth_) < 0.5) {
        return;
    }
    knobWidth_ = width;
    update();
}

QRectF ColoredScroller::platformKnobRect() const {
    QStyleOptionSlider option;
    // The style works out the knob from the range, value and orientation that this call copies
    // into the option.
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

QRectF ColoredScroller::platformSlotRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
}

QRectF ColoredScroller::knobRect() const {
    const QRectF knob = platformKnobRect();
    if (knob.isEmpty()) {
        return {};
    }
    // A style knob at x 0, 14 wide, with a knob width of 6 is drawn from x 8 to 14.
    return {knob.x() + knob.width() - knobWidth_, knob.y(), knobWidth_, knob.height()};
}

QColor ColoredScroller::knobFillColor() const {
    if (knobColor_.isValid() && knobColor_.alphaF() >= 0.001f) {
        return knobColor_;
    }
    return QColor(255, 255, 255, qRound(0.2 * 255));
}

void ColoredScroller::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (slotColor_.isValid() && slotColor_.alphaF() >= 0.001f) {
        QColor slot = slotColor_;
        // Highlighted while pointed at or dragged.
        if (!isSliderDown() && !underMouse()) {
            // At rest the track has 80 % of its own alpha, so 0.5 is painted as 0.4.
            slot.setAlphaF(slot.alphaF() * 0.8f);
        }
        painter.fillRect(platformSlotRect(), slot);
    }
    const QRectF knob = knobRect();
    // The knob width starts at 0, which makes this rectangle empty, so no knob appears until a
    // width is set.
    if (knob.isEmpty()) {
        return;
    }
    QPainterPath path;
    path.addRoundedRect(knob, knob.width() / 2, knob.width() / 2);
    painter.fillPath(path, knobFillColor());
}

}  // namespace orvo
