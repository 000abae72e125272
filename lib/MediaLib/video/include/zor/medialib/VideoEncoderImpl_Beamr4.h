#pragma once

#include <cstdint>

#include "zor/medialib/VideoEncoder.h"
#include "zor/platform/CodecKit.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

// H.264 encoder on the codec kit (Codecs); the factory's fallback.
class VideoEncoderImpl_Beamr4 : public VideoEncoder {
public:
    VideoEncoderImpl_Beamr4();
    VideoEncoderImpl_Beamr4(const VideoEncoderImpl_Beamr4&) = delete;
    VideoEncoderImpl_Beamr4& operator=(const VideoEncoderImpl_Beamr4&) = delete;

    bool open(const open_arg_t& arg) override;
    bool reconfigure(const reconfigure_arg_t& arg) override;
    bool encode(const encode_options_t& options, const uncompressed_video_t& in,
                compressed_video_t& out) override;
    bool flush(compressed_video_t& out) override;
    void close() override;
    ~VideoEncoderImpl_Beamr4() override;

    static bool get_capabilities(compressed_video_format_t format, quality_preset_t preset,
                                 capabilities_t& caps);

    // Drains the kit's ready NAL units into out; the last kit status.
    std::int32_t get_output(compressed_video_t& out);

    // The kit's settings as it reported them after opening (zero before).
    const v4e_settings_t& settings() const { return m_settings; }

private:
    zor::log::Category& m_log;
    v4e_settings_t m_settings{};
    v4e_handle_t m_encoder = nullptr;
};

}  // namespace zor::medialib
