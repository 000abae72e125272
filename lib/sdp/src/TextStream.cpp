#include "zor/endpoint/TextStream.h"

#include "zor/endpoint/VideoPayload.h"

namespace endpoint {

TextStream::TextStream(const std::shared_ptr<CodecSettings>& codecSettings,
                       std::shared_ptr<StreamTransportChannels> channels, KDMediaMode allowed)
    : Stream(zor::medialib::MEDIA_STREAM_TEXT, 0, codecSettings, std::move(channels), allowed,
             "RTP/AVP") {}

void TextStream::make_payload_list() {
    if (IsOfferedCodec(Codec{"T140", T140_CODEC_ID, true})) {
        AddSendablePayload(new T140Payload(T140_PAYLOAD_TYPE));
        AddReceivablePayload(new T140Payload(T140_PAYLOAD_TYPE));
    }
}

}  // namespace endpoint
