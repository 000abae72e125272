// The desktop handler's audio side: ringing and the dial tone, volumes and
// the speaker mute both ways, the device setters with their fallback, the
// question whether the device cancels echo itself, and test playback.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FilterGraphs/AudioChannel.h"
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "MediaEngineLib/DesktopFECCIOGraph.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "endpoint/IMediaControls.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/ZvAudioDevice.h"
#include "zor/medialib/ZvHumanInterfaceDevice.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"

namespace zm = zor::medialib;

namespace {

std::shared_ptr<ZvAudioDevice> AsAudio(const std::shared_ptr<ZvDevice>& device) {
    return std::dynamic_pointer_cast<ZvAudioDevice>(device);
}

bool IsSimulated(const std::shared_ptr<ZvDevice>& device) {
    const auto media = std::dynamic_pointer_cast<ZvMediaDevice>(device);
    return media && media->GetSourceType() == ZvMediaDevice::SOURCE_SIMULATED;
}

const char* TrueFalse(bool b) {
    return b ? "true" : "false";
}

// The same hardware seen through another device object.
bool IsSameHardware(const std::shared_ptr<ZvDevice>& a, const std::shared_ptr<ZvDevice>& b) {
    return a && b && a != b && a->GetUniqueId() == b->GetUniqueId();
}

}  // namespace

// --- incoming-call hooks ---

void DesktopSWEPHandler::OnIncomingCall() {
    StartRinging();
}

void DesktopSWEPHandler::OnIncomingCallAnswered() {
    StopRinging();
}

void DesktopSWEPHandler::OnIncomingCallAnsweredByHold() {
    StopRinging();
}

void DesktopSWEPHandler::OnIncomingCallRefused() {
    StopRinging();
}

void DesktopSWEPHandler::OnActiveCallHangup() {
    SetAudioOutputMute(false);
}

KDTError DesktopSWEPHandler::OnHardwareInit(bool reinit) {
    FlfTrace trace(Log(), "OnHardwareInit", "%u", static_cast<unsigned>(reinit));
    SWEPHandler::OnHardwareInit(reinit);
    if (const auto controls = GetMediaControls()) {
        dial_tone_path = controls->GetDefaultDialtoneFile();
    }
    if (GetEndpoint() == nullptr) {
        Log().Error("%s: Pointer to Endpoint object is no longer valid", "OnHardwareInit");
        return KDTError(14);
    }
    if (!SelectRingtone()) {
        // Normal before the media controls are attached, or with no ringtone
        // installed: the call rings without a tone.
        Log().Notice(
            "The default ringtone file does not exist and there is no ringtone file selected!");
    }
    return KDTError::OK;
}

// --- ringtone, ringing and dial tone ---

bool DesktopSWEPHandler::SelectRingtone() {
    if (GetEndpoint() == nullptr) {
        Log().Fatal("m_pEndpoint is NULL");
        return false;
    }
    const auto controls = GetMediaControls();
    if (!controls) {
        Log().Info("media_controls is NULL");
        return false;
    }
    SetRingtoneFile(controls->GetRingtoneFile());
    return !ringtone_path.empty();
}

void DesktopSWEPHandler::SetRingtoneFile(const std::string& path) {
    ringtone_path = path;
}

const std::string& DesktopSWEPHandler::GetRingtoneFile() const {
    return ringtone_path;
}

bool DesktopSWEPHandler::StartRinging() {
    FlfTrace trace(Log(), "StartRinging");
    return StartStopRinging(true);
}

bool DesktopSWEPHandler::StopRinging() {
    FlfTrace trace(Log(), "StopRinging");
    return StartStopRinging(false);
}

bool DesktopSWEPHandler::StartStopRinging(bool start) {
    FlfTrace trace(Log(), "StartStopRinging", "start = %s", TrueFalse(start));
    const auto device = AsAudio(get_ringing_device());
    if (!device) {
        Log().Warn("%s: No ringing device.", "StartStopRinging");
        return false;
    }
    if (!start) {
        return device->StopPlayingTone();
    }
    if (ringtone_path.empty()) {
        Log().Warn("%s: No ringtone file.", "StartStopRinging");
        return false;
    }
    return device->StartPlayingTone(ZvAudioDevice::RingTone, ringtone_path);
}

