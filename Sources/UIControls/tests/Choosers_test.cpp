// The choosers: the band's geometry, the pop-up button's and combo box's
// paint per state at scale 1 and 2, filling the menu, keys, the action and
// the accessible press.

#include <gtest/gtest.h>

#include <PixelRules.h>
#include <ReaderAction.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include "UIControls/HVNComboBox.h"
#include "UIControls/HVNPopUpButton.h"
#include "UIControls/PlatformHelpers.h"

namespace {

using namespace orvo;
using zvcontrols::test::borderMidpointsAre;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;
using zvcontrols::test::shareNear;

// Pins down how the choosers lay out, paint, fill and react, with one geometry that the later
// paint checks rely on: a band 24 high at the bottom, a square tile at its right end, text 5 in
// and 2 down. Paint tests set a state, render the widget to an image at both scales and compare
// small regions given in points. The view tests go through the wrapping view to the inner button
// or box, so they also cover how the view passes on items, insets, focus and actions. Key tests
// need a real window, since Tab has to move focus before the keys mean anything.
TEST(ChooserBandTest, Geometry) {
    // Expected rectangles are in the widget's own points; arrow holds the left end, the tip and
    // the right end of the chevron, in that order.
    struct Row {
        QRectF bounds, band, tile, text;
        QPointF arrow[3];
    };
    // The band hangs from the bottom edge, inset half a point so a 1 wide stroke fills whole
    // pixels: at height 40 its top is 40 - 24 + 0.5 = 16.5, at height 24 it is 0.5. The tile is as
    // wide as the band is high, so it starts at 199.5 - 23 = 176.5, and the text takes the 171
    // between 5.5 and there.
    const Row rows[] = {
        {{0, 0, 200, 40},
         {0.5, 16.5, 199, 23},
         {176.5, 16.5, 23, 23},
         {5.5, 18.5, 171, 23},
         {{182, 26}, {188, 32}, {194, 26}}},
        {{0, 0, 100, 24},
         {0.5, 0.5, 99, 23},
         {76.5, 0.5, 23, 23},
         {5.5, 2.5, 71, 23},
         {{82, 10}, {88, 16}, {94, 10}}},
    };
    for (const Row& row : rows) {
        const auto g = ChooserBand::geometry(row.bounds);
        EXPECT_EQ(g.band, row.band);
        EXPECT_EQ(g.tile, row.tile);
        EXPECT_EQ(g.text, row.text);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(g.arrow[i], row.arrow[i]) << i;
        }
    }
}

TEST(HVNPopUpButtonTest, PaintPerState) {
    const QColor lightGrey(0xAA, 0xAA, 0xAA), grey(0x80, 0x80, 0x80), darkGrey(0x55, 0x55, 0x55);
    // background and border are what the row sets, where an invalid colour means the setter isn't
    // called and the default shows; the last four are the colours expected on screen.
    struct Row {
        const char* name;
        bool enabled;
        QColor background, border;
        QColor band, tile, text, borderShown;
    };
    // The disabled row sets a red border and still expects white, so being disabled has to win
    // over a colour that was set. Its tile and title share one grey, while the band stays white.
    const Row rows[] = {
        {"defaults", true, {}, {}, Qt::white, lightGrey, darkGrey, Qt::white},
        {"border and fill", true, QColor(0xFF, 0xEE, 0xDD), Qt::red, QColor(0xFF, 0xEE, 0xDD),
         lightGrey, darkGrey, Qt::red},
        {"disabled: no border, disable colour",
         false,
         {},
         Qt::red,
         Qt::white,
         grey,
         grey,
         Qt::white},
    };
    // Each row gets a new button, so a colour set for one row can't carry over into the defaults
    // of another.
    for (const Row& row : rows) {
        HVNPopUpButton button;
        button.resize(200, 40);
        button.addItems({QStringLiteral("Camera"), QStringLiteral("Screen")});
        if (row.background.isValid())
            button.setBackgroundColor(row.background);
        if (row.border.isValid())
            button.setBorderColor(row.border);
        button.setEnabled(row.enabled);
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = renderAt(button, dpr, Qt::white);
            // This patch lies right of the short title and left of the tile at 176.5, so neither
            // letters nor tile can tint it.
            EXPECT_TRUE(regionIs(image, QRectF(120, 18, 50, 20), row.band)) << row.name;
            // The tile is sampled from y 17 to 25, just above the arrow, whose highest points are
            // at y 26 for this size.
            EXPECT_TRUE(regionIs(image, QRectF(178, 17, 20, 8), row.tile)) << row.name;
            EXPECT_TRUE(borderMidpointsAre(image, QRectF(0, 16, 200, 24), 1, row.borderShown))
                << row.name;
            // Nothing above the band.
            EXPECT_TRUE(
                regionIs(renderAt(button, dpr, Qt::black), QRectF(0, 0, 200, 16), Qt::black))
                << row.name;
            // Where the title should be: the text origin from the geometry, with the width and
            // height taken from the button's own font, so the check doesn't depend on which font
            // is installed.
            const QRectF title(5.5, 18.5, QFontMetricsF(button.font()).horizontalAdvance("Camera"),
                               QFontMetricsF(button.font()).height());
            // Smoothed letters cover little of their box, so a small share of pixels near the text
            // colour is enough to prove the title is there in that colour.
            EXPECT_GT(shareNear(image, title, row.text, 40), 0.05) << row.name << dpr;
        }
    }
}

