#include "Annotation/HVNAnnotationPanel.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

namespace orvo {

HVNAnnotationPanel::HVNAnnotationPanel(QWidget* parent)
    : ZVClickablePanel(QRect(), Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint,
                       parent) {
    setObjectName(QStringLiteral("HVNAnnotationPanel"));
    setWindowTitle(QStringLiteral("Annotation-Tools"));
    // Clear and not opaque: only the palette's own painting shows.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

HVNAnnotationPanel::~HVNAnnotationPanel() = default;

void HVNAnnotationPanel::close() {
    isClosing_ = true;
    QWidget::close();
}

void HVNAnnotationPanel::setLevel(int level) {
    level_ = level;
    const bool above = level >= 25;
    if (testAttribute(Qt::WA_WState_Created) && windowHandle()) {
        // In place: the server's window stays the same.
        windowHandle()->setFlag(Qt::WindowStaysOnTopHint, above);
    } else {
        setWindowFlag(Qt::WindowStaysOnTopHint, above);
    }
}

void HVNAnnotationPanel::openAt(const QPoint& origin) {
    pendingOrigin_ = origin;
    move(origin);
    show();
    raise();
    if (windowHandle()) {
        windowHandle()->setFramePosition(origin);
    }
}

bool HVNAnnotationPanel::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
            // The window manager may place the panel itself while mapping
            // it: asked again until it stands where it was opened.
            if (pendingOrigin_) {
                if (frameGeometry().topLeft() == *pendingOrigin_) {
                    pendingOrigin_.reset();
                } else if (windowHandle()) {
                    windowHandle()->setFramePosition(*pendingOrigin_);
                }
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            // The user's drag, or closed: its place is no longer asked for.
            pendingOrigin_.reset();
            break;
        default:
            break;
    }
    return ZVClickablePanel::event(event);
}

QList<HVNAnnotationPanel*> HVNAnnotationPanel::allPanels() {
    QList<HVNAnnotationPanel*> panels;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<HVNAnnotationPanel*>(widget)) {
            panels.append(panel);
        }
    }
    return panels;
}

}  // namespace orvo
