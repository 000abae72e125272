/*
 * Keeps one list of displays and one of windows, and answers the view's index questions from the
 * list of the selected tab. Updates from the window list rebuild these lists, so the selection and
 * the shared item are remembered by number and looked up again when needed. User actions change
 * the selection or call the screen sharing controller, whose callbacks then refresh button and
 * list. A started share also raises a waiting flag, which turns user actions away until the
 * delayed close is reported to the coordinator. The view delegate should be set before
 * didLoadView, or the first updates are skipped.
 */
#include "ScreenSharing/ShareScreenViewModel.h"

#include <algorithm>

#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/DispatchAfter.h"
#include "Core/Base/ThreadCheck.h"
#include "ScreenSharing/ShareItemTitles.h"
#include "ScreenSharing/SharedDisplayImageLoader.h"
#include "ScreenSharing/SharedItemCaptureQueue.h"
#include "ScreenSharing/SharedItemImageCache.h"
#include "ScreenSharing/SharedItemInfo.h"
#include "ScreenSharing/SharedWindowImageLoader.h"

namespace orvo {

namespace {

constexpr int kInfo = 6;

// Lets the model work without a call: with a null controller no presentation can start, and
// observers are dropped silently.
class CallSessionAdapter final : public ShareScreenCallSession {
public:
    explicit CallSessionAdapter(std::shared_ptr<CallSessionController> controller)
        : controller_(std::move(controller)) {}
    bool canStartOutgoingPresentation() const override {
        return controller_ && controller_->canStartOutgoingPresentation();
    }
    void addObserver(const std::shared_ptr<CallSessionObserver>& observer) override {
        if (controller_) {
            controller_->addObserver(observer);
        }
    }
    void removeObserver(const CallSessionObserver* observer) override {
        if (controller_) {
            controller_->removeObserver(observer);
        }
    }

private:
    std::shared_ptr<CallSessionController> controller_;
};

QImage monitorIcon() {
    // Loaded from the resources at the first call only; the copies handed to the records share its
    // pixels through QImage's implicit sharing.
    static const QImage icon(QStringLiteral(":/images/monitor_black_icon.png"));
    return icon;
}

}  // namespace

std::shared_ptr<ShareScreenCallSession> shareScreenCallSession(
    std::shared_ptr<CallSessionController> controller) {
    return std::make_shared<CallSessionAdapter>(std::move(controller));
}

std::shared_ptr<ShareScreenViewModel> ShareScreenViewModel::create(Dependencies dependencies,
                                                                   qint64 windowID,
                                                                   qint64 displayID) {
    // The constructor is private, so std::make_shared cannot be used. The shared_ptr must exist
    // before didLoadView, which calls shared_from_this.
    std::shared_ptr<ShareScreenViewModel> model(new ShareScreenViewModel(std::move(dependencies)));
    model->configureWithWindowID(windowID, displayID);
    return model;
}

// The clock and the executor are dereferenced without a check later on, so both must be set before
// the monitor lists an item or a share starts.
ShareScreenViewModel::ShareScreenViewModel(Dependencies dependencies)
    : deps_(std::move(dependencies)) {
    // Held while the picker lives: its records are rebuilt at every poll.
    if (!deps_.captureQueue) {
        deps_.captureQueue = SharedItemCaptureQueue::shared();
    }
}

ShareScreenViewModel::~ShareScreenViewModel() {
    ORVO_DCHECK_GUI_THREAD();
    if (deps_.screenSharingController) {
        deps_.screenSharingController->removeObserver(this);
    }
    // The monitor was given a plain pointer in didLoadView; without this removal it would go on
    // calling a destroyed model.
    if (deps_.windowListMonitor) {
        deps_.windowListMonitor->removeObserver(this);
    }
    if (deps_.callSessionController) {
        deps_.callSessionController->removeObserver(this);
    }
    SharedItemImageCache::cache().clearAsync();
}

void ShareScreenViewModel::configureWithWindowID(qint64 windowID, qint64 displayID) {
    // A window wins over a display. (12, 3) marks item 12 on the windows tab, (0, 3) marks item 3
    // on the displays tab, and (0, 0) marks nothing and opens on displays.
    sharedItemID_ = windowID >= 1 ? windowID : (displayID >= 1 ? displayID : 0);
    currentShareMode_ = windowID > 0 ? 1 : 0;
    selectedShareMode_ = currentShareMode_;
    selectedItemID_ = 0;
}

// Asks the controller each time instead of keeping a flag. True implies that the controller
// exists, which callers rely on when they use it unchecked.
bool ShareScreenViewModel::isSharing() const {
    return deps_.screenSharingController && deps_.screenSharingController->isSharing();
}

// An index has meaning only for the tab selected now and until that list is next rebuilt.
const std::vector<std::shared_ptr<SharedItemInfo>>& ShareScreenViewModel::arrayForDisplay() const {
    return selectedShareMode_ != 0 ? applications_ : displays_;
}

std::size_t ShareScreenViewModel::numberOfItems() const {
    return arrayForDisplay().size();
}

std::shared_ptr<SharedItemInfoProtocol> ShareScreenViewModel::itemForSelectionAtIndex(
    std::size_t index) const {
    const auto& items = arrayForDisplay();
    // An index past the end, as after a rebuild that shortened the list, gives null here and 0 in
    // itemIdentifierForRow.
    return index < items.size() ? items[index] : nullptr;
}

qint64 ShareScreenViewModel::itemIdentifierForRow(std::size_t index) const {
    const auto& items = arrayForDisplay();
    return index < items.size() ? items[index]->itemID() : 0;
}

// Searches the selected tab only. Without a selection the number looked for is 0, which is not
// found unless a record carries that number.
std::size_t ShareScreenViewModel::indexForItemID(qint64 itemID) const {
    const auto& items = arrayForDisplay();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i]->itemID() == itemID) {
            return i;
        }
    }
    return kShareItemNotFound;
}

