// The GMT interval, the palette and hex colours, and the two button styles.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QDateTime>
#include <QTimeZone>

#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"

namespace {

using namespace orvo;
using zvcontrols::test::renderAt;

// The result is the number of seconds since the start of 2001 in UTC, less the date's zone offset.
// Five hours west is an offset of -18000, so the same instant gives +18000. Fractions of a second
// are kept, and dates before 2001 are negative.
TEST(UIUtilities, GlobalTimeIntervalMovesBackByTheZoneOffset) {
    struct Row {
        const char* utc;
        int offsetSeconds;
        double expected;
    };
    const Row rows[] = {
        {"2001-01-01T00:00:00Z", 0, 0.0},
        {"2001-01-01T00:00:00Z", 3600, -3600.0},
        {"2001-01-01T00:00:00Z", -5 * 3600, 5 * 3600.0},
        {"2027-01-02T22:30:00.250Z", 19800, 820621800.25 - 19800},
        {"2000-12-31T23:59:59Z", 0, -1.0},
    };
    for (const Row& row : rows) {
        QDateTime date = QDateTime::fromString(row.utc, Qt::ISODateWithMs);
        // toTimeZone keeps the instant and changes only the offset it is shown in, so any
        // difference between the first three rows comes from the offset alone.
        date = date.toTimeZone(QTimeZone(row.offsetSeconds));
        EXPECT_DOUBLE_EQ(globalTimeInterval(date), row.expected) << row.utc << row.offsetSeconds;
    }
}

TEST(UIUtilities, PaletteAndHexColours) {
    EXPECT_EQ(steelColor(), QColor(134, 140, 155));
    EXPECT_EQ(greyTextColor(), QColor(134, 140, 155));
    EXPECT_EQ(blackTextColor(), QColor(45, 45, 45));
    // The first character is skipped whatever it is; a pair missing or not
    // hexadecimal reads 0.
    struct Row {
        const char* hex;
        double alpha;
        int r, g, b;
    };
    // Without the leading sign "FF8000" loses its first F and splits into F8, 00 and a lone 0,
    // hence red 248. In "#1G90D4" the bad pair reads 0 as a whole, not 1, and the pairs after it
    // still count. Digits past the third pair are ignored: alpha comes only from the argument.
    const Row rows[] = {{"#FF8000", 1.0, 255, 128, 0},
                        {"#0a0B0c", 0.5, 10, 11, 12},
                        {"FF8000", 1.0, 0xF8, 0, 0},
                        {"#FF80", 1.0, 255, 128, 0},
                        {"#GG0000", 1.0, 0, 0, 0},
                        {"x1590D4", 1.0, 21, 144, 212},
                        {"", 1.0, 0, 0, 0},
                        {"#1G90D4", 1.0, 0, 144, 212},
                        {"#FFFFFF99", 1.0, 255, 255, 255}};
    for (const Row& row : rows) {
        const QColor c = colorWithHex(row.hex, row.alpha);
        ASSERT_TRUE(c.isValid()) << row.hex;
        EXPECT_EQ(c.red(), row.r) << row.hex;
        EXPECT_EQ(c.green(), row.g) << row.hex;
        EXPECT_EQ(c.blue(), row.b) << row.hex;
        // QColor stores its channels as integers, so an alpha of 0.5 does not come back exactly.
        EXPECT_NEAR(c.alphaF(), row.alpha, 1.0 / 255) << row.hex;
    }
}

TEST(UIUtilities, ButtonStylesAndColoredView) {
    HVNFlatButton blue;
    StyleUtils::setupBlueStyleForHVNFlatButton(blue);
    EXPECT_EQ(blue.buttonColor(), waterBlueColor());
    EXPECT_EQ(blue.activeButtonColor(), cobaltColor());
    EXPECT_TRUE(blue.isFlat());

    HVNFlatButton bordered;
    // The two colours passed in are for the icon, normal and active. Border and text colours come
    // from the style itself.
    StyleUtils::setupBorderedStyleForFlatButton(bordered, Qt::white, Qt::white);
    EXPECT_EQ(bordered.borderWidth(), 1);
    EXPECT_EQ(bordered.cornerRadius(), 4);
    EXPECT_TRUE(bordered.hvnImageHugsTitle());
    EXPECT_EQ(bordered.iconColor(), QColor(Qt::white));
    EXPECT_EQ(bordered.activeIconColor(), QColor(Qt::white));
    EXPECT_EQ(bordered.borderColor(), paleGrayColor());
    EXPECT_EQ(bordered.activeBorderColor(), QColor(Qt::black));
    EXPECT_EQ(bordered.textColor(), blackTextColor());
    EXPECT_EQ(bordered.activeTextColor(), blackTextColor());

    // The background paints with rounded corners: the centre takes the
    // colour, a corner pixel does not.
    ColoredView view;
    view.resize(40, 40);
    view.setBackgroundColor(Qt::white);
    view.setCornerRadius(8);
    EXPECT_EQ(view.backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(view.cornerRadius(), 8);
    // A transparent backdrop makes unpainted pixels read alpha 0. With radius 8 the middle of the
    // first pixel is about 10.6 from the arc's centre at (8, 8), so it lies well outside the
    // shape. Points are given in view units and scaled by dpr to reach the same spot in the image.
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(view, dpr, Qt::transparent);
        EXPECT_EQ(image.pixelColor(QPoint(20, 20) * dpr), QColor(Qt::white)) << dpr;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << dpr;
    }
}

// The border along the inside of the shape, the background within it, the
// rounded corners of the mask left clear and the others square.
TEST(UIUtilities, ColoredViewBorderFollowsTheCornersMask) {
    struct Row {
        double radius, width;
        unsigned mask;
    };
    // The rows cover square corners, all four rounded, two opposite ones and a single one, with
    // borders both thinner and thicker, since the border has to follow whichever corners are
    // round.
    const Row rows[] = {
        {0, 1, ColoredView::AllCorners},
        {8, 1, ColoredView::AllCorners},
        {8, 2, ColoredView::MinXMinY | ColoredView::MaxXMaxY},
        {10, 3, ColoredView::MaxXMinY},
        {6, 4, ColoredView::AllCorners},
    };
    for (const Row& row : rows) {
        ColoredView view;
        view.resize(60, 40);
        view.setBackgroundColor(Qt::white);
        view.setBorderColor(Qt::red);
        view.setBorderWidth(row.width);
        view.setCornerRadius(row.radius);
        view.setCornersMask(row.mask);
        for (const qreal dpr : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message()
                         << row.radius << " " << row.width << " " << row.mask << " at " << dpr);
            const QImage image = renderAt(view, dpr, Qt::transparent);
            EXPECT_TRUE(zvcontrols::test::borderMidpointsAre(image, QRectF(view.rect()), row.width,
                                                             Qt::red));
            // The background is looked for inside the border only: a width of 4 leaves 52 by 32 of
            // the 60 by 40 view, starting at (4, 4).
            EXPECT_TRUE(zvcontrols::test::regionIs(
                image, QRectF(view.rect()).adjusted(row.width, row.width, -row.width, -row.width),
                Qt::white));
            // Listed in the order of the mask's bits, because the loop below tests bit i for
            // corner i: top left, top right, bottom left, bottom right. Reordering either side
            // alone would check the wrong corners.
            const QPoint corners[] = {{0, 0},
                                      {image.width() - 1, 0},
                                      {0, image.height() - 1},
                                      {image.width() - 1, image.height() - 1}};
            for (int i = 0; i < 4; ++i) {
                // A radius of 0 leaves the corners square whatever the mask says, as in the first
                // row. A square corner shows the border's red, and a round one must be left fully
                // clear.
                const bool round = row.radius > 0 && (row.mask & (1u << i)) != 0;
                EXPECT_EQ(image.pixelColor(corners[i]),
                          round ? QColor(Qt::transparent) : QColor(Qt::red))
                    << i;
            }
        }
    }
}

}  // namespace
