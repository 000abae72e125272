// The room number popup: a number of up to 75 ASCII digits, blanks and "#"
// around it trimmed.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

// Declares the parts of the room number popup and the interfaces between them. The widget knows
// its model only through an abstract type, and the model knows the widget and the owner only as
// delegates. Presses travel from widget to model to coordinator delegate, while validation results
// come back from model to widget. The coordinator builds the pair and keeps a guarded pointer to
// the widget, whose caller owns it and, through it, the model.
class QLabel;
class QPushButton;

namespace orvo {

class HVNFlatButton;
class HVNTextFieldView;

// Compared with the trimmed text: 75 digits pass, 76 do not.
inline constexpr int kRoomNumberMaximumLength = 75;

class RoomNumberPopupCoordinatorDelegate {
public:
    virtual ~RoomNumberPopupCoordinatorDelegate() = default;
    // The number arrives trimmed, non-empty and checked, and stays a string, so leading zeros
    // survive: "007" arrives as "007".
    virtual void roomNumberDidEnter(const QString& roomNumber) = 0;
    // Reports the press on the end call button; the popup does not hide itself, so that is left to
    // the implementer.
    virtual void roomNumberPopupDidClose() = 0;
};

class RoomNumberPopupViewDelegate {
public:
    virtual ~RoomNumberPopupViewDelegate() = default;
    // nullopt or an empty string clears the message. The model calls this on each accept attempt,
    // before roomNumberDidEnter().
    virtual void showValidationError(const std::optional<QString>& error) = 0;
};

// The widget owns its model through this type, which is why the destructor is virtual.
class RoomNumberPopupViewModelType {
public:
    virtual ~RoomNumberPopupViewModelType() = default;
    virtual void didLoadView() = 0;
    virtual void didPressAcceptRoomNumber(const QString& text) = 0;
    virtual void didPressEndCall() = 0;
    virtual void setCoordinatorDelegate(std::weak_ptr<RoomNumberPopupCoordinatorDelegate> d) = 0;
};

class RoomNumberPopupViewModel final : public RoomNumberPopupViewModelType {
public:
    void didLoadView() override {}
    void didPressAcceptRoomNumber(const QString& text) override;
    void didPressEndCall() override;
    void setCoordinatorDelegate(std::weak_ptr<RoomNumberPopupCoordinatorDelegate> d) override {
        coordinatorDelegate_ = std::move(d);
    }
    // Not owned: the delegate must outlive the model or be replaced by null, with which results
    // are not shown.
    void setViewDelegate(RoomNumberPopupViewDelegate* delegate) { viewDelegate_ = delegate; }

    // Whitespace, line breaks and "#" off both ends.
    static QString trimmed(const QString& text);

private:
    RoomNumberPopupViewDelegate* viewDelegate_ = nullptr;
    std::weak_ptr<RoomNumberPopupCoordinatorDelegate> coordinatorDelegate_;
};

class RoomNumberPopupViewController final : public QWidget, public RoomNumberPopupViewDelegate {
    Q_OBJECT

public:
    explicit RoomNumberPopupViewController(QWidget* parent = nullptr);

    void setViewModel(std::unique_ptr<RoomNumberPopupViewModelType> viewModel);
    RoomNumberPopupViewModelType* viewModel() const { return viewModel_.get(); }

    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* subtitleLabel() const { return subtitleLabel_; }
    HVNFlatButton* joinMeetingButton() const { return joinMeetingButton_; }
    QPushButton* hangupButton() const { return hangupButton_; }
    HVNTextFieldView* roomNumberTextField() const { return roomNumberTextField_; }

    void onJoinMeeting();
    void onHangup();

    void showValidationError(const std::optional<QString>& error) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void viewDidLoad();

    // Null until setViewModel() is called with a model.
    std::unique_ptr<RoomNumberPopupViewModelType> viewModel_;
    // These widgets are children of this one, so Qt deletes them along with it.
    QLabel* titleLabel_ = nullptr;
    QLabel* subtitleLabel_ = nullptr;
    HVNFlatButton* joinMeetingButton_ = nullptr;
    QPushButton* hangupButton_ = nullptr;
    HVNTextFieldView* roomNumberTextField_ = nullptr;
    QLabel* errorLabel_ = nullptr;
};

class RoomNumberPopupCoordinator final {
public:
    // Also handed to the current root's view model.
    void setDelegate(std::weak_ptr<RoomNumberPopupCoordinatorDelegate> delegate);
    std::shared_ptr<RoomNumberPopupCoordinatorDelegate> delegate() const {
        return delegate_.lock();
    }
    // A new controller and view model; the caller owns the controller.
    RoomNumberPopupViewController* createRootViewController();
    // Null before the first createRootViewController() and again once the widget has been deleted.
    RoomNumberPopupViewController* rootViewController() const { return root_; }
    RoomNumberPopupViewController* roomNumberViewController() const { return root_; }

private:
    std::weak_ptr<RoomNumberPopupCoordinatorDelegate> delegate_;
    QPointer<RoomNumberPopupViewController> root_;
};

}  // namespace orvo
