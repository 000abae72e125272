/*
 * Builds a presentation video stream with the WebRTC behaviour of its template base.
 */
#include "zor/endpoint/WebRTCPresentationVideoStream.h"

namespace endpoint {

WebRTCPresentationVideoStream::WebRTCPresentationVideoStream(
    const std::shared_ptr<CodecSettings>& codecSettings,
    std::shared_ptr<StreamTransportChannels> channels,
    const std::shared_ptr<PerformanceInfo>& performanceInfo)
    : WebRTCStream<PresentationVideoStream>(codecSettings, std::move(channels), performanceInfo) {
    // Set after the base constructor has run, so zero is kept.
    SetReceiveOrderPolicy(0);
}

}  // namespace endpoint
