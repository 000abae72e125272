/*
 * Builds the main window and places its screens by hand: sign-in, camera preview, call, settings
 * panel, incoming-call views, messages and alerts. A show method takes a widget in as a child of
 * the content area, and layoutContent alone decides where it goes; hiding deletes the widget
 * later, except the settings panel, which is only detached. User answers, key presses and window
 * state changes go to the view model, while preview and update events go to the delegate.
 * Full-screen changes finish later, in changeEvent, so some work is put off until then through
 * flags. The window reports itself loaded only when windowDidLoad is called.
 */
#include "App/Shell/HVNMainWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>

#include "App/Bridge/AlertMessagesController.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVMediaControls.h"
#include "App/Bridge/ZVNetworking.h"
#include "App/Bridge/ZVSIPService.h"
#include "App/Shell/DisplaySleepInhibitor.h"
#include "Call/HVNIncomingCallViewController.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/ColoredView.h"

namespace orvo {

// Serves both the plain incoming-call view and the switch dialog. The window is held weakly, as a
// view may report after the window has gone.
class HVNMainWindowController::IncomingCallDelegate final
    : public HVNIncomingCallViewControllerDelegate {
public:
    explicit IncomingCallDelegate(HVNMainWindowController* window) : window_(window) {}
    void incomingCallViewControllerDidEndWithResult(HVNIncomingCallViewController& view,
                                                    int result) override {
        // The view itself is passed along, since the window tells a switch dialog from the plain
        // view by comparing pointers.
        if (window_)
            window_->incomingCallViewControllerDidEndWithResult(&view, result);
    }
    void didPressSettingsButton() override {
        if (window_ && window_->viewModel_)
            window_->viewModel_->didSelectSettings();
    }
    void didPressFullScreenButton() override {
        if (window_ && window_->viewModel_)
            window_->viewModel_->didToggleFullscreenMode();
    }

private:
    QPointer<HVNMainWindowController> window_;
};

namespace {

constexpr int kTitleHeight = 28;
constexpr int kMessageSide = 400;
// How long a hidden settings panel stays attached before it is removed.
constexpr auto kSettingsSlide = std::chrono::milliseconds(500);
constexpr int kSecondButtonResponse = 1001;

}  // namespace

// Asks only that Ctrl and Shift are among the modifiers, so Ctrl+Shift+Alt+N matches as well.
bool isStatisticsShortcut(int key, Qt::KeyboardModifiers modifiers) {
    return key == Qt::Key_N && modifiers.testFlag(Qt::ControlModifier) &&
           modifiers.testFlag(Qt::ShiftModifier);
}

// Run before an incoming call is answered or refused, so the engine starts from its normal mode.
// Does nothing when there is no engine.
void restoreStandardEngineMode() {
    auto* engine = ZVEngine::sharedEngine();
    if (!engine)
        return;
    if (auto* networking = engine->networking()) {
        // A missing service or a negative type becomes 0 before the cast: type 2 stays 2, while -1
        // would otherwise turn into a huge unsigned value.
        const auto* sip = engine->sipService();
        networking->setSIPCompatibilityMode(
            static_cast<unsigned>(sip ? std::max(sip->serverType(), 0) : 0));
    }
    if (auto* media = engine->mediaControls()) {
        media->simulateDevices(false, false, false);
        media->setStartCallsWithVideoMuteOn(false);
    }
}

// Builds the frame that stays for the window's whole life; the screens come and go inside
// contentView_. Nothing is reported to the view model here, since it is not set yet.
HVNMainWindowController::HVNMainWindowController(AppClock& clock, DisplaySleepInhibitor* inhibitor,
                                                 QWidget* parent)
    : QMainWindow(parent),
      clock_(clock),
      inhibitor_(inhibitor),
      incomingCallDelegate_(std::make_shared<IncomingCallDelegate>(this)),
      engineModeReset_(restoreStandardEngineMode) {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    titleView_ = new ColoredView(central);
    titleView_->setObjectName(QStringLiteral("titleView"));
    titleView_->setBackgroundColor(QColor(0x2b, 0x2d, 0x33));
    titleView_->setFixedHeight(kTitleHeight);
    auto* strip = new QHBoxLayout(titleView_);
    strip->setContentsMargins(8, 0, 8, 0);
    titleLabel_ = new QLabel(titleView_);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    // It follows the window title, which names a call's far end.
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setStyleSheet(QStringLiteral("color: white"));
    //% "Update"
    updateButton_ = new QPushButton(qtTrId("Update_Button_Text"), titleView_);
    updateButton_->setObjectName(QStringLiteral("updateButton"));
    strip->addWidget(titleLabel_, 1, Qt::AlignCenter);
    strip->addWidget(updateButton_);
    connect(updateButton_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->didSelectAppUpdate();
    });
    contentView_ = new QWidget(central);
    contentView_->setObjectName(QStringLiteral("contentView"));
    // contentView_ has no layout of its own, so its resize events are caught to place the children
    // again.
    contentView_->installEventFilter(this);
    // A permanent holder for the settings panel. Sliding and stacking act on it, so the panel
    // inside can be detached without being destroyed.
    settingsHost_ = new QWidget(contentView_);
    settingsHost_->setObjectName(QStringLiteral("settingsWindow"));
    settingsHost_->hide();
    column->addWidget(titleView_);
    column->addWidget(contentView_, 1);
    setCentralWidget(central);
    // The title strip's colour behind the content only: the menu bar keeps the
    // application's palette, whose text pairs with its own window colour.
    QPalette background = central->palette();
    background.setColor(QPalette::Window, titleView_->backgroundColor());
    central->setPalette(background);
    central->setAutoFillBackground(true);
    connect(this, &QWidget::windowTitleChanged, titleLabel_, &QLabel::setText);
    resize(kSignInWindowWidth, 600);
    // Key presses of every window, and the exposure of this one.
    qApp->installEventFilter(this);
}

