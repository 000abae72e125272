// The picker's list row: title, icon, and the red border while shared.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>

#include "ScreenSharing/ShareScreenTableCellView.h"
#include "UIControls/ColoredView.h"

namespace orvo {
namespace {

// Drives one row through its setters and checks the border, title and icon it ends up with; the
// cell is never put on screen, so visibility is asked relative to it with isVisibleTo.
TEST(ShareScreenTableCellView, BorderShowsExactlyWhileShared) {
    ShareScreenTableCellView cell;
    ColoredView* border = cell.selectionBorderView();
    EXPECT_FALSE(border->isVisibleTo(&cell));
    EXPECT_EQ(border->borderWidth(), 2);
    EXPECT_EQ(border->borderColor(), QColor(255, 59, 48));
    EXPECT_TRUE(border->isClickThrough());
    // The repeated true checks that setting the same state twice does not toggle the border.
    for (const bool shared : {true, true, false, true, false}) {
        cell.setIsBeingShared(shared);
        EXPECT_EQ(cell.isBeingShared(), shared);
        EXPECT_EQ(border->isVisibleTo(&cell), shared);
    }
    cell.setTitle(QStringLiteral("xterm - one"));
    EXPECT_EQ(cell.titleLabel()->text(), QStringLiteral("xterm - one"));
    QImage icon(128, 64, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    cell.setIconImage(icon);
    // 128x64 shrinks by four to a width of 32, its proportions kept.
    EXPECT_EQ(cell.iconImageView()->pixmap().size(), QSize(32, 16));
}

}  // namespace
}  // namespace orvo
