/*
 * Builds a call's bottom bar as one horizontal row of buttons and keeps their icons, titles and
 * states in line with what the owner sets. A press runs one way: the button's clicked signal
 * reaches a lambda that undoes the button's own toggling, and then one message goes to the
 * delegate. The look changes only when the owner answers through a setter such as setVideoOn. An
 * event filter on the bar's view refits the titles when its size or contents change. viewDidLoad
 * writes starting titles, so it belongs before the state setters, whose titles it would otherwise
 * replace.
 */
#include "Call/CallBottomBarController.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QWidget>

#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVMediaControls.h"
#include "Call/CallTopBarController.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/Utilities.h"
#include "ZVControls/ZVBevelButton.h"

namespace orvo {

namespace {

using Button = zvcontrols::ZVBevelButton;
using Delegate = CallBottomBarControllerDelegate;

// A missing engine or missing media controls counts as no blur, so the background button is then
// hidden.
bool engineBlurSupported() {
    auto* engine = ZVEngine::sharedEngine();
    auto* controls = engine ? engine->mediaControls() : nullptr;
    return controls && controls->isPersonifyBlurSupported();
}

}  // namespace

// Without a parent no widget would delete the view, so ownsView_ records that the destructor has
// to. The order of the addButton calls is the order on screen, left to right.
CallBottomBarController::CallBottomBarController(QWidget* parent) : view_(new QWidget(parent)) {
    ownsView_ = parent == nullptr;
    view_->setObjectName(QStringLiteral("callBottomBar"));
    view_->setFixedHeight(kHeight);
    // The filter is in place before the layout exists, which is why eventFilter tests row_ before
    // it uses it.
    view_->installEventFilter(this);
    row_ = new QHBoxLayout(view_);
    row_->setContentsMargins(16, 0, 16, 0);
    row_->setSpacing(8);

    //% "Start Video"
    video_ = addButton(qtTrId("StartVideoToggleButton_ActiveText"),
                       [](Delegate& d, Button& b) { d.didPressVideoButton(b); });
    //% "Mute"
    audioInput_ = addButton(qtTrId("MuteToggleButton_ToolTip"),
                            [](Delegate& d, Button& b) { d.didPressAudioInputButton(b); });
    //% "Speaker Off"
    audioOutput_ = addButton(qtTrId("SpeakerOffToggleButton_ToolTip"),
                             [](Delegate& d, Button&) { d.didPressAudioOutputButton(); });
    //% "Devices"
    mediaControls_ = addButton(qtTrId("CallUI_Devices_Button"),
                               [](Delegate& d, Button&) { d.didPressShowMediaControlsButton(); });
    // This stretch and the one before the end-call button share the spare width equally: media
    // toggles stay left, the panel and recording buttons sit in between, and the end-call button
    // stays at the right edge.
    row_->addStretch(1);
    //% "Background"
    background_ = addButton(qtTrId("BackgroundPanel_Caption_Text"),
                            [](Delegate& d, Button&) { d.didPressBackgroundButton(); });
    //% "Chat"
    chat_ = addButton(qtTrId("MeetingInfoPanel_Chat_Tab_Title"),
                      [](Delegate& d, Button&) { d.didPressChatButton(); });
    //% "Participants"
    participants_ = addButton(qtTrId("ParticipantsPanelCaption_Text"),
                              [](Delegate& d, Button&) { d.didPressParticipantsButton(); });
    //% "Share Screen"
    shareScreen_ = addButton(qtTrId("ShareSceenButton_ToolTip"),
                             [](Delegate& d, Button&) { d.didPressShareScreenButton(); });
    //% "Keypad"
    keypad_ = addButton(qtTrId("KeypadButton_Label_Text"),
                        [](Delegate& d, Button&) { d.didPressKeypadButton(); });
    //% "Self View"
    selfView_ = addButton(qtTrId("SelfViewToggleButton_ToolTip"),
                          [](Delegate& d, Button& b) { d.didPressSelfViewButton(b); });
    //% "Recording"
    recording_ = addButton(qtTrId("RecordingStartToggleButton_ToolTip"),
                           [](Delegate& d, Button&) { d.didPressRecordingButton(); });
    //% "Pause"
    playPause_ = addButton(qtTrId("RecordingPauseButton_ToolTip"),
                           [](Delegate& d, Button&) { d.didPressPlayPause(); });
    // Replaces the minimum width from addButton and matches the initial value of playPauseWidth_,
    // so the getter is right before setPlayPauseWidth is first called.
    playPause_->setFixedWidth(kPlayPauseWidth);
    row_->addStretch(1);
    //% "Leave"
    endCall_ = addButton(qtTrId("LeaveConversationButton_Label_Text"),
                         [](Delegate& d, Button&) { d.didPressEndMeetingButton(); });

    // Each its icon over its title; a toggle shows a second one while on
    // (the medium stopped, the recording running).
    const struct {
        Button* button;
        BarIcon icon;
        std::optional<BarIcon> whileOn;
    } icons[] = {
        {video_, {{"camera-web", "camera-video"}, "mini_camera_on_icon"},
         BarIcon{{"camera-disabled"}, "mini_camera_off_icon"}},
        {audioInput_, {{"audio-input-microphone"}, "mini_microphone_on_icon"},
         BarIcon{{"microphone-sensitivity-muted"}, "mini_microphone_off_icon"}},
        {audioOutput_, {{"audio-volume-high"}, "mini_speaker_on_icon"},
         BarIcon{{"audio-volume-muted"}, "mini_speaker_off_icon"}},
        {background_, {{"preferences-desktop-wallpaper"}, "bar_background"}, std::nullopt},
        {chat_, {{"chat-message-new", "internet-chat"}, "bar_chat"}, std::nullopt},
        {participants_, {{"system-users"}, "bar_participants"}, std::nullopt},
        {shareScreen_, {{"screen-shared", "video-display"}, "bar_share_screen"}, std::nullopt},
        {keypad_, {{"input-dialpad"}, "bar_keypad"}, std::nullopt},
        {selfView_, {{"avatar-default", "user-info"}, "bar_self_view"}, std::nullopt},
        {recording_, {{"media-record"}, "bar_record"},
         BarIcon{{"media-playback-stop"}, "recording_stop_icon"}},
        {playPause_, {{"media-playback-start"}, "recording_resume_icon"},
         BarIcon{{"media-playback-pause"}, "recording_pause_icon"}},
        {endCall_, {{"call-stop"}, "mini_hangup_icon"}, std::nullopt},
    };
    // The device-panel button has no entry in the table, so it gets no icon here.
    for (const auto& entry : icons) {
        setBarButtonIcon(*entry.button, entry.icon, entry.whileOn);
    }
}

// view_ is a QPointer and turns null if the view was deleted elsewhere, which prevents a second
// delete. The buttons and the layout are children of the view and go with it.
CallBottomBarController::~CallBottomBarController() {
    if (ownsView_ && view_) {
        delete view_.data();
    }
}

// Creates a button, appends it to the row and ties its click to one delegate message. The button
// belongs to the view; the raw pointers kept in the members are valid only as long as the view
// lives.
Button* CallBottomBarController::addButton(const QString& accessibleName,
                                           std::function<void(Delegate&, Button&)> send) {
    auto* button = new Button(view_);
    button->setAccessibleName(accessibleName);
    // Room for the image the call window gives it.
    button->setMinimumSize(kBarIconButtonWidth, kBarIconButtonWidth);
    row_->addWidget(button);
    connect(button, &QAbstractButton::clicked, this, [this, button, send = std::move(send)] {
        ORVO_DCHECK_GUI_THREAD();
        // The bar shows only what its owner sets.
        if (button->isCheckable()) {
            // Qt flips a checkable button before it emits clicked, so flipping it again restores
            // the state. With the camera flowing the button is unchecked; a press checks it, this
            // line unchecks it, and a delegate that asks isVideoButtonOn still gets true, the
            // state before the press.
            button->setChecked(!button->isChecked());
        }
        // The locked pointer keeps the delegate alive while it handles the press. Once the
        // delegate is gone, presses are dropped.
        if (auto delegate = delegate_.lock()) {
            send(*delegate, *button);
        }
    });
    return button;
}

int CallBottomBarController::leastWidth() const {
    return barLeastWidth(*row_);
}

// Only watches: the base class returns false, so the view still handles its own resize and layout
// events.
bool CallBottomBarController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && row_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        fitBarTitles(*row_);
    }
    return QObject::eventFilter(watched, event);
}

