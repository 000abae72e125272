#include "UIControls/HVNOnOffToggleButton.h"

#include <QAccessibleWidget>
#include <QIcon>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <ZVControls/ZVFocusRing.h>

#include "UIControls/PlatformHelpers.h"

namespace orvo {

namespace {

// Press and Toggle both click, so a screen reader's toggle sends the action
// a click sends.
class ToggleAccessible : public QAccessibleWidget {
public:
    explicit ToggleAccessible(HVNOnOffToggleButton* w)
        : QAccessibleWidget(w, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        return t == QAccessible::Name && own.isEmpty() ? button()->text() : own;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isOn();
        return s;
    }
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::pressAction(),
                QAccessibleActionInterface::toggleAction()};
    }
    void doAction(const QString& name) override {
        if (button()->isEnabled() && (name == QAccessibleActionInterface::pressAction() ||
                                      name == QAccessibleActionInterface::toggleAction())) {
            button()->click();
        }
    }

private:
    HVNOnOffToggleButton* button() const { return static_cast<HVNOnOffToggleButton*>(widget()); }
};

QAccessibleInterface* toggleFactory(const QString&, QObject* object) {
    if (auto* w = qobject_cast<HVNOnOffToggleButton*>(object)) {
        return new ToggleAccessible(w);
    }
    return nullptr;
}

}  // namespace

HVNOnOffToggleButton::HVNOnOffToggleButton(QWidget* parent) : QPushButton(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(toggleFactory);
        return true;
    }();
    static_cast<void>(installed);
    setup();
}

void HVNOnOffToggleButton::setup() {
    setCheckable(true);
    setFlat(true);
    QIcon icon;
    // The artwork's own size, at the screen's pixel ratio.
    const QSize side(36, 20);
    setIconSize(side);
    const QIcon off = hvnImageNamed(imageName());
    const QIcon on = hvnImageNamed(alternateImageName());
    if (!off.isNull()) {
        icon.addPixmap(off.pixmap(side), QIcon::Normal, QIcon::Off);
    }
    if (!on.isNull()) {
        icon.addPixmap(on.pixmap(side), QIcon::Normal, QIcon::On);
    }
    setIcon(icon);
}

void HVNOnOffToggleButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.state &= ~QStyle::State_HasFocus;
    option.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    zvcontrols::drawFocusRing(painter, *this, shape);
}

void HVNOnOffToggleButton::setTarget(QObject* target, std::function<void()> action) {
    disconnect(action_);
    if (target && action) {
        action_ = connect(this, &QAbstractButton::clicked, target,
                          [action = std::move(action)] { action(); });
    }
}

}  // namespace orvo
