// The application's palette, its colour operations, and the coloured views
// and buttons: worked values, paint rules per state at scale 1 and 2, keys
// and the accessible press.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "UIControls/ClickButtonView.h"
#include "UIControls/ColoredButton.h"
#include "UIControls/ColoredScroller.h"
#include "UIControls/ColoredView.h"
#include "UIControls/Utilities.h"

namespace {

using namespace orvo;
using zvcontrols::test::focusRingAt;
using zvcontrols::test::hover;
using zvcontrols::test::over;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;

// Each row pairs a colour function with its value; the name is there only for the failure message.
TEST(Palette, NamedColours) {
    struct Row {
        const char* name;
        QColor (*make)();
        QColor expected;
    };
    const auto rgba = [](int r, int g, int b, int a = 255) { return QColor(r, g, b, a); };
    const Row rows[] = {
        {"backgroundColoredButtonOffStateColor", backgroundColoredButtonOffStateColor,
         rgba(13, 128, 191)},
        {"backgroundColoredButtonOffStateHoverColor", backgroundColoredButtonOffStateHoverColor,
         rgba(56, 131, 182)},
        {"backgroundColoredButtonOnStateColor", backgroundColoredButtonOnStateColor,
         rgba(12, 81, 4)},
        {"callVideoViewLabelTextColor", callVideoViewLabelTextColor, rgba(22, 46, 77)},
        {"panelBackgroundColor", panelBackgroundColor, rgba(8, 111, 158)},
        {"sharePanelButtonOnStateColor", sharePanelButtonOnStateColor, rgba(187, 79, 81)},
        {"sharePanelButtonOnStateHoverColor", sharePanelButtonOnStateHoverColor,
         rgba(255, 115, 69)},
        {"sharePanelImageHoverColor", sharePanelImageHoverColor, rgba(62, 174, 222)},
        {"hyperlinkTextColor", hyperlinkTextColor, rgba(0, 102, 204)},
        {"toolbarButtonTextColor", toolbarButtonTextColor, rgba(22, 46, 77)},
        {"labelDarkTextColor", labelDarkTextColor, rgba(167, 176, 192)},
        {"normalTextColor", normalTextColor, rgba(45, 45, 45)},
        {"steelColor", steelColor, rgba(134, 140, 155)},
        {"lightLightGrayColor", lightLightGrayColor, rgba(0xE4, 0xE6, 0xEA)},
        {"greyTextColor", greyTextColor, rgba(134, 140, 155)},
        {"blackTextColor", blackTextColor, rgba(45, 45, 45)},
        {"blueTextColor", blueTextColor, rgba(21, 144, 212)},
        {"horizontalLineColor", horizontalLineColor, rgba(228, 230, 234)},
        {"waterBlueColor", waterBlueColor, rgba(13, 128, 191)},
        {"cobaltColor", cobaltColor, rgba(28, 97, 146)},
        {"darkColor", darkColor, rgba(30, 39, 46)},
        {"darkBackgroundColor", darkBackgroundColor, rgba(0x2C, 0x33, 0x42)},
        {"paleGrayColor", paleGrayColor, rgba(228, 230, 234)},
        {"inActivePaleGrayColor", inActivePaleGrayColor, rgba(0, 0, 0, 77)},
        {"blueGrayColor", blueGrayColor, rgba(167, 176, 192)},
        {"greenButtonColor", greenButtonColor, rgba(0x00, 0xA0, 0x7A)},
        {"greenButtonHighlightColor", greenButtonHighlightColor, rgba(0x28, 0xC4, 0x9F)},
        {"greenButtonPressedColor", greenButtonPressedColor, rgba(0x00, 0x7E, 0x60)},
        {"redButtonColor", redButtonColor, rgba(0xF9, 0x3B, 0x3D)},
        {"redButtonPressedColor", redButtonPressedColor, rgba(0xB7, 0x2D, 0x28)},
        {"blueButtonColor", blueButtonColor, rgba(0x15, 0x90, 0xD4)},
        {"blueButtonHighlightColor", blueButtonHighlightColor, rgba(0x31, 0xAC, 0xEF)},
        {"blueButtonPressedColor", blueButtonPressedColor, rgba(0x0D, 0x80, 0xBF)},
        {"inactiveWhiteButtonTitleColor", inactiveWhiteButtonTitleColor, rgba(255, 255, 255, 153)},
        {"paleRedColor", paleRedColor, rgba(225, 72, 66)},
        {"tealGreenColor", tealGreenColor, rgba(0, 160, 122)},
        {"tealDarkGreenColor", tealDarkGreenColor, rgba(0, 86, 66)},
        {"lightRedColor", lightRedColor, rgba(0xF9, 0x3B, 0x3D, 20)},
        {"lightBlueColor", lightBlueColor, rgba(0x15, 0x90, 0xD4, 20)},
        {"lightDimGrayColor", lightDimGrayColor, rgba(0x86, 0x8C, 0x9B, 20)},
        {"lightGreenColor", lightGreenColor, rgba(0x00, 0xA0, 0x7A, 20)},
        {"titleBarBackgroundColor", titleBarBackgroundColor, rgba(0x1C, 0x22, 0x2D)},
        {"customAlertFooterColor", customAlertFooterColor, rgba(245, 246, 247)},
    };
    for (const Row& row : rows) {
        const QColor c = row.make();
        // Compared as 8-bit ARGB. QColor's own == also compares the colour spec and the 16-bit
        // components, so a colour built from fractions could differ from its integer twin there
        // and still paint the same.
        EXPECT_EQ(c.rgba(), row.expected.rgba())
            << row.name << " " << c.name(QColor::HexArgb).toStdString();
    }
}

TEST(Palette, ConstructorsAndOperations) {
    // 0x15, 0x90 and 0xD4 are 21, 144 and 212, each divided by 255 below. The second argument is
    // the alpha.
    const QColor blue = colorWithHex(QStringLiteral("#1590D4"), 1);
    EXPECT_FLOAT_EQ(blue.redF(), 21 / 255.f);
    EXPECT_FLOAT_EQ(blue.greenF(), 144 / 255.f);
    EXPECT_FLOAT_EQ(blue.blueF(), 212 / 255.f);
    // All four arguments are on the 0 to 255 scale, alpha too: 153 / 255 = 0.6.
    EXPECT_FLOAT_EQ(colorWithR(255, 255, 255, 153).alphaF(), 0.6f);

    // Unclamped, opaque.
    const QColor light = lightenColorByValue(lightBlueColor(), 0.1f);
    // The input has an alpha of 20 out of 255, so the operation discards it and returns an opaque
    // colour.
    EXPECT_FLOAT_EQ(light.alphaF(), 1.f);
    // Extended components are half floats.
    EXPECT_NEAR(light.redF(), 21 / 255.f + 0.1f, 1e-3);
    const QColor bright = lightenColorByValue(QColor(Qt::white), 0.5f);
    // White's 1.0 plus 0.5 stays 1.5, and black minus 0.25 below gives -0.25. Callers can
    // therefore get components outside 0 to 1.
    EXPECT_NEAR(bright.redF(), 1.5f, 1e-3);
    EXPECT_NEAR(darkenColorByValue(QColor(Qt::black), 0.25f).greenF(), -0.25f, 1e-3);

    struct Light {
        QColor color;
        bool light;
    };
    // The two greys bracket the limit: 204 is exactly 0.8 of 255 and not light, 205 is just above
    // and light. Alpha plays no part, as fully transparent white still counts as light.
    const Light lights[] = {
        {Qt::white, true},     {QColor(255, 255, 255, 0), true}, {paleGrayColor(), true},
        {steelColor(), false}, {QColor(204, 204, 204), false},   {QColor(205, 205, 205), true}};
    for (const Light& row : lights) {
        EXPECT_EQ(isLightColor(row.color), row.light) << row.color.name().toStdString();
    }

    AppError error;
    EXPECT_TRUE(isEqualColor(colorWithR(1, 2, 3, 255), QColor(1, 2, 3), &error));
    // Colours of a spec other than RGB can be compared as long as both sides share it.
    EXPECT_TRUE(isEqualColor(QColor::fromHsv(10, 20, 30), QColor::fromHsv(10, 20, 30), &error));
    EXPECT_EQ(error, AppError{});
    // An ordinary difference returns false and leaves the error empty, so callers can tell
    // "different" from "not comparable".
    EXPECT_FALSE(isEqualColor(QColor(1, 2, 3), QColor(1, 2, 4), &error));
    EXPECT_EQ(error, AppError{});
    // An invalid colour stands for a pattern colour.
    EXPECT_FALSE(isEqualColor(QColor(), QColor(1, 2, 3), &error));
    EXPECT_EQ(error, (AppError{QStringLiteral("NSColorComparision"), -11111, {}}));
    // The same colour in RGB and in HSV is not equal, since the two specs differ. A null error
    // pointer is accepted here.
    EXPECT_FALSE(isEqualColor(QColor(1, 2, 3), QColor(1, 2, 3).toHsv(), nullptr));
}

TEST(ColoredViewTest, CornersBorderAndPaint) {
    ColoredView view;
    // All four corner bits are set by default, 1 + 2 + 4 + 8 = 15, and the modified flag stays
    // false until a mask is set.
    EXPECT_EQ(view.cornersMask(), 15u);
    EXPECT_FALSE(view.isCornersMaskWasModified());
    view.resize(40, 40);
    view.setBackgroundColor(QColor(0x0D, 0x80, 0xBF));
    view.setCornerRadius(10);
    // The two top corners are bits 1 and 2, hence the mask of 3 below.
    view.setCornersMask(ColoredView::MinXMinY | ColoredView::MaxXMinY);
    EXPECT_EQ(view.cornersMask(), 3u);
    EXPECT_TRUE(view.isCornersMaskWasModified());
    view.setBorderWidth(6);
    view.setBorderColor(QColor(0xF9, 0x3B, 0x3D));
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(view, dpr);
        // Top corners rounded (backdrop shows), bottom ones square.
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white)) << dpr;
        // At scale 2 this is pixel 78 of 80, still within the part that the corner radius of 10
        // cuts away.
        EXPECT_EQ(image.pixelColor(int(39 * dpr), 0), QColor(Qt::white)) << dpr;
        EXPECT_EQ(image.pixelColor(0, int(40 * dpr) - 1), QColor(0xF9, 0x3B, 0x3D)) << dpr;
        // The border takes the outer 6 units of each side, so this square shows pure fill, while
        // the strip from y 34 to 40 below lies wholly on the bottom border.
        EXPECT_TRUE(regionIs(image, QRectF(10, 10, 20, 20), QColor(0x0D, 0x80, 0xBF)));
        EXPECT_TRUE(regionIs(image, QRectF(10, 34, 20, 6), QColor(0xF9, 0x3B, 0x3D)));
    }
}

