/*
 * Builds the device settings page and carries values both ways between its controls and the view
 * model. The constructor only creates and lays out the widgets; the first show registers the page
 * with the view model, then connects the pop-ups and switches and sets the texts. A user's choice
 * goes out through the action methods and segmentChanged, while the view model calls back through
 * the update and set methods. A missing view model is tolerated while loading and on destruction,
 * but the actions and list updates need one.
 */
#include "Settings/HVNDeviceSettingsViewController.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

#include "Core/Base/ThreadCheck.h"
#include "UIControls/ElidingLabel.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNPopUpButton.h"
#include "UIControls/HVNSegmentedControl.h"
#include "UIControls/HVNSlider.h"
#include "UIControls/PlatformHelpers.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

constexpr int kIconSize = 16;
// The captions' column beside pop-ups and sliders, the same in both groups:
// with the controls' column it fits the settings panel (a longer caption
// ends in an ellipsis).
constexpr int kLabelWidth = 118;

QImage image(const char* name) {
    return hvnImageNamed(QString::fromLatin1(name)).pixmap(QSize(kIconSize, kIconSize)).toImage();
}

// A switch at the row's end, its caption taking the rest of the row.
void addSwitchRow(QGridLayout& grid, int row, QLabel* caption, QWidget* control) {
    // buildView has fixed each caption at kLabelWidth, which sets both the minimum and the
    // maximum. Both limits are lifted here so that the caption can use the whole row; this
    // therefore has to run after that loop, or the caption would be held at 118 pixels again.
    caption->setMinimumWidth(0);
    caption->setMaximumWidth(QWIDGETSIZE_MAX);
    auto* line = new QHBoxLayout;
    // Stretch 1 against the control's 0 gives the caption all the spare width and pushes the
    // control to the right edge.
    line->addWidget(caption, 1);
    line->addWidget(control);
    // Spans both columns, so a long switch caption does not widen the caption column of the other
    // rows. Adding the line to the grid also makes the grid's widget the parent of the caption and
    // the switch.
    grid.addLayout(line, row, 0, 1, 2);
}

QLabel* sectionLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

