/*
 * Paints a background and border with selectable round corners, and decides where mouse events go.
 * Both outlines come from shape(), while each mouse handler first offers its event to forward(),
 * which takes it only in click-through mode. The target found at a press is kept in forwardTarget_
 * so that the moves and the release of the same gesture reach the same widget.
 */
#include "UIControls/ColoredView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <ZVControls/ZVBorderRing.h>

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

void ColoredView::setBorderWidth(double width) {
    borderWidth_ = width < 0 ? 0 : width;
    update();
}

void ColoredView::setBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void ColoredView::setCornersMask(unsigned mask) {
    // The first call goes through even with an unchanged mask, because it must set the flag that
    // cornersMask() reads.
    if (cornersMaskWasModified_ && mask == cornersMask_) {
        return;
    }
    cornersMask_ = mask;
    cornersMaskWasModified_ = true;
    update();
}

QPainterPath ColoredView::shape(const QRectF& rect, double radius, unsigned mask) {
    QPainterPath path;
    // Limits the radius to half the shorter side so that arcs cannot overlap: 30 on a 100 by 20
    // rectangle becomes 10.
    radius = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (radius <= 0 || (mask & AllCorners) == 0) {
        path.addRect(rect);
        return path;
    }
    const double d = 2 * radius;
    const auto r = [&](Corner c) { return (mask & c) != 0; };
    // The outline runs clockwise from the top edge. With a round top left corner it starts one
    // radius in, exactly where the last arc ends.
    path.moveTo(rect.left() + (r(MinXMinY) ? radius : 0), rect.top());
    if (r(MaxXMinY)) {
        // arcTo first draws a line from the current point to the start of the arc, which supplies
        // the straight edge. Qt counts angles anticlockwise, hence the negative sweep.
        path.arcTo(rect.right() - d, rect.top(), d, d, 90, -90);
    } else {
        path.lineTo(rect.topRight());
    }
    if (r(MaxXMaxY)) {
        path.arcTo(rect.right() - d, rect.bottom() - d, d, d, 0, -90);
    } else {
        path.lineTo(rect.bottomRight());
    }
    if (r(MinXMaxY)) {
        path.arcTo(rect.left(), rect.bottom() - d, d, d, 270, -90);
    } else {
        path.lineTo(rect.bottomLeft());
    }
    if (r(MinXMinY)) {
        path.arcTo(rect.left(), rect.top(), d, d, 180, -90);
    } else {
        path.lineTo(rect.topLeft());
    }
    path.closeSubpath();
    return path;
}

void ColoredView::paintEvent(QPaintEvent*) {
    const bool border = borderWidth_ > 0 && borderColor_.isValid();
    if (!backgroundColor_.isValid() && !border) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outer = shape(QRectF(rect()), cornerRadius_, cornersMask());
    if (backgroundColor_.isValid()) {
        painter.fillPath(outer, backgroundColor_);
    }
    if (border) {
        // The border lies inside the bounds, as a layer's does.
        const double w = borderWidth_;
        // The inner radius shrinks by the border width to keep the ring even: radius 8 with border
        // 2 gives 6. A border that leaves no inside fills the whole outline.
        const QRectF inside = QRectF(rect()).adjusted(w, w, -w, -w);
        painter.fillPath(
            inside.isEmpty()
                ? outer
                : zvcontrols::borderRing(
                      outer, shape(inside, std::max(0.0, cornerRadius_ - w), cornersMask())),
            borderColor_);
    }
}

// Called while the view is transparent to the pointer.
QWidget* ColoredView::widgetBehind(const QPointF& globalPos) {
    QWidget* top = window();
    if (top == this) {
        return nullptr;
    }
    // childAt passes over widgets that are transparent for mouse events, so this view does not
    // find itself. Where no child lies at the point, the window is the target.
    QWidget* target = top->childAt(top->mapFromGlobal(globalPos.toPoint()));
    return target ? target : top;
}

bool ColoredView::forward(QMouseEvent* event) {
    if (!clickThrough_) {
        return false;
    }
    // Qt sends a double click in place of the second press, after the first release has cleared
    // the target, so it must look up a target as well.
    const bool press =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    // Transparent until the press is delivered, so a click-through view
    // behind this one looks past both.
    if (press) {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        forwardTarget_ = widgetBehind(event->globalPosition());
    }
    // The QPointer turns null if the target is destroyed during the gesture; the event is then
    // accepted without being sent.
    if (QWidget* target = forwardTarget_) {
        QMouseEvent copy(event->type(), target->mapFromGlobal(event->globalPosition()),
                         event->scenePosition(), event->globalPosition(), event->button(),
                         event->buttons(), event->modifiers(), event->pointingDevice());
        copy.setTimestamp(event->timestamp());
        QApplication::sendEvent(target, &copy);
    }
    if (press) {
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    // With several buttons down, the target is kept until the last one is released.
    if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton) {
        forwardTarget_ = nullptr;
    }
    event->accept();
    return true;
}

void ColoredView::mousePressEvent(QMouseEvent* event) {
    if (forward(event)) {
        return;
    }
    if (clickHandler_) {
        // A double click calls the handler twice, with 1 for the first press and then with 2.
        clickHandler_(1, event->position());
    }
    event->accept();
}

void ColoredView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (forward(event)) {
        return;
    }
    if (clickHandler_) {
        clickHandler_(2, event->position());
    }
    event->accept();
}

void ColoredView::mouseMoveEvent(QMouseEvent* event) {
    if (!forward(event)) {
        QWidget::mouseMoveEvent(event);
    }
}

void ColoredView::mouseReleaseEvent(QMouseEvent* event) {
    if (!forward(event)) {
        event->accept();
    }
}

}  // namespace orvo
