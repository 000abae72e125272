// The device page's model: the camera, microphone and speaker lists read
// from the engine's media controls, the choices and audio options passed
// back to them, the test sound (the ring tone, at most kTestSoundLength) and
// a refresh kDeviceListDelay after the last device change. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>

#include "App/Bridge/ZVMediaControls.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"

namespace orvo {

class AppSettings;

// What the device page asks of the engine's media controls.
class DeviceSettingsMediaControls {
public:
    // The destructor is virtual so that an implementation is destroyed whole when it is deleted
    // through this interface.
    virtual ~DeviceSettingsMediaControls() = default;
    // The handler runs later on the GUI thread.
    virtual void allDevicesByTypeAsync(ZVMediaControls::AllDevicesHandler handler) = 0;
    // Each kind of device has a pair of setters, one for the current device and one for the stored
    // one. They are separate calls, so code that calls one has not done the work of the other.
    virtual void setCurrentVideoCaptureDevice(const ZVDevicePtr& device) = 0;
    virtual void setStoredVideoCaptureDevice(const ZVDevicePtr& device) = 0;
    virtual void setCurrentAudioInputDevice(const ZVDevicePtr& device) = 0;
    virtual void setStoredAudioInputDevice(const ZVDevicePtr& device) = 0;
    virtual void setCurrentAudioOutputDevice(const ZVDevicePtr& device) = 0;
    virtual void setStoredAudioOutputDevice(const ZVDevicePtr& device) = 0;
    virtual bool microphoneGainControl() const = 0;
    virtual void setMicrophoneGainControl(bool on) = 0;
    virtual void setAcousticEchoCancellation(bool on) = 0;
    // 0 to 100.
    virtual std::int64_t audioInputVolume() const = 0;
    // Volumes are 64-bit on this side, while the page hands over an std::int32_t and gets back an
    // int. With a range of 0 to 100 the narrowing on the way back loses nothing.
    virtual void setAudioInputVolume(std::int64_t volume) = 0;
    virtual std::int64_t audioOutputVolume() const = 0;
    virtual void setAudioOutputVolume(std::int64_t volume) = 0;
    virtual void setVideoAccelerationEnabled(bool on) = 0;
    virtual bool isCameraMirror() const = 0;
    virtual void setCameraMirror(bool on) = 0;
    virtual std::int32_t aspectRatio() const = 0;
    // The ring-tone player.
    virtual void playRingtone() = 0;
    virtual void stopRingtone() = 0;
    // The ring tone is one shared player, so it can be playing without the settings page having
    // started it.
    virtual bool isRingtonePlaying() const = 0;
};

// These media controls while they live.
std::shared_ptr<DeviceSettingsMediaControls> makeDeviceSettingsMediaControls(
    ZVMediaControls* controls);
// The shared engine's media controls, looked up at each call (none: nothing
// happens and values read as 0 or off).
std::shared_ptr<DeviceSettingsMediaControls> engineDeviceSettingsMediaControls();

// What the model tells the page. The three update calls carry no data: after updateCameras(), for
// instance, a page reads cameraNames() and currentCameraName() back from the model. The model
// holds a plain pointer to its delegate, so a delegate has to be taken off with
// setViewDelegate(nullptr) before it is destroyed.
class HVNDeviceSettingsViewModelViewDelegate {
public:
    virtual ~HVNDeviceSettingsViewModelViewDelegate() = default;
    virtual void updateCameras() = 0;
    virtual void updateMicrophones() = 0;
    virtual void updateSpeakers() = 0;
    virtual void setTestSoundButtonStateIsPlaying(bool playing) = 0;
    virtual void setMicrophoneAutoControlOn(bool on) = 0;
    virtual void setEchoCancellationOn(bool on) = 0;
    virtual void setHardwareAccelerationOn(bool on) = 0;
    virtual void setCameraMirrorOn(bool on) = 0;
    // The volume setters move the sliders, and the calls below them decide whether the sliders can
    // be moved. Value and enabled state are set apart, so a disabled slider can still show a
    // volume.
    virtual void setMicrophoneVolume(int volume) = 0;
    virtual void setSpeakersVolume(int volume) = 0;
    virtual void setMicrophoneVolumeSliderEnabled(bool enabled) = 0;
    virtual void setSpeakersVolumeSliderEnabled(bool enabled) = 0;
    virtual void setMicrophoneBoxEnabled(bool enabled) = 0;
    virtual void setSpeakerBoxEnabled(bool enabled) = 0;
    virtual void setAudioVideoControlsEnabled(bool enabled) = 0;
};

// Declares nothing; the model sends its coordinator nothing.
class HVNDeviceSettingsViewModelCoordinatorDelegate {
public:
    virtual ~HVNDeviceSettingsViewModelCoordinatorDelegate() = default;
};

// The side of the model that a page works against: names go out as plain strings and choices come
// in as positions. A page written to this interface needs to know neither ZVDevicePtr nor the
// media controls.
class HVNDeviceSettingsViewModelType {
public:
    virtual ~HVNDeviceSettingsViewModelType() = default;
    virtual void didLoadView() = 0;
    virtual void setInputEnabled(bool enabled) = 0;
    virtual QStringList cameraNames() const = 0;
    virtual QStringList microphonesNames() const = 0;
    virtual QStringList speakersNames() const = 0;
    // The current name is given apart from the list, as text and not as a position. Two devices
    // with the same name can't be told apart by it.
    virtual QString currentCameraName() const = 0;
    virtual QString currentMicrophoneName() const = 0;
    virtual QString currentSpeakerName() const = 0;
    virtual QString cameraAspectRatio() const = 0;
    // An index counts from 0 in the list returned by the matching names method, so it has a
    // meaning only against the list the page last read. The type is signed, so a pop-up's -1 for
    // no selection can be passed in.
    virtual void didSelectCameraWithIndex(qsizetype index) = 0;
    virtual void didSelectMicrophoneWithIndex(qsizetype index) = 0;
    virtual void didSelectSpeakerWithIndex(qsizetype index) = 0;
    virtual void didPressTestSoundButton() = 0;
    virtual void didSelectMicrophoneAutoControlOn(bool on) = 0;
    virtual void didSelectEchoCancellationOn(bool on) = 0;
    virtual void didSelectHardwareAccelerationOn(bool on) = 0;
    virtual void didSelectCameraMirrorOn(bool on) = 0;
    virtual void didChangeMicrophoneVolume(std::int32_t volume) = 0;
    virtual void didChangeSpeakersVolume(std::int32_t volume) = 0;
    virtual HVNDeviceSettingsViewModelViewDelegate* viewDelegate() const = 0;
    virtual void setViewDelegate(HVNDeviceSettingsViewModelViewDelegate* delegate) = 0;
};

// QObject has to stay the first base class, because moc requires it for a class with several
// bases. The interface is not a QObject, so signals and parent ownership need a pointer to this
// class.
class HVNDeviceSettingsViewModel final : public QObject, public HVNDeviceSettingsViewModelType {
    Q_OBJECT

public:
    // What the model needs from outside, passed in so that another clock, notification center or
    // set of media controls can take the place of the usual ones. The two plain pointers are not
    // owned and must outlive the model.
    struct Environment {
        std::shared_ptr<DeviceSettingsMediaControls> mediaControls;  // none: the shared engine's
        AppClock* clock = nullptr;                                   // required
        NotificationCenter* center = nullptr;                        // none: the default one
    };
    // Both lengths are in milliseconds, so the test sound's 4000 is four seconds and the refresh
    // delay is a tenth of a second.
    static constexpr std::chrono::milliseconds kDeviceListDelay{100};
    static constexpr std::chrono::milliseconds kTestSoundLength{4000};

