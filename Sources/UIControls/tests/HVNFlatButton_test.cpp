// The application's flat button and its styles: placement of icon and
// title, colours per state and pointer situation (a transition table),
// animation on the manual clock, paint rules at scale 1 and 2, keys and the
// accessible press.

#include <gtest/gtest.h>

#include <functional>

#include <PixelRules.h>

#include <ZVControls/ZVBevelButton.h>
#include <ZVControls/ZVFlatButton.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "Core/Base/AppClock.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"

namespace {

using namespace orvo;
using zvcontrols::test::focusRingAt;
using zvcontrols::test::hover;
using zvcontrols::test::moveTo;
using zvcontrols::test::over;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;
using zvcontrols::test::shareNear;
using P = HVNFlatButton::ImagePosition;

// The function gets only sizes and settings, so no button is needed. Offsets are subtracted:
// without an image, the offset (3, 4) puts the icon at (-3, -4). The title there is centred at (41
// - 30) / 2 = 5.5, less 1, and the resulting 4.5 is rounded to 5.
TEST(HVNFlatButtonTest, Placement) {
    struct Row {
        const char* name;
        QSizeF bounds, image, title;
        P position;
        Qt::Alignment alignment;
        bool hug;
        QSizeF imageOffset, titleOffset;
        QPointF icon, titleOrigin;
    };
    // For an image on the left the margin and the gap are both 8. Hugging moves icon and title as
    // one block: 16 + 8 + 40 = 64, centred in 100, starts at 18 and puts the title at 42. Without
    // hugging the icon stays at 8 whatever the alignment, and only the title moves within the
    // space to its right.
    const Row rows[] = {
        // The annotation primary style on 40 x 40, a 20 x 20 image, a title 12 high.
        {"annotation primary",
         {40, 40},
         {20, 20},
         {30, 12},
         P::ImageAbove,
         Qt::AlignHCenter,
         false,
         {0, -5},
         {0, 5},
         {10, 8},
         {5, 21}},
        {"left, hug, centred",
         {100, 30},
         {16, 16},
         {40, 14},
         P::ImageLeft,
         Qt::AlignHCenter,
         true,
         {0, 0},
         {0, 0},
         {18, 7},
         {42, 8}},
        {"left, hug, right",
         {100, 30},
         {16, 16},
         {40, 14},
         P::ImageLeft,
         Qt::AlignRight,
         true,
         {0, 0},
         {0, 0},
         {28, 7},
         {52, 8}},
        {"left, hug, left",
         {100, 30},
         {16, 16},
         {40, 14},
         P::ImageLeft,
         Qt::AlignLeft,
         true,
         {0, 0},
         {0, 0},
         {8, 7},
         {32, 8}},
        {"left, centred",
         {100, 30},
         {16, 16},
         {40, 14},
         P::ImageLeft,
         Qt::AlignHCenter,
         false,
         {0, 0},
         {0, 0},
         {8, 7},
         {42, 8}},
        {"left, right",
         {100, 30},
         {16, 16},
         {40, 14},
         P::ImageLeft,
         Qt::AlignRight,
         false,
         {0, 0},
         {0, 0},
         {8, 7},
         {52, 8}},
        {"left, left",
         {100, 30},
         {16, 16},
         {40, 14},
         P::ImageLeft,
         Qt::AlignLeft,
         false,
         {0, 0},
         {0, 0},
         {8, 7},
         {32, 8}},
        {"right",
         {100, 30},
         {16, 16},
         {40, 14},
         P::ImageRight,
         Qt::AlignLeft,
         false,
         {0, 0},
         {0, 0},
         {100 - 16 - 15, 7},
         {2, 8}},
        {"below",
         {40, 60},
         {20, 20},
         {30, 12},
         P::ImageBelow,
         Qt::AlignHCenter,
         false,
         {0, 0},
         {0, 0},
         {10, 60 - 9 - 20},
         {5, 2}},
        {"no image",
         {41, 31},
         {},
         {30, 12},
         P::NoImage,
         Qt::AlignHCenter,
         false,
         {3, 4},
         {1, 2},
         {-3, -4},
         {5, 8}},
    };
    for (const Row& row : rows) {
        const auto p = HVNFlatButton::positionTitleAndImage(row.bounds, row.image, row.title,
                                                            row.position, row.alignment, row.hug,
                                                            row.imageOffset, row.titleOffset);
        EXPECT_EQ(p.icon, row.icon) << row.name;
        EXPECT_EQ(p.title, row.titleOrigin) << row.name;
    }
}

enum class Step { Enter, Leave, Press, Release, MoveOut, ReleaseOutside, Disable, Enable };

// Plays each list of steps on a new button and compares the final state, the fill and the number
// of clicks. Moving out of a held button already restores the normal fill, and a release outside
// never counts as a click, even when no move was reported before it.
TEST(HVNFlatButtonTest, BlueStyleSituations) {
    const QColor blue(0x0D, 0x80, 0xBF), cobalt(0x1C, 0x61, 0x92);
    struct Row {
        const char* name;
        bool momentary;
        std::vector<Step> steps;
        int state;
        QColor fill;
        int actions;
    };
    // A completed click leaves the state at 0 even when the button is not momentary: it reports
    // the click and does not switch itself on.
    const Row rows[] = {
        {"normal", true, {}, 0, blue, 0},
        {"hover", true, {Step::Enter}, 0, blue, 0},
        {"pressed", true, {Step::Enter, Step::Press}, 1, cobalt, 0},
        {"clicked", true, {Step::Enter, Step::Press, Step::Release}, 0, blue, 1},
        {"dragged out", true, {Step::Enter, Step::Press, Step::MoveOut}, 0, blue, 0},
        {"released outside",
         true,
         {Step::Enter, Step::Press, Step::MoveOut, Step::ReleaseOutside},
         0,
         blue,
         0},
        {"released outside, no move", true, {Step::Press, Step::ReleaseOutside}, 0, blue, 0},
        {"toggle keeps its state", false, {Step::Enter, Step::Press, Step::Release}, 0, blue, 1},
        {"toggle released outside",
         false,
         {Step::Press, Step::MoveOut, Step::ReleaseOutside},
         0,
         blue,
         0},
        // Disabling cancels the press.
        {"disabled while pressed",
         true,
         {Step::Enter, Step::Press, Step::Disable, Step::Enable, Step::Release},
         0,
         blue,
         0},
    };
    for (const Row& row : rows) {
        // Window and button are made anew for each row, so no press or hover is carried over. The
        // button is 120 x 40, so the point (60, 20) used below is its middle and (170, 80) lies
        // outside it.
        QWidget window;
        window.resize(200, 100);
        HVNFlatButton button(&window);
        button.setGeometry(10, 10, 120, 40);
        StyleUtils::setupBlueStyleForHVNFlatButton(button);
        button.setMomentary(row.momentary);
        QSignalSpy actions(&button, &QAbstractButton::clicked);
        for (const Step step : row.steps) {
            switch (step) {
                case Step::Enter:
                    hover(button, true);
                    break;
                case Step::Leave:
                    hover(button, false);
                    break;
                case Step::Press:
                    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(60, 20));
                    break;
                case Step::Release:
                    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(60, 20));
                    break;
                case Step::MoveOut:
                    moveTo(button, QPoint(170, 80));
                    break;
                case Step::ReleaseOutside:
                    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(170, 80));
                    break;
                case Step::Disable:
                    button.setEnabled(false);
                    break;
                case Step::Enable:
                    button.setEnabled(true);
                    break;
            }
        }
        // Without a clock the colours change at once.
        EXPECT_EQ(button.state(), row.state) << row.name;
        EXPECT_EQ(actions.count(), row.actions) << row.name;
        for (const qreal dpr : {1.0, 2.0}) {
            EXPECT_TRUE(regionIs(renderAt(button, dpr), QRectF(2, 2, 30, 36), row.fill))
                << row.name << dpr;
        }
    }
}

