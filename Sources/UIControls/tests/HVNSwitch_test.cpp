// The application's switch: its geometry and default colours per state,
// painted at scale 1 and 2, user changes with one action each, code
// changes with none, and the binding messages in the application log.

#include <PixelRules.h>
#include <ZVControls/ZVColorUtilities.h>
#include <gtest/gtest.h>
#include <QAccessible>
#include <QTest>

#include "Core/Base/Log.h"
#include "UIControls/HVNSwitch.h"

namespace {

using orvo::HVNSwitch;
using namespace zvcontrols::test;

class Target : public QObject {
    Q_OBJECT

public:
    int actions = 0;
    Q_INVOKABLE void switched(QObject*) { ++actions; }
};

TEST(HVNSwitch, GeometryAndColoursPerState) {
    struct Row {
        bool on;
        QRectF knob;
        QColor border, fill;
    };
    const Row rows[] = {
        {false, QRectF(2, 2, 16, 16), QColor::fromRgbF(0.f, 0.f, 0.f, 0.2f),
         QColor(0xAA, 0xAA, 0xAA)},
        {true, QRectF(22, 2, 16, 16), QColor(0x0D, 0x80, 0xBF), QColor(0x0D, 0x80, 0xBF)},
    };
    for (const Row& row : rows) {
        // Built before the switch so that its slide runs on test time. The five steps of 100 ms
        // add up to 500 ms, after which the shown knob must have reached the rect for its state.
        ManualAnimationDriver driver;
        HVNSwitch control;
        control.resize(40, 20);
        control.setIsOn(row.on);
        for (int i = 0; i < 5; ++i) {
            driver.advanceBy(100);
        }
        EXPECT_EQ(control.rectForKnob(), row.knob);
        EXPECT_EQ(control.shownKnobRect(), row.knob);
        EXPECT_EQ(control.trackRect(), QRectF(0, 0, 40, 20));
        EXPECT_EQ(control.trackCornerRadius(), 10);
        EXPECT_EQ(control.trackBorderColor(), row.border);
        EXPECT_EQ(control.trackFillColor(), row.fill);
        // A strip of bare track that misses the knob. When on, x 4 to 20 ends before the knob at
        // 22; when off, x 20 to 36 starts after the knob's end at 18. y 4 to 16 stays clear of the
        // border.
        const QRectF beside = row.on ? QRectF(4, 4, 16, 12) : QRectF(20, 4, 16, 12);
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = renderAt(control, dpr);
            EXPECT_TRUE(regionIs(image, beside, row.fill)) << row.on;
            // The round knob fills 89 % of its square 2 device pixels in at
            // scale 2: there the square is taken 2 more in.
            const QRectF knob = dpr == 1 ? row.knob : row.knob.adjusted(1, 1, -1, -1);
            EXPECT_TRUE(regionIs(image, knob, Qt::white)) << row.on;
            // The off track's border: black at 20 % over the light grey.
            if (!row.on) {
                // pixelColor() takes device pixels, so the middle of the top edge is x 20 at scale
                // 1 and 40 at scale 2. Black at 20 % over 0xAA (170) gives 170 * 0.8 = 136 per
                // channel.
                EXPECT_EQ(image.pixelColor(QPoint(20 * dpr, 0)),
                          over(row.border, QColor(0xAA, 0xAA, 0xAA)));
            }
        }
    }
}

TEST(HVNSwitch, UserChangesSendOneActionCodeChangesNone) {
    ManualAnimationDriver driver;
    HVNSwitch control;
    control.resize(40, 20);
    Target target;
    control.setTarget(&target);
    control.setAction("switched");
    // Starts the switch on from code, so the click below has to turn it off and must bring the
    // first action.
    control.setIsOn(true);
    EXPECT_EQ(target.actions, 0);
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_FALSE(control.isOn());
    EXPECT_EQ(target.actions, 1);
    ASSERT_TRUE(focus(control));
    QTest::keyClick(&control, Qt::Key_Space);
    EXPECT_TRUE(control.isOn());
    // Space has turned it on for the second action, and Left now turns it off for the third. The
    // count below covers both keys.
    QTest::keyClick(&control, Qt::Key_Left);
    EXPECT_FALSE(control.isOn());
    EXPECT_EQ(target.actions, 3);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(iface, nullptr);
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // The accessible toggle need not have run when doAction() returns, so the event loop is kept
    // running until the fourth action arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.actions == 4; }));
    EXPECT_TRUE(control.isOn());
}

TEST(HVNSwitch, BindingMessagesGoToTheApplicationLog) {
    std::vector<std::pair<orvo::LogLevel, std::string>> lines;
    // The sink copies each line because a string_view doesn't own its text. It also holds a
    // reference to the local vector, so resetLogSink() has to run before any assertion can leave
    // the test.
    orvo::setLogSink([&](orvo::LogLevel level, std::string_view line) {
        lines.emplace_back(level, std::string(line));
    });
    HVNSwitch control;
    // Only the key path is set, with no observed object. The change by setIsOn() then has nowhere
    // to go and logs exactly one line; a second line from bind() would fail the size check.
    zvcontrols::ZVBindingInfo info;
    info.observedKeyPath = QByteArray("enabled");
    control.bindings().bind("checked", info);
    control.setIsOn(true);
    orvo::resetLogSink();
    ASSERT_EQ(lines.size(), 1u);
    // The level is Info although the text itself starts with "ERROR:".
    EXPECT_EQ(lines[0].first, orvo::LogLevel::Info);
    EXPECT_EQ(lines[0].second,
              "ERROR: NSObservedObjectKey was nil for binding \"checked\" in "
              "-[HVNSwitch propagateValue:forBinding:]");
}

TEST(HVNSwitch, DefaultColours) {
    EXPECT_EQ(HVNSwitch::switchDefaultTintOnColor(), QColor(0x0D, 0x80, 0xBF));
    EXPECT_EQ(HVNSwitch::switchDefaultInactiveBackgroundColor().alpha(), 77);
    HVNSwitch control;
    EXPECT_EQ(control.knobBackOnColor(), QColor::fromRgbF(0.f, 0.f, 1.f));
    EXPECT_EQ(control.disabledBackgroundColor().alpha(), 0);
}

}  // namespace

#include "HVNSwitch_test.moc"
