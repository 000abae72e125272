// Media controls: mutes, volumes and the captured-audio processing switches.

#include <algorithm>

#include "MediaEngineLib/SWEPHandler.h"
#include "endpoint/MediaControls.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/AudioSettings.h"
#include "zor/medialib/ZvAudioDevice.h"

namespace endpoint {

namespace {

const char* TrueFalse(bool value) {
    return value ? "true" : "false";
}

// 0 to 100 pass; a negative value fails like one above 100.
bool InVolumeRange(long volume) {
    return static_cast<unsigned long>(volume) < 101;
}

long Clamp(long volume) {
    return std::clamp(volume, 0L, 100L);
}

enum class Volume { Output, Master };

long DeviceVolume(const std::shared_ptr<ZvDevice>& device, Volume which) {
    auto* audio = dynamic_cast<ZvAudioDevice*>(device.get());
    if (!audio) {
        return 0;
    }
    long volume = 0;
    const bool read = which == Volume::Output ? audio->GetOutputVolume(volume)
                                              : audio->GetMasterOutputVolume(volume);
    return read ? Clamp(volume) : 0;
}

}  // namespace

// --- mutes ---

bool MediaControls::GetAudioInputMute() const {
    ZOR_DCHECK_SEQUENCE(sequence);
    return hardware_handler.GetAudioInputMute();
}

bool MediaControls::SetAudioInputMute(bool mute) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "SetAudioInputMute", "bMute = %s", TrueFalse(mute));
    hardware_handler.SetAudioInputMute(mute);
    return true;
}

bool MediaControls::GetAudioOutputMute() const {
    ZOR_DCHECK_SEQUENCE(sequence);
    bool mute = false;
    if (!hardware_handler.GetAudioOutputMute(mute)) {
        log->Warn("Failed to call function GetAudioOutputMute of SWEPHandler.");
        return false;
    }
    return mute;
}

bool MediaControls::SetAudioOutputMute(bool mute) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "SetAudioOutputMute", "bMute = %s", TrueFalse(mute));
    return hardware_handler.SetAudioOutputMute(mute);
}

// --- volumes ---

long MediaControls::GetAudioOutputVolume() const {
    ZOR_DCHECK_SEQUENCE(sequence);
    return DeviceVolume(hardware_handler.get_media_device(KDDeviceType_AudioRender),
                        Volume::Output);
}

long MediaControls::GetAudioMainOutputVolume() const {
    ZOR_DCHECK_SEQUENCE(sequence);
    return DeviceVolume(hardware_handler.get_media_device(KDDeviceType_AudioRender),
                        Volume::Master);
}

bool MediaControls::SetAudioOutputVolume(long volume) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "SetAudioOutputVolume", "volume = %d", static_cast<int>(volume));
    if (!InVolumeRange(volume)) {
        log->Warn("%s: Invalid value of volume (%d). Must be bigger 0 and less 100.",
                  "SetAudioOutputVolume", static_cast<int>(volume));
        return false;
    }
    return hardware_handler.SetAudioOutputVolume(volume);
}

long MediaControls::GetAudioInputVolume() const {
    ZOR_DCHECK_SEQUENCE(sequence);
    long volume = 0;
    if (!hardware_handler.GetAudioInputVolume(volume)) {
        log->Warn("SWEPHandler::GetAudioInputVolume failed");
        volume = 0;
    }
    log->Trace("%s: audio input volume %d", "GetAudioInputVolume", static_cast<int>(volume));
    return volume;
}

bool MediaControls::SetAudioInputVolume(long volume) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "SetAudioInputVolume", "%d", static_cast<int>(volume));
    if (!InVolumeRange(volume)) {
        log->Warn("%s: Invalid value of volume (%d), must be [0...100]", "SetAudioInputVolume",
                  static_cast<int>(volume));
        return false;
    }
    return hardware_handler.set_audio_input_volume(volume);
}

long MediaControls::GetRingingVolume() const {
    ZOR_DCHECK_SEQUENCE(sequence);
    return DeviceVolume(hardware_handler.get_ringing_device(), Volume::Master);
}

bool MediaControls::SetRingingVolume(long volume) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "SetRingingVolume", "volume = %d", static_cast<int>(volume));
    if (!InVolumeRange(volume)) {
        log->Warn("%s: Invalid value of volume (%d). Must be bigger 0 and less 100.",
                  "SetRingingVolume", static_cast<int>(volume));
        return false;
    }
    return hardware_handler.SetRingingVolume(volume);
}

// --- stored switches ---

bool MediaControls::GetAcousticEchoCancellation() const {
    return settings.ReadBoolean(gs_AEC_KEY, aec_default);
}

