/*
 * Keeps the full path in path_ and cuts it anew at each paint, so a resized button shows as much
 * as fits.
 */
#include "UIControls/PathButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include "UIControls/PlainText.h"

namespace orvo {

namespace {

QString withoutMnemonic(QString text) {
    // "R&D" becomes "R&&D", which Qt draws as "R&D" without an underlined shortcut letter.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

PathButton::PathButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    // Ignored keeps a long path from widening the layout.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void PathButton::setPath(const QString& path) {
    path_ = path;
    setText(withoutMnemonic(path));
    setToolTip(plainToolTip(path));
    setAccessibleName(path);
}

int PathButton::chromeWidth() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    // With the text cleared, the style's answer is the space around it alone.
    option.text.clear();
    return style()
        ->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, fontMetrics().height()), this)
        .width();
}

QString PathButton::shownText() const {
    return fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(0, width() - chromeWidth()));
}

QSize PathButton::minimumSizeHint() const {
    return {chromeWidth() + fontMetrics().horizontalAdvance(QChar(0x2026)),
            QPushButton::minimumSizeHint().height()};
}

void PathButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Doubled only after the cut, so the width is measured on the real path.
    option.text = withoutMnemonic(shownText());
    painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace orvo
