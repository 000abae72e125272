// The ringing-call view: the caller's name (and, in the layout shown while
// another call is open, its SIP address), answer with video, answer audio
// only and decline, plus the settings and full-screen buttons.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace orvo {

class HVNIncomingCallViewController;

// The results of the view.
inline constexpr int kIncomingCallAnswerVideo = 0;
inline constexpr int kIncomingCallAnswerAudioOnly = 1;
inline constexpr int kIncomingCallDecline = 2;

class HVNIncomingCallViewControllerDelegate {
public:
    virtual ~HVNIncomingCallViewControllerDelegate() = default;
    virtual void incomingCallViewControllerDidEndWithResult(HVNIncomingCallViewController& view,
                                                            int result) = 0;
    virtual void didPressSettingsButton() {}
    virtual void didPressFullScreenButton() {}
};

class HVNIncomingCallViewController final : public QWidget {
    Q_OBJECT

public:
    // The plain layout.
    HVNIncomingCallViewController(const QString& name, bool isAudioOnlyCall,
                                  QWidget* parent = nullptr);
    // The switch layout: a call is already open.
    static HVNIncomingCallViewController* createForSwitch(const QString& name, const QString& sipID,
                                                          bool isAudioOnlyCall,
                                                          QWidget* parent = nullptr);

    void setDelegate(std::weak_ptr<HVNIncomingCallViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<HVNIncomingCallViewControllerDelegate> delegate() const {
        return delegate_.lock();
    }

    bool isSwitchLayout() const { return switchLayout_; }
    bool isAudioOnlyCall() const { return audioOnly_; }
    void willEnterFullScreen();
    void willExitFullScreen();

    QPushButton* acceptVideoButton() const { return acceptVideo_; }
    QPushButton* acceptAudioButton() const { return acceptAudio_; }
    QPushButton* declineButton() const { return decline_; }
    QPushButton* settingsButton() const { return settings_; }
    QPushButton* fullScreenButton() const { return fullScreen_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* sipLabel() const { return sip_; }

private:
    HVNIncomingCallViewController(const QString& name, const QString& sipID, bool isAudioOnlyCall,
                                  bool switchLayout, QWidget* parent);
    void end(int result);

    std::weak_ptr<HVNIncomingCallViewControllerDelegate> delegate_;
    bool switchLayout_;
    bool audioOnly_;
    QLabel* name_ = nullptr;
    QLabel* sip_ = nullptr;
    QPushButton* acceptVideo_ = nullptr;
    QPushButton* acceptAudio_ = nullptr;
    QPushButton* decline_ = nullptr;
    QPushButton* settings_ = nullptr;
    QPushButton* fullScreen_ = nullptr;
};

}  // namespace orvo
