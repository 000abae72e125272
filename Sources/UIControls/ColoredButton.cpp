/*
 * Paints a button as a filled pill and keeps the hover flag that helps choose its colour. Setters
 * and pointer handlers only store state and call update(); paintEvent later asks fillColor() for
 * the fill, then draws the title and the focus ring over it. Key presses are offered to
 * clickOnReturn before the base class sees them.
 */
#include "UIControls/ColoredButton.h"

#include <ZVControls/ZVFocusRing.h>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace orvo {

namespace {
// Half of the minimum height in sizeHint, so a button 20 high has fully round ends.
constexpr double kPillRadius = 10;
}

ColoredButton::ColoredButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

#define ORVO_COLOR_SETTER(Name, member)             \
    void ColoredButton::Name(const QColor& color) { \
        member = color;                             \
        update();                                   \
    }
ORVO_COLOR_SETTER(setOffColor, offColor_)
ORVO_COLOR_SETTER(setOnColor, onColor_)
ORVO_COLOR_SETTER(setOffHoverColor, offHoverColor_)
ORVO_COLOR_SETTER(setOnHoverColor, onHoverColor_)
#undef ORVO_COLOR_SETTER

void ColoredButton::setHoverState(bool hover) {
    hoverState_ = hover;
    update();
}

QColor ColoredButton::fillColor() const {
    // An invalid hover colour falls back to the resting colour of the same state.
    if (isChecked()) {
        return hoverState_ && onHoverColor_.isValid() ? onHoverColor_ : onColor_;
    }
    return hoverState_ && offHoverColor_.isValid() ? offHoverColor_ : offColor_;
}

QSize ColoredButton::sizeHint() const {
    // Leaves 12 at each side of the text and 4 above and below: text of 50 by 16 gives 74 by 24.
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    return {text.width() + 24, std::max(20, text.height() + 8)};
}

void ColoredButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), kPillRadius, kPillRadius);
    if (const QColor fill = fillColor(); fill.isValid()) {
        painter.fillPath(pill, fill);
    }
    const QString title = text();
    if (!title.isEmpty()) {
        const QSizeF size = fontMetrics().size(Qt::TextSingleLine, title);
        const QRectF box((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                         size.height());
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, title);
    }
    zvcontrols::drawFocusRing(painter, *this, pill);
}

void ColoredButton::enterEvent(QEnterEvent* event) {
    // A checked button does not start hovering here, but one that is checked while hovered keeps
    // the flag until the pointer leaves.
    if (!isChecked() && isEnabled()) {
        hoverState_ = true;
    }
    update();
    QAbstractButton::enterEvent(event);
}

void ColoredButton::leaveEvent(QEvent* event) {
    hoverState_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ColoredButton::keyPressEvent(QKeyEvent* event) {
    if (zvcontrols::clickOnReturn(*this, *event)) {
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

}  // namespace orvo
