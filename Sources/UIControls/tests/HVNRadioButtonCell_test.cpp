// The radio cell: the image by state, its opacity by enabled state, the
// title's colour, painted at scale 1 and 2.

#include <gtest/gtest.h>

#include <PixelRules.h>
#include <ReaderAction.h>

#include <QAccessible>
#include <QFont>
#include <QPainter>
#include <QTest>

#include "UIControls/HVNRadioButtonCell.h"

namespace {

using namespace orvo;
using zvcontrols::test::over;
using zvcontrols::test::regionIs;
using zvcontrols::test::solidImage;

// Paints the radio cell and the radio button built on it into small images, and compares blocks of
// pixels with the expected colours. The cell tests hand the cell a painter and a rectangle, so no
// widget takes part. The later tests drive the button by key and by accessible action, and the
// click that results changes the state that picks the image. Rectangles are in logical units, so
// the same ones serve at scale 1 and 2. The canvas starts white, so white left over means nothing
// was painted there.
QImage canvas(qreal dpr) {
    return zvcontrols::test::canvasAt(QSize(60, 60), dpr);
}

TEST(HVNRadioButtonCellTest, ImageByStateAndOpacity) {
    struct Case {
        int state;
        bool mixedImage, enabled;
        QColor shown;
    };
    // State 1 is on, 0 is off and -1 is mixed. With no mixed image set, the mixed state shows the
    // off image, hence blue in the fourth row. A disabled cell draws its image at 40 percent:
    // alpha 102 of 255 over white turns red into about (255, 153, 153).
    const Case cases[] = {
        {1, true, true, Qt::red},
        {0, true, true, Qt::blue},
        {-1, true, true, Qt::green},
        {-1, false, true, Qt::blue},
        {1, true, false, over(QColor(255, 0, 0, 102), Qt::white)},
    };
    for (const Case& c : cases) {
        HVNRadioButtonCell cell;
        cell.setOnStateImage(solidImage({16, 16}, Qt::red));
        cell.setOffStateImage(solidImage({16, 16}, Qt::blue));
        if (c.mixedImage) {
            cell.setMixedStateImage(solidImage({16, 16}, Qt::green));
        }
        cell.setState(c.state);
        cell.setEnabled(c.enabled);
        for (const qreal dpr : {1.0, 2.0}) {
            QImage image = canvas(dpr);
            QPainter painter(&image);
            cell.drawImage(painter, QRectF(10, 10, 32, 32));
            painter.end();
            EXPECT_TRUE(regionIs(image, QRectF(10, 10, 32, 32), c.shown)) << c.state;
            // The image's frame ends at 42, so the block from 44 to 60 catches an image drawn too
            // large or too far down and right.
            EXPECT_TRUE(regionIs(image, QRectF(44, 44, 16, 16), Qt::white)) << c.state;
        }
    }
    // No image: nothing drawn.
    HVNRadioButtonCell empty;
    QImage image = canvas(1);
    QPainter painter(&image);
    empty.drawImage(painter, QRectF(10, 10, 32, 32));
    painter.end();
    EXPECT_TRUE(regionIs(image, QRectF(0, 0, 60, 60), Qt::white));
}

TEST(HVNRadioButtonCellTest, TitleColourByEnabledState) {
    struct Case {
        bool enabled;
        QColor normal, disabled, expected;
    };
    const Case cases[] = {
        {true, Qt::darkGreen, Qt::magenta, Qt::darkGreen},
        {false, Qt::darkGreen, Qt::magenta, Qt::magenta},
        // Unset: the painter's own pen.
        {false, Qt::darkGreen, QColor(), Qt::black},
    };
    for (const Case& c : cases) {
        HVNRadioButtonCell cell;
        cell.setNormalTextColor(c.normal);
        cell.setDisabledTextColor(c.disabled);
        cell.setEnabled(c.enabled);
        QImage image = canvas(1);
        QPainter painter(&image);
        QFont font;
        // At 48 pixels the block glyph is far larger than the 10 x 10 sample round its centre,
        // which keeps the glyph's soft edges out of the comparison.
        font.setPixelSize(48);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // A full block fills its glyph box.
        const QRectF drawn = cell.drawTitle(painter, QString(QChar(0x2588)), QRectF(0, 0, 60, 60));
        painter.end();
        ASSERT_FALSE(drawn.isEmpty());
        EXPECT_TRUE(
            regionIs(image, QRectF(drawn.center() - QPointF(5, 5), QSizeF(10, 10)), c.expected))
            << c.enabled;
    }
}

TEST(HVNRadioButtonCellTest, RadioButtonKeysImageAndAccessibleState) {
    // The window is declared before the radio because locals are destroyed in reverse order: the
    // radio then leaves its parent first. The other way round, the window would delete a child
    // that lives on the stack.
    QWidget window;
    HVNRadioButton radio(&window);
    radio.setText(QStringLiteral("Provisioned"));
    radio.resize(120, 20);
    radio.cell().setOnStateImage(solidImage({16, 16}, Qt::red));
    radio.cell().setOffStateImage(solidImage({16, 16}, Qt::blue));
    int toggles = 0;
    QObject::connect(&radio, &QAbstractButton::toggled, [&] { ++toggles; });
    const QRectF frame = radio.imageFrame();
    EXPECT_TRUE(regionIs(zvcontrols::test::renderAt(radio, 2), frame, Qt::blue));
    ASSERT_TRUE(zvcontrols::test::focus(radio));
    QTest::keyClick(&radio, Qt::Key_Space);
    EXPECT_TRUE(radio.isChecked());
    EXPECT_EQ(toggles, 1);
    for (const qreal dpr : {1.0, 2.0}) {
        EXPECT_TRUE(regionIs(zvcontrols::test::renderAt(radio, dpr), frame, Qt::red)) << dpr;
    }
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&radio);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::RadioButton);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Provisioned"));
    EXPECT_TRUE(iface->state().checked);
    // Disabling does not uncheck the radio: the same frame now shows the on image faded, not the
    // off image.
    radio.setEnabled(false);
    EXPECT_TRUE(regionIs(zvcontrols::test::renderAt(radio, 1), frame,
                         over(QColor(255, 0, 0, 102), Qt::white)));
}

// A screen reader's Toggle is a click: the radio's action runs.
TEST(HVNRadioButtonCellTest, AccessibleToggleClicks) {
    HVNRadioButton radio;
    radio.setText(QStringLiteral("Provisioned"));
    int clicks = 0;
    QObject::connect(&radio, &QAbstractButton::clicked, [&] { ++clicks; });
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&radio);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    EXPECT_TRUE(iface->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));
    zvcontrols::test::readerAction(iface, QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(radio.isChecked());
    EXPECT_TRUE(iface->state().checkable);
    EXPECT_TRUE(iface->state().checked);
    radio.setEnabled(false);
    // On a disabled radio the action does nothing, so the count stays at 1.
    zvcontrols::test::readerAction(iface, QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks, 1);
}

}  // namespace