std::size_t ShareScreenViewModel::selectedItemIndex() const {
    return indexForItemID(selectedItemID_);
}

std::size_t ShareScreenViewModel::sharedItemIndex() const {
    // Displays and windows are numbered apart: a window's number marks no
    // display of the same number.
    if (currentShareMode_ != selectedShareMode_) {
        return kShareItemNotFound;
    }
    return indexForItemID(sharedItemID_);
}

void ShareScreenViewModel::didLoadView() {
    ORVO_DCHECK_GUI_THREAD();
    updateShareScreenMode();
    if (deps_.callSessionController) {
        // Needs the model to be owned by a shared_ptr already; shared_from_this throws
        // std::bad_weak_ptr otherwise.
        deps_.callSessionController->addObserver(shared_from_this());
    }
    // If no share is running by now, this drops the item that configureWithWindowID marked.
    setShareStateOn(isSharing());
    if (deps_.screenSharingController) {
        deps_.screenSharingController->addObserver(shared_from_this());
    }
    if (deps_.windowListMonitor) {
        deps_.windowListMonitor->addObserver(this);
    }
    loadMonitors();
    loadApps();
    updateShareButtonEnable();
    // Read once per view load. Without settings the warning counts as not yet shown, so the first
    // share asks.
    isSharingWarningShown_ = deps_.appSettings && deps_.appSettings->isSharingWarningShown();
}

// Qt's lupdate takes each //% line as the source text of the id after it, so the line must stay
// directly above its qtTrId call.
void ShareScreenViewModel::updateShareScreenMode() {
    if (!viewDelegate_) {
        return;
    }
    viewDelegate_->setShareScreenMode(selectedShareMode_);
    //% "Select an application window to share"
    const QString windows = qtTrId("AppSharingDialogCaption_Text");
    //% "Select a screen to share"
    const QString screens = qtTrId("MonitorSharingDialogCaption_Text");
    viewDelegate_->setScreenTitle(selectedShareMode_ != 0 ? windows : screens);
}

