// The keypad: keys and typed characters become tone numbers in order, the
// close key only asks to hide, the popup toggles and is reused and stays
// within its window, the key colours at scale 1 and 2, and the keys'
// accessible names.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Call/KeypadCoordinator.h"
#include "CapturedLog.h"
#include "EnglishCatalog.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

// Tones; -1 for a hide request. Hides the popup as the call screen does.
struct Tones final : KeypadCoordinatorDelegate {
    void didSelectDTMFDigit(int digit) override { heard.push_back(digit); }
    void didHideKeypad() override {
        heard.push_back(-1);
        if (keypad) {
            keypad->hide();
        }
    }
    KeypadCoordinator* keypad = nullptr;
    std::vector<int> heard;
};

struct Keypad {
    Keypad() {
        tones->keypad = &coordinator;
        coordinator.setDelegate(tones);
        anchor.resize(40, 40);
        anchor.show();
    }
    KeypadCoordinator coordinator;
    std::shared_ptr<Tones> tones = std::make_shared<Tones>();
    QWidget anchor;
};

TEST(KeypadCoordinator, KeysSendTheirTonesInOrderAndCloseOnlyAsksToHide) {
    const test::EnglishCatalog english;
    Keypad k;
    k.coordinator.toggle(&k.anchor);
    ASSERT_TRUE(k.coordinator.isShown());
    KeypadViewController* view = k.coordinator.keypadController();
    const test::CapturedLog log;
    for (const int tag : {1, 2, kKeypadHashTag, kKeypadAsteriskTag, 0, 9, 5}) {
        QTest::mouseClick(view->keyButton(tag), Qt::LeftButton);
    }
    EXPECT_EQ(k.tones->heard, (std::vector<int>{1, 2, 11, 10, 0, 9, 5}));
    // The log never holds the digits: they may be a PIN.
    EXPECT_EQ(log.count("digit entered"), 7);
    EXPECT_EQ(log.count("digit:"), 0);
    // Seven different keys, one line repeated: no key shows in it.
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 1u);
    QTest::mouseClick(view->keyButton(kKeypadCloseTag), Qt::LeftButton);
    EXPECT_EQ(k.tones->heard.back(), -1);
    EXPECT_EQ(k.tones->heard.size(), 8u);
    EXPECT_FALSE(k.coordinator.isShown());
}