// Both pointers are cleared first, so that events during teardown reach nobody. The inhibitor may
// live on, so its hold on the display is released here.
HVNMainWindowController::~HVNMainWindowController() {
    viewModel_ = nullptr;
    delegate_ = nullptr;
    qApp->removeEventFilter(this);
    disableDisplaySleep(false);
}

// Runs once. The view model goes first, which brings up the sign-in screen through the
// coordinator; the default title and the hidden update button are applied after that and override
// what was set meanwhile.
void HVNMainWindowController::windowDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    if (loaded_)
        return;
    loaded_ = true;
    if (viewModel_)
        viewModel_->windowDidLoad();
    setDefaultWindowTitle();
    updateButton_->hide();
}

// Alive and with a parent. A settings panel that was detached still exists but does not count, so
// it can be shown again.
bool HVNMainWindowController::isInstalled(const QPointer<QWidget>& controller) {
    return controller && controller->parentWidget();
}

// A fixed window is pinned at the size it has now, so the wanted size must be set before or
// through setWindowWidth.
void HVNMainWindowController::setWindowResizable(bool resizable) {
    resizable_ = resizable;
    if (resizable) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(size());
    }
}

// A plain resize cannot leave the limits of a fixed window, so there the fixed size itself is set
// anew.
void HVNMainWindowController::setWindowWidth(int width) {
    if (resizable_) {
        resize(width, height());
    } else {
        setFixedSize(width, height());
    }
    layoutContent();
}

// The one place that positions the screens; safe to repeat, as it works from the current area and
// skips what is not there. A new screen needs an entry here and a call after it is added.
void HVNMainWindowController::layoutContent() {
    const QRect area = contentView_->rect();
    if (loginViewController_)
        loginViewController_->setGeometry(0, 0, kSignInWindowWidth, area.height());
    // Takes what the sign-in column leaves over; the lower bound of 0 avoids a negative width when
    // the area is narrower than that column.
    if (videoPreviewViewController_)
        videoPreviewViewController_->setGeometry(
            kSignInWindowWidth, 0, std::max(0, area.width() - kSignInWindowWidth), area.height());
    if (callViewController_)
        callViewController_->setGeometry(area);
    if (incomingCallDialogController_)
        incomingCallDialogController_->setGeometry(area);
    // The dialog is a child of the call view, so it is centred in that view's coordinates: in a
    // view of 1000 by 600 it lands at 348, 176.
    if (switchDialog_ && callViewController_) {
        const QSize preferred(304, 248);
        QRect frame(QPoint(0, 0), preferred);
        frame.moveCenter(callViewController_->rect().center());
        switchDialog_->setGeometry(frame);
    }
    // A hidden panel sits one panel width to the left, just outside the area, until it is removed.
    settingsHost_->setGeometry(settingsShown_ ? 0 : -kSettingsPanelWidth, 0, kSettingsPanelWidth,
                               area.height());
    if (settingsViewController_)
        settingsViewController_->setGeometry(settingsHost_->rect());
    if (messageBackgroundOverlayView_)
        messageBackgroundOverlayView_->setGeometry(area);
    // Centred at its fixed size: an area of 1000 by 600 puts it at 300, 100.
    if (messageViewController_) {
        QRect frame(0, 0, kMessageSide, kMessageSide);
        frame.moveCenter(area.center());
        messageViewController_->setGeometry(frame);
    }
}

