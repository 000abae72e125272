/*
 * Describes buttons to assistive technology and carries out the actions it requests. A factory
 * wraps each QAbstractButton it is handed in a ButtonAccessible, which reads role, name and state
 * from the live button on every query. Actions are not run inside the request: doAction() queues
 * them on the button, and they run later from its event loop if it is still enabled.
 */
#include "ZVControls/ZVButtonAccessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace zvcontrols {

namespace {

// The text without its mnemonic marks ("&&" stays one "&").
QString withoutMnemonic(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            // Steps past the mark and keeps whatever follows: "Save && E&xit" becomes "Save &
            // Exit". A lone mark at the end is dropped.
            if (++i == text.size()) {
                break;
            }
        }
        plain += text[i];
    }
    return plain;
}

// Qt's own buttons draw "&" as a mnemonic mark; buttons that paint
// themselves draw it as it is.
bool drawsMnemonic(const QAbstractButton* button) {
    // Compares the exact class, since a subclass may paint its own text; qobject_cast would accept
    // subclasses as well.
    const QMetaObject* type = button->metaObject();
    return type == &QPushButton::staticMetaObject || type == &QToolButton::staticMetaObject ||
           type == &QCheckBox::staticMetaObject || type == &QRadioButton::staticMetaObject;
}

// A button with a menu shows it on Press.
bool opensMenu(const QAbstractButton* button) {
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        return push->menu() != nullptr;
    }
    if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
        // With DelayedPopup a plain click still triggers the button and the menu needs a long
        // press, so it does not count as opening a menu.
        return tool->menu() != nullptr && tool->popupMode() != QToolButton::DelayedPopup;
    }
    return false;
}

// QToolButton::showMenu() returns only once the menu closes; run from the queue, it does not hold
// up doAction().
void showMenu(QAbstractButton* button) {
    if (auto* push = qobject_cast<QPushButton*>(button)) {
        push->showMenu();
    } else if (auto* tool = qobject_cast<QToolButton*>(button)) {
        tool->showMenu();
    }
}

// An on/off button is a check box (a radio button when exclusive); Press
// and Toggle both click it.
class ButtonAccessible final : public QAccessibleWidget {
public:
    ButtonAccessible(QAbstractButton* button, ButtonRole role)
        : QAccessibleWidget(button, QAccessible::Button), role_(role) {}
    // A fixed PushButton role overrides everything. Otherwise a menu is tested before
    // checkability, so a checkable button with a menu is reported as a menu button.
    QAccessible::Role role() const override {
        if (role_ == ButtonRole::PushButton) {
            return QAccessible::Button;
        }
        if (opensMenu(button())) {
            return QAccessible::ButtonMenu;
        }
        if (button()->isCheckable()) {
            return button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        }
        return QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        // A name the base class finds, such as an accessible name set on the widget, wins over the
        // button's text.
        if (t != QAccessible::Name || !own.isEmpty()) {
            return own;
        }
        return drawsMnemonic(button()) ? withoutMnemonic(button()->text()) : button()->text();
    }
    // The fixed role is not consulted here: a checkable button reports its checked state even when
    // its role says push button.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        s.hasPopup = opensMenu(button());
        if (const auto* push = qobject_cast<const QPushButton*>(button())) {
            s.defaultButton = push->isDefault();
        }
        return s;
    }
    // A disabled button offers just the base class's actions, matching doAction(), which ignores
    // the button's own actions then.
    QStringList actionNames() const override {
        QStringList names;
        if (button()->isEnabled()) {
            if (opensMenu(button())) {
                names << QAccessibleActionInterface::showMenuAction();
            }
            names << QAccessibleActionInterface::pressAction();
            if (button()->isCheckable()) {
                names << QAccessibleActionInterface::toggleAction();
            }
        }
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        const bool press = name == QAccessibleActionInterface::pressAction();
        if (press || name == QAccessibleActionInterface::showMenuAction() ||
            name == QAccessibleActionInterface::toggleAction()) {
            if (!button()->isEnabled()) {
                return;
            }
            QAbstractButton* target = button();
            const bool toggle = name == QAccessibleActionInterface::toggleAction();
            // The lambda holds the button, not this interface, which may be gone when it runs.
            // Whether there is a menu is decided at that time: press and show-menu open it, toggle
            // clicks regardless, and without a menu all three click.
            queueAccessibleAction(target, [target, toggle] {
                if (opensMenu(target) && !toggle) {
                    showMenu(target);
                } else {
                    target->click();
                }
            });
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    ButtonRole role_;
};

// Returning null for other objects lets Qt go on to other factories. Qt takes ownership of the
// interface returned.
QAccessibleInterface* buttonFactory(const QString&, QObject* object) {
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        return new ButtonAccessible(button, ButtonRole::FromButton);
    }
    return nullptr;
}

}  // namespace

QAccessibleInterface* makeButtonAccessible(QAbstractButton* button, ButtonRole role) {
    return new ButtonAccessible(button, role);
}

// The widget must be alive when this is called, and the action runs on its thread.
void queueAccessibleAction(QWidget* widget, std::function<void()> action) {
    // Queued on the widget: its deletion removes the call.
    QMetaObject::invokeMethod(
        widget,
        [widget, action = std::move(action)] {
            // Tested on delivery because the widget may have been disabled since the request.
            if (widget->isEnabled()) {
                action();
            }
        },
        Qt::QueuedConnection);
}

void installButtonAccessibility() {
    // The static's initialiser runs once per process, so every button constructor can call this.
    static const bool installed = [] {
        QAccessible::installFactory(buttonFactory);
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace zvcontrols