HVNDeviceSettingsViewController::HVNDeviceSettingsViewController(
    std::shared_ptr<HVNDeviceSettingsViewModel> viewModel, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      switchDelegate_(
          std::make_shared<HVNSegmentedControlForwarder<
              HVNDeviceSettingsViewController, &HVNDeviceSettingsViewController::segmentChanged>>(
              this)) {
    // Widgets exist from here on, so the setters can be called before the page is first shown. The
    // view model is not touched until loadView.
    buildView();
}

HVNDeviceSettingsViewController::~HVNDeviceSettingsViewController() {
    // Withdraws only if this page is still the registered delegate. Another view may have taken
    // the place since, and clearing it regardless would cut that one off.
    if (viewModel_ && viewModel_->viewDelegate() == this) {
        viewModel_->setViewDelegate(nullptr);
    }
}

HVNSegmentedControl* HVNDeviceSettingsViewController::makeSwitch() {
    // Created with the page as parent for now; addSwitchRow moves it under the widget whose grid
    // it joins.
    auto* control = new HVNSegmentedControl(this);
    // Fixed both ways, so spare room in the row goes to the caption and not to the switch.
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return control;
}

void HVNDeviceSettingsViewController::buildView() {
    scrollView_ = new QScrollArea(this);
    // Lets the content follow the width of the visible area; the pop-ups and sliders then shrink
    // and grow with the panel.
    scrollView_->setWidgetResizable(true);
    scrollView_->setFrameShape(QFrame::NoFrame);
    // The page is as wide as the panel; it scrolls only up and down.
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scrollView_);
    scrollView_->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scrollView_);

    cameraLabel_ = sectionLabel(content);
    camerasPopUpButton_ = new HVNPopUpButtonView(content);
    hardwareAccelerationLabel_ = new ElidingLabel(content);
    hardwareAccelerationSwitch_ = makeSwitch();
    cameraMirrorLabel_ = new ElidingLabel(content);
    cameraMirrorSwitch_ = makeSwitch();

    audioLabel_ = sectionLabel(content);
    audioGroupView_ = new QWidget(content);
    microphoneLabel_ = new ElidingLabel(audioGroupView_);
    microphonesPopUpButton_ = new HVNPopUpButtonView(audioGroupView_);
    autoControlLabel_ = new ElidingLabel(audioGroupView_);
    microphoneAutoControlSwitch_ = makeSwitch();
    microphoneVolumeLabel_ = new ElidingLabel(audioGroupView_);
    microphoneVolumeSlider_ = new HVNSlider(audioGroupView_);
    echoCancellationLabel_ = new ElidingLabel(audioGroupView_);
    echoCancellationSwitch_ = makeSwitch();
    speakerLabel_ = new ElidingLabel(audioGroupView_);
    speakersPopUpButton_ = new HVNPopUpButtonView(audioGroupView_);
    speakerVolumeLabel_ = new ElidingLabel(audioGroupView_);
    speakersVolumeSlider_ = new HVNSlider(audioGroupView_);
    testSoundLabel_ = new ElidingLabel(audioGroupView_);
    testSoundButton_ = new HVNFlatButton(audioGroupView_);

    for (HVNSlider* slider : {microphoneVolumeSlider_, speakersVolumeSlider_}) {
        slider->setOrientation(Qt::Horizontal);
        slider->setRange(0, 100);
    }
    testSoundButton_->setImagePosition(HVNFlatButton::ImagePosition::ImageLeft);
    testSoundButton_->setMinimumSize(120, 26);

    for (QLabel* label : {hardwareAccelerationLabel_, cameraMirrorLabel_, microphoneLabel_,
                          autoControlLabel_, microphoneVolumeLabel_, echoCancellationLabel_,
                          speakerLabel_, speakerVolumeLabel_, testSoundLabel_}) {
        label->setFixedWidth(kLabelWidth);
    }
    for (HVNPopUpButtonView* popUp :
         {camerasPopUpButton_, microphonesPopUpButton_, speakersPopUpButton_}) {
        popUp->setMinimumWidth(0);
        // Ignored drops the size hint, so a long device name cannot push the page wider than the
        // panel, where it would be cut off with no horizontal scrolling. The vertical policy is
        // kept as it was.
        popUp->setSizePolicy(QSizePolicy::Ignored, popUp->sizePolicy().verticalPolicy());
    }
    for (HVNSlider* slider : {microphoneVolumeSlider_, speakersVolumeSlider_}) {
        slider->setMinimumWidth(0);
        // As for the pop-ups: the width comes from the column's stretch and not from the slider's
        // own hint.
        slider->setSizePolicy(QSizePolicy::Ignored, slider->sizePolicy().verticalPolicy());
    }

    auto* audio = new QGridLayout(audioGroupView_);
    // The group already lies within the page's margin of 12. Margins of its own would shift its
    // columns against the camera pop-up above.
    audio->setContentsMargins(0, 0, 0, 0);
    // A caption is placed with row and its control with row++, so the pair shares a row and the
    // next pair moves down. The microphone takes row 0, automatic control 1, input volume 2, and
    // so on to the test sound in row 6. A new pair has to keep that pattern.
    int row = 0;
    audio->addWidget(microphoneLabel_, row, 0);
    audio->addWidget(microphonesPopUpButton_, row++, 1);
    addSwitchRow(*audio, row++, autoControlLabel_, microphoneAutoControlSwitch_);
    audio->addWidget(microphoneVolumeLabel_, row, 0);
    audio->addWidget(microphoneVolumeSlider_, row++, 1);
    addSwitchRow(*audio, row++, echoCancellationLabel_, echoCancellationSwitch_);
    audio->addWidget(speakerLabel_, row, 0);
    audio->addWidget(speakersPopUpButton_, row++, 1);
    audio->addWidget(speakerVolumeLabel_, row, 0);
    audio->addWidget(speakersVolumeSlider_, row++, 1);
    audio->addWidget(testSoundLabel_, row, 0);
    // Aligned left, the button keeps its own width instead of filling the column as the pop-ups
    // do.
    audio->addWidget(testSoundButton_, row++, 1, Qt::AlignLeft);
    audio->setColumnStretch(1, 1);
    audio->setColumnMinimumWidth(0, kLabelWidth);

    auto* page = new QGridLayout(content);
    page->setContentsMargins(12, 12, 12, 12);
    row = 0;
    page->addWidget(cameraLabel_, row++, 0, 1, 2);
    page->addWidget(camerasPopUpButton_, row++, 1);
    addSwitchRow(*page, row++, hardwareAccelerationLabel_, hardwareAccelerationSwitch_);
    addSwitchRow(*page, row++, cameraMirrorLabel_, cameraMirrorSwitch_);
    page->addWidget(audioLabel_, row++, 0, 1, 2);
    page->addWidget(audioGroupView_, row++, 0, 1, 2);
    // Row is 6 by now, one past the last used. This empty row takes the spare height, so the
    // controls stay together at the top.
    page->setRowStretch(row, 1);
    page->setColumnStretch(1, 1);
    // Nothing but spanning rows uses column 0 on this grid, so without a minimum it could collapse
    // and the camera pop-up would start further left than those in the audio group.
    page->setColumnMinimumWidth(0, kLabelWidth);

    connect(testSoundButton_, &QPushButton::clicked, this, [this] { testSoundAction(); });
    // The signal's value is dropped; the handler reads the slider itself. With this page as
    // context, the connection ends when the page is destroyed.
    connect(microphoneVolumeSlider_, &QSlider::valueChanged, this,
            [this] { microphoneVolumeChangedAction(); });
    connect(speakersVolumeSlider_, &QSlider::valueChanged, this,
            [this] { speakersVolumeChangedAction(); });
}

void HVNDeviceSettingsViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs at each show, but loadView does its work only the first time.
    loadView();
}

void HVNDeviceSettingsViewController::loadView() {
    ORVO_DCHECK_GUI_THREAD();
    if (loaded_) {
        return;
    }
    // Set before the work, so a nested call made while the view model is being told cannot start a
    // second load.
    loaded_ = true;
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both colours have to be set before the view model is told, since
    // setTestSoundButtonStateIsPlaying reads them and could be called from there.
    playColor_ = colorWithR(0, 160, 122, 255);
    stopColor_ = colorWithR(249, 59, 61, 255);
    StyleUtils::setupBorderedStyleForFlatButton(*testSoundButton_, playColor_, playColor_);

    if (viewModel_) {
        // Registered before didLoadView, so that the device lists and states the view model sends
        // during that call arrive here.
        viewModel_->setViewDelegate(this);
        viewModel_->didLoadView();
    }

    const QMarginsF insets(8, 5, 8, 5);
    // The targets, like the switches' delegate below, are set after didLoadView. Values filled in
    // during that call therefore cannot come back through them as a user's choice.
    camerasPopUpButton_->setTarget(this, [this](QObject*) { camerasPopUpAction(); });
    microphonesPopUpButton_->setTarget(this, [this](QObject*) { microphonesPopUpAction(); });
    speakersPopUpButton_->setTarget(this, [this](QObject*) { speakersPopUpAction(); });
    for (HVNPopUpButtonView* popUp :
         {camerasPopUpButton_, microphonesPopUpButton_, speakersPopUpButton_}) {
        popUp->setEdgeInsets(insets);
    }

    swithes_ = {echoCancellationSwitch_, microphoneAutoControlSwitch_, hardwareAccelerationSwitch_,
                cameraMirrorSwitch_};
    // The first title belongs to segment 0 and the second to segment 1; the setters and
    // segmentChanged rely on that order. The percent comments hold the source texts for Qt's
    // translation tools, so each has to stay directly above its qtTrId call.
    for (const QPointer<HVNSegmentedControl>& control : swithes_) {
        //% "On"
        control->setFirstTitle(qtTrId("SwitcherOn_Text"));
        //% "Off"
        control->setSecondTitle(qtTrId("SwitcherOff_Text"));
        control->setActiveColor(waterBlueColor());
        control->setBorderWidth(1);
        control->setCornerRadius(4);
        // All four switches share one delegate; segmentChanged tells them apart by pointer.
        control->setDelegate(switchDelegate_);
    }

    setTestSoundButtonStateIsPlaying(false);

    //% "Mirror my video"
    cameraMirrorLabel_->setText(qtTrId("DeviceSettingsCameraMirror_Label_Text"));
    //% "Camera"
    cameraLabel_->setText(qtTrId("DeviceSettingsCameraSection_Label_Text"));
    //% "Hardware acceleration"
    hardwareAccelerationLabel_->setText(qtTrId("DeviceSettingsHardwareAcceleration_Label_Text"));
    //% "Audio"
    audioLabel_->setText(qtTrId("DeviceSettingsAudioSection_Label_Text"));
    //% "Microphone"
    microphoneLabel_->setText(qtTrId("DeviceSettingsMicrophoneSection_Label_Text"));
    //% "Automatic volume control"
    autoControlLabel_->setText(qtTrId("DeviceSettingsAudioControl_Label_Text"));
    //% "Input volume"
    microphoneVolumeLabel_->setText(qtTrId("DeviceSettingsInputVolume_Label_Text"));
    //% "Speaker"
    speakerLabel_->setText(qtTrId("DeviceSettingsSpeakerSection_Label_Text"));
    //% "Output volume"
    speakerVolumeLabel_->setText(qtTrId("DeviceSettingsOutputVolume_Label_Text"));
    //% "Test sound"
    testSoundLabel_->setText(qtTrId("DeviceSettingsTestSound_Label_Text"));
    //% "Echo cancellation"
    echoCancellationLabel_->setText(qtTrId("DeviceSettingsEchoCancellation_Label_Text"));
    // Screen readers name each chooser by its label.
    camerasPopUpButton_->popUpButton()->setAccessibleName(cameraLabel_->text());
    // Reads the label's text, so it has to come after the texts are set above.
    microphonesPopUpButton_->popUpButton()->setAccessibleName(microphoneLabel_->text());
    speakersPopUpButton_->popUpButton()->setAccessibleName(speakerLabel_->text());
}

