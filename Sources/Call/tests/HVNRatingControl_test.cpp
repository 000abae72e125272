/*
 * Exercises the rating control through its setters, rendered images, simulated mouse and key input
 * and its accessibility interface. Apart from the check of the defaults, the tests start from
 * stars(), whose geometry puts the five stars at x = 10, 37, 64, 91 and 118; the click positions
 * and painted regions are derived from those numbers. Input counts only after setEditable(true).
 * Changes are reported either to a Recorder set as delegate or to a callback, and the tests
 * compare the full list of reports, so a missing or repeated one shows.
 */
#include "Call/HVNRatingControl.h"

#include <gtest/gtest.h>

#include <PixelRules.h>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QTest>

#include <memory>
#include <vector>

#include "EnglishCatalog.h"

namespace orvo {
namespace {

using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;
using zvcontrols::test::solidImage;

// Three distinct opaque colours, so that a region's colour alone tells a plain star, a highlighted
// one and the background apart.
const QColor kNormal(0x80, 0x80, 0x80);
const QColor kHighlighted(0xFF, 0xCC, 0x00);
const QColor kBackground(0x2C, 0x33, 0x42);

// Keeps each reported rating in order. The test must hold the shared pointer while the control may
// report to it.
class Recorder final : public HVNRatingControlDelegate {
public:
    void ratingControlSelectionDidChange(HVNRatingControl&, float rating) override {
        told.push_back(rating);
    }
    std::vector<float> told;
};

// Five 20-point stars in a control `width` wide and 30 high.
std::unique_ptr<HVNRatingControl> stars(int width = 150) {
    auto control = std::make_unique<HVNRatingControl>();
    control->resize(width, 30);
    // Solid squares fill their whole 20 by 20 box, so the painted regions can be checked right up
    // to the star's edges.
    control->setStarNormalImage(solidImage({20, 20}, kNormal));
    control->setStarHighlightedImage(solidImage({20, 20}, kHighlighted));
    control->setBackgroundColor(kBackground);
    return control;
}

// 15 is the middle of the 30-high control, inside the stars, which span y = 5 to 25.
void click(HVNRatingControl& control, double x) {
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(static_cast<int>(x), 15));
}

TEST(HVNRatingControl, Defaults) {
    HVNRatingControl control;
    EXPECT_EQ(control.maxRating(), 5);
    EXPECT_EQ(control.rating(), 0);
    EXPECT_EQ(control.horizontalMargin(), 10);
    EXPECT_EQ(control.displayMode(), HVNRatingDisplayModeFull);
    EXPECT_FLOAT_EQ(control.halfStarThreshold(), 0.6f);
    EXPECT_EQ(control.backgroundColor().alpha(), 0);
    EXPECT_TRUE(control.backgroundImage().isNull());
    EXPECT_FALSE(control.isEditable());
    EXPECT_EQ(control.focusPolicy(), Qt::NoFocus);
}

TEST(HVNRatingControl, StarPositions) {
    struct Case {
        int width;
        int count;
        std::vector<double> x;
    };
    // With a margin of 10 on each side, the gap at width 150 is (150 - 20 - 100) / 4 = 7, so stars
    // are 27 apart. At 100 the same sum gives -5, which must become 0. A single star has no gaps
    // to divide by and sits at the margin. Vertically, (30 - 20) / 2 = 5.
    const Case cases[] = {
        {150, 5, {10, 37, 64, 91, 118}},
        // The stars do not fit: they touch and overflow to the right.
        {100, 5, {10, 30, 50, 70, 90}},
        {150, 1, {10}},
        // trunc((151 - 20 - 100) / 4) = 7, as at 150.
        {151, 5, {10, 37, 64, 91, 118}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto control = stars(c.width);
        control->setMaxRating(c.count);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(control->pointOfStarAtPosition(i, true), QPointF(c.x[i], 5));
            EXPECT_EQ(control->pointOfStarAtPosition(i, false), QPointF(c.x[i], 5));
        }
    }
}

TEST(HVNRatingControl, PaintsStarsByRatingAndMode) {
    struct Case {
        int mode;
        float rating;
        // How far into the third star (at 64) the highlight reaches.
        double third;
    };
    // Full mode lights any started star, so 2.3 covers all 20 points of the third. Half mode
    // compares the fraction with the 0.6 threshold: 0.3 lights 10 points, 0.7 all 20. Exact mode
    // scales it, 0.3 * 20 = 6. A rating of 2.0 leaves the third star unlit.
    const Case cases[] = {
        {HVNRatingDisplayModeFull, 2.3f, 20},  {HVNRatingDisplayModeHalf, 2.3f, 10},
        {HVNRatingDisplayModeHalf, 2.7f, 20},  {HVNRatingDisplayModeExact, 2.3f, 6},
        {HVNRatingDisplayModeExact, 2.5f, 10}, {HVNRatingDisplayModeFull, 2.0f, 0},
    };
    const double x[] = {10, 37, 64, 91, 118};
    for (const qreal dpr : {1.0, 2.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << c.mode << ", rating " << c.rating << ", scale " << dpr);
            auto control = stars();
            control->setDisplayMode(c.mode);
            control->setRating(c.rating);
            const QImage image = renderAt(*control, dpr);
            EXPECT_TRUE(regionIs(image, {x[0], 5, 20, 20}, kHighlighted));
            EXPECT_TRUE(regionIs(image, {x[1], 5, 20, 20}, kHighlighted));
            // The two checks split the third star at the highlight's edge; each is skipped when
            // its part would have no width.
            if (c.third > 0) {
                EXPECT_TRUE(regionIs(image, {x[2], 5, c.third, 20}, kHighlighted));
            }
            if (c.third < 20) {
                EXPECT_TRUE(regionIs(image, {x[2] + c.third, 5, 20 - c.third, 20}, kNormal));
            }
            EXPECT_TRUE(regionIs(image, {x[3], 5, 20, 20}, kNormal));
            EXPECT_TRUE(regionIs(image, {x[4], 5, 20, 20}, kNormal));
            // Between the stars and around them, the background.
            EXPECT_TRUE(regionIs(image, {30, 0, 7, 30}, kBackground));
            EXPECT_TRUE(regionIs(image, {0, 0, 150, 5}, kBackground));
            EXPECT_TRUE(regionIs(image, {138, 0, 12, 30}, kBackground));
        }
    }
}

