#pragma once

#include "zor/base/sig.h"
#include "zor/medialib/ZvMediaDevice.h"

#include <cstdint>
#include <memory>
#include <string>

// A microphone or speaker. Volumes are percent, 0 to 100.
class ZvAudioDevice : public ZvMediaDevice {
public:
    enum ToneType : std::int32_t {
        RingTone = 0,
        DialTone = 1,
    };
    using PlaybackStopped =
        zor::base::sig<void(const std::shared_ptr<ZvDevice>&), struct ZvAudioPlaybackStoppedTag>;

    explicit ZvAudioDevice(DeviceCategory category);
    ~ZvAudioDevice() override;

    virtual const char* GetGuid() const = 0;
    virtual void SetGuid(const char* guid) = 0;
    virtual void SetDrvName(const char* name) = 0;
    virtual bool SetInputVolume(long volume) = 0;
    virtual bool GetInputVolume(long& volume) = 0;
    virtual bool SetOutputVolume(long volume) = 0;
    virtual bool GetOutputVolume(long& volume) = 0;
    virtual bool SetOutputMute(bool mute) = 0;
    virtual bool GetOutputMute(bool& mute) = 0;
    virtual bool GetMasterOutputVolume(long& volume) = 0;
    virtual bool SetMasterOutputVolume(long volume) = 0;
    virtual bool GetMasterOutputMute(bool& mute) = 0;
    virtual bool SetMasterOutputMute(bool mute) = 0;
    virtual bool PlayAudioFile(const std::string& path, bool loop) = 0;
    virtual bool StopAudioFile(const std::string& path) = 0;
    virtual bool StartPlayingTone(ToneType tone, const std::string& path) = 0;
    virtual bool StopPlayingTone() = 0;
    virtual bool IsTonePlaying() const = 0;
    virtual bool MixerInitialize() = 0;
    virtual bool MixerUninitialize() = 0;

    // The platform id of the device while its mixer is initialised, else 0.
    std::atomic<unsigned> mixer_device_id{0};
    // What the desktop handler last announced for the device.
    std::int64_t reported_volume = 0;
    bool reported_output_mute = false;

    // Raised with the device itself when a played file ends.
    PlaybackStopped::signal_type playback_stopped;
};
