// Media controls: video options, most of them the hardware handler's.

#include <string>

#include "MediaEngineLib/SWEPHandler.h"
#include "endpoint/MediaControls.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/mediadescription/VideoResolution.h"

namespace endpoint {

namespace {

const std::string kForcedCaptureFrameWidth = "ForcedCaptureFrameWidth";
const std::string kForcedCaptureFrameHeight = "ForcedCaptureFrameHeight";
const std::string kForcedTransmitFrameWidth = "ForcedTransmitFrameWidth";
const std::string kForcedTransmitFrameHeight = "ForcedTransmitFrameHeight";
const std::string kForcedFrameRate = "ForcedFrameRate";

constexpr int kDefaultRenderingMode = KDVideoRenderingMode_Automatic;
constexpr int kMaxForcedWidth = 1920;
constexpr int kMaxForcedHeight = 1080;
constexpr long kMaxForcedFrameRate = 60;

const char* YesNo(bool on) {
    return on ? "true" : "false";
}

// Fills both fields, where 0 means not set. One non-zero side is enough for true: a width of 1280
// with no height gives 1280 by 0, so callers must be ready for a zero side.
bool ReadForcedSize(const zor::base::SettingsIO& settings, const std::string& width_key,
                    const std::string& height_key, zor::mediadescription::VideoResolution& size) {
    size.width = static_cast<std::uint32_t>(settings.ReadInt(width_key, 0, kMaxForcedWidth, 0));
    size.height = static_cast<std::uint32_t>(settings.ReadInt(height_key, 0, kMaxForcedHeight, 0));
    return size.width != 0 || size.height != 0;
}

}  // namespace

// --- stored options ---

int MediaControls::GetVideoRenderingMode() const {
    // Uses the same bounds as the setter, and Automatic when nothing is stored.
    return settings.ReadInt(g_sRenderingMode, KDVideoRenderingMode_Default,
                            KDVideoRenderingMode_Automatic, kDefaultRenderingMode);
}

// An enum can carry a value outside its enumerators, so the range is checked before storing. The
// mode is only written to the settings here; the hardware handler is not told.
bool MediaControls::SetVideoRenderingMode(KDVideoRenderingMode mode) {
    FlfTrace trace(*log, "SetVideoRenderingMode", "mode = %d", static_cast<int>(mode));
    if (mode < KDVideoRenderingMode_Default || mode > KDVideoRenderingMode_Automatic) {
        log->Warn("%s: rendering mode %d is out of range", "SetVideoRenderingMode",
                  static_cast<int>(mode));
        return false;
    }
    long error = 0;
    if (!settings.WriteInt(g_sRenderingMode, mode, error)) {
        log->Warn("%s: Failed to write value to registry (%d)", "SetVideoRenderingMode",
                  static_cast<int>(error));
        return false;
    }
    return true;
}

// Cropping is on until a stored value turns it off.
bool MediaControls::GetCropVideoTo16X9() const {
    return settings.ReadBoolean(gs_CROP_VIDEO_TO_16X9, true);
}

// Stores first and tells the handler only on success, so a failed write leaves the running video
// and the stored value in agreement.
bool MediaControls::SetCropVideoTo16X9(bool on) {
    FlfTrace trace(*log, "SetCropVideoTo16X9", "%s", YesNo(on));
    long error = 0;
    if (!settings.WriteBoolean(gs_CROP_VIDEO_TO_16X9, on, error)) {
        log->Warn("%s: Failed to write value to registry (%d)", "SetCropVideoTo16X9",
                  static_cast<int>(error));
        return false;
    }
    hardware_handler.SetVideoCropTo16X9(on);
    return true;
}

// False means that both sides are 0, so nothing is forced and size is 0 by 0.
bool MediaControls::GetForcedCaptureFrameSize(zor::mediadescription::VideoResolution& size) const {
    return ReadForcedSize(settings, kForcedCaptureFrameWidth, kForcedCaptureFrameHeight, size);
}

bool MediaControls::GetForcedTransmitFrameSize(zor::mediadescription::VideoResolution& size) const {
    return ReadForcedSize(settings, kForcedTransmitFrameWidth, kForcedTransmitFrameHeight, size);
}

// The rate is written in both cases: 0 with false when nothing is forced, otherwise a value up to
// 60 with true.
bool MediaControls::GetForcedFrameRate(long& rate) const {
    rate = settings.ReadLong(kForcedFrameRate, 0, kMaxForcedFrameRate, 0);
    return rate != 0;
}

bool MediaControls::GetForcedFrameRate(std::uint32_t& fps) const {
    // The local must be a long: its type picks the other overload, while a std::uint32_t here
    // would make this method call itself. The upper bound of 60 makes the narrowing below
    // lossless.
    long rate = 0;
    const bool forced = GetForcedFrameRate(rate);
    fps = static_cast<std::uint32_t>(rate);
    return forced;
}

// The stored flag says "disabled" and defaults to true, so acceleration is reported as off until
// the setting is explicitly false. The result is the flag turned round.
bool MediaControls::GetHardwareAcceleratedH264Enabled() const {
    const bool disabled = settings.ReadBoolean(g_sDisableHardwareAcceleratedH264, true);
    log->Trace("%s: DisableHardwareAcceleratedH264 is %u", "GetHardwareAcceleratedH264Enabled",
               static_cast<unsigned>(disabled));
    return !disabled;
}

// --- the handler's options ---

int MediaControls::GetOrientation() const {
    // Answers from the copy kept by SetOrientation, without asking the handler.
    return orientation;
}

bool MediaControls::SetOrientation(int orientation_) {
    FlfTrace trace(*log, "SetOrientation", "%d", orientation_);
    // The handler gets the value first and the member then records it for GetOrientation. The
    // value is passed on without a range check.
    hardware_handler.set_layout_orientation(orientation_);
    orientation = orientation_;
    return true;
}

bool MediaControls::GetVideoMute() const {
    return hardware_handler.GetVideoMute();
}

// Lives in the handler alone: nothing is written to the settings here. The result is true in all
// cases, as with the other setters that only forward.
bool MediaControls::SetVideoMute(bool mute) {
    FlfTrace trace(*log, "SetVideoMute", "bMute = %s", YesNo(mute));
    hardware_handler.SetVideoMute(mute);
    return true;
}

bool MediaControls::GetStartCallsWithVideoMuteOn() const {
    return hardware_handler.GetStartCallsWithVideoMuteOn();
}

bool MediaControls::SetStartCallsWithVideoMuteOn(bool on) {
    FlfTrace trace(*log, "SetStartCallsWithVideoMuteOn", "bMuteOn = %s", YesNo(on));
    hardware_handler.SetStartCallsWithVideoMuteOn(on);
    return true;
}

bool MediaControls::GetOptimizeDataSharing() const {
    return hardware_handler.OptimizeDataSharing();
}

bool MediaControls::SetOptimizeDataSharing(bool on) {
    FlfTrace trace(*log, "SetOptimizeDataSharing", "bOptimizeDataSharing = %s", YesNo(on));
    // The handler overloads one name: with an argument it sets, without one it reads, as in the
    // getter above.
    hardware_handler.OptimizeDataSharing(on);
    return true;
}

bool MediaControls::GetCenterRemoteVideo() const {
    return hardware_handler.GetCenterRemoteVideo();
}

bool MediaControls::SetCenterRemoteVideo(bool on) {
    hardware_handler.SetCenterRemoteVideo(on);
    return true;
}

std::shared_ptr<WindowHandles> MediaControls::GetPreviewWindowHandles() const {
    return hardware_handler.GetPreviewControls();
}

// Replaces the one preview target. An unset target just removes the old preview, and passing the
// same target again removes and re-adds it.
bool MediaControls::SetPreviewVideoTarget(const VideoTarget& target) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "SetPreviewVideoTarget");
    // The old target goes before the new one is added, so the handler is not asked to hold two
    // previews from here.
    if (preview_target.is_set()) {
        hardware_handler.OnRemoveVideoPreview(preview_target);
    }
    if (target.is_set()) {
        hardware_handler.OnAddVideoPreview(target);
    }
    // Remembered because the next call needs it to remove this preview; an unset target is stored
    // too, which makes that removal a no-op.
    preview_target = target;
    return true;
}

bool MediaControls::IsMonochromaticFrozenFramesOn() const {
    return hardware_handler.is_monochromatic_frozen_frames_enabled();
}

// Returns the handler's own answer, unlike the forwarding setters above that report true
// regardless.
bool MediaControls::SetMonochromaticFrozenFramesOn(bool on) {
    return hardware_handler.set_monochromatic_frozen_frames_enabled(on);
}

bool MediaControls::GetvideoAccelerationEnabled() const {
    return hardware_handler.is_video_hardware_acceleration_enabled();
}

void MediaControls::SetVideoAccelerationEnabled(bool on) {
    hardware_handler.set_video_hardware_acceleration_enabled(on);
}

// Returns true whatever the handler did, so the result says nothing about the state reached.
bool MediaControls::synchronizeVideoAccelerationState() {
    hardware_handler.synchronize_video_hardware_acceleration_state();
    return true;
}

void MediaControls::SetCameraMirror(bool on) {
    hardware_handler.set_camera_mirror(on);
}

bool MediaControls::GetCameraMirror() const {
    return hardware_handler.is_camera_mirror();
}

}  // namespace endpoint
