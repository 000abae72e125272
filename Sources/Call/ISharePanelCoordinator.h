// What the call uses of the floating share panel, which the sharing module
// builds; the call coordinator shows it while the call's outgoing
// presentation runs. GUI thread only.
#pragma once

#include <QPointF>

#include <functional>
#include <memory>

#include "Call/CallViewModel.h"

class QWidget;

namespace orvo {

class CallSessionController;

// What the panel's coordinator tells the call coordinator: the ten presses
// (the hide and show reports come from the sharing controller).
class SharePanelCoordinatorDelegate {
public:
    virtual ~SharePanelCoordinatorDelegate() = default;
    virtual void sharePanelDidPressHangup() = 0;
    virtual void sharePanelDidPressAudioInput() = 0;
    virtual void sharePanelDidPressAudioOutput() = 0;
    virtual void sharePanelDidPressVideo() = 0;
    virtual void sharePanelDidPressAnnotation() = 0;
    virtual void sharePanelDidPressRecording() = 0;
    virtual void sharePanelDidPressShareScreen() = 0;
    virtual void sharePanelDidPressPIP() = 0;
    virtual void sharePanelDidPressParticipants() = 0;
    virtual void sharePanelDidPressKeypad() = 0;
    virtual void sharePanelDidHide(const QPointF& point) = 0;
    virtual void sharePanelDidShow() = 0;
};

// The panel window's controller.
class ISharePanelWindowController : public SharePanelViewProtocol {
public:
    // The window levels: normal, kept above others, and the level the call
    // coordinator shows the panel at.
    static constexpr int kNormalLevel = 0;
    static constexpr int kFloatingLevel = 26;
    static constexpr int kShownLevel = 999;

    // The panel window, set up on first use; owned by the controller.
    virtual QWidget* window() = 0;
    // 0: a normal window; above: kept above others (_NET_WM_STATE_ABOVE).
    virtual void setLevel(int level) = 0;
    virtual int level() const = 0;
};

class ISharePanelCoordinator {
public:
    virtual ~ISharePanelCoordinator() = default;
    virtual void setDelegate(std::weak_ptr<SharePanelCoordinatorDelegate> delegate) = 0;
    virtual void setCallSessionController(std::shared_ptr<CallSessionController> controller) = 0;
    // Makes and keeps the panel's controller with its view model; the
    // window loads on first use.
    virtual ISharePanelWindowController* createWindowController() = 0;
    // The kept one; null before createWindowController.
    virtual ISharePanelWindowController* windowController() const = 0;
};

using SharePanelCoordinatorFactory = std::function<std::unique_ptr<ISharePanelCoordinator>()>;

}  // namespace orvo
