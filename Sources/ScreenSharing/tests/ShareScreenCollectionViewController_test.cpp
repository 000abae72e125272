// The share picker's view against a recording model: what it shows of the
// model, what the user's clicks and keys tell the model, the thumbnails'
// requests, the data-sharing warning, and a screenshot's pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <PixelRules.h>
#include "ScreenSharing/ShareScreenCollectionViewController.h"
#include "ScreenSharing/ShareScreenCollectionViewItem.h"
#include "ShareScreenPickerFakes.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/TabControlView.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

using test::FakeSharedItem;
using test::FakeShareScreenViewModel;

// The fill sets each pixel, since a new QImage holds arbitrary data until it is filled. One plain
// colour lets a test tell pictures apart by a single pixel.
QImage solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Wires a controller to a recording model and loads its view without showing it. Item i is titled
// "item i" and has the identifier 100 + i, so a test that sets sharedID to 104 means the item at
// index 4. Each item's icon is plain gray.
struct Picker {
    explicit Picker(int count = 5) {
        model = std::make_shared<FakeShareScreenViewModel>();
        for (int i = 0; i < count; ++i) {
            model->items.push_back(std::make_shared<FakeSharedItem>(
                QStringLiteral("item %1").arg(i), 100 + i, solid({64, 64}, Qt::gray)));
        }
        controller = std::make_unique<ShareScreenCollectionViewController>();
        // The order matters: the load hook goes through model->view, so the model gets its view
        // delegate and its hook before the view is loaded.
        controller->setViewModel(model);
        model->setViewDelegate(controller.get());
        // The hook holds a pointer to this Picker, so the object has to stay where it was built.
        // It makes loading count as a first reloadList, which the tests on request counts rely on.
        model->onLoad = [this] { model->view->reloadList(); };
        controller->loadViewIfNeeded();
        // Drops what loading recorded, so that a test's list of calls starts empty and holds only
        // what the test itself causes.
        model->calls.clear();
    }

    // Looks the item up at each call, so after a reload it gives the item now at that index. An
    // index past the end throws instead of reading past the list.
    ShareScreenCollectionViewItem* item(std::size_t index) const {
        return controller->items().at(index);
    }
    // A click where the user would make it: on what lies under the point.
    void click(QWidget* widget, QPoint at) const {
        // QTest sends the event straight to the widget it is given, with no search for the child
        // under the point. The search is done here: childAt passes over hidden children and those
        // transparent for the mouse, and gives null where no child lies, in which case the widget
        // itself is clicked.
        QWidget* target = widget->childAt(at);
        if (!target) {
            target = widget;
        }
        // The event needs the target's own coordinates, so the point is mapped from the outer
        // widget down to the child.
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(widget, at));
    }
    void clickItem(std::size_t index) const { click(item(index), item(index)->rect().center()); }

    // Members are destroyed in reverse order, so the controller goes first, while the model it
    // talks to is still held here.
    std::shared_ptr<FakeShareScreenViewModel> model;
    std::unique_ptr<ShareScreenCollectionViewController> controller;
};

// Deletions asked for with deleteLater wait for an event loop that these tests do not run, and
// processEvents leaves them pending. Sending the DeferredDelete events for all receivers carries
// them out now, so that a QPointer can be checked right after.
void processDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ShareScreenCollectionViewController, LoadsOnceIntoAWhiteCardWithTwoTabs) {
    Picker p(0);
    ShareScreenCollectionViewController& c = *p.controller;
    // The constructor has already loaded the view and cleared the calls, so a second load that
    // told the model anything would show in the list below.
    c.loadViewIfNeeded();
    c.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.model->calls.isEmpty()) << p.model->calls.join(',').toStdString();
    // The keys reach the grid first.
    EXPECT_EQ(c.focusWidget(), c.collectionView());

    EXPECT_EQ(c.backgroundView()->backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(c.backgroundView()->cornerRadius(), 8);
    EXPECT_EQ(c.shareButton()->cornerRadius(), 4);
    EXPECT_EQ(c.shareButton()->buttonColor(), waterBlueColor());
    EXPECT_EQ(c.shareButton()->activeButtonColor(), cobaltColor());
    ASSERT_EQ(c.tabControlView()->tabs().size(), 2);
    EXPECT_EQ(c.tabControlView()->tabs()[0]->label()->text(),
              QStringLiteral("TabItem_MonitorSharingSource_Header_Text"));
    EXPECT_EQ(c.tabControlView()->tabs()[1]->label()->text(),
              QStringLiteral("TabItem_AppSharingSource_Header_Text"));
    EXPECT_EQ(c.tabControlView()->selectedItemIndex(), 0);
}

