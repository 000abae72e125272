// The in-call keypad: twelve round keys (0-9, "*", "#") and a close key in a
// transient popup; each press sends one tone number to the delegate at once.
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;

namespace orvo {

class HVNFlatButton;

// Tone numbers: 0-9 the digits, 10 "*", 11 "#".
inline constexpr int kKeypadAsteriskTag = 10;
inline constexpr int kKeypadHashTag = 11;
inline constexpr int kKeypadCloseTag = 12;
// Larger tags are ignored.
inline constexpr int kKeypadLargestTone = 15;

class KeypadCoordinatorDelegate {
public:
    virtual ~KeypadCoordinatorDelegate() = default;
    virtual void didSelectDTMFDigit(int digit) = 0;
    virtual void didHideKeypad() = 0;
};

class KeypadViewModelCoordinatorDelegate {
public:
    virtual ~KeypadViewModelCoordinatorDelegate() = default;
    virtual void didSelectDTMFDigit(int digit) = 0;
    virtual void didHideKeypad() = 0;
};

// The view's side of the view model: no methods.
class KeypadViewModelViewDelegate {
public:
    virtual ~KeypadViewModelViewDelegate() = default;
};

class KeypadViewModelType {
public:
    virtual ~KeypadViewModelType() = default;
    virtual void didLoadView() = 0;
    virtual void didPressButtonWithTag(int tag) = 0;
    virtual void didPressCloseButton() = 0;
    virtual KeypadViewModelViewDelegate* viewDelegate() const = 0;
    virtual void setViewDelegate(KeypadViewModelViewDelegate* delegate) = 0;
};

class KeypadViewModel final : public KeypadViewModelType {
public:
    void didLoadView() override {}
    void didPressButtonWithTag(int tag) override;
    void didPressCloseButton() override;
    KeypadViewModelViewDelegate* viewDelegate() const override { return viewDelegate_; }
    void setViewDelegate(KeypadViewModelViewDelegate* delegate) override {
        viewDelegate_ = delegate;
    }
    // Not owned; the owner outlives the view model.
    void setCoordinatorDelegate(KeypadViewModelCoordinatorDelegate* delegate) {
        coordinatorDelegate_ = delegate;
    }
    KeypadViewModelCoordinatorDelegate* coordinatorDelegate() const { return coordinatorDelegate_; }

private:
    KeypadViewModelViewDelegate* viewDelegate_ = nullptr;
    KeypadViewModelCoordinatorDelegate* coordinatorDelegate_ = nullptr;
};

class KeypadViewController final : public QWidget, public KeypadViewModelViewDelegate {
    Q_OBJECT

public:
    explicit KeypadViewController(QWidget* parent = nullptr);

    void setViewModel(std::unique_ptr<KeypadViewModelType> viewModel);
    KeypadViewModelType* viewModel() const { return viewModel_.get(); }
    // button0 ... button9, "*", "#", close; each button's tag is its index.
    HVNFlatButton* keyButton(int tag) const;
    QLabel* titleLabel() const { return titleLabel_; }
    int tagOf(const HVNFlatButton* button) const;

    void buttonAction(HVNFlatButton* sender);
    static void setButtonStyle(HVNFlatButton& button, int tag);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void viewDidLoad();

    std::unique_ptr<KeypadViewModelType> viewModel_;
    std::array<HVNFlatButton*, 13> keyButtons_{};
    QLabel* titleLabel_ = nullptr;
    bool loaded_ = false;
};

class KeypadCoordinator final : public QObject, public KeypadViewModelCoordinatorDelegate {
    Q_OBJECT

public:
    explicit KeypadCoordinator(QObject* parent = nullptr);
    ~KeypadCoordinator() override;

    void setDelegate(std::weak_ptr<KeypadCoordinatorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<KeypadCoordinatorDelegate> delegate() const { return delegate_.lock(); }

    // Below `rect` of `view`, above it without room below, within the view's
    // window (the popup is made on the first showing).
    void showRelativeToRect(const QRect& rect, QWidget* view);
    // Where a popup of `size` goes against `anchor` (global): centred below
    // it, else above it, kept within `window`, or `screen` when it does not
    // fit in the window.
    static QPoint popupPosition(const QRect& anchor, const QSize& size, const QRect& window,
                                const QRect& screen);
    void hide();
    bool isShown() const;
    // Toggles from the keypad button: hides a shown keypad, else shows it
    // under the whole of `anchor`.
    void toggle(QWidget* anchor);

    KeypadViewController* keypadController() const { return keypadController_; }
    QWidget* keypadPopover() const { return keypadPopover_; }

    void didSelectDTMFDigit(int digit) override;
    void didHideKeypad() override;
    bool popoverShouldClose() const { return true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createViewController();
    void createPopover();

    std::weak_ptr<KeypadCoordinatorDelegate> delegate_;
    // Owned: by the popup once it exists, else here.
    QPointer<KeypadViewController> keypadController_;
    QPointer<QWidget> keypadPopover_;
    QPointer<QWidget> anchor_;
    // While shown: the application's presses are watched.
    bool watchingClicks_ = false;
};

}  // namespace orvo
