// The two-colour slider: its colours by enabled state, the bar's split and
// the knob by value, painted at scale 1 and 2, and arrows as user changes.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QSignalSpy>
#include <QTest>

#include "UIControls/HVNSlider.h"
#include "UIControls/Utilities.h"

namespace {

using namespace orvo;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;

// Checks the slider's colours as properties, then as painted pixels, then its value under arrow
// keys. The paint test samples three places along the bar and the middle of the knob, over a black
// background that shows through where no bar is drawn. The knob's circle comes from the same cell
// function whose geometry the first test fixes.
const QColor kLightGray(0xAA, 0xAA, 0xAA);

TEST(HVNSliderTest, ColoursFollowTheEnabledState) {
    HVNSlider slider;
    EXPECT_EQ(slider.beforeKnobColor(), blueButtonColor());
    EXPECT_EQ(slider.afterKnobColor(), lightLightGrayColor());
    EXPECT_EQ(slider.sliderCell().knobFillColor(), QColor(Qt::white));
    slider.setBeforeKnobColor(Qt::red);
    slider.setAfterKnobColor(Qt::green);
    // A change of enabled state resets both colours, so custom ones do not survive it: red and
    // green give way to the greys here, and the red set while disabled gives way to the default
    // blue on enabling.
    slider.setEnabled(false);
    EXPECT_EQ(slider.beforeKnobColor(), kLightGray);
    EXPECT_EQ(slider.afterKnobColor(), lightLightGrayColor());
    slider.setBeforeKnobColor(Qt::red);
    slider.setEnabled(true);
    EXPECT_EQ(slider.beforeKnobColor(), blueButtonColor());
    // The circle is 11 wide and centred in the rectangle given: (20 - 11) / 2 = 4.5, and in the
    // second case 30 + (24 - 11) / 2 = 36.5.
    EXPECT_EQ(HVNSliderCell::knobCircle(QRectF(0, 0, 20, 20)), QRectF(4.5, 4.5, 11, 11));
    EXPECT_EQ(HVNSliderCell::knobCircle(QRectF(30, 2, 24, 16)), QRectF(36.5, 4.5, 11, 11));
}

TEST(HVNSliderTest, BarSplitAndKnobPainted) {
    const QColor before = blueButtonColor(), after = lightLightGrayColor();
    struct Case {
        int minimum, maximum, value;
        bool enabled;
        double inset;
        // Bar regions at x 0, 30 and 70 (20 wide); invalid: not checked.
        QColor edge, left, right;
    };
    const Case cases[] = {
        {0, 100, 50, true, 0, before, before, after},
        {0, 100, 100, true, 0, before, before, before},
        {0, 100, 0, true, 0, after, after, after},
        // No span: all after the knob.
        {50, 50, 50, true, 0, after, after, after},
        {0, 100, 100, false, 0, kLightGray, kLightGray, kLightGray},
        // Inset 30: the bar from 30 to 90, split at 60.
        {0, 100, 50, true, 30, Qt::black, before, after},
    };
    for (const Case& c : cases) {
        HVNSlider slider;
        slider.resize(120, 20);
        // The range must come before the value, because Qt clamps a value to the current range.
        // The default maximum is 99, so a value of 100 set first would end up as 99.
        slider.setRange(c.minimum, c.maximum);
        slider.setValue(c.value);
        slider.setEnabled(c.enabled);
        slider.sliderCell().setInternalAreaInset(c.inset);
        const QRectF knob = HVNSliderCell::knobCircle(slider.knobRect());
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = renderAt(slider, dpr, Qt::black);
            const auto at = [&](double x) { return QRectF(x, 7, 20, 6); };
            for (const auto& [x, colour] :
                 {std::pair{0.0, c.edge}, std::pair{30.0, c.left}, std::pair{70.0, c.right}}) {
                // A sample that touches the knob would mix its white with the bar's colour, so it
                // is skipped; which samples count therefore depends on the value.
                if (!at(x).intersects(knob)) {
                    EXPECT_TRUE(regionIs(image, at(x), colour)) << c.value << " x " << x;
                }
            }
            // Taking 2 off each side leaves a 7 x 7 square whose corners are about 4.95 from the
            // centre, inside the circle's radius of 5.5.
            EXPECT_TRUE(regionIs(image, knob.adjusted(2, 2, -2, -2), Qt::white)) << c.value;
        }
    }
}

TEST(HVNSliderTest, ArrowsChangeTheValue) {
    QWidget window;
    HVNSlider slider(&window);
    slider.resize(120, 20);
    slider.setRange(0, 10);
    slider.setValue(5);
    // The spy is attached after the starting value is set, so it counts only the keys' changes: 5
    // to 6, 5 and 4.
    QSignalSpy changes(&slider, &QSlider::valueChanged);
    ASSERT_TRUE(zvcontrols::test::focus(slider));
    QTest::keyClick(&slider, Qt::Key_Right);
    QTest::keyClick(&slider, Qt::Key_Left);
    QTest::keyClick(&slider, Qt::Key_Left);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(slider.value(), 4);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Slider);
    ASSERT_NE(iface->valueInterface(), nullptr);
    EXPECT_EQ(iface->valueInterface()->currentValue().toInt(), 4);
}

}  // namespace
