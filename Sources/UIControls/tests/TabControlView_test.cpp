// The tab strip: proportional widths, selection rules and the one report per
// user choice, the underline under the selected tab only and the title
// colours at scale 1 and 2, keys and the accessible press.

#include <gtest/gtest.h>

#include <PixelRules.h>
#include <ReaderAction.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>
#include <QVBoxLayout>

#include "UIControls/TabControlView.h"
#include "UIControls/Utilities.h"

namespace {

using namespace orvo;
using zvcontrols::test::bandIs;
using zvcontrols::test::renderAt;
using zvcontrols::test::shareNear;

// Each tab gets width * its estimate / the sum of estimates, and starts where the one before it
// ends. At 600 wide, estimates of 100 and 200 double to 200 and 400. An empty list has a zero sum
// and must simply give no frames.
TEST(TabControlViewTest, TabFramesShareTheWidthByTitle) {
    struct Row {
        QVector<double> estimated;
        double width;
        QVector<QRectF> frames;
    };
    const Row rows[] = {
        // Titles of 84 and 184 points: 100 and 200 estimated, a third and two.
        {{84 + 16, 184 + 16}, 300, {{0, 0, 100, 30}, {100, 0, 200, 30}}},
        {{84 + 16, 184 + 16}, 600, {{0, 0, 200, 30}, {200, 0, 400, 30}}},
        {{16, 16, 32}, 400, {{0, 0, 100, 30}, {100, 0, 100, 30}, {200, 0, 200, 30}}},
        {{}, 300, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TabControlView::tabFrames(row.estimated, QSizeF(row.width, 30)), row.frames);
    }
}

TEST(TabControlViewTest, SetupMeasuresTitlesAndLaysOut) {
    TabControlView strip;
    strip.resize(300, 40);
    // Shown before the checks because isVisible() is false for every child of a hidden window, so
    // the line()->isVisible() check below would prove nothing otherwise.
    strip.show();
    const QStringList titles{"General", "Audio and video", ""};
    strip.setupWithItems(titles);
    ASSERT_EQ(strip.tabs().size(), 3);
    double total = 0;
    for (qsizetype i = 0; i < 3; ++i) {
        const auto* tab = strip.tabs()[i];
        // The expected width is measured here with the label's own font, in a box wide enough that
        // the title is not squeezed. An empty title measures 0, so its tab still has an estimate
        // of 16 and keeps a narrow share of the strip.
        const double measured = titles[i].isEmpty()
                                    ? 0
                                    : QFontMetricsF(tab->label()->font())
                                          .boundingRect(QRectF(0, 0, 2000, 20), 0, titles[i])
                                          .width();
        EXPECT_DOUBLE_EQ(tab->estimatedWidth(), measured + 16) << i;
        EXPECT_EQ(tab->label()->text(), titles[i]);
        EXPECT_FALSE(tab->isSelected());
        EXPECT_FALSE(tab->line()->isVisible());
        total += tab->estimatedWidth();
    }
    // Side by side over the whole strip, each within a pixel of its share.
    int x = 0;
    // x is the running right edge. Rounding to whole pixels may shift a tab's width by one, but it
    // must leave no gap or overlap, and the last tab must end exactly at 300.
    for (const auto* tab : strip.tabs()) {
        EXPECT_EQ(tab->geometry().left(), x);
        EXPECT_NEAR(tab->width(), 300 * tab->estimatedWidth() / total, 1);
        EXPECT_EQ(tab->height(), 40);
        x += tab->width();
    }
    EXPECT_EQ(x, 300);
    // The rule is inset by 4 on both sides, 300 - 8 = 292, and takes the bottom pixel row of the
    // 40 high strip.
    EXPECT_EQ(strip.separator()->geometry(), QRect(4, 39, 292, 1));
    EXPECT_EQ(strip.selectedItemIndex(), -1);
    // Titles and fonts change without new widths.
    const double before = strip.tabs()[0]->estimatedWidth();
    strip.setTitle(QStringLiteral("A much longer general title"), 0);
    // Index 3 is one past the last tab, so the call must change nothing.
    strip.setTitle(QStringLiteral("ignored"), 3);
    EXPECT_EQ(strip.tabs()[0]->label()->text(), QStringLiteral("A much longer general title"));
    QFont big = strip.tabs()[1]->label()->font();
    big.setPointSize(big.pointSize() + 6);
    strip.setFont(big);
    for (const auto* tab : strip.tabs()) {
        EXPECT_EQ(tab->label()->font(), big);
    }
    EXPECT_EQ(strip.tabs()[0]->estimatedWidth(), before);
    // The same font again does nothing (a title's own font stays).
    QFont other = big;
    other.setItalic(true);
    strip.tabs()[2]->label()->setFont(other);
    // A copy that compares equal to the font already set. If setFont passed it on to the labels
    // again, the third one would lose its italic.
    strip.setFont(QFont(big));
    EXPECT_EQ(strip.tabs()[2]->label()->font(), other);

    TabControlView empty;
    empty.setupWithItems({});
    EXPECT_TRUE(empty.tabs().isEmpty());
    EXPECT_NE(empty.separator(), nullptr);
    EXPECT_EQ(empty.selectedItemIndex(), -1);
}

// Setting the index from code moves the selection silently, while a click reports, and only when
// it changes the selection. In the last row Set 0 is silent, Click 1 reports 1, the second Click 1
// is silent and Click 0 reports 0: two reports, ending at 0.
TEST(TabControlViewTest, SelectionAndReports) {
    enum Kind { Set, Click };
    struct Row {
        const char* name;
        std::vector<std::pair<Kind, int>> steps;
        qsizetype selected;
        int reports;
    };
    const Row rows[] = {
        {"set", {{Set, 1}}, 1, 0},
        {"set out of range", {{Set, 1}, {Set, -1}, {Set, 3}}, 1, 0},
        {"click", {{Click, 2}}, 2, 1},
        {"click the selected one", {{Set, 2}, {Click, 2}}, 2, 0},
        {"click another", {{Set, 0}, {Click, 1}, {Click, 1}, {Click, 0}}, 0, 2},
    };
    for (const Row& row : rows) {
        TabControlView strip;
        strip.resize(300, 40);
        strip.setupWithItems({"One", "Two", "Three"});
        std::vector<qsizetype> seen;
        strip.setActionBlock([&](TabControlView* s) { seen.push_back(s->selectedItemIndex()); });
        std::vector<qsizetype> expected;
        for (const auto& [kind, index] : row.steps) {
            if (kind == Set) {
                strip.setSelectedItemIndex(index);
            } else {
                // Read before the click, since the click itself selects the tab.
                const bool moves = !strip.tabs()[index]->isSelected();
                strip.tabs()[index]->clickArea()->click();
                if (moves)
                    expected.push_back(index);
            }
        }
        EXPECT_EQ(strip.selectedItemIndex(), row.selected) << row.name;
        EXPECT_EQ(static_cast<int>(seen.size()), row.reports) << row.name;
        // Each report sees the selection already moved.
        EXPECT_EQ(seen, expected) << row.name;
        // The strip's index and the tabs' own flags must agree, with no second tab left selected.
        for (qsizetype i = 0; i < 3; ++i) {
            EXPECT_EQ(strip.tabs()[i]->isSelected(), i == row.selected) << row.name;
        }
    }
}

TEST(TabControlViewTest, UnderlineUnderTheSelectedTabOnly) {
    TabControlView strip;
    strip.resize(300, 40);
    strip.show();
    strip.setupWithItems({"One", "Two"});
    strip.tabs()[0]->setEstimatedWidth(100);
    strip.tabs()[1]->setEstimatedWidth(200);
    // New estimates alone are not relied on to move the tabs. A resize to the current size sends
    // no event, so the strip goes to 301 and back to get a layout at 300, where estimates of 100
    // and 200 are also the widths in pixels.
    strip.resize(301, 40);
    strip.resize(300, 40);
    ASSERT_EQ(strip.tabs()[1]->geometry(), QRect(100, 0, 200, 40));
    for (const qsizetype selected : {0, 1}) {
        strip.setSelectedItemIndex(selected);
        // The underline shares the bottom row with the grey rule, so under the selected tab it has
        // to cover the rule over the full tab width, including the 4 pixels at the strip's end
        // that the rule leaves free.
        const QRectF under[] = {{0, 39, 100, 1}, {100, 39, 200, 1}};
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = renderAt(strip, dpr);
            for (qsizetype i = 0; i < 2; ++i) {
                // The other tab shows the grey rule (which starts 4 in).
                const QRectF line = i == selected ? under[i] : under[i].adjusted(4, 0, -4, 0);
                EXPECT_TRUE(bandIs(
                    image, line,
                    i == selected ? QColor(0x0D, 0x80, 0xBF) : QColor(0xE4, 0xE6, 0xEA)))
                    << selected << " " << i;
                // Just above the rule: the backdrop.
                EXPECT_TRUE(bandIs(image, under[i].translated(0, -2), Qt::white));
                // Titles: strong text when selected, grey otherwise.
                const auto* label = strip.tabs()[i]->label();
                // The label's box is mapped to the strip's coordinates because the image is of the
                // whole strip.
                const QRectF title(label->mapTo(&strip, QPoint(0, 0)), QSizeF(label->size()));
                const QColor strong = normalTextColor(), grey = greyTextColor();
                const double shown = shareNear(image, title, i == selected ? strong : grey, 12);
                const double other = shareNear(image, title, i == selected ? grey : strong, 12);
                // Glyphs fill little of the label's box, so a small share is enough to show that
                // the title is painted. The comparison with the other colour then tells which of
                // the two it is painted in.
                EXPECT_GT(shown, 0.005) << selected << " " << i;
                EXPECT_GT(shown, 4 * other) << selected << " " << i;
            }
        }
    }
}

