// Owner: videoctl. Stand-in bodies until video mute, previews and targets land; replace this file
// whole.
#include "MediaEngineLib/SWEPHandler.h"

SWEPHandler::SWEPPreview::SWEPPreview(SWEPHandler* handler) : handler(handler) {}
SWEPHandler::SWEPPreview::~SWEPPreview() = default;
bool SWEPHandler::SWEPPreview::Add(const VideoTarget&) {
    return false;
}
bool SWEPHandler::SWEPPreview::Remove(const VideoTarget&) {
    return false;
}
bool SWEPHandler::SWEPPreview::RemoveAll() {
    return false;
}
void SWEPHandler::SWEPPreview::GetAll(std::vector<VideoTarget>& out) const {
    out.clear();
}
std::size_t SWEPHandler::SWEPPreview::Count() const {
    return 0;
}
VideoTarget SWEPHandler::SWEPPreview::At(std::size_t) const {
    return {};
}

void SWEPHandler::set_video_target(const VideoTarget&) {}
void SWEPHandler::set_presentation_video_target(const VideoTarget&) {}
bool SWEPHandler::OptimizeDataSharing() {
    return optimize_data_sharing;
}
void SWEPHandler::OptimizeDataSharing(bool optimize) {
    optimize_data_sharing = optimize;
}
void SWEPHandler::set_layout_orientation(int rotation) {
    layout_orientation = rotation;
}
void SWEPHandler::OnOptimizeDataSharing(bool) {}
