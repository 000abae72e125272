#include "Annotation/HVNArrow.h"

#include <QImage>
#include <gtest/gtest.h>

namespace orvo {
namespace {

// The curve starts a third in along the top edge and ends at the tip near
// the bottom-right corner; the view's middle stays clear.
TEST(HVNArrow, CurveRunsFromTheTopToTheTipAtTheBottomRight) {
    HVNArrow arrow;
    arrow.resize(200, 100);
    arrow.setLineWidth(4);
    arrow.setColor(Qt::red);
    const QImage shot = arrow.grab().toImage();
    struct Case {
        QPoint p;
        bool drawn;
    };
    const Case cases[] = {
        {{67, 1}, true},     // (w/3, h) y-up
        {{194, 98}, true},   // the tip (w - 5, 1)
        {{150, 50}, false},
        {{190, 10}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shot.pixelColor(c.p).red() > 128 && shot.pixelColor(c.p).alpha() > 128, c.drawn)
            << c.p.x() << ", " << c.p.y();
    HVNArrow empty;
    empty.resize(0, 0);
    empty.grab();
}

}  // namespace
}  // namespace orvo
