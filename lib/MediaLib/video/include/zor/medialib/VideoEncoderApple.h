#pragma once

#include <memory>

#include "zor/medialib/VideoEncoder.h"

namespace zor::medialib {

// The platform H.264 encoder: a compression session of zor::platform's H.264
// layer fed with two-plane NV12 pixel buffers. Open arguments set the
// session's profile level, rate limits, frame rate and slice size; pictures
// go in as planar 4:2:0 and come out as access units with SPS and PPS before
// every IDR picture.
class VideoEncoderApple : public VideoEncoder {
public:
    VideoEncoderApple();
    VideoEncoderApple(const VideoEncoderApple&) = delete;
    VideoEncoderApple& operator=(const VideoEncoderApple&) = delete;
    ~VideoEncoderApple() override;

    // Whether the platform encoder can be used and which sizes and run-time
    // changes it allows. Fills min/max resolution, pm0_supported,
    // frame_rate_change and bitrate_change; keeps max_fs, max_mbps and their
    // flags. The answer is also kept as the process-wide last capabilities.
    static bool get_capabilities(compressed_video_format_t format, quality_preset_t preset,
                                 capabilities_t& caps);
    // A copy of the record the last successful get_capabilities wrote (all
    // zero before the first).
    static capabilities_t last_capabilities();

    bool open(const open_arg_t& arg) override;
    // Applies frame-rate and bitrate changes the last capabilities allow;
    // true also when a change was refused (the refusal is logged).
    bool reconfigure(const reconfigure_arg_t& arg) override;
    // Appends at most one finished access unit, the oldest waiting.
    bool encode(const encode_options_t& options, const uncompressed_video_t& in,
                compressed_video_t& out) override;
    // Drains: hands out the next waiting access unit; false when none is left.
    bool flush(compressed_video_t& out) override;
    void close() override;

    class Impl;

private:
    std::unique_ptr<Impl> impl;
};

}  // namespace zor::medialib
