/*
 * Holds the part of the media handler that does not depend on a platform: device selection, mute
 * and volume reports, audio and crop settings, and the recorder's reaction to call state.
 * OnHardwareInit reads the media controls, builds the main video graph and creates the recorder;
 * the setters then keep the stored choice and a living graph in step. Platform operations have
 * defaults near the end that report failure, do nothing or simply accept a device. Most state is
 * unlocked and bound to one sequence, so mixer changes are posted to the low-priority queue before
 * they touch it.
 */
#include "MediaEngineLib/SWEPHandler.h"

#include <algorithm>

#include <boost/logic/tribool.hpp>

#include "FilterGraphs/VideoChannel.h"
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "MediaEngineLib/DesktopFECCIOGraph.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/MaximumTransmitResolution.h"
#include "MediaEngineLib/VSRVideoState.h"
#include "endpoint/IEndpointBase.h"
#include "endpoint/IEndpointCall.h"
#include "endpoint/IMediaControls.h"
#include "recording/MultimediaRecorder.h"
#include "zor/base/Clock.h"
#include "zor/base/priority_queue.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/AudioUnitController.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/ZvAudioDevice.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SdpMediaChannel.h"

namespace zm = zor::medialib;

namespace {

// The engine's fallback media mode (MediaEngineMode 1).
constexpr int kFallbackEngineMode = 1;

// Built from the monotonic clock, so changes to the system's wall clock do not shift the times
// derived from it.
zor::base::NtpTime MonotonicNtpNow() {
    zor::base::NtpTime now;
    now.set_time(zor::base::MonotonicNow());
    return now;
}

// Largest first: by the longer side, then by the other side.
bool LargerMode(const zm::AvailableCaptureResolution& a, const zm::AvailableCaptureResolution& b) {
    // Orientation does not count: 720x1280 and 1280x720 compare as equal, 1920x1080 comes before
    // both, and 1280x960 comes before 1280x720 by its shorter side. Equal modes must give false,
    // as std::sort needs a strict ordering.
    const std::uint32_t aLong = std::max(a.width, a.height);
    const std::uint32_t bLong = std::max(b.width, b.height);
    if (aLong != bLong) {
        return aLong > bLong;
    }
    return std::min(a.width, a.height) > std::min(b.width, b.height);
}

// The audio device behind a selection, unless it is absent or simulated.
std::shared_ptr<ZvAudioDevice> AsAudioDevice(const std::shared_ptr<ZvDevice>& device,
                                             bool skipSimulated) {
    // The cast gives null for an empty selection as well as for a device that is not an audio
    // device, so callers need a single test.
    auto audio = std::dynamic_pointer_cast<ZvAudioDevice>(device);
    if (audio && skipSimulated && audio->GetSourceType() == ZvMediaDevice::SOURCE_SIMULATED) {
        return nullptr;
    }
    return audio;
}

}  // namespace

// --- CaptureCounter ---

SWEPHandler::CaptureCounter::CaptureCounter()
    : category(zor::log::Category::GetInstance("endpoint.capturecount")) {}

bool SWEPHandler::CaptureCounter::Acquire(const User& user) {
    std::int32_t now = 0;
    {
        std::lock_guard guard(lock);
        // A user counts once however often it asks. Acquiring for A, A and B gives true, false and
        // true, and raises the count by 2.
        if (!users.insert(user).second) {
            return false;
        }
        now = count.fetch_add(1) + 1;
    }
    category.Debug("%s: refcount is %d", "increment", static_cast<int>(now));
    return true;
}

bool SWEPHandler::CaptureCounter::Release(const User& user) {
    std::int32_t now = 0;
    {
        std::lock_guard guard(lock);
        // Releasing a user that is not registered changes nothing, so an extra release cannot take
        // away another user's share or push the count below zero.
        if (users.erase(user) == 0) {
            return false;
        }
        now = count.fetch_sub(1) - 1;
    }
    category.Debug("%s: refcount is %d", "decrement", static_cast<int>(now));
    return true;
}

bool SWEPHandler::CaptureCounter::Holds(const User& user) const {
    std::lock_guard guard(lock);
    return users.count(user) != 0;
}

// --- construction and destruction ---