void ShareScreenViewModel::loadMonitors() {
    displays_.clear();
    if (!deps_.windowListMonitor) {
        return;
    }
    // The error arrives with the window updates, not the display updates, so the titles take a
    // change in it at the next rebuild of this list.
    const bool restricted = screenRecordingError_.has_value();
    for (const DisplayInfo& display : deps_.windowListMonitor->displays()) {
        displays_.push_back(SharedItemInfo::create(
            displayItemTitle(display.displayNumber, restricted), monitorIcon(),
            static_cast<qint64>(display.displayID), std::make_shared<SharedDisplayImageLoader>(),
            *deps_.executor, deps_.captureQueue));
    }
}

void ShareScreenViewModel::loadApps() {
    applications_.clear();
    if (!deps_.windowListMonitor) {
        return;
    }
    for (const ApplicationWindowInfo& window : deps_.windowListMonitor->applicationWindows()) {
        applications_.push_back(SharedItemInfo::create(
            appTitleWithAppName(window.ownerName, window.windowTitle.value_or(QString())),
            window.appIconImage, static_cast<qint64>(window.winID),
            std::make_shared<SharedWindowImageLoader>(), *deps_.executor, deps_.captureQueue));
    }
    // The comparison goes by character code, so "Notes" comes before "calendar". The sort is
    // stable: windows with equal titles keep the monitor's order among themselves.
    std::stable_sort(
        applications_.begin(), applications_.end(),
        [](const std::shared_ptr<SharedItemInfo>& a, const std::shared_ptr<SharedItemInfo>& b) {
            return QString::compare(a->title(), b->title(), Qt::CaseSensitive) < 0;
        });
}

// The mode must be 0 for displays or 1 for windows: arrayForDisplay takes any non-zero value as
// windows, while the reload below and the monitor callbacks test for exactly 1.
void ShareScreenViewModel::didSelectShareScreenMode(int mode) {
    ORVO_APP_LOG(kInfo, QStringLiteral("mode %1").arg(mode));
    if (isWaitingForClose_) {
        return;
    }
    selectedShareMode_ = mode;
    // Item numbers of one tab mean nothing on the other. sharedItemID_ is kept, so the shared item
    // is marked again when the user returns to its tab.
    selectedItemID_ = 0;
    updateShareScreenMode();
    updateShareButtonEnable();
    if (mode == 1) {
        loadApps();
    } else {
        loadMonitors();
    }
    reloadViewData();
}

void ShareScreenViewModel::didSelectItemAtIndex(std::size_t index) {
    ORVO_APP_LOG(kInfo, QStringLiteral("Index: %1").arg(static_cast<qlonglong>(index)));
    if (isWaitingForClose_) {
        return;
    }
    const auto& items = arrayForDisplay();
    if (index >= items.size()) {
        return;
    }
    selectedItemID_ = items[index]->itemID();
    updateShareButtonWithShareStateOn(isSharing());
    updateShareButtonEnable();
}

// The index is only logged; the single selection is cleared whichever row is named. A view moving
// the selection must therefore report the deselected row before the newly selected one.
void ShareScreenViewModel::didDeselectItemAtIndex(std::size_t index) {
    ORVO_APP_LOG(kInfo, QStringLiteral("Index: %1").arg(static_cast<qlonglong>(index)));
    if (isWaitingForClose_) {
        return;
    }
    selectedItemID_ = 0;
    updateShareButtonEnable();
    updateShareButtonWithShareStateOn(isSharing());
}

// While window 12 is shared, a press with nothing selected, or with window 12 selected, stops the
// share; with window 15 selected it starts that one instead. While nothing is shared, a press
// needs a selection and either starts it or, before the warning was accepted, opens the dialog,
// whose answer comes back through didSelectShareScreenAllowed.
void ShareScreenViewModel::didPressShareButton() {
    if (isWaitingForClose_) {
        return;
    }
    // Copied first: if the controller reports a stop during the calls below, setShareStateOn
    // zeroes selectedItemID_.
    const qint64 selected = selectedItemID_;
    const int mode = selectedShareMode_;
    const std::size_t index = selectedItemIndex();
    ORVO_APP_LOG(kInfo, QStringLiteral("Index: %1, mode: %2")
                            .arg(index == kShareItemNotFound ? -1 : static_cast<qlonglong>(index))
                            .arg(mode));
    const bool wasSharing = isSharing();
    if (wasSharing) {
        // The shared item is the one of its own tab.
        if (selected < 1 || isSharedItemSelected()) {
            deps_.screenSharingController->stopSharing();
        } else if (!startSharingWithMode(mode, selected)) {
            return;  // the running share goes on as before
        }
    } else if (selected > 0) {
        if (isSharingWarningShown_) {
            // A refusal returns before the assignments at the end, so the remembered mode and
            // shared item stay as they were.
            if (!startSharingWithMode(mode, selected)) {
                return;
            }
        } else if (viewDelegate_) {
            viewDelegate_->showShareScreenWarningDialog();
        }
    }
    currentShareMode_ = mode;
    sharedItemID_ = wasSharing ? selected : 0;
}

