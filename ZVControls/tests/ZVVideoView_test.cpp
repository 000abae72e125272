// The video container: its form, the single and dual layouts, the
// picture-in-picture view and the frames it shows, at scale 1 and 2.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QCoreApplication>
#include <QPainter>
#include <thread>

#include "ZVControls/ZVVideoView.h"

namespace {

using namespace zvcontrols;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;

// A frame of w x h cut into equal bands of `colors`, side by side or
// (`rows`) top to bottom.
QImage bands(int w, int h, std::initializer_list<QColor> colors, bool rows = false) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const int n = static_cast<int>(colors.size());
    int i = 0;
    for (const QColor& color : colors) {
        if (rows) {
            painter.fillRect(0, h * i / n, w, h * (i + 1) / n - h * i / n, color);
        } else {
            painter.fillRect(w * i / n, 0, w * (i + 1) / n - w * i / n, h, color);
        }
        ++i;
    }
    return image;
}

TEST(ZVVideoViewTest, FormAreasAndPip) {
    ZVVideoView view;
    view.resize(200, 100);
    view.show();
    ASSERT_TRUE(view.contentView() && view.pipView());
    ASSERT_TRUE(view.videoViewPrimary() && view.videoViewSecondary());
    EXPECT_EQ(view.contentView()->objectName(), "zvvideoview");
    EXPECT_EQ(view.contentView()->geometry(), QRect(0, 0, 200, 100));
    EXPECT_EQ(view.pipView()->objectName(), "zvpipview");
    // The host places the picture-in-picture view.
    EXPECT_EQ(view.pipView()->parentWidget(), nullptr);
    EXPECT_EQ(view.videoViewPrimary()->parentWidget(), view.contentView());
    EXPECT_FALSE(view.isDualVideo());
    EXPECT_TRUE(view.videoViewSecondary()->isHidden());
    EXPECT_EQ(view.videoViewPrimary()->geometry(), QRect(0, 0, 200, 100));
    EXPECT_EQ(view.pipSize(), QSize(0, 0));

    const QList<QWidget*> views = view.loadViewsFromNib();
    QStringList names;
    for (const QWidget* v : views) {
        names << v->objectName();
    }
    EXPECT_EQ(names, QStringList({"zvvideoview", "zvpipview"}));
    qDeleteAll(views);
    // The view keeps its own areas.
    ASSERT_TRUE(view.videoViewPrimary() && view.videoViewSecondary());
    EXPECT_EQ(view.videoViewPrimary()->parentWidget(), view.contentView());
}

TEST(ZVVideoViewTest, SingleAndDualLayouts) {
    struct Step {
        int width;
        std::optional<bool> dual;  // none: only the resize
        QRect primary;
        std::optional<QRect> secondary;  // none: hidden
        double secondaryTrailing;
    };
    const Step steps[] = {
        {200, true, {100, 0, 100, 100}, QRect(0, 0, 100, 100), 100},
        // A resize keeps the margins until the layout is applied again.
        {300, {}, {100, 0, 200, 100}, QRect(0, 0, 200, 100), 100},
        {300, true, {150, 0, 150, 100}, QRect(0, 0, 150, 100), 150},
        // Single: the secondary hidden, its margin kept.
        {300, false, {0, 0, 300, 100}, {}, 150},
        {300, false, {0, 0, 300, 100}, {}, 150},
        {240, true, {120, 0, 120, 100}, QRect(0, 0, 120, 100), 120},
    };
    ZVVideoView view;
    view.resize(200, 100);
    view.show();
    for (const Step& step : steps) {
        view.resize(step.width, 100);
        if (step.dual) {
            view.setDualVideo(*step.dual);
        }
        const auto where = ::testing::Message() << "width " << step.width;
        EXPECT_EQ(view.videoViewPrimary()->geometry(), step.primary) << where;
        EXPECT_EQ(view.videoViewSecondary()->isHidden(), !step.secondary) << where;
        if (step.secondary) {
            EXPECT_EQ(view.videoViewSecondary()->geometry(), *step.secondary) << where;
        }
        EXPECT_EQ(view.primaryLeadingMargin(), step.primary.x()) << where;
        EXPECT_EQ(view.secondaryTrailingMargin(), step.secondaryTrailing) << where;
    }
}

TEST(ZVVideoViewTest, PipSizeHidesAndShowPipShows) {
    QWidget host;
    host.resize(300, 200);
    ZVVideoView view(&host);
    view.resize(300, 200);
    QWidget* pip = view.pipView();
    pip->setParent(&host);
    host.show();

    view.setPipSize({80, 60});
    EXPECT_EQ(view.pipSize(), QSize(80, 60));
    EXPECT_EQ(pip->geometry(), QRect(0, 0, 80, 60));
    EXPECT_FALSE(view.showPipView());
    view.setShowPipView(true);
    EXPECT_TRUE(view.showPipView());
    EXPECT_TRUE(pip->isVisible());
    view.setShowPipView(true);
    EXPECT_TRUE(view.showPipView());
    view.setPipSize({40, 30});
    EXPECT_FALSE(view.showPipView());
    EXPECT_EQ(pip->geometry(), QRect(0, 0, 40, 30));

    // From another thread: carried out on the view's thread.
    std::thread other([&view] { view.setShowPipView(true); });
    other.join();
    EXPECT_FALSE(view.showPipView());
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.showPipView());
    view.setShowPipView(false);
    EXPECT_FALSE(view.showPipView());
}

TEST(ZVVideoViewTest, FramesFillTheirAreas) {
    QWidget host;
    host.resize(200, 100);
    ZVVideoView view(&host);
    view.resize(200, 100);
    view.pipView()->setParent(&host);
    host.show();
    view.setDualVideo(true);
    // Wide: the middle square (source x 50); tall: the top square.
    view.setPrimaryFrame(bands(200, 100, {Qt::red, Qt::blue, Qt::blue, Qt::red}));
    view.setSecondaryFrame(bands(100, 200, {Qt::green, Qt::blue}, true));
    view.setPipSize({40, 30});
    view.pipView()->move(150, 60);
    view.setPipFrame(bands(40, 30, {Qt::yellow}));
    view.setShowPipView(true);
    view.pipView()->raise();
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(host, dpr);
        EXPECT_TRUE(regionIs(image, QRectF(0, 0, 100, 100), Qt::green)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(100, 0, 100, 60), Qt::blue)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(150, 60, 40, 30), Qt::yellow)) << dpr;
    }
    // Single: the primary frame follows its area, now wide as the frame.
    view.setDualVideo(false);
    view.setShowPipView(false);
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(host, dpr);
        EXPECT_TRUE(regionIs(image, QRectF(0, 0, 50, 100), Qt::red)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(50, 0, 100, 100), Qt::blue)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(150, 0, 50, 100), Qt::red)) << dpr;
    }
    // A null frame clears the area.
    view.setPrimaryFrame(QImage());
    EXPECT_TRUE(regionIs(renderAt(host, 1, Qt::black), QRectF(0, 0, 200, 100), Qt::black));
}

}  // namespace