TEST(HVNRatingControl, BackgroundImageFillsTheBounds) {
    auto control = stars();
    const QColor picture(0x10, 0xA0, 0x40);
    // Far smaller than the control, so finding its colour in the gap at x = 30 shows that it was
    // made to cover the bounds. It also has to win over the background colour set by stars().
    control->setBackgroundImage(solidImage({3, 3}, picture));
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(*control, dpr);
        EXPECT_TRUE(regionIs(image, {30, 0, 7, 30}, picture));
        EXPECT_TRUE(regionIs(image, {10, 5, 20, 20}, kNormal));
    }
}

TEST(HVNRatingControl, PointsPickStars) {
    struct Case {
        int mode;
        double x;
        float stars;
    };
    // x = 10 is the first star's edge and still gives 0; 11 gives 1. x = 69 is 5 points into the
    // third star, a quarter of it: below the 0.6 threshold, so half mode gives 2.5, while full and
    // exact modes give 3. At 80 the fraction is 16 / 20 = 0.8, hence 3. Points past the last star
    // give 5.
    const Case cases[] = {
        {HVNRatingDisplayModeFull, 5, 0},      {HVNRatingDisplayModeFull, 10, 0},
        {HVNRatingDisplayModeFull, 11, 1},     {HVNRatingDisplayModeFull, 69, 3},
        {HVNRatingDisplayModeHalf, 69, 2.5f},  {HVNRatingDisplayModeHalf, 80, 3},
        {HVNRatingDisplayModeExact, 69, 3},    {HVNRatingDisplayModeFull, 200, 5},
        {HVNRatingDisplayModeHalf, 123, 4.5f}, {HVNRatingDisplayModeHalf, 140, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", x " << c.x);
        auto control = stars();
        control->setDisplayMode(c.mode);
        EXPECT_FLOAT_EQ(control->starsForPoint({c.x, 15}), c.stars);
    }
}

TEST(HVNRatingControl, ClickAndDragTellTheEndOfAChange) {
    auto control = stars();
    control->setEditable(true);
    auto recorder = std::make_shared<Recorder>();
    control->setDelegate(recorder);
    QTest::mousePress(control.get(), Qt::LeftButton, {}, QPoint(69, 15));
    EXPECT_EQ(control->rating(), 3);
    // x = 100 lies in the fourth star, which spans 91 to 111. The rating follows the pointer at
    // once, but the delegate hears nothing until the release and then gets only the final value,
    // not the 3 passed on the way.
    zvcontrols::test::moveTo(*control, QPoint(100, 15));
    EXPECT_EQ(control->rating(), 4);
    EXPECT_TRUE(recorder->told.empty());
    QTest::mouseRelease(control.get(), Qt::LeftButton, {}, QPoint(100, 15));
    EXPECT_EQ(recorder->told, std::vector<float>{4});
    EXPECT_EQ(control->rating(), 4);
}

TEST(HVNRatingControl, NotEditableIgnoresPointerAndKeys) {
    auto control = stars();
    auto recorder = std::make_shared<Recorder>();
    control->setDelegate(recorder);
    click(*control, 69);
    zvcontrols::test::moveTo(*control, QPoint(100, 15));
    // End would set the rating to 5 in an editable control, so a rating of 0 shows that the key
    // was ignored too.
    QTest::keyClick(control.get(), Qt::Key_End);
    EXPECT_EQ(control->rating(), 0);
    EXPECT_TRUE(recorder->told.empty());
}

