/*
 * Shows one annotation item as a child widget of the canvas and feeds the mouse to it. The item's
 * model measures y upwards from the bottom edge while Qt measures it downwards from the top, so
 * every rectangle and point is flipped on its way in or out. A mouse event is turned into a model
 * point and given to the item, after which the widget takes its geometry from the item again and
 * modelChanged runs. Events the view does not want are ignored, which lets Qt pass them to the
 * canvas.
 */
#include "Annotation/HVNAnnotationView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "Annotation/AnnotationViewModel.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {
namespace {

QColor toQColor(const AnnotationColor& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
        static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

}  // namespace

// The model's y is the lower edge, Qt's the upper one: on a canvas 600 high, a frame at y 100 with
// height 50 starts at widget y 450.
QRectF toWidgetRect(const AnnotationRect& frame, double canvasHeight) {
    return QRectF(frame.x, canvasHeight - frame.y - frame.height, frame.width, frame.height);
}

// The same flip for a point, which has no height to subtract: widget y 450 on a canvas 600 high is
// model y 150.
AnnotationPoint toModelPoint(const QPointF& canvasPoint, double canvasHeight) {
    return {canvasPoint.x(), canvasHeight - canvasPoint.y()};
}

Qt::CursorShape cursorShape(AnnotationCursor cursor) {
    switch (cursor) {
    case AnnotationCursor::ResizeNorthEastSouthWest: return Qt::SizeBDiagCursor;
    case AnnotationCursor::ResizeNorthWestSouthEast: return Qt::SizeFDiagCursor;
    case AnnotationCursor::ResizeEastWest: return Qt::SizeHorCursor;
    case AnnotationCursor::ResizeNorthSouth: return Qt::SizeVerCursor;
    case AnnotationCursor::OpenHand: return Qt::OpenHandCursor;
    case AnnotationCursor::ClosedHand: return Qt::ClosedHandCursor;
    case AnnotationCursor::IBeam: return Qt::IBeamCursor;
    case AnnotationCursor::None: break;
    }
    // Reached for None and for a value outside the enumeration.
    return Qt::ArrowCursor;
}

HVNAnnotationView::HVNAnnotationView(std::shared_ptr<AnnotationItem> item, QWidget* canvas)
    : QWidget(canvas), item_(std::move(item)) {
    // Without tracking, Qt sends moves only while a button is down, and the item would get no
    // hover positions.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    syncGeometry();
}

HVNAnnotationView::~HVNAnnotationView() = default;

// Position and size are rounded separately, so x 10.4 with width 20.3 gives 10 and 20. The model
// keeps its fractions; only the widget is on whole pixels.
QRect HVNAnnotationView::modelGeometry() const {
    const double canvasHeight = parentWidget() ? parentWidget()->height() : 0;
    const QRectF r = toWidgetRect(item_->frame(), canvasHeight);
    return QRect(static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(r.y())),
        static_cast<int>(std::lround(r.width())), static_cast<int>(std::lround(r.height())));
}

// What refresh and setSelection compare with painted_ to decide on a repaint. The frame and the
// stroke path are not part of it.
HVNAnnotationView::Look HVNAnnotationView::look() const {
    return {item_->foregroundColor(), item_->backgroundColor(), item_->borderShown()};
}

// Repaints unconditionally, since a mouse action may change the drawing while geometry and look
// stay equal.
void HVNAnnotationView::syncGeometry() {
    ORVO_DCHECK_GUI_THREAD();
    setGeometry(modelGeometry());
    update();
}

void HVNAnnotationView::refresh() {
    ORVO_DCHECK_GUI_THREAD();
    // A move or resize repaints by itself; otherwise only a new look does.
    if (const QRect r = modelGeometry(); r != geometry())
        setGeometry(r);
    else if (look() != painted_)
        update();
    modelChanged();
}

void HVNAnnotationView::setSelection(bool selected) {
    // Read before the item is updated, or the change could no longer be seen.
    const bool changed = item_->isSelected() != selected;
    item_->setSelection(selected);
    if (selected) {
        // Focus is given up only when it lies in this view or a child of it, so deselecting does
        // not take the keys from another widget.
        if (isVisible())
            takeKeys();
    } else if (QWidget* focused = window()->focusWidget();
               focused && (focused == this || isAncestorOf(focused))) {
        if (parentWidget())
            parentWidget()->setFocus();
    }
    if (changed && look() != painted_)
        update();
}

