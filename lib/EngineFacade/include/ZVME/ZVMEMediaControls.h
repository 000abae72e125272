#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVME/ZVMEDevice.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

class ZVMEWindowHandles;

// The endpoint's media devices, volumes, mutes, ringing and video options.
//
// Device types are the KDDeviceType values of ZVMEDevice::type(): 1 video
// capture, 2 audio capture, 3 audio render, 4 human interface. A device
// argument must be one the facade handed out; null means no device. Lists
// are null once the engine is gone (never an empty list then); devices
// answer null when there is none. Actions answer null on success, else the
// code-0 error (the engine refused, or its engine exception's code and
// text); a refused argument is the code -1 error with its entry.
class ZVMEMediaControls : public virtual ZVMEObject {
public:
    using DeviceList = std::optional<std::vector<std::shared_ptr<ZVMEDevice>>>;

    // --- device lists, in the engine's order, excluded devices included ---
    // Cameras first, then microphones, speakers and call-control devices.
    virtual DeviceList availableDevices() const = 0;
    virtual DeviceList availableVideoInputDevices() const = 0;
    virtual DeviceList availableAudioInputDevices() const = 0;
    virtual DeviceList availableAudioOutputDevices() const = 0;
    // The active camera, microphone, speaker and ringing device, absent ones
    // left out (the ringing device a second time when it is the speaker).
    virtual DeviceList activeMediaDevices() const = 0;
    virtual DeviceList excludedVideoInputDevices() const = 0;
    virtual DeviceList excludedAudioInputDevices() const = 0;
    virtual DeviceList excludedAudioOutputDevices() const = 0;

    // --- preferred and active devices ---
    // Null while the preferred device is unplugged; the preference stays.
    virtual std::shared_ptr<ZVMEDevice> preferredVideoInput() const = 0;
    virtual std::shared_ptr<ZVMEDevice> preferredAudioInput() const = 0;
    virtual std::shared_ptr<ZVMEDevice> preferredAudioOutput() const = 0;
    virtual std::shared_ptr<ZVMEDevice> preferredRingingDevice() const = 0;
    virtual std::shared_ptr<ZVMEDevice> preferredHID() const = 0;
    virtual std::shared_ptr<ZVMEDevice> activeVideoInput() const = 0;
    virtual std::shared_ptr<ZVMEDevice> activeAudioInput() const = 0;
    virtual std::shared_ptr<ZVMEDevice> activeAudioOutput() const = 0;
    virtual std::shared_ptr<ZVMEDevice> activeRingingDevice() const = 0;
    virtual std::shared_ptr<ZVMEDevice> activeHID() const = 0;
    // A null device clears the type's preference.
    virtual ZVMEErrorPtr setPreferredDevice(std::int32_t type,
                                            const std::shared_ptr<ZVMEDevice>& device) = 0;
    // Refuses a device that is no speaker (code 0).
    virtual ZVMEErrorPtr setPreferredRingingDevice(const std::shared_ptr<ZVMEDevice>& device) = 0;
    // Refuses a device that is no call-control device (code 0).
    virtual ZVMEErrorPtr setPreferredHID(const std::shared_ptr<ZVMEDevice>& device) = 0;
    virtual ZVMEErrorPtr excludeDevice(const std::shared_ptr<ZVMEDevice>& device,
                                       bool bExclude) = 0;

    // --- simulated, file and capture sources ---
    virtual ZVMEErrorPtr simulateVideoInputDevice(bool on) = 0;
    virtual ZVMEErrorPtr simulateAudioInputDevice(bool on) = 0;
    virtual ZVMEErrorPtr simulateAudioOutputDevice(bool on) = 0;
    // The three above in that order, stopping at the first failure.
    virtual ZVMEErrorPtr simulateDevices(bool videoInput, bool audioInput, bool audioOutput) = 0;
    // A null or empty path is refused (code 0).
    virtual ZVMEErrorPtr setVideoSourceFile(const std::optional<std::string>& path) = 0;
    virtual ZVMEErrorPtr setAudioSourceFile(const std::optional<std::string>& path) = 0;
    virtual ZVMEErrorPtr setVideoMonitorCapture(std::int64_t monitor) = 0;
    virtual ZVMEErrorPtr setVideoWindowCapture(std::int64_t window) = 0;
    // 0 when the displays cannot be listed.
    virtual std::int64_t numberOfMonitors() const = 0;
    // The local preview's view list.
    virtual std::shared_ptr<ZVMEWindowHandles> previewWindowHandles() const = 0;

