#pragma once

// The concrete desktop media session controller the engine creates (named
// "desktop.swephandler"): ringing and dial tone, volumes both ways, device
// fallback, the camera's recovery and release, acceleration, mirror, freezer
// and background effects on top of SWEPHandler.

#include <cstdint>
#include <memory>
#include <string>

#include "MediaEngineLib/SWEPHandler.h"
#include "zor/base/Timer.h"
#include "zor/medialib/AudioSessionEventListener.h"

class DesktopSWEPHandler : public SWEPHandler, public zor::medialib::AudioSessionEventListener {
public:
    // Retries the camera once after a capture failure (one-shot).
    class DeviceRetryTimer : public zor::base::Timer {
    public:
        DeviceRetryTimer(boost::asio::io_context& loop, DesktopSWEPHandler* owner)
            : Timer(loop), owner(owner) {}
        void OnTime() override;

        DesktopSWEPHandler* owner;
    };

    static constexpr const char* kName = "desktop.swephandler";

    // Must run on the engine's default dispatcher thread.
    DesktopSWEPHandler(const std::string& name, const zor::base::SettingsIO& settings);
    ~DesktopSWEPHandler() override;

    // --- HardwareHandler hooks ---
    bool IsMediaInitDeferred() const override { return true; }
    void OnIncomingCall() override;
    void OnIncomingCallAnswered() override;
    void OnIncomingCallAnsweredByHold() override;
    void OnIncomingCallRefused() override;
    void OnActiveCallHangup() override;
    KDTError OnHardwareInit(bool reinit) override;

    // --- SWEPHandler operations, in slot order ---
    bool SetAudioOutputVolume(long volume) override;
    bool GetAudioOutputVolume(long& volume) const override;
    bool SetAudioOutputMute(bool mute) override;
    bool GetAudioOutputMute(bool& mute) const override;
    bool GetAudioInputVolume(long& volume) const override;
    bool SetRingingVolume(long volume) override;
    bool GetRingingVolume(long& volume) const override;
    bool PlaybackAudioFile(const std::string& path) override;
    void SetRingtoneFile(const std::string& path) override;
    const std::string& GetRingtoneFile() const override;
    bool StartRinging() override;
    bool StopRinging() override;
    bool IsCurrentDeviceAECCapable() override;
    void SetAudioInputVolume() override;
    bool SetAudioInputVolume(long volume) override;
    zor::medialib::Error SetVideoCapDevice(std::shared_ptr<ZvDevice> device) override;
    zor::medialib::Error SetAudioCapDevice(std::shared_ptr<ZvDevice> device) override;
    zor::medialib::Error SetAudioRenderer(std::shared_ptr<ZvDevice> device) override;
    zor::medialib::Error SetRingingDevice(std::shared_ptr<ZvDevice> device) override;

    // --- zor::medialib::AudioSessionEventListener (audio graph threads) ---
    void OnAudioInputVolumeChanged(int volume) override;
    void OnAudioOutputVolumeChanged(int volume) override;
    void OnRingingVolumeChanged(int volume) override;
    void OnAudioOutputMuteChanged(bool mute) override;

    // --- ringing, volumes and device setters ---
    bool SelectRingtone();
    bool StartStopRinging(bool start);
    bool StartStopDialTone(bool start);
    zor::medialib::Error SetAudioCapDeviceImpl(std::shared_ptr<ZvDevice> device);
    zor::medialib::Error SetAudioRendererImpl(std::shared_ptr<ZvDevice> device);
    bool initialize_audio_volume_mixer(std::shared_ptr<ZvDevice> device);
    bool uninitialize_audio_volume_mixer(std::shared_ptr<ZvDevice> device);
    // The ringing device cannot change while it plays a tone.
    static constexpr zor::medialib::Error kRingingDeviceBusy =
        static_cast<zor::medialib::Error>(43);
    // SetAudioCapDevice / SetAudioRenderer: another device of the type while
    // the audio graph refuses one, each device tried at most once.
    zor::medialib::Error SetAudioDeviceWithFallback(std::shared_ptr<ZvDevice> device,
                                                    KDDeviceType type);

    // --- acceleration, mirror, freezer, background ---
    void set_layout_orientation(int rotation) override;
    bool is_monochromatic_frozen_frames_enabled() const override;
    bool set_monochromatic_frozen_frames_enabled(bool enabled) override;
    bool is_personify_allowed() const override;
    void set_personify_allowed(bool allowed) override;
    bool is_personify_supported() const override;
    bool is_personify_enabled() const override;
    bool disable_personify() override;
    bool enable_personify_blur(std::uint8_t strength) override;
    bool enable_personify_background(const std::wstring& image_path) override;
    bool set_personify_frameworks_path(const std::string& path) override;
    bool is_video_hardware_acceleration_enabled() const override;
    void set_video_hardware_acceleration_enabled(bool enabled) override;
    void synchronize_video_hardware_acceleration_state() override;
    void set_camera_mirror(bool mirror) override;
    bool is_camera_mirror() const override;
    bool HasAcceleratedH264Support() const override;
    // The handler's settings store, for the const queries above.
    const zor::base::SettingsIO& ReadSettings() const;

    // --- camera recovery and device release ---
    KDTError on_init_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& channel) override;
    KDTError on_init_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& channel) override;
    KDTError on_init_channel(
        const std::shared_ptr<FilterGraphs::PresentationChannel>& channel) override;
    KDTError on_init_channel(const std::shared_ptr<FilterGraphs::FECCChannel>& channel) override;
    int on_start_channel(bool receive, const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                         const SessionPtr& session) override;
    int on_start_channel(bool receive,
                         const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                         const SessionPtr& session) override;
    void on_channel_stopped(bool receive,
                            const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                            const SessionPtr& session) override;
    void on_channel_stopped(bool receive,
                            const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                            const SessionPtr& session) override;
    void on_deinit_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                           std::uint32_t options) override;
    void on_deinit_channel(const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                           std::uint32_t options) override;
    bool ReleaseDevices() override;
    void OnVideoCaptureStartFailed() override;
    void OnVideoCaptureFailed() override;
    std::unique_ptr<recording::MultimediaRecorder> create_recorder() const override;
    // Guards the posted release of the devices.
    zor::base::SafetyFlag release_safety;
    // The recovery and release entries run on the handler's dispatcher.
    zor::base::SequenceGuard recovery_sequence;

    // Resolve the two sets of base overloads that this class overrides in part.
    using SWEPHandler::on_channel_stopped;
    using SWEPHandler::on_deinit_channel;
    using SWEPHandler::on_init_channel;
    using SWEPHandler::on_start_channel;

protected:
    // Members, in declared order.
    std::int64_t user_input_volume = 100;
    bool input_volume_applied = true;
    std::string ringtone_path;
    std::string dial_tone_path;
    std::unique_ptr<DeviceRetryTimer> device_retry_timer;
};
