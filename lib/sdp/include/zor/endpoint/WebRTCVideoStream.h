#pragma once

// The video stream of a WebRTC call: DTLS-SRTP over UDP/TLS/RTP/SAVPF, with
// goog-remb feedback and receivable payloads in our own order.

#include <memory>

#include "zor/endpoint/VideoStream.h"
#include "zor/endpoint/WebRTCStream.h"

namespace endpoint {

class WebRTCVideoStream : public WebRTCStream<VideoStream> {
public:
    WebRTCVideoStream(zor::medialib::MediaStreamType kind,
                      const std::shared_ptr<CodecSettings>& codecSettings,
                      std::shared_ptr<StreamTransportChannels> channels, KDMediaMode allowed,
                      const std::shared_ptr<PerformanceInfo>& performanceInfo);
};

}  // namespace endpoint
