/*
 * Builds the share panel's window on first use and keeps its buttons, size and stacking level in
 * step with the call. Nearly everything reaches the widgets through ui(), which calls panel(), so
 * even a getter can trigger the load. The load wires the buttons, sets their starting states,
 * places the window, then tells the view model and applies the level. Clicks go to the view model
 * through forward, apart from more and less, which only resize the panel. On X11 the level is a
 * window manager state, written again whenever the window comes back on screen.
 */
#include "ScreenSharing/SharePanelWindowController.h"

#include "ui_SharePanelWindowController.h"

#include <QGuiApplication>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QWindow>

#include <algorithm>

#include <zor/medialib/X11Connection.h>

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/ColoredView.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"
#include "ZVControls/ZVBevelButton.h"
#include "ZVControls/ZVClickablePanel.h"

namespace orvo {

namespace {

constexpr int kInfo = 6;
// The EWMH state that asks the window manager to keep a window above others.
constexpr const char* kAboveState = "_NET_WM_STATE_ABOVE";
// The width is also the floor in fitTitles, and the height is reused for the less button.
constexpr QSize kButtonMinimum(64, 44);
constexpr int kScreenMargin = 20;
// Added once to a title's measured width, so it covers both sides together.
constexpr int kTitlePadding = 16;

void setState(zvcontrols::ZVBevelButton* button, bool on) {
    button->setChecked(on);
}

bool isOn(const zvcontrols::ZVBevelButton* button) {
    // The button's check is the only record of the on state. A click flips it before the slot
    // runs, so after a press this gives the flipped value until a setter writes the call's own.
    return button->isChecked();
}

// Wide enough for each of its titles: the panel keeps its width when one
// replaces another.
void fitTitles(zvcontrols::ZVBevelButton* button, const QStringList& titles) {
    int width = kButtonMinimum.width();
    for (const QString& title : titles) {
        // A title 40 pixels wide needs 56 and stays at the floor of 64; one of 70 widens the
        // button to 86.
        width = std::max(width, button->fontMetrics().horizontalAdvance(title) + kTitlePadding);
    }
    button->setFixedWidth(width);
}

// The on/off buttons' titles by their state.
QString audioInputTitle(bool on) {
    // The title names what a press will do, not the present state: with the input on, the button
    // offers to mute. The other on/off titles below follow the same rule.
    if (on) {
        //% "Mute"
        return qtTrId("MuteToggleButton_ToolTip");
    }
    //% "Unmute"
    return qtTrId("UnmuteToggleButton_ActiveText");
}

QString audioOutputTitle(bool on) {
    if (on) {
        //% "Speaker Off"
        return qtTrId("SpeakerOffToggleButton_ToolTip");
    }
    //% "Speaker On"
    return qtTrId("SpeakerOnToggleButton_ActiveText");
}

QString videoTitle(bool on) {
    if (on) {
        //% "Stop Video"
        return qtTrId("StopVideoToggleButton_ToolTip");
    }
    //% "Start Video"
    return qtTrId("StartVideoToggleButton_ActiveText");
}

QString recordingTitle(bool on) {
    if (on) {
        //% "Stop Recording"
        return qtTrId("RecordingStartedToggleButton_ToolTip");
    }
    //% "Recording"
    return qtTrId("RecordingStartToggleButton_ToolTip");
}

void setToggleTitle(zvcontrols::ZVBevelButton* button, bool on, const QString& title) {
    setState(button, on);
    StyleUtils::updateTitleForBevelButton(*button, title);
}

}  // namespace

SharePanelWindowController::SharePanelWindowController() = default;

SharePanelWindowController::~SharePanelWindowController() {
    // Tests window_ rather than calling panel(), which would build a window just to close it.
    if (window_) {
        window_->hide();
        window_->close();
    }
    ORVO_APP_LOG(kInfo, QStringLiteral("SHARE PANEL DEALLOC"));
}

zvcontrols::ZVClickablePanel* SharePanelWindowController::panel() {
    ORVO_DCHECK_GUI_THREAD();
    if (!window_) {
        // window_ and ui_ must both be set before windowDidLoad runs. It calls setters that come
        // back through ui() and panel(), and these return at once only because window_ is no
        // longer null.
        window_ = std::make_unique<zvcontrols::ZVClickablePanel>(
            QRect(), Qt::Tool | Qt::FramelessWindowHint, nullptr);
        ui_ = std::make_unique<Ui::SharePanelWindowController>();
        ui_->setupUi(window_.get());
        windowDidLoad();
    }
    return window_.get();
}

QWidget* SharePanelWindowController::window() {
    return panel();
}

const Ui::SharePanelWindowController& SharePanelWindowController::ui() const {
    // The const state getters also come through here, so the cast lets them load the window on
    // first use. After panel() returns, ui_ is set.
    const_cast<SharePanelWindowController*>(this)->panel();
    return *ui_;
}

// The outlets are children in the window's widget tree, so their pointers last only as long as the
// window this controller owns.
ColoredView* SharePanelWindowController::backgroundView() {
    return ui().backgroundView;
}
ColoredView* SharePanelWindowController::leftEarView() {
    return ui().leftEarView;
}
ColoredView* SharePanelWindowController::rightEarView() {
    return ui().rightEarView;
}
zvcontrols::ZVBevelButton* SharePanelWindowController::videoButton() {
    return ui().videoButton;
}
zvcontrols::ZVBevelButton* SharePanelWindowController::audioInputButton() {
    return ui().audioInputButton;
}
zvcontrols::ZVBevelButton* SharePanelWindowController::audioOutputButton() {
    return ui().audioOutputButton;
}
zvcontrols::ZVBevelButton* SharePanelWindowController::shareScreenButton() {
    return ui().shareScreenButton;
}
zvcontrols::ZVBevelButton* SharePanelWindowController::annotationButton() {
    return ui().annotationButton;
}
zvcontrols::ZVBevelButton* SharePanelWindowController::moreButton() {
    return ui().moreButton;
}
zvcontrols::ZVBevelButton* SharePanelWindowController::recordingButton() {
    return ui().recordingButton;
}
zvcontrols::ZVBevelButton* SharePanelWindowController::playPauseButton() {
    return ui().playPauseButton;
}
zvcontrols::ZVBevelButton* SharePanelWindowController::endCallButton() {
    return ui().endCallButton;
}
zvcontrols::ZVBevelButton* SharePanelWindowController::participantsButton() {
    return ui().participantsButton;
}
zvcontrols::ZVBevelButton* SharePanelWindowController::keypadButton() {
    return ui().keypadButton;
}
zvcontrols::ZVBevelButton* SharePanelWindowController::PIPButton() {
    return ui().PIPButton;
}
QPushButton* SharePanelWindowController::lessButton() {
    return ui().lessButton;
}
QWidget* SharePanelWindowController::mainButtonsContainer() {
    return ui().mainButtonsContainer;
}
QWidget* SharePanelWindowController::hangupButtonsContainer() {
    return ui().hangupButtonsContainer;
}
QWidget* SharePanelWindowController::moreButtonsContainerView() {
    return ui().moreButtonsContainerView;
}

void SharePanelWindowController::windowDidLoad() {
    // Uses ui_ directly, as panel() has just filled it. The fixed titles come first because the
    // width pass further down measures each button's text.
    const Ui::SharePanelWindowController& u = *ui_;
    //% "Stop sharing"
    u.shareScreenButton->setTitle(qtTrId("ShareButton_StopShare_Text"));
    //% "Annotate"
    u.annotationButton->setTitle(qtTrId("Annotations_Annotation"));
    //% "More"
    u.moreButton->setTitle(qtTrId("Share_More"));
    //% "End Call"
    u.endCallButton->setTitle(qtTrId("EndCallButton_ToolTip"));
    //% "Participants"
    u.participantsButton->setTitle(qtTrId("ParticipantsPanelCaption_Text"));
    //% "Keypad"
    u.keypadButton->setTitle(qtTrId("KeypadButton_Label_Text"));
    //% "Self View"
    u.PIPButton->setTitle(qtTrId("SelfViewToggleButton_ToolTip"));
    u.lessButton->setText(QStringLiteral("<"));
    u.lessButton->setFlat(true);

    // Not opaque, no background of its own: the body and the ears paint it.
    window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setAutoFillBackground(false);
    window_->setDragMode(2);
    // Shown over the shared content without taking its keyboard focus.
    window_->setAttribute(Qt::WA_ShowWithoutActivating);

    const QColor body = QColor::fromRgb(kBodyColor);
    u.backgroundView->setBackgroundColor(body);
    u.backgroundView->setCornerRadius(kCornerRadius);
    u.leftEarView->setBackgroundColor(body);
    u.leftEarView->setCornerRadius(kCornerRadius);
    // Each ear rounds only its outer corners, the left ear those at the smaller x and the right
    // ear those at the larger, leaving the inner edges square.
    u.leftEarView->setCornersMask(ColoredView::MinXMinY | ColoredView::MinXMaxY);
    u.rightEarView->setBackgroundColor(body);
    u.rightEarView->setCornerRadius(kCornerRadius);
    u.rightEarView->setCornersMask(ColoredView::MaxXMinY | ColoredView::MaxXMaxY);

    // One row for each bevel button. A checkable one can hold an on state, which Qt flips on a
    // click before it emits clicked; on the others Qt ignores setChecked. The flag therefore has
    // to be set before the starting states further down.
    const struct {
        zvcontrols::ZVBevelButton* button;
        void (SharePanelWindowController::*action)();
        bool checkable;
    } buttons[] = {
        {u.videoButton, &SharePanelWindowController::videoButtonAction, true},
        {u.audioInputButton, &SharePanelWindowController::audioInputButtonAction, true},
        {u.audioOutputButton, &SharePanelWindowController::audioOutputButtonAction, true},
        {u.shareScreenButton, &SharePanelWindowController::shareScreenButtonAction, false},
        {u.annotationButton, &SharePanelWindowController::annotationButtonAction, false},
        {u.recordingButton, &SharePanelWindowController::recordingButtonAction, true},
        {u.playPauseButton, &SharePanelWindowController::playPauseButtonAction, true},
        {u.endCallButton, &SharePanelWindowController::endMeetingButtonAction, false},
        {u.PIPButton, &SharePanelWindowController::PIPButtonAction, true},
        {u.participantsButton, &SharePanelWindowController::participantsButtonAction, true},
        {u.keypadButton, &SharePanelWindowController::keypadButtonAction, true},
        {u.moreButton, &SharePanelWindowController::moreButtonAction, false},
    };
    for (const auto& b : buttons) {
        b.button->setCheckable(b.checkable);
        // Without focus, a click on the panel does not move the keyboard focus to the button.
        b.button->setFocusPolicy(Qt::NoFocus);
        // The title centred (no image).
        b.button->setImagePosition(zvcontrols::ImagePosition::ImageAbove);
        b.button->setMinimumSize(kButtonMinimum);
        connect(b.button, &QAbstractButton::clicked, this, b.action);
        if (b.button != u.playPauseButton) {
            b.button->updateTitleNormalColor(labelDarkTextColor(), Qt::white);
            b.button->setIsHoverTitleHighlightEnabled(true);
        }
    }
    // Lifts the 64-pixel minimum set in the loop: this button is 0 wide when hidden and
    // kPlayPauseWidth, 60, when shown.
    u.playPauseButton->setMinimumWidth(0);
    // A plain QPushButton, so it cannot be in the table above and gets its height, focus policy
    // and slot by hand.
    u.lessButton->setMinimumHeight(kButtonMinimum.height());
    u.lessButton->setFocusPolicy(Qt::NoFocus);
    connect(u.lessButton, &QAbstractButton::clicked, this,
            &SharePanelWindowController::lessButtonAction);
    // The pause button's colours: its title as the others' at load.
    u.playPauseButton->updateTitleNormalColor(labelDarkTextColor(), Qt::white);

    for (zvcontrols::ZVBevelButton* b :
         {u.shareScreenButton, u.annotationButton, u.moreButton, u.endCallButton,
          u.participantsButton, u.keypadButton, u.PIPButton}) {
        fitTitles(b, {b->text()});
    }
    // Both titles of a toggle are measured now, so a change of state later swaps the text without
    // moving the neighbouring buttons.
    fitTitles(u.audioInputButton, {audioInputTitle(true), audioInputTitle(false)});
    fitTitles(u.audioOutputButton, {audioOutputTitle(true), audioOutputTitle(false)});
    fitTitles(u.videoButton, {videoTitle(true), videoTitle(false)});
    fitTitles(u.recordingButton, {recordingTitle(true), recordingTitle(false)});
    // Titled until the call sets the states.
    setIsAudioInputOn(false);
    setIsAudioOutputOn(false);
    setIsVideoOn(false);
    setIsRecordingOn(false);
    setPlayPauseOn(true);

    u.moreButtonsContainerView->hide();
    u.hangupButtonsContainer->hide();
    u.rightEarView->hide();
    // Matches playPauseShown_ and playPauseWidth_, still false and 0. showPauseButton skips a
    // request equal to that flag, so the widget has to start out hidden.
    u.playPauseButton->setFixedWidth(0);
    u.playPauseButton->hide();
    // Also gives the window its collapsed size, which the centring below needs.
    expandSharePanel(false);
    // At the top of the main screen, in the middle, until the user drags it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The available area leaves out docks and task bars where the desktop reports them. With
        // an area 1920 wide starting at 0, the centre is 959, so a panel 600 wide goes to x 659,
        // 20 below the area's top.
        const QRect area = screen->availableGeometry();
        window_->move(area.center().x() - window_->width() / 2, area.top() + kScreenMargin);
    }
    // Comes after the starting states, so what the view model sets from didLoadView is not
    // overwritten by them. This is the only place that calls it: a view model set after the load
    // is not told.
    if (viewModel_) {
        viewModel_->didLoadView();
    }
    // With no window followed the number is 0, which floats the panel.
    followWindow(followingWinNumber_);
}