bool ShareScreenViewModel::startSharingWithMode(int mode, qint64 itemID) {
    // A recording error adds the settings alert but does not end the attempt; the controller's
    // answer alone decides the result.
    if (screenRecordingError_ && viewDelegate_) {
        viewDelegate_->showScreenRecordingSettingsAlert();
    }
    auto& controller = deps_.screenSharingController;
    // A missing controller counts as a refusal. Mode 1 with item 12 asks for window 12, mode 0
    // with item 12 for display 12.
    const bool started = controller && (mode != 0 ? controller->startWindowSharing(itemID)
                                                  : controller->startDisplaySharing(itemID));
    if (!started) {
        ORVO_APP_LOG(2, QStringLiteral("the call refused to share %1 %2")
                            .arg(mode != 0 ? QStringLiteral("window") : QStringLiteral("display"))
                            .arg(itemID));
        //% "Sharing could not start"
        const QString title = qtTrId("ShareScreen_StartRefused_Title");
        //% "The call does not accept a presentation now. Try again later."
        const QString message = qtTrId("ShareScreen_StartRefused_Message");
        if (deps_.alert) {
            deps_.alert(title, message);
        } else {
            AlertMessagesController::showAlertWithTitle(title, message, AlertHandler());
        }
    }
    return started;
}

void ShareScreenViewModel::didSelectShareScreenAllowed(bool allowed, bool suppressDialog) {
    ORVO_APP_LOG(kInfo, QStringLiteral("sharing allowed: %1, suppress dialog: %2")
                            .arg(allowed ? 1 : 0)
                            .arg(suppressDialog ? 1 : 0));
    // A declined warning leaves everything unchanged, so the next press of the share button asks
    // again.
    if (!allowed || isWaitingForClose_) {
        return;
    }
    // Accepting holds for this model; only the suppress choice writes it to the settings, where
    // the next picker reads it.
    isSharingWarningShown_ = true;
    if (suppressDialog && deps_.appSettings) {
        deps_.appSettings->setSharingWarningShown(true);
    }
    // The selection is read when the answer comes, not when the button was pressed. It may be gone
    // by then, for instance because the running state was reset while the dialog was open.
    if (selectedItemID_ != 0) {
        startSharingWithMode(selectedShareMode_, selectedItemID_);
    }
}

void ShareScreenViewModel::didPressCloseButton() {
    ORVO_APP_LOG(kInfo, QStringLiteral("close"));
    // The delayed block is about to report the started share to the coordinator; a close request
    // in between would reach it as well.
    if (isWaitingForClose_) {
        return;
    }
    if (const auto coordinator = coordinatorDelegate_.lock()) {
        coordinator->didSelectCloseSharingSetup();
    }
}

void ShareScreenViewModel::setShareStateOn(bool on) {
    // Cleared before the updates below, because the button's title and enabling are worked out
    // from these numbers.
    if (!on) {
        sharedItemID_ = 0;
        selectedItemID_ = 0;
    }
    updateShareButtonWithShareStateOn(on);
    updateShareButtonEnable();
    reloadViewData();
}

void ShareScreenViewModel::reloadViewData() {
    if (viewDelegate_) {
        viewDelegate_->reloadList();
    }
    updateShareButtonWithShareStateOn(isSharing());
}

// The tabs must match too: with display 3 shared, a selected window 3 is a different item. Two
// zeros also compare equal, so callers check separately that a share is running or something is
// selected.
bool ShareScreenViewModel::isSharedItemSelected() const {
    return currentShareMode_ == selectedShareMode_ && sharedItemID_ == selectedItemID_;
}