AnnotationPoint HVNAnnotationView::modelPoint(const QPointF& local) const {
    const double canvasHeight = parentWidget() ? parentWidget()->height() : height();
    return toModelPoint(mapToParent(local), canvasHeight);
}

AnnotationPoint HVNAnnotationView::modelPoint(const QMouseEvent* event) const {
    // From the screen: a move Qt makes up after this view has moved under
    // the pointer carries the local position of the old place.
    if (QWidget* canvas = parentWidget())
        return toModelPoint(canvas->mapFromGlobal(event->globalPosition()), canvas->height());
    return modelPoint(event->position());
}

// Flips within the view itself: in a view 40 high, a rectangle at y 0 with height 8 is drawn from
// y 32.
QRectF HVNAnnotationView::toLocal(const AnnotationRect& viewRect) const {
    return QRectF(viewRect.x, height() - viewRect.y - viewRect.height, viewRect.width,
        viewRect.height);
}

void HVNAnnotationView::paintEvent(QPaintEvent*) {
    // Remembers the look now being drawn, so that later comparisons are with what was last
    // painted.
    painted_ = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), toQColor(item_->backgroundColor()));
    // Null means the item has no path to stroke. Path points are relative to the view, so its own
    // height does the flip.
    if (const AnnotationPath* shown = item_->draw()) {
        QPainterPath path;
        const double h = height();
        for (const auto& e : shown->items()) {
            if (e.element == AnnotationPath::Element::Move)
                path.moveTo(e.point.x, h - e.point.y);
            else if (e.element == AnnotationPath::Element::Line)
                path.lineTo(e.point.x, h - e.point.y);
            else
                path.closeSubpath();
        }
        QPen pen(toQColor(item_->foregroundColor()), shown->lineWidth(), Qt::SolidLine,
            Qt::FlatCap, Qt::BevelJoin);
        painter.strokePath(path, pen);
    }
    if (item_->borderShown())
        paintBorder(painter);
}

void HVNAnnotationView::paintBorder(QPainter& painter) {
    QPen dashed(Qt::gray, 1);
    // Dash lengths count in pen widths; at width 1 they are five units on, five off.
    dashed.setDashPattern({5, 5});
    dashed.setJoinStyle(Qt::RoundJoin);
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(toLocal(annotation::borderRect(item_->frame().size())));
    painter.setPen(QPen(Qt::gray, 1));
    // Handles come after the border, so their white fill covers the dashes beneath.
    painter.setBrush(Qt::white);
    for (const auto& handle : item_->handleFrames())
        painter.drawRoundedRect(toLocal(handle), 4, 4);
}

void HVNAnnotationView::mousePressEvent(QMouseEvent* event) {
    // Off a drawn stroke (and its bands while selected) the press is the
    // canvas's.
    const AnnotationPoint p = modelPoint(event);
    if (!item_->hitTest(p)) {
        event->ignore();
        return;
    }
    // Marks the press as this view's own; drags and the release are passed to the item only while
    // it is set.
    pressed_ = true;
    clickCount_ = 1;
    item_->mouseDown(p);
    syncGeometry();
    modelChanged();
}

// Qt sends this in place of the second press, so the item needs its mouseDown from here. The two
// releases then report click counts 1 and 2.
void HVNAnnotationView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click.
    const AnnotationPoint p = modelPoint(event);
    if (!item_->hitTest(p)) {
        event->ignore();
        return;
    }
    pressed_ = true;
    clickCount_ = 2;
    item_->mouseDown(p);
    syncGeometry();
    modelChanged();
}

void HVNAnnotationView::mouseMoveEvent(QMouseEvent* event) {
    const AnnotationPoint p = modelPoint(event);
    // Only the left button drags; a move with another button held is treated as hovering.
    if (event->buttons() & Qt::LeftButton) {
        // A press this view left to the canvas: so are its moves.
        if (!pressed_) {
            event->ignore();
            return;
        }
        item_->mouseDragged(p);
        syncGeometry();
        modelChanged();
        event->ignore();
        return;
    }
    item_->mouseMoved(p);
    // The canvas chooses the cursor; moves go on to it, drags too.
    event->ignore();
}

void HVNAnnotationView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) {
        event->ignore();
        return;
    }
    // Ends the press, so a further release without a new press goes to the canvas.
    pressed_ = false;
    item_->mouseUp(modelPoint(event), clickCount_);
    syncGeometry();
    modelChanged();
}


}  // namespace orvo
