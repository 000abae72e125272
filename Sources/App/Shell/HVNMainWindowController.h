// The application's single main window: a title strip ("Orvo") over one
// content area showing the sign-in view (305 wide, fixed), the sign-in view
// with the camera preview (1032), the incoming-call view (872, resizable) or
// the call view (resizable; the display kept awake while it is shown). It
// also holds the settings panel, a message view, the network-down and
// leave-conversation sheets, full screen, the statistics shortcut
// (Ctrl+Shift+N) and the visibility of its central area. GUI thread only.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>

#include "App/Shell/HVNMainViewModel.h"
#include "App/Shell/MainWindowSeams.h"

class QLabel;
class QPushButton;

namespace orvo {

class AppClock;
class ColoredView;
class DisplaySleepInhibitor;

class HVNMainWindowControllerDelegate {
public:
    virtual ~HVNMainWindowControllerDelegate() = default;
    virtual void didShowVideoPreview(QWidget* preview) = 0;
    virtual void didHideVideoPreview(QWidget* preview) = 0;
    virtual void didSelectAppUpdate() = 0;
};

// Window widths by content.
inline constexpr int kSignInWindowWidth = 305;
inline constexpr int kPreviewWindowWidth = 1032;
inline constexpr int kAfterPreviewWindowWidth = 304;
inline constexpr int kIncomingCallWindowWidth = 872;
inline constexpr int kSettingsPanelWidth = 278;

// Whether a key press is the statistics shortcut: N with Ctrl and Shift
// (other modifiers may be held too).
bool isStatisticsShortcut(int key, Qt::KeyboardModifiers modifiers);

class HVNMainWindowController final : public QMainWindow, public HVNMainViewModelViewDelegate {
public:
    // The window's own step of an answer: the engine back in standard mode.
    using EngineModeReset = std::function<void()>;

    HVNMainWindowController(AppClock& clock, DisplaySleepInhibitor* inhibitor,
                            QWidget* parent = nullptr);
    ~HVNMainWindowController() override;

    void setViewModel(HVNMainViewModelType* viewModel) { viewModel_ = viewModel; }
    HVNMainViewModelType* viewModel() const { return viewModel_; }
    void setDelegate(HVNMainWindowControllerDelegate* delegate) { delegate_ = delegate; }
    void setEngineModeReset(EngineModeReset reset) { engineModeReset_ = std::move(reset); }

    // Runs the load steps; the view model then asks for the sign-in view.
    void windowDidLoad();

    // The window takes the views it is given and deletes them (later) when
    // it removes them.
    void showLoginController(QWidget* controller);
    void hideLoginController(QWidget* ignored = nullptr);
    void showCallController(QWidget* controller);
    void hideCallController(QWidget* controller);
    void showVideoPreviewController(QWidget* controller);
    void hideVideoPreviewController();
    void showSettingsController(QWidget* controller);
    void hideSettingsController(QWidget* ignored = nullptr);
    bool isSettingsControllerVisible() const;
    void showMessageViewController(QWidget* controller);
    void hideMessageViewController();
    bool isMessageViewControllerVisible() const { return messageViewController_ != nullptr; }
    void toggleFullScreen();
    void setDefaultWindowTitle();
    void showUpdateButton(bool show);
    void hideLeaveConversationDialog();

    // HVNMainViewModelViewDelegate
    void showIncomingCallDialog(const QString& calleeIdentifier, bool audioOnly) override;
    void showIncomingCallSwitchDialog(const QString& calleeIdentifier, const QString& sipID,
                                      bool audioOnly) override;
    void hideIncomingCallDialog() override;
    void showAlertWithError(const AppError& error, std::function<void()> feedbackHandler) override;
    void showNetworkDownMessage() override;
    void hideNetworkDownMessage() override;
    void makeWindowFrontRegardless() override;
    void showLeaveConversationDialog() override;
    bool isCallControllerVisible() const override { return callViewController_ != nullptr; }
    bool isFullScreenWindow() const override { return isFullScreenWindow_; }

    // The answer of an incoming-call view (its delegate is the window).
    void incomingCallViewControllerDidEndWithResult(QWidget* sender, int result);

    // What the window shows, for its users and tests.
    QLabel* titleLabel() const { return titleLabel_; }
    QWidget* contentView() const { return contentView_; }
    QWidget* incomingCallView() const { return incomingCallDialogController_; }
    QWidget* switchDialog() const { return switchDialog_; }
    QMessageBox* networkDownAlert() const { return networkDownAlert_; }
    QMessageBox* leaveConversationAlert() const { return leaveConversationAlert_; }
    bool isWindowResizable() const { return resizable_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static bool isInstalled(const QPointer<QWidget>& controller);
    void setWindowResizable(bool resizable);
    void setWindowWidth(int width);
    void layoutContent();
    // The content area keeps the call view's minimum size; with `grow` the
    // window widens (and heightens) to the call view's preferred size where
    // it is smaller, unless full screen.
    void applyCallViewSize(bool grow);
    void disableDisplaySleep(bool disable);
    void hideIncomingCallDialogWithController(QWidget* controller);
    void closeOpenPopups();
    void updateVisibleOcclusion();
    void finishAnswer(QWidget* sender, bool isSwitch, bool audioOnly);

    AppClock& clock_;
    QPointer<DisplaySleepInhibitor> inhibitor_;
    HVNMainViewModelType* viewModel_ = nullptr;
    HVNMainWindowControllerDelegate* delegate_ = nullptr;
    class IncomingCallDelegate;
    std::shared_ptr<IncomingCallDelegate> incomingCallDelegate_;
    EngineModeReset engineModeReset_;

    ColoredView* titleView_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    QWidget* contentView_ = nullptr;
    QWidget* settingsHost_ = nullptr;

    QPointer<QWidget> loginViewController_;
    QPointer<QWidget> videoPreviewViewController_;
    QPointer<QWidget> callViewController_;
    QPointer<QWidget> settingsViewController_;
    QPointer<QWidget> messageViewController_;
    QPointer<ColoredView> messageBackgroundOverlayView_;
    QPointer<QWidget> incomingCallDialogController_;
    QPointer<QWidget> switchDialog_;
    QPointer<QMessageBox> networkDownAlert_;
    QPointer<QMessageBox> leaveConversationAlert_;

    bool settingsShown_ = false;
    bool resizable_ = true;
    bool isFullScreenWindow_ = false;
    bool isResizeAfterFullScreenToggleIsNeeded_ = false;
    bool ignoreOcclusionState_ = false;
    bool displaySleepDisabled_ = false;
    bool lastVisible_ = false;
    bool loaded_ = false;
};

// The engine put back into standard mode before an answer: SIP
// compatibility mode the SIP service's server type, no simulated devices,
// calls not started with the camera muted. Nothing without an engine.
void restoreStandardEngineMode();

}  // namespace orvo