TEST(ColoredViewTest, ClickHandlerAndClickThrough) {
    // The parent is declared before its children on the stack. They are destroyed first and leave
    // its child list; in the reverse order the parent would try to delete objects that it didn't
    // allocate.
    QWidget window;
    window.resize(100, 100);
    QWidget behind(&window);
    behind.setGeometry(0, 0, 100, 100);
    int behindPresses = 0;
    // Counts presses that reach the widget behind. Returning false lets each event go on to the
    // widget as usual, so the filter only watches.
    struct Catcher : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) {
                ++*count;
            }
            return false;
        }
    } catcher;
    catcher.count = &behindPresses;
    behind.installEventFilter(&catcher);
    // Created after "behind" with the same parent, so it is stacked above it and covers the points
    // that are pressed.
    ColoredView view(&window);
    view.setGeometry(10, 10, 80, 80);
    QList<std::pair<int, QPointF>> clicks;
    view.setClickHandler([&](int count, QPointF p) { clicks.append({count, p}); });
    window.show();

    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(5, 6));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(5, 6));
    // Sent to the widget directly, this delivers just the double-click event, so it adds one entry
    // with count 2. Through the window handle, as in the next test, the full sequence of presses
    // arrives.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(7, 8));
    // One call per press, the double click's with its count.
    const QList<std::pair<int, QPointF>> expected{{1, QPointF(5, 6)}, {2, QPointF(7, 8)}};
    EXPECT_EQ(clicks, expected);
    // While click-through is off, the view keeps its presses and the widget behind sees none.
    EXPECT_EQ(behindPresses, 0);

    // The same press now skips the view's own handler and reaches the widget behind it instead.
    view.setIsClickThrough(true);
    clicks.clear();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(5, 6));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(5, 6));
    EXPECT_TRUE(clicks.isEmpty());
    EXPECT_EQ(behindPresses, 1);

    // Two click-through views over each other: the click passes both.
    ColoredView upper(&window);
    upper.setGeometry(20, 20, 60, 60);
    upper.setIsClickThrough(true);
    int upperClicks = 0;
    upper.setClickHandler([&](int, QPointF) { ++upperClicks; });
    // A child created after its window was shown stays hidden until it is shown itself.
    upper.show();
    // (30, 30) here is (50, 50) in the window and (40, 40) in the lower view, so the point lies
    // inside both views.
    QTest::mousePress(&upper, Qt::LeftButton, {}, QPoint(30, 30));
    QTest::mouseRelease(&upper, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(upperClicks, 0);
    EXPECT_TRUE(clicks.isEmpty());
    // One more than before: the press arrives behind the two views exactly once, not once for each
    // view it passes.
    EXPECT_EQ(behindPresses, 2);
}

