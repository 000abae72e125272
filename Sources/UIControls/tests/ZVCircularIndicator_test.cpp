// The spinning ring: the animated values through a cycle, start and stop,
// and the two arcs' paint at scale 1 and 2 on the test clock.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QAccessible>
#include <chrono>
#include <cmath>
#include <numbers>

#include "Core/Base/AppClock.h"
#include "UIControls/ZVCircularIndicator.h"

namespace {

using namespace orvo;
using std::chrono::milliseconds;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;
using Frame = ZVCircularIndicator::Frame;

TEST(ZVCircularIndicatorTest, CycleValues) {
    constexpr double pi = std::numbers::pi;
    const double quarter = ZVCircularIndicator::frameAt(0.25, 1).strokeEnd;
    // Ease in and out: slow at the ends, symmetric.
    EXPECT_GT(quarter, 0);
    EXPECT_LT(quarter, 0.25);
    EXPECT_NEAR(ZVCircularIndicator::frameAt(0.75, 1).strokeEnd, 1 - quarter, 1e-6);
    struct Case {
        double t, duration;
        Frame expected;
    };
    const Case cases[] = {
        {0, 1, {0, 0, 0}},
        {0.5, 1, {0, 0.5, -pi / 2}},
        {0.75, 1, {0.5, 1 - quarter, -pi * (1 - quarter)}},
        {1.5, 2, {0.5, 1 - quarter, -pi * (1 - quarter)}},
        // Repeats forever.
        {3.5, 1, {0, 0.5, -pi / 2}},
        {0.5, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Frame f = ZVCircularIndicator::frameAt(c.t, c.duration);
        EXPECT_NEAR(f.strokeStart, c.expected.strokeStart, 1e-6) << c.t;
        EXPECT_NEAR(f.strokeEnd, c.expected.strokeEnd, 1e-6) << c.t;
        EXPECT_NEAR(f.rotation, c.expected.rotation, 1e-6) << c.t;
    }
}

TEST(ZVCircularIndicatorTest, StartStopAndPaint) {
    ManualAppClock clock;
    QWidget window;
    ZVCircularIndicator spinner(&window);
    spinner.setClock(&clock);
    spinner.resize(100, 100);
    spinner.setStrokeColor(Qt::red);
    spinner.setLineWidth(10);
    spinner.setAnimationDuration(1);
    spinner.hide();
    spinner.start();
    EXPECT_TRUE(spinner.isAnimating());
    EXPECT_FALSE(spinner.isHidden());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&spinner);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->state().busy);
    // Colour and width are taken when the shape is made.
    spinner.setStrokeColor(Qt::green);
    clock.advance(milliseconds(1500));
    // Half way: a quarter per arc, turned a quarter back: lower right and
    // upper left.
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(spinner, dpr);
        EXPECT_TRUE(regionIs(image, QRectF(78, 78, 8, 8), Qt::red)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(14, 14, 8, 8), Qt::red)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(78, 14, 8, 8), Qt::white)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(14, 78, 8, 8), Qt::white)) << dpr;
    }
    // A quarter into the next cycle each arc has grown by q of its half
    // ring and turned back as far: its middle is 270 q degrees
    // anticlockwise from nine o'clock, its copy opposite.
    clock.advance(milliseconds(750));
    const double q = ZVCircularIndicator::frameAt(0.25, 1).strokeEnd;
    const double angle = (180 + 270 * q) * std::numbers::pi / 180;
    const QPointF middle(50 + 45 * std::cos(angle), 50 - 45 * std::sin(angle));
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(spinner, dpr);
        EXPECT_TRUE(regionIs(image, QRectF(middle - QPointF(4, 4), QSizeF(8, 8)), Qt::red)) << dpr;
        EXPECT_TRUE(regionIs(
            image, QRectF(QPointF(100, 100) - middle - QPointF(4, 4), QSizeF(8, 8)), Qt::red))
            << dpr;
        // Where the arcs would be turned the other way.
        EXPECT_TRUE(regionIs(image, QRectF(2, 38, 8, 8), Qt::white)) << dpr;
    }
    // A new start replaces the running cycle.
    spinner.start();
    EXPECT_EQ(spinner.currentFrame().strokeEnd, 0);
    spinner.setHidesWhenStopped(false);
    spinner.stop();
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_FALSE(spinner.isHidden());
    EXPECT_FALSE(iface->state().busy);
    spinner.start();
    spinner.setHidesWhenStopped(true);
    spinner.stop();
    EXPECT_TRUE(spinner.isHidden());
}

}  // namespace
