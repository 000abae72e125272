#include "zor/endpoint/DualVideoPresentationStream.h"

#include <utility>

namespace endpoint {

DualVideoPresentationStream::DualVideoPresentationStream(
    const std::shared_ptr<CodecSettings>& codecSettings,
    std::shared_ptr<StreamTransportChannels> channels,
    const std::shared_ptr<PerformanceInfo>& performanceInfo)
    : PresentationVideoStream(codecSettings, std::move(channels), performanceInfo) {
    SetMediaName("video");
}

bool DualVideoPresentationStream::IsActuallySending() const {
    return PresentationVideoStream::IsActuallySending() && !m_sendingPaused;
}

bool DualVideoPresentationStream::IsActuallyReceiving() const {
    return PresentationVideoStream::IsActuallyReceiving() && !m_receivingPaused;
}

}  // namespace endpoint
