// Screen-reader interface of the scroll areas: the viewport, the shown scroll
// bars and corner as children, asked by index with the index checked (a
// reader asks by an index it counted before a scroll bar went).
#pragma once

#include <QAccessibleWidget>

class QAbstractScrollArea;

namespace orvo {

class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    QWidgetList shownChildren() const;
};

// Puts the scroll areas' interface ahead of the toolkit's own: call once the
// application object is made (the factory installed last is asked first).
void installScrollAreaAccessibility();

}  // namespace orvo