SWEPHandler::SWEPHandler(const std::string& name, const zor::base::SettingsIO& settings)
    : HardwareHandler(name, settings),
      video_blocked_time(MonotonicNtpNow()),
      audio_blocked_time(MonotonicNtpNow()),
      safety_token(safety.GetToken()) {
    // Held for the handler's lifetime and given back in the destructor after the audio graph has
    // gone.
    audio_connection_hold = zm::AudioUnitController::instance()->HoldConnection();
    zm::LoadProfilerSettings(*zm::GetGlobalProfiler(), Settings());
    // The preview gets a plain pointer to this handler and may be shared with others, so the
    // destructor has to clear that pointer.
    preview = std::make_shared<SWEPPreview>(this);
    capture_counter = std::make_unique<CaptureCounter>();
    performance_info = std::make_shared<performance_info_t>(this);
    // Fills the codec capability caches.
    (void)getPerformanceInfo();
}

SWEPHandler::~SWEPHandler() {
    // Comes first: closures guarded by the token may still wait in the queue, and they must not
    // run on a handler whose members are being taken down.
    safety.SetNotAlive();
    if (preview) {
        preview->ResetHandler();
    }
    // The audio graph goes before the connection hold, so the connection is still held while the
    // graph is torn down.
    audio_graph.reset();
    audio_connection_hold.reset();
    video_graphs = video_graph_container();
    fecc_graph.reset();
    // The profiler is global, not a member, so the settings loaded by the constructor would
    // otherwise outlive this handler.
    zm::ClearGlobalProfiler();
}

// --- simple queries ---

endpoint::IEndpointBase* SWEPHandler::GetEndpoint() const {
    return HardwareHandler::GetEndpoint();
}

std::shared_ptr<endpoint::IMediaControls> SWEPHandler::GetMediaControls() const {
    endpoint::IEndpointBase* endpoint = GetEndpoint();
    // Null without an endpoint, so callers test the result and keep their present values when
    // there are no controls.
    return endpoint ? endpoint->GetMediaControls() : nullptr;
}

bool SWEPHandler::IsFallbackEngineMode() const {
    endpoint::IEndpointBase* endpoint = GetEndpoint();
    return endpoint && endpoint->GetMediaEngineMode() == kFallbackEngineMode;
}

std::shared_ptr<DesktopVideoIOGraph> SWEPHandler::main_video_graph() const {
    // Null until OnHardwareInit has filled this slot.
    return video_graphs.find(zm::MEDIA_STREAM_VIDEO, 0);
}

bool SWEPHandler::GetAudioInputMute() const {
    // The graph's own state wins while there is one. Without it, the answer is the last remembered
    // value.
    return audio_graph ? audio_graph->capturer_muted() : audio_input_muted;
}

// The argument is not used; the result says whether there is an audio graph to take a level from.
bool SWEPHandler::SetEnableAudioInputLevel(bool) {
    return audio_graph != nullptr;
}

bool SWEPHandler::GetEnableAudioInputLevel() const {
    return audio_graph != nullptr;
}

long SWEPHandler::GetAudioInputLevel() const {
    // -100 stands in for the level while no audio graph exists.
    return audio_graph ? static_cast<long>(audio_graph->GetMicInputLevel()) : -100;
}

std::shared_ptr<ZvDevice> SWEPHandler::get_media_device(KDDeviceType type) const {
    // Looks up with find, so asking for a type that was not selected adds no empty entry to the
    // map.
    auto it = devices.find(type);
    return it != devices.end() ? it->second : nullptr;
}

std::shared_ptr<ZvDevice> SWEPHandler::get_ringing_device() const {
    auto media = std::dynamic_pointer_cast<ZvMediaDevice>(ringing_device);
    // A simulated device is hidden from the caller but stays stored, so set_ringing_device still
    // recognises it as the one in use.
    if (media && media->GetSourceType() == ZvMediaDevice::SOURCE_SIMULATED) {
        return nullptr;
    }
    return ringing_device;
}

void SWEPHandler::SetUiExecutor(std::shared_ptr<zm::UiExecutor> executor) {
    ZOR_DCHECK_SEQUENCE(sequence);
    // OnHardwareInit copies the executor into the video graph's platform settings when it creates
    // the graph, so it has to be set before that; a later change does not reach an existing graph
    // from here.
    ui_executor = std::move(executor);
}

// --- hardware initialisation ---