void ShareScreenViewModel::updateShareButtonWithShareStateOn(bool on) {
    if (!viewDelegate_) {
        return;
    }
    // While window 12 is shared, selecting window 15 offers "Share application", and selecting
    // window 12 or nothing offers "Stop sharing". With no share running, the tab alone picks the
    // text. The second argument tells the view whether the button stops a share.
    if (!on || (!isSharedItemSelected() && isSomeItemSelected())) {
        //% "Share application"
        const QString application = qtTrId("ShareApplicationButton_Text");
        //% "Share screen"
        const QString monitor = qtTrId("ShareMonitorButton_Text");
        viewDelegate_->setShareButtonTitle(selectedShareMode_ == 1 ? application : monitor, false);
    } else {
        //% "Stop sharing"
        viewDelegate_->setShareButtonTitle(qtTrId("ShareButton_StopShare_Text"), true);
    }
}

void ShareScreenViewModel::updateShareButtonEnable() {
    if (!viewDelegate_) {
        return;
    }
    const bool canPresent =
        deps_.callSessionController && deps_.callSessionController->canStartOutgoingPresentation();
    // A running share keeps the button enabled even when the call would accept no new
    // presentation, since the user must be able to stop it. Otherwise both a selection and the
    // call's consent are needed.
    viewDelegate_->setShareButtonEnabled(isSharing() || (canPresent && isSomeItemSelected()));
}

void ShareScreenViewModel::screenSharingControllerDidStartSharing(IScreenSharingController*) {
    setShareStateOn(isSharing());
    // The numbers are read now and carried through the delay, so the coordinator hears of the
    // share that raised this callback, even if the controller's numbers change meanwhile.
    notifyStartSharing(deps_.screenSharingController->windowNumber(),
                       deps_.screenSharingController->displayNumber());
}

void ShareScreenViewModel::screenSharingControllerDidContinueSharing(IScreenSharingController*) {
    setShareStateOn(isSharing());
    notifyStartSharing(deps_.screenSharingController->windowNumber(),
                       deps_.screenSharingController->displayNumber());
}

void ShareScreenViewModel::screenSharingControllerDidStopSharing(IScreenSharingController*) {
    setShareStateOn(isSharing());
}

void ShareScreenViewModel::notifyStartSharing(qint64 windowNumber, qint64 displayNumber) {
    isWaitingForClose_ = true;
    DispatchAfterOnMainQueue(
        *deps_.clock, this,
        [this, windowNumber, displayNumber] {
            // Before the coordinator's call: it closes the picker, and this
            // model with it.
            isWaitingForClose_ = false;
            if (const auto coordinator = coordinatorDelegate_.lock()) {
                // With window 12 the coordinator is told of the window, whatever the display
                // number; with 0 and 3 it is told of display 3. If both are 0 it is told nothing,
                // and the picker just accepts input again.
                if (windowNumber > 0) {
                    coordinator->didStartSharingWindow(windowNumber);
                } else if (displayNumber > 0) {
                    coordinator->didStartSharingScreen(displayNumber);
                }
            }
        },
        std::chrono::duration<double>(kCloseDelay).count());
}

void ShareScreenViewModel::windowListMonitorDidUpdateApplicationWindows(
    WindowListMonitor*, std::optional<AppError> error) {
    // Replaced at each update, so one that brings no error also lifts an earlier restriction.
    screenRecordingError_ = std::move(error);
    loadApps();
    // The window list is rebuilt behind the other tab as well, but the view reloads only if it is
    // showing that list.
    if (selectedShareMode_ == 1) {
        reloadViewData();
    }
}

void ShareScreenViewModel::windowListMonitorDidUpdateMonitors(WindowListMonitor*) {
    loadMonitors();
    if (selectedShareMode_ == 0) {
        reloadViewData();
    }
}

void ShareScreenViewModel::callSessionControllerDidChangePresentationState(CallSessionController&) {
    // The call's state affects only whether the button is enabled; its title depends on the share
    // and the selection, so it needs no update here.
    updateShareButtonEnable();
}

}  // namespace orvo
