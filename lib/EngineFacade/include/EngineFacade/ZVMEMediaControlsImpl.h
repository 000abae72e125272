/*
 * Gives applications control of the endpoint's devices, volumes, ringing, capture sources and
 * video options. Engine devices leave as ZVMEDevice objects and come back as arguments, where the
 * facade recovers the engine device behind them. The private templates hold the shared paths: a
 * public method supplies its name and a callable with the engine work, and the template deals with
 * device arguments, volume ranges or fallback values around it. Failures are reported through a
 * ZVMEErrorPtr where the signature has one; plain getters can only return a value.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEMediaControls.h"

class ZvDevice;
namespace endpoint {
class MediaControls;
}

// The facade of the endpoint's media controls.
class ZVMEMediaControlsImpl final : public ZVMEMediaControls,
                                    public facade::FacadeObject<endpoint::MediaControls> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEMediaControlsImpl> CreateFromMediaControls(
        std::shared_ptr<endpoint::MediaControls> controls,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEMediaControlsImpl(std::shared_ptr<endpoint::MediaControls> controls,
                          std::shared_ptr<const facade::FacadeContext> context);

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }

    // The lists are fetched by separate calls, and a device can be plugged in or excluded between
    // two of them, so do not expect the lists to add up.
    DeviceList availableDevices() const override;
    DeviceList availableVideoInputDevices() const override;
    DeviceList availableAudioInputDevices() const override;
    DeviceList availableAudioOutputDevices() const override;
    DeviceList activeMediaDevices() const override;
    DeviceList excludedVideoInputDevices() const override;
    DeviceList excludedAudioInputDevices() const override;
    DeviceList excludedAudioOutputDevices() const override;

    // There is no error argument on the single-device getters, so test the pointer before using
    // it.
    std::shared_ptr<ZVMEDevice> preferredVideoInput() const override;
    std::shared_ptr<ZVMEDevice> preferredAudioInput() const override;
    std::shared_ptr<ZVMEDevice> preferredAudioOutput() const override;
    std::shared_ptr<ZVMEDevice> preferredRingingDevice() const override;
    std::shared_ptr<ZVMEDevice> preferredHID() const override;
    std::shared_ptr<ZVMEDevice> activeVideoInput() const override;
    std::shared_ptr<ZVMEDevice> activeAudioInput() const override;
    std::shared_ptr<ZVMEDevice> activeAudioOutput() const override;
    std::shared_ptr<ZVMEDevice> activeRingingDevice() const override;
    std::shared_ptr<ZVMEDevice> activeHID() const override;
    // ZVMEDevice is an interface that an application could implement itself, but only the facade's
    // own objects have a ZvDevice behind them to give the engine. ActOnDevice therefore turns the
    // others away. Ringing and HID devices have their own setters, without a type.
    ZVMEErrorPtr setPreferredDevice(std::int32_t type,
                                    const std::shared_ptr<ZVMEDevice>& device) override;
    ZVMEErrorPtr setPreferredRingingDevice(const std::shared_ptr<ZVMEDevice>& device) override;
    ZVMEErrorPtr setPreferredHID(const std::shared_ptr<ZVMEDevice>& device) override;
    // Works in both directions: true excludes the device and false takes the exclusion back.
    ZVMEErrorPtr excludeDevice(const std::shared_ptr<ZVMEDevice>& device, bool bExclude) override;

    ZVMEErrorPtr simulateVideoInputDevice(bool on) override;
    ZVMEErrorPtr simulateAudioInputDevice(bool on) override;
    ZVMEErrorPtr simulateAudioOutputDevice(bool on) override;
    // Sets the three simulations in one call. The flags are bare bools, so their order matters:
    // simulateDevices(true, false, false) asks for a simulated video input and real audio devices.
    ZVMEErrorPtr simulateDevices(bool videoInput, bool audioInput, bool audioOutput) override;
    ZVMEErrorPtr setVideoSourceFile(const std::optional<std::string>& path) override;
    ZVMEErrorPtr setAudioSourceFile(const std::optional<std::string>& path) override;
    ZVMEErrorPtr setVideoMonitorCapture(std::int64_t monitor) override;
    // The window is passed as a 64-bit integer, wide enough for a native handle on a 64-bit
    // system.
    ZVMEErrorPtr setVideoWindowCapture(std::int64_t window) override;
    std::int64_t numberOfMonitors() const override;
    std::shared_ptr<ZVMEWindowHandles> previewWindowHandles() const override;

    std::int64_t audioInputVolume() const override;
    // SetVolume includes both ends of its range: 0 and 100 go on to the engine, while -1 and 101
    // come back as errors.
    ZVMEErrorPtr setAudioInputVolume(std::int64_t volume) override;
    std::int64_t audioOutputVolume() const override;
    ZVMEErrorPtr setAudioOutputVolume(std::int64_t volume) override;
    // Unlike the other volume getters, this one returns the error and writes the volume through
    // the pointer, so a failure can be told from a volume of 0.
    ZVMEErrorPtr getAudioMainOutputVolume(std::int64_t* volume) const override;
    std::int64_t ringingVolume() const override;
    ZVMEErrorPtr setRingingVolume(std::int64_t volume) override;
    // The fallback of -100 makes a failed read look like silence on a meter; a 0 would look like
    // the loudest possible signal.
    std::int64_t audioInputLevel() const override;
    // Reads the switch despite the verb in its name; setEnableAudioInputLevel changes it.
    bool enableAudioInputLevel() const override;
    void setEnableAudioInputLevel(bool enable) override;
    std::int64_t averageSpeechLevel() const override;
    bool audioInputMute() const override;
    ZVMEErrorPtr setAudioInputMute(bool mute) override;
    bool audioOutputMute() const override;
    ZVMEErrorPtr setAudioOutputMute(bool mute) override;
    std::string ringtoneFile() const override;
    ZVMEErrorPtr setRingtoneFile(const std::optional<std::string>& path) override;
    ZVMEErrorPtr startRinging() override;
    ZVMEErrorPtr stopRinging() override;
    ZVMEErrorPtr playbackTestAudio(const std::optional<std::string>& path) override;
    bool acousticEchoCancellation() const override;
    void setAcousticEchoCancellation(bool on) override;
    // Reports a failure, which setAcousticEchoCancellation cannot do.
    ZVMEErrorPtr setAECDefault(bool on) override;
    bool microphoneGainControl() const override;
    void setMicrophoneGainControl(bool on) override;

    bool videoMute() const override;
    ZVMEErrorPtr setVideoMute(bool mute) override;
    bool startCallsWithVideoMuteOn() const override;
    ZVMEErrorPtr setStartCallsWithVideoMuteOn(bool on) override;
    std::int32_t orientation() const override;
    ZVMEErrorPtr setOrientation(std::int32_t orientation) override;
    bool optimizeDataSharing() const override;
    ZVMEErrorPtr setOptimizeDataSharing(bool on) override;
    bool centerRemoteVideo() const override;
    ZVMEErrorPtr setCenterRemoteVideo(bool on) override;
    bool cropVideoTo16X9() const override;
    ZVMEErrorPtr setCropVideoTo16X9(bool on) override;
    ZVMEErrorPtr isMonochromaticFrozenFramesOn(bool* on) const override;
    // The roles are the reverse of the getter above: here the bool is the return value and the
    // error goes through the pointer. Do not test the result as if it were an error.
    bool setMonochromaticFrozenFramesOn(bool on, ZVMEErrorPtr* error) override;
    bool videoAccelerationEnabled() const override;
    ZVMEErrorPtr setVideoAccelerationEnabled(bool on) override;
    ZVMEErrorPtr synchronizeVideoAccelerationState() override;
    bool cameraMirror() const override;
    ZVMEErrorPtr setCameraMirror(bool on) override;
    bool personifyAllowed() const override;
    ZVMEErrorPtr setPersonifyAllowed(bool allowed) override;
    // Support can only be queried, whereas personifyAllowed is a setting that the application
    // changes.
    ZVMEErrorPtr isPersonifySupported(bool* supported) const override;
    // There are two results to check: the returned error tells whether the call failed, and
    // `disabled` carries the answer.
    ZVMEErrorPtr disablePersonify(bool* disabled) override;
    bool enablePersonifyBlur(std::int64_t strength, ZVMEErrorPtr* error) override;
    bool enablePersonifyBackground(const std::optional<std::string>& imagePath,
                                   ZVMEErrorPtr* error) override;
    ZVMEErrorPtr setPersonifyFrameworksPath(const std::optional<std::string>& path) override;

private:
    // The path for getters that return a list; `read` does the engine part. The header has only
    // the declaration, so new callers belong in the source file that defines the template.
    template <class Read>
    DeviceList List(const char* name, Read&& read) const;
    // The counterpart of List for a getter that returns one device.
    template <class Read>
    std::shared_ptr<ZVMEDevice> Device(const char* fullName, Read&& read) const;
    // An action over one device argument: a device that the facade did not
    // make is refused (code -1, entry `index` "device").
    template <class Op>
    ZVMEErrorPtr ActOnDevice(const char* name, std::uint64_t index,
                             const std::shared_ptr<ZVMEDevice>& device, Op&& op) const;
    // A volume setter: outside 0 to 100 the code -1 error, no engine call.
    template <class Op>
    ZVMEErrorPtr SetVolume(const char* name, std::int64_t volume, Op&& op) const;
    // A level getter: -100 (never 0, full scale) when gone or failed.
    template <class Read>
    std::int64_t Level(const char* fullName, Read&& read) const;
};
