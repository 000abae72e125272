// The device panel: camera, microphone (with a live level meter) and
// speaker (with a volume slider) pickers. The coordinator makes the view
// model and the view; the view model reads the devices from the engine's
// media controls (debounced on the clock), keeps the selections, meters the
// chosen microphone and plays a short test sound on volume changes when
// asked. GUI thread only, except the microphone switch, which runs on a
// worker and comes back through the GUI executor.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "App/Bridge/ZVDevice.h"
#include "App/Bridge/ZVMediaControls.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"

namespace orvo {

class AppSettings;
class DiscreteLevelIndicator;
class GuiExecutor;
class HVNPopUpButtonView;
class HVNSlider;

// What the panel asks of the engine's media controls.
class MediaControlsService {
public:
    using AllDevicesHandler = ZVMediaControls::AllDevicesHandler;
    virtual ~MediaControlsService() = default;
    // The handler runs later on the GUI thread.
    virtual void allDevicesByTypeAsync(AllDevicesHandler handler) = 0;
    virtual void setCurrentVideoCaptureDevice(const ZVDevicePtr& device) = 0;
    virtual void setStoredVideoCaptureDevice(const ZVDevicePtr& device) = 0;
    virtual void setCurrentAudioOutputDevice(const ZVDevicePtr& device) = 0;
    virtual void setStoredAudioOutputDevice(const ZVDevicePtr& device) = 0;
    // Any thread: makes the microphone the one in use.
    virtual void switchAudioInputDevice(const ZVDevicePtr& device) = 0;
    virtual void setStoredAudioInputDevice(const ZVDevicePtr& device) = 0;
    // 0 to 100.
    virtual std::int64_t audioOutputVolume() const = 0;
    virtual void setAudioOutputVolume(std::int64_t volume) = 0;
    virtual bool enableAudioInputLevel() const = 0;
    virtual void setEnableAudioInputLevel(bool enable) = 0;
    virtual bool isPersonifyBlurSupported() = 0;
    virtual void enablePersonifyBlur() = 0;
    virtual void enablePersonifyBackground(const QString& imagePath) = 0;
    // The ring sound as the test sound.
    virtual void playTestSound() = 0;
    virtual void stopTestSound() = 0;
};

// The engine's media controls as the panel's service; null without them.
std::shared_ptr<MediaControlsService> makeMediaControlsService(ZVMediaControls* controls);

// The chosen background image (the settings' file manager).
class IBackgroundImageFileManager {
public:
    virtual ~IBackgroundImageFileManager() = default;
    virtual std::optional<QString> getSelectedBackgroundImagePath() const = 0;
};

class MediaControlsViewModelViewDelegate {
public:
    virtual ~MediaControlsViewModelViewDelegate() = default;
    virtual void videoDevcesListDidChange() = 0;
    virtual void audioInputDevcesListDidChange() = 0;
    virtual void audioOutputDevcesListDidChange() = 0;
    virtual void audioInputLevelDidUpdate() = 0;
    virtual void audioOutputVolumeDidChange() = 0;
    virtual void visualSettingsDidChange() = 0;
};

// Declares nothing; the view model sends its coordinator nothing.
class MediaControlsViewModelCoordinatorDelegate {
public:
    virtual ~MediaControlsViewModelCoordinatorDelegate() = default;
};

class MediaControlsCoordinatorDelegate {
public:
    virtual ~MediaControlsCoordinatorDelegate() = default;
    virtual void didChangeVideoDevice() = 0;
    virtual void didChangeAudioInputDevice() = 0;
    virtual void didChangeAudioOutputDevice() = 0;
};

class MediaControlsViewModel final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        std::shared_ptr<MediaControlsService> service;  // none: no view model
        AppClock* clock = nullptr;                      // required
        GuiExecutor* executor = nullptr;                // required
        NotificationCenter* center = nullptr;           // none: the default one
        AppSettings* settings = nullptr;
        std::shared_ptr<IBackgroundImageFileManager> backgrounds{};
    };
    static constexpr std::chrono::milliseconds kListingDelay{100};
    static constexpr std::chrono::milliseconds kLevelRefresh{50};
    static constexpr std::chrono::milliseconds kTestSoundLength{1000};

    // Null without media controls.
    static std::unique_ptr<MediaControlsViewModel> create(Environment environment);
    ~MediaControlsViewModel() override;

    void setViewDelegate(MediaControlsViewModelViewDelegate* delegate) { view_ = delegate; }
    void setCoordinatorDelegate(MediaControlsViewModelCoordinatorDelegate* delegate) {
        coordinator_ = delegate;
    }

    const ZVDeviceList& videoDevices() const { return videoDevices_; }
    const ZVDeviceList& audioInputDevices() const { return audioInputDevices_; }
    const ZVDeviceList& audioOutputDevices() const { return audioOutputDevices_; }
    const ZVDevicePtr& selectedVideoDevice() const { return selectedVideo_; }
    const ZVDevicePtr& selectedAudioInputDevice() const { return selectedAudioInput_; }
    const ZVDevicePtr& selectedAudioOutputDevice() const { return selectedAudioOutput_; }
    void setSelectedVideoDevice(const ZVDevicePtr& device);
    // Stored at once; the engine switches on a worker, then metering follows.
    void setSelectedAudioInputDevice(const ZVDevicePtr& device);
    void setSelectedAudioOutputDevice(const ZVDevicePtr& device);

    // 0 to 1: -100 dB is 0, 0 dB is 1.
    double audioInputLevel() const;
    double audioOutputVolume() const { return audioOutputVolume_; }
    void setAudioOutputVolume(double volume);
    bool isPlayTestSoundOnVolumeChanged() const { return playTestSound_; }
    void setPlayTestSoundOnVolumeChanged(bool play);
    bool isTestSoundPlaying() const { return testSoundTimer_ != 0; }
    bool isLevelRefreshing() const { return levelTimer_ != 0; }

    // Reads the devices after kListingDelay; a burst gives one reading.
    void updateMediaControlsConfiguration();
    // Ends metering (back to how it was found) and the test sound, and
    // forgets the devices.
    void resetMediaControlsConfiguration();