bool DesktopSWEPHandler::StartStopDialTone(bool start) {
    FlfTrace trace(Log(), "StartStopDialTone", "start = %s", TrueFalse(start));
    const auto device = AsAudio(get_media_device(KDDeviceType_AudioRender));
    if (!device) {
        Log().Warn("%s: No audio render device.", "StartStopDialTone");
        return false;
    }
    if (!start) {
        return device->StopPlayingTone();
    }
    if (dial_tone_path.empty()) {
        Log().Warn("%s: No dial-tone file.", "StartStopDialTone");
        return false;
    }
    return device->StartPlayingTone(ZvAudioDevice::DialTone, dial_tone_path);
}

// --- volumes and mute, application to device ---

bool DesktopSWEPHandler::SetAudioOutputVolume(long volume) {
    FlfTrace trace(Log(), "SetAudioOutputVolume", "nVolume = %d", static_cast<int>(volume));
    const auto renderer = get_media_device(KDDeviceType_AudioRender);
    const auto device = AsAudio(renderer);
    if (!device) {
        Log().Warn("%s: No audio render device.", "SetAudioOutputVolume");
        return false;
    }
    if (!device->SetOutputVolume(volume)) {
        Log().Error("%s: ZvAudioDevice failed to set output volume", "SetAudioOutputVolume");
        return false;
    }
    const auto ringer = get_ringing_device();
    if (AsAudio(ringer) && IsSameHardware(ringer, renderer)) {
        OnRingingVolumeChanged(static_cast<int>(volume));
    }
    return true;
}

bool DesktopSWEPHandler::GetAudioOutputVolume(long& volume) const {
    volume = 0;
    const auto device = AsAudio(get_media_device(KDDeviceType_AudioRender));
    if (!device) {
        Log().Warn("%s: No audio render device.", "GetAudioOutputVolume");
        return false;
    }
    if (!device->GetOutputVolume(volume)) {
        Log().Error("%s: ZvAudioDevice failed to get output volume", "GetAudioOutputVolume");
        return false;
    }
    return true;
}

bool DesktopSWEPHandler::SetRingingVolume(long volume) {
    FlfTrace trace(Log(), "SetRingingVolume", "nVolume = %d", static_cast<int>(volume));
    const auto ringer = get_ringing_device();
    const auto device = AsAudio(ringer);
    if (!device) {
        return true;
    }
    if (!device->SetOutputVolume(volume)) {
        Log().Warn("%s: ZvAudioDevice failed to set output volume", "SetRingingVolume");
        return false;
    }
    if (IsSameHardware(get_media_device(KDDeviceType_AudioRender), ringer)) {
        OnAudioOutputVolumeChanged(static_cast<int>(volume));
    }
    return true;
}

bool DesktopSWEPHandler::GetRingingVolume(long& volume) const {
    volume = 0;
    const auto device = AsAudio(get_ringing_device());
    if (!device) {
        return true;
    }
    if (!device->GetOutputVolume(volume)) {
        Log().Warn("%s: ZvAudioDevice failed to get output volume", "GetRingingVolume");
        return false;
    }
    return true;
}

bool DesktopSWEPHandler::SetAudioInputVolume(long volume) {
    FlfTrace trace(Log(), "SetAudioInputVolume", "nVolume = %d", static_cast<int>(volume));
    user_input_volume = volume;
    // Until it reaches a real microphone the volume stays pending, so the
    // next audio start applies it.
    input_volume_applied = false;
    const auto capturer = get_media_device(KDDeviceType_AudioCapture);
    if (!capturer) {
        return false;
    }
    if (IsSimulated(capturer)) {
        return true;
    }
    const auto device = AsAudio(capturer);
    if (!device || !device->SetInputVolume(static_cast<long>(user_input_volume))) {
        return false;
    }
    input_volume_applied = true;
    return true;
}

