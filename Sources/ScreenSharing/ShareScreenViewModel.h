// The share picker's logic: a tab of displays and one of windows from the
// window list, the selection and the shared item, the share button's title,
// state and enabling, the data-sharing warning before the first share, and
// the close half a second after a share started. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Call/CallSessionController.h"
#include "Call/CallViewModel.h"
#include "Core/Base/AppError.h"
#include "ScreenSharing/ShareScreenViewModelType.h"
#include "ScreenSharing/WindowListMonitor.h"

namespace orvo {

class AppClock;
class AppSettings;
class GuiExecutor;
class SharedItemCaptureQueue;
class SharedItemInfo;

// What the picker asks of the call.
class ShareScreenCallSession {
public:
    virtual ~ShareScreenCallSession() = default;
    virtual bool canStartOutgoingPresentation() const = 0;
    // Held weakly.
    virtual void addObserver(const std::shared_ptr<CallSessionObserver>& observer) = 0;
    virtual void removeObserver(const CallSessionObserver* observer) = 0;
};

// The call session controller as the picker sees it.
std::shared_ptr<ShareScreenCallSession> shareScreenCallSession(
    std::shared_ptr<CallSessionController> controller);

class ShareScreenViewModel final : public QObject,
                                   public ShareScreenViewModelType,
                                   public ScreenSharingObserver,
                                   public WindowListMonitorObserver,
                                   public CallSessionObserver,
                                   public std::enable_shared_from_this<ShareScreenViewModel> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCloseDelay{500};

    // The alert of a share the call refused (AlertMessagesController's
    // when empty).
    using AlertPresenter = std::function<void(const QString& title, const QString& message)>;

    struct Dependencies {
        std::shared_ptr<IScreenSharingController> screenSharingController;
        WindowListMonitor* windowListMonitor = nullptr;  // outlives the model
        std::shared_ptr<ShareScreenCallSession> callSessionController;
        AppSettings* appSettings = nullptr;  // outlives the model
        AppClock* clock = nullptr;
        GuiExecutor* executor = nullptr;
        AlertPresenter alert;
        // The shared capture queue when null; held while the model lives.
        std::shared_ptr<SharedItemCaptureQueue> captureQueue;
    };

    // On the tab of the running share (the controller's window and display
    // numbers when the picker opens), that item marked.
    static std::shared_ptr<ShareScreenViewModel> create(Dependencies dependencies, qint64 windowID,
                                                        qint64 displayID);
    // Stops observing and empties the thumbnail cache.
    ~ShareScreenViewModel() override;

    void configureWithWindowID(qint64 windowID, qint64 displayID);
    // Held weakly: a call after the coordinator went reaches no one.
    void setCoordinatorDelegate(std::weak_ptr<ShareScreenViewModelCoordinatorDelegate> delegate) {
        coordinatorDelegate_ = std::move(delegate);
    }

    // ShareScreenViewModelType
    std::size_t numberOfItems() const override;
    std::shared_ptr<SharedItemInfoProtocol> itemForSelectionAtIndex(
        std::size_t index) const override;
    qint64 itemIdentifierForRow(std::size_t index) const override;
    void didLoadView() override;
    void didPressCloseButton() override;
    void didPressShareButton() override;
    void didSelectShareScreenMode(int mode) override;
    void didSelectItemAtIndex(std::size_t index) override;
    void didDeselectItemAtIndex(std::size_t index) override;
    void didSelectShareScreenAllowed(bool allowed, bool suppressDialog) override;
    void setViewDelegate(ShareScreenViewModelViewDelegate* delegate) override {
        viewDelegate_ = delegate;
    }
    ShareScreenViewModelViewDelegate* viewDelegate() const override { return viewDelegate_; }
    std::size_t selectedItemIndex() const override;
    // Only on the tab of the shared item.
    std::size_t sharedItemIndex() const override;
    qint64 sharedItemID() const override { return sharedItemID_; }

    // ScreenSharingObserver
    void screenSharingControllerDidStartSharing(IScreenSharingController*) override;
    void screenSharingControllerDidContinueSharing(IScreenSharingController*) override;
    void screenSharingControllerDidStopSharing(IScreenSharingController*) override;
    void screenSharingControllerDidHideSharePanel(IScreenSharingController*,
                                                  const QPointF&) override {}
    void screenSharingControllerDidShowSharePanel(IScreenSharingController*) override {}

    // WindowListMonitorObserver
    void windowListMonitorDidUpdateApplicationWindows(WindowListMonitor*,
                                                      std::optional<AppError> error) override;
    void windowListMonitorDidUpdateMonitors(WindowListMonitor*) override;

    // CallSessionObserver
    void callSessionControllerDidChangePresentationState(CallSessionController&) override;

    std::size_t indexForItemID(qint64 itemID) const;
    int selectedShareMode() const { return selectedShareMode_; }
    int currentShareMode() const { return currentShareMode_; }
    qint64 selectedItemID() const { return selectedItemID_; }
    bool isSharingWarningShown() const { return isSharingWarningShown_; }
    bool isWaitingForClose() const { return isWaitingForClose_; }
    const std::optional<AppError>& screenRecordingError() const { return screenRecordingError_; }
    const std::vector<std::shared_ptr<SharedItemInfo>>& displays() const { return displays_; }
    const std::vector<std::shared_ptr<SharedItemInfo>>& applications() const {
        return applications_;
    }

private:
    explicit ShareScreenViewModel(Dependencies dependencies);

    const std::vector<std::shared_ptr<SharedItemInfo>>& arrayForDisplay() const;
    void updateShareScreenMode();
    void loadMonitors();
    void loadApps();
    void setShareStateOn(bool on);
    void reloadViewData();
    void updateShareButtonWithShareStateOn(bool on);
    void updateShareButtonEnable();
    bool isSharedItemSelected() const;
    bool isSomeItemSelected() const { return selectedItemID_ > 0; }
    // False when the call refused (then the alert is shown).
    bool startSharingWithMode(int mode, qint64 itemID);
    void notifyStartSharing(qint64 windowNumber, qint64 displayNumber);
    bool isSharing() const;

    Dependencies deps_;
    ShareScreenViewModelViewDelegate* viewDelegate_ = nullptr;
    std::weak_ptr<ShareScreenViewModelCoordinatorDelegate> coordinatorDelegate_;
    std::vector<std::shared_ptr<SharedItemInfo>> displays_;
    std::vector<std::shared_ptr<SharedItemInfo>> applications_;
    int selectedShareMode_ = 0;
    int currentShareMode_ = 0;
    qint64 selectedItemID_ = 0;
    qint64 sharedItemID_ = 0;
    std::optional<AppError> screenRecordingError_;
    bool isSharingWarningShown_ = false;
    bool isWaitingForClose_ = false;
};

}  // namespace orvo