KDTError SWEPHandler::OnHardwareInit(bool reinit) {
    ZOR_DCHECK_SEQUENCE(sequence);
    UpdateAECState();
    UpdateMicGainControlState();
    const auto controls = GetMediaControls();
    // Without controls the stored choice is applied again. On the first run there is no main graph
    // yet, so this records the flag and returns early.
    SetVideoCropTo16X9(controls ? controls->GetCropVideoTo16X9() : crop_video_16x9);
    // Dropping the graphs empties the main video slot, which makes the code below build a new one.
    // Without reinit an existing main graph is kept with its settings.
    if (reinit) {
        audio_graph.reset();
        video_graphs = video_graph_container();
        fecc_graph.reset();
    }
    if (controls) {
        const int mode = controls->GetVideoRenderingMode();
        // Modes 0 and 1 are kept and everything else becomes 2, so both 7 and -1 give 2. Without
        // controls the earlier value stays.
        video_renderer = (mode == 0 || mode == 1) ? mode : 2;
    }
    if (!main_video_graph()) {
        DesktopVideoIOGraph::Platform platform;
        platform.ui = ui_executor;
        auto graph = std::make_shared<DesktopVideoIOGraph>(zm::MEDIA_STREAM_VIDEO, 0,
                                                           GetAudioLevelFilter(), platform);
        graph->UseSettingsIO(&Settings());
        // Neither on nor off: the graph starts without a crop decision until SetVideoCropTo16X9
        // works one out from the capture modes.
        graph->SetCropTo16X9(boost::logic::indeterminate);
        graph->SetErrorListener(AsErrorListener());
        // The mapping above cannot produce 3, so a 3 here was there before and no controls were
        // present to replace it. It leaves the graph's renderer preference unset.
        if (video_renderer != 3) {
            graph->SetPreferredVideoRenderer(static_cast<VidRendererEnum>(video_renderer));
        }
        video_graphs.set(zm::MEDIA_STREAM_VIDEO, 0, std::move(graph));
    }
    // The defaults return null here, and on_call_state then skips its recording steps.
    recorder = create_recorder();
    SetAvailableFECCDevices();
    return KDTError::OK;
}

// --- audio settings ---

void SWEPHandler::UpdateAECState() {
    const auto controls = GetMediaControls();
    if (!controls) {
        return;
    }
    // Starts from the stored settings and changes one field, so the other switches keep their
    // values when SetAudioSettings stores the whole set again.
    zm::AudioSettings settings = audio_settings;
    // In the fallback mode echo cancellation is off whatever the user's setting says.
    settings.AEC = IsFallbackEngineMode() ? false : controls->GetAcousticEchoCancellation();
    SetAudioSettings(settings);
}

void SWEPHandler::UpdateMicGainControlState() {
    const auto controls = GetMediaControls();
    if (!controls) {
        return;
    }
    // Copied afresh from the stored settings, so a change just made by UpdateAECState is kept.
    zm::AudioSettings settings = audio_settings;
    settings.MicGainCtrl = controls->GetMicrophoneGainControl();
    SetAudioSettings(settings);
}

void SWEPHandler::SetAudioSettings(const zm::AudioSettings& settings) {
    ZOR_DCHECK_SEQUENCE(sequence);
    zm::AudioSettings wanted = settings;
    // A device that does the work itself overrides the request, so the sound is not processed
    // twice. The reduced settings are what gets stored and logged.
    if (IsCurrentDeviceAECCapable()) {
        Log().Debug("Current device is AEC capable, disabling ME AEC for this call.");
        wanted.AEC = false;
    }
    if (IsCurrentDeviceNSCapable()) {
        Log().Debug("Current device is NS capable, disabling ME NS for this call.");
        wanted.NoiseSuppression = false;
    }
    audio_settings = wanted;
    Log().Debug("%s, AEC %s, AGC %s", "SetAudioSettings", wanted.AEC ? "enabled" : "disabled",
                wanted.MicGainCtrl ? "enabled" : "disabled");
    // One echo canceller only: the platform's voice processing carries echo
    // cancellation and gain control, the graph's own module runs with all off.
    set_voice_processing(wanted.AEC, wanted.MicGainCtrl);
    // Applied again on each change, so the graph's own processing stays off whatever was
    // requested.
    ApplyGraphAudioSettings();
}

void SWEPHandler::ApplyGraphAudioSettings() {
    if (audio_graph) {
        zm::AudioSettings off;
        off.AEC = off.MicGainCtrl = off.EchoSuppression = off.NoiseSuppression = off.AutoGainCtrl =
            false;
        audio_graph->SetSettings(off);
    }
}

