// The scroll area as a screen reader walks it: children by an index counted
// before a scroll bar went, the child's parent and its index.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include "UIControls/ScrollAreaAccessible.h"

namespace {

using namespace orvo;

TEST(ScrollAreaAccessibleTest, AStaleIndexAfterTheScrollBarWentFindsNoChild) {
    installScrollAreaAccessibility();  // as the program does
    QAccessible::setActive(true);
    QScrollArea area;
    area.resize(200, 100);
    auto* content = new QWidget;
    content->setMinimumSize(150, 400);
    area.setWidget(content);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.show();
    QApplication::processEvents();
    ASSERT_TRUE(area.verticalScrollBar()->isVisible());

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&area);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Client);
    const int counted = face->childCount();
    ASSERT_EQ(counted, 2);  // the viewport and the scroll bar's container
    QAccessibleInterface* bar = face->child(1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->object(), area.verticalScrollBar()->parentWidget());
    EXPECT_EQ(face->indexOfChild(bar), 1);

    // The content shrinks: the scroll bar goes while the reader walks.
    content->setMinimumSize(10, 10);
    content->resize(10, 10);
    area.resize(200, 101);
    QApplication::processEvents();
    ASSERT_FALSE(area.verticalScrollBar()->isVisible());

    EXPECT_EQ(face->childCount(), 1);
    for (int i = 1; i < counted + 4; ++i) {
        EXPECT_EQ(face->child(i), nullptr) << i;
    }
    EXPECT_EQ(face->child(-1), nullptr);
    EXPECT_EQ(face->indexOfChild(bar), -1);
    QAccessibleInterface* viewport = face->child(0);
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->object(), area.viewport());
    ASSERT_NE(viewport->parent(), nullptr);
    EXPECT_EQ(viewport->parent()->object(), &area);
    EXPECT_EQ(face->indexOfChild(viewport), 0);
}

}  // namespace
