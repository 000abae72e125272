// The small floating panel that keeps a call in view while the main window
// is hidden: the remote video (or the audio-only placeholder), an on-hold
// indicator, a title, and hang-up, microphone, speaker and camera buttons.
#pragma once

#include <QLabel>
#include <QPointF>
#include <QPointer>

#include <memory>

#include "Call/ActivityTracker.h"
#include "Call/HVNDisplayedView.h"
#include "Call/HVNVideoView.h"
#include "UIControls/ColoredView.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNStandardButtonsGroup.h"
#include "ZVControls/ZVClickablePanel.h"

namespace orvo {

// What the call view model sets on the panel.
class MiniCallViewProtocol {
public:
    virtual ~MiniCallViewProtocol() = default;
    virtual HVNDisplayedView* videoView() = 0;
    virtual QString title() = 0;
    // A null text leaves the title as it is.
    virtual void setTitle(const QString& title) = 0;
    virtual bool isOnHoldIndicatorHidden() = 0;
    virtual void setIsOnHoldIndicatorHidden(bool hidden) = 0;
    virtual bool isAudioOnlyIndicatorHidden() = 0;
    virtual void setIsAudioOnlyIndicatorHidden(bool hidden) = 0;
    virtual bool isAudioInputOn() = 0;
    virtual void setIsAudioInputOn(bool on) = 0;
    virtual bool isAudioInputEnabled() = 0;
    virtual void setIsAudioInputEnabled(bool enabled) = 0;
    virtual bool isAudioOutputOn() = 0;
    virtual void setIsAudioOutputOn(bool on) = 0;
    virtual bool isAudioOutputEnabled() = 0;
    virtual void setIsAudioOutputEnabled(bool enabled) = 0;
    virtual bool isVideoOn() = 0;
    virtual void setIsVideoOn(bool on) = 0;
    virtual bool isVideoEnabled() = 0;
    virtual void setIsVideoEnabled(bool enabled) = 0;
    // Visible: the camera button is shown.
    virtual bool isVideoVisible() = 0;
    virtual void setIsVideoVisible(bool visible) = 0;
    // Where the recording panel goes, in window coordinates (top-left
    // origin): 8 points in from the video's top-left corner.
    virtual QPointF preferredRecordingPanelPosition() = 0;
};

// The window controller's side of the view model (no messages).
class MiniCallViewModelViewDelegate {
public:
    virtual ~MiniCallViewModelViewDelegate() = default;
};

// What the panel's controls ask of its view model.
class MiniCallViewModelType {
public:
    virtual ~MiniCallViewModelType() = default;
    virtual void didLoadView() = 0;
    virtual void didDoubleClick() = 0;
    virtual void didPressHangup() = 0;
    virtual void didPressAudioInput() = 0;
    virtual void didPressAudioOutput() = 0;
    virtual void didPressVideo() = 0;
    virtual MiniCallViewModelViewDelegate* viewDelegate() const = 0;
    virtual void setViewDelegate(MiniCallViewModelViewDelegate* delegate) = 0;
};

// The floating panel: kept above other windows, dragged inside the screens'
// visible frames, and feeding its activity trackers every input event.
class MiniCallWindow : public zvcontrols::ZVClickablePanel, public ActivityTrackerSourceWindow {
    Q_OBJECT

public:
    // One above the status-window level: kept above (_NET_WM_STATE_ABOVE).
    static constexpr int kLevel = 26;

    explicit MiniCallWindow(QWidget* parent = nullptr);
    ~MiniCallWindow() override;