TEST(ColoredViewTest, ClickThroughPassesADoubleClickFromTheWindow) {
    QWidget window;
    window.resize(100, 100);
    QWidget behind(&window);
    behind.setGeometry(0, 0, 100, 100);
    struct Catcher : QObject {
        QList<QEvent::Type> types;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
                types.append(e->type());
            }
            return false;
        }
    } catcher;
    behind.installEventFilter(&catcher);
    ColoredView view(&window);
    view.setGeometry(10, 10, 80, 80);
    view.setIsClickThrough(true);
    window.show();
    // The events below go through the window handle, so the window has to be on screen before they
    // can be routed to its children.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Past the first double-click interval of the run's event times.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5), 1000);
    // (5, 5) lies outside the view, which starts at 10, so that click went straight to "behind"
    // and was recorded. It is dropped here.
    catcher.types.clear();
    // (50, 50) is inside the click-through view, so both presses have to be passed on, and the
    // second must keep its double-click type.
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50), 1000);
    // The second press arrives as the double click, as on any widget.
    const QList<QEvent::Type> expected{QEvent::MouseButtonPress, QEvent::MouseButtonDblClick};
    EXPECT_EQ(catcher.types, expected);
}

TEST(ColoredButtonTest, FillPerStateAtBothScales) {
    const QColor off(0x0D, 0x80, 0xBF), offHover(0x38, 0x83, 0xB6), on(0x0C, 0x51, 0x04),
        onHover(0xBB, 0x4F, 0x51);
    // The four fills all differ, so a button that picks the wrong state's colour can't pass by
    // chance. The last row shows that a disabled button ignores the pointer and keeps its off
    // colour.
    struct Row {
        const char* state;
        bool checked;
        bool hovered;
        bool enabled;
        QColor fill;
    };
    const Row rows[] = {{"off", false, false, true, off},
                        {"off hover", false, true, true, offHover},
                        {"on", true, false, true, on},
                        // An "on" button takes no hover from the pointer.
                        {"on hover", true, true, true, on},
                        {"disabled off hover", false, true, false, off}};
    for (const Row& row : rows) {
        // A new button for each row, so that no hover or checked state carries over from the row
        // before.
        ColoredButton button;
        button.resize(80, 30);
        button.setCheckable(true);
        button.setOffColor(off);
        button.setOffHoverColor(offHover);
        button.setOnColor(on);
        button.setOnHoverColor(onHover);
        button.setChecked(row.checked);
        button.setEnabled(row.enabled);
        // Hover comes after checked and enabled are set, since those decide whether the pointer
        // has an effect.
        if (row.hovered) {
            hover(button, true);
        }
        for (const qreal dpr : {1.0, 2.0}) {
            // The sampled area keeps 12 units from the sides and 4 from top and bottom, away from
            // the button's edges.
            EXPECT_TRUE(regionIs(renderAt(button, dpr), QRectF(12, 4, 56, 22), row.fill))
                << row.state;
        }
        // Leaving has to clear the hover state in every row, also where entering had no visible
        // effect.
        hover(button, false);
        EXPECT_FALSE(button.hoverState()) << row.state;
    }
    // hoverState set from outside shows the on hover colour.
    ColoredButton button;
    button.resize(80, 30);
    button.setCheckable(true);
    button.setChecked(true);
    button.setOnColor(on);
    button.setOnHoverColor(onHover);
    // Unlike the pointer in the "on hover" row above, setting the state directly does change the
    // fill of a checked button.
    button.setHoverState(true);
    EXPECT_TRUE(regionIs(renderAt(button, 2), QRectF(12, 4, 56, 22), onHover));
    // No colours: clear.
    ColoredButton plain;
    plain.resize(80, 30);
    // White is the backdrop of renderAt() when no colour is passed, so seeing it means that the
    // button painted no fill here.
    EXPECT_TRUE(regionIs(renderAt(plain, 1), QRectF(12, 4, 56, 22), Qt::white));
}

