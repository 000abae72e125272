// The sheet a call shows once when it starts with the microphone or camera
// muted: which media are muted, a box to stop showing it, and a close
// button. It asks to be closed after 60 s, on its button, or on a release
// of Escape, Space or Return without Shift, Alt or Ctrl (an application
// event filter while it is shown; Meta does not matter) going to the window
// it is in: a key for another window (a dialog over the call) is that
// window's, as a Space released on a button there clicks it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "Core/Base/AppClock.h"
#include "UIControls/ColoredView.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace orvo {

class AppSettings;

class MuteStatusPopupCoordinatorDelegate {
public:
    virtual ~MuteStatusPopupCoordinatorDelegate() = default;
    virtual void muteStatusPopupShouldClose() = 0;
};

// A status of true means on (not muted).
class MuteStatusPopupViewDelegate {
public:
    virtual ~MuteStatusPopupViewDelegate() = default;
    virtual void setSingleButtonStatus(bool status) = 0;
    virtual void setButton1Status(bool status1, bool status2) = 0;
    virtual void setTitle(const QString& title, const QString& message) = 0;
    // Whether `receiver` (a widget or a window) is in the popup's window.
    virtual bool sharesWindowWith(const QObject* receiver) const = 0;
};

class MuteStatusPopupViewModelType {
public:
    virtual ~MuteStatusPopupViewModelType() = default;
    virtual void didLoadView() = 0;
    virtual void didShowView() = 0;
    virtual void willDissapear() = 0;
    virtual void didPressClose() = 0;
    virtual bool audioIsMuted() const = 0;
    virtual void setAudioIsMuted(bool muted) = 0;
    virtual bool videoIsMuted() const = 0;
    virtual void setVideoIsMuted(bool muted) = 0;
    virtual bool audioOnly() const = 0;
    virtual void setAudioOnly(bool audioOnly) = 0;
    virtual bool skipMediaMutedWarning() const = 0;
    virtual void setSkipMediaMutedWarning(bool skip) = 0;
};

class MuteStatusPopupViewModel final : public QObject, public MuteStatusPopupViewModelType {
    Q_OBJECT

public:
    // `keepClock`, when given, keeps the clock alive as long as the model.
    MuteStatusPopupViewModel(AppSettings& settings, AppClock& clock,
                             std::shared_ptr<AppClock> keepClock = nullptr);
    ~MuteStatusPopupViewModel() override;

    void didLoadView() override;
    void didShowView() override;
    void willDissapear() override;
    void didPressClose() override;
    bool audioIsMuted() const override { return audioIsMuted_; }
    void setAudioIsMuted(bool muted) override { audioIsMuted_ = muted; }
    bool videoIsMuted() const override { return videoIsMuted_; }
    void setVideoIsMuted(bool muted) override { videoIsMuted_ = muted; }
    bool audioOnly() const override { return audioOnly_; }
    void setAudioOnly(bool audioOnly) override { audioOnly_ = audioOnly; }
    // The stored setting "IsSkipMediaMutedWarning", written at once.
    bool skipMediaMutedWarning() const override;
    void setSkipMediaMutedWarning(bool skip) override;

    void setViewDelegate(MuteStatusPopupViewDelegate* delegate) { viewDelegate_ = delegate; }
    void setCoordinatorDelegate(std::weak_ptr<MuteStatusPopupCoordinatorDelegate> delegate) {
        coordinatorDelegate_ = std::move(delegate);
    }
    bool isMonitoringKeys() const { return monitoring_; }

    static inline constexpr std::chrono::seconds kDismissAfter{60};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopMonitoring();

    AppSettings& settings_;
    AppClock& clock_;
    std::shared_ptr<AppClock> keepClock_;
    bool audioIsMuted_ = false;
    bool videoIsMuted_ = false;
    bool audioOnly_ = false;
    bool monitoring_ = false;
    AppClock::TimerId dismissTimer_ = 0;
    MuteStatusPopupViewDelegate* viewDelegate_ = nullptr;
    std::weak_ptr<MuteStatusPopupCoordinatorDelegate> coordinatorDelegate_;
};

class MuteStatusPopupViewController final : public ColoredView, public MuteStatusPopupViewDelegate {
    Q_OBJECT

public:
    explicit MuteStatusPopupViewController(QWidget* parent = nullptr);

    // Loads the view with the model's state.
    void setViewModel(std::unique_ptr<MuteStatusPopupViewModelType> viewModel);
    MuteStatusPopupViewModelType* viewModel() const { return viewModel_.get(); }

    QPushButton* audioButton() const { return audioButton_; }
    QPushButton* videoButton() const { return videoButton_; }
    QCheckBox* skipMediaMutedWarningButton() const { return skipMediaMutedWarningButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* messageLabel() const { return messageLabel_; }
    ColoredView* footerView() const { return footerView_; }
    // The artwork names the buttons show.
    QString audioImageName() const { return audioImageName_; }
    QString videoImageName() const { return videoImageName_; }

    void onClose();
    void toggleSkipMediaMutedWarning();

    void setSingleButtonStatus(bool status) override;
    void setButton1Status(bool status1, bool status2) override;
    void setTitle(const QString& title, const QString& message) override;
    bool sharesWindowWith(const QObject* receiver) const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setAudioStatus(bool on);
    void setVideoStatus(bool on);

    std::unique_ptr<MuteStatusPopupViewModelType> viewModel_;
    QPushButton* audioButton_ = nullptr;
    QPushButton* videoButton_ = nullptr;
    QCheckBox* skipMediaMutedWarningButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    ColoredView* footerView_ = nullptr;
    QString audioImageName_;
    QString videoImageName_;
};

class MuteStatusPopupCoordinator final {
public:
    // The settings and clock the popups use (defaults: the application's).
    explicit MuteStatusPopupCoordinator(AppSettings* settings = nullptr, AppClock* clock = nullptr);
    ~MuteStatusPopupCoordinator();

    // A new popup each time; the caller owns the widget, the coordinator
    // keeps only the newest as its root.
    MuteStatusPopupViewController* createRootViewController(bool audioMute, bool videoMute,
                                                            bool audioOnly);
    MuteStatusPopupViewController* rootViewController() const { return root_; }
    // Also handed to the current root's view model.
    void setDelegate(std::weak_ptr<MuteStatusPopupCoordinatorDelegate> delegate);
    std::shared_ptr<MuteStatusPopupCoordinatorDelegate> delegate() const {
        return delegate_.lock();
    }

private:
    AppSettings* settings_;
    AppClock* clock_;
    std::shared_ptr<QtAppClock> ownClock_;
    std::weak_ptr<MuteStatusPopupCoordinatorDelegate> delegate_;
    QPointer<MuteStatusPopupViewController> root_;
    MuteStatusPopupViewModel* rootModel_ = nullptr;
};

}  // namespace orvo
