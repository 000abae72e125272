// The two-segment switch: selection by click, key and code, the segments'
// colours, the delegate's reports, the selected fill's paint at scale 1
// and 2, and the segments' accessible press.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>
#include <memory>
#include <vector>

#include "UIControls/HVNSegmentedControl.h"
#include "UIControls/Utilities.h"

namespace {

using namespace orvo;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;

// Drives a two-segment control by code, mouse, keys and accessible press, and compares the
// selected index, the colours of both buttons and the indexes a recording delegate has collected.
// A change made by the user adds one index to that list; a change made by code adds none, and
// neither does choosing the segment already selected. The list is not cleared within a test, so
// expected lists grow from step to step.
struct Recorder : HVNSegmentedControlDelegate {
    void hvnSegmentControll(HVNSegmentedControl* control, long index) override {
        EXPECT_NE(control, nullptr);
        reports.push_back(index);
    }
    std::vector<long> reports;
};

const QColor kBlue(0x15, 0x90, 0xD4);

// Text, active text, fill and active fill of a segment.
std::vector<QColor> colours(const HVNFlatButton& b) {
    return {b.textColor(), b.activeTextColor(), b.buttonColor(), b.activeButtonColor()};
}

TEST(HVNSegmentedControlTest, SelectionColoursAndReports) {
    HVNSegmentedControl control;
    control.resize(160, 24);
    control.setFirstTitle(QStringLiteral("Manual"));
    control.setSecondTitle(QStringLiteral("Provisioned"));
    auto recorder = std::make_shared<Recorder>();
    control.setDelegate(recorder);
    EXPECT_EQ(control.selectedSegmentIndex(), -1);
    EXPECT_EQ(control.activeColor(), kBlue);
    EXPECT_EQ(control.normalColor(), QColor(Qt::white));
    EXPECT_EQ(control.backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(control.button2()->text(), QStringLiteral("Provisioned"));
    // The two sets mirror each other. The selected segment has white text on blue and the other
    // blue text on white, and each takes the other's pair while active. Before the first selection
    // neither segment is selected, so the first button has the second set.
    const std::vector<QColor> selected{Qt::white, kBlue, kBlue, Qt::white};
    const std::vector<QColor> other{kBlue, Qt::white, Qt::white, kBlue};
    EXPECT_EQ(colours(*control.button1()), other);

    // Code, clicks on each segment, and ignored indexes, in turn.
    struct Step {
        enum { Code, Click } how;
        long index;
        long selectedAfter;
        std::vector<long> reports;
    };
    // The rows form one sequence, each starting from the selection the last one left, so their
    // order matters. Clicking 1 twice reports it once. Index 2 is out of range and -1 cannot clear
    // a selection, so both leave 0 selected. The last row leaves 1 selected for the colour checks
    // after the loop.
    const Step steps[] = {
        {Step::Code, 0, 0, {}},      {Step::Code, 0, 0, {}},      {Step::Click, 1, 1, {1}},
        {Step::Click, 1, 1, {1}},    {Step::Click, 0, 0, {1, 0}}, {Step::Code, 2, 0, {1, 0}},
        {Step::Code, -1, 0, {1, 0}}, {Step::Code, 1, 1, {1, 0}},
    };
    for (const Step& s : steps) {
        if (s.how == Step::Code) {
            control.setSelectedSegmentIndex(s.index);
        } else {
            QTest::mouseClick(s.index == 0 ? control.button1() : control.button2(), Qt::LeftButton);
        }
        // The step's position, used to label failures. The loop must bind by reference: the
        // address of a copy would not lie in the array.
        const long at = &s - steps;
        EXPECT_EQ(control.selectedSegmentIndex(), s.selectedAfter) << at;
        EXPECT_EQ(recorder->reports, s.reports) << at;
        EXPECT_EQ(control.selectedSegmentButton(), control.buttons()[s.selectedAfter]) << at;
        EXPECT_EQ(colours(*control.buttons()[s.selectedAfter]), selected) << at;
        EXPECT_EQ(colours(*control.buttons()[1 - s.selectedAfter]), other) << at;
    }
    // The border keeps the colour of setup; the normal colour waits.
    control.setNormalColor(Qt::yellow);
    EXPECT_EQ(control.button1()->buttonColor(), QColor(Qt::white));
    // Setting the active colour recolours both segments, so the yellow stored above shows only
    // now. Segment 1 is selected, so its button turns red and the first one yellow.
    control.setActiveColor(Qt::red);
    EXPECT_EQ(control.borderColor(), kBlue);
    EXPECT_EQ(control.button2()->buttonColor(), QColor(Qt::red));
    EXPECT_EQ(control.button1()->buttonColor(), QColor(Qt::yellow));
    control.setEnable(false);
    EXPECT_FALSE(control.button1()->isEnabled());
    EXPECT_FALSE(control.button2()->isEnabled());
}

TEST(HVNSegmentedControlTest, SelectedFillPainted) {
    HVNSegmentedControl control;
    control.resize(160, 24);
    control.setFirstTitle(QStringLiteral("A"));
    control.setSecondTitle(QStringLiteral("B"));
    control.setSelectedSegmentIndex(1);
    for (const qreal dpr : {1.0, 2.0}) {
        // A black background tells a segment that paints its white fill from one that paints
        // nothing.
        const QImage image = renderAt(control, dpr, Qt::black);
        // The samples lie on both sides of the second segment's middle and stay 4 in from the
        // control's edges, so the title and the border do not disturb a one-colour check.
        EXPECT_TRUE(regionIs(image, QRectF(90, 4, 20, 16), kBlue)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(140, 4, 16, 16), kBlue)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(10, 4, 20, 16), Qt::white)) << dpr;
    }
    control.setSelectedSegmentIndex(0);
    EXPECT_TRUE(regionIs(renderAt(control, 1, Qt::black), QRectF(10, 4, 20, 16), kBlue));
    EXPECT_TRUE(regionIs(renderAt(control, 1, Qt::black), QRectF(90, 4, 20, 16), Qt::white));
}

