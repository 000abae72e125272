#include "UIControls/HVNRadioButtonCell.h"

#include <ZVControls/ZVFocusRing.h>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

namespace orvo {

namespace {

constexpr double kImageSide = 16;
constexpr double kTitleGap = 4;

// Toggle is a click, so a screen reader's toggle sends the radio's action.
class RadioAccessible : public QAccessibleWidget {
public:
    explicit RadioAccessible(HVNRadioButton* w) : QAccessibleWidget(w, QAccessible::RadioButton) {}
    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        return t == QAccessible::Name && own.isEmpty() ? radio()->text() : own;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = radio()->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::toggleAction()};
    }
    void doAction(const QString& name) override {
        if (radio()->isEnabled() && name == QAccessibleActionInterface::toggleAction()) {
            radio()->click();
        }
    }

private:
    HVNRadioButton* radio() const { return static_cast<HVNRadioButton*>(widget()); }
};

QAccessibleInterface* radioFactory(const QString&, QObject* object) {
    if (auto* w = qobject_cast<HVNRadioButton*>(object)) {
        return new RadioAccessible(w);
    }
    return nullptr;
}

}  // namespace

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
    static const bool installed = [] {
        QAccessible::installFactory(radioFactory);
        return true;
    }();
    static_cast<void>(installed);
}

QRectF HVNRadioButton::imageFrame() const {
    return {0, (height() - kImageSide) / 2, kImageSide, kImageSide};
}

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
    painter.setPen(palette().color(QPalette::WindowText));
    cell_.drawTitle(painter, text(), QRectF(rect()).adjusted(kImageSide + kTitleGap, 0, 0, 0));
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    zvcontrols::drawFocusRing(painter, *this, shape);
}

}  // namespace orvo
