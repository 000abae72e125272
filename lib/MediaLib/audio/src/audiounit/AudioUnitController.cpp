/*
 * Runs one audio unit that playback and capture share. The public methods that change a side or
 * the voice processing take one mutex, record the request in Impl, then build, start, stop or
 * dispose the unit through AudioUnitPlatform and AudioUnitInstance; au_voice_processing and
 * set_output_mute go without the lock and work on the atomic unit pointer. device_init builds a
 * fresh unit and configures it but does not start it, so device_start has to follow. The helpers
 * either log a bad status and go on or throw a SoundException, which the public methods log and
 * replace by one with a general message.
 */
#include "zor/medialib/AudioUnitController.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/AudioDeviceDirectory.h"
#include "zor/medialib/SoundException.h"

namespace zor::medialib {

namespace {
constexpr std::uint32_t kNone = AudioDeviceDirectory::kNoAudioDevice;
constexpr const char* kInitFailed = "AudioUnitController: Failed to init audio unit parameters";
constexpr const char* kStartFailed = "AudioUnitController: Failed to start audio unit";
constexpr const char* kVoiceFailed =
    "AudioUnitController: Failed to set audio voice processing parameters";
}  // namespace

// State and steps behind the controller. The methods do not lock; the caller holds `serial`, which
// is not recursive, so a method that locked it again could hang.
class AudioUnitController::Impl {
public:
    explicit Impl(std::shared_ptr<AudioUnitPlatform> platform)
        : log(zor::log::Category::GetInstance("medialib.AudioUnitController")),
          platform(std::move(platform)) {}

    zor::log::Category& log;
    std::shared_ptr<AudioUnitPlatform> platform;
    // Serialises every operation but the two unit reads.
    std::mutex serial;
    // Written under `serial`; read anywhere.
    std::atomic<std::shared_ptr<AudioUnitInstance>> unit;
    // Kept for each side, because initialising one side makes a new unit that must be set up again
    // for the other too.
    AudioDevice::init_arg_t renderConfig, captureConfig;
    AudioUnitCallback renderCallback, captureCallback;
    std::uint32_t renderDeviceId = kNone, captureDeviceId = kNone;
    bool renderConfigured = false, captureConfigured = false;
    // What the callers asked for, not what runs: a flag is set before the start is tried and stays
    // set if that fails.
    bool renderStarted = false, captureStarted = false;
    bool vpEnabled = true, agcEnabled = true;
    // Refreshed in device_init alone; the other methods go by the result of the last one.
    bool captureAvailable = true;
    std::atomic<bool> muted{false};

    // The temporary reference ends with the return, so the raw pointer is good just while `serial`
    // is held and DisposeAu has not run.
    AudioUnitInstance* Unit() const { return unit.load().get(); }

    void IsCaptureAvailable() {
        captureAvailable = !platform->Directory().CaptureDeviceIds().empty();
    }

    void DisposeAu() {
        // Swapped out first: other threads get null from here on, while one that already holds a
        // reference keeps the unit alive until it lets go.
        auto old = unit.exchange(nullptr);
        if (!old) {
            log.Warn("%s: Audio unit has already been disposed.", "dispose_au");
            return;
        }
        // Ended here, so no callback still holds the unit when it goes and
        // the last reference is not dropped on the audio thread.
        old->Stop();
    }

    void ResetAudioUnit() {
        AudioUnitInstance* u = Unit();
        if (u == nullptr) {
            return;
        }
        if (std::int32_t s = u->Reset(); s != 0) {
            log.Warn("%s: Failed to reset audio unit output. status: %d", "reset_audio_unit", s);
        }
    }

    // A unit still in place is reset and reused. Failure to make one is just logged and leaves
    // `unit` null, which RebuildUnit turns into an exception.
    void CreateAu() {
        if (Unit() != nullptr) {
            ResetAudioUnit();
            return;
        }
        std::shared_ptr<AudioUnitInstance> made = platform->NewUnit(captureAvailable);
        if (!made) {
            log.Error("%s: Failed to create audio unit: %d", "get_audio_component_instance",
                      kAudioUnitErrFailed);
            return;
        }
        unit.store(made);
        // The mute outlives rebuilds; stored first so a mute racing with this
        // reaches the new unit either way.
        made->SetOutputVolume(muted.load() ? 0.0f : 1.0f);
    }