// The inhibitor hears only of changes, so repeated requests with the same value do not pile up.
void HVNMainWindowController::disableDisplaySleep(bool disable) {
    if (disable == displaySleepDisabled_)
        return;
    displaySleepDisabled_ = disable;
    if (inhibitor_)
        inhibitor_->setInhibited(disable);
}

// Ignored for null or while a sign-in screen is installed. The window takes ownership through the
// parent.
void HVNMainWindowController::showLoginController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (!controller || isInstalled(loginViewController_))
        return;
    disableDisplaySleep(false);
    controller->setParent(contentView_);
    loginViewController_ = controller;
    controller->show();
    // The window cannot take the sign-in width while in full screen. Leaving it completes later,
    // so the flag asks changeEvent to do the resizing, and visibility reports pause until then.
    if (isFullScreenWindow_) {
        isResizeAfterFullScreenToggleIsNeeded_ = true;
        ignoreOcclusionState_ = true;
        showNormal();
    } else {
        resize(kSignInWindowWidth, height());
        // Fixes the size before the exact width is set: if the window was already fixed, the
        // resize above could not change it, but setWindowWidth can.
        setWindowResizable(false);
        setWindowWidth(kSignInWindowWidth);
    }
    // Keeps the settings panel above a screen that was added after it.
    settingsHost_->raise();
    layoutContent();
}

// The argument is not used; whichever sign-in screen is installed goes. The pointer is cleared at
// once, so a new screen can be installed before the old one is deleted.
void HVNMainWindowController::hideLoginController(QWidget*) {
    ORVO_DCHECK_GUI_THREAD();
    if (!isInstalled(loginViewController_))
        return;
    loginViewController_->hide();
    // Deletion waits for the event loop, because the request may come from one of the screen's own
    // handlers.
    loginViewController_->deleteLater();
    loginViewController_ = nullptr;
}

// Lifts the fixed sign-in size, keeps the display awake and grows the window to fit the call view.
// The display may sleep again once showLoginController runs.
void HVNMainWindowController::showCallController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (!controller || isInstalled(callViewController_))
        return;
    if (!isFullScreenWindow_)
        setWindowResizable(true);
    disableDisplaySleep(true);
    callViewController_ = controller;
    controller->setParent(contentView_);
    controller->show();
    settingsHost_->raise();
    applyCallViewSize(true);
    layoutContent();
}

// Fits the window to the call view. Without `grow` only the minimum changes, as when the view's
// controls change; with it the window also widens or heightens to the size hint, but never
// shrinks.
void HVNMainWindowController::applyCallViewSize(bool grow) {
    // With no call view the minimum is lifted, so that the window can become narrow again for
    // sign-in.
    if (!callViewController_) {
        contentView_->setMinimumSize(0, 0);
        return;
    }
    // Before the minimum, which resizes the area at once.
    const QSize area = contentView_->size();
    // The window's own minimum follows from its layout's.
    contentView_->setMinimumSize(callViewController_->minimumSizeHint());
    const QSize wanted = callViewController_->sizeHint();
    if (grow && !isFullScreenWindow_ && wanted.isValid()) {
        // Adds only what is lacking in each direction: with an area of 500 by 600 and a hint of
        // 800 by 500, the window gets 300 wider and keeps its height.
        resize(width() + std::max(0, wanted.width() - area.width()),
               height() + std::max(0, wanted.height() - area.height()));
    }
}

// Acts only on the call view that is installed, so a late request for an earlier one does nothing.
void HVNMainWindowController::hideCallController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (!controller || controller != callViewController_ || !isInstalled(callViewController_))
        return;
    // Done while the call view still exists, because a switch dialog is its child and would be
    // deleted with it.
    hideIncomingCallDialog();
    callViewController_->hide();
    callViewController_->deleteLater();
    callViewController_ = nullptr;
    applyCallViewSize(false);
}

