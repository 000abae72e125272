/*
 * Turns compressed H.264 units into pictures behind one interface: open, then decode per unit,
 * flush for pictures still held, and close. The capability record describes a decoder's limits
 * separately from any open instance.
 */
#pragma once

#include <cstdint>

#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/VideoCodec.h"

namespace zor::medialib {

// Coder-neutral H.264 decoder; implementations also provide a static
// get_capabilities(compressed_video_format_t, capabilities_t&) -> bool.
class VideoDecoder {
public:
    struct open_arg_t {
        compressed_video_format_t format = h264;
    };

    // Each bit vouches for the capabilities_t field of the same name; a query knowing just the two
    // sizes sets 0x01 | 0x02 = 0x03.
    enum capability_flag_t : std::uint8_t {
        has_min_resolution = 0x01,
        has_max_resolution = 0x02,
        has_max_fs = 0x04,
        has_max_mbps = 0x08,
    };

    struct capabilities_t {
        zor::mediadescription::VideoResolution min_resolution;
        zor::mediadescription::VideoResolution max_resolution;
        std::uint32_t max_fs = 0;
        std::uint32_t max_mbps = 0;
        std::uint8_t flags = 0;
    };

    virtual bool open(const open_arg_t& arg) = 0;
    // True when a picture came out.
    virtual bool decode(const compressed_video_t& in, uncompressed_video_t& out) = 0;
    // Holds one picture per call, so draining several means repeating it until false.
    virtual bool flush(uncompressed_video_t& out) = 0;
    virtual void close() = 0;
    virtual ~VideoDecoder() = default;
};

// As get_video_encoder_max_mbps.
bool get_video_decoder_max_mbps(const VideoDecoder::capabilities_t& caps,
                                const video_frame_rate_t& rate, std::uint32_t& out);

}  // namespace zor::medialib
