// The call window's hint popups: a frame that shows an information text or
// hosts a content controller (the host's unmute request, a detected device),
// its view model, and the coordinator that makes them and reports how the
// popup closed. GUI thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "Call/CallHintPopupViewController.h"
#include "UIControls/ColoredView.h"

class QLabel;
class QVBoxLayout;

namespace orvo {

class HVNFlatButton;

enum CallHintPopupType : unsigned {
    CallHintPopupTypeInfo = 0,
    CallHintPopupTypeUnmuteRequest = 1,
    CallHintPopupTypeDeviceDetected = 2,
};

enum CallHintPopupResult : unsigned {
    // Closed by the call window: time-out, replacement or clean-up.
    CallHintPopupResultClosed = 0,
    // Stay muted, OK.
    CallHintPopupResultDeclined = 1,
    // Unmute, settings.
    CallHintPopupResultAccepted = 2,
};

class CallHintInfoPopupContentViewController;
class CallHintInfoPopupCoordinator;
class CallHintInfoPopupViewController;

class CallHintInfoPopupContentViewControllerDelegate {
public:
    virtual ~CallHintInfoPopupContentViewControllerDelegate() = default;
    virtual void callHintInfoPopupContentViewControllerSholdCloseWithResult(
        CallHintInfoPopupContentViewController& controller, unsigned result) = 0;
};

// The frame and both content controllers: a text and the hint properties.
class CallHintInfoPopupContentViewController : public CallHintPopupViewController {
public:
    virtual void setInfoString(const QString& text) = 0;
    virtual QWidget* contentView() = 0;
};

class CallHintInfoPopupCoordinatorDelegate {
public:
    virtual ~CallHintInfoPopupCoordinatorDelegate() = default;
    virtual void callHintInfoPopupCoordinatorShouldCloseWithResult(
        CallHintInfoPopupCoordinator& coordinator, unsigned result) = 0;
};

class CallHintInfoPopupModelCoordinatorDelegate {
public:
    virtual ~CallHintInfoPopupModelCoordinatorDelegate() = default;
    virtual void setupContentViewController(CallHintInfoPopupContentViewController* controller) = 0;
    virtual void shouldClosePopupWithResult(unsigned result) = 0;
};

class CallHintInfoPopupModelViewDelegate {
public:
    virtual ~CallHintInfoPopupModelViewDelegate() = default;
    virtual CallHintInfoPopupContentViewController* contentViewController() = 0;
    virtual void setContentViewController(CallHintInfoPopupContentViewController* controller) = 0;
};

class CallHintInfoPopupViewModel final : public CallHintInfoPopupContentViewControllerDelegate {
public:
    void setViewDelegate(CallHintInfoPopupModelViewDelegate* delegate) { view_ = delegate; }
    void setCoordinatorDelegate(CallHintInfoPopupModelCoordinatorDelegate* delegate) {
        coordinator_ = delegate;
    }
    unsigned popupType() const { return type_; }
    void setPopupType(unsigned type) { type_ = type; }