// Refills one pop-up and matches the current device by exact name. With the names "Mic A" and "Mic
// B" and the current name "Mic C", contains fails and the index becomes -1, so neither is
// presented as in use.
void HVNDeviceSettingsViewController::fill(HVNPopUpButtonView& popUp, const QStringList& names,
                                           const QString& current) {
    popUp.populateWithValues(names, current);
    // No current device: none of the listed ones is shown as chosen.
    if (!names.contains(current)) {
        popUp.popUpButton()->setCurrentIndex(-1);
    }
}

// Takes no arguments: the names and the current one are both read afresh, so the list and its
// selection belong to the same moment.
void HVNDeviceSettingsViewController::updateCameras() {
    fill(*camerasPopUpButton_, viewModel_->cameraNames(), viewModel_->currentCameraName());
}

void HVNDeviceSettingsViewController::updateMicrophones() {
    fill(*microphonesPopUpButton_, viewModel_->microphonesNames(),
         viewModel_->currentMicrophoneName());
}

void HVNDeviceSettingsViewController::updateSpeakers() {
    fill(*speakersPopUpButton_, viewModel_->speakersNames(), viewModel_->currentSpeakerName());
}

// Changes only the look of the button, with icon, text and colour switched together so that they
// cannot disagree. Starting and stopping the sound is left to the view model, which hears of a
// press through testSoundAction.
void HVNDeviceSettingsViewController::setTestSoundButtonStateIsPlaying(bool playing) {
    testSoundButton_->setImage(image(playing ? "sound_stop_icon" : "sound_play_icon"));
    if (playing) {
        //% "Stop"
        testSoundButton_->setText(qtTrId("DeviceSettingsTestSoundToggleButton_Stop_Text"));
    } else {
        //% "Play"
        testSoundButton_->setText(qtTrId("DeviceSettingsTestSoundToggleButton_Play_Text"));
    }
    const QColor color = playing ? stopColor_ : playColor_;
    testSoundButton_->setIconColor(color);
    testSoundButton_->setActiveIconColor(color);
}

void HVNDeviceSettingsViewController::setMicrophoneAutoControlOn(bool on) {
    // On is segment 0 and off is segment 1, the reverse of the usual bool to int conversion.
    // Passing the bool straight through would show each state as its opposite. The three setters
    // below follow the same rule.
    microphoneAutoControlSwitch_->setSelectedSegmentIndex(on ? 0 : 1);
}

void HVNDeviceSettingsViewController::setEchoCancellationOn(bool on) {
    echoCancellationSwitch_->setSelectedSegmentIndex(on ? 0 : 1);
}

void HVNDeviceSettingsViewController::setHardwareAccelerationOn(bool on) {
    hardwareAccelerationSwitch_->setSelectedSegmentIndex(on ? 0 : 1);
}

void HVNDeviceSettingsViewController::setCameraMirrorOn(bool on) {
    cameraMirrorSwitch_->setSelectedSegmentIndex(on ? 0 : 1);
}

void HVNDeviceSettingsViewController::setMicrophoneVolume(int volume) {
    // A value set here is the engine's already: not passed back.
    const QSignalBlocker blocker(microphoneVolumeSlider_);
    // The slider clamps to its range of 0 to 100, so 130 would show as 100. With signals blocked
    // the handle still moves, but microphoneVolumeChangedAction does not run. The blocker restores
    // the earlier state when it goes out of scope.
    microphoneVolumeSlider_->setValue(volume);
}

