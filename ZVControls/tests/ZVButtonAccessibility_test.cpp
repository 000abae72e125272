// Screen readers and buttons: for every kind of QAbstractButton, Press and
// (on an on/off button) Toggle do what a click does, clicked signal
// included; the role and name a reader is told follow the button. A
// reader's request is answered before the press runs, for the buttons and
// the link.

#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QDesktopServices>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <ReaderAction.h>

#include "ZVControls/ZVBevelButton.h"
#include "ZVControls/ZVButtonAccessibility.h"
#include "ZVControls/ZVHyperlinkTextField.h"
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
            test::readerAction(iface, action);
            // As a click: the signal, and the state it flips.
            EXPECT_EQ(clicks.count(), 1) << kind.name << " " << action.toStdString();
            EXPECT_EQ(button->isChecked(), button->isCheckable() && !before)
                << kind.name << " " << action.toStdString();
            EXPECT_EQ(iface->state().checked, button->isChecked()) << kind.name;
            // A disabled button does nothing and offers nothing.
            button->setEnabled(false);
            test::readerAction(iface, action);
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
    test::readerAction(iface, QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(iface->state().checked);
}

// Opens https links while it lives.
class Opener : public QObject {
    Q_OBJECT

public:
    Opener(QObject* parent, std::function<void()> handler)
        : QObject(parent), handler_(std::move(handler)) {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~Opener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

public slots:
    void open(const QUrl&) {
        // A copy: the handler may delete the opener.
        const std::function<void()> handler = handler_;
        handler();
    }

private:
    std::function<void()> handler_;
};

TEST(ZVButtonAccessibility, AReaderIsAnsweredBeforeThePressRuns) {
    installButtonAccessibility();
    using Handler = std::function<void()>;
    const test::ReaderActionCase cases[] = {
        {"push button", QAccessibleActionInterface::pressAction(),
         [](QWidget* window, Handler handler) {
             auto* button = new QPushButton(QStringLiteral("Send"), window);
             QObject::connect(button, &QAbstractButton::clicked, handler);
             return button;
         }},
        {"on/off bevel button", QAccessibleActionInterface::toggleAction(),
         [](QWidget* window, Handler handler) {
             QAbstractButton* button = onOffBevel(window);
             QObject::connect(button, &QAbstractButton::clicked, handler);
             return button;
         }},
        {"push button with a menu", QAccessibleActionInterface::pressAction(),
         [](QWidget* window, Handler handler) {
             auto* button = new QPushButton(QStringLiteral("Share"), window);
             auto* menu = new QMenu(window);
             menu->addAction(QStringLiteral("Screen"));
             button->setMenu(menu);
             QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, handler] {
                 // From inside the menu's own loop.
                 QTimer::singleShot(0, menu, [menu, handler] {
                     menu->close();
                     handler();
                 });
             });
             return button;
         }},
        {"link", QAccessibleActionInterface::pressAction(),
         [](QWidget* window, Handler handler) {
             auto* field = new ZVHyperlinkTextField(window);
             field->setPlainText(QStringLiteral("Help"));
             field->setLinkString(QStringLiteral("https://help.example.org/"));
             new Opener(window, std::move(handler));
             return field;
         }},
    };
    for (const test::ReaderActionCase& c : cases) {
        test::expectAnsweredBeforeTheActionRuns(c);
    }
}

}  // namespace

#include "ZVButtonAccessibility_test.moc"