    // Makes the type's content controller (none for information popups),
    // has the coordinator set it up and installs it in the frame.
    void didLoadView();
    void shouldCloseView();
    // While a close is being reported (its receiver may let the popup go).
    bool isReportingClose() const { return reporting_ > 0; }
    void callHintInfoPopupContentViewControllerSholdCloseWithResult(
        CallHintInfoPopupContentViewController& controller, unsigned result) override;

private:
    CallHintInfoPopupModelViewDelegate* view_ = nullptr;
    CallHintInfoPopupModelCoordinatorDelegate* coordinator_ = nullptr;
    unsigned type_ = CallHintPopupTypeInfo;
    int reporting_ = 0;
};

// The host's request to unmute: stay muted (1) or unmute (2). Stays until
// a button is pressed.
class UnmuteHintPopupViewController final : public QWidget,
                                            public CallHintInfoPopupContentViewController {
    Q_OBJECT

public:
    explicit UnmuteHintPopupViewController(QWidget* parent = nullptr);

    void setDelegate(CallHintInfoPopupContentViewControllerDelegate* delegate) {
        delegate_ = delegate;
    }
    // Ignored: the texts are fixed.
    void setInfoString(const QString&) override {}
    QWidget* contentView() override { return this; }

    double autoHideTimeInterval() const override { return 0; }
    unsigned hintPriority() const override { return 1; }
    QMarginsF contentInsets() const override { return QMarginsF(16, 24, 16, 20); }
    double fixedContentWidth() const override { return 0; }
    QColor hintBackgroundColor() const override;
    QColor hintBorderColor() const override;
    double hintBorderWidth() const override { return 1.0; }

    QLabel* titleTextField() const { return title_; }
    QLabel* infoTextField() const { return info_; }
    HVNFlatButton* stayMutedButton() const { return stayMuted_; }
    HVNFlatButton* unmuteButton() const { return unmute_; }

private:
    void report(unsigned result);

    CallHintInfoPopupContentViewControllerDelegate* delegate_ = nullptr;
    QLabel* title_;
    QLabel* info_;
    HVNFlatButton* stayMuted_;
    HVNFlatButton* unmute_;
};

// A new device: OK (1) or settings (2). Closes after 30 s.
class DeviceHintPopupViewController final : public QWidget,
                                            public CallHintInfoPopupContentViewController {
    Q_OBJECT

public:
    explicit DeviceHintPopupViewController(QWidget* parent = nullptr);

    void setDelegate(CallHintInfoPopupContentViewControllerDelegate* delegate) {
        delegate_ = delegate;
    }
    void setInfoString(const QString& text) override;
    QWidget* contentView() override { return this; }

    double autoHideTimeInterval() const override { return 30.0; }
    unsigned hintPriority() const override { return 1; }
    QMarginsF contentInsets() const override { return QMarginsF(0, 16, 0, 16); }
    double fixedContentWidth() const override { return 0; }
    QColor hintBackgroundColor() const override;
    QColor hintBorderColor() const override;

    QLabel* messageLabel() const { return message_; }
    ColoredView* dividerView() const { return divider_; }
    HVNFlatButton* okButton() const { return ok_; }
    HVNFlatButton* settingsButton() const { return settings_; }

private:
    void report(unsigned result);

    CallHintInfoPopupContentViewControllerDelegate* delegate_ = nullptr;
    QLabel* message_;
    ColoredView* divider_;
    HVNFlatButton* ok_;
    HVNFlatButton* settings_;
};

// The popup's frame. Its set-up runs on the first request for its content
// controller (or when first shown), with the view model set before.
class CallHintInfoPopupViewController final : public ColoredView,
                                              public CallHintInfoPopupContentViewController,
                                              public CallHintInfoPopupModelViewDelegate {
    Q_OBJECT

public:
    explicit CallHintInfoPopupViewController(QWidget* parent = nullptr);
    ~CallHintInfoPopupViewController() override;

    CallHintInfoPopupViewModel* viewModel() const { return model_.get(); }
    void setViewModel(std::unique_ptr<CallHintInfoPopupViewModel> model) {
        model_ = std::move(model);
    }
    bool isViewLoaded() const { return loaded_; }
    void loadViewIfNeeded();

    // The content controller, or the frame itself without one.
    CallHintInfoPopupContentViewController* contentViewController() override;
    void setContentViewController(CallHintInfoPopupContentViewController* controller) override;

    void setInfoString(const QString& text) override;
    QWidget* contentView() override { return this; }

    double autoHideTimeInterval() const override;
    unsigned hintPriority() const override;
    QMarginsF contentInsets() const override;
    double fixedContentWidth() const override;
    QColor hintBackgroundColor() const override { return defaultBackground_; }
    QColor hintBorderColor() const override { return defaultBorder_; }
    QColor infoTextColor() const override { return defaultInfoText_; }
    // Asks to close with result 0.
    void closePopup() override;

    QLabel* infoField() const { return info_; }
    QWidget* stackView() const { return stack_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyColors(const QColor& background, const QColor& border, const QColor& text,
                     double width);

    std::unique_ptr<CallHintInfoPopupViewModel> model_;
    CallHintInfoPopupContentViewController* content_ = nullptr;
    QPointer<QWidget> contentWidget_;
    bool loaded_ = false;
    QLabel* info_;
    QWidget* stack_;
    QVBoxLayout* stackLayout_;
    QVBoxLayout* frameLayout_;
    QColor defaultBackground_, defaultBorder_, defaultInfoText_;
    double defaultBorderWidth_ = 0;
};

class CallHintInfoPopupCoordinator final : public CallHintInfoPopupModelCoordinatorDelegate {
public:
    using SetupHandler = std::function<void(CallHintInfoPopupContentViewController*)>;

    explicit CallHintInfoPopupCoordinator(unsigned popupType);
    ~CallHintInfoPopupCoordinator() override;
    CallHintInfoPopupCoordinator(const CallHintInfoPopupCoordinator&) = delete;
    CallHintInfoPopupCoordinator& operator=(const CallHintInfoPopupCoordinator&) = delete;

    unsigned popupType() const { return type_; }
    void setDelegate(std::weak_ptr<CallHintInfoPopupCoordinatorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // The frame, made on the first call (the handler has then run once);
    // later calls answer it and ignore their handler. The coordinator owns
    // the frame; let go from inside the popup's own close report, the frame
    // goes on a later turn.
    CallHintInfoPopupViewController* createRootViewControllerWithSetupHandler(SetupHandler handler);
    CallHintInfoPopupViewController* rootViewController() const { return root_.data(); }
    CallHintInfoPopupContentViewController* contentViewController() const { return content_; }

    void setupContentViewController(CallHintInfoPopupContentViewController* controller) override;
    // Tells the delegate once: a popup closes only once.
    void shouldClosePopupWithResult(unsigned result) override;
    bool isClosed() const { return closed_; }

    // The call coordinator's set-up of information and device popups.
    static SetupHandler hostMuteSetupHandler(bool muted);
    static SetupHandler deviceDetectedSetupHandler(const QString& deviceName);

private:
    unsigned type_;
    std::weak_ptr<CallHintInfoPopupCoordinatorDelegate> delegate_;
    SetupHandler handler_;
    QPointer<CallHintInfoPopupViewController> root_;
    CallHintInfoPopupContentViewController* content_ = nullptr;
    bool closed_ = false;
};

}  // namespace orvo
