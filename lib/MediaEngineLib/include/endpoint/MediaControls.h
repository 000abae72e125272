#pragma once

// The desktop endpoint's media devices and media options: the device
// inventory, the user's preferred and excluded devices (kept in the
// "MediaControls" settings subkey), the choice of the active device of each
// device type and its hand-off to the desktop hardware handler or the HID
// manager, and the volume and mute watcher.
//
// Always owned by a std::shared_ptr. init, deinit and the public operations
// run on the engine's dispatcher thread, the hardware handler's; the
// inventory raises its signals there too. OnMixerControlChanged arrives on
// the mixer monitor's thread.
//
// The sources are split per area: MediaControls.cpp (life cycle, inventory
// handlers, device lists), MediaControlsSelection.cpp (preferences,
// exclusions, active devices), MediaControlsRinging.cpp (ringing device and
// HID choice), MediaControlsComposite.cpp (composite USB devices),
// MediaControlsCapture.cpp (capture sources).

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "MediaEngineLib/KDDeviceType.h"
#include "MediaEngineLib/MediaDevices.h"
#include "MediaEngineLib/MixerControlMonitor.h"
#include "endpoint/IMediaControls.h"
#include "zor/base/Semaphore.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/VideoTarget.h"
#include "zor/medialib/ZvDeviceFinder.h"

class HidManager;
class SWEPHandler;
class WindowHandles;
class ZvDevice;
enum KDInputLoudnessState : std::int32_t;

namespace zor::log {
class Category;
}

// The settings keys of the media controls (all in the "MediaControls" subkey).
extern const std::string g_sPreferredVI;                     // "PreferredVideoInputDev"
extern const std::string g_sPreferredAI;                     // "PreferredAudioInputDev"
extern const std::string g_sPreferredAO;                     // "PreferredAudioOutputDev"
extern const std::string g_sPreferredRingDev;                // "PreferredRingingDev"
extern const std::string g_sRenderingMode;                   // "VideoRenderingMode"
extern const std::string g_sDisableHardwareAcceleratedH264;  // "DisableHardwareAcceleratedH264"
extern const std::string gs_AEC_KEY;                         // "AcousticEchoCancellation"
extern const std::string gs_MGC_KEY;                         // "MicrophoneGainControl"
extern const std::string gs_CROP_VIDEO_TO_16X9;              // "CropVideoTo16x9"

// Ringtone: the settings key and the names of the bundled sounds.
extern const std::string g_sRingtoneFile;     // "Ringtone"
extern const std::string g_sDefaultRingtone;  // "InboundCallRing.wav"
extern const std::string g_sDefaultDialtone;  // "DialTone_US.wav"

// "UnknownDeviceType", "VideoCapture", "AudioCapture", "AudioRender",
// "HumanInterface"; "<undefined device type>" for any other value.
const char* to_string(KDDeviceType type);

