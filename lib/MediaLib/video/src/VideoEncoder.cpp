/*
 * Derives an encoder's macroblock rate and frame size limits from the capability fields that are
 * flagged. A limit stated directly wins; otherwise it is computed from the others and the frame
 * rate. With nothing usable both functions return false and leave out unchanged.
 */
#include "zor/medialib/VideoEncoder.h"

namespace zor::medialib {

namespace {

// Partial blocks count as whole ones: 1920x1080 gives 120 x 68 = 8160.
std::uint32_t macroblocks(const zor::mediadescription::VideoResolution& r) {
    return ((r.width + 15) / 16) * ((r.height + 15) / 16);
}

// count x N / D, 64-bit product truncated to 32 bits; the caller checked D.
std::uint32_t per_second(std::uint32_t count, const video_frame_rate_t& rate) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(count) * rate.first / rate.second);
}

}  // namespace

bool get_video_encoder_max_mbps(const VideoEncoder::capabilities_t& caps,
                                const video_frame_rate_t& rate, std::uint32_t& out) {
    if ((caps.flags & VideoEncoder::has_max_mbps) != 0) {
        out = caps.max_mbps;
        return true;
    }
    // Tested only after the stated limit, which needs no division.
    if (rate.second == 0) {
        return false;
    }
    if ((caps.flags & VideoEncoder::has_max_fs) != 0) {
        out = per_second(caps.max_fs, rate);
        return true;
    }
    if ((caps.flags & VideoEncoder::has_max_resolution) != 0) {
        out = per_second(macroblocks(caps.max_resolution), rate);
        return true;
    }
    return false;
}

bool get_video_encoder_max_fs(const VideoEncoder::capabilities_t& caps,
                              const video_frame_rate_t& rate, std::uint32_t& out) {
    if ((caps.flags & VideoEncoder::has_max_fs) != 0) {
        out = caps.max_fs;
        return true;
    }
    if ((caps.flags & VideoEncoder::has_max_resolution) != 0) {
        out = macroblocks(caps.max_resolution);
        return true;
    }
    // The inverse of per_second: 244800 macroblocks per second at 30/1 give 8160 per frame. Here
    // the numerator is the divisor, so it must not be zero.
    if ((caps.flags & VideoEncoder::has_max_mbps) != 0 && rate.first != 0) {
        out = static_cast<std::uint32_t>(static_cast<std::uint64_t>(caps.max_mbps) * rate.second /
                                         rate.first);
        return true;
    }
    return false;
}

}  // namespace zor::medialib
