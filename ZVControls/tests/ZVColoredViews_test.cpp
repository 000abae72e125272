// The library's palette, coloured views and image views: worked values and
// paint rules at scale 1 and 2.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "ZVControls/ZVColorUtilities.h"
#include "ZVControls/ZVColoredView.h"
#include "ZVControls/ZVImageViews.h"

namespace {

using namespace zvcontrols;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;

TEST(ZVPalette, NamedColours) {
    struct Row {
        const char* name;
        QColor (*make)();
        QColor expected;
    };
    const auto rgba = [](int r, int g, int b, int a = 255) { return QColor(r, g, b, a); };
    const Row rows[] = {
        {"backgroundColoredButtonOffStateColor", backgroundColoredButtonOffStateColor,
         rgba(27, 162, 21)},
        {"backgroundColoredButtonOffStateHoverColor", backgroundColoredButtonOffStateHoverColor,
         rgba(28, 129, 4)},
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
        {"switchDefaultKnobBackgroundColor", switchDefaultKnobBackgroundColor, rgba(255, 255, 255)},
        {"switchDefaultDisabledBorderColor", switchDefaultDisabledBorderColor, rgba(0, 0, 0, 51)},
        {"switchDefaultDisabledBackgroundColor", switchDefaultDisabledBackgroundColor,
         rgba(0, 0, 0, 0)},
        {"switchDefaultTintColor", switchDefaultTintColor, rgba(69, 219, 92)},
        {"switchDefaultTintONColor", switchDefaultTintONColor, rgba(0xAA, 0xAA, 0xAA)},
        {"switchDefaultInactiveBackgroundColor", switchDefaultInactiveBackgroundColor,
         rgba(0, 0, 0, 77)},
        {"switchDefaultKnobBackgroundONColor", switchDefaultKnobBackgroundONColor, rgba(0, 0, 255)},
        {"textFieldUnderlineColor", textFieldUnderlineColor, rgba(204, 204, 204)},
        {"textFieldUnderlineEnterColor", textFieldUnderlineEnterColor, rgba(127, 127, 127)},
        {"defaultTextFieldValidValueColor", defaultTextFieldValidValueColor, rgba(0, 0, 0)},
        {"defaultTextFieldInvalidValueColor", defaultTextFieldInvalidValueColor,
         rgba(0xFF, 0x3B, 0x30)},
        {"defaultFlatButtonBorderColor", defaultFlatButtonBorderColor, rgba(0, 0, 0)},
        {"defaultFlatButtonBorderInactiveColor", defaultFlatButtonBorderInactiveColor,
         rgba(115, 115, 115)},
        {"defaultFlatButtonBackgroundColor", defaultFlatButtonBackgroundColor,
         rgba(0x10, 0x94, 0xCE)},
        {"defaultFlatButtonPressedBackgroundColor", defaultFlatButtonPressedBackgroundColor,
         rgba(0, 0, 0)},
        {"defaultFlatButtonEnterBackgroundColor", defaultFlatButtonEnterBackgroundColor,
         rgba(224, 224, 224)},
        {"defaultFlatButtonInactiveBackgroundColor", defaultFlatButtonInactiveBackgroundColor,
         rgba(0x7C, 0xC4, 0xE4)},
        {"defaultFlatButtonTitleColor", defaultFlatButtonTitleColor, rgba(255, 255, 255)},
        {"defaultFlatButtonEnterTitleColor", defaultFlatButtonEnterTitleColor, rgba(0, 0, 0)},
        {"defaultFlatButtonInactiveTitleColor", defaultFlatButtonInactiveTitleColor,
         rgba(0xA3, 0xD6, 0xEC)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.make().rgba(), row.expected.rgba())
            << row.name << " " << row.make().name(QColor::HexArgb).toStdString();
    }
}

TEST(ZVColoredViewTest, FillGradientAndRadius) {
    const QColor blue(0x0D, 0x80, 0xBF);
    ZVColoredView view;
    view.resize(60, 40);
    EXPECT_EQ(view.backColor(), QColor(Qt::white));
    view.setBackColor(blue);
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(view, dpr, Qt::black);
        EXPECT_TRUE(regionIs(image, QRectF(0, 0, 60, 40), blue)) << dpr;
        // Radius 0: a plain rectangle to the corner pixel.
        EXPECT_EQ(image.pixelColor(0, 0), blue);
    }
    view.setRadius(10);
    EXPECT_EQ(renderAt(view, 2, Qt::black).pixelColor(0, 0), QColor(Qt::black));
    // A gradient replaces the fill: red at the left, green at the right;
    // at 90 degrees red at the bottom.
    view.setGradient(QGradientStops{{0, Qt::red}, {1, Qt::green}});
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(view, dpr, Qt::black);
        EXPECT_GT(image.pixelColor(QPoint(12, 20) * dpr).red(), 200) << dpr;
        EXPECT_GT(image.pixelColor(QPoint(48, 20) * dpr).green(), 200) << dpr;
    }
    view.setAngle(90);
    QImage image = renderAt(view, 2, Qt::black);
    EXPECT_GT(image.pixelColor(QPoint(30, 37) * 2).red(), 200);
    EXPECT_GT(image.pixelColor(QPoint(30, 3) * 2).green(), 200);
    EXPECT_EQ(ZVColoredView::gradientLine(QRectF(0, 0, 60, 40), 0), QLineF(0, 20, 60, 20));
    // Clearing gradient and colour: white.
    view.setGradient(std::nullopt);
    view.setBackColor(QColor());
    EXPECT_EQ(view.backColor(), QColor(Qt::white));
    EXPECT_TRUE(regionIs(renderAt(view, 1, Qt::black), QRectF(10, 10, 40, 20), Qt::white));
}

