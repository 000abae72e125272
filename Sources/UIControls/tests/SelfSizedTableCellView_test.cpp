// The cell measures its content's height at a width, after filling it in.

#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>

#include "UIControls/SelfSizedTableCellView.h"

namespace {

using orvo::SelfSizedTableCellView;

struct Cell {
    Cell() {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(4, 6, 4, 6);
        label = new QLabel(QString("word ").repeated(30).trimmed());
        label->setWordWrap(true);
        layout->addWidget(label);
        cell.setContentView(content);
        cell.resize(300, 20);
    }
    SelfSizedTableCellView cell;
    QLabel* label = nullptr;
};

TEST(SelfSizedTableCellView, HeightFollowsWidthAndFilledContent) {
    Cell c;
    const double wide = c.cell.minimalCellViewHeightForWidth(600);
    EXPECT_EQ(c.cell.width(), 600);
    const double narrow = c.cell.minimalCellViewHeightForWidth(120);
    EXPECT_EQ(c.cell.width(), 120);
    EXPECT_GT(narrow, wide);
    EXPECT_EQ(c.cell.height(), 20);  // the height is measured, not taken
    // Width 0 and no filler: measured at the current width.
    EXPECT_EQ(c.cell.minimalCellViewHeightForWidth(0), narrow);
    const double filled =
        c.cell.minimalCellViewHeightForWidth(120, [&](SelfSizedTableCellView& cell) {
            EXPECT_EQ(&cell, &c.cell);
            c.label->setText(c.label->text().repeated(2));
        });
    EXPECT_GT(filled, narrow);
    EXPECT_EQ(SelfSizedTableCellView().minimalCellViewHeightForWidth(100), 0);
}

}  // namespace