TEST(TabControlViewTest, KeysAndAccessiblePress) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QWidget;
    // A plain QWidget takes no focus by default. This one gives the Tab key a starting point ahead
    // of the strip.
    before->setFocusPolicy(Qt::StrongFocus);
    auto* strip = new TabControlView;
    strip->setMinimumSize(300, 40);
    // The layout makes both widgets children of the window, which then deletes them.
    layout->addWidget(before);
    layout->addWidget(strip);
    strip->setupWithItems({"Info", "Participants", "Chat"});
    strip->setSelectedItemIndex(0);
    std::vector<qsizetype> seen;
    strip->setActionBlock([&](TabControlView* s) { seen.push_back(s->selectedItemIndex()); });
    ASSERT_TRUE(zvcontrols::test::focus(*before));
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(strip->tabs()[0]->clickArea()->hasFocus());
    QTest::keyClick(strip->tabs()[0]->clickArea(), Qt::Key_Tab);
    ASSERT_TRUE(strip->tabs()[1]->clickArea()->hasFocus());
    // Keys go straight to the named click area. Space selects 1, Right from 1 selects 2, Right on
    // the last tab does not wrap round, Left selects 1 again, and Return on the selected tab is
    // silent, which leaves 1, 2, 1.
    QTest::keyClick(strip->tabs()[1]->clickArea(), Qt::Key_Space);
    QTest::keyClick(strip->tabs()[1]->clickArea(), Qt::Key_Right);
    QTest::keyClick(strip->tabs()[2]->clickArea(), Qt::Key_Right);  // the last: nothing
    QTest::keyClick(strip->tabs()[2]->clickArea(), Qt::Key_Left);
    QTest::keyClick(strip->tabs()[1]->clickArea(), Qt::Key_Return);  // selected: nothing
    EXPECT_EQ(seen, (std::vector<qsizetype>{1, 2, 1}));

    // The same interface is read before and after the press, so its state has to follow the tab
    // and not be a copy from the time of the query.
    QAccessibleInterface* iface =
        QAccessible::queryAccessibleInterface(strip->tabs()[2]->clickArea());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::PageTab);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Chat"));
    EXPECT_FALSE(iface->state().selected);
    // A press from a screen reader counts as a user choice: it moves the selection and reports
    // once, like a click.
    zvcontrols::test::readerAction(iface, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(seen, (std::vector<qsizetype>{1, 2, 1, 2}));
    EXPECT_TRUE(iface->state().selected);
    EXPECT_TRUE(iface->state().checked);
}

}  // namespace