void SWEPHandler::set_voice_processing(bool aec, bool agc) {
    zm::AudioUnitController::set_voice_processing(aec, agc);
}

// --- crop ---

boost::logic::tribool SWEPHandler::CropValue(const zm::AvailableCaptureResolutions& modes) const {
    if (modes.empty()) {
        // With no known mode there is no shape to judge, so the crop is left undecided instead of
        // being switched off.
        return boost::logic::indeterminate;
    }
    // LargerMode puts larger modes first, so the minimum in that order is the largest mode:
    // 640x480 and 1280x720 give 1280x720. The list must not be empty, because the iterator is
    // dereferenced at once.
    const auto largest = *std::min_element(modes.begin(), modes.end(), LargerMode);
    // A portrait or square camera gives no decision: 720x1280 ends here, while 1280x720 goes on to
    // the user's choice and the peer check.
    if (largest.width <= largest.height) {
        return boost::logic::indeterminate;
    }
    return crop_video_16x9 && !IsPeerLegacy();
}

void SWEPHandler::SetVideoCropTo16X9(bool crop) {
    ZOR_DCHECK_SEQUENCE(sequence);
    const bool previous = crop_video_16x9;
    // Stored before anything is worked out, because CropValue and OnCropChanged both read the
    // member and not the argument.
    crop_video_16x9 = crop;
    const auto graph = main_video_graph();
    if (!graph) {
        return;
    }
    zm::AvailableCaptureResolutions modes;
    GetVideoCaptureResolutions(modes);
    const boost::logic::tribool value = CropValue(modes);
    // The transmit limits are worked out again only when the choice changed. The graph gets its
    // value on each call, since the camera's modes may differ even if the choice does not.
    if (crop != previous) {
        OnCropChanged(modes);
    }
    graph->SetCropTo16X9(value);
}

// --- camera-control devices ---

void SWEPHandler::SetAvailableFECCDevices() {
    if (!fecc_graph) {
        return;
    }
    const auto controls = GetMediaControls();
    std::vector<ZvVideoDevice*> cameras;
    if (controls) {
        for (const auto& device : controls->GetAvailableVideoInputDevices()) {
            auto* camera = dynamic_cast<ZvVideoDevice*>(device.get());
            if (camera && camera->HasFECCInfo()) {
                cameras.push_back(camera);
            }
        }
    }
    // Called with an empty list too, when there are no controls or no camera offers camera
    // control, so the graph does not keep an earlier list.
    fecc_graph->SetAvialableFECCDevices(cameras);
}

// --- device selection ---

bool SWEPHandler::set_media_device(KDDeviceType type, const std::shared_ptr<ZvDevice>& device) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(Log(), "set_media_device", "type = %d", static_cast<int>(type));
    if (!device) {
        Log().Warn("Device is not defined.");
        return false;
    }
    const auto current = get_media_device(type);
    // Checked before anything is stored: choosing the same device again returns false, causes no
    // notification and does not reopen the device.
    if (device->isEqual(current.get())) {
        Log().Debug("Device \"%s\" \"%s\" is already used. Skipped.", device->GetName().c_str(),
                    device->GetUniqueId().c_str());
        return false;
    }
    const auto it = devices.find(type);
    // Tells an existing entry from a missing one, so that a failed change can restore the map
    // exactly and leave no empty entry behind.
    const bool hadEntry = it != devices.end();
    // Stored before the setter runs, so a setter that asks for the current device already sees the
    // new one. If it fails, the entry is put back below.
    devices[type] = device;
    zm::Error result = zm::Error::NotCarriedOut;
    bool hasSetter = true;
    switch (type) {
        case KDDeviceType_VideoCapture:
            result = SetVideoCapDevice(device);
            break;
        case KDDeviceType_AudioCapture:
            result = SetAudioCapDevice(device);
            break;
        case KDDeviceType_AudioRender:
            result = SetAudioRenderer(device);
            break;
        default:
            // No setter exists for the remaining types, so the new entry is taken out again and
            // the result is false.
            hasSetter = false;
            break;
    }
    if (hasSetter && result == zm::Error::Success) {
        device_selection_changed();
        return true;
    }
    if (hadEntry) {
        devices[type] = current;
    } else {
        devices.erase(type);
    }
    return false;
}

