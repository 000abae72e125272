/*
 * Makes both scroll bars of an area transient through a proxy style that changes one hint and
 * passes the others on.
 */
#include "UIControls/OverlayScrollBars.h"

#include <QAbstractScrollArea>
#include <QProxyStyle>
#include <QScrollBar>

namespace orvo {

namespace {

class OverlayScrollBarStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == SH_ScrollBar_Transient) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

}  // namespace

void setOverlayScrollBars(QAbstractScrollArea& area) {
    auto* style = new OverlayScrollBarStyle;
    // QWidget::setStyle() does not take ownership, so the area becomes the parent that deletes the
    // style.
    style->setParent(&area);
    area.verticalScrollBar()->setStyle(style);
    area.horizontalScrollBar()->setStyle(style);
}

}  // namespace orvo