    // --- volumes (0 to 100; other values are refused with code -1) ---
    virtual std::int64_t audioInputVolume() const = 0;
    virtual ZVMEErrorPtr setAudioInputVolume(std::int64_t volume) = 0;
    // 0 without an active speaker.
    virtual std::int64_t audioOutputVolume() const = 0;
    virtual ZVMEErrorPtr setAudioOutputVolume(std::int64_t volume) = 0;
    // The master volume of the active speaker; the code-0 error for a null
    // pointer.
    virtual ZVMEErrorPtr getAudioMainOutputVolume(std::int64_t* volume) const = 0;
    virtual std::int64_t ringingVolume() const = 0;
    virtual ZVMEErrorPtr setRingingVolume(std::int64_t volume) = 0;

    // --- levels: -100 (silence, or nothing measured) to 0 ---
    // -100 outside a call and the microphone test.
    virtual std::int64_t audioInputLevel() const = 0;
    // Whether an audio pipeline runs; the setter switches nothing.
    virtual bool enableAudioInputLevel() const = 0;
    virtual void setEnableAudioInputLevel(bool enable) = 0;
    virtual std::int64_t averageSpeechLevel() const = 0;

    // --- mutes ---
    virtual bool audioInputMute() const = 0;
    virtual ZVMEErrorPtr setAudioInputMute(bool mute) = 0;
    virtual bool audioOutputMute() const = 0;
    virtual ZVMEErrorPtr setAudioOutputMute(bool mute) = 0;

    // --- ringing and the speaker test ---
    // The chosen ring tone while it exists, else the bundled one, else "".
    virtual std::string ringtoneFile() const = 0;
    // Refuses a null or empty path and one that does not exist (code 0); the
    // previous ring tone stays.
    virtual ZVMEErrorPtr setRingtoneFile(const std::optional<std::string>& path) = 0;
    virtual ZVMEErrorPtr startRinging() = 0;
    virtual ZVMEErrorPtr stopRinging() = 0;
    virtual ZVMEErrorPtr playbackTestAudio(const std::optional<std::string>& path) = 0;

    // --- audio processing (stored switches) ---
    virtual bool acousticEchoCancellation() const = 0;
    virtual void setAcousticEchoCancellation(bool on) = 0;
    // What acousticEchoCancellation() answers while no choice is stored.
    virtual ZVMEErrorPtr setAECDefault(bool on) = 0;
    virtual bool microphoneGainControl() const = 0;
    virtual void setMicrophoneGainControl(bool on) = 0;

    // --- video options ---
    virtual bool videoMute() const = 0;
    virtual ZVMEErrorPtr setVideoMute(bool mute) = 0;
    virtual bool startCallsWithVideoMuteOn() const = 0;
    virtual ZVMEErrorPtr setStartCallsWithVideoMuteOn(bool on) = 0;
    // The low 8 bits of the engine's orientation.
    virtual std::int32_t orientation() const = 0;
    virtual ZVMEErrorPtr setOrientation(std::int32_t orientation) = 0;
    virtual bool optimizeDataSharing() const = 0;
    virtual ZVMEErrorPtr setOptimizeDataSharing(bool on) = 0;
    virtual bool centerRemoteVideo() const = 0;
    virtual ZVMEErrorPtr setCenterRemoteVideo(bool on) = 0;
    virtual bool cropVideoTo16X9() const = 0;
    // The code-0 error when the switch could not be stored.
    virtual ZVMEErrorPtr setCropVideoTo16X9(bool on) = 0;
    virtual ZVMEErrorPtr isMonochromaticFrozenFramesOn(bool* on) const = 0;
    // Whether the switch was stored; `*error` (when given) says why not.
    virtual bool setMonochromaticFrozenFramesOn(bool on, ZVMEErrorPtr* error) = 0;
    virtual bool videoAccelerationEnabled() const = 0;
    virtual ZVMEErrorPtr setVideoAccelerationEnabled(bool on) = 0;
    // Switches every acceleration off when the stored switches disagree.
    virtual ZVMEErrorPtr synchronizeVideoAccelerationState() = 0;
    virtual bool cameraMirror() const = 0;
    virtual ZVMEErrorPtr setCameraMirror(bool on) = 0;

    // --- background effects (no background-segmentation library here: the
    // pipeline supports none, and the library path is ignored) ---
    virtual bool personifyAllowed() const = 0;
    virtual ZVMEErrorPtr setPersonifyAllowed(bool allowed) = 0;
    virtual ZVMEErrorPtr isPersonifySupported(bool* supported) const = 0;
    virtual ZVMEErrorPtr disablePersonify(bool* disabled) = 0;
    virtual bool enablePersonifyBlur(std::int64_t strength, ZVMEErrorPtr* error) = 0;
    virtual bool enablePersonifyBackground(const std::optional<std::string>& imagePath,
                                           ZVMEErrorPtr* error) = 0;
    virtual ZVMEErrorPtr setPersonifyFrameworksPath(const std::optional<std::string>& path) = 0;
};
