/*
 * Draws the share picker and passes the user's choices to its model. Data comes in through the
 * view delegate calls, above all reloadList, which matches a pool of item widgets to the model's
 * records; clicks, arrow keys, tabs and buttons go out as did... calls. The selection shown lives
 * in the item widgets, so user changes update them first and tell the model afterwards. Placement
 * and arrow keys share one column formula. The warning dialog is opened without blocking, and its
 * answer comes back through a delegate call, unless the picker closes first.
 */
#include "ScreenSharing/ShareScreenCollectionViewController.h"

#include "ui_ShareScreenCollectionViewController.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <optional>

#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"
#include "ScreenSharing/ShareScreenCollectionViewItem.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/TabControlView.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

constexpr double kCardCornerRadius = 8;
constexpr double kButtonCornerRadius = 4;

QColor stopShareColor(double alpha) {
    return colorWithHex(QStringLiteral("#F93B3D"), alpha);
}

}  // namespace

ShareScreenCollectionViewController::ShareScreenCollectionViewController(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::ShareScreenCollectionViewController>()) {
    ui_->setupUi(this);
    ui_->backgroundView->setBackgroundColor(Qt::white);
    ui_->backgroundView->setCornerRadius(kCardCornerRadius);
    // Only the first look: setShareButtonTitle restyles the button whenever it sets the caption.
    StyleUtils::setupBlueStyleForHVNFlatButton(*ui_->shareButton);
    ui_->shareButton->setCornerRadius(kButtonCornerRadius);

    QFont caption = ui_->titleLabel->font();
    caption.setPointSizeF(15);
    caption.setBold(true);
    ui_->titleLabel->setFont(caption);
    QPalette captionPalette = ui_->titleLabel->palette();
    captionPalette.setColor(QPalette::WindowText, blackTextColor());
    ui_->titleLabel->setPalette(captionPalette);

    HVNFlatButton* close = ui_->closeButton;
    close->setText(QStringLiteral("\u00d7"));
    close->setButtonColor(Qt::transparent);
    close->setActiveButtonColor(lightDimGrayColor());
    close->setHoverButtonColor(lightDimGrayColor());
    close->setTextColor(steelColor());
    close->setActiveTextColor(blackTextColor());
    close->setHoverTextColor(blackTextColor());
    close->setCornerRadius(kButtonCornerRadius);
    //% "Close"
    close->setAccessibleName(qtTrId("ShareScreen_Close_AccessibleName"));

    //% "Screens"
    //: The picker's tab of displays.
    const QString displays = qtTrId("TabItem_MonitorSharingSource_Header_Text");
    //% "Applications"
    const QString windows = qtTrId("TabItem_AppSharingSource_Header_Text");
    ui_->tabControlView->setupWithItems({displays, windows});
    // Chosen before the action block is installed, so this first choice is not reported to the
    // model as a user's.
    ui_->tabControlView->setSelectedItemIndex(0);
    // The block is kept by the strip, so it holds a guarded pointer and does nothing once the
    // controller is gone.
    QPointer<ShareScreenCollectionViewController> self(this);
    ui_->tabControlView->setActionBlock([self](TabControlView* strip) {
        if (self) {
            self->tabIndexDidChange(strip->selectedItemIndex());
        }
    });

    // The keys go to the grid first: arrows choose, Escape closes.
    setFocusProxy(ui_->collectionView);
    // layoutItems sets the content's size itself; a resizable scroll area would override it.
    ui_->collectionView->setWidgetResizable(false);
    // Three objects are watched for three things: the viewport for resizes, the scroll area for
    // arrow keys, the content for presses between items. See eventFilter.
    ui_->collectionView->viewport()->installEventFilter(this);
    ui_->collectionView->installEventFilter(this);
    ui_->collectionContent->installEventFilter(this);
    ui_->collectionContent->setAutoFillBackground(false);
    ui_->collectionView->viewport()->setAutoFillBackground(false);

    connect(ui_->shareButton, &QPushButton::clicked, this, [this] { shareButtonAction(); });
    connect(ui_->closeButton, &QPushButton::clicked, this, [this] { closeButtonAction(); });
}