// A button image is centred in the tile unscaled: (23 - 10) / 2 = 6.5, added to the tile's corner
// (76.5, 0.5), gives (83, 7).
TEST(HVNPopUpButtonTest, ImageCentredWhenNarrowerAndPullDownTitle) {
    HVNPopUpButton button;
    button.resize(100, 24);
    button.setButtonImage(zvcontrols::test::solidImage({10, 10}, Qt::blue));
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage shot = renderAt(button, dpr);
        // Tile (76.5, 0.5, 23, 23): the image at (83, 7) in its own size.
        EXPECT_TRUE(regionIs(shot, QRectF(83, 7, 10, 10), Qt::blue)) << dpr;
        // The strip between the tile's left edge and the image stays white, so the image stands in
        // for the grey fill as well as for the arrow.
        EXPECT_TRUE(regionIs(shot, QRectF(77, 1, 5, 22), Qt::white)) << dpr;
    }
    // Adding the first item to an empty combo box makes it current, so the title follows it with
    // no explicit selection. Once the button pulls down, the title that was set is shown in place
    // of the current item.
    button.addItem(QStringLiteral("One"));
    EXPECT_EQ(button.look().title, QStringLiteral("One"));
    button.setPullsDown(true);
    button.setTitle(QStringLiteral("Actions"));
    EXPECT_EQ(button.look().title, QStringLiteral("Actions"));
}

TEST(HVNPopUpButtonViewTest, ArrowArtworkReplacesTheTile) {
    // Checked by name first, so missing artwork fails here and not as a puzzling colour mismatch
    // further down.
    for (const char* name : {"popup_arrow_dropdown", "combobox_arrow_down"}) {
        EXPECT_FALSE(hvnImageNamed(QString::fromLatin1(name)).isNull()) << name;
    }
    HVNPopUpButtonView popUp;
    HVNComboBoxView combo;
    // The images are taken from new views, which shows that each view installs its own arrow on
    // its inner control.
    const QImage art[] = {popUp.popUpButton()->buttonImage(), combo.comboBox()->buttonImage()};
    const QColor ink[] = {QColor(0x55, 0x55, 0x55), QColor(0x15, 0x90, 0xD4)};
    // Both arrows are drawn on the same kind of button, so the loop compares the artwork alone;
    // ink holds the colour expected for each.
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(art[i].isNull()) << i;
        // Size in points, whatever the pixel density of the artwork. It is what puts the art at
        // 76.5 + (23 - 16) / 2 = 80 across and 0.5 + 3.5 = 4 down.
        EXPECT_EQ(art[i].deviceIndependentSize(), QSizeF(16, 16));
        HVNPopUpButton button;
        button.resize(100, 24);
        button.setButtonImage(art[i]);
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = renderAt(button, dpr);
            // Tile (76.5, 0.5, 23, 23): the art at (80, 4), no tile fill.
            EXPECT_GT(shareNear(image, QRectF(80, 4, 16, 16), ink[i], 40), 0.05) << i << dpr;
            // Reaches two points into the art, from y 4 to 6, so the art's top rows must be blank
            // and the tile behind them unfilled.
            EXPECT_TRUE(regionIs(image, QRectF(77, 0, 22, 6), Qt::white)) << i << dpr;
        }
    }
}

