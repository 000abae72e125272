// The device page of the settings window: camera, microphone and speaker
// pickers, the two volume sliders, the four on/off switches and the test
// sound button, over HVNDeviceSettingsViewModel. The model starts when the
// page is first shown (or loadView is called). GUI thread only.
#pragma once

#include "Settings/HVNSettingsTabController.h"
#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "Settings/HVNDeviceSettingsViewModel.h"

// Only pointers and references to these classes appear in this header, so forward declarations
// suffice. Code that calls into the widgets it gets from the accessors needs their own headers.
class QLabel;
class QScrollArea;

namespace orvo {

class HVNFlatButton;
class HVNPopUpButtonView;
class HVNSegmentedControl;
class HVNSegmentedControlDelegate;
class HVNSlider;

// QWidget has to stay first among the bases: moc requires the QObject-derived base at the head of
// the list. The other two are plain interfaces, through which the model and the settings window
// reach the page.
class HVNDeviceSettingsViewController final : public QWidget,
                                              public HVNDeviceSettingsViewModelViewDelegate,
                                              public HVNSettingsTabController {
    Q_OBJECT

public:
    explicit HVNDeviceSettingsViewController(std::shared_ptr<HVNDeviceSettingsViewModel> viewModel,
                                             QWidget* parent = nullptr);
    ~HVNDeviceSettingsViewController() override;

    // Returns a reference to the page's own pointer. Copy it to keep the model alive beyond the
    // page.
    const std::shared_ptr<HVNDeviceSettingsViewModel>& viewModel() const { return viewModel_; }
    // The page's set-up, once; the first show does it too.
    void loadView();
    bool isViewLoaded() const { return loaded_; }

    // The settings window's tab calls: nothing to do.
    void didShowTab() override {}
    void didHideTab() override {}

    // The widget accessors hand out the page's own pointers, which start as nullptr. Callers get
    // no ownership.
    HVNPopUpButtonView* camerasPopUpButton() const { return camerasPopUpButton_; }
    HVNPopUpButtonView* microphonesPopUpButton() const { return microphonesPopUpButton_; }
    HVNPopUpButtonView* speakersPopUpButton() const { return speakersPopUpButton_; }
    HVNFlatButton* testSoundButton() const { return testSoundButton_; }
    HVNSegmentedControl* microphoneAutoControlSwitch() const {
        return microphoneAutoControlSwitch_;
    }
    HVNSegmentedControl* echoCancellationSwitch() const { return echoCancellationSwitch_; }
    HVNSegmentedControl* hardwareAccelerationSwitch() const { return hardwareAccelerationSwitch_; }
    HVNSegmentedControl* cameraMirrorSwitch() const { return cameraMirrorSwitch_; }
    HVNSlider* microphoneVolumeSlider() const { return microphoneVolumeSlider_; }
    HVNSlider* speakersVolumeSlider() const { return speakersVolumeSlider_; }
    QColor playColor() const { return playColor_; }
    QColor stopColor() const { return stopColor_; }
    // Echo cancellation, automatic gain control, hardware acceleration,
    // camera mirror.
    const QList<QPointer<HVNSegmentedControl>>& swithes() const { return swithes_; }

    // The view model's view delegate.
    void updateCameras() override;
    // Carries no data, like the other two list updates. The model stores all the new lists before
    // it calls, so names read back from it during the call are already the new ones.
    void updateMicrophones() override;
    void updateSpeakers() override;
    // The model sends true only after the player reports that it is playing, and false when the
    // sound is stopped or its time runs out.
    void setTestSoundButtonStateIsPlaying(bool playing) override;
    void setMicrophoneAutoControlOn(bool on) override;
    void setEchoCancellationOn(bool on) override;
    void setHardwareAccelerationOn(bool on) override;
    void setCameraMirrorOn(bool on) override;
    void setMicrophoneVolume(int volume) override;
    void setSpeakersVolume(int volume) override;
    // The model passes false when automatic gain control is on or input is disabled. With gain
    // control on and input enabled it sends !true && true, which is false.
    void setMicrophoneVolumeSliderEnabled(bool enabled) override;
    void setSpeakersVolumeSliderEnabled(bool enabled) override;
    void setMicrophoneBoxEnabled(bool enabled) override;
    void setSpeakerBoxEnabled(bool enabled) override;
    void setAudioVideoControlsEnabled(bool enabled) override;

    // The actions.
    void camerasPopUpAction();
    void microphonesPopUpAction();
    void speakersPopUpAction();
    void testSoundAction();
    void microphoneVolumeChangedAction();
    void speakersVolumeChangedAction();
    // One handler serves all the switches, so the control pointer is what tells them apart.
    void segmentChanged(HVNSegmentedControl* control, long selectedIndex);

protected:
    // Qt sends a show event each time the page is shown, not just the first time, so set-up
    // started from here needs the loaded_ flag to stay a one-time step.
    void showEvent(QShowEvent* event) override;

private:
    void buildView();
    HVNSegmentedControl* makeSwitch();
    // The current choice is given by name, not by index, so two devices with the same name cannot
    // be told apart here.
    static void fill(HVNPopUpButtonView& popUp, const QStringList& names, const QString& current);

    // Shared, so the model may outlive the page. The model only tests its delegate pointer for
    // null, so that pointer must not be left set to a page that is gone.
    std::shared_ptr<HVNDeviceSettingsViewModel> viewModel_;
    // Members are destroyed before the QWidget base deletes its child widgets, so this reference
    // is dropped while child switches still exist.
    std::shared_ptr<HVNSegmentedControlDelegate> switchDelegate_;
    HVNPopUpButtonView* camerasPopUpButton_ = nullptr;
    HVNPopUpButtonView* microphonesPopUpButton_ = nullptr;
    HVNPopUpButtonView* speakersPopUpButton_ = nullptr;
    HVNFlatButton* testSoundButton_ = nullptr;
    HVNSegmentedControl* microphoneAutoControlSwitch_ = nullptr;
    HVNSegmentedControl* echoCancellationSwitch_ = nullptr;
    HVNSegmentedControl* hardwareAccelerationSwitch_ = nullptr;
    HVNSegmentedControl* cameraMirrorSwitch_ = nullptr;
    HVNSlider* microphoneVolumeSlider_ = nullptr;
    HVNSlider* speakersVolumeSlider_ = nullptr;
    QScrollArea* scrollView_ = nullptr;
    QWidget* audioGroupView_ = nullptr;
    QLabel* cameraMirrorLabel_ = nullptr;
    QLabel* cameraLabel_ = nullptr;
    QLabel* hardwareAccelerationLabel_ = nullptr;
    QLabel* audioLabel_ = nullptr;
    QLabel* microphoneLabel_ = nullptr;
    QLabel* autoControlLabel_ = nullptr;
    QLabel* microphoneVolumeLabel_ = nullptr;
    QLabel* speakerLabel_ = nullptr;
    QLabel* speakerVolumeLabel_ = nullptr;
    QLabel* testSoundLabel_ = nullptr;
    QLabel* echoCancellationLabel_ = nullptr;
    // A default-constructed QColor is invalid, and the colour accessors return that until a colour
    // is assigned.
    QColor playColor_;
    QColor stopColor_;
    // An entry turns null if its switch is deleted, so loops must test each one. The order differs
    // from the members above: echo cancellation is at index 0 and automatic gain control at index
    // 1.
    QList<QPointer<HVNSegmentedControl>> swithes_;
    bool loaded_ = false;
};

}  // namespace orvo