void DesktopSWEPHandler::SetAudioInputVolume() {
    if (!input_volume_applied) {
        SetAudioInputVolume(static_cast<long>(user_input_volume));
    }
}

bool DesktopSWEPHandler::GetAudioInputVolume(long& volume) const {
    volume = 0;
    if (!input_volume_applied) {
        volume = static_cast<long>(user_input_volume);
        Log().Trace("user-in-volume %d", static_cast<int>(volume));
        return true;
    }
    const auto device = AsAudio(get_media_device(KDDeviceType_AudioCapture));
    if (!device) {
        Log().Trace("volume %d", static_cast<int>(volume));
        return true;
    }
    if (!device->GetInputVolume(volume)) {
        Log().Warn("%s: ZvAudioDevice failed to get input volume", "GetAudioInputVolume");
        return false;
    }
    Log().Trace("volume %d", static_cast<int>(volume));
    return true;
}

bool DesktopSWEPHandler::SetAudioOutputMute(bool mute) {
    FlfTrace trace(Log(), "SetAudioOutputMute", "bMute = %s", TrueFalse(mute));
    bool current = false;
    if (!GetAudioOutputMute(current)) {
        return false;
    }
    if (current == mute) {
        audio_output_muted = mute;
        return true;
    }
    Log().Trace("%s(%d)", "SetAudioOutputMute", static_cast<int>(mute));
    const auto device = AsAudio(get_media_device(KDDeviceType_AudioRender));
    if (!device) {
        Log().Warn("%s: No audio render device.", "SetAudioOutputMute");
        return false;
    }
    if (!device->SetOutputMute(mute)) {
        Log().Error("%s: ZvAudioDevice failed to set output mute", "SetAudioOutputMute");
        return false;
    }
    // Kept so that the next audio start mutes the renderer as asked.
    audio_output_muted = mute;
    audio_output_mute_changed(mute);
    return true;
}

bool DesktopSWEPHandler::GetAudioOutputMute(bool& mute) const {
    const auto device = AsAudio(get_media_device(KDDeviceType_AudioRender));
    return device && device->GetOutputMute(mute);
}

// --- volumes and mute, device to application ---

void DesktopSWEPHandler::OnAudioInputVolumeChanged(int volume) {
    Log().Debug("%d", volume);
    PostGuarded([this, volume] {
        const auto device = AsAudio(get_media_device(KDDeviceType_AudioCapture));
        if (device && device->reported_volume != volume) {
            audio_input_volume_changed(volume);
            device->reported_volume = volume;
        }
    });
}

void DesktopSWEPHandler::OnAudioOutputVolumeChanged(int volume) {
    Log().Debug("%d", volume);
    PostGuarded([this, volume] {
        const auto device = AsAudio(get_media_device(KDDeviceType_AudioRender));
        if (device && device->reported_volume != volume) {
            audio_output_volume_changed(volume);
            device->reported_volume = volume;
        }
    });
}

void DesktopSWEPHandler::OnRingingVolumeChanged(int volume) {
    Log().Debug("%d", volume);
    PostGuarded([this, volume] {
        const auto device = AsAudio(get_ringing_device());
        if (device && device->reported_volume != volume) {
            ringing_volume_changed(volume);
            device->reported_volume = volume;
        }
    });
}

void DesktopSWEPHandler::OnAudioOutputMuteChanged(bool mute) {
    Log().Debug("%s", mute ? "mute" : "unmute");
    PostGuarded([this, mute] {
        const auto device = AsAudio(get_media_device(KDDeviceType_AudioRender));
        if (device && device->reported_output_mute != mute) {
            audio_output_mute_changed(mute);
            device->reported_output_mute = mute;
        }
    });
}

// --- device setters ---

zm::Error DesktopSWEPHandler::SetAudioCapDevice(std::shared_ptr<ZvDevice> device) {
    return SetAudioDeviceWithFallback(std::move(device), KDDeviceType_AudioCapture);
}

