// Owner: hooks. Stand-in bodies (the base hooks) until the desktop channel hooks and camera
// recovery land; replace this file whole.
#include "MediaEngineLib/DesktopSWEPHandler.h"

#include "recording/MultimediaRecorder.h"

using SessionPtr = HardwareHandler::SessionPtr;

void DesktopSWEPHandler::DeviceRetryTimer::OnTime() {}

KDTError DesktopSWEPHandler::on_init_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& c) {
    return SWEPHandler::on_init_channel(c);
}
KDTError DesktopSWEPHandler::on_init_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& c) {
    return SWEPHandler::on_init_channel(c);
}
KDTError DesktopSWEPHandler::on_init_channel(
    const std::shared_ptr<FilterGraphs::PresentationChannel>& c) {
    return SWEPHandler::on_init_channel(c);
}
KDTError DesktopSWEPHandler::on_init_channel(const std::shared_ptr<FilterGraphs::FECCChannel>& c) {
    return SWEPHandler::on_init_channel(c);
}
int DesktopSWEPHandler::on_start_channel(bool rx,
                                         const std::shared_ptr<FilterGraphs::VideoChannel>& c,
                                         const SessionPtr& s) {
    return SWEPHandler::on_start_channel(rx, c, s);
}
int DesktopSWEPHandler::on_start_channel(
    bool rx, const std::shared_ptr<FilterGraphs::PresentationChannel>& c, const SessionPtr& s) {
    return SWEPHandler::on_start_channel(rx, c, s);
}
void DesktopSWEPHandler::on_channel_stopped(bool rx,
                                            const std::shared_ptr<FilterGraphs::VideoChannel>& c,
                                            const SessionPtr& s) {
    SWEPHandler::on_channel_stopped(rx, c, s);
}
void DesktopSWEPHandler::on_channel_stopped(
    bool rx, const std::shared_ptr<FilterGraphs::PresentationChannel>& c, const SessionPtr& s) {
    SWEPHandler::on_channel_stopped(rx, c, s);
}
void DesktopSWEPHandler::on_deinit_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& c,
                                           std::uint32_t o) {
    SWEPHandler::on_deinit_channel(c, o);
}
void DesktopSWEPHandler::on_deinit_channel(
    const std::shared_ptr<FilterGraphs::PresentationChannel>& c, std::uint32_t o) {
    SWEPHandler::on_deinit_channel(c, o);
}
bool DesktopSWEPHandler::ReleaseDevices() {
    return SWEPHandler::ReleaseDevices();
}
void DesktopSWEPHandler::OnVideoCaptureStartFailed() {}
void DesktopSWEPHandler::OnVideoCaptureFailed() {}
std::unique_ptr<recording::MultimediaRecorder> DesktopSWEPHandler::create_recorder() const {
    return SWEPHandler::create_recorder();
}