    int level() const { return kLevel; }
    // Made on first use.
    ActivityTrackerSource& activityTrackerSource();
    bool hasActivityTrackerSource() const { return source_ != nullptr; }
    void addActivityTracker(ActivityTrackerHandler* tracker) override;
    void removeActivityTracker(ActivityTrackerHandler* tracker) override;

private:
    std::unique_ptr<ActivityTrackerSource> source_;
    std::unique_ptr<WindowEventTap> tap_;
};

class MiniCallWindowController final : public QObject,
                                       public zvcontrols::ZVClickablePanelDelegate,
                                       public MiniCallViewProtocol,
                                       public MiniCallViewModelViewDelegate {
    Q_OBJECT

public:
    static constexpr QSize kSize{320, 240};
    static constexpr int kTitleHeight = 28;
    static constexpr int kButtonPanelHeight = 48;
    static constexpr int kButtonSize = 36;
    static constexpr int kButtonSpacing = 12;

    MiniCallWindowController();
    ~MiniCallWindowController() override;

    // The panel, set up on first use.
    MiniCallWindow* window();
    void showWindow();
    const std::shared_ptr<MiniCallViewModelType>& viewModel() const { return viewModel_; }
    void setViewModel(std::shared_ptr<MiniCallViewModelType> viewModel);

    // The outlets.
    QWidget* onHoldView() { return outlet(onHoldView_); }
    QWidget* buttonPanelView() { return outlet(buttonPanelView_); }
    HVNFlatButton* hangupButton() { return outlet(hangupButton_); }
    HVNFlatButton* audioInputButton() { return outlet(audioInputButton_); }
    HVNFlatButton* audioOutputButton() { return outlet(audioOutputButton_); }
    HVNFlatButton* videoButton() { return outlet(videoButton_); }
    HVNAudioOnlyView* audioOnlyView() { return outlet(audioOnlyView_); }
    QWidget* titleBackgroundView() { return outlet(titleBackgroundView_); }
    QLabel* titleLabel() { return outlet(titleLabel_); }
    ColoredView* backgroundView() { return outlet(backgroundView_); }
    HVNStandardButtonsGroup* titleButtonsStackView() { return outlet(titleButtonsStackView_); }

    // MiniCallViewProtocol.
    HVNDisplayedView* videoView() override { return outlet(videoView_); }
    QString title() override;
    void setTitle(const QString& title) override;
    bool isOnHoldIndicatorHidden() override { return onHoldView()->isHidden(); }
    void setIsOnHoldIndicatorHidden(bool hidden) override { onHoldView()->setHidden(hidden); }
    bool isAudioOnlyIndicatorHidden() override { return audioOnlyView()->isHidden(); }
    void setIsAudioOnlyIndicatorHidden(bool hidden) override;
    bool isAudioInputOn() override { return isButtonOn(audioInputButton()); }
    void setIsAudioInputOn(bool on) override { setButtonState(audioInputButton(), on); }
    bool isAudioInputEnabled() override { return audioInputButton()->isEnabled(); }
    void setIsAudioInputEnabled(bool enabled) override { audioInputButton()->setEnabled(enabled); }
    bool isAudioOutputOn() override { return isButtonOn(audioOutputButton()); }
    void setIsAudioOutputOn(bool on) override { setButtonState(audioOutputButton(), on); }
    bool isAudioOutputEnabled() override { return audioOutputButton()->isEnabled(); }
    void setIsAudioOutputEnabled(bool enabled) override {
        audioOutputButton()->setEnabled(enabled);
    }
    bool isVideoOn() override { return isButtonOn(videoButton()); }
    void setIsVideoOn(bool on) override { setButtonState(videoButton(), on); }
    bool isVideoEnabled() override { return videoButton()->isEnabled(); }
    void setIsVideoEnabled(bool enabled) override { videoButton()->setEnabled(enabled); }
    bool isVideoVisible() override { return !videoButton()->isHidden(); }
    void setIsVideoVisible(bool visible) override { videoButton()->setHidden(!visible); }
    QPointF preferredRecordingPanelPosition() override;

    // On is state 1; a mixed state reads as off.
    void setButtonState(HVNFlatButton* button, bool on) { button->setState(on ? 1 : 0); }
    bool isButtonOn(const HVNFlatButton* button) const { return button->state() == 1; }

    // ZVClickablePanelDelegate.
    void doubleClickPanel(zvcontrols::ZVClickablePanel* panel) override;

public slots:
    void hangupAction();
    void audioInputAction();
    void audioOutputAction();
    void videoAction();
    // Closes the panel and tells no one.
    void closeWindowAction();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <typename T>
    T* outlet(const QPointer<T>& p) {
        window();
        return p.data();
    }
    void windowDidLoad();
    void handleDoubleClick();
    // Runs a view model action from one of the panel's events; the action may
    // end this controller.
    void forward(void (MiniCallViewModelType::*action)());

    std::unique_ptr<MiniCallWindow> window_;
    int handling_ = 0;
    std::shared_ptr<MiniCallViewModelType> viewModel_;
    QPointer<HVNDisplayedView> videoView_;
    QPointer<QWidget> onHoldView_;
    QPointer<QWidget> buttonPanelView_;
    QPointer<HVNFlatButton> hangupButton_;
    QPointer<HVNFlatButton> audioInputButton_;
    QPointer<HVNFlatButton> audioOutputButton_;
    QPointer<HVNFlatButton> videoButton_;
    QPointer<HVNAudioOnlyView> audioOnlyView_;
    QPointer<QWidget> titleBackgroundView_;
    QPointer<QLabel> titleLabel_;
    QPointer<ColoredView> backgroundView_;
    QPointer<HVNStandardButtonsGroup> titleButtonsStackView_;
};

}  // namespace orvo
