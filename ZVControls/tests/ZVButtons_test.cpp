// The library's buttons: the flat button's situations as a transition
// table, paint rules per state at scale 1 and 2, the bevel cell's layout
// and truncation, the background-coloured fill, keys and the accessible
// press.

#include <gtest/gtest.h>

#include <functional>

#include <PixelRules.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>

#include "ZVControls/ZVBevelButton.h"
#include "ZVControls/ZVColorUtilities.h"
#include "ZVControls/ZVFlatButton.h"

namespace {

using namespace zvcontrols;
using zvcontrols::test::focusRingAt;
using zvcontrols::test::hover;
using zvcontrols::test::moveTo;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;
using zvcontrols::test::solidImage;

const QColor kBlack(Qt::black), kWhite(Qt::white);

TEST(ZVFlatButtonTest, DefaultColours) {
    ZVFlatButton b;
    EXPECT_EQ(b.borderNormalColor(), kBlack);
    EXPECT_EQ(b.borderPressedColor(), kBlack);
    EXPECT_EQ(b.borderEnterColor(), kBlack);
    EXPECT_EQ(b.borderInactiveColor(), QColor(115, 115, 115));
    EXPECT_EQ(b.backgroundNormalColor(), QColor(0x10, 0x94, 0xCE));
    EXPECT_EQ(b.backgroundPressedColor(), kBlack);
    EXPECT_EQ(b.backgroundEnterColor(), QColor(224, 224, 224));
    EXPECT_EQ(b.backgroundInactiveColor(), QColor(0x7C, 0xC4, 0xE4));
    EXPECT_EQ(b.titleNormalColor(), kWhite);
    EXPECT_EQ(b.titlePressedColor(), kWhite);
    EXPECT_EQ(b.titleEnterColor(), kBlack);
    EXPECT_EQ(b.titleInactiveColor(), QColor(0xA3, 0xD6, 0xEC));
    b.setBackgroundPressedColor(QColor(0x1C, 0x61, 0x92));
    EXPECT_EQ(b.backgroundPressedColor(), QColor(0x1C, 0x61, 0x92));
}

enum class Step { Enter, Leave, Press, Release, MoveOut, MoveIn, ReleaseOutside, Disable, Enable };

TEST(ZVFlatButtonTest, SituationsAsATransitionTable) {
    const QColor normal(0x10, 0x94, 0xCE), pressed = kBlack, enter(224, 224, 224),
                                           inactive(0x7C, 0xC4, 0xE4);
    struct Row {
        const char* name;
        bool momentary;
        std::vector<Step> steps;
        ZVFlatButton::State state;
        QColor background;
        int actions;
    };
    const Row rows[] = {
        {"idle", true, {}, ZVFlatButton::Off, normal, 0},
        {"pointer over", true, {Step::Enter}, ZVFlatButton::Off, enter, 0},
        {"pressed", true, {Step::Enter, Step::Press}, ZVFlatButton::On, pressed, 0},
        {"momentary click",
         true,
         {Step::Enter, Step::Press, Step::Release},
         ZVFlatButton::Off,
         enter,
         1},
        {"momentary click, pointer gone",
         true,
         {Step::Enter, Step::Press, Step::Release, Step::Leave},
         ZVFlatButton::Off,
         normal,
         1},
        {"toggle click",
         false,
         {Step::Enter, Step::Press, Step::Release},
         ZVFlatButton::On,
         enter,
         1},
        {"toggle click, pointer gone",
         false,
         {Step::Enter, Step::Press, Step::Release, Step::Leave},
         ZVFlatButton::On,
         pressed,
         1},
        {"toggle twice",
         false,
         {Step::Enter, Step::Press, Step::Release, Step::Press, Step::Release, Step::Leave},
         ZVFlatButton::Off,
         normal,
         2},
        {"pressed, left, released outside",
         true,
         {Step::Enter, Step::Press, Step::MoveOut, Step::ReleaseOutside},
         ZVFlatButton::Off,
         normal,
         0},
        {"pressed, left, back, released",
         false,
         {Step::Enter, Step::Press, Step::MoveOut, Step::MoveIn, Step::Release},
         ZVFlatButton::Off,
         enter,
         0},
        {"released outside without a move",
         false,
         {Step::Enter, Step::Press, Step::ReleaseOutside},
         ZVFlatButton::Off,
         normal,
         0},
        {"disabled", true, {Step::Enter, Step::Disable}, ZVFlatButton::Off, inactive, 0},
        {"enabled again", true, {Step::Disable, Step::Enable}, ZVFlatButton::Off, normal, 0},
        // Disabling cancels the press.
        {"disabled while pressed",
         true,
         {Step::Enter, Step::Press, Step::Disable, Step::Enable, Step::Release},
         ZVFlatButton::Off,
         enter,
         0},
        {"toggle disabled while pressed",
         false,
         {Step::Enter, Step::Press, Step::Disable, Step::Enable, Step::Release},
         ZVFlatButton::Off,
         enter,
         0},
    };
    for (const Row& row : rows) {
        QWidget window;
        window.resize(200, 100);
        ZVFlatButton button(&window);
        button.setGeometry(10, 10, 120, 40);
        button.setMomentary(row.momentary);
        QSignalSpy actions(&button, &QAbstractButton::clicked);
        const QPoint in(60, 20), out(160, 80);
        for (const Step step : row.steps) {
            switch (step) {
                case Step::Enter:
                    hover(button, true);
                    break;
                case Step::Leave:
                    hover(button, false);
                    break;
                case Step::Press:
                    QTest::mousePress(&button, Qt::LeftButton, {}, in);
                    break;
                case Step::Release:
                    QTest::mouseRelease(&button, Qt::LeftButton, {}, in);
                    break;
                case Step::MoveOut:
                    moveTo(button, out, Qt::LeftButton);
                    break;
                case Step::MoveIn:
                    moveTo(button, in, Qt::LeftButton);
                    break;
                case Step::ReleaseOutside:
                    QTest::mouseRelease(&button, Qt::LeftButton, {}, out);
                    break;
                case Step::Disable:
                    button.setEnabled(false);
                    break;
                case Step::Enable:
                    button.setEnabled(true);
                    break;
            }
        }
        EXPECT_EQ(button.state(), row.state) << row.name;
        EXPECT_EQ(button.appliedColors().background, row.background) << row.name;
        EXPECT_EQ(actions.count(), row.actions) << row.name;
        for (const qreal dpr : {1.0, 2.0}) {
            EXPECT_TRUE(regionIs(renderAt(button, dpr), QRectF(2, 2, 24, 36), row.background))
                << row.name << " at " << dpr;
        }
    }
}

TEST(ZVFlatButtonTest, DisabledLetsClicksThrough) {
    QWidget window;
    window.resize(200, 100);
    QWidget behind(&window);
    behind.setGeometry(0, 0, 200, 100);
    ZVFlatButton button(&window);
    button.setGeometry(10, 10, 120, 40);
    EXPECT_EQ(window.childAt(50, 30), &button);
    button.setEnabled(false);
    EXPECT_EQ(window.childAt(50, 30), &behind);
    const ZVFlatButton::Colors inactive{QColor(115, 115, 115), QColor(0x7C, 0xC4, 0xE4),
                                        QColor(0xA3, 0xD6, 0xEC)};
    EXPECT_EQ(button.appliedColors(), inactive);
}

TEST(ZVFlatButtonTest, TitleAndItsBox) {
    ZVFlatButton button;
    button.resize(121, 41);
    // Text given as an interface file gives it is drawn at once.
    button.setText(QStringLiteral("From file"));
    const QSizeF fromFile =
        QFontMetricsF(button.font()).size(Qt::TextSingleLine, QStringLiteral("From file"));
    EXPECT_EQ(button.titleRect().width(), std::ceil(fromFile.width()));
    EXPECT_EQ(button.title(), QStringLiteral("From file"));
    button.setTitle(QStringLiteral("Join"));
    button.setTitle(std::nullopt);
    EXPECT_EQ(button.title(), QStringLiteral("Join"));
    const QSizeF size =
        QFontMetricsF(button.font()).size(Qt::TextSingleLine, QStringLiteral("Join"));
    const QRect box = button.titleRect();
    EXPECT_EQ(box.x(), std::lround((121 - size.width()) / 2));
    EXPECT_EQ(box.y(), std::lround((41 - size.height()) / 2));
    EXPECT_EQ(box.width(), std::ceil(size.width()));
    EXPECT_EQ(box.height(), std::ceil(size.height()));
    // The title is drawn in its colour.
    button.setTitleNormalColor(QColor(0xF9, 0x3B, 0x3D));
    button.setColors();
    const QImage image = renderAt(button, 2);
    int red = 0;
    for (int y = box.top() * 2; y < box.bottom() * 2; ++y) {
        for (int x = box.left() * 2; x < box.right() * 2; ++x) {
            red += image.pixelColor(x, y) == QColor(0xF9, 0x3B, 0x3D);
        }
    }
    EXPECT_GT(red, 20);
    button.setTitle(QString());
    EXPECT_TRUE(button.titleRect().isEmpty());
}

// A button painted before a change paints after it as one never painted
// with the new look, at either scale.
TEST(ZVFlatButtonTest, RepaintAfterEachChangeIsAFreshPaint) {
    const auto dress = [](ZVFlatButton& b) {
        b.resize(120, 40);
        b.setTitle(QStringLiteral("Call"));
        b.setBorderWidth(3);
        b.setCornerRadius(4);
        b.setBorderNormalColor(Qt::green);
        b.setBackgroundNormalColor(Qt::red);
        b.setColors();
    };
    struct Row {
        const char* name;
        std::function<void(ZVFlatButton&)> change;
    };
    const Row rows[] = {
        {"fill", [](ZVFlatButton& b) { b.setBackgroundNormalColor(Qt::blue), b.setColors(); }},
        {"border colour", [](ZVFlatButton& b) { b.setBorderNormalColor(Qt::cyan), b.setColors(); }},
        {"border width", [](ZVFlatButton& b) { b.setBorderWidth(8); }},
        {"corner radius", [](ZVFlatButton& b) { b.setCornerRadius(18); }},
        {"title", [](ZVFlatButton& b) { b.setTitle(QStringLiteral("Hang up")); }},
        {"font", [](ZVFlatButton& b) { b.setFont(QFont(b.font().family(), 20)); }},
        {"state", [](ZVFlatButton& b) { b.setState(ZVFlatButton::On); }},
        {"disabled", [](ZVFlatButton& b) { b.setEnabled(false); }},
        {"size", [](ZVFlatButton& b) { b.resize(90, 30); }},
        {"alpha", [](ZVFlatButton& b) { b.setAlphaValue(0.5); }},
    };
    for (const Row& row : rows) {
        for (const qreal dpr : {1.0, 2.0}) {
            ZVFlatButton painted;
            dress(painted);
            renderAt(painted, 3 - dpr);
            const QImage before = renderAt(painted, dpr);
            row.change(painted);
            ZVFlatButton fresh;
            dress(fresh);
            row.change(fresh);
            const QImage after = renderAt(painted, dpr);
            EXPECT_NE(after, before) << row.name << dpr;
            EXPECT_EQ(after, renderAt(fresh, dpr)) << row.name << dpr;
        }
    }
}

// The button's alpha lays its whole drawing over what is behind it.
TEST(ZVFlatButtonTest, AlphaValueBlendsTheDrawingOverTheBackdrop) {
    ZVFlatButton button;
    button.resize(120, 40);
    button.setBackgroundNormalColor(Qt::red);
    button.setColors();
    button.setAlphaValue(0.5);
    EXPECT_EQ(button.alphaValue(), 0.5);
    QColor half(Qt::red);
    half.setAlphaF(0.5);
    for (const qreal dpr : {1.0, 2.0}) {
        EXPECT_TRUE(regionIs(renderAt(button, dpr, kWhite), QRectF(4, 4, 20, 32),
                             zvcontrols::test::over(half, kWhite)))
            << dpr;
    }
    button.setAlphaValue(1);
    EXPECT_TRUE(regionIs(renderAt(button, 1, kWhite), QRectF(4, 4, 20, 32), Qt::red));
}

TEST(ZVFlatButtonTest, KeysAndAccessiblePressActAsAClick) {
    struct Row {
        bool momentary;
        int key;
        ZVFlatButton::State after;
    };
    const Row rows[] = {{true, Qt::Key_Space, ZVFlatButton::Off},
                        {true, Qt::Key_Return, ZVFlatButton::Off},
                        {false, Qt::Key_Space, ZVFlatButton::On},
                        {false, Qt::Key_Enter, ZVFlatButton::On}};
    for (const Row& row : rows) {
        QWidget window;
        ZVFlatButton button(&window);
        button.resize(120, 40);
        button.setMomentary(row.momentary);
        button.setTitle(QStringLiteral("Call"));
        QSignalSpy actions(&button, &QAbstractButton::clicked);
        ASSERT_TRUE(zvcontrols::test::focus(button));
        QTest::keyClick(&button, static_cast<Qt::Key>(row.key));
        EXPECT_EQ(actions.count(), 1) << row.key;
        EXPECT_EQ(button.state(), row.after) << row.key;
        // The focus ring along the inside of the left edge, at both scales.
        for (const qreal dpr : {1.0, 2.0}) {
            EXPECT_TRUE(focusRingAt(renderAt(button, dpr), 20, button.appliedColors().background))
                << row.key;
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button);
        EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Call"));
        EXPECT_TRUE(iface->state().focused);
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press is delivered through a Qt timer; QTRY_* would not fail here.
        EXPECT_TRUE(QTest::qWaitFor([&] { return actions.count() == 2; })) << actions.count();
        // Two clicks: a toggle is back off.
        EXPECT_EQ(button.state(), ZVFlatButton::Off) << row.key;
    }
}

TEST(ZVBevelButtonCellTest, Truncation) {
    const QFont font;
    const QFontMetricsF m(font);
    const QString text = QStringLiteral("Screen sharing settings");
    const double full = m.horizontalAdvance(text),
                 dots = m.horizontalAdvance(QStringLiteral("..."));
    EXPECT_EQ(ZVBevelButtonCell::stringByTruncatingString(text, full, font), text);
    for (const double width :
         {full - 1, full / 2, dots + m.horizontalAdvance(u'S') + 1, dots + 0.5, dots - 0.5, 0.0}) {
        const QString out = ZVBevelButtonCell::stringByTruncatingString(text, width, font);
        EXPECT_LE(m.horizontalAdvance(out), width) << width;
        if (width >= dots) {
            EXPECT_TRUE(out.endsWith(QStringLiteral("..."))) << width;
            EXPECT_TRUE(text.startsWith(out.chopped(3))) << width;
        } else {
            EXPECT_TRUE(out.isEmpty()) << width;
        }
    }
    EXPECT_EQ(ZVBevelButtonCell::stringByTruncatingString(text, dots + 0.5, font),
              QStringLiteral("..."));
}

TEST(ZVBevelButtonCellTest, LayoutByImagePosition) {
    QFont font;
    const QFontMetricsF m(font);
    // A title about 60 wide.
    QString wide;
    while (m.horizontalAdvance(wide) < 60) {
        wide += u'm';
    }
    const double th = m.height();
    // Image above, 24 x 24, in 50 x 60: the title shortened to fit 48.
    const auto above = ZVBevelButtonCell::layout(QRectF(0, 0, 50, 60), ImagePosition::ImageAbove,
                                                 QSizeF(24, 24), wide, font);
    EXPECT_TRUE(above.titleText.endsWith(QStringLiteral("...")));
    EXPECT_LE(m.horizontalAdvance(above.titleText), 48);
    EXPECT_DOUBLE_EQ(above.title.width(), 48);
    EXPECT_DOUBLE_EQ(above.title.top() - above.image.bottom(), 6);
    EXPECT_DOUBLE_EQ(above.image.center().x(), 25);
    EXPECT_NEAR(above.image.united(above.title).center().y(), 30, 1e-9);

    const QString word = QStringLiteral("Mute");
    const double tw = m.horizontalAdvance(word);
    struct Row {
        ImagePosition position;
        QRectF frame;
        QSizeF image;
        QRectF imageRect, titleRect;
    };
    const Row rows[] = {
        {ImagePosition::ImageOnly, {0, 0, 40, 40}, {20, 20}, {10, 10, 20, 20}, {}},
        {ImagePosition::ImageOnly, {0, 0, 40, 40}, {60, 20}, {1, 10, 60, 20}, {}},
        {ImagePosition::ImageLeft,
         {0, 0, 100, 30},
         {20, 20},
         {1, 1 + std::round((28 - 20) / 2.0), 20, 20},
         {21, 1 + std::round((28 - th) / 2), 98 - 21, th}},
        {ImagePosition::ImageRight,
         {0, 0, 100, 30},
         {20, 20},
         {79, 5, 20, 20},
         {1, 1 + std::round((28 - th) / 2), 78, th}},
        // Image above, the title narrower than the image.
        {ImagePosition::ImageAbove,
         {0, 0, 100, 100},
         {tw + 10, 24},
         {1 + (98 - tw - 10) / 2, 1 + (98 - 30 - th) / 2, tw + 10, 24},
         {1 + (98 - tw - 10) / 2 + 5, 1 + (98 - 30 - th) / 2 + 30, tw, th}},
        {ImagePosition::ImageBelow, {0, 0, 40, 40}, {20, 20}, {}, {}},
    };
    for (const Row& row : rows) {
        const auto out = ZVBevelButtonCell::layout(row.frame, row.position, row.image, word, font);
        EXPECT_EQ(out.image, row.imageRect) << int(row.position);
        EXPECT_EQ(out.title, row.titleRect) << int(row.position);
    }
}

TEST(ZVBevelButtonTest, HoverImageAndTitleColours) {
    struct Row {
        const char* name;
        bool checked;
        bool highlightOn;
        bool hovered;
        QColor image;
        QColor titleColor;
    };
    const QColor normalImage(0x0D, 0x80, 0xBF), hoverImage(0x3E, 0xAE, 0xDE),
        altImage(0xBB, 0x4F, 0x51);
    const QColor title(0x16, 0x2E, 0x4D), hoverTitle(0xF9, 0x3B, 0x3D);
    const Row rows[] = {{"off", false, false, false, normalImage, title},
                        {"off hovered", false, false, true, hoverImage, hoverTitle},
                        {"on", true, false, false, altImage, title},
                        {"on hovered, no highlight", true, false, true, altImage, title},
                        {"on hovered, highlight", true, true, true, altImage, hoverTitle}};
    for (const Row& row : rows) {
        ZVBevelButton button;
        button.resize(100, 30);
        button.setCheckable(true);
        button.setChecked(row.checked);
        button.setImagePosition(ImagePosition::ImageLeft);
        button.setImage(solidImage({20, 20}, normalImage));
        button.setHoverImage(solidImage({20, 20}, hoverImage));
        button.setAlternateImage(solidImage({20, 20}, altImage));
        button.setIsHoverTitleHighlightEnabled(row.highlightOn);
        button.updateTitleNormalColor(title, hoverTitle);
        button.setTitle(QStringLiteral("Mute"));
        EXPECT_EQ(button.toolTip(), QStringLiteral("Mute"));
        if (row.hovered) {
            hover(button, true);
        }
        for (const qreal dpr : {1.0, 2.0}) {
            EXPECT_TRUE(regionIs(renderAt(button, dpr), QRectF(1, 5, 20, 20), row.image))
                << row.name;
        }
        EXPECT_EQ(button.buttonImage().pixelColor(0, 0), row.image) << row.name;
        EXPECT_EQ(button.isHoverState() ? button.attributedAlternateTitleColor()
                                        : button.attributedTitleColor(),
                  row.titleColor)
            << row.name;
    }
    // Image only: the title colours are left alone.
    ZVBevelButton only;
    only.setImagePosition(ImagePosition::ImageOnly);
    only.setTitleColor(Qt::red);
    only.updateTitle();
    EXPECT_FALSE(only.attributedTitleColor().isValid());
    // No title colour: black, and the hover colour follows it.
    ZVBevelButton plain;
    plain.updateTitle();
    EXPECT_EQ(plain.attributedTitleColor(), kBlack);
    EXPECT_EQ(plain.attributedAlternateTitleColor(), kBlack);
}

TEST(ZVBevelBackgroundColoredButtonTest, FillPerStateAndHover) {
    const QColor off(0x1B, 0xA2, 0x15), offHover(0x1C, 0x81, 0x04), on(0x0C, 0x51, 0x04),
        onHover(0xBB, 0x4F, 0x51);
    struct Row {
        const char* name;
        bool colours;
        bool checked;
        bool hoverFlag;
        QColor fill;
        bool hoverAfterPaint;
    };
    const Row rows[] = {{"no colours", false, false, false, kWhite, false},
                        {"off", true, false, false, off, false},
                        {"off hover", true, false, true, offHover, true},
                        {"on", true, true, false, on, false},
                        {"on hover", true, true, true, onHover, false}};
    for (const Row& row : rows) {
        for (const qreal dpr : {1.0, 2.0}) {
            ZVBevelBackgroundColoredButton button;
            button.resize(80, 30);
            button.setCheckable(true);
            if (row.colours) {
                button.setColorOff(off);
                button.setColorOffHover(offHover);
                button.setColorOn(on);
                button.setColorOnHover(onHover);
            }
            button.setChecked(row.checked);
            button.setHoverState(row.hoverFlag);
            EXPECT_TRUE(regionIs(renderAt(button, dpr, kBlack), QRectF(0, 0, 80, 30), row.fill))
                << row.name;
            EXPECT_EQ(button.hoverState(), row.hoverAfterPaint) << row.name;
        }
    }
    // The pointer sets the flag only on an enabled "off" button.
    ZVBevelBackgroundColoredButton button;
    button.setCheckable(true);
    hover(button, true);
    EXPECT_TRUE(button.hoverState());
    hover(button, false);
    button.setChecked(true);
    hover(button, true);
    EXPECT_FALSE(button.hoverState());
}

TEST(ZVBevelBackgroundColoredButtonTest, ContentLayout) {
    const QSizeF frame(120, 30), image(16, 16), title(40, 14);
    using P = ImagePosition;
    struct Row {
        P position;
        int style;
        QRectF image, title;
    };
    // Other style, image left: image (3, 3, 24, 24), title (34, 5, 40, 14);
    // the union is 24 high, so the title moves by (10, 3).
    const Row rows[] = {{P::NoImage, 0, {}, {0, 1, 40, 14}},
                        {P::ImageOnly, 0, {0, 0, 120, 30}, {}},
                        {P::ImageLeft, 1, {3, 7, 16, 16}, {19, 8, 40, 14}},
                        {P::ImageLeft, 0, {13, 3, 24, 24}, {44, 8, 40, 14}},
                        {P::ImageRight, 0, {63, 3, 24, 24}, {10, 11, 40, 14}},
                        {P::ImageAbove, 0, {}, {}}};
    for (const Row& row : rows) {
        const auto c = ZVBevelBackgroundColoredButton::contentLayout(frame, row.position, row.style,
                                                                     image, title);
        EXPECT_EQ(c.image, row.image) << int(row.position) << " " << row.style;
        EXPECT_EQ(c.title, row.title) << int(row.position) << " " << row.style;
    }
}

TEST(ZVBevelButtonTest, KeysAndAccessiblePress) {
    QWidget window;
    ZVBevelButton bevel(&window);
    bevel.setTitle(QStringLiteral("Video"));
    bevel.setGeometry(0, 0, 80, 30);
    ZVBevelBackgroundColoredButton colored(&window);
    colored.setText(QStringLiteral("Share"));
    colored.setGeometry(0, 40, 80, 30);
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{&bevel, &colored}) {
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        ASSERT_TRUE(zvcontrols::test::focus(*button));
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_EQ(clicks.count(), 2);
        for (const qreal dpr : {1.0, 2.0}) {
            // Below the title.
            EXPECT_TRUE(focusRingAt(renderAt(*button, dpr), 26, Qt::white));
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button);
        EXPECT_EQ(iface->text(QAccessible::Name), button->text());
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.count() == 3; })) << clicks.count();
    }
}

}  // namespace