TEST(HVNFlatButtonTest, HoverColoursDisabledAlphaAndLinkStyle) {
    QWidget window;
    window.resize(200, 100);
    // This sibling is created before the button and so lies beneath it. It gives childAt something
    // to find once the disabled button lets the pointer through.
    QWidget behind(&window);
    behind.setGeometry(window.rect());
    HVNFlatButton button(&window);
    button.setGeometry(10, 10, 120, 40);
    StyleUtils::setupLinkStyle(button);
    // The link style is applied first and the two fills after it, so the fills seen below are the
    // test's own while the title colours still come from the style.
    button.setButtonColor(QColor(0xE4, 0xE6, 0xEA));
    button.setHoverButtonColor(QColor(0x31, 0xAC, 0xEF));
    hover(button, true);
    EXPECT_EQ(button.shown().title, blueButtonHighlightColor());
    EXPECT_TRUE(regionIs(renderAt(button, 2), QRectF(2, 2, 30, 36), QColor(0x31, 0xAC, 0xEF)));
    hover(button, false);
    EXPECT_EQ(button.shown().title, blueButtonColor());
    EXPECT_TRUE(regionIs(renderAt(button, 1), QRectF(2, 2, 30, 36), QColor(0xE4, 0xE6, 0xEA)));

    // Disabled: half transparent over the window, transparent to clicks.
    button.setEnabled(false);
    // The point is in window coordinates and lies inside the button, at (40, 20) of its own area,
    // yet the widget beneath is the one returned.
    EXPECT_EQ(window.childAt(50, 30), &behind);
    for (const qreal dpr : {1.0, 2.0}) {
        EXPECT_TRUE(regionIs(renderAt(button, dpr, Qt::black), QRectF(2, 2, 30, 36),
                             over(QColor(0xE4, 0xE6, 0xEA, 128), Qt::black)))
            << dpr;
    }
}