TEST(HVNPopUpButtonViewTest, Populate) {
    const QStringList abc{"a", "b", "c"}, aba{"a", "b", "a"};
    struct ByValue {
        QStringList values;
        QString current;
        int selected;
    };
    // With a repeated value the last match wins: "a" in a, b, a selects 2. An empty list has
    // nothing to select and gives -1.
    const ByValue byValue[] = {
        {{}, "a", -1},
        {aba, "a", 2},
        {abc, "c", 2},
        // Not in the list: the button's own default.
        {abc, "z", 0},
    };
    HVNPopUpButtonView view;
    // The same view is filled again for each row, so the count also proves that filling replaces
    // the earlier items and doesn't add to them.
    for (const ByValue& row : byValue) {
        view.populateWithValues(row.values, row.current);
        EXPECT_EQ(view.popUpButton()->count(), row.values.size());
        EXPECT_EQ(view.indexOfSelectedItem(), row.selected) << row.current.toStdString();
    }
    struct ByIndex {
        qsizetype index;
        int selected;
    };
    // An index past the end or below zero falls back to the first item, as an unknown value does:
    // 3 and -1 both give 0 for three items.
    for (const ByIndex row : {ByIndex{1, 1}, ByIndex{2, 2}, ByIndex{3, 0}, ByIndex{-1, 0}}) {
        view.populateWithValues(abc, row.index);
        EXPECT_EQ(view.indexOfSelectedItem(), row.selected) << row.index;
    }
    // Edge insets reach the layout at once; the box fills the view.
    view.resize(240, 44);
    // Shown before geometry is read, because a layout places its children when it is activated.
    // With the default insets of 10 the button gets 240 - 20 = 220 by 44 - 20 = 24.
    view.show();
    EXPECT_EQ(view.popUpButton()->geometry(), QRect(10, 10, 220, 24));
    // Margins run left, top, right, bottom, so the width becomes 240 - 8 = 232 and the height the
    // full 44. No event loop runs in between, so the setter itself has to bring the layout up to
    // date.
    view.setEdgeInsets(QMarginsF(4, 0, 4, 0));
    EXPECT_EQ(view.popUpButton()->geometry(), QRect(4, 0, 232, 44));
    EXPECT_EQ(view.backgroundView()->geometry(), view.rect());
    // The visible frame belongs to the box behind; the button's own border is white and so blends
    // into its white band.
    EXPECT_EQ(view.backgroundView()->borderColor(), QColor(0xE4, 0xE6, 0xEA));
    EXPECT_EQ(view.popUpButton()->borderColor(), QColor(Qt::white));
}

// The selected item's title is drawn in the boxed view at its own size,
// narrow and wide, at scale 1 and 2.
TEST(HVNPopUpButtonViewTest, SelectedTitleIsDrawn) {
    for (const int width : {150, 240}) {
        HVNPopUpButtonView view;
        view.populateWithValues({QStringLiteral("One"), QStringLiteral("Two")},
                                QStringLiteral("Two"));
        view.setFixedWidth(width);
        // The height comes from the size hint, which must leave the button 24 high for the title
        // position below to hold.
        view.resize(width, view.sizeHint().height());
        view.show();
        // Confirms the selection first, so a failure after this point is about painting and not
        // about filling.
        ASSERT_EQ(view.popUpButton()->look().title, QStringLiteral("Two"));
        const QFontMetricsF metrics(view.popUpButton()->font());
        // The button at (10, 10), its text 5 in and 2 down.
        const QRectF title(15.5, 12.5, metrics.horizontalAdvance(QStringLiteral("Two")),
                           metrics.height());
        for (const qreal dpr : {1.0, 2.0}) {
            EXPECT_GT(shareNear(renderAt(view, dpr), title, QColor(0x55, 0x55, 0x55), 40), 0.05)
                << width << " " << dpr;
        }
    }
}