bool MediaControls::SetAcousticEchoCancellation(bool on) {
    ZOR_DCHECK_SEQUENCE(sequence);
    log->Info("set AEC %u", static_cast<unsigned>(on));
    long error = 0;
    if (!settings.WriteBoolean(gs_AEC_KEY, on, error)) {
        log->Warn("%s: Failed to write value to registry (%d)", "SetAcousticEchoCancellation",
                  static_cast<int>(error));
        return false;
    }
    hardware_handler.UpdateAECState();
    return true;
}

bool MediaControls::SetAECDefault(bool on) {
    aec_default = on;
    return true;
}

bool MediaControls::GetMicrophoneGainControl() const {
    return settings.ReadBoolean(gs_MGC_KEY, true);
}

bool MediaControls::SetMicrophoneGainControl(bool on) {
    ZOR_DCHECK_SEQUENCE(sequence);
    log->Info("%s: set %d", "SetMicrophoneGainControl", static_cast<int>(on));
    long error = 0;
    if (!settings.WriteBoolean(gs_MGC_KEY, on, error)) {
        log->Warn("%s: Failed to write value to registry (%d).", "SetMicrophoneGainControl",
                  static_cast<int>(error));
        return false;
    }
    hardware_handler.UpdateMicGainControlState();
    return true;
}

// --- running switches ---

namespace {

// Copies the handler's switches, replaces one and hands the whole record back.
void SetSwitch(SWEPHandler& handler, bool zor::medialib::AudioSettings::*field, bool on) {
    zor::medialib::AudioSettings settings = handler.GetAudioSettings();
    settings.*field = on;
    handler.SetAudioSettings(settings);
}

}  // namespace

bool MediaControls::GetJustEchoCancellation() const {
    ZOR_DCHECK_SEQUENCE(sequence);
    return hardware_handler.GetAudioSettings().AEC;
}

bool MediaControls::SetJustEchoCancellation(bool on) {
    ZOR_DCHECK_SEQUENCE(sequence);
    SetSwitch(hardware_handler, &zor::medialib::AudioSettings::AEC, on);
    return true;
}

bool MediaControls::GetEchoSuppression() const {
    ZOR_DCHECK_SEQUENCE(sequence);
    return hardware_handler.GetAudioSettings().EchoSuppression;
}

bool MediaControls::SetEchoSuppression(bool on) {
    ZOR_DCHECK_SEQUENCE(sequence);
    log->Info("%s: set %d", "SetEchoSuppression", static_cast<int>(on));
    SetSwitch(hardware_handler, &zor::medialib::AudioSettings::EchoSuppression, on);
    return true;
}

bool MediaControls::GetNoiseSuppression() const {
    ZOR_DCHECK_SEQUENCE(sequence);
    return hardware_handler.GetAudioSettings().NoiseSuppression;
}

bool MediaControls::SetNoiseSuppression(bool on) {
    ZOR_DCHECK_SEQUENCE(sequence);
    log->Info("%s: set %d", "SetNoiseSuppression", static_cast<int>(on));
    SetSwitch(hardware_handler, &zor::medialib::AudioSettings::NoiseSuppression, on);
    return true;
}

bool MediaControls::GetAGC() const {
    ZOR_DCHECK_SEQUENCE(sequence);
    return hardware_handler.GetAudioSettings().AutoGainCtrl;
}

bool MediaControls::SetAGC(bool on) {
    ZOR_DCHECK_SEQUENCE(sequence);
    log->Info("%s: set %d", "SetAGC", static_cast<int>(on));
    SetSwitch(hardware_handler, &zor::medialib::AudioSettings::AutoGainCtrl, on);
    return true;
}

// --- levels ---

bool MediaControls::GetEnableAudioInputLevel() const {
    ZOR_DCHECK_SEQUENCE(sequence);
    return hardware_handler.GetEnableAudioInputLevel();
}

bool MediaControls::SetEnableAudioInputLevel(bool enable) const {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "SetEnableAudioInputLevel", "bEnable = %s", TrueFalse(enable));
    return hardware_handler.SetEnableAudioInputLevel(enable);
}

long MediaControls::GetAudioInputLevel() const {
    ZOR_DCHECK_SEQUENCE(sequence);
    return hardware_handler.GetAudioInputLevel();
}

long MediaControls::GetAverageSpeechLevel() const {
    long level = -100;
    hardware_handler.GetAverageSpeechLevel(level);
    return level;
}

long MediaControls::GetAverageBackgroundLevel() const {
    long level = -100;
    hardware_handler.GetAverageBackgroundLevel(level);
    return level;
}

KDInputLoudnessState MediaControls::GetLoudnessState() const {
    KDInputLoudnessState state = KDInputLoudnessState_Normal;
    hardware_handler.GetLoudnessState(state);
    return state;
}

}  // namespace endpoint