TEST(KeypadCoordinator, TypedCharactersAndFocusedKeysSendTones) {
    Keypad k;
    k.coordinator.toggle(&k.anchor);
    // Its window takes the keyboard once the platform has activated it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(k.coordinator.keypadPopover()));
    KeypadViewController* view = k.coordinator.keypadController();
    QTest::keyClicks(view, QStringLiteral("12#*0a"));
    EXPECT_EQ(k.tones->heard, (std::vector<int>{1, 2, 11, 10, 0}));
    k.tones->heard.clear();
    // A held key sends its tone once, not once per repeat.
    for (const bool repeat : {false, true, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"), repeat);
        QApplication::sendEvent(view, &press);
    }
    QTest::keyRelease(view, Qt::Key_3);
    EXPECT_EQ(k.tones->heard, (std::vector<int>{3}));
    k.tones->heard.clear();
    // Focus starts on 1; Tab walks the rows; Space and Return press.
    view->keyButton(1)->setFocus();
    QTest::keyClick(view->keyButton(1), Qt::Key_Tab);
    ASSERT_TRUE(view->keyButton(2)->hasFocus());
    QTest::keyClick(view->keyButton(2), Qt::Key_Space);
    QTest::keyClick(view->keyButton(2), Qt::Key_Return);
    EXPECT_EQ(k.tones->heard, (std::vector<int>{2, 2}));
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(k.tones->heard.back(), -1);
    EXPECT_FALSE(k.coordinator.isShown());
}

TEST(KeypadViewModel, PassesTagsUpToFifteen) {
    struct Heard final : KeypadViewModelCoordinatorDelegate {
        void didSelectDTMFDigit(int digit) override { tones.push_back(digit); }
        void didHideKeypad() override { tones.push_back(-1); }
        std::vector<int> tones;
    } heard;
    KeypadViewModel model;
    model.setCoordinatorDelegate(&heard);
    for (const int tag : {0, 11, 12, 15, 16, -1, 100}) {
        model.didPressButtonWithTag(tag);
    }
    model.didPressCloseButton();
    EXPECT_EQ(heard.tones, (std::vector<int>{0, 11, 12, 15, -1}));
}

TEST(KeypadCoordinator, ToggleReusesOneControllerAndHideBeforeShowingDoesNothing) {
    Keypad k;
    k.coordinator.hide();
    EXPECT_FALSE(k.coordinator.isShown());
    EXPECT_EQ(k.coordinator.keypadPopover(), nullptr);
    KeypadViewController* view = k.coordinator.keypadController();
    k.coordinator.toggle(&k.anchor);
    QWidget* popover = k.coordinator.keypadPopover();
    EXPECT_TRUE(k.coordinator.isShown());
    k.coordinator.toggle(&k.anchor);
    EXPECT_FALSE(k.coordinator.isShown());
    k.coordinator.toggle(&k.anchor);
    EXPECT_TRUE(k.coordinator.isShown());
    EXPECT_EQ(k.coordinator.keypadController(), view);
    EXPECT_EQ(k.coordinator.keypadPopover(), popover);
    EXPECT_TRUE(k.tones->heard.empty());
    // Under the anchor.
    EXPECT_GE(popover->geometry().top(), k.anchor.mapToGlobal(QPoint(0, 40)).y());
    // A click elsewhere closes it and tells nobody.
    QTest::mouseClick(popover, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_FALSE(k.coordinator.isShown());
    EXPECT_TRUE(k.tones->heard.empty());
}

// Screen readers start from the application's windows: the shown keypad is
// one of them, and its keys are found by name inside it.
TEST(KeypadCoordinator, AShownKeypadIsAWindowScreenReadersFindWithItsKeys) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Keypad k;
    k.coordinator.toggle(&k.anchor);
    ASSERT_TRUE(k.coordinator.isShown());
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(application, nullptr);
    QAccessibleInterface* popup = nullptr;
    for (int i = 0; i < application->childCount() && !popup; ++i) {
        QAccessibleInterface* window = application->child(i);
        if (window && window->object() == k.coordinator.keypadPopover()) {
            popup = window;
        }
    }
    ASSERT_NE(popup, nullptr) << application->childCount() << " windows";
    // Depth first through the popup: each key by its name.
    std::vector<QAccessibleInterface*> stack{popup};
    std::set<QString> names;
    while (!stack.empty()) {
        QAccessibleInterface* node = stack.back();
        stack.pop_back();
        if (node->role() == QAccessible::Button) {
            names.insert(node->text(QAccessible::Name));
        }
        for (int i = 0; i < node->childCount(); ++i) {
            if (QAccessibleInterface* child = node->child(i)) {
                stack.push_back(child);
            }
        }
    }
    KeypadViewController* view = k.coordinator.keypadController();
    for (int tag = 0; tag <= kKeypadCloseTag; ++tag) {
        const QString name =
            QAccessible::queryAccessibleInterface(view->keyButton(tag))->text(QAccessible::Name);
        EXPECT_EQ(names.count(name), 1u) << name.toStdString();
    }
}

// A click outside the keypad closes it and still does what it was meant to;
// a click on its own button closes it for good.
TEST(KeypadCoordinator, AClickElsewhereClosesItAndReachesItsTarget) {
    QWidget window;
    auto* anchor = new QPushButton(QStringLiteral("Keypad"), &window);
    auto* other = new QPushButton(QStringLiteral("Other"), &window);
    anchor->setGeometry(0, 0, 80, 30);
    other->setGeometry(100, 0, 80, 30);
    window.resize(400, 300);
    window.show();
    KeypadCoordinator coordinator;
    QObject::connect(anchor, &QPushButton::clicked, &coordinator,
                     [&] { coordinator.toggle(anchor); });
    int others = 0;
    QObject::connect(other, &QPushButton::clicked, [&] { ++others; });
    QTest::mouseClick(anchor, Qt::LeftButton);
    ASSERT_TRUE(coordinator.isShown());
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_FALSE(coordinator.isShown());
    EXPECT_EQ(others, 1);
    QTest::mouseClick(anchor, Qt::LeftButton);
    ASSERT_TRUE(coordinator.isShown());
    // Inside it, a key's click keeps it open.
    QTest::mouseClick(coordinator.keypadController()->keyButton(5), Qt::LeftButton);
    EXPECT_TRUE(coordinator.isShown());
    QTest::mouseClick(anchor, Qt::LeftButton);
    EXPECT_FALSE(coordinator.isShown());
    // Clicks once it has gone change nothing of it.
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_FALSE(coordinator.isShown());
    EXPECT_EQ(others, 2);
}

// The popup opens below its anchor when it fits in the anchor's window, else
// above it, centred on the anchor and kept within the window.
TEST(KeypadCoordinator, PopupStaysWithinTheWindow) {
    struct Row {
        const char* name;
        QPoint anchor;  // in the window
        bool below;
        bool atRightEdge;
    };
    const Row rows[] = {{"bottom bar", {330, 480}, false, false},
                        {"top", {330, 10}, true, false},
                        {"bottom right corner", {650, 480}, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Keypad k;
        QWidget window;
        const QRect frame(40, 30, 700, 530);
        window.setGeometry(frame);
        QWidget button(&window);
        button.setGeometry(QRect(row.anchor, QSize(40, 40)));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        k.coordinator.toggle(&button);
        ASSERT_TRUE(k.coordinator.isShown());
        const QRect popup = k.coordinator.keypadPopover()->geometry();
        const QRect place(button.mapToGlobal(QPoint(0, 0)), button.size());
        ASSERT_TRUE(window.screen()->availableGeometry().contains(frame));
        // Room on the row's side only.
        ASSERT_LT(popup.height() + 40, frame.height() - 40 - 10);
        EXPECT_TRUE(window.geometry().contains(popup))
            << popup.x() << "," << popup.y() << " " << popup.width() << "x" << popup.height();
        if (row.below) {
            EXPECT_EQ(popup.top(), place.bottom() + 1);
        } else {
            EXPECT_EQ(popup.bottom(), place.top() - 1);
        }
        if (row.atRightEdge) {
            EXPECT_EQ(popup.right(), window.geometry().right());
        } else {
            EXPECT_LE(std::abs(popup.center().x() - place.center().x()), 1);
        }
    }
}

// A popup larger than the window is kept on the screen instead; one with no
// room either side is pushed inside.
TEST(KeypadCoordinator, PopupPositionOutsideASmallWindow) {
    struct Row {
        const char* name;
        QRect anchor, window;
        QPoint at;
    };
    const QRect screen(0, 0, 800, 600);
    const QSize size(200, 300);
    const Row rows[] = {
        {"small window, room below", {300, 100, 40, 40}, {250, 50, 150, 150}, {220, 140}},
        {"small window at the bottom", {300, 500, 40, 40}, {250, 450, 150, 150}, {220, 200}},
        {"no room either side", {300, 250, 40, 100}, {0, 0, 800, 600}, {220, 300}},
        {"at the screen's left", {0, 100, 40, 40}, {0, 0, 800, 600}, {0, 140}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(KeypadCoordinator::popupPosition(row.anchor, size, row.window, screen), row.at)
            << row.name;
    }
}

TEST(KeypadViewController, KeyColoursAtBothScalesInADarkApplication) {
    Keypad k;
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    QApplication::setPalette(dark);
    KeypadViewController* view = k.coordinator.keypadController();
    view->resize(view->sizeHint());
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage whole = zvcontrols::test::renderAt(*view, dpr, Qt::black);
        EXPECT_TRUE(zvcontrols::test::regionIs(whole, QRectF(0, 0, 8, 8), Qt::white)) << dpr;
        EXPECT_TRUE(zvcontrols::test::textContrasts(whole, QRectF(view->keyButton(5)->geometry()),
                                                    Qt::white))
            << dpr;
    }
    HVNFlatButton* key = view->keyButton(5);
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QRectF centre(key->width() / 2.0 - 8, key->height() / 2.0 + 10, 16, 6);
        key->setState(0);
        QImage normal = zvcontrols::test::renderAt(*key, dpr);
        EXPECT_TRUE(zvcontrols::test::regionIs(normal, centre, Qt::white));
        EXPECT_TRUE(
            zvcontrols::test::borderMidpointsAre(normal, QRectF(key->rect()), 1, blueGrayColor()));
        key->setState(1);
        QImage pressed = zvcontrols::test::renderAt(*key, dpr);
        EXPECT_TRUE(zvcontrols::test::regionIs(pressed, centre, waterBlueColor()));
        // Round: the corner shows what lies behind.
        EXPECT_TRUE(zvcontrols::test::regionIs(pressed, QRectF(0, 0, 6, 6), Qt::white));
    }
    key->setState(0);
    QApplication::setPalette(before);
}

TEST(KeypadViewController, EveryKeyHasAnAccessibleNameAndTheCaptionIsText) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    KeypadCoordinator coordinator;
    KeypadViewController* view = coordinator.keypadController();
    EXPECT_FALSE(view->titleLabel()->text().contains(u'_'));
    for (int tag = 0; tag <= kKeypadCloseTag; ++tag) {
        SCOPED_TRACE(tag);
        QAccessibleInterface* key = QAccessible::queryAccessibleInterface(view->keyButton(tag));
        ASSERT_NE(key, nullptr);
        const QString name = key->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(name.contains(u'_')) << name.toStdString();
        EXPECT_EQ(view->keyButton(tag)->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->keyButton(7))->text(QAccessible::Name),
              QStringLiteral("7"));
}

}  // namespace
}  // namespace orvo
