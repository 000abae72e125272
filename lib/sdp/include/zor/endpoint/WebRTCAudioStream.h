#pragma once

// The audio stream of a WebRTC call: DTLS-SRTP over UDP/TLS/RTP/SAVPF.

#include <memory>

#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/WebRTCStream.h"

namespace endpoint {

class WebRTCAudioStream : public WebRTCStream<AudioStream> {
public:
    WebRTCAudioStream(const std::shared_ptr<CodecSettings>& codecSettings,
                      std::shared_ptr<StreamTransportChannels> channels, KDMediaMode allowed);
};

}  // namespace endpoint