// The parts must be put together opaque and faded once. If each were painted at half alpha by
// itself, the red fill would shine through the border: over black that gives about (64, 128, 0)
// instead of the expected (0, 128, 0).
TEST(HVNFlatButtonTest, DisabledIsDrawnAsOneLayerAtHalfAlpha) {
    HVNFlatButton button;
    button.resize(120, 40);
    button.setButtonColor(Qt::red);
    button.setBorderColor(Qt::green);
    button.setBorderWidth(6);
    button.setText(QStringLiteral("Mute"));
    button.setTextColor(Qt::blue);
    button.setEnabled(false);
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(button, dpr, Qt::black);
        EXPECT_TRUE(
            regionIs(image, QRectF(10, 10, 20, 20), over(QColor(255, 0, 0, 128), Qt::black)))
            << dpr;
        // The border over the fill shows only the border.
        EXPECT_TRUE(regionIs(image, QRectF(10, 0, 100, 6), over(QColor(0, 255, 0, 128), Qt::black)))
            << dpr;
        // The title's inked pixels (a few % of its box) show no fill beneath.
        const QRectF title(button.placement().title,
                           QFontMetricsF(button.font()).size(Qt::TextSingleLine, button.text()));
        EXPECT_GT(shareNear(image, title, over(QColor(0, 0, 255, 128), Qt::black)), 0.03) << dpr;
    }
}

TEST(HVNFlatButtonTest, ColoursAnimateOnTheClock) {
    // Both clocks are declared before the button and are therefore destroyed after it, as the
    // button keeps a pointer to the clock it is given.
    ManualAppClock clock, other;
    HVNFlatButton button;
    button.resize(80, 30);
    button.setClock(&clock);
    button.setButtonColor(Qt::black);
    button.setActiveButtonColor(Qt::white);
    button.setOnAnimationDuration(0.2);
    button.setOffAnimationDuration(0.1);
    button.setOn(true);
    // Switching on changes only the target; the shown colour stays black until the clock is
    // advanced.
    EXPECT_EQ(button.shown().fill, QColor(Qt::black));
    // 112 of 200 ms is 0.56 of the way, inside the tolerance around one half. The next 100 ms
    // bring the total to 212, past the end, where the colour must be exactly white.
    clock.advance(std::chrono::milliseconds(112));
    const QColor half = button.shown().fill;
    EXPECT_NEAR(half.redF(), 0.5, 0.1);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(button.shown().fill, QColor(Qt::white));
    // The same colour again starts nothing.
    button.setActiveButtonColor(Qt::white);
    EXPECT_EQ(button.shown(), button.target());
    // Glow: only with a radius or opacity.
    EXPECT_FALSE(button.target().glow.isValid());
    // With a radius set, the glow takes the icon colour of the current state: red while on, and
    // transparent once off, as no normal icon colour has been given.
    button.setGlowRadius(4);
    button.setActiveIconColor(Qt::red);
    EXPECT_EQ(button.target().glow, QColor(Qt::red));
    button.setOn(false);
    EXPECT_EQ(button.target().glow, QColor(Qt::transparent));
    // A mouse-up shows the final colours at once.
    button.setOn(true);
    // A lone release with no press before it is enough to end the running animation.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button.shown(), button.target());
    // A mixed state shows the normal colours; the same state does nothing.
    button.setState(-1);
    EXPECT_EQ(button.target().fill, QColor(Qt::black));
    // Another clock mid-animation: the colours end at once, on neither clock.
    button.setOn(true);
    // Shows that an animation really is under way; otherwise the equality at the end would hold
    // without the change of clock having done anything.
    EXPECT_NE(button.shown(), button.target());
    button.setClock(&other);
    clock.advance(std::chrono::seconds(1));
    other.advance(std::chrono::seconds(1));
    EXPECT_EQ(button.shown(), button.target());
}

