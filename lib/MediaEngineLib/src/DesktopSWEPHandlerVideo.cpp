// The user's video options that outlive a call: hardware acceleration,
// camera mirror, frozen-frame display, layout orientation and background
// effects. Values the filters read at their next start live in the settings
// store; the rest goes to the main video graph.

#include "MediaEngineLib/DesktopSWEPHandler.h"

#include <memory>
#include <string>

#include "FilterGraphs/VideoChannel.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "zor/log/Category.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/ZvMediaDevice.h"

namespace ml = zor::medialib;

namespace {

const char* EnabledText(bool on) {
    return on ? "enabled" : "disabled";
}

}  // namespace

// Reads only; the base hands the store out mutable.
const zor::base::SettingsIO& DesktopSWEPHandler::ReadSettings() const {
    return const_cast<DesktopSWEPHandler*>(this)->Settings();
}

// --- hardware acceleration ---

bool DesktopSWEPHandler::is_video_hardware_acceleration_enabled() const {
    const zor::base::SettingsIO& settings = ReadSettings();
    return settings.ReadBoolean(settingkeys::ENABLE_MAIN_VIDEO_HARDWARE_ACCELERATED_ENCODING,
                                true) ||
           settings.ReadBoolean(settingkeys::ENABLE_PRESENTATION_HARDWARE_ACCELERATED_ENCODING,
                                true) ||
           settings.ReadBoolean(settingkeys::ENABLE_HARDWARE_ACCELERATED_DECODING, true);
}

void DesktopSWEPHandler::set_video_hardware_acceleration_enabled(bool enabled) {
    static const char* const kOperation = "set_video_hardware_acceleration_enabled";
    zor::base::SettingsIO& settings = Settings();
    long error = 0;
    settings.WriteBoolean(settingkeys::ENABLE_MAIN_VIDEO_HARDWARE_ACCELERATED_ENCODING, enabled,
                          error);
    Log().Info("%s: video encoder acceleration is %s (error: %d)", kOperation, EnabledText(enabled),
               static_cast<int>(error));
    error = 0;
    settings.WriteBoolean(settingkeys::ENABLE_PRESENTATION_HARDWARE_ACCELERATED_ENCODING, enabled,
                          error);
    Log().Info("%s: presentation encoder acceleration is %s (error: %d)", kOperation,
               EnabledText(enabled), static_cast<int>(error));
    error = 0;
    settings.WriteBoolean(settingkeys::ENABLE_HARDWARE_ACCELERATED_DECODING, enabled, error);
    Log().Info("%s: video decoder acceleration is %s (error: %d)", kOperation, EnabledText(enabled),
               static_cast<int>(error));
}

void DesktopSWEPHandler::synchronize_video_hardware_acceleration_state() {
    const zor::base::SettingsIO& settings = ReadSettings();
    const bool main =
        settings.ReadBoolean(settingkeys::ENABLE_MAIN_VIDEO_HARDWARE_ACCELERATED_ENCODING, true);
    const bool presentation =
        settings.ReadBoolean(settingkeys::ENABLE_PRESENTATION_HARDWARE_ACCELERATED_ENCODING, true);
    const bool decoding =
        settings.ReadBoolean(settingkeys::ENABLE_HARDWARE_ACCELERATED_DECODING, true);
    if (main != presentation || main != decoding) {
        set_video_hardware_acceleration_enabled(false);
    }
}

bool DesktopSWEPHandler::HasAcceleratedH264Support() const {
    const auto camera =
        std::dynamic_pointer_cast<ZvVideoDevice>(get_media_device(KDDeviceType_VideoCapture));
    return camera && camera->HasAcceleratedH264Support();
}

// --- camera mirror and frozen frames ---

void DesktopSWEPHandler::set_camera_mirror(bool mirror) {
    Log().Info("%s mirrored", mirror ? "" : "NOT");
    video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0).set_camera_mirror(mirror);
    long error = 0;
    Settings().WriteBoolean(settingkeys::ENABLE_CAMERA_MIRROR, mirror, error);
}

bool DesktopSWEPHandler::is_camera_mirror() const {
    return video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0).is_camera_mirror();
}

bool DesktopSWEPHandler::is_monochromatic_frozen_frames_enabled() const {
    return ReadSettings().ReadBoolean(settingkeys::ENABLE_FREEZER, false);
}

bool DesktopSWEPHandler::set_monochromatic_frozen_frames_enabled(bool enabled) {
    long error = 0;
    const bool written = Settings().WriteBoolean(settingkeys::ENABLE_FREEZER, enabled, error);
    if (const auto channel = std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(
            GetMediaChannel(ml::MEDIA_STREAM_VIDEO, 0))) {
        channel->GetCodecGraph().enable_video_freezer(enabled);
    }
    return written;
}

// --- orientation ---

void DesktopSWEPHandler::set_layout_orientation(int rotation) {
    Log().Trace("%d --> %d", layout_orientation, rotation);
    if (rotation == layout_orientation) {
        return;
    }
    SWEPHandler::set_layout_orientation(rotation);
    video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0).SetRotation(rotation);
    if (GetMediaChannel(ml::MEDIA_STREAM_VIDEO, 0)) {
        process_video_source_request(GetVsrState());
    }
}

// --- background effects ---

bool DesktopSWEPHandler::is_personify_allowed() const {
    Log().Trace("%s", "is_personify_allowed");
    return video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0).is_personify_allowed();
}

void DesktopSWEPHandler::set_personify_allowed(bool allowed) {
    Log().Trace("%s %u", "set_personify_allowed", static_cast<unsigned>(allowed));
    video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0).set_personify_allowed(allowed);
}

bool DesktopSWEPHandler::is_personify_supported() const {
    Log().Trace("%s", "is_personify_supported");
    return video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0).is_personify_supported();
}

bool DesktopSWEPHandler::is_personify_enabled() const {
    Log().Trace("%s", "is_personify_enabled");
    return video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0).is_personify_enabled();
}

bool DesktopSWEPHandler::disable_personify() {
    Log().Trace("%s", "disable_personify");
    return video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0).disable_personify();
}

bool DesktopSWEPHandler::enable_personify_blur(std::uint8_t strength) {
    Log().Trace("%s %u", "enable_personify_blur", static_cast<unsigned>(strength));
    return video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0).enable_personify_blur(strength);
}

bool DesktopSWEPHandler::enable_personify_background(const std::wstring& image_path) {
    Log().Trace("%s %ls", "enable_personify_background", image_path.c_str());
    return video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0).enable_personify_background(image_path);
}

bool DesktopSWEPHandler::set_personify_frameworks_path(const std::string& path) {
    // The graph logs the path and keeps loading from the install folder.
    Log().Trace("%s", "set_personify_frameworks_path");
    return video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0).set_personify_frameworks_path(path);
}
