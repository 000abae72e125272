/*
 * Builds a ringing-call prompt that holds both layouts at once and shows the one picked at
 * construction. The private constructor sets the palette, builds the two widget trees and then has
 * viewDidLoad() fill in texts, colours and connections; that order matters, since the last step
 * dereferences what both builders create. The buttons of either layout lead to the same action
 * methods, which pass a result or a request to a weakly held delegate. The prompt neither closes
 * itself nor makes a window full screen: it leaves both to the delegate, and its full-screen
 * button follows willEnterFullScreen() and willExitFullScreen().
 */
#include "Call/HVNIncomingCallViewController.h"

#include <ZVControls/ZVBevelButton.h>
#include <ZVControls/ZVColoredView.h>
#include <QApplication>
#include <QBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/ColoredView.h"
#include "UIControls/PlatformHelpers.h"
#include "UIControls/Utilities.h"

namespace orvo {

using zvcontrols::ZVBevelButton;

namespace {

// Starts from the label's own palette so its other roles stay as they were. setColor() without a
// colour group covers active, inactive and disabled alike, so the text keeps its colour when the
// window loses focus.
void setTextColor(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

// Plain: the caller's name is the far end's text.
QLabel* centredLabel(QWidget* parent, const QColor& color) {
    auto* label = new QLabel(parent);
    // QLabel's default format guesses from the content, so a name with angle brackets in it could
    // be taken for rich text and shown altered.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    // A long name breaks over several lines instead of demanding its full width.
    label->setWordWrap(true);
    setTextColor(*label, color);
    return label;
}

// A title in `normal`, `hover` under the pointer, highlighted even when on.
void styleButton(ZVBevelButton& button, const QString& title, const QColor& normal,
                 const QColor& hover) {
    // With no image the bevel cell draws no title either.
    button.setImagePosition(zvcontrols::ImagePosition::ImageLeft);
    // These are starting colours: for an audio-only call viewDidLoad() replaces them on the video
    // buttons, which has to happen after this.
    button.setTitleColor(normal);
    button.setHoverTitleColor(hover);
    button.setIsHoverTitleHighlightEnabled(true);
    button.setTitle(title);
    button.setAccessibleName(title);
}

// A name that yields no icon gives a null QImage. The picture may come back smaller than 16 by 16,
// as QIcon need not scale a small source up.
QImage imageNamed(const QString& name) {
    const QIcon icon = hvnImageNamed(name);
    return icon.isNull() ? QImage() : icon.pixmap(QSize(16, 16)).toImage();
}

// The title line's colour: the palette's grey text reads at only 3.8:1 on
// the prompt's dark background, this one at 5.8:1.
QColor titleLineColor() {
    return labelDarkTextColor();
}

}  // namespace

// The SIP identifier is left empty here, so sipID() is of use in the switch layout only.
HVNIncomingCallViewController::HVNIncomingCallViewController(const QString& name,
                                                             bool isAudioOnlyCall, QWidget* parent)
    : HVNIncomingCallViewController(name, QString(), isAudioOnlyCall, kIncomingCallNormalLayout,
                                    parent) {}

// The constructor that takes a layout is private, so this is how the switch layout is made. Qt
// deletes the returned object with `parent`; with a null parent the caller owns it.
HVNIncomingCallViewController* HVNIncomingCallViewController::createForSwitch(const QString& name,
                                                                              const QString& sipID,
                                                                              bool isAudioOnlyCall,
                                                                              QWidget* parent) {
    return new HVNIncomingCallViewController(name, sipID, isAudioOnlyCall,
                                             kIncomingCallSwitchLayout, parent);
}

HVNIncomingCallViewController::HVNIncomingCallViewController(const QString& name,
                                                             const QString& sipID,
                                                             bool isAudioOnlyCall,
                                                             unsigned layoutType, QWidget* parent)
    : QWidget(parent),
      name_(name),
      sipID_(sipID),
      audioOnly_(isAudioOnlyCall),
      layoutType_(layoutType) {
    // Its own palette, never a parent's, so text and background always pair.
    QPalette look = QApplication::palette();
    // Child widgets inherit these roles; centredLabel() then overrides WindowText on its own
    // labels.
    look.setColor(QPalette::Window, darkBackgroundColor());
    look.setColor(QPalette::WindowText, Qt::white);
    look.setColor(QPalette::ButtonText, labelDarkTextColor());
    setPalette(look);
    // A plain child widget does not paint its Window colour by itself, and light text could then
    // land on whatever lies behind.
    setAutoFillBackground(true);
    // Both trees are built whichever layout is asked for, so the widget pointers of the hidden
    // layout are valid too and the later code needs no null checks.
    buildNormal();
    buildSwitch();
    viewDidLoad();
}

void HVNIncomingCallViewController::buildNormal() {
    normalIncomingView_ = new ColoredView(this);
    auto* column = new QVBoxLayout(normalIncomingView_);
    auto* top = new QHBoxLayout;
    settingsButton_ = new ZVBevelButton(normalIncomingView_);
    fullScreenButton_ = new ZVBevelButton(normalIncomingView_);
    // Checked stands for full screen; fullScreenButtonAction() and updateFullscreenButtonState()
    // both rely on that.
    fullScreenButton_->setCheckable(true);
    top->addWidget(settingsButton_);
    top->addStretch();
    top->addWidget(fullScreenButton_);
    column->addLayout(top);
    // This stretch and the one at the end of the column share the spare height equally, which
    // centres title, name and answer buttons below the top row.
    column->addStretch();
    titleLabel_ = centredLabel(normalIncomingView_, titleLineColor());
    nameLabel_ = centredLabel(normalIncomingView_, Qt::white);
    QFont large = nameLabel_->font();
    // Relative to the inherited size: a 10 point font becomes 16 point.
    large.setPointSizeF(large.pointSizeF() * 1.6);
    nameLabel_->setFont(large);
    durationLabel_ = new QLabel(normalIncomingView_);
    durationLabel_->hide();
    column->addWidget(titleLabel_);
    column->addWidget(nameLabel_);
    auto* buttons = new QHBoxLayout;
    videoButton_ = new ZVBevelButton(normalIncomingView_);
    audioButton_ = new ZVBevelButton(normalIncomingView_);
    cancelButton_ = new ZVBevelButton(normalIncomingView_);
    buttons->addStretch();
    for (ZVBevelButton* b : {videoButton_, audioButton_, cancelButton_}) {
        b->setMinimumHeight(32);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    column->addLayout(buttons);
    column->addStretch();
    // Settings and full screen were created first and would get the focus first. The chain makes
    // it video, audio, decline, settings, full screen; each call builds on the one before, so keep
    // them in sequence.
    setTabOrder(videoButton_, audioButton_);
    setTabOrder(audioButton_, cancelButton_);
    setTabOrder(cancelButton_, settingsButton_);
    setTabOrder(settingsButton_, fullScreenButton_);
}

void HVNIncomingCallViewController::buildSwitch() {
    switchIncomingView_ = new zvcontrols::ZVColoredView(this);
    switchIncomingView_->setBackColor(darkBackgroundColor());
    auto* column = new QVBoxLayout(switchIncomingView_);
    switchInfoBackgroundView_ = new ColoredView(switchIncomingView_);
    switchInfoBackgroundView_->setBackgroundColor(
        lightenColorByValue(darkBackgroundColor(), 0.04f));
    switchInfoBackgroundView_->setCornerRadius(8);
    auto* info = new QVBoxLayout(switchInfoBackgroundView_);
    // Despite the member names, this label gets the "Incoming call" line and
    // switchIdentifierLabel_ the caller's name.
    switchNameLabel_ = centredLabel(switchInfoBackgroundView_, titleLineColor());
    switchIdentifierLabel_ = centredLabel(switchInfoBackgroundView_, Qt::white);
    switchInfoLabel_ = centredLabel(switchInfoBackgroundView_, titleLineColor());
    info->addWidget(switchNameLabel_);
    info->addWidget(switchIdentifierLabel_);
    info->addWidget(switchInfoLabel_);
    // Stretch 1 gives the panel the spare height, so the buttons stay at the bottom.
    column->addWidget(switchInfoBackgroundView_, 1);
    auto* buttons = new QHBoxLayout;
    switchVideoButton_ = new ZVBevelButton(switchIncomingView_);
    switchAudioButton_ = new ZVBevelButton(switchIncomingView_);
    switchCancelButton_ = new ZVBevelButton(switchIncomingView_);
    for (ZVBevelButton* b : {switchVideoButton_, switchAudioButton_, switchCancelButton_}) {
        b->setMinimumHeight(32);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    setTabOrder(switchVideoButton_, switchAudioButton_);
    setTabOrder(switchAudioButton_, switchCancelButton_);
}

// Must run once only: a second run would connect every button again and report each click twice.
// The texts are looked up here and not refreshed, except those of the full-screen button, which
// are fetched anew at each state change.
void HVNIncomingCallViewController::viewDidLoad() {
    const bool isSwitch = isSwitchLayout();
    switchIncomingView_->setVisible(isSwitch);
    normalIncomingView_->setVisible(!isSwitch);
    // The top corners (the view's y grows downwards).
    switchInfoBackgroundView_->setCornersMask(ColoredView::MinXMinY | ColoredView::MaxXMinY);
    normalIncomingView_->setBackgroundColor(darkBackgroundColor());
    //% "Incoming call"
    const QString incoming = qtTrId("IncomingCallLabel_Text");
    titleLabel_->setText(incoming);
    //% "Answer with Video"
    const QString video = qtTrId("IncomingVideoCallButton_ToolTip");
    //% "Answer Audio Only"
    const QString audio = qtTrId("IncomingAudioCallButton_ToolTip");
    //% "Decline"
    const QString cancel = qtTrId("IncomingCancelButton_ToolTip");
    const QColor title = labelDarkTextColor();
    styleButton(*videoButton_, video, title, Qt::white);
    styleButton(*audioButton_, audio, title, Qt::white);
    styleButton(*cancelButton_, cancel, title, Qt::white);
    // White under the pointer here too: a dark grey would not read on the
    // dark background.
    styleButton(*switchVideoButton_, video, title, Qt::white);
    styleButton(*switchAudioButton_, audio, title, Qt::white);
    styleButton(*switchCancelButton_, cancel, title, Qt::white);
    nameLabel_->setText(name_.isNull() ? QStringLiteral("") : name_);
    for (ZVBevelButton* b : {videoButton_, switchVideoButton_}) {
        // Applied to the video buttons of both layouts, and after styleButton(), which would set
        // the full title colour again.
        b->setEnabled(!audioOnly_);
        if (audioOnly_) {
            // The bevel title does not dim itself.
            QColor dim = title;
            dim.setAlphaF(0.35f);
            // The same colour serves for normal and hover, so the disabled button does not light
            // up under the pointer.
            b->updateTitleNormalColor(dim, dim);
        }
    }
    switchNameLabel_->setText(incoming);
    switchIdentifierLabel_->setText(name_.isNull() ? QStringLiteral("") : name_);
    //% "When you answer the incoming call, the current call will be ended."
    switchInfoLabel_->setText(
        qtTrId("When you answer the incoming call current will be terminated automatically"));
    fullScreenButton_->setChecked(false);
    //% "Settings"
    styleButton(*settingsButton_, qtTrId("SettingsButton_ToolTip"), title, Qt::white);
    // The full-screen button does not go through styleButton(); this call gives it its image,
    // colours, title and accessible name.
    updateFullscreenButtonState(false);

    // With `this` as the context the connections end with the prompt. Both layouts share the
    // handlers, so a delegate that needs to tell them apart has to ask isSwitchLayout().
    connect(videoButton_, &ZVBevelButton::clicked, this, [this] { videoAction(); });
    connect(audioButton_, &ZVBevelButton::clicked, this, [this] { audioAction(); });
    connect(cancelButton_, &ZVBevelButton::clicked, this, [this] { cancelAction(); });
    connect(switchVideoButton_, &ZVBevelButton::clicked, this, [this] { videoAction(); });
    connect(switchAudioButton_, &ZVBevelButton::clicked, this, [this] { audioAction(); });
    connect(switchCancelButton_, &ZVBevelButton::clicked, this, [this] { cancelAction(); });
    connect(settingsButton_, &ZVBevelButton::clicked, this, [this] { settingsButtonAction(); });
    connect(fullScreenButton_, &ZVBevelButton::clicked, this, [this] { fullScreenButtonAction(); });
}

// The two views lie on top of each other without a layout, so they get their size here, the hidden
// one included. For the same reason their size hints do not reach the prompt, and whoever places
// it must give it a size.
void HVNIncomingCallViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    normalIncomingView_->setGeometry(rect());
    switchIncomingView_->setGeometry(rect());
}

// The choice depends on layoutType_, which is set at construction and not changed, so the returned
// pointer stays the right one for the prompt's lifetime.
ZVBevelButton* HVNIncomingCallViewController::acceptVideoButton() const {
    return isSwitchLayout() ? switchVideoButton_ : videoButton_;
}

ZVBevelButton* HVNIncomingCallViewController::acceptAudioButton() const {
    return isSwitchLayout() ? switchAudioButton_ : audioButton_;
}

ZVBevelButton* HVNIncomingCallViewController::declineButton() const {
    return isSwitchLayout() ? switchCancelButton_ : cancelButton_;
}

// In the switch layout the caller's name sits in the identifier label; switchNameLabel_ holds the
// title line.
QLabel* HVNIncomingCallViewController::nameLabel() const {
    return isSwitchLayout() ? switchIdentifierLabel_ : nameLabel_;
}

void HVNIncomingCallViewController::cancelAction() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QString());
    end(kIncomingCallDecline);
}

// Reports the video answer whatever audioOnly_ says; for an audio-only call it is the disabled
// buttons that keep clicks from getting here.
void HVNIncomingCallViewController::videoAction() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QString());
    end(kIncomingCallAnswerVideo);
}

