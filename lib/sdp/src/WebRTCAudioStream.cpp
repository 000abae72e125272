/*
 * Builds an audio stream with the WebRTC behaviour of its template base, passing on codec
 * settings, channels and allowed modes.
 */
#include "zor/endpoint/WebRTCAudioStream.h"

namespace endpoint {

WebRTCAudioStream::WebRTCAudioStream(const std::shared_ptr<CodecSettings>& codecSettings,
                                     std::shared_ptr<StreamTransportChannels> channels,
                                     KDMediaMode allowed)
    : WebRTCStream<AudioStream>(codecSettings, std::move(channels), allowed) {}

}  // namespace endpoint