    // Uninitialize is tried even if stopping fails. The unit object stays, so StartUnit has to
    // initialise it again before it can run.
    void Stop() {
        AudioUnitInstance* u = Unit();
        if (u == nullptr) {
            return;
        }
        if (std::int32_t s = u->Stop(); s != 0) {
            log.Warn("%s: Failed to stop audio unit. status: %d", "stop", s);
        }
        if (std::int32_t s = u->Uninitialize(); s != 0) {
            log.Warn("%s: Failed to uninitialize audio unit. status: %d", "stop", s);
        }
    }

    // Tells the unit about both sides: with render alone configured, output is switched on and
    // input off. Without a capture device the input is not touched.
    void EnableIo() {
        AudioUnitInstance* u = Unit();
        if (u == nullptr) {
            return;
        }
        if (std::int32_t s = u->EnableIO(true, renderConfigured); s != 0) {
            log.Warn(
                "%s: Failed to set output audio unit kAudioOutputUnitProperty_EnableIO: "
                "status: %d",
                "enable_io", s);
        }
        if (captureAvailable) {
            if (std::int32_t s = u->EnableIO(false, captureConfigured); s != 0) {
                log.Warn(
                    "%s: Failed to set input audio unit kAudioOutputUnitProperty_EnableIO: "
                    "status: %d",
                    "enable_io", s);
            }
        }
    }

    // A failure is just logged here; if the unit ends up on another device, the ID check in
    // StartUnit refuses to start it.
    void SetDeviceId(bool renderer, std::uint32_t id) {
        if (AudioUnitInstance* u = Unit(); u == nullptr || u->SetCurrentDevice(renderer, id) != 0) {
            log.Error("%s: Failed setting as current device: deviceID: %X, renderer: %d",
                      "set_device_id", id, int{renderer});
        }
    }

    std::uint32_t GetAudioDeviceId(bool renderer) {
        std::uint32_t id = kNone;
        AudioUnitInstance* u = Unit();
        const std::int32_t s =
            u != nullptr ? u->GetCurrentDevice(renderer, id) : kAudioUnitErrFailed;
        if (s != 0) {
            log.Error("%s: Failed getting current device id. renderer: %d status: %d",
                      "get_audio_device_id", int{renderer}, s);
            return kNone;
        }
        return id;
    }

    void SetStreamFormat(double rate, std::uint32_t channels, bool renderer) {
        AudioUnitInstance* u = Unit();
        const std::int32_t s =
            u != nullptr ? u->SetClientFormat(renderer, rate, channels) : kAudioUnitErrFailed;
        if (s != 0) {
            log.Error("%s: Error setting stream format for i/o stream: renderer: %d, status: %d",
                      "set_audio_unit_stream_format_float", int{renderer}, s);
            return;
        }
        LogStreamFormat(rate, channels, renderer ? "SET RENDER" : "SET CAPTURE");
    }

    // Of the format, just the rate and channel count come from the caller; the rest is derived or
    // fixed. Two channels print as 8 bytes per packet and per frame, one frame per packet, 32 bits
    // per channel.
    void LogStreamFormat(double rate, std::uint32_t channels, const char* node) {
        log.Info(
            "%s: node: %s stream format: sr = %2.2f, formatID = %u, flags = %u, bytes/packet "
            "= %u, frames/packet = %u, bytes/frame = %u, channels/frame = %u, bits/channel = "
            "%u",
            "log_stream_format", node, rate, 0x6c70636du, 0x29u, 4 * channels, 1u, 4 * channels,
            channels, 32u);
    }

    void SetCallback(AudioUnitCallback callback, bool renderer) {
        AudioUnitInstance* u = Unit();
        const std::int32_t s =
            u != nullptr ? u->SetCallback(renderer, callback) : kAudioUnitErrFailed;
        if (s != 0) {
            log.Error("%s: Error setting audio unit callback: renderer: %d, status: %d",
                      "set_audio_unit_callback", int{renderer}, s);
        }
    }