TEST(HVNRatingControl, CallbackAndDelegateExcludeEachOther) {
    auto control = stars();
    control->setEditable(true);
    auto recorder = std::make_shared<Recorder>();
    std::vector<float> called;
    control->setDelegate(recorder);
    // Setting a callback drops the delegate, and setting a delegate drops the callback, so one
    // change is never reported twice. The test goes through both directions and clicks after each.
    control->setCallbackBlock([&](float rating) { called.push_back(rating); });
    EXPECT_EQ(control->delegate(), nullptr);
    click(*control, 69);
    EXPECT_EQ(called, std::vector<float>{3});
    EXPECT_TRUE(recorder->told.empty());
    control->setDelegate(recorder);
    EXPECT_FALSE(control->hasCallbackBlock());
    click(*control, 100);
    EXPECT_EQ(recorder->told, std::vector<float>{4});
    EXPECT_EQ(called.size(), 1u);
}

TEST(HVNRatingControl, Keys) {
    struct Case {
        int mode;
        float from;
        Qt::Key key;
        float to;
    };
    // Full and exact modes step to the next whole star, half mode to the next half. From a value
    // in between, the key moves to the nearest step in its direction: 2.3 goes to 3 or 2 in full
    // mode and to 2.5 in half mode. At 0 and 5 a further step changes nothing.
    const Case cases[] = {
        {HVNRatingDisplayModeFull, 0, Qt::Key_Right, 1},
        {HVNRatingDisplayModeFull, 2, Qt::Key_Up, 3},
        {HVNRatingDisplayModeFull, 2.3f, Qt::Key_Right, 3},
        {HVNRatingDisplayModeFull, 2.3f, Qt::Key_Left, 2},
        {HVNRatingDisplayModeFull, 3, Qt::Key_Down, 2},
        {HVNRatingDisplayModeFull, 5, Qt::Key_Right, 5},
        {HVNRatingDisplayModeFull, 0, Qt::Key_Left, 0},
        {HVNRatingDisplayModeFull, 3, Qt::Key_Home, 0},
        {HVNRatingDisplayModeFull, 1, Qt::Key_End, 5},
        {HVNRatingDisplayModeHalf, 2, Qt::Key_Right, 2.5f},
        {HVNRatingDisplayModeHalf, 2.5f, Qt::Key_Left, 2},
        {HVNRatingDisplayModeHalf, 2.3f, Qt::Key_Right, 2.5f},
        {HVNRatingDisplayModeExact, 2.3f, Qt::Key_Right, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << ", from " << c.from << ", key " << c.key);
        auto control = stars();
        control->setEditable(true);
        control->setDisplayMode(c.mode);
        control->setRating(c.from);
        // Attached after setRating(), so the list can hold only what the key caused.
        auto recorder = std::make_shared<Recorder>();
        control->setDelegate(recorder);
        QTest::keyClick(control.get(), c.key);
        EXPECT_FLOAT_EQ(control->rating(), c.to);
        // Only a change is told.
        EXPECT_EQ(recorder->told, c.from == c.to ? std::vector<float>{} : std::vector<float>{c.to});
    }
}

TEST(HVNRatingControl, TakesFocusWhenEditableAndShowsTheRing) {
    auto control = stars();
    control->setEditable(true);
    EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
    // The ring is painted only with the focus, so the test stops if the control could not get it.
    ASSERT_TRUE(zvcontrols::test::focus(*control));
    for (const qreal dpr : {1.0, 2.0}) {
        EXPECT_TRUE(zvcontrols::test::focusRingAt(renderAt(*control, dpr), 15, kBackground));
    }
}

TEST(HVNRatingControl, AccessibleAsASlider) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    auto control = stars();
    control->setEditable(true);
    control->setRating(2);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control.get());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Slider);
    EXPECT_EQ(iface->text(QAccessible::Name), "Rating");
    EXPECT_EQ(iface->text(QAccessible::Value), "2");
    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toFloat(), 0);
    EXPECT_EQ(value->maximumValue().toFloat(), 5);
    // The step offered to assistive tools matches the arrow keys in full mode, the default: one
    // whole star.
    EXPECT_EQ(value->minimumStepSize().toFloat(), 1);
    auto recorder = std::make_shared<Recorder>();
    control->setDelegate(recorder);
    // 9 is above the maximum and must be limited to 5. A value set through accessibility counts as
    // a user's change, so the delegate is told, and told the limited value.
    value->setCurrentValue(9);
    EXPECT_EQ(control->rating(), 5);
    EXPECT_EQ(recorder->told, std::vector<float>{5});
}

}  // namespace
}  // namespace orvo
