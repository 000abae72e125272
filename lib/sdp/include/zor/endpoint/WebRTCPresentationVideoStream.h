#pragma once

// The presentation stream of a WebRTC call: DTLS-SRTP over
// UDP/TLS/RTP/SAVPF, receivable payloads in our own order.

#include <memory>

#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/endpoint/WebRTCStream.h"

namespace endpoint {

class WebRTCPresentationVideoStream : public WebRTCStream<PresentationVideoStream> {
public:
    WebRTCPresentationVideoStream(const std::shared_ptr<CodecSettings>& codecSettings,
                                  std::shared_ptr<StreamTransportChannels> channels,
                                  const std::shared_ptr<PerformanceInfo>& performanceInfo);
};

}  // namespace endpoint