TEST(ShareScreenCollectionViewController, ShowsTheModelsCaptionTabAndShareButton) {
    Picker p;
    ShareScreenCollectionViewController& c = *p.controller;
    c.setScreenTitle(QStringLiteral("AppSharingDialogCaption_Text"));
    EXPECT_EQ(c.titleLabel()->text(), QStringLiteral("AppSharingDialogCaption_Text"));

    // Pairs of mode and expected tab. Mode 0 gives the first tab and the other values tried, 1, 2
    // and -1, give the second. Mode 2 follows mode 0, so the second tab has to be chosen anew
    // there and cannot just be left over from the step before.
    const std::pair<int, qsizetype> modes[] = {{1, 1}, {0, 0}, {2, 1}, {-1, 1}, {0, 0}};
    for (const auto& [mode, tab] : modes) {
        c.setShareScreenMode(mode);
        EXPECT_EQ(c.tabControlView()->selectedItemIndex(), tab) << mode;
    }

    struct Button {
        QString title;
        bool on;
        QColor normal, pressed;
    };
    const QColor red = colorWithHex(QStringLiteral("#F93B3D"), 1);
    // The pressed red is the same colour at an opacity of 0.9, not a second hue.
    const QColor redPressed = colorWithHex(QStringLiteral("#F93B3D"), 0.9);
    // The stop state stands between two normal ones, so the last row proves that the blue colours
    // come back after the red ones.
    const Button buttons[] = {
        {QStringLiteral("ShareMonitorButton_Text"), false, waterBlueColor(), cobaltColor()},
        {QStringLiteral("ShareButton_StopShare_Text"), true, red, redPressed},
        {QStringLiteral("ShareApplicationButton_Text"), false, waterBlueColor(), cobaltColor()},
    };
    for (const Button& b : buttons) {
        c.setShareButtonTitle(b.title, b.on);
        EXPECT_EQ(c.shareButton()->text(), b.title);
        EXPECT_EQ(c.shareButton()->buttonColor(), b.normal) << b.title.toStdString();
        EXPECT_EQ(c.shareButton()->activeButtonColor(), b.pressed) << b.title.toStdString();
        EXPECT_EQ(c.shareButton()->textColor(), QColor(Qt::white));
    }
    // Goes off, on and off again, so both directions of the change are seen whatever state the
    // button began in.
    for (const bool enabled : {false, true, false}) {
        c.setShareButtonEnabled(enabled);
        EXPECT_EQ(c.shareButton()->isEnabled(), enabled);
    }
    // What the model sets is not a user's choice.
    EXPECT_TRUE(p.model->calls.isEmpty()) << p.model->calls.join(',').toStdString();
}

