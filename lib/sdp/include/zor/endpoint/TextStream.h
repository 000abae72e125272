#pragma once

// Real-time text: T.140 over RTP (RFC 4103) in an m=text description.

#include <memory>

#include "zor/endpoint/Stream.h"

namespace endpoint {

class TextStream : public Stream {
public:
    TextStream(const std::shared_ptr<CodecSettings>& codecSettings,
               std::shared_ptr<StreamTransportChannels> channels, KDMediaMode allowed);

    int GetMediaType() const override { return MediaConstants::TEXT; }
    // T.140 on payload type 98 when the stream offers it.
    void make_payload_list() override;

    static constexpr unsigned int T140_PAYLOAD_TYPE = 98;
    static constexpr std::int32_t T140_CODEC_ID = 1;
};

}  // namespace endpoint
