/*
 * Paints a radio button from supplied images instead of the platform style. The widget owns one
 * cell and, at each paint, copies its own checked and enabled flags into it before asking it to
 * draw the image and then the title. State set on the cell by hand therefore lasts only until the
 * next paint, and that paint never yields the mixed state.
 */
#include "UIControls/HVNRadioButtonCell.h"

#include <ZVControls/ZVButtonAccessibility.h>
#include <ZVControls/ZVFocusRing.h>
#include <QPainter>
#include <QPainterPath>

namespace orvo {

namespace {

constexpr double kImageSide = 16;
constexpr double kTitleGap = 4;

}  // namespace

// Any state other than 1 and -1 counts as off. The result can be a null image when none was set,
// which drawImage skips.
QImage HVNRadioButtonCell::imageForState() const {
    switch (state_) {
        case 1:
            return onStateImage_;
        case -1:
            return mixedStateImage_.isNull() ? offStateImage_ : mixedStateImage_;
        default:
            return offStateImage_;
    }
}

void HVNRadioButtonCell::drawImage(QPainter& painter, const QRectF& frame) const {
    const QImage image = imageForState();
    if (image.isNull()) {
        return;
    }
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(enabled_ ? 1.0 : 0.4);
    painter.drawImage(frame, image);
    painter.restore();
}

QRectF HVNRadioButtonCell::drawTitle(QPainter& painter, const QString& title,
                                     const QRectF& frame) const {
    const QColor color = enabled_ ? normalTextColor_ : disabledTextColor_;
    painter.save();
    if (color.isValid()) {
        painter.setPen(color);
    }
    QRectF drawn;
    painter.drawText(frame, Qt::AlignLeft | Qt::AlignVCenter, title, &drawn);
    painter.restore();
    return drawn;
}

HVNRadioButton::HVNRadioButton(QWidget* parent) : QRadioButton(parent) {
    // Its Toggle clicks it, so a reader's toggle runs the radio's action.
    zvcontrols::installButtonAccessibility();
}

// Centred vertically at the left edge: a height of 24 puts the image at y = 4.
QRectF HVNRadioButton::imageFrame() const {
    return {0, (height() - kImageSide) / 2, kImageSide, kImageSide};
}

// A title 50 wide asks for 16 + 4 + 50 + 2 = 72; the height never falls below the image's 16.
QSize HVNRadioButton::sizeHint() const {
    const int title = fontMetrics().horizontalAdvance(text());
    return {static_cast<int>(kImageSide + kTitleGap) + title + 2,
            qMax(static_cast<int>(kImageSide), fontMetrics().height())};
}

void HVNRadioButton::paintEvent(QPaintEvent*) {
    cell_.setState(isChecked() ? 1 : 0);
    cell_.setEnabled(isEnabled());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    cell_.drawImage(painter, imageFrame());
    // The fallback pen for drawTitle, which replaces it only when the cell has a valid colour for
    // the current state.
    painter.setPen(palette().color(QPalette::WindowText));
    cell_.drawTitle(painter, text(), QRectF(rect()).adjusted(kImageSide + kTitleGap, 0, 0, 0));
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    zvcontrols::drawFocusRing(painter, *this, shape);
}

}  // namespace orvo