TEST(ShareScreenCollectionViewController, ReloadListKeepsTheModelsSelectionAndSharedBorder) {
    Picker p;
    // The selection is an index into the list, while the shared item is named by its identifier: 2
    // is the third item, and 104 is the item at index 4.
    p.model->selected = 2;
    p.model->sharedID = 104;
    p.controller->reloadList();
    // Stops the test on a wrong count, since the loop below reads five items.
    ASSERT_EQ(p.controller->items().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.item(i)->cellIndex(), static_cast<qint64>(i));
        EXPECT_EQ(p.item(i)->titleLabel()->text(), QStringLiteral("item %1").arg(i));
        EXPECT_EQ(p.item(i)->isSelected(), i == 2);
        EXPECT_EQ(p.item(i)->isBeingShared(), i == 4);
        // The border shows for a selected or a shared item alike. The picker is never shown here,
        // so isVisible would be false for all of them; isVisibleTo tells whether the border would
        // appear once its item does.
        EXPECT_EQ(p.item(i)->selectionBorderView()->isVisibleTo(p.item(i)), i == 2 || i == 4);
    }
    EXPECT_EQ(p.item(4)->selectionBorderView()->borderColor(), tealGreenColor());
    EXPECT_EQ(p.item(2)->selectionBorderView()->borderColor(), waterBlueColor());

    // The next poll: fewer items, the selection gone from the list.
    p.model->items.resize(3);
    // Index 2 is still in range of the three items left, so the model has to say that nothing is
    // selected, or the third item would stay marked. The shared identifier 104 has left the list
    // with its item, so no border remains for it either.
    p.model->selected = kShareItemNotFound;
    p.controller->reloadList();
    // Carries out any deletion the reload has posted before the remaining items are read.
    processDeferredDeletes();
    ASSERT_EQ(p.controller->items().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(p.item(i)->isSelected()) << i;
        EXPECT_FALSE(p.item(i)->isBeingShared()) << i;
    }
    // Nothing shared: an item of identifier 0 is not marked.
    p.model->items.push_back(std::make_shared<FakeSharedItem>(QStringLiteral("zero"), 0, QImage()));
    // The new item's identifier equals the shared value, so a bare comparison of the two would
    // mark it. Zero has to be taken as no share at all before identifiers are compared.
    p.model->sharedID = 0;
    p.controller->reloadList();
    EXPECT_FALSE(p.item(3)->isBeingShared());
    EXPECT_TRUE(p.model->calls.isEmpty()) << p.model->calls.join(',').toStdString();
}

TEST(ShareScreenCollectionViewController, ReloadGivesEachItemItsRecordAndCancelsReplacedOnes) {
    Picker p(3);
    p.controller->reloadList();
    // A copy of the shared pointers. It keeps the first records alive and readable after the
    // model's list has been given new ones.
    const auto first = p.model->items;
    // The same records again: still loading, asked once more.
    p.controller->reloadList();
    for (const auto& record : first) {
        EXPECT_FALSE(record->cancelled);
        EXPECT_EQ(record->requests.size(), 3u);  // load, and two reloads
    }
    // New records of the next poll take the items over.
    for (auto& record : p.model->items) {
        // The new record keeps the old identifier, so an item that compared identifiers alone
        // would wrongly hold on to the old record.
        record = std::make_shared<FakeSharedItem>(record->title() + QStringLiteral(" new"),
                                                  record->itemID(), solid({64, 64}, Qt::gray));
    }
    p.controller->reloadList();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(first[i]->cancelled) << i;
        EXPECT_EQ(p.item(i)->itemInfo(), p.model->items[i]) << i;
        // Makes the old record answer although it was cancelled. The item then has to turn the
        // late red picture away by itself and cannot lean on the cancellation.
        first[i]->ignoresCancel = true;
        first[i]->deliver(solid({480, 300}, Qt::red));
        EXPECT_TRUE(p.item(i)->thumbnailImage() != solid({480, 300}, Qt::red)) << i;
    }
}