    void SetIoBufferSize(std::uint32_t frames) {
        AudioUnitInstance* u = Unit();
        if (std::int32_t s = u != nullptr ? u->SetIOBufferSize(frames) : kAudioUnitErrFailed;
            s != 0) {
            log.Warn("%s: Failed setting audio unit IO buffer size: %u, status: %d",
                     "set_audio_unit_IO_buffer_size", frames, s);
        }
    }

    void SetMaxFramesPerSlice(std::uint32_t frames) {
        AudioUnitInstance* u = Unit();
        if (std::int32_t s = u != nullptr ? u->SetMaxFramesPerSlice(frames) : kAudioUnitErrFailed;
            s != 0) {
            log.Warn("%s: Failed setting audio unit max frames per slice: %u, status: %d",
                     "set_audio_unit_max_frames_per_slice", frames, s);
        }
    }

    // The property is a bypass, so the flag is inverted: enabling passes false. Unlike the setters
    // above, this and SetAgcEnabled throw, so a failure ends the operation under way.
    void SetVpEnabled(bool enabled) {
        AudioUnitInstance* u = Unit();
        const std::int32_t s =
            u != nullptr ? u->SetBypassVoiceProcessing(!enabled) : kAudioUnitErrFailed;
        if (s != 0) {
            log.Error("%s: Failed to set kAUVoiceIOProperty_BypassVoiceProcessing. status: %d",
                      "set_vp_enabled", s);
            throw SoundException(
                "AudioUnitController: Failed to set kAUVoiceIOProperty_BypassVoiceProcessing.",
                kFailureCode);
        }
    }

    void SetAgcEnabled(bool enabled) {
        AudioUnitInstance* u = Unit();
        const std::int32_t s = u != nullptr ? u->SetAgcEnabled(enabled) : kAudioUnitErrFailed;
        if (s != 0) {
            log.Error("%s: Failed to set kAUVoiceIOProperty_VoiceProcessingEnableAGC. status: %d",
                      "set_agc_enabled", s);
            throw SoundException(
                "AudioUnitController: Failed to set kAUVoiceIOProperty_VoiceProcessingEnableAGC.",
                kFailureCode);
        }
    }

    // A failure gives 0, which becomes the smaller rate in InitAudioProcessingUnit and makes
    // IoBufferSize return 1024.
    double DeviceRate(bool renderer) {
        double rate = 0;
        AudioUnitInstance* u = Unit();
        if (u == nullptr || u->GetDeviceRate(renderer, rate) != 0) {
            log.Error(
                "%s: Error getting stream format for input/output stream: renderer: %d, "
                "status: %d",
                "get_device_scope_stream_format", int{renderer}, kAudioUnitErrFailed);
            return 0;
        }
        return rate;
    }

    // A failure gives 0, and with valid rates IoBufferSize then settles on kMinIoBuffer.
    double DeviceBufferMaximum(bool renderer, std::uint32_t id) {
        double minimum = 0, maximum = 0;
        if (std::int32_t s = platform->GetDeviceBufferSizeRange(renderer, id, minimum, maximum);
            s != 0) {
            log.Error("%s: error getting device buffer size range: deviceID: %X, status: %d",
                      "get_device_buffer_size_range", id, s);
            return 0;
        }
        return maximum;
    }

    // Writes to the log and changes no setting. The device format lines show one channel, since
    // just the rate is read from the device.
    void LogDevice(bool renderer, std::uint32_t id) {
        const char* side = renderer ? "render" : "capture";
        if (id == kNone) {
            log.Info("%s: %s device not configured", "log_au_stream_formats", side);
            return;
        }
        AudioDeviceDirectory& directory = platform->Directory();
        const std::string& uid = renderer ? renderConfig.device_id : captureConfig.device_id;
        log.Info("%s: %s device: %X | %s | %s | %s", "log_au_stream_formats", side, id, uid.c_str(),
                 directory.DeviceModelUniqueId(renderer, id).c_str(),
                 directory.DeviceName(renderer, id).c_str());
        double minimum = 0, maximum = 0;
        platform->GetDeviceBufferSizeRange(renderer, id, minimum, maximum);
        std::uint32_t size = 0;
        if (std::int32_t s = platform->GetDeviceBufferSize(renderer, id, size); s != 0) {
            log.Error("%s: error getting device buffer size: deviceID: %X, status: %d",
                      "get_device_buffer_size", id, s);
        }
        log.Info("%s: %s device: %X | buffer range: %u...%u | buffer size: %u",
                 "log_au_stream_formats", side, id, static_cast<unsigned>(minimum),
                 static_cast<unsigned>(maximum), size);
        AudioUnitInstance* u = Unit();
        if (u == nullptr) {
            return;
        }
        double rate = 0;
        std::uint32_t channels = 0;
        u->GetClientFormat(renderer, rate, channels);
        LogStreamFormat(
            rate, channels,
            renderer ? "log_au_stream_formats AU render" : "log_au_stream_formats AU capture");
        double deviceRate = 0;
        u->GetDeviceRate(renderer, deviceRate);
        LogStreamFormat(
            deviceRate, 1,
            renderer ? "log_au_stream_formats AU output" : "log_au_stream_formats AU input");
    }