TEST(HVNPopUpButtonViewTest, LongTitleStaysOnItsLineShortenedBeforeTheTile) {
    const QString name =
        QStringLiteral("Built-in Audio Analog Stereo Microphone Array of the USB Docking Station");
    HVNPopUpButtonView view;
    view.populateWithValues({name}, name);
    view.setFixedWidth(240);
    view.resize(240, view.sizeHint().height());
    view.show();
    // The menu keeps the whole name.
    ASSERT_EQ(view.popUpButton()->look().title, name);
    const QRect button = view.popUpButton()->geometry();
    // The geometry is computed from the button's real size at origin zero, so each rectangle below
    // has to be moved by the button's position in the view.
    const ChooserBand::Geometry band = ChooserBand::geometry(QRectF(QPointF(0, 0), button.size()));
    const QFontMetricsF metrics(view.popUpButton()->font());
    const QColor text(0x55, 0x55, 0x55);
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QImage image = renderAt(view, dpr);
        const QPointF origin = button.topLeft() + band.text.topLeft();
        // Nothing below the first line: no second line cut off by the band.
        const QRect below =
            QRectF(
                QPointF(origin.x(), origin.y() + metrics.height() + 1) * dpr,
                QPointF(button.left() + band.tile.left(), button.top() + band.band.bottom()) * dpr)
                .toAlignedRect();
        EXPECT_EQ(zvcontrols::test::detail::countNear(image, below, text, 60), 0);
        // The line runs up to the tile, shortened there.
        const QRectF end(button.left() + band.tile.left() - 16, origin.y(), 14, metrics.height());
        EXPECT_GT(shareNear(image, end, text, 60), 0.01);
        // The tile looks as it does beside a short name.
        HVNPopUpButtonView shortView;
        shortView.populateWithValues({QStringLiteral("Mic")}, QStringLiteral("Mic"));
        shortView.setFixedWidth(240);
        shortView.resize(view.size());
        shortView.show();
        const QRect tile =
            QRectF(band.tile.translated(button.topLeft()).topLeft() * dpr, band.tile.size() * dpr)
                .toAlignedRect();
        EXPECT_EQ(zvcontrols::test::changedShare(renderAt(shortView, dpr), image, tile), 0);
    }
}

