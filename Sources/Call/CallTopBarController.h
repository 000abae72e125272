// The call window's top bar: network icon, settings, duration, recording
// group, room-lock badge, the video-layout and side-by-side stacks, switch
// screen and full screen. It styles its buttons once, forwards each press to
// its delegate as one message and exposes its parts; it decides nothing.
// GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QWidget;

namespace zvcontrols {
class ZVBevelButton;
}

namespace orvo {

class ColoredView;
class PulsarAnimationView;

class CallTopBarControllerDelegate {
public:
    virtual ~CallTopBarControllerDelegate() = default;
    virtual void didPressSettingsButton() = 0;
    virtual void didPressLayoutButtonWithTag(int tag) = 0;
    virtual void didPressSideBySideOnButton() = 0;
    virtual void didPressSideBySideOffButton() = 0;
    virtual void didPressSwitchScreenButton() = 0;
    virtual void didPressFullScreenButton() = 0;
};

class CallTopBarController final : public QObject {
    Q_OBJECT

public:
    static constexpr int kHeight = 72;
    // The layout buttons' tags (the call window's layout states).
    enum LayoutTag { Auto = 1, Single, TwoByTwo, OnePlusFive, OneWithThreeBelow, Grid };

    // Builds the bar's view (owned by `parent`, or by this object without one).
    explicit CallTopBarController(QWidget* parent = nullptr);
    ~CallTopBarController() override;

    void setDelegate(std::weak_ptr<CallTopBarControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::weak_ptr<CallTopBarControllerDelegate> delegate() const { return delegate_; }

    // Titles, title colours and the stacks' plates.
    void viewDidLoad();
    // The bar's least width: each control shown, icons without titles.
    int leastWidth() const;

    // Each layout-stack entry that is a button, in stack order (hidden too).
    void forAllVideoLayoutButtons(const std::function<void(QAbstractButton&)>& visit) const;
    // The named image; the icon repaints on a later turn.
    void setNetworkIndicatorIcon(const QString& imageName);
    QString networkIndicatorIconName() const { return networkIconName_; }
    // A rounded plate in the bar's title colour behind the stack's entries.
    ColoredView* addBackgroundToStackView(QWidget* stack);

    // Exit-full-screen look while on, full-screen look while off.
    void setFullscreenButtonOn(bool on);
    // The layout button of the tag on, the others off.
    void setLayoutState(int tag);
    // The on button on and the off button off, or the reverse.
    void setSideBySideOn(bool on);

    QWidget* view() const { return view_; }
    QLabel* imageViewNetworkIndicator() const { return networkIcon_; }
    zvcontrols::ZVBevelButton* settingsButton() const { return settings_; }
    zvcontrols::ZVBevelButton* switchScreenButton() const { return switchScreen_; }
    zvcontrols::ZVBevelButton* sideBySideOnButton() const { return sideBySideOn_; }
    zvcontrols::ZVBevelButton* sideBySideOffButton() const { return sideBySideOff_; }
    zvcontrols::ZVBevelButton* fullScreenButton() const { return fullScreen_; }
    zvcontrols::ZVBevelButton* lockRoomButton() const { return lockRoom_; }
    QLabel* durationLabel() const { return duration_; }
    // Centres the duration label while on (the loading mode).
    bool isDurationLabelCentered() const { return durationCentered_; }
    void setDurationLabelCentered(bool centered);
    QWidget* layoutButtonsStackView() const { return layoutStack_; }
    QHBoxLayout* layoutButtonsStack() const { return layoutRow_; }
    QWidget* sideBySideButtonsStackView() const { return sideBySideStack_; }
    QWidget* allLayoutButtonStackView() const { return allLayouts_; }
    QWidget* recordingView() const { return recordingView_; }
    PulsarAnimationView* recordingIndicator() const { return recordingIndicator_; }
    QLabel* recordingLabel() const { return recordingLabel_; }
    QLabel* pauseIndicatorView() const { return pauseIndicator_; }

protected:
    // The bar's width or contents changed: titles shown or hidden.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    zvcontrols::ZVBevelButton* addButton(QHBoxLayout& row, const QString& accessibleName,
                                         void (CallTopBarControllerDelegate::*message)());
    void forward(const std::function<void(CallTopBarControllerDelegate&)>& send) const;

    std::weak_ptr<CallTopBarControllerDelegate> delegate_;
    QPointer<QWidget> view_;
    bool ownsView_ = false;
    QLabel* networkIcon_ = nullptr;
    QString networkIconName_;
    zvcontrols::ZVBevelButton* settings_ = nullptr;
    zvcontrols::ZVBevelButton* switchScreen_ = nullptr;
    zvcontrols::ZVBevelButton* sideBySideOn_ = nullptr;
    zvcontrols::ZVBevelButton* sideBySideOff_ = nullptr;
    zvcontrols::ZVBevelButton* fullScreen_ = nullptr;
    zvcontrols::ZVBevelButton* lockRoom_ = nullptr;
    QLabel* duration_ = nullptr;
    bool durationCentered_ = false;
    QWidget* layoutStack_ = nullptr;
    QHBoxLayout* layoutRow_ = nullptr;
    QWidget* sideBySideStack_ = nullptr;
    QWidget* allLayouts_ = nullptr;
    QWidget* recordingView_ = nullptr;
    PulsarAnimationView* recordingIndicator_ = nullptr;
    QLabel* recordingLabel_ = nullptr;
    QLabel* pauseIndicator_ = nullptr;
    QHBoxLayout* row_ = nullptr;
};

// A bar button's on/off look as the call window sets it: checked is on.
void setBarButtonState(zvcontrols::ZVBevelButton& button, bool on);
// The title through the standard bevel styling; the accessible name follows.
void setBarButtonTitle(zvcontrols::ZVBevelButton& button, const QString& title);

// The images named (normal, and shown while on) drawn 20 x 20 on the button;
// the names stay readable as its "image" and "alternateImage" properties.
void setBarButtonImages(zvcontrols::ZVBevelButton& button, const QString& image,
                        const QString& alternateImage);

// An icon of the desktop's icon theme (the first of `themeNames` it has),
// else the application's artwork `fallback`.
struct BarIcon {
    QStringList themeNames;
    QString fallback;
};
// A bar button with its icon above its title: 20 x 20 in the bar's title
// colour, white under the pointer, and `whileOn` (when given) while it is
// on. The title is cut with "..." where the button is narrower than it.
void setBarButtonIcon(zvcontrols::ZVBevelButton& button, const BarIcon& icon,
                      const std::optional<BarIcon>& whileOn = std::nullopt);

// A bar button's width with its icon alone.
inline constexpr int kBarIconButtonWidth = 32;
// Where the row's width lets each of its titled bar buttons keep its title
// whole or its first four letters before "...", they show their titles
// under their icons; otherwise their icons alone (the titles stay their
// tool tips and what screen readers read).
void fitBarTitles(QHBoxLayout& row);
// The row's least width: its controls with their icons alone.
int barLeastWidth(const QHBoxLayout& row);

}  // namespace orvo
