// Screen readers and buttons: for every kind of QAbstractButton, Press and
// (on an on/off button) Toggle do what a click does, clicked signal
// included; the role and name a reader is told follow the button.

#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>

#include "ZVControls/ZVBevelButton.h"
#include "ZVControls/ZVButtonAccessibility.h"
#include "ZVControls/ZVSwitchMacOS.h"

namespace {

using namespace zvcontrols;

struct Kind {
    const char* name;
    std::function<QAbstractButton*(QWidget*)> make;
    QAccessible::Role role;
    const char* readName;
};

QPushButton* onOffPushButton(QWidget* parent) {
    auto* b = new QPushButton(QStringLiteral("&Mute"), parent);
    b->setCheckable(true);
    return b;
}

QToolButton* onOffToolButton(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(QStringLiteral("Details"));
    b->setCheckable(true);
    return b;
}

ZVBevelButton* onOffBevel(QWidget* parent) {
    auto* b = new ZVBevelButton(parent);
    b->setText(QStringLiteral("Q&A"));
    b->setCheckable(true);
    return b;
}

const Kind kKinds[] = {
    {"on/off push button", onOffPushButton, QAccessible::CheckBox, "Mute"},
    {"check box", [](QWidget* p) { return new QCheckBox(QStringLiteral("Don't ask"), p); },
     QAccessible::CheckBox, "Don't ask"},
    {"radio button", [](QWidget* p) { return new QRadioButton(QStringLiteral("Left"), p); },
     QAccessible::RadioButton, "Left"},
    {"on/off tool button", onOffToolButton, QAccessible::CheckBox, "Details"},
    // Painted by itself: its "&" is drawn, and read, as it is.
    {"on/off bevel button", onOffBevel, QAccessible::CheckBox, "Q&A"},
    {"switch", [](QWidget* p) { return new ZVSwitchMacOS(p); }, QAccessible::CheckBox, ""},
    {"push button", [](QWidget* p) { return new QPushButton(QStringLiteral("&Send"), p); },
     QAccessible::Button, "Send"},
};

TEST(ZVButtonAccessibility, PressAndToggleOfEachButtonClickIt) {
    installButtonAccessibility();
    for (const Kind& kind : kKinds) {
        for (const QString& action : {QAccessibleActionInterface::pressAction(),
                                      QAccessibleActionInterface::toggleAction()}) {
            QWidget window;
            QAbstractButton* button = kind.make(&window);
            // A second radio keeps the first one's group from being alone.
            QRadioButton other(&window);
            other.setChecked(true);
            QSignalSpy clicks(button, &QAbstractButton::clicked);
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(iface, nullptr) << kind.name;
            EXPECT_EQ(iface->role(), kind.role) << kind.name;
            EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(kind.readName))
                << kind.name;
            const QStringList names = iface->actionInterface()->actionNames();
            const bool toggle = action == QAccessibleActionInterface::toggleAction();
            if (toggle && !button->isCheckable()) {
                EXPECT_FALSE(names.contains(action)) << kind.name;
                continue;
            }
            ASSERT_TRUE(names.contains(action)) << kind.name << " " << action.toStdString();
            const bool before = button->isChecked();
            iface->actionInterface()->doAction(action);
            // At once, and as a click: the signal, and the state it flips.
            EXPECT_EQ(clicks.count(), 1) << kind.name << " " << action.toStdString();
            EXPECT_EQ(button->isChecked(), button->isCheckable() && !before)
                << kind.name << " " << action.toStdString();
            EXPECT_EQ(iface->state().checked, button->isChecked()) << kind.name;
            // A disabled button does nothing and offers nothing.
            button->setEnabled(false);
            iface->actionInterface()->doAction(action);
            EXPECT_EQ(clicks.count(), 1) << kind.name;
            EXPECT_FALSE(iface->actionInterface()->actionNames().contains(action)) << kind.name;
        }
    }
}

TEST(ZVButtonAccessibility, APushButtonKeepsItsRoleThroughItsOwnFactory) {
    installButtonAccessibility();
    QWidget window;
    QPushButton button(QStringLiteral("Toggle"), &window);
    button.setCheckable(true);
    QAccessibleInterface* iface = makeButtonAccessible(&button, ButtonRole::PushButton);
    // The cache owns it from here and drops it with the button.
    QAccessible::registerAccessibleInterface(iface);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_TRUE(iface->state().checkable);
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(iface->state().checked);
}

}  // namespace
