#include "zor/endpoint/TollanPresentationVideoStream.h"

#include <utility>

namespace endpoint {

namespace {
// Payload media type of an m=control description.
constexpr int MEDIA_TYPE_CONTROL = 5;
}  // namespace

TollanPresentationVideoStream::TollanPresentationVideoStream(
    const std::shared_ptr<CodecSettings>& codecSettings,
    std::shared_ptr<StreamTransportChannels> channels,
    const std::shared_ptr<PerformanceInfo>& performanceInfo)
    : DualVideoPresentationStream(codecSettings, std::move(channels), performanceInfo) {
    SetMediaName("control");
}

int TollanPresentationVideoStream::GetMediaType() const {
    return MEDIA_TYPE_CONTROL;
}

}  // namespace endpoint