bool SWEPHandler::set_ringing_device(const std::shared_ptr<ZvDevice>& device) {
    ZOR_DCHECK_SEQUENCE(sequence);
    Log().Trace("%s(): enter", "set_ringing_device");
    if (!device) {
        Log().Warn("Device is not defined.");
        return false;
    }
    if (device->isEqual(ringing_device.get())) {
        Log().Debug("Device %p is already used. Skipped.", static_cast<const void*>(device.get()));
        return false;
    }
    // The reverse of set_media_device: the member is changed after the setter has succeeded, so a
    // failure needs no rollback.
    if (SetRingingDevice(device) != zm::Error::Success) {
        return false;
    }
    ringing_device = device;
    device_selection_changed();
    return true;
}

// --- mute and volumes ---

void SWEPHandler::SetAudioInputMute(bool mute) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(Log(), "SetAudioInputMute", "%u", static_cast<unsigned>(mute));
    if (audio_graph) {
        // Takes the graph's state first, since it may differ from the remembered flag. If the flag
        // says unmuted but the graph is already muted, a request to mute changes nothing in the
        // graph.
        audio_input_muted = audio_graph->capturer_muted();
    }
    if (audio_input_muted != mute) {
        audio_input_muted = mute;
        if (audio_graph) {
            audio_graph->mute_capturer(mute);
        }
    }
    // Sent even when nothing changed, so listeners are told the actual state after each request.
    audio_input_mute_changed(audio_input_muted);
}

bool SWEPHandler::set_audio_input_volume(long volume) {
    ZOR_DCHECK_SEQUENCE(sequence);
    // While gain control is on, the requested volume is not applied. Listeners get the current
    // volume instead, so they can return to the real value.
    if (audio_settings.MicGainCtrl) {
        long current = 0;
        if (!GetAudioInputVolume(current)) {
            return false;
        }
        audio_input_volume_changed(current);
        return true;
    }
    return SetAudioInputVolume(volume);
}

void SWEPHandler::MixerControlChanged(unsigned long control_id) {
    FlfTrace trace(Log(), "MixerControlChanged", "volume_control_id = %d",
                   static_cast<int>(control_id));
    // The notification may come from another thread, so the work is queued. The token's guard
    // keeps a closure that is still waiting from running after the destructor has marked the
    // handler as not alive.
    GetLowPriorityQueue().push(
        safety_token.Guard([this, control_id] { on_mixer_control_changed(control_id); }));
}

void SWEPHandler::on_mixer_control_changed(unsigned long control_id) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(Log(), "on_mixer_control_changed", "volume_control_id = %d",
                   static_cast<int>(control_id));
    const auto capture = AsAudioDevice(get_media_device(KDDeviceType_AudioCapture), false);
    const auto render = AsAudioDevice(get_media_device(KDDeviceType_AudioRender), false);
    const auto ringing = AsAudioDevice(ringing_device, true);
    const char* const op = "on_mixer_control_changed";
    // The devices are tried in the order capture, output, ringing, and the first match ends the
    // search. If output and ringing share a control, the change is reported as an output change.
    if (capture && capture->mixer_device_id.load() == control_id) {
        long volume = 0;
        // The last reported value filters out repeats: with 40 reported, a reading of 40 stays
        // silent and 55 is sent once. A failed read reports nothing and keeps the old value.
        if (capture->GetInputVolume(volume) && volume != capture->reported_volume) {
            Log().Trace("%s: Notify new Input volume : %d", op, static_cast<int>(volume));
            audio_input_volume_changed(volume);
            capture->reported_volume = volume;
        }
        return;
    }
    if (render && render->mixer_device_id.load() == control_id) {
        long volume = 0;
        if (render->GetOutputVolume(volume) && volume != render->reported_volume) {
            Log().Trace("%s: Notify new Output volume : %d", op, static_cast<int>(volume));
            audio_output_volume_changed(volume);
            render->reported_volume = volume;
        }
        // Volume and mute are read and compared separately, so a failed or unchanged volume does
        // not hide a change of mute.
        bool mute = false;
        if (render->GetOutputMute(mute) && mute != render->reported_output_mute) {
            Log().Trace("%s: Notify new Output mute : %d", op, static_cast<int>(mute));
            audio_output_mute_changed(mute);
            render->reported_output_mute = mute;
        }
        return;
    }
    if (ringing && ringing->mixer_device_id.load() == control_id) {
        long volume = 0;
        if (ringing->GetOutputVolume(volume) && volume != ringing->reported_volume) {
            Log().Trace("%s: Notify new Ringing volume : %d", op, static_cast<int>(volume));
            ringing_volume_changed(volume);
            ringing->reported_volume = volume;
        }
    }
}