// With an alternate image, switching on hides the first icon by making it transparent and shows
// the alternate one in the active icon colour. No clock is set, so the colours can be checked
// right after each change.
TEST(HVNFlatButtonTest, AlternateImageSwapsIcons) {
    HVNFlatButton button;
    button.resize(60, 60);
    // The image is solid black but is expected on screen in the icon colours, so only its shape
    // counts, not its own colour.
    const QImage icon = zvcontrols::test::solidImage({20, 20}, Qt::black);
    button.setImage(icon);
    button.setImagePosition(P::ImageAbove);
    button.setIconColor(QColor(0xA7, 0xB0, 0xC0));
    button.setActiveIconColor(Qt::white);
    button.setTextColor(Qt::red);
    // The fill is black in both states, so the icon is the only thing that differs between them.
    button.setButtonColor(Qt::black);
    button.setActiveButtonColor(Qt::black);
    EXPECT_FALSE(button.shown().alternateIcon.isValid());
    button.setAlternateImage(icon);
    button.setOn(true);
    EXPECT_EQ(button.shown().icon, QColor(Qt::transparent));
    EXPECT_EQ(button.shown().alternateIcon, QColor(Qt::white));
    // No active text colour was set, so the title keeps its normal red while the button is on.
    EXPECT_EQ(button.shown().title, QColor(Qt::red));
    // Read once and used for both states: the two images have the same size and must appear in the
    // same place.
    const QPointF at = button.placement().icon;
    for (const qreal dpr : {1.0, 2.0}) {
        EXPECT_TRUE(regionIs(renderAt(button, dpr), QRectF(at, QSizeF(20, 20)), Qt::white)) << dpr;
    }
    button.setOn(false);
    for (const qreal dpr : {1.0, 2.0}) {
        EXPECT_TRUE(
            regionIs(renderAt(button, dpr), QRectF(at, QSizeF(20, 20)), QColor(0xA7, 0xB0, 0xC0)))
            << dpr;
    }
}

