#pragma once

#include "zor/medialib/VideoDecoder.h"
#include "zor/platform/CodecKit.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

// H.264 decoder on the codec kit (Codecs); the factory's fallback.
class VideoDecoderImpl_Beamr4 : public VideoDecoder {
public:
    VideoDecoderImpl_Beamr4();
    VideoDecoderImpl_Beamr4(const VideoDecoderImpl_Beamr4&) = delete;
    VideoDecoderImpl_Beamr4& operator=(const VideoDecoderImpl_Beamr4&) = delete;

    bool open(const open_arg_t& arg) override;
    // The picture's planes point into the kit, valid until the next decode
    // or close.
    bool decode(const compressed_video_t& in, uncompressed_video_t& out) override;
    bool flush(uncompressed_video_t& out) override;
    void close() override;
    ~VideoDecoderImpl_Beamr4() override;

    static bool get_capabilities(compressed_video_format_t format, capabilities_t& caps);

private:
    zor::log::Category& m_log;
    v4d_handle_t m_decoder = nullptr;
};

}  // namespace zor::medialib
