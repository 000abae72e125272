// The on/off toggle: state and image per click, key and code, its action
// once per click while the target lives, and its accessible toggle.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>
#include <memory>

#include "UIControls/HVNOnOffToggleButton.h"
#include "UIControls/PlatformHelpers.h"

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

// The artwork: off a grey track with the knob at the left, on a blue track
// with the knob at the right (the 36 x 20 image centred in the button), and
// nothing around it in either state.
TEST(HVNOnOffToggleButtonTest, ArtworkShowsTheState) {
    struct Row {
        bool on;
        QRectF track, knob;
        QColor trackColour;
    };
    const Row rows[] = {
        {false, {40, 11, 8, 10}, {23, 12, 8, 8}, QColor(0xE4, 0xE6, 0xEA)},
        {true, {20, 11, 8, 10}, {39, 12, 8, 8}, QColor(0x15, 0x90, 0xD4)},
    };
    for (const char* name : {"switch_off_icon", "switch_on_icon"}) {
        EXPECT_FALSE(hvnImageNamed(QString::fromLatin1(name)).isNull()) << name;
    }
    for (const Row& row : rows) {
        HVNOnOffToggleButton toggle;
        toggle.resize(70, 32);
        toggle.setIsOn(row.on);
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = zvcontrols::test::renderAt(toggle, dpr);
            EXPECT_TRUE(zvcontrols::test::regionIs(image, row.track, row.trackColour))
                << row.on << " at " << dpr;
            EXPECT_TRUE(zvcontrols::test::regionIs(image, row.knob, Qt::white))
                << row.on << " at " << dpr;
            EXPECT_TRUE(zvcontrols::test::regionIs(image, {0, 0, 14, 32}, Qt::white))
                << row.on << " at " << dpr;
        }
    }
}

}  // namespace