// The warning's parent is the window, not this widget, so it would outlive the picker if not
// deleted here. Its delegate is cleared before it is hidden, so that closing it can't call back
// into a half-destroyed object. Items drop their records to cancel pending image loads. The
// model's delegate is cleared only if it is still this view, because another view may have taken
// the model over.
ShareScreenCollectionViewController::~ShareScreenCollectionViewController() {
    if (warning_) {
        warning_->setDelegate(nullptr);
        warning_->hide();
        warning_->deleteLater();
    }
    for (ShareScreenCollectionViewItem* item : items_) {
        item->prepareForReuse();
    }
    if (viewModel_ && viewModel_->viewDelegate() == this) {
        viewModel_->setViewDelegate(nullptr);
    }
}

// Only stores the model: it neither registers this view as its delegate nor fills the grid. Set it
// before the view loads, because didLoadView is sent a single time and a model set later doesn't
// get it.
void ShareScreenCollectionViewController::setViewModel(
    std::shared_ptr<ShareScreenViewModelType> model) {
    viewModel_ = std::move(model);
}

void ShareScreenCollectionViewController::loadViewIfNeeded() {
    if (!viewLoaded_) {
        // Set before the call, so that a model which shows the widget from didLoadView doesn't
        // cause a second load.
        viewLoaded_ = true;
        viewDidLoad();
    }
}

void ShareScreenCollectionViewController::viewDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    if (viewModel_) {
        viewModel_->didLoadView();
    }
}

void ShareScreenCollectionViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadViewIfNeeded();
    // Later shows skip this, so reopening a hidden picker keeps its scroll position. The queued
    // call is dropped if the widget is destroyed before it runs.
    if (!appeared_) {
        appeared_ = true;
        // After the layout of the first show.
        QMetaObject::invokeMethod(
            this, [this] { viewDidAppear(); }, Qt::QueuedConnection);
    }
}

void ShareScreenCollectionViewController::viewDidAppear() {
    // Placement comes first, since scrolling to the shared item reads its y position.
    layoutItems();
    scrollToSharedIfAny();
    // Focus already given to another child is respected; only no focus, or focus on the close
    // button, is moved to the grid so that the arrow keys work at once.
    if (!focusWidget() || focusWidget() == ui_->closeButton) {
        ui_->collectionView->setFocus(Qt::OtherFocusReason);
    }
}

ColoredView* ShareScreenCollectionViewController::backgroundView() const {
    return ui_->backgroundView;
}

QLabel* ShareScreenCollectionViewController::titleLabel() const {
    return ui_->titleLabel;
}

TabControlView* ShareScreenCollectionViewController::tabControlView() const {
    return ui_->tabControlView;
}

QScrollArea* ShareScreenCollectionViewController::collectionView() const {
    return ui_->collectionView;
}

HVNFlatButton* ShareScreenCollectionViewController::shareButton() const {
    return ui_->shareButton;
}

HVNFlatButton* ShareScreenCollectionViewController::closeButton() const {
    return ui_->closeButton;
}

// Brings the grid in line with the model in a fixed order: trim or extend the pool, place the
// widgets, then fill them, since whether an item is in view depends on its place. Widgets are
// reused by index, so a record that moves in the list gets another widget. Without a model the
// grid stays as it is.
void ShareScreenCollectionViewController::reloadList() {
    ORVO_DCHECK_GUI_THREAD();
    if (!viewModel_) {
        return;
    }
    const std::size_t count = viewModel_->numberOfItems();
    while (items_.size() > count) {
        ShareScreenCollectionViewItem* gone = items_.back();
        items_.pop_back();
        gone->prepareForReuse();
        // The widget lives on until the event loop runs again, so its clicks are cut off from this
        // controller now.
        gone->disconnect(this);
        gone->hide();
        // A click on it may be the caller.
        gone->deleteLater();
    }
    while (items_.size() < count) {
        auto* item = new ShareScreenCollectionViewItem(ui_->collectionContent);
        connect(item, &ShareScreenCollectionViewItem::clicked, this,
                &ShareScreenCollectionViewController::itemClicked);
        items_.push_back(item);
    }
    layoutItems();
    const QSize viewport = viewportSize();
    // The visible part in the content's coordinates, the same as the items' geometry. Scrolled
    // down by 200 with a viewport 400 high, it covers y from 200 to 599.
    const QRect visible(QPoint(ui_->collectionView->horizontalScrollBar()->value(),
                               ui_->collectionView->verticalScrollBar()->value()),
                        viewport);
    const qint64 sharedID = viewModel_->sharedItemID();
    for (std::size_t index = 0; index < count; ++index) {
        ShareScreenCollectionViewItem* item = items_[index];
        std::shared_ptr<SharedItemInfoProtocol> info = viewModel_->itemForSelectionAtIndex(index);
        // An item given another record first drops the old one's pictures.
        if (item->itemInfo() != info) {
            item->prepareForReuse();
        }
        item->setCellIndex(static_cast<qint64>(index));
        // An ID of 0 means nothing is shared, so it matches no item. This must come before the
        // next call, which moves the record away.
        item->setIsBeingShared(info && sharedID != 0 && info->itemID() == sharedID);
        item->setItemInfo(std::move(info), item->geometry().intersects(visible));
        item->show();
    }
    // Applied after the fill. An index outside the grid, such as kShareItemNotFound, leaves every
    // item unselected.
    const std::size_t selected = viewModel_->selectedItemIndex();
    for (std::size_t index = 0; index < count; ++index) {
        items_[index]->setSelected(index == selected);
    }
}

