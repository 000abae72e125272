// Owner: respolicy. Stand-in bodies until the resolution policy lands; replace this file whole.
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/SWEPHandler.h"

void SWEPHandler::GetVideoCaptureResolutions(zor::medialib::AvailableCaptureResolutions& modes) {
    modes.clear();
}

void SWEPHandler::set_capture_resolution(const std::shared_ptr<DesktopVideoIOGraph>& graph,
                                         const zor::medialib::CaptureResolution& resolution) {
    if (graph) {
        graph->SetCaptureResolution(resolution);
    }
}

void SWEPHandler::on_video_codec_performance_estimated(bool encoder, bool screen,
                                                       unsigned performance) {
    HardwareHandler::on_video_codec_performance_estimated(encoder, screen, performance);
}