    void LogAuStreamFormats(std::uint32_t renderId, std::uint32_t captureId) {
        LogDevice(false, captureId);
        LogDevice(true, renderId);
        std::uint32_t frames = 0;
        AudioUnitInstance* u = Unit();
        if (std::int32_t s = u != nullptr ? u->GetIOBufferSize(frames) : kAudioUnitErrFailed;
            s != 0) {
            log.Warn("%s: Failed getting audio unit IO buffer size, status: %d",
                     "get_audio_unit_IO_buffer_size", s);
            return;
        }
        log.Info("%s: audio unit IO buffer size: %u", "log_au_stream_formats", frames);
    }

    void StoreSide(bool renderer, const AudioDevice::init_arg_t& arg, AudioUnitCallback callback) {
        const std::uint32_t id = platform->Directory().DeviceIdOfUniqueId(renderer, arg.device_id);
        if (renderer) {
            renderConfigured = true;
            renderConfig = arg;
            renderCallback = callback;
            renderDeviceId = id;
        } else {
            captureConfigured = true;
            captureConfig = arg;
            captureCallback = callback;
            captureDeviceId = id;
        }
    }

    // Both unit kinds start alike: the old unit goes, the side is kept, a new
    // unit is made with its I/O enabled.
    void RebuildUnit(bool renderer, const AudioDevice::init_arg_t& arg,
                     AudioUnitCallback callback) {
        Stop();
        if (Unit() != nullptr) {
            DisposeAu();
        }
        // Stored before EnableIo, which reads the configured flags. The side stays stored even if
        // making the unit fails below.
        StoreSide(renderer, arg, callback);
        CreateAu();
        if (Unit() == nullptr) {
            throw SoundException("AudioUnitController: audio unit creation failed", kFailureCode);
        }
        EnableIo();
    }

    // Sets up a unit with voice processing for the sides registered so far, which may be more than
    // the one passed in. A unit with one side registered gets that side's format on both of its
    // streams.
    void InitAudioProcessingUnit(bool renderer, const AudioDevice::init_arg_t& arg,
                                 AudioUnitCallback callback) {
        RebuildUnit(renderer, arg, callback);
        const double renderRate = renderConfig.media.clock_rate;
        const double captureRate = captureConfig.media.clock_rate;
        if (renderConfigured) {
            SetDeviceId(true, renderDeviceId);
            SetStreamFormat(renderRate, renderConfig.media.channels, true);
            SetStreamFormat(renderRate, renderConfig.media.channels, false);
            SetCallback(renderCallback, true);
        }
        if (captureConfigured) {
            SetDeviceId(false, captureDeviceId);
            SetStreamFormat(captureRate, captureConfig.media.channels, false);
            SetStreamFormat(captureRate, captureConfig.media.channels, true);
            SetCallback(captureCallback, false);
        }
        // One buffer size has to serve both devices, so the lower rate and the smaller maximum are
        // used. Device rates of 48000 and 44100 give d = 44100. With one side registered no size
        // is set here.
        if (renderConfigured && captureConfigured) {
            const auto d =
                static_cast<std::uint32_t>(std::min(DeviceRate(true), DeviceRate(false)));
            const auto m =
                static_cast<std::uint32_t>(std::min(DeviceBufferMaximum(true, renderDeviceId),
                                                    DeviceBufferMaximum(false, captureDeviceId)));
            const std::uint32_t n = IoBufferSize(d, renderConfig.media.clock_rate, m);
            log.Info("%s: Audio unit buffer size set to: %u", "init_audio_processing_unit", n);
            SetIoBufferSize(n);
            SetMaxFramesPerSlice(n);
        }
        try {
            SetVpEnabled(vpEnabled);
            SetAgcEnabled(agcEnabled);
        } catch (const SoundException& e) {
            log.Error("%s:", e.what());
            throw SoundException(e.what(), e.status());
        }
        log.Info("%s: Audio voice processing unit settings initiated.",
                 "init_audio_processing_unit");
        LogAuStreamFormats(renderConfigured ? renderDeviceId : kNone,
                           captureConfigured ? captureDeviceId : kNone);
    }