// Audio input, audio output and the device panel have empty titles in the table, and an empty
// title is skipped rather than written, so whatever title they have stays.
void CallBottomBarController::viewDidLoad() {
    ORVO_DCHECK_GUI_THREAD();
    // An installed blurSupported_ function decides alone; the engine is asked only when there is
    // none.
    const bool blur = blurSupported_ ? blurSupported_() : engineBlurSupported();
    struct Row {
        Button* button;
        QString title;  // empty: none set here
        bool hoverHighlight;
    };
    const Row rows[] = {
        //% "Start Video"
        {video_, qtTrId("StartVideoToggleButton_ActiveText"), true},
        {audioInput_, {}, true},
        {audioOutput_, {}, true},
        {mediaControls_, {}, false},
        //% "Background"
        {background_, qtTrId("BackgroundPanel_Caption_Text"), true},
        //% "Chat"
        {chat_, qtTrId("MeetingInfoPanel_Chat_Tab_Title"), true},
        //% "Participants"
        {participants_, qtTrId("ParticipantsPanelCaption_Text"), true},
        //% "Share Screen"
        {shareScreen_, qtTrId("ShareSceenButton_ToolTip"), true},
        //% "Keypad"
        {keypad_, qtTrId("KeypadButton_Label_Text"), true},
        //% "Self View"
        {selfView_, qtTrId("SelfViewToggleButton_ToolTip"), true},
        //% "Leave"
        {endCall_, qtTrId("LeaveConversationButton_Label_Text"), true},
        //% "Recording"
        {recording_, qtTrId("RecordingStartToggleButton_ToolTip"), true},
        //% "Pause"
        {playPause_, qtTrId("RecordingPauseButton_ToolTip"), true},
    };
    for (const Row& row : rows) {
        // The continue skips title, colour and hover setup as well. A later call that finds blur
        // supported styles the button but does not show it again.
        if (row.button == background_ && !blur) {
            background_->hide();
            continue;
        }
        if (!row.title.isEmpty()) {
            setBarButtonTitle(*row.button, row.title);
        }
        row.button->updateTitleNormalColor(labelDarkTextColor(), Qt::white);
        row.button->setIsHoverTitleHighlightEnabled(row.hoverHighlight);
    }
}