namespace endpoint {

// Video rendering modes; the handler takes any other stored value as 2.
enum KDVideoRenderingMode : std::int32_t {
    KDVideoRenderingMode_Default = 0,
    KDVideoRenderingMode_OpenGL = 1,
    KDVideoRenderingMode_Automatic = 2,
};

class MediaControls : public MixerControlMonitorHandler,
                      public IMediaControls,
                      public std::enable_shared_from_this<MediaControls> {
public:
    using DeviceList = std::vector<std::shared_ptr<ZvDevice>>;
    using void_signal = boost::signals2::signal<void()>;
    using pnp_signal = boost::signals2::signal<void(const std::shared_ptr<ZvDevice>&, bool)>;

    static const std::string SETTINGS_KEY;  // "MediaControls"

    // Starts the mixer monitor; reads no setting and selects no device. The
    // inventory that init makes uses `monitor_factory` when one is given
    // (tests), else the platform's device monitor.
    MediaControls(SWEPHandler& handler, const zor::base::SettingsIO& settings,
                  MediaDevices::MonitorFactory monitor_factory = {});
    MediaControls(const MediaControls&) = delete;
    MediaControls& operator=(const MediaControls&) = delete;
    ~MediaControls() override;

    // Makes the inventory, connects to its signals and starts its first
    // enumeration (once). Throws std::bad_weak_ptr unless shared-owned.
    void init();
    // Stops the mixer monitor, shuts the inventory down and cuts the
    // connections; a second call only logs "already destroyed".
    void deinit();

    // MixerControlMonitorHandler: hands the change to the hardware handler.
    void OnMixerControlChanged(unsigned long volume_control_id) override;

    // --- device lists ---
    // Appends every device of the inventory.
    void GetAvailableDevices(DeviceList& out) const;
    // Replaces `out` with the devices of the type, excluded ones included.
    void GetAvailableDevices(KDDeviceType type, DeviceList& out) const;
    void GetAvailableVideoInputDevices(DeviceList& out) const;
    void GetAvailableAudioInputDevices(DeviceList& out) const;
    void GetAvailableAudioOutputDevices(DeviceList& out) const;
    void GetAvailableAudioRingingDevices(DeviceList& out) const;
    void GetAvailableHumanInterfaceDevices(DeviceList& out) const override;
    DeviceList GetAvailableVideoInputDevices() const override;
    bool IsAsyncScanDevicesInProgress() const;
    // Active displays; 0 when they cannot be counted.
    int GetNumberOfMonitors() const;

    // --- preferences ---
    // True when stored or already stored; no check of the device's category.
    bool SetPreferredDevice(KDDeviceType type, const std::shared_ptr<ZvDevice>& device);
    bool set_preferred_device(KDDeviceType type, const std::string& text);
    bool set_preferred_device(KDDeviceType type, const std::string& id, const std::string& name);
    DeviceIdAndName GetPreferredDeviceId(KDDeviceType type) const;
    std::shared_ptr<ZvDevice> preferred_device(KDDeviceType type) const;

    // --- exclusions ---
    // Excludes or re-includes one of the inventory's devices and re-chooses;
    // false when the exclusion lists could not be stored (the device's
    // status has changed all the same).
    bool ExcludeDevice(const std::shared_ptr<ZvDevice>& device, bool exclude);
    // Appends the listed devices of the type whose status is Excluded.
    void GetExcludedDevices(KDDeviceType type, DeviceList& out) const;

    // --- active devices ---
    // Appends the active camera, microphone, speaker and ringing device,
    // empty ones included.
    void GetActiveMediaDevices(DeviceList& out) const;
    std::shared_ptr<ZvDevice> active_device(KDDeviceType type) const;
    // The listed device of the type with exactly this id and name.
    std::shared_ptr<ZvDevice> GetDevice(const std::string& id, const std::string& name,
                                        int type) const;
    // Another acceptable device than `device_to_avoid`; the empty placeholder
    // device when there is none.
    std::shared_ptr<ZvDevice> select_another_device(std::shared_ptr<ZvDevice> device_to_avoid,
                                                    KDDeviceType type) override;

    // --- ringing device and HID ---
    std::shared_ptr<ZvDevice> GetPreferredRingingDevice() const;
    // Refuses a device that is no audio output.
    bool SetPreferredRingingDevice(const std::shared_ptr<ZvDevice>& device);
    std::shared_ptr<ZvDevice> GetActiveRingingDevice() const;
    // The stored HID, or with none stored the HID of a preferred microphone
    // and speaker of one composite device.
    std::shared_ptr<ZvDevice> GetPreferredHID() const;
    // Refuses a device that is no HID; a null device clears the active HID.
    bool SetPreferredHID(const std::shared_ptr<ZvDevice>& device);
    std::shared_ptr<ZvDevice> GetActiveHID() const;

    // --- video options (MediaControlsVideo.cpp) and capture sources
    // (MediaControlsCapture.cpp) ---
    // Most options are the hardware handler's; the stored ones live in the
    // "MediaControls" subkey and are read by the handler. A refused value or
    // a failed write gives a warning and false.
    int GetVideoRenderingMode() const override;
    // Refuses a mode outside 0..2.
    bool SetVideoRenderingMode(KDVideoRenderingMode mode);
    // The orientation last handed to the handler (0 before any).
    int GetOrientation() const;
    // The handler throws std::out_of_range without its camera graph.
    bool SetOrientation(int orientation);
    bool GetCropVideoTo16X9() const override;
    // Applies the crop only after a successful write.
    bool SetCropVideoTo16X9(bool on);
    // Tuning values of the store (never written here); a value outside its
    // range reads as 0. True unless 0x0 (0 for the rate).
    bool GetForcedCaptureFrameSize(zor::mediadescription::VideoResolution& size) const override;
    bool GetForcedTransmitFrameSize(zor::mediadescription::VideoResolution& size) const override;
    bool GetForcedFrameRate(std::uint32_t& fps) const override;
    bool GetForcedFrameRate(long& rate) const;
    bool GetVideoMute() const;
    bool SetVideoMute(bool mute);
    bool GetStartCallsWithVideoMuteOn() const;
    bool SetStartCallsWithVideoMuteOn(bool on);
    bool GetOptimizeDataSharing() const;
    bool SetOptimizeDataSharing(bool on);
    bool GetCenterRemoteVideo() const;
    bool SetCenterRemoteVideo(bool on);
    std::shared_ptr<WindowHandles> GetPreviewWindowHandles() const;
    // Removes the stored preview, adds the new one unless it is empty, keeps
    // it; always true.
    bool SetPreviewVideoTarget(const VideoTarget& target);
    bool IsMonochromaticFrozenFramesOn() const;
    bool SetMonochromaticFrozenFramesOn(bool on);
    // Not "DisableHardwareAcceleratedH264" (default true).
    bool GetHardwareAcceleratedH264Enabled() const override;
    bool GetvideoAccelerationEnabled() const;
    void SetVideoAccelerationEnabled(bool on);
    bool synchronizeVideoAccelerationState();
    // The handler throws std::out_of_range without its camera graph.
    void SetCameraMirror(bool on);
    bool GetCameraMirror() const;

    // Camera, file and simulated sources become the preferred device of their
    // type; presentation sources go to the call's desktop hardware handler.
    bool SetVideoWindowCapture(long window);
    bool SetVideoMonitorCapture(long monitor);
    // False for a missing call or one without a desktop hardware handler.
    bool SetPresentationMonitorCapture(long display, IEndpointCall* call) override;
    bool SetPresentationWindowCapture(long window, IEndpointCall* call) override;
    bool SetPresentationAreaCapture(const zor::medialib::AreaCaptureData& area,
                                    IEndpointCall* call) override;
    // False for an empty path; the path is opened when the device is made.
    bool SetVideoSourceFile(const std::string& path);
    bool SetAudioSourceFile(const std::string& path);
    // Off clears the preference only while the simulated device is active.
    bool SimulateVideoInputDevice(bool on);
    bool SimulateAudioInputDevice(bool on);
    bool SimulateAudioOutputDevice(bool on);
    // Stops at the first failure.
    bool SimulateDevices(bool video_input, bool audio_input, bool audio_output);
    bool PlaybackTestAudio(const std::string& path);

private:
    bool simulate_device(KDDeviceType type, bool on);
    bool set_presentation_source(const char* operation, const std::shared_ptr<ZvDevice>& device,
                                 IEndpointCall* call);
    int orientation = 0;

public:
    // --- background effects (MediaControlsBackground.cpp) ---
    // Forwards to the handler's camera graph, which throws std::out_of_range
    // "stream item not found" before the handler made it.
    bool GetPersonifyAllowed() const;
    void SetPersonifyAllowed(bool allowed);
    bool IsPersonifySupported() const;
    bool DisablePersonify();
    // The low 8 bits of the level.
    bool EnablePersonifyBlur(long level);
    // The UTF-8 path as UTF-16 wide text; std::range_error for invalid UTF-8.
    bool EnablePersonifyBackground(const std::string& image_path);
    bool SetPersonifyFrameworksPath(const std::string& folder);

    // --- audio settings ---
    // Thin fronts of the hardware handler. The volume setters refuse values
    // outside 0..100 with a warning and false; the volume getters ask the
    // device and clamp to 0..100 (0 without an audio device).
    bool GetAudioInputMute() const;
    bool SetAudioInputMute(bool mute);
    bool GetAudioOutputMute() const;
    bool SetAudioOutputMute(bool mute);
    long GetAudioOutputVolume() const;
    long GetAudioMainOutputVolume() const;
    bool SetAudioOutputVolume(long volume);
    long GetAudioInputVolume() const;
    bool SetAudioInputVolume(long volume);
    long GetRingingVolume() const;
    bool SetRingingVolume(long volume);
    // Stored in "AcousticEchoCancellation" (default aec_default); the setter
    // has the handler re-read it and is false when the write failed.
    bool GetAcousticEchoCancellation() const override;
    bool SetAcousticEchoCancellation(bool on);
    // The default of the echo cancellation while none is stored.
    bool SetAECDefault(bool on);
    // The handler's running switches; nothing is stored.
    bool GetJustEchoCancellation() const;
    bool SetJustEchoCancellation(bool on);
    bool GetEchoSuppression() const;
    bool SetEchoSuppression(bool on);
    bool GetNoiseSuppression() const;
    bool SetNoiseSuppression(bool on);
    bool GetAGC() const;
    bool SetAGC(bool on);
    // Stored in "MicrophoneGainControl" (default true); as for the echo
    // cancellation.
    bool GetMicrophoneGainControl() const override;
    bool SetMicrophoneGainControl(bool on);
    bool GetEnableAudioInputLevel() const;
    bool SetEnableAudioInputLevel(bool enable) const;
    long GetAudioInputLevel() const;
    long GetAverageSpeechLevel() const;
    long GetAverageBackgroundLevel() const;
    KDInputLoudnessState GetLoudnessState() const;

    // --- ringtone, dial tone and ringing ---
    // Stores a readable regular file as the ringtone and hands it to the
    // hardware handler; false for an empty path, any other kind of file or a
    // failed write.
    bool SetRingtoneFile(const std::string& path);
    // The stored ringtone when it is still a readable file, else the bundled
    // default, else empty.
    std::string GetRingtoneFile() const override;
    std::string GetDefaultRingtoneFile() const;
    std::string GetDefaultDialtoneFile() const override;
    bool StartRinging();
    bool StopRinging();

private:
    // Inventory handlers, bound by init.
    void on_device_pnp(const std::shared_ptr<ZvDevice>& device, bool added);
    void on_default_device_changed(const std::shared_ptr<ZvDevice>& device, bool, bool);
    void on_default_communication_devices_changed(const std::shared_ptr<ZvDevice>& device, bool,
                                                  bool);
    void on_device_enumeration_completed();

    // Marks the listed devices that the stored exclusion lists name (by id
    // and name) as excluded: a device found anew after a restart or a
    // re-plug is a new object of the Ready status.
    void apply_stored_exclusions();
    void update_excluded_devices(KDDeviceType type);
    bool is_excluded_device(const std::shared_ptr<ZvDevice>& device) const;
    // Acceptable for a choice: not excluded and not the device to avoid.
    bool is_acceptable(const std::shared_ptr<ZvDevice>& device,
                       const std::shared_ptr<ZvDevice>& device_to_avoid) const;
    void update_active_device(KDDeviceType type);
    std::shared_ptr<ZvDevice> select_device(KDDeviceType type,
                                            const std::shared_ptr<ZvDevice>& device_to_avoid);

    void update_active_ringing_device();
    std::shared_ptr<ZvDevice> select_ringing_device();
    std::shared_ptr<ZvDevice> select_hid();

    // Composite USB devices: the other parts of a newly preferred audio
    // device.
    void update_composite_device(KDDeviceType type, const std::shared_ptr<ZvDevice>& device);
    // Prefers the device of direction `other` that goes with `device`; true
    // when it was on the same composite device and its HID became preferred.
    bool update_audio_device(KDDeviceType other, const std::shared_ptr<ZvDevice>& device);
    // The first HID of the device's composite device becomes the preferred
    // HID; false when there is none.
    bool update_hid_device(const std::shared_ptr<ZvDevice>& device);

    // The preferred-device key of types 1 to 4; the empty key otherwise.
    static const std::string& preferred_key(KDDeviceType type);
    // The inventory's list of the type under devices_lock, or empty with the
    // "media devices is not defined!" warning.
    DeviceList listed_devices(KDDeviceType type) const;

    zor::log::Category* log;
    zor::base::SettingsIO settings;
    mutable zor::base::MutexSemaphore devices_lock;
    std::unique_ptr<MixerControlMonitor> mixer_monitor;
    VideoTarget preview_target;
    bool aec_default = true;
    bool destroyed = false;
    SWEPHandler& hardware_handler;
    std::shared_ptr<MediaDevices> media_devices;

public:
    // Given by the endpoint before init when HID handling is on; deinit keeps it.
    std::shared_ptr<HidManager> hid_manager;

private:
    std::set<std::string> excluded_devices;
    boost::signals2::connection pnp_connection;
    boost::signals2::connection default_device_connection;
    boost::signals2::connection default_communication_devices_connection;
    boost::signals2::connection enumeration_completed_connection;
    MediaDevices::MonitorFactory monitor_factory;
    // The engine's dispatcher: life cycle, inventory handlers and choices.
    zor::base::SequenceGuard sequence;

public:
    // After each completed enumeration.
    void_signal device_enumeration_completed;
    // Each device arrival (true) and removal (false), before the re-choice.
    pnp_signal device_pnp;
    // After a preferred device, ringing device or HID was stored.
    void_signal device_preferred_changed;
    // After every ExcludeDevice.
    void_signal device_excluded_changed;
};

}  // namespace endpoint
