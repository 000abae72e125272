// The call window's bottom bar: the camera, microphone and speaker toggles,
// the device-panel toggle, the panel, share, keypad, self-view and
// recording buttons and the end-call button. It styles its buttons once,
// forwards each press to its delegate as one message and exposes its
// buttons; it decides nothing. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "Call/CallRecordingProtocol.h"

class QHBoxLayout;
class QWidget;

namespace zvcontrols {
class ZVBevelButton;
}

namespace orvo {

// The recording buttons' messages; both optional.
class CallBottomBarControllerDelegate : public CallRecordingProtocol {
public:
    virtual void didPressVideoButton(zvcontrols::ZVBevelButton& button) = 0;
    virtual void didPressAudioInputButton(zvcontrols::ZVBevelButton& button) = 0;
    virtual void didPressAudioOutputButton() = 0;
    virtual void didPressEndMeetingButton() = 0;
    virtual void didPressBackgroundButton() = 0;
    virtual void didPressChatButton() = 0;
    virtual void didPressParticipantsButton() = 0;
    virtual void didPressShareScreenButton() = 0;
    virtual void didPressKeypadButton() = 0;
    virtual void didPressSelfViewButton(zvcontrols::ZVBevelButton& button) = 0;
    virtual void didPressRecordingButton() = 0;
    virtual void didPressShowMediaControlsButton() = 0;
};

class CallBottomBarController final : public QObject {
    Q_OBJECT

public:
    static constexpr int kHeight = 72;
    static constexpr int kPlayPauseWidth = 60;

    // Builds the bar's view (owned by `parent`, or by this object without one).
    explicit CallBottomBarController(QWidget* parent = nullptr);
    ~CallBottomBarController() override;

    void setDelegate(std::weak_ptr<CallBottomBarControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::weak_ptr<CallBottomBarControllerDelegate> delegate() const { return delegate_; }
    // Whether background blur can be used; without one, the engine's media
    // controls answer (no engine: no).
    void setBackgroundBlurSupported(std::function<bool()> supported) {
        blurSupported_ = std::move(supported);
    }

    // Titles and title colours; the background button is hidden and left
    // unstyled without background blur.
    void viewDidLoad();
    // The bar's least width: each control shown, icons without titles.
    int leastWidth() const;

    QWidget* view() const { return view_; }
    zvcontrols::ZVBevelButton* videoButton() const { return video_; }
    zvcontrols::ZVBevelButton* audioInputButton() const { return audioInput_; }
    zvcontrols::ZVBevelButton* audioOutputButton() const { return audioOutput_; }
    zvcontrols::ZVBevelButton* mediaControlsToggleButton() const { return mediaControls_; }
    zvcontrols::ZVBevelButton* chatButton() const { return chat_; }
    zvcontrols::ZVBevelButton* participantsButton() const { return participants_; }
    zvcontrols::ZVBevelButton* backgroundButton() const { return background_; }
    zvcontrols::ZVBevelButton* shareScreenButton() const { return shareScreen_; }
    zvcontrols::ZVBevelButton* keypadButton() const { return keypad_; }
    zvcontrols::ZVBevelButton* selfViewButton() const { return selfView_; }
    zvcontrols::ZVBevelButton* recordingButton() const { return recording_; }
    zvcontrols::ZVBevelButton* playPauseButton() const { return playPause_; }
    zvcontrols::ZVBevelButton* endCallButton() const { return endCall_; }
    // The call window's toggles. The media ones are off while the medium
    // flows (flag set) and on while it is muted or stopped; each title
    // names what a press does, and screen readers read it.
    void setVideoOn(bool on);
    void setAudioInputOn(bool on);
    void setAudioOutputOn(bool on);
    void setRecordingOn(bool on);
    void setPlayPauseOn(bool on);
    void setSelfViewOn(bool on, bool isPIP);
    // Whether the medium flows, as the button shows it.
    bool isVideoButtonOn() const;
    bool isAudioInputButtonOn() const;
    bool isAudioOutputButtonOn() const;
    void showPlayPauseButton(bool show) { setPlayPauseWidth(show ? kPlayPauseWidth : 0); }

    // The play/pause button's width: kPlayPauseWidth shown, 0 hidden.
    int playPauseWidth() const { return playPauseWidth_; }
    void setPlayPauseWidth(int width);

protected:
    // The bar's width or contents changed: titles shown or hidden.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    zvcontrols::ZVBevelButton* addButton(
        const QString& accessibleName,
        std::function<void(CallBottomBarControllerDelegate&, zvcontrols::ZVBevelButton&)> send);

    std::weak_ptr<CallBottomBarControllerDelegate> delegate_;
    std::function<bool()> blurSupported_;
    QPointer<QWidget> view_;
    bool ownsView_ = false;
    QHBoxLayout* row_ = nullptr;
    zvcontrols::ZVBevelButton* video_ = nullptr;
    zvcontrols::ZVBevelButton* audioInput_ = nullptr;
    zvcontrols::ZVBevelButton* audioOutput_ = nullptr;
    zvcontrols::ZVBevelButton* mediaControls_ = nullptr;
    zvcontrols::ZVBevelButton* chat_ = nullptr;
    zvcontrols::ZVBevelButton* participants_ = nullptr;
    zvcontrols::ZVBevelButton* background_ = nullptr;
    zvcontrols::ZVBevelButton* shareScreen_ = nullptr;
    zvcontrols::ZVBevelButton* keypad_ = nullptr;
    zvcontrols::ZVBevelButton* selfView_ = nullptr;
    zvcontrols::ZVBevelButton* recording_ = nullptr;
    zvcontrols::ZVBevelButton* playPause_ = nullptr;
    zvcontrols::ZVBevelButton* endCall_ = nullptr;
    int playPauseWidth_ = kPlayPauseWidth;
};

}  // namespace orvo
