/*
 * Gives plain scroll areas a screen-reader interface whose children are worked out afresh at each
 * question. Counting, indexing and hit-testing all go through shownChildren, so they share one
 * order: viewport, horizontal bar, vertical bar, corner. Nothing is cached, so an index stands for
 * another widget, or none, once a bar hides. The factory takes part only after
 * installScrollAreaAccessibility has run.
 */
#include "UIControls/ScrollAreaAccessible.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace orvo {

namespace {

// Qt asks with the object's own class name first, then with those of its base classes, so a
// subclass gets this interface only when no factory answered for a nearer class. Returning nullptr
// passes the question on.
QAccessibleInterface* scrollAreaFactory(const QString& className, QObject* object) {
    if ((className == QLatin1String("QScrollArea") ||
         className == QLatin1String("QAbstractScrollArea")) &&
        qobject_cast<QAbstractScrollArea*>(object)) {
        return new ScrollAreaAccessible(static_cast<QAbstractScrollArea*>(object));
    }
    return nullptr;
}

}  // namespace

ScrollAreaAccessible::ScrollAreaAccessible(QAbstractScrollArea* area)
    : QAccessibleWidget(area, QAccessible::Client) {}

QWidgetList ScrollAreaAccessible::shownChildren() const {
    QWidgetList children;
    const auto* area = qobject_cast<const QAbstractScrollArea*>(object());
    if (!area) {
        return children;
    }
    if (QWidget* viewport = area->viewport()) {
        children.append(viewport);
    }
    for (const QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
        if (bar && bar->isVisible() && bar->parentWidget()) {
            // Qt wraps each scroll bar in a container widget that is the area's direct child, so
            // the container is listed, not the bar.
            children.append(bar->parentWidget());
        }
    }
    if (QWidget* corner = area->cornerWidget(); corner && corner->isVisible()) {
        children.append(corner);
    }
    return children;
}

int ScrollAreaAccessible::childCount() const {
    return static_cast<int>(shownChildren().size());
}

QAccessibleInterface* ScrollAreaAccessible::child(int index) const {
    const QWidgetList children = shownChildren();
    if (index < 0 || index >= children.size()) {
        return nullptr;
    }
    return QAccessible::queryAccessibleInterface(children.at(index));
}

int ScrollAreaAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child || !child->object()) {
        return -1;
    }
    // An object that is no widget casts to null, which the list never holds, so the answer is -1.
    return static_cast<int>(shownChildren().indexOf(qobject_cast<QWidget*>(child->object())));
}

QAccessibleInterface* ScrollAreaAccessible::childAt(int x, int y) const {
    const QWidgetList children = shownChildren();
    for (QWidget* each : children) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(each);
        // Both the point and rect() are in screen coordinates, so no mapping is needed.
        if (face && face->rect().contains(x, y)) {
            return face;
        }
    }
    return nullptr;
}

void installScrollAreaAccessibility() {
    QAccessible::installFactory(scrollAreaFactory);
}

}  // namespace orvo