struct DoubleClicks : ZVClickableColoredViewDelegate {
    QList<QPointF> points;
    void doubleClickView(ZVClickableColoredView*, QPointF location) override {
        points.append(location);
    }
};

TEST(ZVColoredViewTest, DoubleClicksReachTheDelegateAndSingleClicksNothing) {
    QWidget parent;
    int parentPresses = 0;
    struct Catcher : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override {
            *count += e->type() == QEvent::MouseButtonPress ? 1 : 0;
            return false;
        }
    } catcher;
    catcher.count = &parentPresses;
    parent.installEventFilter(&catcher);
    ZVClickableColoredView view(&parent);
    view.resize(50, 50);
    auto delegate = std::make_shared<DoubleClicks>();
    view.setDelegate(delegate);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(3, 4));
    EXPECT_TRUE(delegate->points.isEmpty());
    EXPECT_EQ(parentPresses, 0);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(7, 9));
    EXPECT_EQ(delegate->points, QList<QPointF>{QPointF(7, 9)});
    // A delegate gone is not called.
    delegate.reset();
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(7, 9));
}

// Left half red, right half blue; top half of a tall one green.
QImage halves(int w, int h, bool tall) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    if (tall) {
        painter.fillRect(0, 0, w, h / 2, Qt::green);
        painter.fillRect(0, h / 2, w, h - h / 2, Qt::blue);
    } else {
        painter.fillRect(0, 0, w / 4, h, Qt::red);
        painter.fillRect(w / 4, 0, w / 2, h, Qt::blue);
        painter.fillRect(3 * w / 4, 0, w - 3 * w / 4, h, Qt::red);
    }
    return image;
}

TEST(ZVAspectFillImageViewTest, ResizeKeepsTheMiddleOrTheTop) {
    struct Row {
        QSize image, target;
        QRectF source;
    };
    const Row rows[] = {{{200, 100}, {100, 100}, {50, 0, 100, 100}},
                        {{100, 200}, {100, 100}, {0, 0, 100, 100}},
                        {{300, 100}, {150, 100}, {75, 0, 150, 100}},
                        {{100, 100}, {200, 50}, {0, 0, 100, 25}},
                        {{101, 50}, {50, 50}, {25, 0, 50, 50}}};
    for (const Row& row : rows) {
        EXPECT_EQ(ZVAspectFillImageView::sourceRect(row.image, row.target), row.source)
            << row.image.width() << "x" << row.image.height();
    }
    // The wide image's middle is blue; the tall image's top green.
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage wide =
            ZVAspectFillImageView::resizeImage(halves(200, 100, false), {100, 100}, dpr);
        EXPECT_EQ(wide.size(), QSize(100, 100) * dpr);
        EXPECT_TRUE(regionIs(wide, QRectF(0, 0, 100, 100), Qt::blue)) << dpr;
        const QImage tall =
            ZVAspectFillImageView::resizeImage(halves(100, 200, true), {100, 100}, dpr);
        EXPECT_TRUE(regionIs(tall, QRectF(0, 0, 100, 100), Qt::green)) << dpr;
    }
    const QImage none = ZVAspectFillImageView::resizeImage(QImage(), {30, 20});
    EXPECT_EQ(none.size(), QSize(30, 20));
    EXPECT_EQ(none.pixelColor(5, 5).alpha(), 0);
}

TEST(ZVAspectFillImageViewTest, CoversItsParent) {
    ZVAspectFillImageView alone;
    alone.setFrame(QRect(5, 5, 50, 50));
    EXPECT_EQ(alone.geometry(), QRect());
    EXPECT_EQ(alone.sizeHint(), QSize(100, 100));

    QWidget parent;
    parent.setGeometry(30, 40, 120, 80);
    ZVAspectFillImageView view(&parent);
    view.setImage(halves(200, 100, false));
    view.setFrame(QRect(1, 2, 3, 4));
    EXPECT_EQ(view.geometry(), QRect(0, 0, 120, 80));
    EXPECT_EQ(view.originalImage().size(), QSize(200, 100));
    // A shown parent's resizes are followed.
    parent.show();
    parent.resize(200, 100);
    EXPECT_EQ(view.geometry(), QRect(0, 0, 200, 100));
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(parent, dpr);
        EXPECT_TRUE(regionIs(image, QRectF(5, 5, 40, 90), Qt::red)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(55, 5, 90, 90), Qt::blue)) << dpr;
    }
}

TEST(ZVColoredImageViewTest, BackgroundBehindTheImage) {
    ZVColoredImageView view;
    view.resize(100, 60);
    view.setImage(zvcontrols::test::solidImage({40, 40}, Qt::blue));
    view.setBackgroundColor(QColor(0x1C, 0x61, 0x92));
    EXPECT_EQ(ZVColoredImageView::imageRect({40, 40}, QRectF(0, 0, 100, 60)),
              QRectF(30, 10, 40, 40));
    EXPECT_EQ(ZVColoredImageView::imageRect({200, 100}, QRectF(0, 0, 100, 60)),
              QRectF(0, 5, 100, 50));
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage shot = renderAt(view, dpr);
        EXPECT_TRUE(regionIs(shot, QRectF(30, 10, 40, 40), Qt::blue)) << dpr;
        EXPECT_TRUE(regionIs(shot, QRectF(0, 0, 30, 60), QColor(0x1C, 0x61, 0x92))) << dpr;
    }
    view.setBackgroundColor(QColor());
    EXPECT_TRUE(regionIs(renderAt(view, 1), QRectF(0, 0, 30, 60), Qt::white));
}

}  // namespace
