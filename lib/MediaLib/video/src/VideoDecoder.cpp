/*
 * Computes a decoder's macroblock rate limit by copying its capabilities into the encoder's
 * structure and using the encoder's calculation, so both follow the same rule.
 */
#include "zor/medialib/VideoDecoder.h"

#include "zor/medialib/VideoEncoder.h"

namespace zor::medialib {

bool get_video_decoder_max_mbps(const VideoDecoder::capabilities_t& caps,
                                const video_frame_rate_t& rate, std::uint32_t& out) {
    // The decoder's flag bits 0x01 to 0x08 are the encoder's.
    VideoEncoder::capabilities_t as_encoder;
    as_encoder.min_resolution = caps.min_resolution;
    as_encoder.max_resolution = caps.max_resolution;
    as_encoder.max_fs = caps.max_fs;
    as_encoder.max_mbps = caps.max_mbps;
    // Bits above 0x08 are dropped, because the encoder may give them another meaning.
    as_encoder.flags = caps.flags & 0x0f;
    return get_video_encoder_max_mbps(as_encoder, rate, out);
}

}  // namespace zor::medialib