TEST(ShareScreenCollectionViewController, UserClicksKeysAndTabsReachTheModel) {
    Picker p;
    ShareScreenCollectionViewController& c = *p.controller;
    c.show();
    QCoreApplication::processEvents();
    // A reference to the model's own list, so clearing it here empties the record for the next
    // step.
    QStringList& calls = p.model->calls;

    // Nothing is selected at first, so the first click reports a selection only. Moving from item
    // 1 to item 3 reports the old item's deselection before the new selection.
    p.clickItem(1);
    EXPECT_EQ(calls, QStringList{"select 1"});
    p.clickItem(3);
    EXPECT_EQ(calls, (QStringList{"select 1", "deselect 1", "select 3"}));
    p.clickItem(3);  // already selected
    EXPECT_EQ(calls.size(), 3);
    EXPECT_TRUE(p.item(3)->isSelected());
    EXPECT_FALSE(p.item(1)->isSelected());
    calls.clear();

    // A press between the items empties the selection.
    QWidget* content = c.collectionView()->widget();
    // The point lies 20 pixels to the right of the last item, at half its height, and the click
    // goes straight to the grid's content widget.
    const QRect last = p.item(4)->geometry();
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(last.right() + 20, last.center().y()));
    EXPECT_EQ(calls, QStringList{"deselect 3"});
    calls.clear();

    // Arrows move the selection as a user's choice; the picker's focus is
    // the grid's.
    c.activateWindow();
    c.setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.collectionView()->hasFocus());
    // With nothing selected, the first Right takes item 0; the second moves to item 1 and Left
    // returns to item 0. Each move from a selected item reports a deselection and then a
    // selection, which makes five calls for three keys.
    QTest::keyClick(c.collectionView(), Qt::Key_Right);
    QTest::keyClick(c.collectionView(), Qt::Key_Right);
    QTest::keyClick(c.collectionView(), Qt::Key_Left);
    EXPECT_EQ(calls, (QStringList{"select 0", "deselect 0", "select 1", "deselect 1", "select 0"}));
    calls.clear();

    TabControlView* tabs = c.tabControlView();
    const auto pressTab = [tabs](int index) {
        QTest::mouseClick(tabs->tabs()[index]->clickArea(), Qt::LeftButton);
    };
    pressTab(1);
    pressTab(1);  // the selected tab: no action
    pressTab(0);
    EXPECT_EQ(calls, (QStringList{"mode 1", "mode 0"}));
    calls.clear();

    // One "share" is expected from two clicks, since the second meets a disabled button. The two
    // "close" entries come from the close button and from Escape, which is sent to the grid and
    // still closes the picker.
    c.setShareButtonEnabled(true);
    QTest::mouseClick(c.shareButton(), Qt::LeftButton);
    c.setShareButtonEnabled(false);
    QTest::mouseClick(c.shareButton(), Qt::LeftButton);
    QTest::mouseClick(c.closeButton(), Qt::LeftButton);
    QTest::keyClick(c.collectionView(), Qt::Key_Escape);
    EXPECT_EQ(calls, (QStringList{"share", "close", "close"}));
}

TEST(ShareScreenCollectionViewController, OnlyVisibleItemsAskForFreshThumbnails) {
    Picker p(15);
    ShareScreenCollectionViewController& c = *p.controller;
    // The size is set before the reload, because which items count as visible depends on the
    // layout at the moment of asking.
    c.resize(600, 400);
    c.reloadList();
    // The area the grid would have without scroll bars. It starts at the origin because nothing
    // has been scrolled yet, so item positions in the content can be compared with it directly.
    const QRect viewport(QPoint(0, 0), c.collectionView()->maximumViewportSize());
    int fresh = 0;
    int cachedOnly = 0;
    for (std::size_t i = 0; i < c.items().size(); ++i) {
        const auto& record = p.model->items[i];
        ASSERT_FALSE(record->requests.empty());
        // The last request is the one made at the new size; loading the picker had already asked
        // once before the resize.
        const auto& asked = record->requests.back();
        // Three times the thumbnail's own size in each direction, so 480 by 300 stands for a
        // thumbnail of 160 by 100.
        EXPECT_EQ(asked.boundingSize, QSize(480, 300)) << i;
        // An item that is only partly in view also counts as visible, since touching the area is
        // enough.
        EXPECT_EQ(asked.refreshNeeded, p.item(i)->geometry().intersects(viewport)) << i;
        (asked.refreshNeeded ? fresh : cachedOnly) += 1;
    }
    // Three columns: the first rows are in view, the last ones below it.
    EXPECT_EQ(p.item(2)->y(), 0);
    EXPECT_GT(p.item(3)->y(), 0);
    // At least one full row of three on each side. The bounds leave the exact number open, as it
    // depends on the height of a row.
    EXPECT_GE(fresh, 3);
    EXPECT_GE(cachedOnly, 3);

    // Scrolled to the end, the next redraw asks the last rows afresh and
    // the first ones from the cache only.
    c.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = c.collectionView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Scrolling comes first and the reload after it, because the reload makes the request that is
    // checked, and it reads the scroll position then.
    bar->setValue(bar->maximum());
    c.reloadList();
    EXPECT_TRUE(p.model->items.back()->requests.back().refreshNeeded);
    EXPECT_FALSE(p.model->items.front()->requests.back().refreshNeeded);
}

