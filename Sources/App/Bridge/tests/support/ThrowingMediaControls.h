// A media-controls facade whose every call throws: the failures no real
// engine shows, for the wrappers' containment.
#pragma once

#include <stdexcept>

#include <ZVME/ZVMEMediaControls.h>

namespace orvo::test {

// Stands in for a real facade where a test needs the call itself to fail. Apart from description()
// and isImplementedBy(), the overrides go straight to fail(), so no argument is read, no result or
// out-parameter is produced and no state is kept between calls. Code under test meets a C++
// exception, not a returned ZVMEErrorPtr, which is a different path from an ordinary reported
// error.
class ThrowingMediaControls final : public ZVMEMediaControls {
public:
    // Returns normally, so the object can still be named, for example in a message, without
    // setting off the failure.
    std::string description() const override { return "ThrowingMediaControls"; }
    // Also returns normally: it disclaims any implementation pointer, null included.
    bool isImplementedBy(const void*) const override { return false; }
    // No return statement is needed here or below, because fail() is [[noreturn]]. If that
    // attribute went, these non-void bodies would look as if they ran off their end.
    DeviceList availableDevices() const override { fail(); }
    DeviceList availableVideoInputDevices() const override { fail(); }
    DeviceList availableAudioInputDevices() const override { fail(); }
    DeviceList availableAudioOutputDevices() const override { fail(); }
    DeviceList activeMediaDevices() const override { fail(); }
    DeviceList excludedVideoInputDevices() const override { fail(); }
    DeviceList excludedAudioInputDevices() const override { fail(); }
    DeviceList excludedAudioOutputDevices() const override { fail(); }
    // The caller gets no pointer at all, not even a null one, so this doesn't exercise its
    // handling of a missing device.
    std::shared_ptr<ZVMEDevice> preferredVideoInput() const override { fail(); }
    std::shared_ptr<ZVMEDevice> preferredAudioInput() const override { fail(); }
    std::shared_ptr<ZVMEDevice> preferredAudioOutput() const override { fail(); }
    std::shared_ptr<ZVMEDevice> preferredRingingDevice() const override { fail(); }
    std::shared_ptr<ZVMEDevice> preferredHID() const override { fail(); }
    std::shared_ptr<ZVMEDevice> activeVideoInput() const override { fail(); }
    std::shared_ptr<ZVMEDevice> activeAudioInput() const override { fail(); }
    std::shared_ptr<ZVMEDevice> activeAudioOutput() const override { fail(); }
    std::shared_ptr<ZVMEDevice> activeRingingDevice() const override { fail(); }
    std::shared_ptr<ZVMEDevice> activeHID() const override { fail(); }
    // The type and the device are ignored, so a test may pass any number and a null device and
    // still get the same exception.
    ZVMEErrorPtr setPreferredDevice(std::int32_t type,
                                    const std::shared_ptr<ZVMEDevice>& device) override {
        fail();
    }
    ZVMEErrorPtr setPreferredRingingDevice(const std::shared_ptr<ZVMEDevice>& device) override {
        fail();
    }
    ZVMEErrorPtr setPreferredHID(const std::shared_ptr<ZVMEDevice>& device) override { fail(); }
    // Excluding and including a device fail alike, as bExclude isn't looked at.
    ZVMEErrorPtr excludeDevice(const std::shared_ptr<ZVMEDevice>& device, bool bExclude) override {
        fail();
    }
    // The simulation switches fail for both on and off, so they can't be used to set up devices
    // for a test with this object.
    ZVMEErrorPtr simulateVideoInputDevice(bool on) override { fail(); }
    ZVMEErrorPtr simulateAudioInputDevice(bool on) override { fail(); }
    ZVMEErrorPtr simulateAudioOutputDevice(bool on) override { fail(); }
    ZVMEErrorPtr simulateDevices(bool videoInput, bool audioInput, bool audioOutput) override {
        fail();
    }
    // Throws for a path and for std::nullopt alike, so clearing the source fails just as setting
    // it does.
    ZVMEErrorPtr setVideoSourceFile(const std::optional<std::string>& path) override { fail(); }
    ZVMEErrorPtr setAudioSourceFile(const std::optional<std::string>& path) override { fail(); }
    ZVMEErrorPtr setVideoMonitorCapture(std::int64_t monitor) override { fail(); }
    ZVMEErrorPtr setVideoWindowCapture(std::int64_t window) override { fail(); }
    // Plain numbers have no error channel of their own; for getters like this one the exception is
    // the only sign of failure, and the wrapper has to choose what to give its own caller.
    std::int64_t numberOfMonitors() const override { fail(); }
    std::shared_ptr<ZVMEWindowHandles> previewWindowHandles() const override { fail(); }
    std::int64_t audioInputVolume() const override { fail(); }
    ZVMEErrorPtr setAudioInputVolume(std::int64_t volume) override { fail(); }
    std::int64_t audioOutputVolume() const override { fail(); }
    ZVMEErrorPtr setAudioOutputVolume(std::int64_t volume) override { fail(); }
    // `volume` is never written. A caller's variable keeps the value it had before the call, so a
    // wrapper that contains the exception must not count on a result there.
    ZVMEErrorPtr getAudioMainOutputVolume(std::int64_t* volume) const override { fail(); }
    std::int64_t ringingVolume() const override { fail(); }
    ZVMEErrorPtr setRingingVolume(std::int64_t volume) override { fail(); }
    std::int64_t audioInputLevel() const override { fail(); }
    bool enableAudioInputLevel() const override { fail(); }
    // A void setter can't return an error, so the exception is all a caller can notice.
    void setEnableAudioInputLevel(bool enable) override { fail(); }
    std::int64_t averageSpeechLevel() const override { fail(); }
    bool audioInputMute() const override { fail(); }
    ZVMEErrorPtr setAudioInputMute(bool mute) override { fail(); }
    bool audioOutputMute() const override { fail(); }
    ZVMEErrorPtr setAudioOutputMute(bool mute) override { fail(); }
    std::string ringtoneFile() const override { fail(); }
    ZVMEErrorPtr setRingtoneFile(const std::optional<std::string>& path) override { fail(); }
    // Nothing is remembered between the two ringing calls: stopRinging() throws whether or not
    // startRinging() was tried first.
    ZVMEErrorPtr startRinging() override { fail(); }
    ZVMEErrorPtr stopRinging() override { fail(); }
    ZVMEErrorPtr playbackTestAudio(const std::optional<std::string>& path) override { fail(); }
    bool acousticEchoCancellation() const override { fail(); }
    void setAcousticEchoCancellation(bool on) override { fail(); }
    ZVMEErrorPtr setAECDefault(bool on) override { fail(); }
    bool microphoneGainControl() const override { fail(); }
    void setMicrophoneGainControl(bool on) override { fail(); }
    bool videoMute() const override { fail(); }
    ZVMEErrorPtr setVideoMute(bool mute) override { fail(); }
    bool startCallsWithVideoMuteOn() const override { fail(); }
    ZVMEErrorPtr setStartCallsWithVideoMuteOn(bool on) override { fail(); }
    std::int32_t orientation() const override { fail(); }
    ZVMEErrorPtr setOrientation(std::int32_t orientation) override { fail(); }
    bool optimizeDataSharing() const override { fail(); }
    ZVMEErrorPtr setOptimizeDataSharing(bool on) override { fail(); }
    bool centerRemoteVideo() const override { fail(); }
    ZVMEErrorPtr setCenterRemoteVideo(bool on) override { fail(); }
    bool cropVideoTo16X9() const override { fail(); }
    ZVMEErrorPtr setCropVideoTo16X9(bool on) override { fail(); }
    // As with the main output volume, the out-parameter is left untouched.
    ZVMEErrorPtr isMonochromaticFrozenFramesOn(bool* on) const override { fail(); }
    // Neither way of reporting is used: no bool comes back and `error` isn't filled in. A wrapper
    // that looks only at those two would miss this failure.
    bool setMonochromaticFrozenFramesOn(bool on, ZVMEErrorPtr* error) override { fail(); }
    bool videoAccelerationEnabled() const override { fail(); }
    ZVMEErrorPtr setVideoAccelerationEnabled(bool on) override { fail(); }
    ZVMEErrorPtr synchronizeVideoAccelerationState() override { fail(); }
    bool cameraMirror() const override { fail(); }
    ZVMEErrorPtr setCameraMirror(bool on) override { fail(); }
    bool personifyAllowed() const override { fail(); }
    ZVMEErrorPtr setPersonifyAllowed(bool allowed) override { fail(); }
    ZVMEErrorPtr isPersonifySupported(bool* supported) const override { fail(); }
    // `disabled` stays as the caller set it, and a null pointer would make no difference since it
    // isn't dereferenced.
    ZVMEErrorPtr disablePersonify(bool* disabled) override { fail(); }
    // Same pattern as setMonochromaticFrozenFramesOn: the strength isn't checked, and `error`
    // keeps its earlier content.
    bool enablePersonifyBlur(std::int64_t strength, ZVMEErrorPtr* error) override { fail(); }
    bool enablePersonifyBackground(const std::optional<std::string>& imagePath,
                                   ZVMEErrorPtr* error) override {
        fail();
    }
    ZVMEErrorPtr setPersonifyFrameworksPath(const std::optional<std::string>& path) override {
        fail();
    }

private:
    // Static, so const and non-const overrides can both use it. The exception derives from
    // std::exception, so a handler for that type catches it and can read the text through what().
    [[noreturn]] static void fail() { throw std::runtime_error("the facade failed"); }
};

}  // namespace orvo::test
