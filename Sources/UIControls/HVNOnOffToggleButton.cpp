/*
 * Builds a checkable Qt push button whose icon follows the checked state, painted without a panel.
 * The constructor registers the accessibility factory once per process, then setup() loads the two
 * pictures. From there Qt's click handling flips the state and paintEvent lets the style pick the
 * matching picture.
 */
#include "UIControls/HVNOnOffToggleButton.h"

#include <QAccessible>
#include <QIcon>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <ZVControls/ZVButtonAccessibility.h>
#include <ZVControls/ZVFocusRing.h>

#include "UIControls/PlatformHelpers.h"

namespace orvo {

namespace {

// The cast decides, not the class name, so subclasses match as well; a null answer leaves the
// object to other factories.
QAccessibleInterface* toggleFactory(const QString&, QObject* object) {
    if (auto* w = qobject_cast<HVNOnOffToggleButton*>(object)) {
        // Looks like a push button: it stays one for readers.
        return zvcontrols::makeButtonAccessible(w, zvcontrols::ButtonRole::PushButton);
    }
    return nullptr;
}

}  // namespace

HVNOnOffToggleButton::HVNOnOffToggleButton(QWidget* parent) : QPushButton(parent) {
    // After the shared one: this class's own factory is asked first.
    zvcontrols::installButtonAccessibility();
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
    // Keeps the style from adding its own focus mark to the ring drawn below.
    option.state &= ~QStyle::State_HasFocus;
    option.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    zvcontrols::drawFocusRing(painter, *this, shape);
}

// Disconnecting first keeps a second call from leaving two actions per click; a null target or
// empty action leaves none connected. Qt flips the state before emitting clicked, so the action
// reads the new isOn().
void HVNOnOffToggleButton::setTarget(QObject* target, std::function<void()> action) {
    disconnect(action_);
    if (target && action) {
        action_ = connect(this, &QAbstractButton::clicked, target,
                          [action = std::move(action)] { action(); });
    }
}

}  // namespace orvo
