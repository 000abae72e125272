// The clipping image cell: shapes 1-3 by pixel rules on a 2x backing store,
// the clip of each shape and the offsets of the centred square.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainterPath>

#include <memory>

#include <PixelRules.h>

#include "UIControls/ClipToShapeImageCell.h"

namespace {

using namespace orvo;

TEST(ClipToShapeImageCell, ShapesByPixelRulesOnAHighDensityScreen) {
    QImage green(200, 120, QImage::Format_ARGB32);
    green.fill(Qt::green);
    auto cell = std::make_unique<ClipToShapeImageCell>();
    cell->setCornersRadius(20);
    ImageView view(std::move(cell));
    view.resize(100, 60);
    view.setImage(green);
    struct Row {
        quint64 shape;
        QPoint point;  // in points
        bool drawn;
    };
    const Row rows[] = {
        // 1: the inscribed oval.
        {1, {50, 30}, true},  {1, {50, 1}, true},   {1, {1, 30}, true},   {1, {98, 30}, true},
        {1, {10, 5}, false},  {1, {90, 55}, false}, {1, {2, 2}, false},
        // 2: the centred 60 by 60 square.
        {2, {20, 1}, true},   {2, {79, 58}, true},  {2, {19, 30}, false}, {2, {80, 30}, false},
        {2, {2, 30}, false},
        // 3: corners of radius 20.
        {3, {4, 4}, false},   {3, {95, 55}, false}, {3, {20, 1}, true},   {3, {1, 30}, true},
        {3, {98, 30}, true},  {3, {50, 58}, true},
        // 0 and unknown shapes: the whole frame.
        {0, {0, 0}, true},    {9, {99, 59}, true},
    };
    for (const Row& row : rows) {
        setClipShape(view, row.shape);
        ASSERT_EQ(clipShape(view), row.shape);
        const QImage image = zvcontrols::test::renderAt(view, 2, Qt::transparent);
        ASSERT_EQ(image.size(), QSize(200, 120));
        // The pixel at the middle of the point.
        const QColor pixel = image.pixelColor(row.point * 2 + QPoint(1, 1));
        EXPECT_EQ(pixel.alpha() == 255 && pixel == QColor(Qt::green), row.drawn)
            << row.shape << " at " << row.point.x() << "," << row.point.y() << " alpha "
            << pixel.alpha();
        if (!row.drawn) {
            EXPECT_EQ(pixel.alpha(), 0) << row.shape << " at " << row.point.x();
        }
    }
}

TEST(ClipToShapeImageCell, ClipOfEachShape) {
    ClipToShapeImageCell cell;
    cell.setCornersRadius(6);
    struct Row {
        quint64 shape;
        QRectF frame;
        QRectF bounds;  // empty: no clip
    };
    const Row rows[] = {
        {0, {0, 0, 100, 60}, {}},
        {4, {0, 0, 100, 60}, {}},
        {1, {10, 20, 100, 60}, {10, 20, 100, 60}},
        {3, {10, 20, 100, 60}, {10, 20, 100, 60}},
        {2, {0, 0, 100, 60}, {20, 0, 60, 60}},
        {2, {0, 0, 60, 100}, {0, 20, 60, 60}},
        // The offset is rounded, the origin kept: (101 - 60) / 2 = 20.5 → 21.
        {2, {0.5, 0, 101, 60}, {21.5, 0, 60, 60}},
        {2, {0, 0.25, 60, 61}, {0, 1.25, 60, 60}},
    };
    for (const Row& row : rows) {
        cell.setClipShape(row.shape);
        const QPainterPath path = cell.clipPath(row.frame);
        EXPECT_EQ(path.isEmpty(), row.bounds.isEmpty()) << row.shape;
        if (!row.bounds.isEmpty()) {
            EXPECT_EQ(path.boundingRect(), row.bounds)
                << row.shape << " " << path.boundingRect().x() << "," << path.boundingRect().y();
        }
    }
}

}  // namespace