// --- call state ---

void SWEPHandler::on_call_state(endpoint::IEndpointCall* call, zor::sip::KDCallState old_state,
                                zor::sip::KDCallState new_state) {
    ZOR_DCHECK_SEQUENCE(sequence);
    // The base handles the change first; text and recording react afterwards.
    HardwareHandler::on_call_state(call, old_state, new_state);
    if (new_state == zor::sip::ESTABLISHED && call && text_service) {
        OnTextPeerKnown(*call);
    }
    if (!recorder || !recorder->is_writing()) {
        return;
    }
    // Tested before the check for a call, so a recording is stopped even when no call is passed.
    if (new_state == zor::sip::FINISHED) {
        recorder->stop();
        return;
    }
    if (new_state != zor::sip::ESTABLISHED || !call) {
        return;
    }
    const auto isHold = [](zor::sip::KDCallMode mode) {
        return mode == zor::sip::KDCallMode_LocalHold || mode == zor::sip::KDCallMode_RemoteHold;
    };
    const zor::sip::KDCallMode mode = call->GetMode();
    // An established call can go on and off hold without leaving this state, so the call's mode
    // decides between pausing and resuming.
    if (isHold(mode)) {
        recorder->pause();
    } else if (mode == zor::sip::KDCallMode_Active && isHold(call->GetPreviousMode())) {
        // Resumes when the mode before was a hold. A call that becomes active from another mode
        // leaves the running recorder alone.
        recorder->resume();
    }
}

// --- defaults of the added operations ---

bool SWEPHandler::SetAudioOutputVolume(long) {
    // False from these defaults tells the caller that nothing was done; a platform class overrides
    // those it supports.
    return false;
}
bool SWEPHandler::GetAudioOutputVolume(long&) const {
    return false;
}
bool SWEPHandler::GetAudioInputVolume(long&) const {
    // The output argument stays untouched on failure. With gain control on, set_audio_input_volume
    // passes this false on to its caller.
    return false;
}
bool SWEPHandler::SetRingingVolume(long) {
    return false;
}
bool SWEPHandler::GetRingingVolume(long&) const {
    return false;
}
bool SWEPHandler::ReleaseDevices() {
    return false;
}
bool SWEPHandler::PlaybackAudioFile(const std::string&) {
    return false;
}
void SWEPHandler::SetRingtoneFile(const std::string&) {}
const std::string& SWEPHandler::GetRingtoneFile() const {
    // Static, so the returned reference stays valid after the call.
    static const std::string empty;
    return empty;
}
bool SWEPHandler::StartRinging() {
    return false;
}
bool SWEPHandler::StopRinging() {
    return false;
}
bool SWEPHandler::is_monochromatic_frozen_frames_enabled() const {
    return false;
}
bool SWEPHandler::set_monochromatic_frozen_frames_enabled(bool) {
    return false;
}
bool SWEPHandler::is_personify_allowed() const {
    return false;
}
void SWEPHandler::set_personify_allowed(bool) {}
bool SWEPHandler::is_personify_supported() const {
    return false;
}
bool SWEPHandler::is_personify_enabled() const {
    return false;
}
bool SWEPHandler::disable_personify() {
    return false;
}
bool SWEPHandler::enable_personify_blur(std::uint8_t) {
    return false;
}
bool SWEPHandler::enable_personify_background(const std::wstring&) {
    return false;
}
bool SWEPHandler::set_personify_frameworks_path(const std::string&) {
    return false;
}
bool SWEPHandler::is_video_hardware_acceleration_enabled() const {
    return false;
}
void SWEPHandler::set_video_hardware_acceleration_enabled(bool) {}
void SWEPHandler::synchronize_video_hardware_acceleration_state() {}
void SWEPHandler::set_camera_mirror(bool) {}
bool SWEPHandler::is_camera_mirror() const {
    return false;
}
bool SWEPHandler::IsCurrentDeviceAECCapable() {
    // Without a capable device, SetAudioSettings keeps the echo cancellation that was asked for.
    return false;
}
bool SWEPHandler::IsCurrentDeviceNSCapable() {
    return false;
}
void SWEPHandler::SetAudioInputVolume() {}
bool SWEPHandler::SetAudioInputVolume(long) {
    return false;
}
bool SWEPHandler::HasAcceleratedH264Support() const {
    return false;
}
zm::Error SWEPHandler::SetVideoCapDevice(std::shared_ptr<ZvDevice>) {
    // Unlike the defaults above, the four device setters report success, so set_media_device and
    // set_ringing_device keep the choice and announce it even if no platform class acts on it.
    return zm::Error::Success;
}
zm::Error SWEPHandler::SetAudioCapDevice(std::shared_ptr<ZvDevice>) {
    return zm::Error::Success;
}
zm::Error SWEPHandler::SetAudioRenderer(std::shared_ptr<ZvDevice>) {
    return zm::Error::Success;
}
zm::Error SWEPHandler::SetRingingDevice(std::shared_ptr<ZvDevice>) {
    return zm::Error::Success;
}
std::unique_ptr<recording::MultimediaRecorder> SWEPHandler::create_recorder() const {
    return nullptr;
}