QSize ShareScreenCollectionViewController::viewportSize() const {
    QScrollArea* grid = ui_->collectionView;
    // Room for the scroll bar whether it shows or not: the columns stay put.
    QSize size = grid->maximumViewportSize();
    size.rwidth() -= grid->verticalScrollBar()->sizeHint().width();
    // A grid narrower than its scroll bar would give a negative width; it is raised to 0.
    return size.expandedTo(QSize(0, 0));
}

// Places the items left to right, then down, and sizes the content to hold them. All cells are
// taken to be as large as the first. It runs on reload, on first appearance and on each viewport
// resize.
void ShareScreenCollectionViewController::layoutItems() {
    // Hidden, the layouts wait for the first show: the grid's size is
    // needed now (which items are in view).
    if (!isVisible()) {
        // The outer layout goes first, because the card's own layout works from the rectangle it
        // assigns.
        layout()->setGeometry(rect());
        ui_->backgroundView->layout()->setGeometry(ui_->backgroundView->rect());
    }
    const QSize viewport = viewportSize();
    const QSize cell = items_.empty() ? QSize(0, 0) : items_.front()->size();
    // The last column needs no gap after it, so one gap is added to the width before dividing.
    // With cells 200 wide and a viewport of 640, 648 / 208 gives 3 columns, which take 616. A
    // viewport narrower than a cell still gets one column, which also keeps the divisions below
    // from dividing by zero.
    const int columns =
        cell.width() > 0
            ? std::max(1, (viewport.width() + kItemSpacing) / (cell.width() + kItemSpacing))
            : 1;
    // Rounds up: 7 items in 3 columns make (7 + 2) / 3 = 3 rows.
    const int rows = static_cast<int>((items_.size() + columns - 1) / columns);
    for (std::size_t index = 0; index < items_.size(); ++index) {
        // With 3 columns, index 5 lands in column 2 of row 1, both counted from 0.
        const int column = static_cast<int>(index) % columns;
        const int row = static_cast<int>(index) / columns;
        items_[index]->move(column * (cell.width() + kItemSpacing),
                            row * (cell.height() + kItemSpacing));
    }
    const int height = rows > 0 ? rows * cell.height() + (rows - 1) * kItemSpacing : 0;
    // At least as tall as the viewport, so that a press below the last row still hits the content
    // and clears the selection.
    ui_->collectionContent->resize(viewport.width(), std::max(height, viewport.height()));
}

void ShareScreenCollectionViewController::setScreenTitle(const QString& title) {
    ui_->titleLabel->setText(title);
    setAccessibleName(title);
}

// Mode 0 is the displays tab, and any other value is the windows tab. tabIndexDidChange maps the
// same way back.
void ShareScreenCollectionViewController::setShareScreenMode(int mode) {
    ui_->tabControlView->setSelectedItemIndex(mode != 0 ? 1 : 0);
}

void ShareScreenCollectionViewController::setShareButtonTitle(const QString& title,
                                                              bool shareStateOn) {
    if (shareStateOn) {
        StyleUtils::setupStyleForHVNFlatButton(*ui_->shareButton, stopShareColor(1),
                                               stopShareColor(0.9));
    } else {
        StyleUtils::setupStyleForHVNFlatButton(*ui_->shareButton, waterBlueColor(), cobaltColor());
    }
    ui_->shareButton->setText(title);
}

void ShareScreenCollectionViewController::setShareButtonEnabled(bool enabled) {
    ui_->shareButton->setEnabled(enabled);
}