// A second preview is ignored while one exists. The preview goes beneath its siblings, and the
// window widens to make room beside the sign-in column.
void HVNMainWindowController::showVideoPreviewController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (!controller || videoPreviewViewController_)
        return;
    controller->setParent(contentView_);
    controller->lower();
    controller->show();
    videoPreviewViewController_ = controller;
    setWindowWidth(kPreviewWindowWidth);
    if (delegate_)
        delegate_->didShowVideoPreview(controller);
}

// The pointer is cleared before the delegate is told, so the delegate sees the window without a
// preview. The widget it receives is still alive, as its deletion waits for the event loop.
void HVNMainWindowController::hideVideoPreviewController() {
    ORVO_DCHECK_GUI_THREAD();
    if (!videoPreviewViewController_)
        return;
    QWidget* preview = videoPreviewViewController_;
    preview->hide();
    preview->deleteLater();
    videoPreviewViewController_ = nullptr;
    setWindowWidth(kAfterPreviewWindowWidth);
    if (delegate_)
        delegate_->didHideVideoPreview(preview);
}

// While one panel is installed a different one is ignored; the same panel is brought back if it is
// on its way out.
void HVNMainWindowController::showSettingsController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (!controller)
        return;
    if (isInstalled(settingsViewController_)) {
        // The panel sliding out comes back (its removal then keeps it).
        if (controller == settingsViewController_ && !settingsShown_) {
            // Undoes what hideSettingsController set, so the returning panel takes clicks again.
            settingsHost_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            settingsHost_->show();
            settingsHost_->raise();
            settingsShown_ = true;
            layoutContent();
        }
        return;
    }
    controller->setParent(settingsHost_);
    controller->show();
    settingsViewController_ = controller;
    settingsHost_->show();
    settingsHost_->raise();
    settingsShown_ = true;
    layoutContent();
}

// Moves the panel out and lets clicks pass through at once, then detaches it after the slide time.
// The argument is not used.
void HVNMainWindowController::hideSettingsController(QWidget*) {
    ORVO_DCHECK_GUI_THREAD();
    if (!isInstalled(settingsViewController_) || !settingsShown_)
        return;
    settingsShown_ = false;
    settingsHost_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    layoutContent();
    QPointer<QWidget> panel = settingsViewController_;
    // The timer cannot be assumed to find things as they were: the panel may be deleted, replaced
    // or shown again. If it is reopened after 200 ms, settingsShown_ is true when the timer fires
    // and the panel stays.
    clock_.singleShot(kSettingsSlide, this, [this, panel] {
        settingsHost_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        if (!panel || panel != settingsViewController_ || settingsShown_)
            return;
        // Removed, not deleted: its coordinator keeps it and its pages.
        panel->hide();
        // Without a parent the panel no longer counts as installed, so the next
        // showSettingsController takes it in again.
        panel->setParent(nullptr);
        settingsViewController_ = nullptr;
        settingsHost_->hide();
    });
}

// Still true while the panel is on its way out, until the timer detaches it.
bool HVNMainWindowController::isSettingsControllerVisible() const {
    return isInstalled(settingsViewController_);
}

void HVNMainWindowController::showMessageViewController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (!controller)
        return;
    // A second message replaces the first, so no overlay is left behind.
    hideMessageViewController();
    // Dims the content with black at 204 of 255, that is 80 percent. It is raised before the
    // message, so the message ends up on top of it.
    auto* overlay = new ColoredView(contentView_);
    overlay->setBackgroundColor(QColor(0, 0, 0, 204));
    overlay->show();
    overlay->raise();
    controller->setParent(contentView_);
    controller->show();
    controller->raise();
    messageBackgroundOverlayView_ = overlay;
    messageViewController_ = controller;
    layoutContent();
}

// The message and its overlay go together; with no message installed nothing happens.
void HVNMainWindowController::hideMessageViewController() {
    ORVO_DCHECK_GUI_THREAD();
    if (!isInstalled(messageViewController_))
        return;
    messageViewController_->hide();
    messageViewController_->deleteLater();
    messageViewController_ = nullptr;
    if (messageBackgroundOverlayView_) {
        messageBackgroundOverlayView_->hide();
        messageBackgroundOverlayView_->deleteLater();
    }
    messageBackgroundOverlayView_ = nullptr;
}

