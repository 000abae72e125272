// The call window's content: background, video area, both bars, the
// connecting view, the placeholders and the indicators. It shows what its
// view model tells it and hands every press of its controls to the view
// model; it decides nothing. GUI thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Call/CallBottomBarController.h"
#include "Call/CallLoadingController.h"
#include "Call/CallTopBarController.h"
#include "Call/CallViewModel.h"
#include "Call/HVNDisplayedView.h"
#include "Call/HintAlertQueue.h"
#include "Core/Base/AppClock.h"
#include "UIControls/PresentationContexts.h"

class QLabel;
class QAbstractButton;

namespace orvo {

class ColoredView;
class HVNAudioOnlyView;
class HVNCameraOffView;
class HVNPresentationOnlyView;
class HVNVideoView;
class HVNXConcentricIndicator;
class HVNXMicrophoneIndicator;
class MediaControlsCoordinator;

class CallViewController final : public QWidget,
                                 public CallViewModelViewDelegate,
                                 public CallTopBarControllerDelegate,
                                 public CallBottomBarControllerDelegate,
                                 public CallLoadingControllerDelegate,
                                 public HVNDisplayedViewDelegate,
                                 public CustomPresentationContextDelegate {
    Q_OBJECT

public:
    // Becomes the model's view delegate and tells it the view is loaded.
    explicit CallViewController(std::shared_ptr<CallViewModel> model, QWidget* parent = nullptr);
    ~CallViewController() override;

    const std::shared_ptr<CallViewModel>& viewModel() const { return model_; }
    // Where the presses go; the model by default (tests give a fake).
    void setViewModelType(std::weak_ptr<CallViewModelType> type) { type_ = std::move(type); }
    // Also called by the end-call buttons, after the view model.
    void setHangupHandler(std::function<void()> handler) { hangup_ = std::move(handler); }
    // The window a call opens in: as wide as when an incoming call shows
    // (whose answer keeps it), at least the minimum.
    static constexpr int kPreferredWidth = 872;
    // Below the bars, room for the video and its self view.
    static constexpr int kMinimumVideoHeight = 160;
    // As wide as the wider bar needs for every control it shows (their
    // titles may be cut), as high as both bars over the least video.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // This controller as the view model's view delegate (it goes with it).
    std::shared_ptr<CallViewModelViewDelegate> viewDelegate() {
        return std::shared_ptr<CallViewModelViewDelegate>(anchor_, this);
    }

    // The far party and the call's progress, on a plate at the top of the
    // video area; the progress shows there once the loading view is gone.
    QLabel* nameLabel() const { return name_; }
    QLabel* statusLabel() const { return status_; }
    QAbstractButton* hangupButton() const;
    CallTopBarController* topBarController() const { return topBar_; }
    CallBottomBarController* bottomBarController() const { return bottomBar_; }
    CallLoadingController* loadingController() const { return loading_; }
    HVNVideoView* callVideoView() const { return videoView_; }
    ColoredView* backgroundView() const { return background_; }
    ColoredView* videoContainerView() const { return videoContainer_; }
    QWidget* onHoldIndicatorView() const { return onHold_; }
    HVNAudioOnlyView* audioOnlyView() const { return audioOnly_; }
    HVNCameraOffView* cameraOffView() const { return cameraOff_; }
    HVNPresentationOnlyView* presentationOnlyView() const { return presentationOnly_; }
    QLabel* presentationOnlyTitle() const { return presentationOnlyTitle_; }
    QString presentationOnlyLaptopImageName() const { return laptopImage_; }
    QString presentationOnlyPhoneImageName() const { return phoneImage_; }
    ColoredView* activeSpeakerView() const { return activeSpeaker_; }
    QLabel* activeSpeakerLabel() const { return activeSpeakerLabel_; }
    ColoredView* flashMessageView() const { return flashMessage_; }
    QLabel* flashMessageLabel() const { return flashMessageLabel_; }
    HVNXConcentricIndicator* concentricAudioIndicator() const { return concentric_; }
    HVNXMicrophoneIndicator* microphoneAudioInputIndicator() const { return microphone_; }
    QWidget* keypadPopoverAnchorView() const;
    // The device panel's coordinator while it is shown; stopped when the
    // view goes from the screen.
    void setMediaControlsCoordinator(std::weak_ptr<MediaControlsCoordinator> coordinator) {
        mediaControls_ = std::move(coordinator);
    }

    static QColor backgroundStartColor() { return QColor(0x2d, 0x33, 0x3b); }
    static QColor backgroundEndColor() { return QColor(0x12, 0x15, 0x19); }

    bool isAudioOnlyViewVisible() const;
    bool isCameraOffViewVisible() const;
    bool isPresentationOnlyViewVisible() const;

    // View delegate.
    void setWindowTitle(const QString& title) override;
    void setRemotePartyName(const QString& name) override;
    void setCallProgress(CallProgress progress) override;
    void setCallDurationText(const QString& text) override;
    void setShowTimeCounterOn(bool on) override;
    void setFullscreenButtonOn(bool on) override;
    void showFlashMessageWithText(const QString& text) override;
    void setRoomLockedState(bool locked) override;
    void setOnHoldIndicatorVisible(bool visible) override;
    void setNetworkIndicatorImage(NetworkIndicatorStatus status) override;
    void setAudioInputLevel(double level) override;
    void showActiveSpeakerView(bool show) override;
    void setActiveSpeakerName(const QString& name) override;
    void showRecordingIndicatorLocal(bool local, bool remote, bool paused) override;
    void setRecordingDurationText(const QString& text) override;
    void showLoadingView() override;
    void hideLoadingView() override;
    void enableLoadingMode(bool enable) override;
    void showPresentationOnlyViewWithSharingStatus(bool sharing) override;
    void hidePresentationOnlyView() override;
    void showAudioOnlyView() override;
    void hideAudioOnlyView() override;
    void showCameraOffView() override;
    void hideCameraOffView() override;
    void setupVideoViewWithPIPSize(const QSize& size) override;
    QWidget* primaryVideoView() const override;
    QWidget* secondaryVideoView() const override;
    QWidget* pipVideoView() const override;
    void setDualVideoModeOn(bool on) override;
    void setZoomableState(ZoomableState state) override;
    void resetZoom() override;
    void setPreviewOn(bool on, bool isPIP) override;
    void setLayoutState(int state) override;
    void setAllowedLayoutButtonTags(const QSet<int>& tags) override;
    void setVideoOn(bool on) override;
    bool isVideoButtonOn() const override;
    bool isVideoButtonEnabled() const override;
    void setAudioInputOn(bool on) override;
    bool isAudioInputButtonOn() const override;
    bool isAudioInputButtonEnabled() const override;
    void setAudioOutputOn(bool on) override;
    bool isAudioOutputButtonOn() const override;
    bool isAudioOutputButtonEnabled() const override;
    bool isShowMediaControlsButtonEnabled() const override;
    void setSharingOn(bool on) override;
    void setSideBySideOn(bool on) override;
    void setSideBySideButtonsEnabled(bool enabled) override;
    void setSideBySideButtonsVisible(bool visible) override;
    void setSwitchScreenOn(bool on) override;
    void setSwitchScreenButtonEnabled(bool enabled) override;
    void setSwitchScreenButtonVisible(bool visible) override;
    void setRecordingOn(bool on) override;
    void setRecordingButtonEnabled(bool enabled) override;
    void setRecordingButtonVisible(bool visible) override;
    void showPlayPauseButton(bool show) override;
    void setPlayPauseOn(bool on) override;
    void setVideoButtonEnabled(bool enabled) override;
    void setVideoButtonHidden(bool hidden) override;
    void setAudioInputButtonEnabled(bool enabled) override;
    void setAudioOutputButtonEnabled(bool enabled) override;
    void setShowMediaControlsButtonEnabled(bool enabled) override;
    void setParticipantsButtonEnabled(bool enabled) override;
    void setBackgroundButtonEnabled(bool enabled) override;
    void setChatButtonEnabled(bool enabled) override;
    void setShareScreenButtonEnabled(bool enabled) override;
    void setKeypadButtonEnabled(bool enabled) override;
    void setHangupButtonEnabled(bool enabled) override;
    void setSettingsButtonEnabled(bool enabled) override;
    void setSelfViewButtonEnabled(bool enabled) override;
    void setSelfViewButtonVisible(bool visible) override;
    void setLayoutButtonsVisible(bool visible) override;
    void setLayoutButtonsEnabled(bool enabled) override;
    void setParticipantsButtonTitle(const QString& title) override;
    bool isSTTControlsHidden() const override { return sttHidden_; }
    void setSTTControlsHidden(bool hidden) override { sttHidden_ = hidden; }

    // Bars and the connecting view.
    void didPressSettingsButton() override;
    void didPressLayoutButtonWithTag(int tag) override;
    void didPressSideBySideOnButton() override;
    void didPressSideBySideOffButton() override;
    void didPressSwitchScreenButton() override;
    void didPressFullScreenButton() override;
    void didPressVideoButton(zvcontrols::ZVBevelButton& button) override;
    void didPressAudioInputButton(zvcontrols::ZVBevelButton& button) override;
    void didPressAudioOutputButton() override;
    void didPressEndMeetingButton() override;
    void didPressBackgroundButton() override;
    void didPressChatButton() override;
    void didPressParticipantsButton() override;
    void didPressShareScreenButton() override;
    void didPressKeypadButton() override;
    void didPressSelfViewButton(zvcontrols::ZVBevelButton& button) override;
    void didPressRecordingButton() override;
    void didPressShowMediaControlsButton() override;
    void didPressPlayPause() override;
    void didPressStop() override;

    // Video surfaces.
    void handleClickForView(HVNDisplayedView* view, int count, QPointF location) override;
    void didSetNewLayer(const std::shared_ptr<zor::medialib::GLVideoLayer>& layer,
                        HVNDisplayedView* view) override;

protected:
    // The bars' contents changed: so may the size this view needs.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void send(const std::function<void(CallViewModelType&)>& action) const;
    void layoutChildren();
    void placeBetweenBars(QWidget* widget) const;
    // Sizes the plate of the far party and the progress to its texts, at
    // the top of the video area and above the video.
    void layoutCaption();
    // The progress on the loading view's label, while it shows.
    void showLoadingProgress();

    std::shared_ptr<CallViewModel> model_;
    std::weak_ptr<CallViewModelType> type_;
    // Anchors the delegate pointers handed out; reset first when going.
    std::shared_ptr<int> anchor_ = std::make_shared<int>(0);
    std::function<void()> hangup_;
    ColoredView* caption_;
    QLabel* name_;
    QLabel* status_;
    CallProgress progress_ = CallProgress::Connecting;
    ColoredView* background_;
    ColoredView* videoContainer_;
    CallTopBarController* topBar_;
    CallBottomBarController* bottomBar_;
    HVNVideoView* videoView_;
    CallLoadingController* loading_;
    QWidget* onHold_;
    HVNAudioOnlyView* audioOnly_;
    HVNCameraOffView* cameraOff_;
    HVNPresentationOnlyView* presentationOnly_;
    QLabel* presentationOnlyTitle_;
    QString laptopImage_;
    QString phoneImage_;
    ColoredView* activeSpeaker_;
    QLabel* activeSpeakerLabel_;
    ColoredView* flashMessage_;
    QLabel* flashMessageLabel_;
    HVNXConcentricIndicator* concentric_;
    HVNXMicrophoneIndicator* microphone_;
    std::weak_ptr<MediaControlsCoordinator> mediaControls_;
    QSize pipSize_;
    bool sttHidden_ = true;

public:
    // Panels, sheets, hint alerts and flash message. Every delay and slide runs
    // on `clock` (a Qt clock of the controller's own without one); set it
    // before the first of them.
    void setClock(AppClock& clock) { clock_ = &clock; }
    static constexpr int kSidePanelWidth = 272;
    static constexpr std::chrono::milliseconds kPanelDelay{100};
    static constexpr std::chrono::milliseconds kPanelSlide{500};
    static constexpr std::chrono::milliseconds kFlashShown{3000};
    // A panel of the coordinator's (a popup) over the window where it placed
    // itself, kept over the bars as the window lays out; it goes when hidden
    // or deleted.
    void showFloatingPanel(QWidget* panel);
    // The meeting panel slides in from the right edge; a filled slot stays.
    void showMeetingInfoController(QWidget* controller);
    // Slides the shown panel out, whatever `controller` is.
    void hideParticipantsController(QWidget* controller);
    QWidget* meetingInfoViewController() const { return sideSlot_.controller.data(); }
    // 0 when in place, kSidePanelWidth when fully beyond the right edge.
    int sidePanelOffset() const { return sideSlot_.offset; }
    // The virtual-background panel, the same way; the self view is off
    // while it is open and gets back the state the panel's view model keeps
    // (an IBackgroundImageViewController) as it closes.
    void showBackgroundImageController(QWidget* controller);
    void hideBackgroundImageController(QWidget* controller);
    QWidget* backgroundImageViewController() const { return backgroundSlot_.controller.data(); }
    int backgroundPanelOffset() const { return backgroundSlot_.offset; }
    void showHintAlert(QWidget* alert);
    void hideHintAlert(QWidget* alert);
    void hideAllHintAlerts();
    HintAlertQueue& hintAlertQueue();
    void hideFlashMessage();
    bool isFlashMessageVisible() const;
    // Makes the device popover's coordinator each time it opens.
    void setMediaControlsFactory(std::function<std::shared_ptr<MediaControlsCoordinator>()> make) {
        makeMediaControls_ = std::move(make);
    }
    // Opens the device popover below its button, or closes the open one.
    void toggleShowMediaControls() override;
    // Stops the open popover's coordinator and closes it; the coordinator stays.
    void hideMediaControls() override;
    void popoverDidCloseForController(QWidget* controller);
    MediaControlsCoordinator* shownMediaControlsCoordinator() const {
        return shownMediaControls_.get();
    }
    // Laid over the whole window, following its size; added once.
    void showViewController(QWidget* controller);
    // Only one laid over this window.
    void hideViewController(QWidget* controller);
    void showCallQualityDialog(QWidget* controller) { showViewController(controller); }
    void hideCallQualityDialog(QWidget* controller) { hideViewController(controller); }
    void showSecurityPinPopup(QWidget* controller) { showViewController(controller); }
    void hideSecurityPinPopup(QWidget* controller) { hideViewController(controller); }
    void showRoomNumberPopup(QWidget* controller) { showViewController(controller); }
    void hideRoomNumberPopup(QWidget* controller) { hideViewController(controller); }
    // Sheets: each presented once from this window at its size (a request
    // for one presented already does nothing), hidden only when this window
    // presents it. The share picker (600 x 400) and the error dialog
    // (320 x 304) lie centred over a dimming overlay; the muted-status
    // dialog (312 x 268) in the semi-modal window.
    void showShareScreen(QWidget* controller);
    void hideShareScreen(QWidget* controller);
    void showErrorDialog(QWidget* controller);
    void hideErrorDialog(QWidget* controller);
    void showMutedStatusDialog(QWidget* controller);
    void hideMutedStatusDialog(QWidget* controller);
    // Dismisses everything this window presents, oldest first: the sheets,
    // the device popover (its coordinator stopped) and the hint alerts (the
    // waiting ones too).
    void resetUI();
    // Oldest first.
    std::vector<QWidget*> presentedViewControllers() const;
    // The modal contexts of the sheets: black at 0.8 under "bg_color", and
    // "isError" for the error dialog's overlay.
    std::shared_ptr<CustomModalPresentationContext> customModalPresentationAnimator();
    std::shared_ptr<CustomModalPresentationContext> customModalErrorPresentationAnimator();
    // Lay the context's overlay under a sheet and take it away again.
    void animatePresentationOfViewController(QWidget* presented, QWidget* presenting,
                                             CustomPresentationContext* context) override;
    void animateDismissalOfViewController(QWidget* presented, QWidget* presenting,
                                          CustomPresentationContext* context) override;
    // Made on first use.
    ColoredView* backgroundOverlayView() const { return overlay_; }
    ColoredView* errorDialogBackgroundOverlayView() const { return errorOverlay_; }
    // The speech-to-text side bar on the right edge, closed when a panel
    // comes; nothing for none or the one shown.
    void showSpeechToTextController(QWidget* controller);
    void hideSpeechToTextController(QWidget* controller);
    QWidget* speechToTextViewController() const { return sttPanel_.data(); }
    // Open: the content area is shown.
    bool isSpeechToTextPanelVisible() const override;
    // Slides the content open or closed over 0.3 s (1.5 s with Shift held).
    void setSpeechToTextPanelVisible(bool visible) override;
    QAbstractButton* rightSideBarShowHideToggleButton();
    QWidget* rightSideBarContentView();
    double rightSideBarContentWidth() const { return sttWidth_; }
    double rightSideBarToggleTrailing() const { return sttTrailing_; }
    // For tests: the modifiers read when the side bar moves.
    void setModifierSource(std::function<Qt::KeyboardModifiers()> source) {
        modifiers_ = std::move(source);
    }

private:
    // A panel sliding in from the right edge.
    struct PanelSlot {
        QPointer<QWidget> controller;
        int offset = kSidePanelWidth;
        AppClock::TimerId timer = 0;
        bool hiding = false;
    };

    AppClock& panelClock();
    void layoutPanels();
    // What lies over the bars goes back over them, in its order: what lies
    // over the whole window (sheets, their dimming, the popups laid over
    // it), and with `panelsToo` the panels, side bar and flash message too.
    void keepAboveBars(bool panelsToo = true);
    // The popups laid over the window (showFloatingPanel).
    std::vector<QPointer<QWidget>> floating_;
    bool isOverBars(const QWidget* child) const;
    bool isOverWindow(const QWidget* child) const;
    void showInSlot(PanelSlot& slot, QWidget* controller);
    void hideSlot(PanelSlot& slot);
    // Moves the slot's offset to `to` over the slide time.
    void slidePanel(PanelSlot& slot, int to, std::function<void()> done);
    void presentSheet(QWidget* controller,
                      std::shared_ptr<NSViewControllerPresentationAnimator> animator,
                      const QSize& size);
    void dismissSheet(QWidget* controller);
    bool presents(const QWidget* controller) const;
    void notePresented(QWidget* controller);
    void notePresentationEnded(const QWidget* controller);
    // Takes the overlay away unless a presented sheet lies on it.
    void refreshOverlay(bool error);
    // The newest sheet lying in this window, if any.
    QWidget* topSheet() const;
    // Keeps the keys in the top sheet: focus reaching what it covers goes back.
    void trapFocus(QWidget* focused);
    void keepSidePanelInFront(HVNDisplayedView* surface);
    // Runs `apply` with the eased progress of `duration` on the clock.
    AppClock::TimerId animate(std::chrono::milliseconds duration, bool eased,
                              std::function<void(double)> apply, std::function<void()> done);
    void setToggleShowsContent(bool show);
    void layoutSideBar();

    AppClock* clock_ = nullptr;
    std::unique_ptr<AppClock> ownClock_;
    PanelSlot sideSlot_;
    PanelSlot backgroundSlot_;
    std::unique_ptr<HintAlertPresenter> hintPresenter_;
    std::unique_ptr<HintAlertQueue> hintQueue_;
    bool flashHiding_ = false;
    AppClock::TimerId flashTimer_ = 0;
    std::function<std::shared_ptr<MediaControlsCoordinator>()> makeMediaControls_;
    std::shared_ptr<MediaControlsCoordinator> shownMediaControls_;
    QObject* popoverDelegate_ = nullptr;
    std::vector<QPointer<QWidget>> overlays_;
    // What this window presents, oldest first.
    std::vector<QPointer<QWidget>> presented_;
    ColoredView* overlay_ = nullptr;
    ColoredView* errorOverlay_ = nullptr;
    // The sheets over an overlay, and whether it is the error one.
    std::vector<std::pair<QPointer<QWidget>, bool>> overlaid_;
    QObject* focusTrap_ = nullptr;
    QPointer<QWidget> sttPanel_;
    QAbstractButton* sttToggle_ = nullptr;
    QWidget* sttContent_ = nullptr;
    double sttWidth_ = 0;
    double sttTrailing_ = -8;
    // The panel's width when it came.
    double sttPanelWidth_ = 0;
    AppClock::TimerId sttTimer_ = 0;
    std::function<Qt::KeyboardModifiers()> modifiers_;
};

}  // namespace orvo
