#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "zor/medialib/InputVolumeControl.h"
#include "zor/medialib/ZvAudioDevice.h"

namespace zor::medialib {
class PulseFilePlayer;
class PulseInputMeter;
}  // namespace zor::medialib

// A microphone (PulseAudio source) or speaker (sink). The unique id is the
// sink or source name; every operation finds the device by it again.
// Volumes are percent of PulseAudio's 100 %; the output mute is the
// engine's own (software) mute, the device mute is GetMute/SetMute.
class ZvPulseAudioDevice : public ZvAudioDevice, public zor::medialib::InputVolumeControl {
public:
    // A category that is not an audio one gives category 0.
    explicit ZvPulseAudioDevice(DeviceCategory category);
    ~ZvPulseAudioDevice() override;

    // The sink or source name (the unique id's copy the device works with).
    void SetPulseName(const std::string& name) { m_pulseName = name; }
    const std::string& GetPulseName() const { return m_pulseName; }
    void SetInternal(bool internal) { m_internal = internal; }

    bool IsInternal() const override { return m_internal; }
    bool isEqual(const ZvDevice* other) const override;
    int GetIndicators() const override;
    // Only the input level of a microphone. EnableMetering is false when
    // the meter does not start.
    bool EnableMetering(DeviceIndicator indicator) override;
    // -100 (silence, and while the meter is off) .. 0 (full scale).
    double QueryMeteringValue(DeviceIndicator indicator) const override;
    bool DisableMetering(DeviceIndicator indicator) override;
    bool IsMeteringEnabled(DeviceIndicator indicator) const override;

    const char* GetGuid() const override { return nullptr; }
    void SetGuid(const char*) override {}
    void SetDrvName(const char*) override {}
    bool SetInputVolume(long volume) override;
    bool GetInputVolume(long& volume) override;
    bool SetOutputVolume(long volume) override;
    bool GetOutputVolume(long& volume) override;
    bool SetOutputMute(bool mute) override;
    bool GetOutputMute(bool& mute) override;
    bool GetMasterOutputVolume(long& volume) override;
    bool SetMasterOutputVolume(long volume) override;
    bool GetMasterOutputMute(bool& mute) override;
    bool SetMasterOutputMute(bool mute) override;
    bool PlayAudioFile(const std::string& path, bool loop) override;
    bool StopAudioFile(const std::string& path) override;
    bool StartPlayingTone(ToneType tone, const std::string& path) override;
    bool StopPlayingTone() override;
    bool IsTonePlaying() const override;
    bool MixerInitialize() override;
    bool MixerUninitialize() override;

    // The analog gain control's view of the input volume.
    bool SetInputVolume(int percent) override { return SetInputVolume(static_cast<long>(percent)); }
    bool GetInputVolume(int& percent) override;

    // The device mute of a speaker; false for a microphone or when it
    // cannot be read (set).
    bool GetMute();
    bool SetMute(bool mute);
    // Last value given to SetMasterOutputVolume / 100; -1 until set.
    float GetRememberedMasterVolume() const { return m_rememberedMasterVolume.load(); }

    // The sink (playback) or source index of a name; kPulseNoIndex when
    // there is none.
    static std::uint32_t GetAudioDeviceID(const std::string& name, bool playback);

    // The scalar to write for a change of the input volume from `current`
    // to `requested` percent: the requested one, unless the device's dB
    // scale maps both to the same dB, when it is one dB beyond the current
    // one in the direction of the change.
    static double InputVolumeTarget(long current, long requested,
                                    const std::function<bool(double scalar, double& dB)>& toDb,
                                    const std::function<bool(double dB, double& scalar)>& fromDb);

private:
    bool Playback() const { return GetCategory() == AUDIO_RENDER; }
    const std::string& Name() const { return m_pulseName.empty() ? GetUniqueId() : m_pulseName; }
    bool Capture() const { return GetCategory() == AUDIO_CAPTURE; }
    // Main volume of the device in `playback` direction as a scalar.
    bool ReadScalar(bool playback, double& scalar) const;
    bool WriteScalar(bool playback, double scalar) const;
    void OnPlaybackStopped();

    std::string m_pulseName;
    bool m_internal = false;
    std::atomic<bool> m_outputMute{false};
    std::atomic<float> m_rememberedMasterVolume{-1.0f};
    std::unique_ptr<zor::medialib::PulseFilePlayer> m_player;
    mutable std::mutex m_meterLock;  // guards the meter's start and stop
    std::unique_ptr<zor::medialib::PulseInputMeter> m_meter;
};

// The local notification that an output volume changed.
inline constexpr const char* kLyncVolumeNotification = "LYNC_VOLUME_NOTIFICATION";