private:
    explicit MediaControlsViewModel(Environment environment);
    void updateMediaControlsConfigurationDeferred();
    void updateInputDeviceStatus();
    void meter(const ZVDevicePtr& device, bool on);
    bool internalSetAudioOutputVolume(double volume);
    void playTestSound();
    void stopTestSound();
    void joinSwitch();

    Environment env_;
    MediaControlsViewModelViewDelegate* view_ = nullptr;
    MediaControlsViewModelCoordinatorDelegate* coordinator_ = nullptr;
    ZVDeviceList videoDevices_, audioInputDevices_, audioOutputDevices_;
    ZVDevicePtr selectedVideo_, selectedAudioInput_, selectedAudioOutput_;
    // The devices this model metered, and whether the engine metered them
    // already.
    struct Metered {
        ZVDevicePtr device;
        bool foundOn = false;
    };
    std::vector<Metered> metered_;
    std::optional<bool> engineLevelFound_;
    double audioOutputVolume_ = 0;
    bool playTestSound_ = false;
    AppClock::TimerId listingTimer_ = 0;
    AppClock::TimerId levelTimer_ = 0;
    AppClock::TimerId testSoundTimer_ = 0;
    std::thread switch_;
    NotificationCenter::Token deviceListToken_, volumeToken_;
};

// The panel: three boxed groups, the pickers, the meter and the slider.
class MediaControlsViewController final : public QWidget,
                                          public MediaControlsViewModelViewDelegate {
    Q_OBJECT

public:
    explicit MediaControlsViewController(QWidget* parent = nullptr);
    ~MediaControlsViewController() override;

    // Joins the view model (which may be none) and fills the controls.
    void setViewModel(std::unique_ptr<MediaControlsViewModel> model);
    MediaControlsViewModel* viewModel() const { return model_.get(); }

    QWidget* videoDeviceGroup() const { return videoGroup_; }
    QWidget* audioInputDeviceGroup() const { return audioInputGroup_; }
    QWidget* audioOutputDeviceGroup() const { return audioOutputGroup_; }
    HVNPopUpButtonView* videoDevicePopupButtonView() const { return videoPicker_; }
    HVNPopUpButtonView* audioInputDevicePopupButtonView() const { return audioInputPicker_; }
    HVNPopUpButtonView* audioOutputDevicePopupButtonView() const { return audioOutputPicker_; }
    DiscreteLevelIndicator* audioInputDeviceLevelView() const { return level_; }
    HVNSlider* audioOutputDeviceVolumeSlider() const { return slider_; }
    QColor groupBackgroundColor() const { return groupBackground_; }
    QColor beforeKnobColor() const { return beforeKnob_; }
    QColor afterKnobColor() const { return afterKnob_; }

    // The slider's steps for 0 to 1.
    static constexpr int kSliderSteps = 1000;

    void videoDevcesListDidChange() override;
    void audioInputDevcesListDidChange() override;
    void audioOutputDevcesListDidChange() override;
    void audioInputLevelDidUpdate() override;
    void audioOutputVolumeDidChange() override;
    void visualSettingsDidChange() override;

    // The actions.
    void didChangeVideoDevice();
    void didChangeAudioInputDevice();
    void didChangeAudioOutputDevice();
    void didChangeAudioOutputVolume();

private:
    void fill(HVNPopUpButtonView& picker, const ZVDeviceList& devices, const ZVDevicePtr& selected);
    void setSliderValue(double volume);
    double sliderValue() const;

    std::unique_ptr<MediaControlsViewModel> model_;
    QWidget* videoGroup_ = nullptr;
    QWidget* audioInputGroup_ = nullptr;
    QWidget* audioOutputGroup_ = nullptr;
    HVNPopUpButtonView* videoPicker_ = nullptr;
    HVNPopUpButtonView* audioInputPicker_ = nullptr;
    HVNPopUpButtonView* audioOutputPicker_ = nullptr;
    DiscreteLevelIndicator* level_ = nullptr;
    HVNSlider* slider_ = nullptr;
    QColor groupBackground_, beforeKnob_, afterKnob_;
    bool filling_ = false;
};

class MediaControlsCoordinator final : public MediaControlsViewModelCoordinatorDelegate {
public:
    // The view model's environment, without its service: the engine's media
    // controls unless `service` is given.
    explicit MediaControlsCoordinator(MediaControlsViewModel::Environment environment);
    ~MediaControlsCoordinator() override;

    bool isPlayTestSoundOnVolumeChanged() const { return playTestSound_; }
    void setPlayTestSoundOnVolumeChanged(bool play);
    void setDelegate(std::weak_ptr<MediaControlsCoordinatorDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::weak_ptr<MediaControlsCoordinatorDelegate> delegate() const { return delegate_; }

    // The panel, made once (owned by whoever takes it into a parent, else
    // by this object).
    MediaControlsViewController* createRootViewController();
    MediaControlsViewController* rootViewController() const { return root_; }
    void start();
    void stop();

private:
    MediaControlsViewModel::Environment env_;
    std::weak_ptr<MediaControlsCoordinatorDelegate> delegate_;
    QPointer<MediaControlsViewController> root_;
    bool playTestSound_ = false;
};

}  // namespace orvo
