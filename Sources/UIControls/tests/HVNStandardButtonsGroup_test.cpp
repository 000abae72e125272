// The window buttons group (buttons per action, order, targets, symbols on
// hover, paint, keys and the accessible press) and the separator line's
// row at scale 1 and 2.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>

#include "UIControls/HVNStandardButtonsGroup.h"

namespace {

using namespace orvo;
using Kind = HVNStandardWindowButton::Kind;
using zvcontrols::test::bandIs;
using zvcontrols::test::hover;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;

// Checks a separator line's painted row and a group of window buttons that call slots by name on a
// target object. This target records each call with the button that was passed, in order, and the
// tests compare that list after clicks, keys and an accessible press. Its slots are found through
// Qt's meta-object system, which is why the class carries Q_OBJECT and the file includes its own
// moc output at the end. A button exists only while its action is set, and it keeps the target
// that was current when it was made.
class Target : public QObject {
    Q_OBJECT

public:
    std::vector<std::pair<std::string, QObject*>> calls;

public slots:
    void closeWindow(QObject* sender) { calls.emplace_back("close", sender); }
    // Takes no argument, unlike the other two, so the call must also work for a slot without a
    // sender; the null stands in for the button.
    void minimize() { calls.emplace_back("minimize", nullptr); }
    void zoom(QObject* sender) { calls.emplace_back("zoom", sender); }
};

std::vector<Kind> kinds(const HVNStandardButtonsGroup& group) {
    std::vector<Kind> list;
    for (const auto* button : group.buttons()) {
        list.push_back(button->kind());
    }
    return list;
}

TEST(SeparatorLineTest, LineRowPerHeight) {
    struct Row {
        int height;
        int line;  // the line's row
    };
    // Each height is odd and so has a true middle row, (height - 1) / 2: a height of 7 gives row
    // 3, with three rows above and three below.
    const Row rows[] = {{3, 1}, {1, 0}, {7, 3}};
    for (const Row& row : rows) {
        // The invalid colour stands for a line whose colour was never set, which draws in black.
        for (const QColor& color : {QColor(), QColor(0xE4, 0xE6, 0xEA)}) {
            SCOPED_TRACE(row.height);
            SeparatorLine line;
            line.resize(40, row.height);
            if (color.isValid()) {
                line.setLineColor(color);
            }
            const QColor drawn = color.isValid() ? color : QColor(Qt::black);
            EXPECT_EQ(line.lineY(), row.line);
            for (const qreal dpr : {1.0, 2.0}) {
                const QImage image = renderAt(line, dpr);
                EXPECT_TRUE(bandIs(image, QRectF(0, row.line, 40, 1), drawn)) << dpr;
                // At height 1 the line fills the widget and there are no rows around it to check.
                if (row.line > 0) {
                    EXPECT_TRUE(bandIs(image, QRectF(0, 0, 40, row.line), Qt::white)) << dpr;
                    EXPECT_TRUE(bandIs(image, QRectF(0, row.line + 1, 40, row.line), Qt::white))
                        << dpr;
                }
            }
        }
    }
}

TEST(HVNStandardButtonsGroupTest, ButtonsFollowTheirActions) {
    Target first, second;
    HVNStandardButtonsGroup group;
    EXPECT_TRUE(group.buttons().isEmpty());
    // The target is set before the actions because a button takes it on creation; setting it later
    // does not reach buttons already made.
    group.setTarget(&first);
    group.setCloseAction("closeWindow");
    group.setMiniaturizeAction("minimize");
    group.setZoomAction("zoom");
    EXPECT_EQ(kinds(group), (std::vector<Kind>{Kind::Close, Kind::Miniaturize, Kind::Zoom}));
    HVNStandardWindowButton* close = group.closeButton();
    // The same action: the same button.
    group.setCloseAction("closeWindow");
    EXPECT_EQ(group.closeButton(), close);
    // A new target: existing buttons keep theirs, new ones take it.
    group.setTarget(&second);
    EXPECT_EQ(group.zoomButton()->target(), &first);
    // A different action name replaces the button instead of changing it. The new button takes the
    // second target and moves to the end of the order.
    group.setMiniaturizeAction("minimize2");
    EXPECT_EQ(group.miniaturizeButton()->target(), &second);
    EXPECT_EQ(group.miniaturizeButton()->action(), QByteArray("minimize2"));
    // A replaced button goes to the end; no action: no button.
    EXPECT_EQ(kinds(group), (std::vector<Kind>{Kind::Close, Kind::Zoom, Kind::Miniaturize}));
    group.setMiniaturizeAction({});
    EXPECT_EQ(group.miniaturizeButton(), nullptr);
    EXPECT_EQ(kinds(group), (std::vector<Kind>{Kind::Close, Kind::Zoom}));
    // Clicks reach the target's slots (with the button when they take one).
    QTest::mouseClick(group.closeButton(), Qt::LeftButton, {}, QPoint(7, 7));
    QTest::mouseClick(group.zoomButton(), Qt::LeftButton, {}, QPoint(7, 7));
    // Outside the disc, in the button's corner: no click ((0, 0) would mean
    // the middle to QTest).
    QTest::mouseClick(group.zoomButton(), Qt::LeftButton, {}, QPoint(1, 1));
    // Both calls land on the first target, although the second is now the group's, because these
    // two buttons were made before the switch. The click in the corner adds no third entry.
    EXPECT_EQ(first.calls, (std::vector<std::pair<std::string, QObject*>>{
                               {"close", group.closeButton()}, {"zoom", group.zoomButton()}}));
    group.setMiniaturizeAction("minimize");
    QTest::mouseClick(group.miniaturizeButton(), Qt::LeftButton, {}, QPoint(7, 7));
    EXPECT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(second.calls[0].first, "minimize");
}

TEST(HVNStandardButtonsGroupTest, SymbolsOnHoverAndPaint) {
    Target target;
    HVNStandardButtonsGroup group;
    group.setTarget(&target);
    group.setCloseAction("closeWindow");
    group.setMiniaturizeAction("minimize");
    group.setZoomAction("zoom");
    group.resize(group.sizeHint());
    group.show();
    const int tag = group.trackingRectTag();
    // Resizing must renew the tracking rectangle, which shows as a changed tag.
    group.resize(100, 20);
    EXPECT_NE(group.trackingRectTag(), tag);
    const QRectF middle(3, 3, 8, 8);
    // The colours follow the order in which the actions were set, since the loop below pairs them
    // with the buttons by index.
    const QColor colours[] = {QColor(0xFF, 0x5F, 0x57), QColor(0xFE, 0xBC, 0x2E),
                              QColor(0x28, 0xC8, 0x40)};
    // The last round, without hover, proves that the symbols disappear again, and it leaves the
    // close button's disc plain for the pressed check below.
    for (const bool over : {false, true, false}) {
        SCOPED_TRACE(over);
        hover(group, over);
        EXPECT_EQ(group.isMouseOver(), over);
        int i = 0;
        for (auto* button : group.buttons()) {
            EXPECT_EQ(button->showsSymbol(), over);
            for (const qreal dpr : {1.0, 2.0}) {
                // The symbol covers part of the disc's middle.
                EXPECT_EQ(regionIs(renderAt(*button, dpr), middle, colours[i]), !over) << dpr;
            }
            ++i;
        }
    }
    auto* close = group.closeButton();
    close->setDown(true);
    // A pressed disc is darker by Qt's factor 125, which divides the brightness by 1.25: 255
    // becomes 204.
    EXPECT_TRUE(regionIs(renderAt(*close, 2), middle, colours[0].darker(125)));
    close->setDown(false);
    close->setEnabled(false);
    // Hovering the group shows no symbol on a disabled button, so its grey disc stays one plain
    // colour.
    hover(group, true);
    EXPECT_FALSE(close->showsSymbol());
    for (const qreal dpr : {1.0, 2.0}) {
        EXPECT_TRUE(regionIs(renderAt(*close, dpr), middle, QColor(0xAA, 0xAA, 0xAA))) << dpr;
    }
}

TEST(HVNStandardButtonsGroupTest, KeysAndAccessiblePress) {
    // The target is declared first so that it outlives the window, and with it the group and its
    // buttons. The group is allocated with new because its parent window deletes it.
    Target target;
    QWidget window;
    auto* group = new HVNStandardButtonsGroup(&window);
    group->setTarget(&target);
    group->setCloseAction("closeWindow");
    group->setZoomAction("zoom");
    group->resize(group->sizeHint());
    ASSERT_TRUE(zvcontrols::test::focus(*group->closeButton()));
    QTest::keyClick(group->closeButton(), Qt::Key_Space);
    QTest::keyClick(group->closeButton(), Qt::Key_Return);
    // Tab reaches the next button.
    QTest::keyClick(group->closeButton(), Qt::Key_Tab);
    EXPECT_TRUE(group->zoomButton()->hasFocus());
    QTest::keyClick(group->zoomButton(), Qt::Key_Space);
    // Space and Return on the close button and Space on the zoom button make three calls. This
    // must be an ASSERT, as the next line reads the third entry.
    ASSERT_EQ(target.calls.size(), 3u);
    EXPECT_EQ(target.calls[2].first, "zoom");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(group->closeButton());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Close"));
    EXPECT_TRUE(iface->state().focusable);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press is delivered through a Qt timer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.calls.size() == 4; })) << target.calls.size();
    EXPECT_EQ(target.calls[3].first, "close");
}

}  // namespace

#include "HVNStandardButtonsGroup_test.moc"
