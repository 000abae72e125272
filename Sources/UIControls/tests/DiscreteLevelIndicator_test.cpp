// The discrete level indicator: layout, mark positions, setters' limits,
// lighting and its paint at scale 1 and 2, and its accessible value.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <vector>

#include "UIControls/DiscreteLevelIndicator.h"

namespace {

using namespace orvo;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;

// Collects the offsets of a range of marks. The cell is asked with the laid-out length less one
// mark, the space a mark's start can travel in: 70 - 7 = 63 for the default cell. The cell must
// already have been laid out by calcDrawInfo.
std::vector<double> offsets(const DiscreteLevelIndicatorCell& cell, unsigned first,
                            unsigned count) {
    std::vector<double> out;
    cell.enumerateMarksUsingWidth(cell.latestLayoutWidth() - cell.fixedMarkWidth(), first, count,
                                  [&](unsigned, double offset) { out.push_back(offset); });
    return out;
}

// The same query through fillMarksUsingWidth, which takes no range and visits the marks of the
// whole layout in index order, so reversed layouts come out with falling offsets.
std::vector<double> allOffsets(const DiscreteLevelIndicatorCell& cell) {
    std::vector<double> out;
    cell.fillMarksUsingWidth(cell.latestLayoutWidth() - cell.fixedMarkWidth(),
                             [&](unsigned, double offset) { out.push_back(offset); });
    return out;
}

TEST(DiscreteLevelIndicatorTest, DefaultsAndIntrinsicSize) {
    DiscreteLevelIndicator indicator;
    indicator.resize(70, 9);
    EXPECT_EQ(indicator.fixedMarkWidth(), 7);
    EXPECT_EQ(indicator.fixedMarkHeight(), 7);
    EXPECT_EQ(indicator.minInterMarkDistance(), 7);
    EXPECT_EQ(indicator.fillingStyle(), 0u);
    // Only the thickness is intrinsic: 7 for the mark plus 1 on either side gives 9. The length is
    // reported as -1, and a vertical indicator swaps the two.
    EXPECT_EQ(indicator.intrinsicContentSize(), QSizeF(-1, 9));
    EXPECT_EQ(indicator.sizeHint().height(), 9);
    indicator.setOrientation(1);
    indicator.resize(9, 70);
    EXPECT_EQ(indicator.intrinsicContentSize(), QSizeF(9, -1));
    // Without a fixed height the cell follows the bounds.
    indicator.setFixedMarkHeight(0);
    EXPECT_EQ(indicator.intrinsicContentSize(), QSizeF(9, -1));
    indicator.resize(15, 70);
    EXPECT_EQ(indicator.intrinsicContentSize(), QSizeF(15, -1));
}

// With style 0 the marks spread to fill the length: 63 holds four whole steps of 14 (mark 7 plus
// distance 7), so there are 5 marks with a step of 63 / 4 = 15.75, and the offsets are rounded to
// 16, 32, 47 and 63. With style 1 the step stays 14 and the remainder is left at the end.
// Direction 1 counts down from 63 instead.
TEST(DiscreteLevelIndicatorTest, MarkPositions) {
    struct Case {
        double length;
        unsigned long style, direction;
        std::vector<double> offsets;
    };
    const Case cases[] = {
        {70, 0, 0, {0, 16, 32, 47, 63}},
        {70, 0, 1, {63, 47, 32, 16, 0}},
        {70, 1, 0, {0, 14, 28, 42, 56}},
        {70, 1, 1, {63, 49, 35, 21, 7}},
        // One mark (available length 13).
        {20, 0, 0, {13}},
        {20, 0, 1, {0}},
        {20, 1, 0, {0}},
        {20, 1, 1, {13}},
        // Shorter than one mark plus one point; shorter than one mark.
        {7.5, 0, 0, {}},
        {6, 0, 0, {}},
    };
    for (const Case& c : cases) {
        // The offsets run along the indicator's length, so both orientations must give the same
        // list once the bounds are turned.
        for (const long orientation : {0L, 1L}) {
            DiscreteLevelIndicatorCell cell;
            cell.setOrientation(orientation);
            cell.setFillingStyle(c.style);
            cell.setDirection(c.direction);
            cell.calcDrawInfo(orientation == 0 ? QRectF(0, 0, c.length, 9)
                                               : QRectF(0, 0, 9, c.length));
            EXPECT_TRUE(cell.isLayoutValid());
            EXPECT_EQ(allOffsets(cell), c.offsets)
                << c.length << " style " << c.style << " direction " << c.direction
                << " orientation " << orientation;
        }
    }
}

TEST(DiscreteLevelIndicatorTest, LayoutPartsAndTickMarks) {
    // One cell is carried through the whole test, so each block depends on the layout and settings
    // left by the ones before it.
    DiscreteLevelIndicatorCell cell;
    cell.calcDrawInfo(QRectF(0, 0, 70, 9));
    EXPECT_EQ(cell.marksCount(), 5u);
    EXPECT_EQ(cell.markHeigth(), 7);
    EXPECT_EQ(cell.latestLayoutWidth(), 70);
    // Part of the marks: the offsets of the whole; past the last: nothing.
    EXPECT_EQ(offsets(cell, 2, 2), (std::vector<double>{32, 47}));
    // A range that runs over the end yields nothing at all: mark 4 exists, yet asking for two
    // marks from there does not return it alone.
    EXPECT_EQ(offsets(cell, 4, 2), std::vector<double>{});
    EXPECT_EQ(offsets(cell, 1, 0), std::vector<double>{});
    // The rectangle is the offset of mark 1, which is 16, moved by the 1 point margin in both
    // axes.
    EXPECT_EQ(cell.rectOfTickMarkAtIndex(1), QRectF(17, 1, 7, 7));
    // A mark's value is that of its lower end: with five marks each covers 0.2 of the range, so
    // index 2 starts at 0.4.
    EXPECT_EQ(cell.tickMarkValueAtIndex(2), 0.4);
    // The counts come from the layout, so asking for 9 of either kind leaves the 5 marks that fit.
    cell.setNumberOfTickMarks(9);
    cell.setNumberOfMajorTickMarks(9);
    EXPECT_EQ(cell.numberOfTickMarks(), 5u);
    EXPECT_EQ(cell.numberOfMajorTickMarks(), 5u);
    // Less than a point longer keeps the layout.
    cell.calcDrawInfo(QRectF(0, 0, 70.5, 9));
    EXPECT_EQ(cell.latestLayoutWidth(), 70);
    // Here the length has grown by more than a point, so the layout is redone: 84 - 7 = 77 holds
    // five steps of 14, which makes 6 marks.
    cell.calcDrawInfo(QRectF(0, 0, 84, 9));
    EXPECT_EQ(cell.marksCount(), 6u);
    // The band centred across taller bounds, rounded; vertical marks.
    EXPECT_EQ(cell.drawingRectForBounds(QRectF(0, 0, 70, 20)), QRectF(0, 7, 70, 7));
    cell.setOrientation(1);
    cell.calcDrawInfo(QRectF(0, 0, 9, 70));
    EXPECT_EQ(cell.rectOfTickMarkAtIndex(1), QRectF(1, 17, 7, 7));
    // A negative height means no fixed height, so the band is no longer centred at 7 but takes the
    // bounds less 1 point on each side: 9 x 70 becomes 7 x 68.
    cell.setFixedMarkHeight(-5);
    EXPECT_EQ(cell.drawingRectForBounds(QRectF(0, 0, 9, 70)), QRectF(1, 1, 7, 68));
    // With a length of 5 no mark fits, and the value of a mark is then 0 rather than the result of
    // a division by the count.
    DiscreteLevelIndicatorCell empty;
    empty.calcDrawInfo(QRectF(0, 0, 5, 9));
    EXPECT_EQ(empty.marksCount(), 0u);
    EXPECT_EQ(empty.tickMarkValueAtIndex(0), 0);
}

// Each of the three settings starts at 7. A change of less than one point is dropped (7.9 stays 7,
// 6.2 stays 7), a width below one point and a negative distance are refused, while a distance of 0
// is accepted. A height below one point is not refused but stored as -1, which stands for no fixed
// height.
TEST(DiscreteLevelIndicatorTest, SettersIgnoreSmallAndInvalidChanges) {
    enum Field { Width, Height, Distance };
    struct Case {
        Field field;
        double value;
        double expected;
    };
    const Case cases[] = {
        {Width, 0.5, 7}, {Width, 7.9, 7},   {Width, 9, 9},      {Height, 0.5, -1}, {Height, 7.5, 7},
        {Height, 3, 3},  {Distance, -1, 7}, {Distance, 6.2, 7}, {Distance, 0, 0},
    };
    for (const Case& c : cases) {
        DiscreteLevelIndicatorCell cell;
        // The layout has to be valid before the setter runs, otherwise the check on isLayoutValid
        // below could not tell a dropped change from an accepted one.
        cell.calcDrawInfo(QRectF(0, 0, 70, 9));
        double now = 0;
        switch (c.field) {
            case Width:
                cell.setFixedMarkWidth(c.value);
                now = cell.fixedMarkWidth();
                break;
            case Height:
                cell.setFixedMarkHeight(c.value);
                now = cell.fixedMarkHeight();
                break;
            case Distance:
                cell.setMinInterMarkDistance(c.value);
                now = cell.minInterMarkDistance();
                break;
        }
        EXPECT_EQ(now, c.expected) << c.field << " " << c.value;
        // The layout survives exactly when the setting kept its 7. An accepted change, including
        // the height that becomes -1, must discard it, because the mark positions were computed
        // from the old value.
        EXPECT_EQ(cell.isLayoutValid(), now == 7) << c.field << " " << c.value;
    }
}

TEST(DiscreteLevelIndicatorTest, LitAndUnlitMarksPainted) {
    const QColor active(0x20, 0xA0, 0x40), warning(0xF0, 0xC0, 0x00), critical(0xE0, 0x20, 0x20),
        inactive(0x60, 0x60, 0x60);
    // Mark colours by index: A active, W warning, C critical, I unlit.
    struct Case {
        double min, max, value, warningValue, criticalValue;
        const char* marks;
    };
    const Case cases[] = {
        {0, 1, 1, 0.6, 0.8, "AAAWC"},
        {0, 1, 0, 0.6, 0.8, "IIIII"},
        // Unset warning and critical values at the minimum.
        {0, 1, 1, 0, 0, "CCCCC"},
        {0, 1, 0.55, 0.6, 0.8, "AAAII"},
        // Just below three marks by rounding; the single-precision step
        // leaves 0.1 just below one mark.
        {0, 1, 0.5, 0.6, 0.8, "AAIII"},
        {0, 1, 0.1, 0.6, 0.8, "IIIII"},
        {-60, 0, -30, -12, -6, "AAIII"},
        {0, 1, 7, 0.6, 0.8, "AAAWC"},
        // No span: nothing lit.
        {1, 1, 1, 0, 0, "IIIII"},
    };
    for (const Case& c : cases) {
        DiscreteLevelIndicator indicator;
        indicator.resize(70, 9);
        indicator.setFillColor(active);
        indicator.setWarningFillColor(warning);
        indicator.setCriticalFillColor(critical);
        indicator.setInactiveMarkColor(inactive);
        indicator.setMinValue(c.min);
        indicator.setMaxValue(c.max);
        indicator.setWarningValue(c.warningValue);
        indicator.setCriticalValue(c.criticalValue);
        indicator.setDoubleValue(c.value);
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = renderAt(indicator, dpr);
            for (unsigned i = 0; i < 5; ++i) {
                const QColor expected = c.marks[i] == 'A'   ? active
                                        : c.marks[i] == 'W' ? warning
                                        : c.marks[i] == 'C' ? critical
                                                            : inactive;
                EXPECT_TRUE(regionIs(image, indicator.cell().rectOfTickMarkAtIndex(i), expected))
                    << c.value << " mark " << i;
            }
            // Between the marks: the backdrop.
            EXPECT_TRUE(regionIs(image, QRectF(8, 0, 8, 9), Qt::white)) << c.value;
        }
    }
}

