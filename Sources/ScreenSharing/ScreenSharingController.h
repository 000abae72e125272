// The outgoing share of one call window: starts, switches and stops the
// presentation of a display or a window through the call's session
// controller, keeps the outline overlay and the slide-show follower in step,
// stops the share when the shared window goes or the far end presents, and
// watches the mouse so the share panel hides after 5 s of idleness.
// GUI thread only.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Call/CallViewModel.h"
#include "Core/Base/AppClock.h"
#include "ScreenSharing/AnnotationOverlay.h"
#include "ScreenSharing/HVNPPointWindowsObserver.h"
#include "ScreenSharing/MouseEventMonitor.h"
#include "ScreenSharing/ScreenSharingOutlinerController.h"
#include "ScreenSharing/WindowListMonitor.h"
#include "UIControls/AIObservable.h"

namespace zor::screencapturelib::x11 {
class Connection;
}

namespace orvo {

class CallSessionController;
class GuiExecutor;

class ScreenSharingController final : public QObject,
                                      public IScreenSharingController,
                                      public WindowListMonitorObserver,
                                      public ScreenSharingOutlinerControllerDelegate,
                                      public HVNPPointWindowsObserverDelegate {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHideInterval{5000};
    static constexpr std::chrono::milliseconds kAcceptInterval{4900};

    // Makes the mouse monitor: local for YES, global for NO.
    using MouseMonitorFactory =
        std::function<std::unique_ptr<MouseEventMonitor>(bool local, MouseEventMonitor::Handler)>;

    // `clock` and `executor` outlive the controller.
    ScreenSharingController(AppClock& clock, GuiExecutor& executor,
                            AnnotationOverlayFactory overlays = {}, QObject* parent = nullptr);
    ~ScreenSharingController() override;

    void setCallSessionController(std::shared_ptr<CallSessionController> controller) override;
    void setWindowListMonitor(std::shared_ptr<WindowListMonitor> monitor);
    // Default: MouseEventMonitor's local and global monitors.
    void setMouseMonitorFactory(MouseMonitorFactory factory);

    // Observers are QObjects; others are not kept.
    void addObserver(const std::shared_ptr<ScreenSharingObserver>& observer) override;
    void removeObserver(const ScreenSharingObserver* observer) override;

    void start() override;
    void stop() override;
    bool startDisplaySharing(qint64 displayId) override;
    bool startWindowSharing(qint64 windowNumber) override;
    bool shareWindow(qint64 windowNumber);
    void stopSharing() override;
    void stopSharingInternal() override;

    bool isSharing() const override { return isSharing_; }
    qint64 displayNumber() const override { return displayNumber_; }
    qint64 windowNumber() const override { return windowNumber_; }
    bool isAnnotationActive() const override { return isAnnotationActive_; }
    void setIsAnnotationActive(bool active) override;
    bool isSharePanelWindowHidden() const { return isSharePanelWindowHidden_; }

    // Mouse tracking and the panel's auto-hide.
    void startMouseStateTracking(bool local);
    void stopMouseStateTracking();
    void resetMouseStateTimer();
    void handleMouseEvent();
    void hideSharePanelWindow();
    void showSharePanelWindow();
    const MouseEventMonitor* mouseEventMonitor() const { return mouseEventMonitor_.get(); }
    bool hasMouseEventStateTimer() const { return mouseEventStateTimer_ != 0; }

    ScreenSharingOutlinerController& outlinerController() { return outlinerController_; }
    HVNPPointWindowsObserver& ppointObserver() { return *ppointObserver_; }
    const std::shared_ptr<WindowListMonitor>& windowListMonitor() const {
        return windowListMonitor_;
    }

    // WindowListMonitorObserver
    void windowListMonitorDidUpdateApplicationWindows(WindowListMonitor*,
                                                      std::optional<AppError>) override;
    void windowListMonitorDidUpdateMonitors(WindowListMonitor*) override;
    // ScreenSharingOutlinerControllerDelegate: nothing to do.
    void sharedWindowBoundsDidChange(const QRect&) override {}
    // HVNPPointWindowsObserverDelegate
    void ppointDidStartPresentationAtWindowNumber(std::uint64_t number) override;
    void ppointDidStopPresentationAtWindowNumber(std::uint64_t number) override;

    // What the call tells (through a relay the session controller holds).
    void callSessionDidStartIncomingPresentation();
    void callSessionDidStopOutgoingPresentation();

private:
    class SessionRelay;

    // The share as it was before a request, restored or cleared on a refusal.
    void rollBack(bool wasSharing);
    void activate(std::uint32_t window);
    template <typename Method, typename... Args>
    void notify(Method method, Args&&... args);

    AppClock& clock_;
    GuiExecutor& executor_;
    AIObservable observable_;
    ScreenSharingOutlinerController outlinerController_;
    std::unique_ptr<HVNPPointWindowsObserver> ppointObserver_;
    std::shared_ptr<CallSessionController> callSessionController_;
    std::shared_ptr<WindowListMonitor> windowListMonitor_;
    std::shared_ptr<SessionRelay> relay_;
    MouseMonitorFactory makeMouseMonitor_;
    std::unique_ptr<MouseEventMonitor> mouseEventMonitor_;
    AppClock::TimerId mouseEventStateTimer_ = 0;
    std::chrono::milliseconds lastMouseStateCheckTime_{0};
    std::unique_ptr<zor::screencapturelib::x11::Connection> x11_;  // activation
    bool x11Tried_ = false;
    bool started_ = false;
    bool isSharing_ = false;
    bool isAnnotationActive_ = false;
    bool isSharePanelWindowHidden_ = false;
    qint64 displayNumber_ = 0;
    qint64 windowNumber_ = 0;
};

}  // namespace orvo
