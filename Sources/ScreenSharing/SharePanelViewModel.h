// The share panel's view model: turns the panel's presses into requests to
// its coordinator, or, for recording and its pause, to the call; mirrors the
// call's recording state on the panel. GUI thread only.
#pragma once

#include <memory>
#include <optional>

#include "Call/CallSessionController.h"

namespace orvo {

class CallViewModelSession;

// What the view model calls on the panel.
class SharePanelViewModelViewDelegate {
public:
    virtual ~SharePanelViewModelViewDelegate() = default;
    virtual void setPlayPauseOn(bool on) = 0;
    virtual void showPauseButton(bool show) = 0;
    virtual void setRecordingButtonOn(bool on) = 0;
    virtual void setParticipantsEnabled(bool enabled) = 0;
};

// What the view model calls on the panel's coordinator.
class SharePanelViewModelCoordinatorDelegate {
public:
    virtual ~SharePanelViewModelCoordinatorDelegate() = default;
    virtual void didPressHangup() = 0;
    virtual void didPressAudioInput() = 0;
    virtual void didPressAudioOutput() = 0;
    virtual void didPressVideo() = 0;
    virtual void didPressAnnotation() = 0;
    virtual void didPressRecording() = 0;
    virtual void didPressShareScreen() = 0;
    virtual void didPressPIP() = 0;
    virtual void didPressParticipants() = 0;
    virtual void didPressKeypad() = 0;
};

// What the panel calls.
class SharePanelViewModelType {
public:
    virtual ~SharePanelViewModelType() = default;
    virtual void didLoadView() = 0;
    virtual void didPressVideoButton() = 0;
    virtual void didPressAudioInputButton() = 0;
    virtual void didPressAudioOutputButton() = 0;
    virtual void didPressAnnotationButton() = 0;
    virtual void didPressRecordingButton() = 0;
    virtual void didPressPlayPause() = 0;
    virtual void didPressShareScreenButton() = 0;
    virtual void didPressHangupButton() = 0;
    virtual void didPressPIPButton() = 0;
    virtual void didPressParticipantsButton() = 0;
    virtual void didPressKeypadButton() = 0;
    virtual SharePanelViewModelViewDelegate* viewDelegate() const = 0;
    // Held weakly: the panel owns its view model.
    virtual void setViewDelegate(SharePanelViewModelViewDelegate* delegate) = 0;
};

class SharePanelViewModel final : public SharePanelViewModelType, public CallSessionObserver {
public:
    SharePanelViewModel();
    // Stops observing the call.
    ~SharePanelViewModel() override;

    // Not observed until didLoadView.
    void setCallSessionController(std::shared_ptr<CallViewModelSession> session);
    CallViewModelSession* callSessionController() const { return session_.get(); }
    void setCoordinatorDelegate(std::weak_ptr<SharePanelViewModelCoordinatorDelegate> delegate) {
        coordinatorDelegate_ = std::move(delegate);
    }

    // SharePanelViewModelType
    void didLoadView() override;
    void didPressVideoButton() override;
    void didPressAudioInputButton() override;
    void didPressAudioOutputButton() override;
    void didPressAnnotationButton() override;
    void didPressRecordingButton() override;
    void didPressPlayPause() override;
    void didPressShareScreenButton() override;
    void didPressHangupButton() override;
    void didPressPIPButton() override;
    void didPressParticipantsButton() override;
    void didPressKeypadButton() override;
    SharePanelViewModelViewDelegate* viewDelegate() const override { return viewDelegate_; }
    void setViewDelegate(SharePanelViewModelViewDelegate* delegate) override {
        viewDelegate_ = delegate;
    }

    // CallSessionObserver
    void callSessionControllerDidChangeRecordingState(
        CallSessionController&, const std::optional<AppError>& error) override;
    // The pause button while a recording is enabled and started.
    void updateRecordingState(bool started, bool enabled, bool paused);

private:
    template <class Press>
    void tell(Press press);

    // Anchors the observer pointer handed to the call; reset first when going.
    std::shared_ptr<int> anchor_ = std::make_shared<int>(0);
    std::shared_ptr<CallViewModelSession> session_;
    bool observing_ = false;
    SharePanelViewModelViewDelegate* viewDelegate_ = nullptr;
    std::weak_ptr<SharePanelViewModelCoordinatorDelegate> coordinatorDelegate_;
};

}  // namespace orvo