TEST(ShareScreenCollectionViewController, OpensScrolledToTheSharedItem) {
    Picker p(15);
    // Identifier 109 is the item at index 9, which with three columns opens the fourth row.
    p.model->sharedID = 109;
    ShareScreenCollectionViewController& c = *p.controller;
    c.resize(600, 400);
    c.reloadList();
    // The reload alone does not scroll while the picker is hidden; the move comes with showing it.
    EXPECT_EQ(c.collectionView()->verticalScrollBar()->value(), 0);
    c.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = c.collectionView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The shared item's row goes to the top of the view unless the list ends too soon for that, in
    // which case the bar stops at its maximum.
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), p.item(9)->y()));
    // Keeps the line above from passing on a position of zero, which would mean that nothing had
    // moved.
    EXPECT_GT(bar->value(), 0);
}

TEST(ShareScreenCollectionViewController, WarningAnswersReachTheModel) {
    enum class Answer { OK, Cancel, Escape, HideDialogs };
    // One way to end the warning and what the model should hear. In "allowed 1 0" the first digit
    // is the answer and the second tells whether the check box was ticked. Escape counts as a
    // refusal, while hideDialogs gives no answer, even with the box ticked.
    struct Case {
        Answer answer;
        bool tick;
        QStringList calls;
    };
    const Case cases[] = {
        {Answer::OK, true, {"allowed 1 1"}},     {Answer::OK, false, {"allowed 1 0"}},
        {Answer::Cancel, true, {"allowed 0 1"}}, {Answer::Escape, false, {"allowed 0 0"}},
        {Answer::HideDialogs, true, {}},
    };
    // One picker serves all cases, so each warning has to be fully gone before the next opens.
    Picker p;
    ShareScreenCollectionViewController& c = *p.controller;
    c.show();
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.answer));
        p.model->calls.clear();
        c.showShareScreenWarningDialog();
        // A QPointer turns null when its object is destroyed, which lets the end of the loop prove
        // that the warning was deleted and not just hidden.
        QPointer<ShareScreenWarningWindowController> warning =
            c.shareScreenWarningWindowController();
        ASSERT_TRUE(warning);
        c.showShareScreenWarningDialog();  // one at a time
        EXPECT_EQ(c.shareScreenWarningWindowController(), warning.data());
        EXPECT_TRUE(warning->isVisible());
        EXPECT_EQ(warning->windowModality(), Qt::WindowModal);
        EXPECT_EQ(warning->parentWidget(), c.window());
        // The first case ticks the box, so this also shows that a later warning starts unticked.
        EXPECT_FALSE(warning->suppressMessageCheckBox()->isChecked());
        if (k.tick) {
            // The click lands 6 pixels from the left edge, at half the height, where the box
            // itself is drawn in a left-to-right layout. The check after it catches a miss here,
            // before it could show up as a wrong digit in the answer.
            QTest::mouseClick(warning->suppressMessageCheckBox(), Qt::LeftButton, {},
                              QPoint(6, warning->suppressMessageCheckBox()->height() / 2));
            ASSERT_TRUE(warning->isSuppressMessageSelected());
        }
        EXPECT_TRUE(p.model->calls.isEmpty());
        switch (k.answer) {
            case Answer::OK:
                QTest::mouseClick(warning->okButton(), Qt::LeftButton);
                break;
            case Answer::Cancel:
                QTest::mouseClick(warning->cancelButton(), Qt::LeftButton);
                break;
            case Answer::Escape:
                QTest::keyClick(warning, Qt::Key_Escape);
                break;
            case Answer::HideDialogs:
                c.hideDialogs();
                break;
        }
        EXPECT_EQ(p.model->calls, k.calls);
        // The controller forgets the warning at once, but the object itself may live on until the
        // posted deletions run, so the two are checked in that order.
        EXPECT_EQ(c.shareScreenWarningWindowController(), nullptr);
        processDeferredDeletes();
        EXPECT_FALSE(warning);
    }
    // A picker left open after hideDialogs hears its next warning's answer.
    p.model->calls.clear();
    c.showShareScreenWarningDialog();
    QTest::mouseClick(c.shareScreenWarningWindowController()->okButton(), Qt::LeftButton);
    EXPECT_EQ(p.model->calls, QStringList{"allowed 1 0"});
}