zm::Error DesktopSWEPHandler::SetAudioRenderer(std::shared_ptr<ZvDevice> device) {
    return SetAudioDeviceWithFallback(std::move(device), KDDeviceType_AudioRender);
}

zm::Error DesktopSWEPHandler::SetAudioDeviceWithFallback(std::shared_ptr<ZvDevice> device,
                                                         KDDeviceType type) {
    const zm::Error refused = type == KDDeviceType_AudioCapture ? zm::Error::DeviceNotInitialized
                                                                : zm::Error::RendererInitFailed;
    // Each device is tried at most once: two devices that fail in turn would
    // otherwise be offered alternately for ever.
    std::vector<std::shared_ptr<ZvDevice>> tried;
    const std::shared_ptr<ZvDevice> recorded = get_media_device(type);
    for (;;) {
        const zm::Error result = type == KDDeviceType_AudioCapture ? SetAudioCapDeviceImpl(device)
                                                                   : SetAudioRendererImpl(device);
        if (result != refused) {
            return result;
        }
        tried.push_back(device);
        const auto controls = GetMediaControls();
        auto next = controls ? controls->select_another_device(device, type) : nullptr;
        const bool seen = std::any_of(tried.begin(), tried.end(), [&](const auto& d) {
            return d == next || (d && next && d->isEqual(next.get()));
        });
        if (!next || seen) {
            // None accepted: the selection stays as it was.
            if (tried.size() > 1 && recorded) {
                devices[type] = recorded;
            } else if (tried.size() > 1) {
                devices.erase(type);
            }
            return refused;
        }
        // The accepted device is the selection the caller records.
        uninitialize_audio_volume_mixer(device);
        devices[type] = next;
        device = std::move(next);
    }
}

zm::Error DesktopSWEPHandler::SetAudioCapDeviceImpl(std::shared_ptr<ZvDevice> device) {
    if (!device) {
        device = std::make_shared<ZvSimulatedDevice>(ZvDevice::AUDIO_CAPTURE);
    }
    zm::Error result = zm::Error::Success;
    if (audio_graph && !audio_graph->set_audio_capturer_device(device)) {
        result = zm::Error::DeviceNotInitialized;
    }
    if (const auto current = get_media_device(KDDeviceType_AudioCapture)) {
        uninitialize_audio_volume_mixer(current);
    }
    initialize_audio_volume_mixer(device);
    return result;
}

zm::Error DesktopSWEPHandler::SetAudioRendererImpl(std::shared_ptr<ZvDevice> device) {
    if (!device) {
        device = std::make_shared<ZvSimulatedDevice>(ZvDevice::AUDIO_RENDER);
    }
    zm::Error result = zm::Error::Success;
    if (audio_graph && !audio_graph->set_audio_renderer_device(device)) {
        result = zm::Error::RendererInitFailed;
    }
    if (const auto current = get_media_device(KDDeviceType_AudioRender)) {
        uninitialize_audio_volume_mixer(current);
    }
    initialize_audio_volume_mixer(device);
    return result;
}

zm::Error DesktopSWEPHandler::SetRingingDevice(std::shared_ptr<ZvDevice> device) {
    const auto current = AsAudio(ringing_device);
    if (current && current->IsTonePlaying()) {
        return kRingingDeviceBusy;
    }
    if (current) {
        uninitialize_audio_volume_mixer(current);
    }
    initialize_audio_volume_mixer(device);
    return zm::Error::Success;
}

bool DesktopSWEPHandler::initialize_audio_volume_mixer(std::shared_ptr<ZvDevice> device) {
    if (!GetMediaControls()) {
        return false;
    }
    if (const auto audio = AsAudio(device)) {
        return audio->MixerInitialize();
    }
    Log().Warn("%s: audio device is not defined. Skipped!", "initialize_audio_volume_mixer");
    return false;
}

bool DesktopSWEPHandler::uninitialize_audio_volume_mixer(std::shared_ptr<ZvDevice> device) {
    if (!GetMediaControls()) {
        return false;
    }
    if (const auto audio = AsAudio(device)) {
        return audio->MixerUninitialize();
    }
    Log().Warn("%s: audio device is not defined. Skipped!", "uninitialize_audio_volume_mixer");
    return false;
}