// Visibility reports pause until changeEvent sees the new state, as the window may be covered and
// uncovered during the change.
void HVNMainWindowController::toggleFullScreen() {
    ORVO_DCHECK_GUI_THREAD();
    ignoreOcclusionState_ = true;
    // The view is told before the change starts; isFullScreen still gives the old state here.
    if (auto* view = qobject_cast<HVNIncomingCallViewController*>(incomingCallDialogController_))
        isFullScreen() ? view->willExitFullScreen() : view->willEnterFullScreen();
    if (isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
}

void HVNMainWindowController::setDefaultWindowTitle() {
    setWindowTitle(QStringLiteral("Orvo"));
}

void HVNMainWindowController::showUpdateButton(bool show) {
    updateButton_->setVisible(show);
}

// Closes nested menus from the innermost outwards.
void HVNMainWindowController::closeOpenPopups() {
    while (auto* popup = QApplication::activePopupWidget()) {
        if (popup->window() != popup)
            break;
        popup->close();
        // A popup that refuses to close would stay active and keep the loop running for ever.
        if (QApplication::activePopupWidget() == popup)
            break;
    }
}

// Clears the window for the plain view: settings and sign-in go, the window becomes resizable and
// comes to the front.
void HVNMainWindowController::showIncomingCallDialog(const QString& calleeIdentifier,
                                                     bool audioOnly) {
    ORVO_DCHECK_GUI_THREAD();
    hideSettingsController();
    hideLoginController();
    setWindowResizable(true);
    setWindowWidth(kIncomingCallWindowWidth);
    makeWindowFrontRegardless();
    closeOpenPopups();
    // The preparation above is repeated for another request, but a view that is already open stays
    // as it is.
    if (incomingCallDialogController_)
        return;
    auto* view = new HVNIncomingCallViewController(calleeIdentifier, audioOnly, contentView_);
    view->setDelegate(incomingCallDelegate_);
    view->show();
    view->raise();
    incomingCallDialogController_ = view;
    settingsHost_->raise();
    layoutContent();
}

// Needs a call view, since the dialog is made as its child and sits on top of it.
void HVNMainWindowController::showIncomingCallSwitchDialog(const QString& calleeIdentifier,
                                                           const QString& sipID, bool audioOnly) {
    ORVO_DCHECK_GUI_THREAD();
    if (!callViewController_)
        return;
    auto* dialog = HVNIncomingCallViewController::createForSwitch(calleeIdentifier, sipID,
                                                                  audioOnly, callViewController_);
    dialog->setDelegate(incomingCallDelegate_);
    hideSettingsController();
    makeWindowFrontRegardless();
    closeOpenPopups();
    // An earlier switch dialog is dropped before the new one is stored, because the helper clears
    // switchDialog_ when it matches.
    if (switchDialog_)
        hideIncomingCallDialogWithController(switchDialog_);
    dialog->show();
    dialog->raise();
    switchDialog_ = dialog;
    layoutContent();
}

// Closes one view for each call: the switch dialog if there is one, otherwise the plain view, as a
// null argument means the latter.
void HVNMainWindowController::hideIncomingCallDialog() {
    ORVO_DCHECK_GUI_THREAD();
    hideIncomingCallDialogWithController(switchDialog_);
}

// A given view is closed by itself and leaves the plain view alone; null stands for the plain
// view.
void HVNMainWindowController::hideIncomingCallDialogWithController(QWidget* controller) {
    if (controller) {
        if (controller == switchDialog_)
            switchDialog_ = nullptr;
        controller->hide();
        controller->deleteLater();
        return;
    }
    if (incomingCallDialogController_) {
        incomingCallDialogController_->hide();
        incomingCallDialogController_->deleteLater();
        incomingCallDialogController_ = nullptr;
    }
}

// The alert goes through the shared alert controller rather than a sheet kept by this window. An
// empty handler is passed on as it is.
void HVNMainWindowController::showAlertWithError(const AppError& error,
                                                 std::function<void()> feedbackHandler) {
    AlertMessagesController::showErrorAlert(error, std::move(feedbackHandler));
}

// Shows one sheet at a time; a repeated request while it is open is ignored.
void HVNMainWindowController::showNetworkDownMessage() {
    ORVO_DCHECK_GUI_THREAD();
    if (networkDownAlert_)
        return;
    auto* alert = new QMessageBox(
        QMessageBox::Critical, localizedAlertText(QStringLiteral("Application_Title")),
        localizedAlertText(QStringLiteral("Warning_Caption_Text")), QMessageBox::NoButton, this);
    alert->setTextFormat(Qt::PlainText);
    //% "The network is not available. Check the connection and try again."
    alert->setInformativeText(qtTrId("CreateCall_Error_NetworkDown_Text"));
    alert->addButton(localizedAlertText(QStringLiteral("WarningDialog_OK_Button_Text")),
                     QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    networkDownAlert_ = alert;
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        // Clears the pointer only if it still refers to this sheet, so a newer one is not
        // forgotten when an older one finishes.
        if (networkDownAlert_ == alert)
            networkDownAlert_ = nullptr;
    });
    alert->open();
}