    // Play-only setup for a system without capture devices: no voice processing, no capture side,
    // and a fixed 1024 frames asked of both the device and the unit. If the device refuses that
    // size, this is logged and setup goes on.
    void InitAudioHalUnit(const AudioDevice::init_arg_t& arg, AudioUnitCallback callback) {
        RebuildUnit(true, arg, callback);
        if (std::int32_t s = platform->SetDeviceBufferSize(true, renderDeviceId, 1024); s != 0) {
            log.Error("%s: error setting device buffer size: deviceID = %X, status = %d",
                      "set_device_buffer_size", renderDeviceId, s);
        }
        SetDeviceId(true, renderDeviceId);
        SetStreamFormat(renderConfig.media.clock_rate, renderConfig.media.channels, true);
        SetCallback(renderCallback, true);
        SetMaxFramesPerSlice(1024);
        log.Info("%s: Audio render unit settings initiated.", "init_audio_hal_unit");
    }

    // Checks the devices, then brings the unit down and up again: stop, reset, voice settings,
    // initialise, start. It does the same to a running unit, so starting the second side restarts
    // the first one as well.
    void StartUnit() {
        AudioUnitInstance* u = Unit();
        if (u == nullptr) {
            throw SoundException("AudioUnitController: no audio unit", kFailureCode);
        }
        const std::uint32_t unitRender = GetAudioDeviceId(true);
        const std::uint32_t unitCapture = captureAvailable ? GetAudioDeviceId(false) : kNone;
        // A side that is not registered cannot mismatch, whatever the unit reports for it.
        const bool mismatch =
            (renderConfigured && unitRender != renderDeviceId) ||
            (captureAvailable && captureConfigured && unitCapture != captureDeviceId);
        if (mismatch) {
            // A unit on other devices than those registered is not started,
            // and the caller learns it.
            log.Warn(
                "%s: Device IDs in AudioUnit and AudioUnitController are mismatched: render "
                "%X - %X, capture %X - %X",
                "start", renderDeviceId, unitRender, captureDeviceId, unitCapture);
            // Thrown before Stop, so a unit already running is left as it was.
            throw SoundException("AudioUnitController: device mismatch", kFailureCode);
        }
        Stop();
        ResetAudioUnit();
        if (captureAvailable) {
            try {
                SetVpEnabled(vpEnabled);
                SetAgcEnabled(agcEnabled);
            } catch (const SoundException& e) {
                log.Error("%s:", e.what());
                throw SoundException(e.what(), e.status());
            }
        }
        if (std::int32_t s = u->Initialize(); s != 0) {
            log.Error("%s: Failed to initilaize audio unit. status: %d", "start", s);
            LogAuStreamFormats(unitRender, unitCapture);
            throw SoundException("AudioUnitController: audio unit initialization failed",
                                 kFailureCode);
        }
        // A side runs if it is both configured and asked for: with render started and capture
        // configured but not started, the call is Start(true, false).
        const bool render = renderConfigured && renderStarted;
        const bool capture = captureConfigured && captureStarted;
        if (std::int32_t s = u->Start(render, capture); s != 0) {
            log.Error("%s: Failed to start audio unit. status: %d", "start", s);
            LogAuStreamFormats(unitRender, unitCapture);
            throw SoundException("AudioUnitController: audio unit start failed", kFailureCode);
        }
        log.Info("%s: Audio unit started.", "start");
    }
};

// Built on first use, and once even with several threads calling; if building throws, the next
// call tries again. The static pointer keeps ownership, so callers must not delete the result.
AudioUnitController* AudioUnitController::instance() {
    static std::once_flag once;
    static std::unique_ptr<AudioUnitController> controller;
    std::call_once(once, [] {
        controller = std::make_unique<AudioUnitController>(AudioUnitPlatform::MakePulseAudio());
    });
    return controller.get();
}

AudioUnitController::AudioUnitController(std::shared_ptr<AudioUnitPlatform> platform)
    : m_impl(std::make_unique<Impl>(std::move(platform))) {}

AudioUnitController::~AudioUnitController() = default;

// Returns a token rather than an object: its pointer is null, so it tests false, yet the deleter
// still runs when the last copy goes and withdraws the request. The deleter holds its own
// reference to the platform, so the token may outlive the controller.
std::shared_ptr<void> AudioUnitController::HoldConnection() {
    std::shared_ptr<AudioUnitPlatform> platform = m_impl->platform;
    platform->KeepConnection(true);
    return std::shared_ptr<void>(nullptr, [platform](void*) { platform->KeepConnection(false); });
}

std::uint32_t AudioUnitController::IoBufferSize(std::uint32_t d, std::uint32_t r, std::uint32_t m) {
    // DeviceRate gives 0 when the rate could not be read; returning here also avoids dividing by r
    // below.
    if (r == 0 || d == 0) {
        return 1024;
    }
    // One packet time of the stream, in device frames: each callback then
    // hands on one packet, so packets leave at their own pace.
    const std::uint64_t packet = std::max<std::uint64_t>(1, (std::uint64_t{r} * kPacketMs + 500) / 1000);
    // Scales the packet to the device rate, with r / 2 added to round to nearest. A packet of 160
    // frames at r = 8000 on a device with d = 48000 comes to 960 frames.
    const std::uint64_t n = (packet * d + r / 2) / r;
    // m is 0 when the maximum could not be read; raising it keeps the upper bound from falling
    // below the lower one, for which std::clamp is undefined.
    const std::uint64_t top = std::max<std::uint32_t>(m, kMinIoBuffer);
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n, kMinIoBuffer, top));
}

