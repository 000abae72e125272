// Builds and owns the share panel of one call: its window controller and
// view model; passes the panel's presses on to the call coordinator. GUI
// thread only.
#pragma once

#include <memory>

#include "Call/ISharePanelCoordinator.h"
#include "ScreenSharing/SharePanelViewModel.h"

namespace orvo {

class SharePanelWindowController;

class SharePanelCoordinator final : public ISharePanelCoordinator,
                                    public SharePanelViewModelCoordinatorDelegate {
public:
    SharePanelCoordinator();
    ~SharePanelCoordinator() override;

    void setDelegate(std::weak_ptr<SharePanelCoordinatorDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    void setCallSessionController(std::shared_ptr<CallSessionController> controller) override {
        callSessionController_ = std::move(controller);
    }
    const std::shared_ptr<CallSessionController>& callSessionController() const {
        return callSessionController_;
    }
    // The view model gets the call, the controller as its view and this
    // coordinator as its coordinator; the controller gets the view model.
    ISharePanelWindowController* createWindowController() override;
    ISharePanelWindowController* windowController() const override;
    SharePanelWindowController* sharePanelWindowController() const { return controller_.get(); }

    // SharePanelViewModelCoordinatorDelegate: each as the same press with
    // the prefix sharePanelDidPress.
    void didPressHangup() override;
    void didPressAudioInput() override;
    void didPressAudioOutput() override;
    void didPressVideo() override;
    void didPressAnnotation() override;
    void didPressRecording() override;
    void didPressShareScreen() override;
    void didPressPIP() override;
    void didPressParticipants() override;
    void didPressKeypad() override;

private:
    template <class Press>
    void tell(Press press);

    // Anchors the delegate pointer the view model holds; reset first.
    std::shared_ptr<int> anchor_ = std::make_shared<int>(0);
    std::weak_ptr<SharePanelCoordinatorDelegate> delegate_;
    std::shared_ptr<CallSessionController> callSessionController_;
    std::unique_ptr<SharePanelWindowController> controller_;
};

}  // namespace orvo
