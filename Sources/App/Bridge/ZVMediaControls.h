// The application's object for the engine's media devices and options: device
// lists by type, the device chosen per role, the devices remembered across
// the presentation-only mode, volumes and mutes, previews, background effects
// and the ring and test sounds. GUI thread, except the all-devices report,
// which is built on a thread of its own.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "App/Bridge/ZVDevice.h"
#include "Core/Base/AppError.h"

class ZVMEMediaControls;
namespace zor::medialib {
class VideoView;
}

namespace orvo {

inline constexpr const char* ZVMediaControlsChangedNotification =
    "ZVMediaControlsChangedNotification";
inline constexpr const char* ZVRingtonePlayerDidStoppedNotification =
    "ZVRingtonePlayerDidStoppedNotification";
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";

class ZVMediaControls;

// Starts and stops the engine's ringing and plays sound files.
class ZVRingtonePlayer {
public:
    explicit ZVRingtonePlayer(ZVMediaControls* mediaControls);

    void play();
    // Posts ZVRingtonePlayerDidStoppedNotification when it was playing.
    void stop();
    bool isPlaying() const { return isPlaying_; }
    // The named sound of the application's sounds folders (soundResourcePath).
    void playFromResource(const QString& name);
    void playFromFile(const QString& path);

private:
    QPointer<ZVMediaControls> mediaControls_;
    bool isPlaying_ = false;
};

// The file of a named sound: the name as given or with ".wav", ".mp3",
// ".aiff" or ".caf", in "sounds" beside the program, then in
// "Zelvane/Orvo/sounds" of the data folders; "" when none.
QString soundResourcePath(const QString& name);

using Error = std::optional<AppError>;
using ZVDeviceList = QVector<ZVDevicePtr>;

class ZVMediaControls final : public QObject {
    Q_OBJECT

public:
    // device, the devices of its role; the input handler also gets gain
    // control and input volume, the output handler echo cancellation and
    // output volume.
    using VideoHandler = std::function<void(ZVDevicePtr device, ZVDeviceList devices)>;
    using AudioHandler = std::function<void(ZVDevicePtr device, ZVDeviceList devices,
                                            bool processing, std::int64_t volume)>;
    using AllDevicesHandler = std::function<void(
        ZVDevicePtr audioOutput, ZVDeviceList audioOutputs, ZVDevicePtr audioInput,
        ZVDeviceList audioInputs, ZVDevicePtr video, ZVDeviceList videos, bool echoCancellation,
        std::int64_t outputVolume, bool gainControl, std::int64_t inputVolume)>;
    using View = std::shared_ptr<zor::medialib::VideoView>;

    explicit ZVMediaControls(std::shared_ptr<ZVMEMediaControls> mediaControls,
                             QObject* parent = nullptr);
    ~ZVMediaControls() override;

    const std::shared_ptr<ZVMEMediaControls>& mediaControls() const { return mediaControls_; }
    ZVRingtonePlayer& ringtonePlayer() { return *ringtonePlayer_; }

    // --- options ---
    std::int32_t aspectRatio() const;
    // Posts ZVMediaControlsChangedNotification with this object.
    void setAspectRatio(std::int32_t ratio);
    bool audioInputMute() const;
    void setAudioInputMute(bool mute);
    bool audioOutputMute() const;
    void setAudioOutputMute(bool mute);
    bool videoMute() const;
    void setVideoMute(bool mute);
    std::int64_t audioInputVolume() const;
    void setAudioInputVolume(std::int64_t volume);
    std::int64_t audioOutputVolume() const;
    void setAudioOutputVolume(std::int64_t volume);
    std::int64_t audioInputLevel() const;
    bool enableAudioInputLevel() const;
    void setEnableAudioInputLevel(bool enable);
    bool acousticEchoCancellation() const;
    void setAcousticEchoCancellation(bool on);
    bool microphoneGainControl() const;
    void setMicrophoneGainControl(bool on);
    bool startCallsWithVideoMuteOn() const;
    void setStartCallsWithVideoMuteOn(bool on);
    bool optimizeDataSharing() const;
    void setOptimizeDataSharing(bool on);
    bool isVideoAccelerationEnabled() const;
    void setVideoAccelerationEnabled(bool on);
    void synchronizeVideoAccelerationState();
    bool isCameraMirror() const;
    void setCameraMirror(bool on);
    bool isMonochromaticFrozenFramesOn() const;
    void setMonochromaticFrozenFramesOn(bool on);