zm::Error DesktopSWEPHandler::SetVideoCapDevice(std::shared_ptr<ZvDevice> device) {
    if (!device) {
        device = std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE);
    }
    if (fecc_graph) {
        fecc_graph->SetDefaultFECCDevice(device);
    }
    const std::shared_ptr<MediaSession>& session = GetMediaSession();
    const auto transport = session ? session->transport.find(zm::MEDIA_STREAM_VIDEO, 0) : nullptr;
    auto graph = video_graphs.find(zm::MEDIA_STREAM_VIDEO, 0);
    if (graph && session && !transport) {
        // A session without main video keeps no camera graph.
        video_graphs.set(zm::MEDIA_STREAM_VIDEO, 0, nullptr);
        graph.reset();
    }
    if (!graph) {
        return zm::Error::Success;
    }
    const bool transmitting = transport != nullptr && transport->transmit_rtp;
    bool accelerated = false;
    if (transmitting) {
        const auto camera = std::dynamic_pointer_cast<ZvVideoDevice>(device);
        const auto controls = GetMediaControls();
        const auto video = session->video.find(zm::MEDIA_STREAM_VIDEO, 0);
        const auto codecClass =
            video ? video->transmit_codec.payload_class : zm::PayloadClass::NONE;
        accelerated =
            camera && controls && controls->GetHardwareAcceleratedH264Enabled() &&
            camera->HasAcceleratedH264Support() &&
            (codecClass == zm::PayloadClass::H264 || codecClass == zm::PayloadClass::H264_SVC);
    }
    if (transmitting) {
        graph->StopTransmitting();
    }
    if (graph->IsCaptureStarted()) {
        graph->StopCapture();
    }
    graph->EnableAcceleratedH264Encoding(false);
    const zm::Error result = graph->SetVideoCapDevice(device);
    if (result == zm::Error::Success) {
        if (accelerated) {
            graph->EnableAcceleratedH264Encoding(true);
        }
        if (transmitting) {
            ChooseCaptureResolution(session, MainVideoOnly);
            graph->StartTransmitting();
        }
        if (get_capture_count() != 0) {
            graph->StartCapture();
        }
    }
    return result;
}

// --- echo cancellation in the device ---

bool DesktopSWEPHandler::IsCurrentDeviceAECCapable() {
    const auto capturer = get_media_device(KDDeviceType_AudioCapture);
    const auto renderer = get_media_device(KDDeviceType_AudioRender);
    // Devices without a composite identifier belong to no composite device.
    if (!capturer || !renderer || capturer->GetCompositeIdentifier().empty() ||
        capturer->GetCompositeIdentifier() != renderer->GetCompositeIdentifier()) {
        return false;
    }
    const auto controls = GetMediaControls();
    if (!controls) {
        return false;
    }
    std::vector<std::shared_ptr<ZvDevice>> hids;
    controls->GetAvailableHumanInterfaceDevices(hids);
    for (const auto& entry : hids) {
        const auto hid = std::dynamic_pointer_cast<ZvHumanInterfaceDevice>(entry);
        if (hid && hid->GetCompositeIdentifier() == capturer->GetCompositeIdentifier() &&
            hid->IsAECCapable()) {
            Log().Trace("current device is AEC capable");
            return true;
        }
    }
    return false;
}

// --- test playback ---

bool DesktopSWEPHandler::PlaybackAudioFile(const std::string& path) {
    FlfTrace trace(Log(), "PlaybackAudioFile", "strAudioFile = %s", path.c_str());
    const auto device = AsAudio(get_media_device(KDDeviceType_AudioRender));
    if (!device) {
        return false;
    }
    const auto channel = std::dynamic_pointer_cast<FilterGraphs::AudioChannel>(
        GetMediaChannel(zm::MEDIA_STREAM_AUDIO, 0));
    if (channel && GetState() == State::MediaActive) {
        return false;
    }
    return device->PlayAudioFile(path, false);
}
