#pragma once

#include <cstdint>

namespace zor::medialib {

// Kind of a media stream; the key of streams, graphs, RTP inputs and
// outputs, statistics and the lip synchroniser.
enum MediaStreamType : std::uint8_t {
    MEDIA_STREAM_UNKNOWN = 0,
    MEDIA_STREAM_AUDIO = 1,
    MEDIA_STREAM_VIDEO = 2,
    MEDIA_STREAM_SECONDARY_VIDEO = 3,  // presentation
    MEDIA_STREAM_FECC = 4,
    MEDIA_STREAM_MULTISTREAM_VIDEO = 5,
    MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO = 6,
    MEDIA_STREAM_BFCP = 7,
    MEDIA_STREAM_TEXT = 8,
};

// "audio", "video", "secondary video", "FECC", "multistream video",
// "multistream outgoing video", "BFCP", "text"; "unknown" otherwise.
constexpr const char* ToString(MediaStreamType type) {
    switch (type) {
        case MEDIA_STREAM_AUDIO:
            return "audio";
        case MEDIA_STREAM_VIDEO:
            return "video";
        case MEDIA_STREAM_SECONDARY_VIDEO:
            return "secondary video";
        case MEDIA_STREAM_FECC:
            return "FECC";
        case MEDIA_STREAM_MULTISTREAM_VIDEO:
            return "multistream video";
        case MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO:
            return "multistream outgoing video";
        case MEDIA_STREAM_BFCP:
            return "BFCP";
        case MEDIA_STREAM_TEXT:
            return "text";
        default:
            return "unknown";
    }
}

}  // namespace zor::medialib