void HVNIncomingCallViewController::audioAction() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QString());
    end(kIncomingCallAnswerAudioOnly);
}

// Expects the click to have toggled the button already. In a normal window the click checks it,
// the flip below unchecks it again, and it becomes checked once willEnterFullScreen() is called.
// If the delegate does not change the window, the button still shows the true state.
void HVNIncomingCallViewController::fullScreenButtonAction() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QString());
    // The button shows the window's state, which the delegate changes.
    fullScreenButton_->setChecked(!fullScreenButton_->isChecked());
    // The locked pointer keeps the delegate alive until the call returns.
    if (const auto d = delegate()) {
        d->didPressFullScreenButton();
    }
}

void HVNIncomingCallViewController::settingsButtonAction() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QString());
    if (const auto d = delegate()) {
        d->didPressSettingsButton();
    }
}

// Without a living delegate the click has no effect. The prompt stays up and enabled after
// reporting, so it is for the delegate to take it away.
void HVNIncomingCallViewController::end(int result) {
    if (const auto d = delegate()) {
        d->incomingCallViewControllerDidEndWithResult(*this, result);
    }
}

// Together with willExitFullScreen() this is what moves the button to a new state; the click
// handler alone does not.
void HVNIncomingCallViewController::willEnterFullScreen() {
    ORVO_DCHECK_GUI_THREAD();
    updateFullscreenButtonState(true);
}