// Registers one side and rebuilds the unit, which also ends a side already running; both stay
// stopped until the unit is started again.
void AudioUnitController::device_init(bool renderer, const AudioDevice::init_arg_t& arg,
                                      AudioUnitCallback callback) {
    FlfTrace trace(m_impl->log, "device_init");
    Impl& p = *m_impl;
    std::lock_guard lock(p.serial);
    try {
        // Looked up afresh at each init, since it decides which kind of setup runs. Asking for
        // capture without a device throws before the present unit is touched.
        p.IsCaptureAvailable();
        if (p.captureAvailable) {
            p.InitAudioProcessingUnit(renderer, arg, callback);
        } else if (!renderer) {
            // Without a capture device the unit only plays: a capture callback
            // must never drive the speaker.
            throw SoundException("AudioUnitController: no audio capture device", kFailureCode);
        } else {
            p.InitAudioHalUnit(arg, callback);
        }
    } catch (const SoundException& e) {
        p.log.Error("%s:", e.what());
        throw SoundException(kInitFailed, kFailureCode);
    }
}

// Also clears the started flag, so device_stop need not come first. The unit goes with its last
// side; otherwise it is kept for the remaining one.
void AudioUnitController::device_deinit(bool renderer) {
    FlfTrace trace(m_impl->log, "device_deinit");
    Impl& p = *m_impl;
    std::lock_guard lock(p.serial);
    bool keep = false;
    if (renderer) {
        p.renderConfigured = false;
        p.renderStarted = false;
        p.renderCallback = {};
        // Capture can hold the unit after render leaves just if a capture device was found at the
        // last init; a play-only unit has nothing left to do.
        keep = p.captureConfigured && p.captureAvailable;
    } else {
        p.captureConfigured = false;
        p.captureStarted = false;
        p.captureCallback = {};
        keep = p.renderConfigured;
    }
    if (keep) {
        if (AudioUnitInstance* u = p.Unit()) {
            u->StopSide(renderer);
            u->EnableIO(renderer, false);
            u->SetCallback(renderer, {});
        }
    } else {
        p.DisposeAu();
    }
}