void HVNDeviceSettingsViewController::setSpeakersVolume(int volume) {
    // Without this, showing a volume would send it straight back through
    // speakersVolumeChangedAction.
    const QSignalBlocker blocker(speakersVolumeSlider_);
    speakersVolumeSlider_->setValue(volume);
}

void HVNDeviceSettingsViewController::setMicrophoneVolumeSliderEnabled(bool enabled) {
    microphoneVolumeSlider_->setEnabled(enabled);
}

void HVNDeviceSettingsViewController::setSpeakersVolumeSliderEnabled(bool enabled) {
    speakersVolumeSlider_->setEnabled(enabled);
}

void HVNDeviceSettingsViewController::setMicrophoneBoxEnabled(bool enabled) {
    microphonesPopUpButton_->setEnabled(enabled);
}

void HVNDeviceSettingsViewController::setSpeakerBoxEnabled(bool enabled) {
    speakersPopUpButton_->setEnabled(enabled);
}

// Sets the whole page at once and overrides the finer setters above, since the last call wins.
// After setMicrophoneVolumeSliderEnabled(false), a call here with true enables that slider again,
// so an exception has to be applied after this call.
void HVNDeviceSettingsViewController::setAudioVideoControlsEnabled(bool enabled) {
    // The list type is spelled out because the controls are of different classes, and no common
    // element type would be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{
             camerasPopUpButton_, microphonesPopUpButton_, speakersPopUpButton_, testSoundButton_,
             microphoneVolumeSlider_, speakersVolumeSlider_}) {
        control->setEnabled(enabled);
    }
    // The switches go through their own setEnable, hence a second loop. They are named one by one
    // because swithes_ is filled only after didLoadView, and a call made during it would find that
    // list empty.
    for (HVNSegmentedControl* control : {echoCancellationSwitch_, microphoneAutoControlSwitch_,
                                         hardwareAccelerationSwitch_, cameraMirrorSwitch_}) {
        control->setEnable(enabled);
    }
}

void HVNDeviceSettingsViewController::camerasPopUpAction() {
    // Sends a position, not a name. The view model has to read it against the names it last
    // supplied, so a change in its list should be followed by updateCameras before the next
    // choice. The microphone and speaker actions work the same way.
    viewModel_->didSelectCameraWithIndex(camerasPopUpButton_->indexOfSelectedItem());
}

void HVNDeviceSettingsViewController::microphonesPopUpAction() {
    viewModel_->didSelectMicrophoneWithIndex(microphonesPopUpButton_->indexOfSelectedItem());
}

void HVNDeviceSettingsViewController::speakersPopUpAction() {
    viewModel_->didSelectSpeakerWithIndex(speakersPopUpButton_->indexOfSelectedItem());
}

void HVNDeviceSettingsViewController::testSoundAction() {
    viewModel_->didPressTestSoundButton();
}

void HVNDeviceSettingsViewController::microphoneVolumeChangedAction() {
    // Reached when the value changes other than through setMicrophoneVolume, which blocks the
    // signal.
    viewModel_->didChangeMicrophoneVolume(microphoneVolumeSlider_->value());
}

void HVNDeviceSettingsViewController::speakersVolumeChangedAction() {
    viewModel_->didChangeSpeakersVolume(speakersVolumeSlider_->value());
}

// Receives the changes of all four switches and passes each to its own view model call. A control
// that matches none of them is ignored, so a new switch needs a branch here as well as an entry in
// swithes_.
void HVNDeviceSettingsViewController::segmentChanged(HVNSegmentedControl* control,
                                                     long selectedIndex) {
    // The inverse of the setters: choosing the second segment gives index 1, so on is false.
    const bool on = selectedIndex == 0;
    if (control == echoCancellationSwitch_) {
        viewModel_->didSelectEchoCancellationOn(on);
    } else if (control == microphoneAutoControlSwitch_) {
        viewModel_->didSelectMicrophoneAutoControlOn(on);
    } else if (control == hardwareAccelerationSwitch_) {
        viewModel_->didSelectHardwareAccelerationOn(on);
    } else if (control == cameraMirrorSwitch_) {
        viewModel_->didSelectCameraMirrorOn(on);
    }
}

}  // namespace orvo
