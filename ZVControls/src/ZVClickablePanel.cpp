/*
 * Shows a panel, a tool window by default, that the user drags by its own surface within limits
 * set by a drag mode. A left press stores the pointer and the frame's origin and grabs the mouse;
 * moves then propose a new frame, applied only if it fits the allowed area. Release, a double
 * click or the pointer leaving the panel ends the drag. The limits come from a replaceable source
 * of screen geometry, asked anew on each check.
 */
#include "ZVControls/ZVClickablePanel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

namespace zvcontrols {

namespace {

QList<ZVClickablePanel::Screen> systemScreens() {
    QList<ZVClickablePanel::Screen> list;
    for (const QScreen* screen : QGuiApplication::screens()) {
        list.push_back({screen->geometry(), screen->availableGeometry()});
    }
    return list;
}

}  // namespace

ZVClickablePanel::ZVClickablePanel(QWidget* parent)
    : QWidget(parent, Qt::Tool), screens_(systemScreens) {
    defaultSettings();
}

ZVClickablePanel::ZVClickablePanel(const QRect& contentRect, Qt::WindowFlags flags, QWidget* parent)
    : QWidget(parent, flags), screens_(systemScreens) {
    setGeometry(contentRect);
    defaultSettings();
}

void ZVClickablePanel::setScreensSource(ScreensSource source) {
    // An empty source brings back the system screens, so screens_ stays callable.
    screens_ = source ? std::move(source) : ScreensSource(systemScreens);
}

QRegion ZVClickablePanel::allowedArea() const {
    return allowedAreaFor(frameGeometry());
}

// Mode 1 allows only the visible part of the screen that frame overlaps most, the first one on a
// tie; mode 2 allows the visible parts of all screens. Other modes, or no overlap in mode 1, give
// an empty region, which refuses any move.
QRegion ZVClickablePanel::allowedAreaFor(const QRect& frame) const {
    const QList<Screen> list = screens_();
    QRegion area;
    if (dragMode_ == 1) {
        qint64 most = 0;
        for (const Screen& screen : list) {
            const QRect common = screen.frame.intersected(frame);
            const qint64 size = qint64(common.width()) * common.height();
            if (!common.isEmpty() && size > most) {
                most = size;
                area = QRegion(screen.visibleFrame);
            }
        }
    } else if (dragMode_ == 2) {
        // The screens' visible parts themselves, not their bounding box.
        for (const Screen& screen : list) {
            area += screen.visibleFrame;
        }
    }
    return area;
}

void ZVClickablePanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || dragMode_ == 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    tracking_ = true;
    last_ = event->globalPosition().toPoint();
    // Where the frame is on the screen, from the press itself: the window
    // system may not have told Qt where it placed a frameless window.
    frameOrigin_ =
        last_ - event->position().toPoint() - (geometry().topLeft() - frameGeometry().topLeft());
    grabMouse();
}

void ZVClickablePanel::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const QPoint global = event->globalPosition().toPoint();
    if (!(event->buttons() & Qt::LeftButton) || !rect().contains(event->position().toPoint())) {
        endTracking();
        return;
    }
    const QRect proposed(frameOrigin_ + (global - last_), frameGeometry().size());
    // Advances even when the move is refused, so a refused step is dropped and not added to the
    // next one.
    last_ = global;
    // The area is chosen by the current frame, not the proposed one. In mode 1 a frame therefore
    // cannot step over to a neighbouring screen.
    if (QRegion(proposed)
            .subtracted(allowedAreaFor(QRect(frameOrigin_, proposed.size())))
            .isEmpty()) {
        frameOrigin_ = proposed.topLeft();
        move(proposed.topLeft());
    }
}

void ZVClickablePanel::mouseReleaseEvent(QMouseEvent* event) {
    if (tracking_) {
        event->accept();
        endTracking();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ZVClickablePanel::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    // The mouse grab is given up before the delegate runs.
    endTracking();
    if (auto* delegate = dynamic_cast<ZVClickablePanelDelegate*>(delegate_.data())) {
        delegate->doubleClickPanel(this);
    }
}

void ZVClickablePanel::endTracking() {
    if (tracking_) {
        tracking_ = false;
        releaseMouse();
    }
}

}  // namespace zvcontrols
