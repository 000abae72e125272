// Owner: hooks. Stand-in bodies (the base hooks) until the desktop channel hooks land; replace this
// file whole.
#include "MediaEngineLib/SWEPHandler.h"

using SessionPtr = HardwareHandler::SessionPtr;

KDTError SWEPHandler::on_pre_mediainit() {
    return HardwareHandler::on_pre_mediainit();
}
KDTError SWEPHandler::on_init_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& c) {
    return HardwareHandler::on_init_channel(c);
}
KDTError SWEPHandler::on_init_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& c) {
    return HardwareHandler::on_init_channel(c);
}
KDTError SWEPHandler::on_init_channel(const std::shared_ptr<FilterGraphs::PresentationChannel>& c) {
    return HardwareHandler::on_init_channel(c);
}
KDTError SWEPHandler::on_init_channel(const std::shared_ptr<FilterGraphs::FECCChannel>& c) {
    return HardwareHandler::on_init_channel(c);
}
KDTError SWEPHandler::on_init_channel(const std::shared_ptr<FilterGraphs::TextChannel>& c) {
    return HardwareHandler::on_init_channel(c);
}
int SWEPHandler::on_start_channel(bool rx, const std::shared_ptr<FilterGraphs::AudioChannel>& c,
                                  const SessionPtr& s) {
    return HardwareHandler::on_start_channel(rx, c, s);
}
int SWEPHandler::on_start_channel(bool rx, const std::shared_ptr<FilterGraphs::VideoChannel>& c,
                                  const SessionPtr& s) {
    return HardwareHandler::on_start_channel(rx, c, s);
}
int SWEPHandler::on_start_presentation_over_video(
    const std::shared_ptr<FilterGraphs::VideoChannel>& c, const SessionPtr& s) {
    return HardwareHandler::on_start_presentation_over_video(c, s);
}
int SWEPHandler::on_start_channel(bool rx,
                                  const std::shared_ptr<FilterGraphs::PresentationChannel>& c,
                                  const SessionPtr& s) {
    return HardwareHandler::on_start_channel(rx, c, s);
}
int SWEPHandler::on_start_channel(bool rx, const std::shared_ptr<FilterGraphs::FECCChannel>& c,
                                  const SessionPtr& s) {
    return HardwareHandler::on_start_channel(rx, c, s);
}
int SWEPHandler::on_channel_started(bool rx, const std::shared_ptr<FilterGraphs::VideoChannel>& c,
                                    const SessionPtr& s) {
    return HardwareHandler::on_channel_started(rx, c, s);
}
int SWEPHandler::on_presentation_over_video_started(
    const std::shared_ptr<FilterGraphs::VideoChannel>& c, const SessionPtr& s) {
    return HardwareHandler::on_presentation_over_video_started(c, s);
}
int SWEPHandler::on_channel_started(bool rx,
                                    const std::shared_ptr<FilterGraphs::PresentationChannel>& c,
                                    const SessionPtr& s) {
    return HardwareHandler::on_channel_started(rx, c, s);
}
int SWEPHandler::on_channel_started(bool rx, const std::shared_ptr<FilterGraphs::TextChannel>& c,
                                    const SessionPtr& s) {
    return HardwareHandler::on_channel_started(rx, c, s);
}
void SWEPHandler::on_channel_stopped(bool rx, const std::shared_ptr<FilterGraphs::VideoChannel>& c,
                                     const SessionPtr& s) {
    HardwareHandler::on_channel_stopped(rx, c, s);
}
void SWEPHandler::on_channel_stopped(bool rx,
                                     const std::shared_ptr<FilterGraphs::PresentationChannel>& c,
                                     const SessionPtr& s) {
    HardwareHandler::on_channel_stopped(rx, c, s);
}
void SWEPHandler::on_channel_stopped(bool rx, const std::shared_ptr<FilterGraphs::FECCChannel>& c,
                                     const SessionPtr& s) {
    HardwareHandler::on_channel_stopped(rx, c, s);
}
void SWEPHandler::on_presentation_stopped_over_video(
    const std::shared_ptr<FilterGraphs::VideoChannel>& c, const SessionPtr& s) {
    HardwareHandler::on_presentation_stopped_over_video(c, s);
}
void SWEPHandler::on_deinit_channel(const std::shared_ptr<FilterGraphs::AudioChannel>& c,
                                    std::uint32_t o) {
    HardwareHandler::on_deinit_channel(c, o);
}
void SWEPHandler::on_deinit_channel(const std::shared_ptr<FilterGraphs::VideoChannel>& c,
                                    std::uint32_t o) {
    HardwareHandler::on_deinit_channel(c, o);
}
void SWEPHandler::on_deinit_channel(const std::shared_ptr<FilterGraphs::PresentationChannel>& c,
                                    std::uint32_t o) {
    HardwareHandler::on_deinit_channel(c, o);
}
void SWEPHandler::on_deinit_channel(const std::shared_ptr<FilterGraphs::FECCChannel>& c,
                                    std::uint32_t o) {
    HardwareHandler::on_deinit_channel(c, o);
}
void SWEPHandler::on_deinit_channel(const std::shared_ptr<FilterGraphs::TextChannel>& c,
                                    std::uint32_t o) {
    HardwareHandler::on_deinit_channel(c, o);
}
KDTError SWEPHandler::on_media_cleanup(bool failure) {
    return HardwareHandler::on_media_cleanup(failure);
}
void SWEPHandler::OnTextPeerKnown(endpoint::IEndpointCall&) {}

bool SWEPHandler::can_record() const {
    return false;
}
bool SWEPHandler::start(const std::string&) {
    return false;
}
void SWEPHandler::pause() {}
void SWEPHandler::resume() {}
void SWEPHandler::stop() {}