void AudioUnitController::device_start(bool renderer) {
    FlfTrace trace(m_impl->log, "device_start");
    Impl& p = *m_impl;
    std::lock_guard lock(p.serial);
    (renderer ? p.renderStarted : p.captureStarted) = true;
    // With no side registered the request is just remembered. device_init does not start the unit
    // by itself, so device_start has to be called again afterwards.
    if (!p.renderConfigured && !p.captureConfigured) {
        return;
    }
    try {
        p.StartUnit();
    } catch (const SoundException& e) {
        p.log.Error("%s:", e.what());
        throw SoundException(kStartFailed, kFailureCode);
    }
}

void AudioUnitController::device_stop(bool renderer) {
    FlfTrace trace(m_impl->log, "device_stop");
    Impl& p = *m_impl;
    std::lock_guard lock(p.serial);
    (renderer ? p.renderStarted : p.captureStarted) = false;
    // The whole unit stops when neither side is wanted; otherwise just this side does, so the
    // other can go on. A bad status is logged, not thrown, and the unit stays for a later start
    // without a new init.
    if (!p.renderStarted && !p.captureStarted) {
        p.Stop();
    } else if (AudioUnitInstance* u = p.Unit()) {
        if (std::int32_t s = u->StopSide(renderer); s != 0) {
            p.log.Warn("%s: Failed to stop audio unit. status: %d", "stop", s);
        }
    }
}

void AudioUnitController::set_voice_processing(bool aec, bool agc) {
    try {
        instance()->set_voice_processing_sync(aec, agc);
    } catch (const SoundException&) {
        // Logged already.
    }
}

void AudioUnitController::set_voice_processing_sync(bool aec, bool agc) {
    FlfTrace trace(m_impl->log, "set_voice_processing_sync");
    Impl& p = *m_impl;
    std::lock_guard lock(p.serial);
    // On a play-only system the values are dropped, not stored. Before the first device_init
    // captureAvailable is still true, so they are kept.
    if (!p.captureAvailable) {
        p.log.Info("%s: AEC and AGC are not applicable for a single output device in the system.",
                   "set_voice_processing_sync");
        return;
    }
    // Stored before the unit is checked, so values set with no unit apply when
    // InitAudioProcessingUnit builds one.
    p.vpEnabled = aec;
    p.agcEnabled = agc;
    if (p.Unit() == nullptr) {
        return;
    }
    try {
        // Stop also uninitialises the unit, so the settings change while it is down; StartUnit
        // initialises it again.
        p.Stop();
        p.SetVpEnabled(aec);
        p.SetAgcEnabled(agc);
        p.ResetAudioUnit();
        // Only a unit that had a started side runs again.
        if ((p.renderConfigured && p.renderStarted) || (p.captureConfigured && p.captureStarted)) {
            p.StartUnit();
        }
    } catch (const SoundException& e) {
        p.log.Error("%s:", e.what());
        throw SoundException(kVoiceFailed, kFailureCode);
    }
}

// Needs no lock: the atomic load hands out a shared reference, which stays valid after the
// controller disposes of the unit. It is null while there is no unit.
std::shared_ptr<AudioUnitInstance> AudioUnitController::au_voice_processing() const {
    return m_impl->unit.load();
}

void AudioUnitController::set_output_mute(bool mute) {
    FlfTrace trace(m_impl->log, "set_output_mute");
    // Stored before the unit is loaded, the mirror of CreateAu, which stores the unit and then
    // reads the flag. If the load here still gives null, CreateAu's later read of `muted` sees the
    // new value.
    m_impl->muted.store(mute);
    // The reference in `u` keeps the unit alive through the call even if another thread disposes
    // of it meanwhile.
    if (auto u = m_impl->unit.load()) {
        if (std::int32_t s = u->SetOutputVolume(mute ? 0.0f : 1.0f); s != 0) {
            m_impl->log.Error("%s: Failed to set kAudioUnitParameterUnit_LinearGain. status: %d",
                              "set_output_mute", s);
        }
    }
}

}  // namespace zor::medialib
