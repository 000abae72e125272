/*
 * Draws one line of text, cut to the width left inside the frame and margin. The cut text is
 * worked out from the present width at each call and not stored: painting and the tool tip check
 * both go through shownText(), while text() stays whole.
 */
#include "UIControls/ElidingLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "UIControls/PlainText.h"

namespace orvo {

ElidingLabel::ElidingLabel(QWidget* parent, Qt::TextElideMode mode)
    : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidingLabel::setElideMode(Qt::TextElideMode mode) {
    mode_ = mode;
    update();
}

QRect ElidingLabel::textRect() const {
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

QString ElidingLabel::shownText() const {
    return fontMetrics().elidedText(text(), mode_, textRect().width());
}

QSize ElidingLabel::minimumSizeHint() const {
    const QSize full = QLabel::minimumSizeHint();
    const QMargins frame = contentsMargins();
    const int ellipsis = fontMetrics().horizontalAdvance(QChar(0x2026));
    // The smaller of the two wins, so a text narrower than the ellipsis asks for no more than its
    // own width.
    return {std::min(full.width(), ellipsis + frame.left() + frame.right() + 2 * margin()),
            full.height()};
}

bool ElidingLabel::event(QEvent* event) {
    // A tool tip of its own wins; otherwise the whole text, when cut.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && isElided()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), plainToolTip(text()),
                           this);
        // Handled here, so QLabel does not also act on the event.
        return true;
    }
    return QLabel::event(event);
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    // In a right-to-left layout this swaps left and right alignment.
    const int flags = QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::TextSingleLine;
    style()->drawItemText(&painter, textRect(), flags, palette(), isEnabled(), shownText(),
                          foregroundRole());
}

}  // namespace orvo
