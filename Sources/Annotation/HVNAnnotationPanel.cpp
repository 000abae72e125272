#include "Annotation/HVNAnnotationPanel.h"

#include <QApplication>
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