TEST(HVNSegmentedControlTest, KeysAndAccessiblePress) {
    QWidget window;
    HVNSegmentedControl control(&window);
    control.resize(160, 24);
    control.setFirstTitle(QStringLiteral("Manual"));
    control.setSecondTitle(QStringLiteral("Provisioned"));
    auto recorder = std::make_shared<Recorder>();
    control.setDelegate(recorder);
    ASSERT_TRUE(zvcontrols::test::focus(*control.button1()));
    // Space on the focused segment, then arrows: one report per change.
    QTest::keyClick(control.button1(), Qt::Key_Space);
    QTest::keyClick(control.button1(), Qt::Key_Right);
    EXPECT_TRUE(control.button2()->hasFocus());
    QTest::keyClick(control.button2(), Qt::Key_Right);
    QTest::keyClick(control.button2(), Qt::Key_Left);
    QTest::keyClick(control.button1(), Qt::Key_Return);
    // Five keys give three reports: Space selects 0, the first Right selects 1, and the next two
    // arrows together bring the selection back to 0 with one report. Return on the selected
    // segment adds nothing.
    EXPECT_EQ(recorder->reports, (std::vector<long>{0, 1, 0}));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control.button2());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Provisioned"));
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The report may arrive after doAction returns, so the event loop runs until there are four.
    // Segment 0 was selected before, which makes this press a change and so a report.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->reports.size() == 4; }));
    EXPECT_EQ(control.selectedSegmentIndex(), 1);
    EXPECT_TRUE(iface->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(control.button1())->state().checked);
    // A report reaches no delegate that is gone.
    recorder.reset();
    QTest::mouseClick(control.button1(), Qt::LeftButton);
    EXPECT_EQ(control.selectedSegmentIndex(), 0);
}

}  // namespace
