// The ringing-call prompt in two layouts: the normal one in the main window
// (caller's name, answer with video, answer audio only, decline, settings
// and full screen) and the switch one over a running call, which warns that
// answering ends that call. The caller's SIP identifier is kept, not shown.
#pragma once

#include <ZVControls/ZVBevelButton.h>
#include <ZVControls/ZVColoredView.h>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;

namespace orvo {

class ColoredView;
class HVNIncomingCallViewController;

// The results of the prompt.
inline constexpr int kIncomingCallAnswerVideo = 0;
// The button tags in HVNIncomingCallWindowController run 0, 1, 2 in this same order, so a change
// of these values has to be made there too.
inline constexpr int kIncomingCallAnswerAudioOnly = 1;
inline constexpr int kIncomingCallDecline = 2;

// The layouts.
inline constexpr unsigned kIncomingCallNormalLayout = 0;
// Selects the second widget tree in isSwitchLayout(); any other value counts as the normal layout.
inline constexpr unsigned kIncomingCallSwitchLayout = 1;

// Receives what the user chose. The prompt holds it weakly, so its owner must keep a shared_ptr to
// it while answers are expected.
class HVNIncomingCallViewControllerDelegate {
public:
    virtual ~HVNIncomingCallViewControllerDelegate() = default;
    // `result` is one of the kIncomingCall result values. Called synchronously from the button's
    // action, on the GUI thread.
    virtual void incomingCallViewControllerDidEndWithResult(HVNIncomingCallViewController& view,
                                                            int result) = 0;
    // This and the next method have empty defaults, so a delegate that only wants the answer can
    // leave them out.
    virtual void didPressSettingsButton() {}
    virtual void didPressFullScreenButton() {}
};

// All widgets exist from the end of construction, so the accessors below do not return null. Call
// data and layout are fixed then; what changes later is the delegate and the full-screen button.
class HVNIncomingCallViewController final : public QWidget {
    Q_OBJECT

public:
    // The normal layout.
    HVNIncomingCallViewController(const QString& name, bool isAudioOnlyCall,
                                  QWidget* parent = nullptr);
    // The switch layout: a call is already open.
    static HVNIncomingCallViewController* createForSwitch(const QString& name, const QString& sipID,
                                                          bool isAudioOnlyCall,
                                                          QWidget* parent = nullptr);

    // Replaces the previous delegate; an empty pointer removes it, after which the buttons report
    // nothing.
    void setDelegate(std::weak_ptr<HVNIncomingCallViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // Null when no delegate was set or it has been destroyed, so test the result before use.
    std::shared_ptr<HVNIncomingCallViewControllerDelegate> delegate() const {
        return delegate_.lock();
    }

    QString name() const { return name_; }
    QString sipID() const { return sipID_; }
    unsigned layoutType() const { return layoutType_; }
    bool isSwitchLayout() const { return layoutType_ == kIncomingCallSwitchLayout; }
    bool isAudioOnlyCall() const { return audioOnly_; }
    // To be called on the GUI thread when the window changes state, whether or not this prompt's
    // button started it.
    void willEnterFullScreen();
    void willExitFullScreen();

    // Button actions of both layouts.
    void cancelAction();
    // Callable without a click. It does not check isAudioOnlyCall().
    void videoAction();
    void audioAction();
    // Meant to follow a click, which has toggled the button: it flips the check mark back before
    // asking the delegate.
    void fullScreenButtonAction();
    void settingsButtonAction();

    // The buttons of the layout shown.
    zvcontrols::ZVBevelButton* acceptVideoButton() const;
    zvcontrols::ZVBevelButton* acceptAudioButton() const;
    zvcontrols::ZVBevelButton* declineButton() const;
    // The label with the caller's name in the layout shown.
    QLabel* nameLabel() const;

    // The accessors from here on name one layout's widgets, shown or not; the ones above choose by
    // layout.
    ColoredView* normalIncomingView() const { return normalIncomingView_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* durationLabel() const { return durationLabel_; }
    zvcontrols::ZVBevelButton* videoButton() const { return videoButton_; }
    zvcontrols::ZVBevelButton* audioButton() const { return audioButton_; }
    zvcontrols::ZVBevelButton* cancelButton() const { return cancelButton_; }
    zvcontrols::ZVBevelButton* settingsButton() const { return settingsButton_; }
    zvcontrols::ZVBevelButton* fullScreenButton() const { return fullScreenButton_; }
    zvcontrols::ZVColoredView* switchIncomingView() const { return switchIncomingView_; }
    ColoredView* switchInfoBackgroundView() const { return switchInfoBackgroundView_; }
    QLabel* switchNameLabel() const { return switchNameLabel_; }
    QLabel* switchIdentifierLabel() const { return switchIdentifierLabel_; }
    QLabel* switchInfoLabel() const { return switchInfoLabel_; }
    zvcontrols::ZVBevelButton* switchVideoButton() const { return switchVideoButton_; }
    zvcontrols::ZVBevelButton* switchAudioButton() const { return switchAudioButton_; }
    zvcontrols::ZVBevelButton* switchCancelButton() const { return switchCancelButton_; }

    // The full-screen button's image name for the state shown.
    QString fullScreenImageName() const { return fullScreenImageName_; }

protected:
    // Sizes both stacked views to the whole prompt, as no layout does it.
    void resizeEvent(QResizeEvent* event) override;

private:
    // Both public ways of creating a prompt end here, each with its own layout constant.
    HVNIncomingCallViewController(const QString& name, const QString& sipID, bool isAudioOnlyCall,
                                  unsigned layoutType, QWidget* parent);
    void buildNormal();
    void buildSwitch();
    // Needs the widgets of both builders, so it comes after them.
    void viewDidLoad();
    void updateFullscreenButtonState(bool fullScreen);
    void end(int result);

    // Weak, so the prompt does not keep its owner alive when the owner also holds the prompt.
    std::weak_ptr<HVNIncomingCallViewControllerDelegate> delegate_;
    QString name_;
    QString sipID_;
    // Disables and dims the video buttons; the audio and decline buttons stay usable.
    bool audioOnly_;
    unsigned layoutType_;
    QString fullScreenImageName_;

    // This and the pointers below do not own: Qt's parent-child tree deletes the widgets with the
    // prompt.
    ColoredView* normalIncomingView_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* durationLabel_ = nullptr;
    zvcontrols::ZVBevelButton* videoButton_ = nullptr;
    zvcontrols::ZVBevelButton* audioButton_ = nullptr;
    zvcontrols::ZVBevelButton* cancelButton_ = nullptr;
    zvcontrols::ZVBevelButton* settingsButton_ = nullptr;
    zvcontrols::ZVBevelButton* fullScreenButton_ = nullptr;
    zvcontrols::ZVColoredView* switchIncomingView_ = nullptr;
    ColoredView* switchInfoBackgroundView_ = nullptr;
    // Shows the "Incoming call" line, not a name.
    QLabel* switchNameLabel_ = nullptr;
    // Shows the caller's name, not the SIP identifier.
    QLabel* switchIdentifierLabel_ = nullptr;
    QLabel* switchInfoLabel_ = nullptr;
    zvcontrols::ZVBevelButton* switchVideoButton_ = nullptr;
    zvcontrols::ZVBevelButton* switchAudioButton_ = nullptr;
    zvcontrols::ZVBevelButton* switchCancelButton_ = nullptr;
};

}  // namespace orvo