    explicit HVNDeviceSettingsViewModel(Environment environment, QObject* parent = nullptr);
    // Ends a test sound this model started.
    ~HVNDeviceSettingsViewModel() override;

    bool isInputEnabled() const { return isInputEnabled_; }
    AppSettings* appSettings() const { return appSettings_; }
    // The settings are kept as a plain pointer, null until this is called, and their owner must
    // keep them alive while the model may use them.
    void setAppSettings(AppSettings* settings) { appSettings_ = settings; }
    HVNDeviceSettingsViewModelCoordinatorDelegate* coordinatorDelegate() const {
        return coordinatorDelegate_;
    }
    void setCoordinatorDelegate(HVNDeviceSettingsViewModelCoordinatorDelegate* delegate) {
        coordinatorDelegate_ = delegate;
    }

    // These getters return references to the model's own members, so what they refer to changes
    // with the next update. Copy the list or the pointer to keep a reading.
    const ZVDeviceList& cameraDevices() const { return cameraDevices_; }
    const ZVDevicePtr& currentCameraDevice() const { return currentCameraDevice_; }
    const ZVDeviceList& microphoneDevices() const { return microphoneDevices_; }
    const ZVDevicePtr& currentMicrophoneDevice() const { return currentMicrophoneDevice_; }
    const ZVDeviceList& speakerDevices() const { return speakerDevices_; }
    const ZVDevicePtr& currentSpeakerDevice() const { return currentSpeakerDevice_; }
    // A timer id of 0 stands for no timer, so ringingTimer_ has to go back to 0 when the timer
    // ends or is stopped, or this keeps reporting a running one.
    bool isRingingTimerRunning() const { return ringingTimer_ != 0; }
    // How many device readings have come back.
    int deviceUpdates() const { return deviceUpdates_; }