void HVNMainWindowController::hideNetworkDownMessage() {
    ORVO_DCHECK_GUI_THREAD();
    // The pointer is emptied first, so the finished handler finds nothing of its own to clear.
    if (auto alert = std::exchange(networkDownAlert_, nullptr))
        alert->done(0);
}

// Asks once; the user's answer goes to the view model when the sheet finishes.
void HVNMainWindowController::showLeaveConversationDialog() {
    ORVO_DCHECK_GUI_THREAD();
    if (leaveConversationAlert_)
        return;
    auto* alert = new QMessageBox(
        QMessageBox::Critical,
        localizedAlertText(QStringLiteral("AppClose_ActiveCallConfirmation_Title")),
        localizedAlertText(QStringLiteral("Warning_Caption_Text")), QMessageBox::NoButton, this);
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(
        localizedAlertText(QStringLiteral("AppClose_ActiveCallConfirmation_Text")));
    auto* cancel = alert->addButton(
        localizedAlertText(QStringLiteral("AppClose_Cancel_Button_Text")), QMessageBox::RejectRole);
    auto* ok = alert->addButton(localizedAlertText(QStringLiteral("AppClose_OK_Button_Text")),
                                QMessageBox::AcceptRole);
    // Cancel takes both Enter and Escape, so a stray key does not end the call.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    leaveConversationAlert_ = alert;
    connect(alert, &QMessageBox::finished, this, [this, alert, ok] {
        // OK gives true, Cancel false. If hideLeaveConversationDialog closed the sheet, the
        // pointer is already null, `current` is false and no answer is sent.
        const bool leave = alert->clickedButton() == ok;
        const bool current = leaveConversationAlert_ == alert;
        if (current)
            leaveConversationAlert_ = nullptr;
        if (current && viewModel_)
            viewModel_->didSelectAnswerForLeaveConversation(leave);
    });
    Q_UNUSED(kSecondButtonResponse);
    alert->open();
}

void HVNMainWindowController::hideLeaveConversationDialog() {
    ORVO_DCHECK_GUI_THREAD();
    // Emptying the pointer before done() is what keeps this from counting as an answer by the
    // user.
    if (auto alert = std::exchange(leaveConversationAlert_, nullptr))
        alert->done(0);
}

void HVNMainWindowController::makeWindowFrontRegardless() {
    ORVO_DCHECK_GUI_THREAD();
    // Removes only the minimised flag, so a window that was in full screen returns to full screen.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // No control keeps the keyboard focus once the window has been brought forward.
    if (auto* focus = focusWidget())
        focus->clearFocus();
}

// Result 0 accepts with video, 1 accepts with audio only, and other values refuse. A sender that
// is not the plain view is taken for a switch dialog.
void HVNMainWindowController::incomingCallViewControllerDidEndWithResult(QWidget* sender,
                                                                         int result) {
    ORVO_DCHECK_GUI_THREAD();
    const bool isSwitch = sender != incomingCallDialogController_;
    // The engine mode is put back first, before the view model can accept or reject the call.
    if (engineModeReset_)
        engineModeReset_();
    if (result == 0 || result == 1) {
        // Camera and microphone access are granted here; the answer goes on
        // from the event loop, as a permission completion would.
        QMetaObject::invokeMethod(
            this,
            [this, sender = QPointer<QWidget>(sender), isSwitch, audioOnly = result == 1] {
                // Runs on a later pass of the event loop, so the sender is held weakly and may be
                // null by then.
                finishAnswer(sender, isSwitch, audioOnly);
            },
            Qt::QueuedConnection);
        return;
    }
    // Null selects the plain view in the helper; a switch dialog is passed by itself.
    hideIncomingCallDialogWithController(isSwitch ? sender : nullptr);
    if (viewModel_)
        viewModel_->didSelectRejectIncomingCallWithIsSwitch(isSwitch);
}

