// Owner: videoctl. Stand-in bodies until acceleration, mirror, freezer and background effects land;
// replace this file whole.
#include "MediaEngineLib/DesktopSWEPHandler.h"

void DesktopSWEPHandler::set_layout_orientation(int r) {
    SWEPHandler::set_layout_orientation(r);
}
bool DesktopSWEPHandler::is_monochromatic_frozen_frames_enabled() const {
    return false;
}
bool DesktopSWEPHandler::set_monochromatic_frozen_frames_enabled(bool) {
    return false;
}
bool DesktopSWEPHandler::is_personify_allowed() const {
    return false;
}
void DesktopSWEPHandler::set_personify_allowed(bool) {}
bool DesktopSWEPHandler::is_personify_supported() const {
    return false;
}
bool DesktopSWEPHandler::is_personify_enabled() const {
    return false;
}
bool DesktopSWEPHandler::disable_personify() {
    return false;
}
bool DesktopSWEPHandler::enable_personify_blur(std::uint8_t) {
    return false;
}
bool DesktopSWEPHandler::enable_personify_background(const std::wstring&) {
    return false;
}
bool DesktopSWEPHandler::set_personify_frameworks_path(const std::string&) {
    return true;
}
bool DesktopSWEPHandler::is_video_hardware_acceleration_enabled() const {
    return false;
}
void DesktopSWEPHandler::set_video_hardware_acceleration_enabled(bool) {}
void DesktopSWEPHandler::synchronize_video_hardware_acceleration_state() {}
void DesktopSWEPHandler::set_camera_mirror(bool) {}
bool DesktopSWEPHandler::is_camera_mirror() const {
    return false;
}
bool DesktopSWEPHandler::HasAcceleratedH264Support() const {
    return false;
}
