#include "zor/endpoint/DisabledStream.h"

#include <string>

#include "zor/endpoint/StreamTransportChannels.h"

namespace endpoint {

namespace {

// Payload media types beside MediaConstants: control, and a value without an
// SDP media type (the media name is written as the token).
constexpr int kControl = 5;
constexpr int kNoSdpMediaType = 8;

}  // namespace

DisabledStream::DisabledStream(zor::medialib::MediaStreamType kind, int index)
    : Stream(kind, index, NULL_CODEC_SETTINGS, StreamTransportChannels::nothing(), KDMM_INACTIVE,
             "RTP/AVP") {}

DisabledStream::DisabledStream(const Stream* other)
    : DisabledStream(other->GetKind(), other->GetIndex()) {
    m_replacedMediaType = other->GetMediaType();
}

int DisabledStream::GetMediaType() const {
    const std::string& name = GetMediaName();
    if (name == "audio") {
        return MediaConstants::AUDIO;
    }
    if (name == "video") {
        return MediaConstants::VIDEO;
    }
    if (name == "control") {
        return kControl;
    }
    if (name == "application") {
        return MediaConstants::APPLICATION;
    }
    if (name == "applicationsharing") {
        return MediaConstants::APPLICATION_SHARING;
    }
    // A removed text stream must still take the peer's m=text back.
    if (name == "text") {
        return MediaConstants::TEXT;
    }
    if (m_replacedMediaType != 0) {
        return m_replacedMediaType;
    }
    switch (GetKind()) {
        case zor::medialib::MEDIA_STREAM_AUDIO:
            return MediaConstants::AUDIO;
        case zor::medialib::MEDIA_STREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO:
            return MediaConstants::VIDEO;
        case zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO:
            return kControl;
        case zor::medialib::MEDIA_STREAM_FECC:
            return MediaConstants::APPLICATION;
        default:
            return kNoSdpMediaType;
    }
}

}  // namespace endpoint
