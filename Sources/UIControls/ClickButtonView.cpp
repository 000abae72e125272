/*
 * Turns the button's clicked signal into a call of the stored closure, and paints nothing but a
 * focus ring around its rectangle.
 */
#include "UIControls/ClickButtonView.h"

#include <ZVControls/ZVFocusRing.h>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace orvo {

ClickButtonView::ClickButtonView(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (actionBlock_) {
            // A copy: the closure may replace itself.
            const auto block = actionBlock_;
            block();
        }
    });
}

void ClickButtonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    zvcontrols::drawFocusRing(painter, *this, shape);
}

void ClickButtonView::keyPressEvent(QKeyEvent* event) {
    // Return is tried first; keys it does not take go to the base class, which handles Space.
    if (zvcontrols::clickOnReturn(*this, *event)) {
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

}  // namespace orvo