// Doesn't close anything itself; the model is told and decides. The Escape key ends here too.
void ShareScreenCollectionViewController::closeButtonAction() {
    if (viewModel_) {
        viewModel_->didPressCloseButton();
    }
}

void ShareScreenCollectionViewController::shareButtonAction() {
    // The button already ignores clicks while disabled; the check covers direct calls of this
    // public method.
    if (viewModel_ && ui_->shareButton->isEnabled()) {
        viewModel_->didPressShareButton();
    }
}

void ShareScreenCollectionViewController::tabIndexDidChange(qsizetype index) {
    if (viewModel_) {
        viewModel_->didSelectShareScreenMode(index != 0 ? 1 : 0);
    }
}

// The item widgets are the record of what is selected here, so this asks them and not the model.
// Returns kShareItemNotFound when none is selected.
std::size_t ShareScreenCollectionViewController::selectedIndex() const {
    for (std::size_t index = 0; index < items_.size(); ++index) {
        if (items_[index]->isSelected()) {
            return index;
        }
    }
    return kShareItemNotFound;
}

void ShareScreenCollectionViewController::itemClicked(ShareScreenCollectionViewItem* item) {
    // Turns the widget into its present index. A widget no longer in the pool is ignored.
    const auto found = std::find(items_.begin(), items_.end(), item);
    if (found != items_.end()) {
        selectItemByUser(static_cast<std::size_t>(found - items_.begin()));
    }
}

// The common path for clicks and arrow keys. An index out of range or already selected does
// nothing, so clicking the selected item neither deselects it nor notifies the model again. The
// widgets change first, then the model hears of the old item before the new one: going from 2 to 5
// sends a deselect of 2 and a select of 5. The local copy of the pointer keeps the model alive
// through both calls, even if the first one replaces viewModel_.
void ShareScreenCollectionViewController::selectItemByUser(std::size_t index) {
    ORVO_DCHECK_GUI_THREAD();
    if (index >= items_.size() || items_[index]->isSelected()) {
        return;
    }
    // Read before the loop below, which overwrites the old selection.
    const std::size_t previous = selectedIndex();
    for (std::size_t other = 0; other < items_.size(); ++other) {
        items_[other]->setSelected(other == index);
    }
    if (!viewModel_) {
        return;
    }
    // The model may redraw the grid from either call.
    const std::shared_ptr<ShareScreenViewModelType> model = viewModel_;
    if (previous != kShareItemNotFound) {
        model->didDeselectItemAtIndex(previous);
    }
    model->didSelectItemAtIndex(index);
}

void ShareScreenCollectionViewController::deselectAllByUser() {
    const std::size_t previous = selectedIndex();
    // With nothing selected the model isn't told, so repeated presses on empty space cause no
    // calls.
    if (previous == kShareItemNotFound) {
        return;
    }
    for (ShareScreenCollectionViewItem* item : items_) {
        item->setSelected(false);
    }
    if (viewModel_) {
        viewModel_->didDeselectItemAtIndex(previous);
    }
}

void ShareScreenCollectionViewController::scrollToSharedIfAny() {
    if (!viewModel_) {
        return;
    }
    const std::size_t shared = viewModel_->sharedItemIndex();
    // The index is checked against the model and against the widgets, since the model's list may
    // have changed without a reload of the grid yet.
    if (shared == kShareItemNotFound || shared >= viewModel_->numberOfItems() ||
        shared >= items_.size()) {
        return;
    }
    // The scroll bar limits the value to its range, so an item in the last rows may stay below the
    // top.
    ui_->collectionView->verticalScrollBar()->setValue(items_[shared]->y());
}

void ShareScreenCollectionViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        closeButtonAction();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Returning true stops the event here; everything else goes on to its widget. A resize is handled
// but not stopped, as the viewport still needs it.
bool ShareScreenCollectionViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->collectionView->viewport() && event->type() == QEvent::Resize) {
        layoutItems();
    } else if (watched == ui_->collectionContent && event->type() == QEvent::MouseButtonPress) {
        // A press between the items empties the selection.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            deselectAllByUser();
            return true;
        }
    } else if (watched == ui_->collectionView && event->type() == QEvent::KeyPress &&
               !items_.empty()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Must give the same number as layoutItems, or Up and Down would not move by exactly one
        // row.
        const int columns = std::max(
            1, (viewportSize().width() + kItemSpacing) / (items_.front()->width() + kItemSpacing));
        const std::size_t current = selectedIndex();
        // The index a step away from the selection. With none selected, any arrow picks the first
        // item. A step off either end stays put: with 7 items in 3 columns, Down from 5 would
        // reach 8 and stays at 5, while Up goes to 2. Signed arithmetic lets a step before the
        // first item show as negative instead of wrapping.
        const auto at = [&](long long step) -> std::size_t {
            if (current == kShareItemNotFound) {
                return 0;
            }
            const long long next = static_cast<long long>(current) + step;
            return next < 0 || next >= static_cast<long long>(items_.size())
                       ? current
                       : static_cast<std::size_t>(next);
        };
        std::size_t target = kShareItemNotFound;
        switch (key) {
            case Qt::Key_Left:
                target = at(-1);
                break;
            case Qt::Key_Right:
                target = at(1);
                break;
            case Qt::Key_Up:
                target = at(-columns);
                break;
            case Qt::Key_Down:
                target = at(columns);
                break;
            default:
                break;
        }
        // Keys other than arrows leave the target unset and pass on, which is how Escape gets to
        // keyPressEvent.
        if (target != kShareItemNotFound) {
            selectItemByUser(target);
            ui_->collectionView->ensureWidgetVisible(items_[target], 0, 0);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShareScreenCollectionViewController::showShareScreenWarningDialog() {
    ORVO_DCHECK_GUI_THREAD();
    // One warning at a time: a second request while one is up is ignored.
    if (warning_) {
        return;
    }
    warning_ = new ShareScreenWarningWindowController(window());
    warning_->setDelegate(this);
    warning_->setWindowModality(Qt::WindowModal);
    // Returns at once. The answer arrives later in shareScreenWarningWindowControllerDidStop.
    warning_->open();
}

void ShareScreenCollectionViewController::shareScreenWarningWindowControllerDidStop(
    ShareScreenWarningWindowController* controller) {
    if (controller == warning_) {
        handleShareScreenWarningDialog();
    }
}

// Ends the warning, whether the user answered or the picker is closing. The member is cleared
// first, so a nested call finds nothing to handle and the model is free to ask for a new warning.
// The answer is read before the dialog is taken down, and the delegate is removed before hiding so
// that no second stop is reported.
void ShareScreenCollectionViewController::handleShareScreenWarningDialog() {
    QPointer<ShareScreenWarningWindowController> warning = warning_;
    warning_ = nullptr;
    if (!warning) {
        return;
    }
    const bool allowed = warning->response() == ShareScreenWarningWindowController::kResponseOK;
    const bool suppress = warning->isSuppressMessageSelected();
    warning->setDelegate(nullptr);
    warning->hide();
    // Its own button may be the caller.
    warning->deleteLater();
    // Taken and reset together, so that a dismissal doesn't swallow the answer to the next
    // warning.
    const bool dismissed = shoudStopModalSession_;
    shoudStopModalSession_ = false;
    ORVO_APP_LOG(6, QStringLiteral("allowed: %1, suppress: %2, dismissed: %3")
                        .arg(allowed)
                        .arg(suppress)
                        .arg(dismissed));
    // Told last, when the old dialog's state is already cleared. A dismissed warning counts as no
    // answer, not as a refusal.
    if (!dismissed && viewModel_) {
        viewModel_->didSelectShareScreenAllowed(allowed, suppress);
    }
}

void ShareScreenCollectionViewController::hideDialogs() {
    ORVO_DCHECK_GUI_THREAD();
    if (warning_) {
        // Set only while a warning is up; otherwise the flag would linger and discard a later
        // answer.
        shoudStopModalSession_ = true;
        handleShareScreenWarningDialog();
    }
}

void ShareScreenCollectionViewController::showScreenRecordingSettingsAlert() {
    ORVO_DCHECK_GUI_THREAD();
    // The server lacks Composite: no setting would grant it, so the alert
    // has no settings button.
    //% "Cancel"
    const QString cancel = qtTrId("Screen_Sharing_Warning_Cancel_Button_Title");
    //% "Window contents are not available"
    const QString title = qtTrId("Screen_Sharing_Warning_Title");
    //% "The display server does not offer window capture (Composite); shared windows may show
    // nothing."
    const QString message = qtTrId("Screen_Sharing_Warning_Message");
    AlertMessagesController::showAlertWithTitle(title, message, std::nullopt, cancel, {}, QString(),
                                                {}, QString(), {});
}

}  // namespace orvo