// A switch dialog that has gone before the queued call runs takes its answer with it. Otherwise
// the view closes before the call is accepted.
void HVNMainWindowController::finishAnswer(QWidget* sender, bool isSwitch, bool audioOnly) {
    if (isSwitch && !sender)
        return;
    hideIncomingCallDialogWithController(isSwitch ? sender : nullptr);
    if (viewModel_)
        viewModel_->didSelectAcceptIncomingCallWithAudioOnly(audioOnly);
}

// Combines shown, minimised and exposed into one flag and reports only its changes: minimising a
// visible window sends false once, and a following expose event with the same result sends
// nothing.
void HVNMainWindowController::updateVisibleOcclusion() {
    if (ignoreOcclusionState_)
        return;
    // The native window may not exist yet, hence the check before isExposed.
    const bool visible =
        isVisible() && !isMinimized() && windowHandle() && windowHandle()->isExposed();
    if (visible == lastVisible_)
        return;
    lastVisible_ = visible;
    if (viewModel_)
        viewModel_->windowDidChangeVisibleOclusion(visible);
}

// Installed on the application as well as on the content area, so it sees events of other windows;
// the tests on `watched` pick out the ones that matter. Events always go on to the base class and
// none is swallowed here.
bool HVNMainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == contentView_ && event->type() == QEvent::Resize) {
        layoutContent();
    } else if (watched == contentView_ && event->type() == QEvent::LayoutRequest) {
        // The call view's controls changed what it needs.
        applyCallViewSize(false);
    } else if (watched == windowHandle() && event->type() == QEvent::Expose) {
        updateVisibleOcclusion();
    } else if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
        // Each press reaches its window once, before any widget; it goes on
        // unchanged.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isStatisticsShortcut(key->key(), key->modifiers()) && viewModel_)
            viewModel_->didPressStatisticsKeyboardShortcut();
    }
    return QMainWindow::eventFilter(watched, event);
}

// Old and new state are compared, so only real transitions are reported, and minimising and full
// screen are tested apart because one event can carry both.
void HVNMainWindowController::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const auto now = windowState();
    if (!old.testFlag(Qt::WindowMinimized) && now.testFlag(Qt::WindowMinimized)) {
        if (viewModel_)
            viewModel_->windowDidMiniaturize();
    } else if (old.testFlag(Qt::WindowMinimized) && !now.testFlag(Qt::WindowMinimized)) {
        if (viewModel_)
            viewModel_->windowDidDeminiaturize();
    }
    if (!old.testFlag(Qt::WindowFullScreen) && now.testFlag(Qt::WindowFullScreen)) {
        isFullScreenWindow_ = true;
        // The transition is over, so visibility reports may resume; the call at the end of this
        // method sends what changed meanwhile.
        ignoreOcclusionState_ = false;
        if (viewModel_)
            viewModel_->windowDidEnterFullScreen();
    } else if (old.testFlag(Qt::WindowFullScreen) && !now.testFlag(Qt::WindowFullScreen)) {
        isFullScreenWindow_ = false;
        ignoreOcclusionState_ = false;
        // Finishes what showLoginController had to put off: sign-in width and a fixed size, in the
        // same order as there and before the view model hears of the change.
        if (isResizeAfterFullScreenToggleIsNeeded_) {
            isResizeAfterFullScreenToggleIsNeeded_ = false;
            resize(kSignInWindowWidth, height());
            setWindowResizable(false);
            setWindowWidth(kSignInWindowWidth);
        }
        if (viewModel_)
            viewModel_->windowDidExitFullScreen();
    }
    updateVisibleOcclusion();
}

// A refusal by the view model leaves the window open and sends no windowWillClose. Without a view
// model the window closes.
void HVNMainWindowController::closeEvent(QCloseEvent* event) {
    if (viewModel_ && !viewModel_->windowShouldClose()) {
        event->ignore();
        return;
    }
    if (viewModel_)
        viewModel_->windowWillClose();
    event->accept();
}

// The base class handles the event first; the visibility is then worked out again. Hiding does the
// same.
void HVNMainWindowController::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    updateVisibleOcclusion();
}

void HVNMainWindowController::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    updateVisibleOcclusion();
}

}  // namespace orvo
