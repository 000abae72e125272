/*
 * Wires window controller and view model together when the panel is created, then turns each press
 * from the view model into the matching call on the delegate. The call must be set before the
 * panel is created, because the view model is given it only then.
 */
#include "ScreenSharing/SharePanelCoordinator.h"

#include "Call/CallViewModel.h"
#include "Core/Base/ThreadCheck.h"
#include "ScreenSharing/SharePanelWindowController.h"

namespace orvo {

SharePanelCoordinator::SharePanelCoordinator() = default;

SharePanelCoordinator::~SharePanelCoordinator() {
    // Ends the ownership behind the pointer given to the view model, so weak pointers made from it
    // expire before the other members are destroyed.
    anchor_.reset();
}

ISharePanelWindowController* SharePanelCoordinator::createWindowController() {
    ORVO_DCHECK_GUI_THREAD();
    auto controller = std::make_unique<SharePanelWindowController>();
    auto model = std::make_shared<SharePanelViewModel>();
    if (callSessionController_) {
        model->setCallSessionController(makeCallViewModelSession(callSessionController_));
    }
    model->setViewDelegate(controller.get());
    // An aliasing pointer: it points to this coordinator but shares the count of anchor_, so it
    // never deletes the coordinator.
    model->setCoordinatorDelegate(
        std::shared_ptr<SharePanelViewModelCoordinatorDelegate>(anchor_, this));
    controller->setViewModel(std::move(model));
    // Replaces and destroys an earlier controller, so a raw pointer returned by a previous call is
    // no longer valid.
    controller_ = std::move(controller);
    return controller_.get();
}

ISharePanelWindowController* SharePanelCoordinator::windowController() const {
    return controller_.get();
}

// The lock keeps the delegate alive while it handles the press; with no delegate, or one already
// gone, the press is dropped.
template <class Press>
void SharePanelCoordinator::tell(Press press) {
    ORVO_DCHECK_GUI_THREAD();
    if (const auto delegate = delegate_.lock()) {
        ((*delegate).*press)();
    }
}

void SharePanelCoordinator::didPressHangup() {
    tell(&SharePanelCoordinatorDelegate::sharePanelDidPressHangup);
}
void SharePanelCoordinator::didPressAudioInput() {
    tell(&SharePanelCoordinatorDelegate::sharePanelDidPressAudioInput);
}
void SharePanelCoordinator::didPressAudioOutput() {
    tell(&SharePanelCoordinatorDelegate::sharePanelDidPressAudioOutput);
}
void SharePanelCoordinator::didPressVideo() {
    tell(&SharePanelCoordinatorDelegate::sharePanelDidPressVideo);
}
void SharePanelCoordinator::didPressAnnotation() {
    tell(&SharePanelCoordinatorDelegate::sharePanelDidPressAnnotation);
}
void SharePanelCoordinator::didPressRecording() {
    tell(&SharePanelCoordinatorDelegate::sharePanelDidPressRecording);
}
void SharePanelCoordinator::didPressShareScreen() {
    tell(&SharePanelCoordinatorDelegate::sharePanelDidPressShareScreen);
}
void SharePanelCoordinator::didPressPIP() {
    tell(&SharePanelCoordinatorDelegate::sharePanelDidPressPIP);
}
void SharePanelCoordinator::didPressParticipants() {
    tell(&SharePanelCoordinatorDelegate::sharePanelDidPressParticipants);
}
void SharePanelCoordinator::didPressKeypad() {
    tell(&SharePanelCoordinatorDelegate::sharePanelDidPressKeypad);
}

}  // namespace orvo