TEST(ShareScreenCollectionViewController, ClosingThePickerUnderTheWarningAnswersNothing) {
    Picker p;
    p.controller->show();
    p.controller->showShareScreenWarningDialog();
    QPointer<ShareScreenWarningWindowController> warning =
        p.controller->shareScreenWarningWindowController();
    ASSERT_TRUE(warning);
    // Destroys the picker with the warning still open. The model is held by the test, so it would
    // still record an answer given on the way down.
    p.controller.reset();
    processDeferredDeletes();
    EXPECT_FALSE(warning);
    EXPECT_TRUE(p.model->calls.isEmpty()) << p.model->calls.join(',').toStdString();
    // The model must not keep a pointer to the controller that has just been destroyed.
    EXPECT_EQ(p.model->view, nullptr);
}

TEST(ShareScreenCollectionViewController, ScreenRecordingAlertOffersOnlyCancel) {
    Picker p;
    p.controller->show();
    QString title;
    QStringList buttons;
    // The alert blocks in its own event loop until it is answered. The timer is set before the
    // call and fires inside that loop, where it reads the box and clicks its button. The captured
    // locals are still alive then, because the call has not returned.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->text();
        for (QAbstractButton* b : box->buttons()) {
            buttons << b->text();
        }
        // Ends the alert's loop; without a click the call below would not come back.
        box->buttons().front()->click();
    });
    p.controller->showScreenRecordingSettingsAlert();
    EXPECT_EQ(title, QStringLiteral("Screen_Sharing_Warning_Title"));
    EXPECT_EQ(buttons, QStringList{"Screen_Sharing_Warning_Cancel_Button_Title"});
    EXPECT_TRUE(p.model->calls.isEmpty());
}