// A button painted before a change paints after it as one never painted
// with the new look, at either scale.
TEST(HVNFlatButtonTest, RepaintAfterEachChangeIsAFreshPaint) {
    // Makes a transparent square with only its left columns inked, so that images of equal size
    // can still differ in what they show. The painter is a temporary that ends with its statement,
    // before the image is returned.
    const auto square = [](int side, int filled) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter(&image).fillRect(0, 0, filled, side, Qt::black);
        return image;
    };
    // Gives the starting look to both the button that has been painted before and the new one, so
    // the two can differ only by their history.
    const auto dress = [&](HVNFlatButton& b) {
        b.resize(120, 40);
        b.setText(QStringLiteral("Call"));
        b.setBorderWidth(3);
        b.setCornerRadius(4);
        b.setBorderColor(Qt::green);
        b.setButtonColor(Qt::red);
        b.setTextColor(Qt::black);
        b.setIconColor(Qt::blue);
        b.setImage(square(16, 16));
        b.setImagePosition(P::ImageLeft);
    };
    struct Row {
        const char* name;
        std::function<void(HVNFlatButton&)> change;
    };
    // Each change must alter at least one pixel of the dressed button, since the loop also demands
    // that the picture differs from the one before. A new row needs a change that is visible on
    // this look.
    const Row rows[] = {
        {"fill", [](HVNFlatButton& b) { b.setButtonColor(Qt::yellow); }},
        {"border colour", [](HVNFlatButton& b) { b.setBorderColor(Qt::cyan); }},
        {"border width", [](HVNFlatButton& b) { b.setBorderWidth(8); }},
        {"corner radius", [](HVNFlatButton& b) { b.setCornerRadius(18); }},
        {"title", [](HVNFlatButton& b) { b.setText(QStringLiteral("Hang up")); }},
        {"font", [](HVNFlatButton& b) { b.setFont(QFont(b.font().family(), 20)); }},
        {"title colour", [](HVNFlatButton& b) { b.setTextColor(Qt::white); }},
        {"image", [&](HVNFlatButton& b) { b.setImage(square(16, 6)); }},
        {"image scale",
         [&](HVNFlatButton& b) {
             // At a ratio of 2 the same 16 pixels cover only 8 points, so the icon shrinks
             // although its pixels are unchanged.
             QImage image = square(16, 16);
             image.setDevicePixelRatio(2);
             b.setImage(image);
         }},
        {"icon colour", [](HVNFlatButton& b) { b.setIconColor(Qt::magenta); }},
        {"alternate image, on",
         [&](HVNFlatButton& b) {
             b.setAlternateImage(square(16, 8));
             // The active fill is made equal to the normal red, so switching on cannot pass as a
             // visible change merely through the background.
             b.setActiveButtonColor(Qt::red);
             b.setOn(true);
         }},
        {"image position", [](HVNFlatButton& b) { b.setImagePosition(P::ImageRight); }},
        {"alignment", [](HVNFlatButton& b) { b.setTextAlignment(Qt::AlignLeft); }},
        {"hug", [](HVNFlatButton& b) { b.setHvnImageHugsTitle(true); }},
        {"image offset", [](HVNFlatButton& b) { b.setImageOffset(QSizeF(5, 3)); }},
        {"title offset", [](HVNFlatButton& b) { b.setTitleOffset(QSizeF(-4, 2)); }},
        {"state", [](HVNFlatButton& b) { b.setState(1); }},
        {"disabled", [](HVNFlatButton& b) { b.setEnabled(false); }},
        {"size", [](HVNFlatButton& b) { b.resize(90, 30); }},
    };
    for (const Row& row : rows) {
        for (const qreal dpr : {1.0, 2.0}) {
            HVNFlatButton painted;
            dress(painted);
            // Paints at the other scale first, as 3 - 1 = 2 and 3 - 2 = 1, and then at the tested
            // one. Anything the button kept from either painting would show up in the comparison
            // after the change.
            renderAt(painted, 3 - dpr);
            const QImage before = renderAt(painted, dpr);
            row.change(painted);
            // This button gets the change before its first painting, so its picture cannot depend
            // on an earlier look.
            HVNFlatButton fresh;
            dress(fresh);
            row.change(fresh);
            const QImage after = renderAt(painted, dpr);
            // Without this check a change that had no effect on either button would pass the
            // comparison below.
            EXPECT_NE(after, before) << row.name << dpr;
            EXPECT_EQ(after, renderAt(fresh, dpr)) << row.name << dpr;
        }
    }
}

TEST(HVNFlatButtonTest, KeysFocusAndAccessiblePress) {
    // The clock outlives the button.
    ManualAppClock clock;
    QWidget window;
    HVNFlatButton button(&window);
    button.setText(QStringLiteral("OK"));
    button.resize(80, 30);
    StyleUtils::setupBlueStyleForHVNFlatButton(button);
    QSignalSpy actions(&button, &QAbstractButton::clicked);
    // The key events are meant for a focused button and the ring is painted for focus, so the test
    // stops here if focus cannot be had.
    ASSERT_TRUE(zvcontrols::test::focus(button));
    QTest::keyClick(&button, Qt::Key_Space);
    QTest::keyClick(&button, Qt::Key_Return);
    EXPECT_EQ(actions.count(), 2);
    // Both keys clicked the button, and neither left it pressed or on.
    EXPECT_EQ(button.state(), 0);
    for (const qreal dpr : {1.0, 2.0}) {
        EXPECT_TRUE(focusRingAt(renderAt(button, dpr), 15, waterBlueColor()));
    }
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("OK"));
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press is delivered through a Qt timer; QTRY_* would not fail here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return actions.count() == 3; })) << actions.count();

    // A key equivalent: blinks (active colours, then back over 0.1 s on the
    // clock) and is handled.
    button.setClock(&clock);
    button.setKeyEquivalent(QStringLiteral("\r"));
    // A key that does not match is reported as not handled and causes no click, so a caller can
    // offer it elsewhere.
    EXPECT_FALSE(button.performKeyEquivalent(QStringLiteral("a")));
    EXPECT_EQ(actions.count(), 3);
    EXPECT_TRUE(button.performKeyEquivalent(QStringLiteral("\r")));
    EXPECT_EQ(actions.count(), 4);
    // The blink jumps to the active colour and fades back, so the shown fill is already cobalt
    // while the target is the normal blue again. Advancing by 120 ms passes the 0.1 s fade.
    EXPECT_EQ(button.shown().fill, cobaltColor());
    EXPECT_EQ(button.target().fill, waterBlueColor());
    clock.advance(std::chrono::milliseconds(120));
    EXPECT_EQ(button.shown().fill, waterBlueColor());
    // Disabled: still handled, but no action.
    button.setEnabled(false);
    // The return value tells whether the key belongs to this button, not whether it acted:
    // disabled, it still claims the key but the count stays at 4.
    EXPECT_TRUE(button.performKeyEquivalent(QStringLiteral("\r")));
    EXPECT_EQ(actions.count(), 4);
}