void SWEPHandler::OnCropChanged(const zm::AvailableCaptureResolutions& modes) {
    const auto& session = GetMediaSession();
    // During a local hold the limits stay as they are.
    if (!session || session->local_hold) {
        return;
    }
    const auto transport = session->transport.find(zm::MEDIA_STREAM_VIDEO, 0);
    const auto video = session->video.find(zm::MEDIA_STREAM_VIDEO, 0);
    // Goes on if video is really being sent: the transport must have a transmit side and the codec
    // must be chosen. Otherwise there is no limit to adjust.
    if (!transport || !transport->transmit_rtp || !video ||
        video->transmit_codec.payload_class == zm::PayloadClass::NONE) {
        return;
    }
    const auto channel = std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(
        GetMediaChannel(zm::MEDIA_STREAM_VIDEO, 0));
    if (!channel) {
        return;
    }
    zm::Codec codec = video->transmit_codec;
    // Works on a copy of the codec, so the rate in use now replaces the negotiated one for this
    // decision and the session's own entry stays unchanged.
    codec.bitrate = channel->GetCurrentBitRate();

    zm::AvailableCaptureResolutions sorted = modes;
    std::sort(sorted.begin(), sorted.end(), LargerMode);
    // Makes the same landscape test as CropValue. The difference is a portrait, square or unknown
    // camera, which CropValue leaves undecided and which counts here as not 16:9.
    const bool wide = !sorted.empty() && sorted.front().width > sorted.front().height;
    const bool aspect16x9 = wide && crop_video_16x9 && !IsPeerLegacy();
    const auto& vsr = GetVsrState();
    if (vsr && zor::sip::SdpMediaChannel::is_art_enabled(video->rtcp_feedback)) {
        // Aspect bits of a request entry: bit 0 is 4:3, bit 1 is 16:9.
        for (auto& entry : vsr->request.entries) {
            // Clears both bits, sets one and keeps the higher bits: 0x07 becomes 0x06 for 16:9 and
            // 0x05 for 4:3. The entries belong to the shared state, so the change lasts beyond
            // this call and has to be made before the decision below reads them.
            entry.aspect_ratio_bitmask = static_cast<std::uint8_t>(
                (entry.aspect_ratio_bitmask & ~0x03u) | (aspect16x9 ? 0x02u : 0x01u));
        }
    }
    const MaximumTransmitResolution decision = max_tx_resolution(codec, sorted, 1.0, vsr);
    if (decision.is_empty()) {
        // No policy for the codec: the channel keeps its limits.
        return;
    }
    Log().Info("Applying new maximum resolution %ux%u@%u", decision.transmit.width,
               decision.transmit.height, decision.transmit.frame_rate);
    // The channel receives width and height; the frame rate of the decision is not passed on here.
    channel->set_maximum_transmit_resolution(decision.transmit.size());
    transmit_resolution_constraint = decision.constraint;
    const auto camera = main_video_graph();
    // Runs last, once the channel's new limit and the constraint are in place, and just for a
    // camera that encodes H.264 with acceleration.
    if (camera && camera->IsAcceleratedH264EncodingEnabled()) {
        ReconfigureAcceleratedH264Camera();
    }
}
