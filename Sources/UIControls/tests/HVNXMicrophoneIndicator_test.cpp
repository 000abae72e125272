// The microphone level: the bar's extent by enable state and volume, and
// its paint through the microphone shape at scale 1 and 2.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QAccessible>
#include <QAccessibleValueInterface>

#include "UIControls/HVNXMicrophoneIndicator.h"

namespace {

using namespace orvo;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;

TEST(HVNXMicrophoneIndicatorTest, VolumeWhileEnabledOnly) {
    struct Step {
        enum { Enable, Disable, Volume } action;
        double volume;
        double shownVolume, strokeEnd;
    };
    const Step steps[] = {
        {Step::Volume, 0.5, 0, 0},  {Step::Enable, 0, 0, 0},     {Step::Volume, 0.5, 0.5, 0.5},
        {Step::Disable, 0, 0.5, 0}, {Step::Volume, 0.9, 0.5, 0}, {Step::Enable, 0, 0.5, 0.5},
        {Step::Volume, 1, 1, 1},
    };
    HVNXMicrophoneIndicator mic;
    mic.resize(40, 64);
    EXPECT_FALSE(mic.isEnabled());
    for (const Step& s : steps) {
        if (s.action == Step::Volume) {
            mic.setVolume(s.volume);
        } else {
            mic.setEnable(s.action == Step::Enable);
        }
        EXPECT_EQ(mic.volume(), s.shownVolume) << &s - steps;
        EXPECT_EQ(mic.strokeEnd(), s.strokeEnd) << &s - steps;
    }
    // Half as wide as the view, from 31.25 % of the height above the bottom.
    EXPECT_EQ(mic.barRect(), QRectF(10, 0, 20, 44));
    mic.setVolume(0.25);
    EXPECT_EQ(mic.barRect(), QRectF(10, 33, 20, 11));
}

TEST(HVNXMicrophoneIndicatorTest, BarShowsThroughTheShape) {
    HVNXMicrophoneIndicator mic;
    mic.resize(40, 64);
    mic.setEnable(true);
    mic.setVolume(0.5);
    const QColor grey = HVNXMicrophoneIndicator::backgroundColor();
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(mic, dpr, Qt::black);
        // Lit lower half of the capsule, unlit upper half, outside the shape.
        EXPECT_TRUE(regionIs(image, QRectF(12, 26, 16, 14), Qt::white)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(12, 6, 16, 12), grey)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(0, 0, 8, 8), Qt::black)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(32, 0, 8, 20), Qt::black)) << dpr;
    }
    mic.setEnable(false);
    EXPECT_TRUE(regionIs(renderAt(mic, 1, Qt::black), QRectF(12, 26, 16, 14), grey));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&mic);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ProgressBar);
    ASSERT_NE(iface->valueInterface(), nullptr);
    EXPECT_EQ(iface->valueInterface()->currentValue().toDouble(), 0.5);
}

}  // namespace
