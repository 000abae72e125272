#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zor/medialib/VideoDecoder.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

// The platform H.264 decoder: a decompression session of zor::platform's
// H.264 layer. Takes one access unit per call (NAL units without start
// codes) and hands out planar 4:2:0 pictures whose planes stay valid until
// the next decode that gives a picture.
class VideoDecoderImpl_Apple : public VideoDecoder {
public:
    VideoDecoderImpl_Apple();
    VideoDecoderImpl_Apple(const VideoDecoderImpl_Apple&) = delete;
    VideoDecoderImpl_Apple& operator=(const VideoDecoderImpl_Apple&) = delete;
    ~VideoDecoderImpl_Apple() override;

    // Whether the platform decoder takes H.264 and between which sizes;
    // fills min/max resolution and their flags only.
    static bool get_capabilities(compressed_video_format_t format, capabilities_t& caps);
    // The SPS/PPS pairs (NAL units, header byte first) that probe opens,
    // smallest first, each with the picture size it stands for.
    struct ProbePair {
        zor::mediadescription::VideoResolution size;
        std::string sps;
        std::string pps;
    };
    static const std::vector<ProbePair>& probe_pairs();

    bool open(const open_arg_t& arg) override;
    // True when this call gave a new picture in `out`; false (out untouched)
    // on failure or when the unit produced no picture.
    bool decode(const compressed_video_t& in, uncompressed_video_t& out) override;
    // Drains the pictures the decoder still holds, one per call; false when
    // none is left.
    bool flush(uncompressed_video_t& out) override;
    void close() override;

    // The last platform status of the inner decoder (0 success).
    std::int32_t status() const;

    class VideoToolboxDecoder;

private:
    zor::log::Category& m_log;
    std::unique_ptr<VideoToolboxDecoder> m_decoder;
    std::uint32_t m_format = 0;
};

}  // namespace zor::medialib