bool SharePanelWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Compares with the current native window, so events from an earlier one are ignored. The
    // event is only observed and still goes on to its target.
    if (window_ && watched == window_->windowHandle()) {
        if (event->type() == QEvent::Expose) {
            if (!window_->windowHandle()->isExposed()) {
                // Off screen now, so the next exposure writes the level again, once.
                levelApplied_ = false;
            } else if (!levelApplied_) {
                // Withdrawn in between, the window manager may have dropped
                // the state written before the window was mapped again.
                applyLevel();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void SharePanelWindowController::fitWindow() {
    QWidget* w = panel();
    // The window is frameless, so pos(), which counts a frame, and setGeometry, which does not,
    // mean the same corner. Reading it first keeps that corner fixed while the width changes.
    const QPoint origin = w->pos();
    // Rows shown or hidden just now: every row's size anew, not on a later turn.
    for (QWidget* child : w->findChildren<QWidget*>()) {
        child->updateGeometry();
    }
    for (QLayout* layout : w->findChildren<QLayout*>()) {
        layout->invalidate();
    }
    // The outer layout goes last, after the widgets and nested layouts have dropped their cached
    // sizes. activate() then lays out at once, so sizeHint() below already reflects the rows just
    // shown or hidden.
    w->layout()->invalidate();
    w->layout()->activate();
    w->setGeometry(QRect(origin, w->layout()->sizeHint()));
    w->update();
}

void SharePanelWindowController::expandSharePanel(bool expand) {
    ORVO_DCHECK_GUI_THREAD();
    const Ui::SharePanelWindowController& u = ui();
    // There is no early return for an unchanged state: windowDidLoad passes false while expanded_
    // is already false, and relies on the widths and the fit below.
    expanded_ = expand;
    u.moreButton->setHidden(expand);
    u.rightEarView->setVisible(expand);
    u.moreButtonsContainerView->setVisible(expand);
    u.hangupButtonsContainer->setVisible(expand);
    // With rows 300 and 80 wide the area is 300 + 80 + 20 = 400; collapsed it is 0.
    moreLeading_ = expand ? u.moreButtonsContainerView->sizeHint().width() +
                                u.hangupButtonsContainer->sizeHint().width() + kExpandedGap
                          : 0;
    u.moreArea->setFixedWidth(moreLeading_);
    u.moreArea->setVisible(expand);
    fitWindow();
}

void SharePanelWindowController::showPauseButton(bool show) {
    ORVO_DCHECK_GUI_THREAD();
    // Recording callbacks repeat the same value often enough to matter here: an unchanged one
    // costs no layout pass, and hiding an already hidden button does not even load the window.
    if (show == playPauseShown_) {
        return;
    }
    // Comes before the changes below, because a first load hides the pause button and sets its
    // width to 0; the request must be applied on top of that.
    const Ui::SharePanelWindowController& u = ui();
    playPauseShown_ = show;
    playPauseWidth_ = show ? kPlayPauseWidth : 0;
    u.playPauseButton->setFixedWidth(playPauseWidth_);
    u.playPauseButton->setVisible(show);
    fitWindow();
}

void SharePanelWindowController::setLevel(int level) {
    ORVO_DCHECK_GUI_THREAD();
    // Stored first, since applyLevel reads it. On platforms other than xcb this stored value is
    // all that changes.
    level_ = level;
    applyLevel();
}

void SharePanelWindowController::applyLevel() {
    QWidget* w = panel();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    // The connection is tried once per controller. After a failure the reason is logged a single
    // time and later calls return quietly, leaving the level recorded but not applied.
    if (!x11Tried_) {
        x11Tried_ = true;
        std::string reason;
        x11_ = zor::screencapturelib::x11::Connection::Open(&reason);
        if (!x11_) {
            ORVO_APP_LOG(4, QStringLiteral("No X connection for the share panel's level: %1")
                                .arg(QString::fromStdString(reason)));
        }
    }
    if (!x11_) {
        return;
    }
    // winId() creates the native window if there is none yet, so it has to come before
    // windowHandle() is used.
    const auto id = static_cast<unsigned long>(w->winId());
    // A close destroys the native window: a show makes another.
    if (QWindow* handle = w->windowHandle(); handle && handle != watched_) {
        // A QPointer clears itself when its window is destroyed, so a new window is never mistaken
        // for the old one, even at the same address.
        watched_ = handle;
        handle->installEventFilter(this);
    }
    // The state is either on or off, so all levels above normal look alike to the window manager,
    // and the normal level clears it.
    const bool above = level_ > kNormalLevel;
    // A write made before the window is on screen does not count as applied, so eventFilter
    // repeats it at the first exposure.
    levelApplied_ = w->windowHandle() && w->windowHandle()->isExposed();
    if (!x11_->SetNetWmState(id, kAboveState, above)) {
        ORVO_APP_LOG(4, QStringLiteral("Share panel level %1 not set").arg(level_));
    }
    if (above && w->isVisible()) {
        w->raise();
    }
}

void SharePanelWindowController::followWindow(qint64 windowNumber) {
    ORVO_DCHECK_GUI_THREAD();
    if (windowNumber > 0) {
        // Stored before setLevel, which may load the window: windowDidLoad then calls followWindow
        // again with this field and must find the new number. Following changes only the level;
        // the panel is not moved.
        followingWinNumber_ = windowNumber;
        setLevel(kNormalLevel);
    } else {
        setLevel(kFloatingLevel);
    }
}

void SharePanelWindowController::unfollowWindow() {
    // Leaves followingWinNumber_ as it was, so the last window followed can still be read.
    setLevel(kFloatingLevel);
}

void SharePanelWindowController::setIsAudioInputOn(bool on) {
    setToggleTitle(ui().audioInputButton, on, audioInputTitle(on));
}

void SharePanelWindowController::setIsAudioOutputOn(bool on) {
    setToggleTitle(ui().audioOutputButton, on, audioOutputTitle(on));
}

void SharePanelWindowController::setIsVideoOn(bool on) {
    setToggleTitle(ui().videoButton, on, videoTitle(on));
}

void SharePanelWindowController::setIsRecordingOn(bool on) {
    setToggleTitle(ui().recordingButton, on, recordingTitle(on));
}

void SharePanelWindowController::setRecordingButtonOn(bool on) {
    setIsRecordingOn(on);
}

void SharePanelWindowController::setIsPIPOn(bool on) {
    // Only the check changes: this button has one title, set at load.
    setState(ui().PIPButton, on);
}

void SharePanelWindowController::setPlayPauseOn(bool on) {
    zvcontrols::ZVBevelButton* button = ui().playPauseButton;
    //% "Pause"
    const QString pause = qtTrId("RecordingPauseButton_ToolTip");
    //% "Resume"
    const QString resume = qtTrId("RecordingResumeButton_ToolTip");
    // On means the recording is running, so the button offers to pause it; off means paused, and
    // it offers to resume.
    button->setTitle(on ? pause : resume);
    button->updateTitleNormalColor(labelDarkTextColor(), Qt::white);
    setState(button, on);
}

void SharePanelWindowController::setIsAudioInputEnabled(bool enabled) {
    // Enabling is separate from the on state: a disabled button keeps its check and its title. The
    // other enabling setters below work the same way.
    ui().audioInputButton->setEnabled(enabled);
}
void SharePanelWindowController::setIsAudioOutputEnabled(bool enabled) {
    ui().audioOutputButton->setEnabled(enabled);
}
void SharePanelWindowController::setIsVideoEnabled(bool enabled) {
    ui().videoButton->setEnabled(enabled);
}
void SharePanelWindowController::setIsRecordingEnabled(bool enabled) {
    ui().recordingButton->setEnabled(enabled);
}
void SharePanelWindowController::setIsPIPEnabled(bool enabled) {
    ui().PIPButton->setEnabled(enabled);
}
void SharePanelWindowController::setParticipantsEnabled(bool enabled) {
    ui().participantsButton->setEnabled(enabled);
}

bool SharePanelWindowController::isAudioInputOn() const {
    return isOn(ui().audioInputButton);
}
bool SharePanelWindowController::isAudioOutputOn() const {
    return isOn(ui().audioOutputButton);
}
bool SharePanelWindowController::isVideoOn() const {
    return isOn(ui().videoButton);
}
bool SharePanelWindowController::isRecordingOn() const {
    return isOn(ui().recordingButton);
}
bool SharePanelWindowController::isPIPOn() const {
    return isOn(ui().PIPButton);
}
bool SharePanelWindowController::isAudioInputEnabled() const {
    return ui().audioInputButton->isEnabled();
}
bool SharePanelWindowController::isAudioOutputEnabled() const {
    return ui().audioOutputButton->isEnabled();
}
bool SharePanelWindowController::isVideoEnabled() const {
    return ui().videoButton->isEnabled();
}
bool SharePanelWindowController::isRecordingEnabled() const {
    return ui().recordingButton->isEnabled();
}
bool SharePanelWindowController::isPIPEnabled() const {
    return ui().PIPButton->isEnabled();
}

void SharePanelWindowController::forward(void (SharePanelViewModelType::*action)()) {
    // Nothing after the call may touch a member, as this object may be gone by then. Without a
    // view model the press is ignored.
    ORVO_DCHECK_GUI_THREAD();
    // Kept for the call: the action may drop this controller's owner.
    if (const std::shared_ptr<SharePanelViewModelType> model = viewModel_) {
        ((*model).*action)();
    }
}

void SharePanelWindowController::videoButtonAction() {
    forward(&SharePanelViewModelType::didPressVideoButton);
}
void SharePanelWindowController::audioInputButtonAction() {
    forward(&SharePanelViewModelType::didPressAudioInputButton);
}
void SharePanelWindowController::audioOutputButtonAction() {
    forward(&SharePanelViewModelType::didPressAudioOutputButton);
}
void SharePanelWindowController::shareScreenButtonAction() {
    forward(&SharePanelViewModelType::didPressShareScreenButton);
}
void SharePanelWindowController::annotationButtonAction() {
    forward(&SharePanelViewModelType::didPressAnnotationButton);
}
void SharePanelWindowController::recordingButtonAction() {
    forward(&SharePanelViewModelType::didPressRecordingButton);
}
void SharePanelWindowController::playPauseButtonAction() {
    forward(&SharePanelViewModelType::didPressPlayPause);
}
void SharePanelWindowController::endMeetingButtonAction() {
    forward(&SharePanelViewModelType::didPressHangupButton);
}
void SharePanelWindowController::PIPButtonAction() {
    // The check stays as the click left it until setIsPIPOn writes the state, unlike the
    // participants and keypad buttons below.
    forward(&SharePanelViewModelType::didPressPIPButton);
}
void SharePanelWindowController::participantsButtonAction() {
    // The click has just checked the button; clearing it makes this a plain push button that holds
    // no state. It must come before forward, after which this controller may no longer exist.
    setState(ui().participantsButton, false);
    forward(&SharePanelViewModelType::didPressParticipantsButton);
}
void SharePanelWindowController::keypadButtonAction() {
    // Cleared before forwarding for the same reason as the participants button.
    setState(ui().keypadButton, false);
    forward(&SharePanelViewModelType::didPressKeypadButton);
}
void SharePanelWindowController::moreButtonAction() {
    // Expanding concerns the panel alone, so neither this nor the less button involves the view
    // model.
    expandSharePanel(true);
}
void SharePanelWindowController::lessButtonAction() {
    expandSharePanel(false);
}

}  // namespace orvo