    void didLoadView() override;
    void setInputEnabled(bool enabled) override;
    QStringList cameraNames() const override;
    QStringList microphonesNames() const override;
    QStringList speakersNames() const override;
    QString currentCameraName() const override;
    QString currentMicrophoneName() const override;
    QString currentSpeakerName() const override;
    QString cameraAspectRatio() const override;
    void didSelectCameraWithIndex(qsizetype index) override;
    void didSelectMicrophoneWithIndex(qsizetype index) override;
    void didSelectSpeakerWithIndex(qsizetype index) override;
    void didPressTestSoundButton() override;
    void didSelectMicrophoneAutoControlOn(bool on) override;
    void didSelectEchoCancellationOn(bool on) override;
    void didSelectHardwareAccelerationOn(bool on) override;
    void didSelectCameraMirrorOn(bool on) override;
    void didChangeMicrophoneVolume(std::int32_t volume) override;
    void didChangeSpeakersVolume(std::int32_t volume) override;
    HVNDeviceSettingsViewModelViewDelegate* viewDelegate() const override { return viewDelegate_; }
    void setViewDelegate(HVNDeviceSettingsViewModelViewDelegate* delegate) override {
        viewDelegate_ = delegate;
    }

    // Reads the devices and values now.
    void updateDevices();

private:
    void onEngineDeviceListChangedNotification();
    void updateDeviceListDeferred();
    void updateAudioInputParameters();
    void selectCamera(const ZVDevicePtr& device);
    void selectMicrophone(const ZVDevicePtr& device);
    void selectSpeaker(const ZVDevicePtr& device);
    // These three methods share ringingTimer_, which has room for one timer id. A second start
    // without a stop would lose the id needed to cancel the first.
    void startRingingTimer();
    void stopRingingTimer();
    void ringingTimerElapsedAction();
    void onRingtoneStopped();

    Environment env_;
    // Input counts as enabled until setInputEnabled() says otherwise.
    bool isInputEnabled_ = true;
    HVNDeviceSettingsViewModelViewDelegate* viewDelegate_ = nullptr;
    HVNDeviceSettingsViewModelCoordinatorDelegate* coordinatorDelegate_ = nullptr;
    AppSettings* appSettings_ = nullptr;
    // Each list has a current device beside it, held as a pointer of its own and not as a
    // position, so a list that is replaced or reordered does not turn it into another device.
    ZVDeviceList cameraDevices_;
    ZVDevicePtr currentCameraDevice_;
    ZVDeviceList microphoneDevices_;
    ZVDevicePtr currentMicrophoneDevice_;
    ZVDeviceList speakerDevices_;
    ZVDevicePtr currentSpeakerDevice_;
    AppClock::TimerId ringingTimer_ = 0;
    // The pending refresh, or 0 when none is waiting. It is separate from ringingTimer_, so a
    // change in the device list and a test sound don't cancel each other.
    AppClock::TimerId deferredUpdate_ = 0;
    int deviceUpdates_ = 0;
    bool observing_ = false;
    // Each kind of notification has its own token, so one can be told from another when they are
    // given up.
    NotificationCenter::Token deviceListToken_, outputVolumeToken_, inputVolumeToken_,
        ringtoneStoppedToken_;
};

}  // namespace orvo