TEST(ColoredButtonTest, FocusKeysAndAccessiblePress) {
    QWidget window;
    ColoredButton button(&window);
    button.setText(QStringLiteral("Join"));
    button.resize(80, 30);
    // A white fill gives the focus ring a known colour to be checked against; 15 below is half the
    // button's height.
    button.setOffColor(Qt::white);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    ASSERT_TRUE(zvcontrols::test::focus(button));
    for (const qreal dpr : {1.0, 2.0}) {
        EXPECT_TRUE(focusRingAt(renderAt(button, dpr), 15, Qt::white));
    }
    QTest::keyClick(&button, Qt::Key_Space);
    QTest::keyClick(&button, Qt::Key_Return);
    // Space and Return have each clicked once. The accessible press below has to bring the third.
    EXPECT_EQ(clicked.count(), 2);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Join"));
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press is delivered through a Qt timer; QTRY_* would not fail here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 3; })) << clicked.count();
}

TEST(ColoredScrollerTest, KnobAndSlot) {
    ColoredScroller scroller(Qt::Vertical);
    scroller.resize(16, 200);
    scroller.setRange(0, 100);
    // A page of 100 on a range of 100 makes the knob about half as long as its groove, which
    // leaves room for the 40-unit strip sampled in it further down.
    scroller.setPageStep(100);
    scroller.setKnobWidth(6);
    EXPECT_EQ(scroller.knobFillColor(), QColor(255, 255, 255, 51));
    scroller.setKnobCustomColor(QColor(0, 0, 0, 0));
    // A fully transparent custom colour counts as no colour, so the default stays: white at 20 %,
    // which is 51 of 255.
    EXPECT_EQ(scroller.knobFillColor(), QColor(255, 255, 255, 51));
    scroller.setKnobCustomColor(QColor(0x0D, 0x80, 0xBF));
    const QRectF platform = scroller.platformKnobRect();
    ASSERT_FALSE(platform.isEmpty());
    const QRectF knob = scroller.knobRect();
    // The narrower knob keeps the right edge of the platform's knob and gives up width on the
    // left.
    EXPECT_DOUBLE_EQ(knob.right(), platform.right());
    EXPECT_DOUBLE_EQ(knob.width(), 6);

    // A change of 0.4 from the current width of 6 isn't taken, while one of 0.5 is, and that value
    // is kept unrounded.
    scroller.setKnobWidth(6.4);
    EXPECT_DOUBLE_EQ(scroller.knobWidth(), 6);
    scroller.setKnobWidth(6.5);
    EXPECT_DOUBLE_EQ(scroller.knobWidth(), 6.5);
    scroller.setKnobWidth(8);

    for (const qreal dpr : {1.0, 2.0}) {
        // No slot colour: nothing but the knob, which is blue.
        QImage image = renderAt(scroller, dpr, Qt::black);
        const QRectF k = scroller.knobRect();
        // The strip starts 10 units below the knob's top to stay clear of its end.
        EXPECT_TRUE(
            regionIs(image, QRectF(k.x(), k.y() + 10, k.width(), 40), QColor(0x0D, 0x80, 0xBF)));
        // Everything left of the knob, less one unit to avoid the blended edge. It must still be
        // the black backdrop.
        EXPECT_TRUE(regionIs(image, QRectF(0, k.y() + 10, k.x() - 1, 40), Qt::black));
        // Opaque red comes out at an alpha of 204, which is 0.8, so over black the slot reads as a
        // red of 204.
        scroller.setKnobSlotCustomColor(Qt::red);
        image = renderAt(scroller, dpr, Qt::black);
        EXPECT_TRUE(regionIs(image, QRectF(0, k.y() + 10, k.x() - 1, 40),
                             over(QColor(255, 0, 0, 204), Qt::black)));
        // An invalid colour removes the slot again. Without this the scale 2 pass would start with
        // a red slot and fail its check for the bare backdrop.
        scroller.setKnobSlotCustomColor(QColor());
    }
}