TEST(DiscreteLevelIndicatorTest, VerticalReversedLightsFromTheFarEnd) {
    DiscreteLevelIndicator indicator;
    indicator.setOrientation(1);
    indicator.setDirection(1);
    indicator.resize(9, 70);
    indicator.setFillColor(Qt::blue);
    // Warning and critical are put at the maximum because left at the minimum they would colour
    // every lit mark as critical. No mark's value reaches 1, the last one being at 0.8.
    indicator.setWarningValue(1);
    indicator.setCriticalValue(1);
    indicator.setInactiveMarkColor(Qt::black);
    // 0.45 / 0.2 = 2.25 lights two marks. Reversed, marks 0 and 1 have the offsets 63 and 47, so
    // with the margin they are painted at 64 and 48, at the bottom; the unlit ones checked are at
    // 33 and 1.
    indicator.setDoubleValue(0.45);
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(indicator, dpr);
        EXPECT_TRUE(regionIs(image, QRectF(1, 64, 7, 7), Qt::blue));
        EXPECT_TRUE(regionIs(image, QRectF(1, 48, 7, 7), Qt::blue));
        EXPECT_TRUE(regionIs(image, QRectF(1, 33, 7, 7), Qt::black));
        EXPECT_TRUE(regionIs(image, QRectF(1, 1, 7, 7), Qt::black));
    }
}

TEST(DiscreteLevelIndicatorTest, AccessibleValue) {
    DiscreteLevelIndicator indicator;
    indicator.setAccessibleName(QStringLiteral("Microphone level"));
    // The accessible interface reports value and maximum in the indicator's own units, 4 of 10,
    // not as a share or a number of marks.
    indicator.setMaxValue(10);
    indicator.setDoubleValue(4);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&indicator);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ProgressBar);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Microphone level"));
    ASSERT_NE(iface->valueInterface(), nullptr);
    EXPECT_EQ(iface->valueInterface()->currentValue().toDouble(), 4);
    EXPECT_EQ(iface->valueInterface()->maximumValue().toDouble(), 10);
}

}  // namespace
