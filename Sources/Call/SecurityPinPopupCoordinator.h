// The two entry popups a conference bridge may ask for before it admits the
// call: a meeting PIN and a room number, each a string of ASCII digits that
// the owner sends as tones; or the call is ended from them.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

// Declares the PIN popup as a widget, a view model and a coordinator that joins them, along with
// the digit check that the room number popup shares. The widget calls the model through an
// abstract type, the model calls back through the view delegate, and the outcome leaves through
// the coordinator delegate. Ownership runs from the caller to the widget to the model; the
// pointers going the other way are raw or weak.
class QLabel;
class QPushButton;

namespace orvo {

class HVNFlatButton;
class HVNTextFieldView;

// Non-empty and ASCII digits only.
bool isDigitString(const QString& text);

// Receives the outcome of the popup. It is held weakly, so the implementer's lifetime is its own
// affair and calls stop once it is gone.
class SecurityPinPopupCoordinatorDelegate {
public:
    virtual ~SecurityPinPopupCoordinatorDelegate() = default;
    // The PIN is non-empty and ASCII digits only, and as a string it keeps leading zeros.
    virtual void securityPinDidEnter(const QString& pin) = 0;
    // Sent on the end call press; the popup does not hide itself.
    virtual void securityPinPopupDidClose() = 0;
};

class SecurityPinPopupViewDelegate {
public:
    virtual ~SecurityPinPopupViewDelegate() = default;
    // Receives the state after the flip: true means the PIN is readable, false that it is masked.
    virtual void toggleVisiblityButtonState(bool show) = 0;
    // nullopt clears the error.
    virtual void showValidationError(const std::optional<QString>& error) = 0;
};

// Despite the name, this is the interface of the view model itself, which the widget owns and
// calls.
class SecurityPinPopupViewModelDelegate {
public:
    virtual ~SecurityPinPopupViewModelDelegate() = default;
    virtual void didLoadView() = 0;
    virtual void didToggleVisiblityOfSecurityPin() = 0;
    virtual void didPressJoinWithPin(const QString& pin) = 0;
    virtual void didPressEndCall() = 0;
};

class SecurityPinPopupViewModel final : public SecurityPinPopupViewModelDelegate {
public:
    // Nothing to prepare, as the member initialisers already give the starting state.
    void didLoadView() override {}
    void didToggleVisiblityOfSecurityPin() override;
    void didPressJoinWithPin(const QString& pin) override;
    void didPressEndCall() override;

    bool isShowSecurityPin() const { return isShowSecurityPin_; }
    // Not owned. It must outlive the model or be reset to null, which the model checks for before
    // each use.
    void setViewDelegate(SecurityPinPopupViewDelegate* delegate) { viewDelegate_ = delegate; }
    void setCoordinatorDelegate(std::weak_ptr<SecurityPinPopupCoordinatorDelegate> delegate) {
        coordinatorDelegate_ = std::move(delegate);
    }

private:
    // Holds the state that the button and the field follow; false matches the masked field set up
    // by viewDidLoad().
    bool isShowSecurityPin_ = false;
    SecurityPinPopupViewDelegate* viewDelegate_ = nullptr;
    std::weak_ptr<SecurityPinPopupCoordinatorDelegate> coordinatorDelegate_;
};

class SecurityPinPopupViewController final : public QWidget, public SecurityPinPopupViewDelegate {
    Q_OBJECT

public:
    explicit SecurityPinPopupViewController(QWidget* parent = nullptr);

    void setViewModel(std::unique_ptr<SecurityPinPopupViewModelDelegate> viewModel);
    SecurityPinPopupViewModelDelegate* viewModel() const { return viewModel_.get(); }

    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* subtitleLabel() const { return subtitleLabel_; }
    HVNFlatButton* showHidePasswordButton() const { return showHidePasswordButton_; }
    HVNFlatButton* joinMeetingButton() const { return joinMeetingButton_; }
    QPushButton* hangupButton() const { return hangupButton_; }
    HVNTextFieldView* securityPinTextField() const { return securityPinTextField_; }

    void joinMeetingAction();
    void didPressEndCall();
    void showHidePasswordAction();

    void toggleVisiblityButtonState(bool show) override;
    void showValidationError(const std::optional<QString>& error) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void viewDidLoad();
    void wireField();

    // Null until setViewModel() is called with a model; the press handlers check for that.
    std::unique_ptr<SecurityPinPopupViewModelDelegate> viewModel_;
    // Children of this widget, deleted by Qt together with it.
    QLabel* titleLabel_ = nullptr;
    QLabel* subtitleLabel_ = nullptr;
    HVNFlatButton* showHidePasswordButton_ = nullptr;
    HVNFlatButton* joinMeetingButton_ = nullptr;
    QPushButton* hangupButton_ = nullptr;
    HVNTextFieldView* securityPinTextField_ = nullptr;
    QLabel* errorLabel_ = nullptr;
};

class SecurityPinPopupCoordinator final {
public:
    // Reaches the models built afterwards, so it is set before createRootViewController().
    void setDelegate(std::weak_ptr<SecurityPinPopupCoordinatorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // Gives a strong reference for the time of use, or null once the delegate is gone.
    std::shared_ptr<SecurityPinPopupCoordinatorDelegate> delegate() const {
        return delegate_.lock();
    }
    // A new controller and view model; the caller owns the controller
    // (a widget), which stays the root while it lives.
    SecurityPinPopupViewController* createRootViewController();
    SecurityPinPopupViewController* rootViewController() const { return root_; }

private:
    std::weak_ptr<SecurityPinPopupCoordinatorDelegate> delegate_;
    // Becomes null by itself when the owner deletes the widget.
    QPointer<SecurityPinPopupViewController> root_;
};

}  // namespace orvo