TEST(HVNPopUpButtonViewTest, KeysActionAndAccessiblePress) {
    // Adding the widgets to the window's layout makes the window their parent, so it deletes them
    // at the end of the test. The plain widget comes first to give Tab a starting point.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QWidget;
    before->setFocusPolicy(Qt::StrongFocus);
    auto* view = new HVNPopUpButtonView;
    layout->addWidget(before);
    layout->addWidget(view);
    view->popUpButton()->setAccessibleName(QStringLiteral("Microphone"));
    view->populateWithValues({"Built-in", "Headset", "USB"}, QStringLiteral("Built-in"));
    // Held by pointer so the test can destroy the target while the view still refers to it.
    auto target = std::make_unique<QObject>();
    std::vector<std::pair<QObject*, int>> reports;
    // The action notes its sender and reads the selection back from the view, so it also proves
    // that the new index is in place by the time the action runs. It is set after filling, so the
    // list holds the key presses alone.
    view->setTarget(target.get(), [&](QObject* sender) {
        reports.emplace_back(sender, view->indexOfSelectedItem());
    });
    ASSERT_TRUE(zvcontrols::test::focus(*before));
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(view->popUpButton()->hasFocus());
    for (const qreal dpr : {1.0, 2.0}) {
        // 12 up from the bottom is the middle of the 24 high band, whatever the button's height.
        EXPECT_TRUE(zvcontrols::test::focusRingAt(renderAt(*view->popUpButton(), dpr),
                                                  view->popUpButton()->height() - 12, Qt::white));
    }
    QTest::keyClick(view->popUpButton(), Qt::Key_Down);
    QTest::keyClick(view->popUpButton(), Qt::Key_Down);
    QTest::keyClick(view->popUpButton(), Qt::Key_Up);
    using R = std::pair<QObject*, int>;
    // Down, Down, Up from index 0 gives 1, 2, 1: one report for each key, with the inner button as
    // sender and not the view.
    EXPECT_EQ(reports,
              (std::vector<R>{
                  {view->popUpButton(), 1}, {view->popUpButton(), 2}, {view->popUpButton(), 1}}));

    // The interface belongs to Qt's accessibility cache, so the test doesn't delete it. It is kept
    // and asked again after the state changes.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view->popUpButton());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ComboBox);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Microphone"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("Headset"));
    EXPECT_TRUE(iface->state().focused);
    zvcontrols::test::readerAction(iface, QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(view->popUpButton()->view()->isVisible());
    // Closes the list that the press opened, so the remaining steps start from a closed chooser.
    view->popUpButton()->hidePopup();

    // Disabled: unreachable; a gone target gets nothing.
    view->setEnabled(false);
    // The view is what gets disabled; the button's interface must report it, as the state passes
    // down to child widgets.
    EXPECT_TRUE(iface->state().disabled);
    view->setEnabled(true);
    target.reset();
    // The key could still move from index 1 to 2, so an unchanged count of 3 shows that the action
    // is dropped along with its target.
    QTest::keyClick(view->popUpButton(), Qt::Key_Down);
    EXPECT_EQ(reports.size(), 3u);
}

// A screen reader reads the choices without opening the list: the list is
// the chooser's child, each choice a row under it, and the list's parent is
// the chooser again.
TEST(HVNPopUpButtonViewTest, ScreenReadersReadTheChoices) {
    HVNPopUpButtonView view;
    view.popUpButton()->setAccessibleName(QStringLiteral("Speaker"));
    view.populateWithValues({"Null Output", "Second speaker"}, QStringLiteral("Null Output"));
    QAccessibleInterface* chooser = QAccessible::queryAccessibleInterface(view.popUpButton());
    ASSERT_NE(chooser, nullptr);
    ASSERT_GE(chooser->childCount(), 1);
    // The list is looked up as the last child, so the test doesn't depend on how many children
    // come before it.
    QAccessibleInterface* list = chooser->child(chooser->childCount() - 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->object(), view.popUpButton()->view());
    // The link is checked in both directions, since a reader walks down to the list and back up
    // from it.
    EXPECT_EQ(chooser->indexOfChild(list), chooser->childCount() - 1);
    EXPECT_EQ(list->parent(), chooser);
    QStringList rows;
    for (int i = 0; i < list->childCount(); ++i) {
        rows << list->child(i)->text(QAccessible::Name);
    }
    EXPECT_EQ(rows, (QStringList{"Null Output", "Second speaker"}));
    // Reading the rows must not have opened the list as a side effect.
    EXPECT_FALSE(view.popUpButton()->view()->isVisible());
}

TEST(HVNComboBoxViewTest, KeysChooseFromTheDataSourceAndTypingWhenEditable) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QWidget;
    before->setFocusPolicy(Qt::StrongFocus);
    auto* view = new HVNComboBoxView;
    layout->addWidget(before);
    layout->addWidget(view);
    QStringListModel servers({"a.example.org", "b.example.org"});
    view->setComboBoxDataSource(&servers);
    view->setPlaceholder(QStringLiteral("Server"));
    EXPECT_FALSE(view->comboBox()->isEditable());
    std::vector<QString> reports;
    QObject target;
    view->setTarget(&target, [&](QObject*) { reports.push_back(view->text()); });
    ASSERT_TRUE(zvcontrols::test::focus(*before));
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(view->comboBox()->hasFocus());
    EXPECT_EQ(view->backgroundView()->borderColor(), QColor(0x15, 0x90, 0xD4));
    // One Down gives the second entry, so the first was already current once the data source was
    // set.
    QTest::keyClick(view->comboBox(), Qt::Key_Down);
    EXPECT_EQ(reports, std::vector<QString>{"b.example.org"});
    EXPECT_EQ(view->comboBox()->look().title, QStringLiteral("b.example.org"));
    // Typing, when the owner allows it: the line edit's text is the value.
    view->comboBox()->setEditable(true);
    // The line edit exists only while the box is editable, so this must follow setEditable.
    // Clearing it leaves the typed characters as the whole value.
    view->comboBox()->lineEdit()->clear();
    QTest::keyClicks(view->comboBox(), QStringLiteral("c.example.org"));
    EXPECT_EQ(view->text(), QStringLiteral("c.example.org"));
    // While editable, the line edit draws the text; the box's own title must be empty or the text
    // would be painted twice.
    EXPECT_TRUE(view->comboBox()->look().title.isEmpty());
}