// Two displays (one shared) and three windows (one selected) over the call
// window's dimming.
TEST(ShareScreenCollectionViewController, ScreenshotShowsTheCardTheButtonAndTheBorders) {
    const QColor dimming(40, 40, 40);
    Picker p(0);
    ShareScreenCollectionViewController& c = *p.controller;
    c.resize(600, 400);
    c.show();
    QCoreApplication::processEvents();

    // Fills the model, reloads the controller and returns its picture over the dimming. Items get
    // the identifiers 200, 201 and so on, while the selection is given as an index.
    const auto shot = [&](const char* name, const std::vector<std::pair<QString, QColor>>& items,
                          std::size_t selected, qint64 shared, bool stop) {
        p.model->items.clear();
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto record = std::make_shared<FakeSharedItem>(items[i].first, 200 + i,
                                                           solid({64, 64}, Qt::gray));
            // A picture in the cache is shown at once, so no capture has to be answered before
            // rendering. Its colour differs from the gray icon, which would show if the cached
            // picture were missed.
            record->cached = solid({480, 300}, items[i].second);
            p.model->items.push_back(record);
        }
        p.model->selected = selected;
        p.model->sharedID = shared;
        c.setShareButtonTitle(stop ? QStringLiteral("Stop sharing") : QStringLiteral("Share"),
                              stop);
        c.setShareButtonEnabled(true);
        c.reloadList();
        // Lets pending layout and paint work finish before the picture is taken.
        QCoreApplication::processEvents();
        QImage image = zvcontrols::test::renderAt(c, 1, dimming);
        // With the variable set, each picture is also saved as a PNG in the folder it names, to be
        // looked at by eye. Without it nothing is written.
        if (qEnvironmentVariableIsSet("ORVO_DESKTOP_SHOTS")) {
            image.save(qEnvironmentVariable("ORVO_DESKTOP_SHOTS") + QStringLiteral("/") +
                       QString::fromLatin1(name) + QStringLiteral(".png"));
        }
        return image;
    };

    c.setScreenTitle(QStringLiteral("Choose a screen"));
    c.setShareScreenMode(0);
    // Nothing is selected and 201 is the second display, so only that one should have a border.
    const QImage displays = shot("share-picker-displays",
                                 {{QStringLiteral("Screen 1"), QColor(200, 30, 30)},
                                  {QStringLiteral("Screen 2"), QColor(30, 160, 30)}},
                                 kShareItemNotFound, 201, true);
    c.setScreenTitle(QStringLiteral("Choose an application"));
    c.setShareScreenMode(1);
    // Index 1 is selected and the shared identifier 0 means no share, so only the second window
    // should have a border.
    const QImage windows = shot("share-picker-windows",
                                {{QStringLiteral("xterm - one"), QColor(30, 30, 200)},
                                 {QStringLiteral("xterm - two"), QColor(200, 200, 30)},
                                 {QStringLiteral("xterm - three"), QColor(30, 200, 200)}},
                                1, 0, false);

    // Widget positions are turned into the picker's coordinates, which are also the picture's, as
    // it is rendered at a scale of 1.
    const auto inController = [&](QWidget* w, QPoint at) { return w->mapTo(&c, at); };
    for (const QImage* image : {&displays, &windows}) {
        // The strips are 12 pixels wide and start 2 pixels inside each side: 600 - 2 - 12 gives
        // 586 on the right. The corner pixels lie outside the rounding, so the dimming has to show
        // there.
        SCOPED_TRACE(image == &displays ? "displays" : "windows");
        // The white card with rounded corners over the dimming.
        EXPECT_TRUE(zvcontrols::test::regionIs(*image, QRectF(2, 100, 12, 200), Qt::white));
        EXPECT_TRUE(zvcontrols::test::regionIs(*image, QRectF(586, 100, 12, 200), Qt::white));
        EXPECT_TRUE(zvcontrols::test::detail::isNear(image->pixelColor(0, 0), dimming));
        EXPECT_TRUE(zvcontrols::test::detail::isNear(image->pixelColor(599, 399), dimming));
    }
    // The red stop button while a display is shared, blue share button otherwise.
    const QRect button(inController(c.shareButton(), QPoint()), c.shareButton()->size());
    // A narrow strip near the left end of the button, set in from its edges and its rounded
    // corners so that only the fill colour is measured.
    const QRectF buttonBand(button.left() + 6, button.top() + 3, 16, button.height() - 6);
    EXPECT_TRUE(zvcontrols::test::regionIs(displays, buttonBand,
                                           colorWithHex(QStringLiteral("#F93B3D"), 1)));
    EXPECT_TRUE(zvcontrols::test::regionIs(windows, buttonBand, waterBlueColor()));

    // Borders: the shared display in teal green, the selected window in water blue,
    // the others without; thumbnails in their own colours.
    struct Border {
        const QImage* image;
        std::size_t index;
        QColor border;  // invalid: none
        QColor thumb;
    };
    const Border borders[] = {
        {&displays, 0, QColor(), QColor(200, 30, 30)},
        {&displays, 1, tealGreenColor(), QColor(30, 160, 30)},
        {&windows, 0, QColor(), QColor(30, 30, 200)},
        {&windows, 1, waterBlueColor(), QColor(200, 200, 30)},
        {&windows, 2, QColor(), QColor(30, 200, 200)},
    };
    // The display items were laid out where the window items are now.
    for (const Border& b : borders) {
        SCOPED_TRACE(b.index);
        ShareScreenCollectionViewItem* item = p.item(b.index);
        const QPoint origin = inController(item, QPoint());
        // The strip covers the 3 pixels of the border's width and starts 20 pixels down, away from
        // the item's corner.
        const QRectF leftEdge(origin.x(), origin.y() + 20, 3, 60);
        const QRect thumb(inController(item->thumbImageView(), QPoint()),
                          item->thumbImageView()->size());
        // A default QColor is invalid and stands for no border; there, a pixel just inside the
        // left edge, where a border would be, has to be the card's white.
        if (b.border.isValid()) {
            EXPECT_TRUE(
                zvcontrols::test::regionIs(*b.image, leftEdge.adjusted(-2, 0, 2, 0), b.border));
        } else {
            EXPECT_TRUE(zvcontrols::test::detail::isNear(
                b.image->pixelColor(origin.x() + 1, origin.y() + 50), Qt::white));
        }
        // Ten pixels are left off each side, so the thumbnail's edges do not disturb the colour
        // check.
        EXPECT_TRUE(zvcontrols::test::regionIs(*b.image, QRectF(thumb).adjusted(10, 10, -10, -10),
                                               b.thumb));
    }
}

}  // namespace
}  // namespace orvo