// Checks the styles for the library's own buttons and the annotation tools, partly by painted
// pixels and partly by the properties a style sets.
TEST(StyleUtilsTest, LibraryButtonStyles) {
    zvcontrols::ZVFlatButton flat;
    flat.resize(80, 30);
    StyleUtils::setupBlueStyleForFlatButton(flat);
    EXPECT_TRUE(flat.momentary());
    EXPECT_EQ(flat.cornerRadius(), 4);
    EXPECT_EQ(flat.titleInactiveColor(), inactiveWhiteButtonTitleColor());
    flat.setColors();
    EXPECT_TRUE(regionIs(renderAt(flat, 2), QRectF(4, 4, 16, 22), QColor(0x0D, 0x80, 0xBF)));
    // The button is held down through both paintings below and released only afterwards, because
    // the pressed fill is shown only during the press.
    QTest::mousePress(&flat, Qt::LeftButton, {}, QPoint(40, 15));
    for (const qreal dpr : {1.0, 2.0}) {
        EXPECT_TRUE(regionIs(renderAt(flat, dpr), QRectF(4, 4, 16, 22), QColor(0x1C, 0x61, 0x92)))
            << dpr;
    }
    QTest::mouseRelease(&flat, Qt::LeftButton, {}, QPoint(40, 15));
    flat.setEnabled(false);
    // The disabled button keeps the full normal blue here, unlike HVNFlatButton, which fades to
    // half alpha.
    EXPECT_TRUE(regionIs(renderAt(flat, 1), QRectF(4, 4, 16, 22), QColor(0x0D, 0x80, 0xBF)));

    zvcontrols::ZVFlatButton green;
    // The first colour serves for both the hovered and the inactive background, so the button
    // changes its fill only when pressed.
    StyleUtils::setBackgroundColorsForFlatButton(green, greenButtonColor(),
                                                 greenButtonPressedColor());
    EXPECT_EQ(green.backgroundEnterColor(), greenButtonColor());
    EXPECT_EQ(green.backgroundInactiveColor(), greenButtonColor());
    EXPECT_EQ(green.backgroundPressedColor(), greenButtonPressedColor());

    zvcontrols::ZVBevelButton bevel;
    // The title colour is set before the update, which takes over the colour the button already
    // has along with the new text.
    bevel.setTitleColor(Qt::red);
    StyleUtils::updateTitleForBevelButton(bevel, QStringLiteral("Share"));
    EXPECT_EQ(bevel.text(), QStringLiteral("Share"));
    EXPECT_EQ(bevel.attributedTitleColor(), QColor(Qt::red));

    HVNFlatButton tool;
    StyleUtils::setupAnnotationSecondaryToolStyle(tool);
    EXPECT_EQ(tool.cornerRadius(), 5);
    EXPECT_EQ(tool.activeButtonColor(), titleBarBackgroundColor());
    HVNFlatButton colorTool;
    StyleUtils::setupAnnotationColorButtonStyle(colorTool);
    // Image offsets are subtracted in positionTitleAndImage, so a height of -8 moves the icon 8
    // points down.
    EXPECT_EQ(colorTool.imageOffset(), QSizeF(0, -8));
    EXPECT_EQ(colorTool.borderColor(), QColor(Qt::transparent));
    HVNFlatButton primary;
    StyleUtils::setupAnnotationPrimaryToolStyle(primary);
    EXPECT_EQ(primary.font().pointSizeF(), 10);
    EXPECT_EQ(primary.activeButtonColor(), QColor(49, 60, 78));
}

}  // namespace