TEST(HVNComboBoxTest, PaintPerState) {
    const QColor blue(0x00, 0xA6, 0xFF), disable(0xB4, 0xB5, 0xBD), placeholder(0xA7, 0xB0, 0xC0);
    struct Row {
        const char* name;
        bool enabled;
        QString value, placeholder;
        QColor tile, border, text;
        QString title;
    };
    // The title is the value if there is one, else the placeholder, each in its own colour. When
    // disabled, tile, border and text share one colour, whichever of the two is shown.
    const Row rows[] = {
        {"empty", true, "", "", blue, blue, {}, ""},
        {"placeholder", true, "", "Address", blue, blue, placeholder, "Address"},
        {"value", true, "sip.example.org", "Address", blue, blue, Qt::black, "sip.example.org"},
        {"disabled placeholder", false, "", "Address", disable, disable, disable, "Address"},
        {"disabled value", false, "x", "", disable, disable, disable, "x"},
    };
    for (const Row& row : rows) {
        HVNComboBox box;
        box.resize(200, 24);
        box.setPlaceholderText(row.placeholder);
        box.setStringValue(row.value);
        box.setEnabled(row.enabled);
        const auto look = box.look();
        EXPECT_EQ(look.title, row.title) << row.name;
        // With no title there is no text colour to compare, so the empty row leaves it unset.
        if (!row.title.isEmpty()) {
            EXPECT_EQ(look.text, row.text) << row.name;
        }
        for (const qreal dpr : {1.0, 2.0}) {
            // Rendered over black, so white found in the band must have been painted by the box
            // itself.
            const QImage image = renderAt(box, dpr, Qt::black);
            EXPECT_TRUE(regionIs(image, QRectF(178, 1, 20, 8), row.tile)) << row.name;
            EXPECT_TRUE(borderMidpointsAre(image, QRectF(0, 0, 200, 24), 1, row.border))
                << row.name;
            // Band white where no text is.
            EXPECT_TRUE(regionIs(image, QRectF(130, 2, 40, 20), Qt::white)) << row.name;
            if (row.title.isEmpty()) {
                // With nothing to show, the whole inside left of the tile must be blank, including
                // where a title would begin.
                EXPECT_TRUE(regionIs(image, QRectF(1, 1, 170, 22), Qt::white)) << row.name;
            }
        }
    }
}

}  // namespace

namespace {

// The box shows the item it holds as current, however that item became
// current: filled, chosen by code, or a value set over it.
TEST(HVNComboBoxTest, TheCurrentItemIsDrawn) {
    // change runs after the box is filled with three items; shown is the text expected afterwards,
    // empty when nothing should be drawn.
    struct Row {
        const char* name;
        std::function<void(HVNComboBox&)> change;
        QString shown;
    };
    // A value set over the items wins over the current one though it matches none of them, and
    // clearing the items leaves no old text behind.
    const Row rows[] = {
        {"filled", [](HVNComboBox&) {}, "Item 1"},
        {"chosen by code", [](HVNComboBox& b) { b.setCurrentIndex(2); }, "Item 3"},
        {"value set", [](HVNComboBox& b) { b.setStringValue(QStringLiteral("typed")); }, "typed"},
        {"emptied", [](HVNComboBox& b) { b.clear(); }, ""},
    };
    for (const Row& row : rows) {
        HVNComboBox box;
        box.resize(200, 24);
        box.addItems(
            {QStringLiteral("Item 1"), QStringLiteral("Item 2"), QStringLiteral("Item 3")});
        row.change(box);
        // What is painted and what callers read are checked separately, so the two can't drift
        // apart.
        EXPECT_EQ(box.look().title, row.shown) << row.name;
        EXPECT_EQ(box.stringValue(), row.shown) << row.name;
        const QRectF text(5.5, 2.5, 60, 20);
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = renderAt(box, dpr, Qt::black);
            if (row.shown.isEmpty()) {
                EXPECT_TRUE(regionIs(image, text, Qt::white)) << row.name << " " << dpr;
            } else {
                EXPECT_GT(shareNear(image, text, Qt::black, 60), 0.03) << row.name << " " << dpr;
            }
        }
    }
}

}  // namespace