TEST(ClickButtonViewTest, ReleaseInsideRunsTheAction) {
    QWidget window;
    ClickButtonView view(&window);
    view.setGeometry(0, 0, 50, 50);
    window.resize(100, 100);
    int runs = 0;
    view.setActionBlock([&] { ++runs; });
    window.show();
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(runs, 1);
    // Pressed inside, released outside: nothing.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(10, 10));
    // The pointer is moved out before the release, as a real drag would do. (80, 80) is outside
    // the 50 by 50 view but still inside the window.
    zvcontrols::test::moveTo(view, QPoint(80, 80));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(80, 80));
    EXPECT_EQ(runs, 1);
    // Keys and the accessible press.
    ASSERT_TRUE(zvcontrols::test::focus(view));
    QTest::keyClick(&view, Qt::Key_Space);
    QTest::keyClick(&view, Qt::Key_Enter);
    // Space and the keypad's Enter have each run the action once, on top of the one mouse click.
    EXPECT_EQ(runs, 3);
    // The view was given no text to take a name from, so the accessible name is set explicitly and
    // must be reported unchanged.
    view.setAccessibleName(QStringLiteral("Close"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Close"));
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The accessible press may be delivered after doAction() returns, so the event loop runs until
    // the fourth action has come.
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 4; })) << runs;
}

}  // namespace