void HVNIncomingCallViewController::willExitFullScreen() {
    ORVO_DCHECK_GUI_THREAD();
    updateFullscreenButtonState(false);
}

// Sets every part of the button outright instead of toggling, so repeated calls with the same
// value end in the same state.
void HVNIncomingCallViewController::updateFullscreenButtonState(bool fullScreen) {
    //% "Exit Full Screen"
    const QString exitText = qtTrId("ExitFullScreenToggleButton_ActiveText");
    //% "Full Screen"
    const QString enterText = qtTrId("FullScreenButton_Label_Text");
    //% "Show the window full screen"
    const QString enterTip = qtTrId("FullScreenButton_ToolTip");
    fullScreenButton_->setChecked(fullScreen);
    // Stored as well as used, so that fullScreenImageName() can tell which picture is shown.
    fullScreenImageName_ = fullScreen ? QStringLiteral("btn_ExitFullScreen_Normal")
                                      : QStringLiteral("btn_FullScreen_Normal");
    fullScreenButton_->setImage(imageNamed(fullScreenImageName_));
    fullScreenButton_->setImagePosition(zvcontrols::ImagePosition::ImageLeft);
    fullScreenButton_->updateTitleNormalColor(labelDarkTextColor(), Qt::white);
    fullScreenButton_->setIsHoverTitleHighlightEnabled(true);
    fullScreenButton_->setTitle(fullScreen ? exitText : enterText);
    // In full screen the title, tooltip and accessible name are the same text; otherwise the
    // tooltip is a longer sentence than the title.
    fullScreenButton_->setToolTip(fullScreen ? exitText : enterTip);
    fullScreenButton_->setAccessibleName(fullScreen ? exitText : enterText);
}

}  // namespace orvo