    // --- devices ---
    ZVDevicePtr currentAudioInputDevice() const;
    ZVDevicePtr currentAudioOutputDevice() const;
    ZVDevicePtr currentVideoCaptureDevice() const;
    ZVDevicePtr currentRingingDevice() const;
    ZVDevicePtr currentHIDevice() const;
    void setCurrentAudioInputDevice(const ZVDevicePtr& device);
    // Ringing follows the speaker.
    void setCurrentAudioOutputDevice(const ZVDevicePtr& device);
    // No device: the simulated camera (and simulated audio for a role with no
    // current device).
    void setCurrentVideoCaptureDevice(const ZVDevicePtr& device);
    void setCurrentHIDevice(const ZVDevicePtr& device);
    ZVDevicePtr activeDeviceWithType(const QString& type) const;
    ZVDevicePtr activeHIDevice() const;
    ZVDeviceList devicesWithType(const QString& type) const;
    ZVDeviceList allAvailableDevices() const;
    ZVDeviceList HIDevices() const;
    void enumerateAllAvailableDevicesWithHandler(
        const std::function<void(ZVDeviceList)>& handler) const;

    ZVDevicePtr storedAudioInputDevice() const;
    void setStoredAudioInputDevice(ZVDevicePtr device);
    ZVDevicePtr storedAudioOutputDevice() const;
    void setStoredAudioOutputDevice(ZVDevicePtr device);
    ZVDevicePtr storedAudioRingingDevice() const;
    void setStoredAudioRingingDevice(ZVDevicePtr device);
    ZVDevicePtr storedVideoCaptureDevice() const;
    void setStoredVideoCaptureDevice(ZVDevicePtr device);
    ZVDevicePtr storedDeviceOfType(const QString& type) const;
    void setStoredDevice(ZVDevicePtr device, const QString& type);
    ZVDevicePtr preferredDeviceOfType(const QString& type) const;
    void setPreferredDevice(const ZVDevicePtr& device, const QString& type);
    void saveDeviceData();
    void restoreDeviceData();

    void validateVideoDevicesWithHandler(const VideoHandler& handler);
    void validateAudioInputDevicesWithHandler(const AudioHandler& handler);
    void validateAudioOutputDevicesWithHandler(const AudioHandler& handler);
    // Settles the three roles on a thread of its own; the handler runs on the
    // GUI thread unless this object is gone by then.
    void allDevicesByTypeAsyncWithHandler(AllDevicesHandler handler);

    Error simulateDevices(bool videoInput, bool audioInput, bool audioOutput);
    // One preview at a time.
    void addPreview(const View& view);
    void removePreview(const View& view);
    void removeAllPreviews();

    // --- sounds, permissions, background effects ---
    Error startRinging();
    Error stopRinging();
    Error playAudioFile(const QString& path);
    // Access is granted on this platform for the media types "vide" (video)
    // and "soun" (audio); the completion runs before the request returns.
    static bool isMediaAuthorized(const QString& mediaType);
    static void requestAccessForMedia(const QString& mediaType,
                                      const std::function<void(bool)>& completion);
    static bool isCameraAuthorized() { return isMediaAuthorized(kMediaTypeVideo); }
    static bool isMicrophoneAuthorized() { return isMediaAuthorized(kMediaTypeAudio); }
    static constexpr const char* kMediaTypeVideo = "vide";
    static constexpr const char* kMediaTypeAudio = "soun";
    static void requestAccessForCameraCompletion(const std::function<void(bool)>& completion);
    static void requestAccessForMicrophoneCompletion(const std::function<void(bool)>& completion);

    Error setPersonifyFrameworksPath(const QString& path);
    bool isPersonifyFrameworksPathSet() const { return personifyFrameworksPathSet_; }
    void setPersonifyFrameworksPathSet(bool set) { personifyFrameworksPathSet_ = set; }
    void setPersonifyBlurAllowed(bool allowed);
    bool isPersonifyBlurAllowed() const;
    bool isPersonifyBlurSupported();
    Error enablePersonifyBlur(std::int64_t strength);
    Error enablePersonifyBackground(const QString& imagePath);
    Error disablePersonify();
    Error performMediaControlsOperationUsingBlock(
        const std::function<Error(ZVMEMediaControls&)>& block);

    // The remembered devices, shared with the thread of the report.
    struct Stored {
        mutable std::mutex mutex;
        ZVDevicePtr audioInput, audioOutput, audioRinging, videoCapture;
        ZVDevicePtr* slot(std::int32_t engineType);
    };

    // Hands the report to the GUI thread while this object lives.
    struct Relay;

private:
    std::shared_ptr<ZVMEMediaControls> mediaControls_;
    std::shared_ptr<Relay> relay_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;
    std::unique_ptr<ZVRingtonePlayer> ringtonePlayer_;
    std::shared_ptr<Stored> stored_ = std::make_shared<Stored>();
    bool personifyFrameworksPathSet_ = false;
    bool personifyBlurSupported_ = false;
    bool personifySupportAsked_ = false;
};

}  // namespace orvo