// The state is inverted, the title is not: with the camera flowing (on = true) the button is set
// to off and reads "Stop Video"; with it stopped the button is set to on and reads "Start Video".
void CallBottomBarController::setVideoOn(bool on) {
    setBarButtonState(*video_, !on);
    //% "Stop Video"
    const QString yes = qtTrId("StopVideoToggleButton_ToolTip");
    //% "Start Video"
    const QString no = qtTrId("StartVideoToggleButton_ActiveText");
    setBarButtonTitle(*video_, on ? yes : no);
}

void CallBottomBarController::setAudioInputOn(bool on) {
    setBarButtonState(*audioInput_, !on);
    //% "Mute"
    const QString yes = qtTrId("MuteToggleButton_ToolTip");
    //% "Unmute"
    const QString no = qtTrId("UnmuteToggleButton_ActiveText");
    setBarButtonTitle(*audioInput_, on ? yes : no);
}

void CallBottomBarController::setAudioOutputOn(bool on) {
    setBarButtonState(*audioOutput_, !on);
    //% "Speaker Off"
    const QString yes = qtTrId("SpeakerOffToggleButton_ToolTip");
    //% "Speaker On"
    const QString no = qtTrId("SpeakerOnToggleButton_ActiveText");
    setBarButtonTitle(*audioOutput_, on ? yes : no);
}

// Unlike the media toggles the flag goes in as it is: a running recording puts the button on and
// its title offers to stop it.
void CallBottomBarController::setRecordingOn(bool on) {
    setBarButtonState(*recording_, on);
    //% "Stop Recording"
    const QString yes = qtTrId("RecordingStartedToggleButton_ToolTip");
    //% "Recording"
    const QString no = qtTrId("RecordingStartToggleButton_ToolTip");
    setBarButtonTitle(*recording_, on ? yes : no);
}

void CallBottomBarController::setPlayPauseOn(bool on) {
    //% "Pause"
    const QString yes = qtTrId("RecordingPauseButton_ToolTip");
    //% "Resume"
    const QString no = qtTrId("RecordingResumeButton_ToolTip");
    setBarButtonTitle(*playPause_, on ? yes : no);
    playPause_->updateTitleNormalColor(labelDarkTextColor(), Qt::white);
    setBarButtonState(*playPause_, on);
}

// The two flags act separately: on sets only the button's state, isPIP only its title. With on =
// true and isPIP = false the button is on and still reads "Self View".
void CallBottomBarController::setSelfViewOn(bool on, bool isPIP) {
    setBarButtonState(*selfView_, on);
    //% "Self View in Picture"
    const QString yes = qtTrId("SelfViewPipToggleButton_ToolTip");
    //% "Self View"
    const QString no = qtTrId("SelfViewToggleButton_ToolTip");
    setBarButtonTitle(*selfView_, isPIP ? yes : no);
}

// Undoes the inversion made in setVideoOn: an unchecked button means the medium flows. The two
// audio getters below work the same way.
bool CallBottomBarController::isVideoButtonOn() const {
    return !video_->isChecked();
}

bool CallBottomBarController::isAudioInputButtonOn() const {
    return !audioInput_->isChecked();
}

bool CallBottomBarController::isAudioOutputButtonOn() const {
    return !audioOutput_->isChecked();
}

// Width 0 also hides the button, because a box layout leaves out a hidden widget together with its
// spacing. A later non-zero width, such as 60, shows it again.
void CallBottomBarController::setPlayPauseWidth(int width) {
    playPauseWidth_ = width;
    playPause_->setFixedWidth(width);
    playPause_->setHidden(width == 0);
}

}  // namespace orvo
