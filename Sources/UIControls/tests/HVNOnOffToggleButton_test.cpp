// The on/off toggle: state and image per click, key and code, its action
// once per click while the target lives, and its accessible toggle.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>
#include <memory>

#include "UIControls/HVNOnOffToggleButton.h"

namespace {

using namespace orvo;

TEST(HVNOnOffToggleButtonTest, ClicksFlipTheStateAndImage) {
    QWidget window;
    HVNOnOffToggleButton toggle(&window);
    toggle.resize(40, 24);
    int actions = 0;
    auto target = std::make_unique<QObject>();
    toggle.setTarget(target.get(), [&] { ++actions; });
    EXPECT_FALSE(toggle.isOn());
    EXPECT_EQ(toggle.shownImageName(), QStringLiteral("switch_off_icon"));
    toggle.setIsOn(true);
    EXPECT_EQ(toggle.shownImageName(), QStringLiteral("switch_on_icon"));
    EXPECT_EQ(actions, 0);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle.isOn());
    ASSERT_TRUE(zvcontrols::test::focus(toggle));
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle.isOn());
    EXPECT_EQ(actions, 2);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->state().checkable);
    EXPECT_TRUE(iface->state().checked);
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return actions == 3; }));
    EXPECT_FALSE(toggle.isOn());
    // The target gone: no action.
    target.reset();
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(actions, 3);
    EXPECT_TRUE(toggle.isOn());
}

}  // namespace
