#pragma once

#include <cstdint>

#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/VideoCodec.h"
#include "zor/sip/SdpH264Parameters.h"

namespace zor::medialib {

// Coder-neutral H.264 encoder; implementations also provide a static
// get_capabilities(compressed_video_format_t, quality_preset_t,
// capabilities_t&) -> bool.
class VideoEncoder {
public:
    enum quality_preset_t : std::uint32_t {
        normal = 0,  // camera video in calls
        high = 1,    // screen content and recordings
    };

    struct open_arg_t {
        uncompressed_video_format_t input_format = i420;
        compressed_video_format_t output_format = h264;
        bool multithreading = false;
        bool legacy_mode = false;  // the kit's legacy configuration
        zor::mediadescription::VideoResolution resolution;
        zor::sip::SdpH264Parameters::Level max_level = zor::sip::SdpH264Parameters::LEVEL_1;
        std::uint32_t profile = 66;  // profile_idc
        // Largest size a reconfiguration may ask for; the factory fills it in.
        zor::mediadescription::VideoResolution max_resolution;
        video_frame_rate_t frame_rate{90000, 3000};
        std::uint32_t max_nal_size = 0;  // bytes, 0 = no limit
        std::uint32_t bitrate = 0;       // kbit/s
        std::uint32_t max_bitrate = 0;   // kbit/s, 0 = none
        quality_preset_t quality_preset = normal;
    };

    enum reconfigure_change_t : std::uint8_t {
        change_resolution = 0x01,
        change_frame_rate = 0x02,
        change_bitrate = 0x04,
    };

    // Fields whose bit in `changes` is clear are ignored.
    struct reconfigure_arg_t {
        zor::mediadescription::VideoResolution resolution;
        video_frame_rate_t frame_rate{90000, 3000};
        std::uint32_t bitrate = 0;      // kbit/s
        std::uint32_t max_bitrate = 0;  // kbit/s, 0 = none
        std::uint8_t changes = 0;
    };

    struct encode_options_t {
        bool force_idr = false;
    };

    enum capability_flag_t : std::uint8_t {
        has_min_resolution = 0x01,
        has_max_resolution = 0x02,
        has_max_fs = 0x04,
        has_max_mbps = 0x08,
        pm0_supported = 0x10,  // NAL size can be bounded: packetization mode 0
        resolution_change = 0x20,
        frame_rate_change = 0x40,
        bitrate_change = 0x80,
    };

    // Starts all zero; a query sets the bits it knows, leaving the others.
    struct capabilities_t {
        zor::mediadescription::VideoResolution min_resolution;
        zor::mediadescription::VideoResolution max_resolution;
        std::uint32_t max_fs = 0;    // 16x16 macroblocks per frame
        std::uint32_t max_mbps = 0;  // macroblocks per second
        std::uint8_t flags = 0;
    };

    virtual bool open(const open_arg_t& arg) = 0;
    virtual bool reconfigure(const reconfigure_arg_t& arg) = 0;
    // Codes one picture and appends the NAL units that are ready to `out`.
    virtual bool encode(const encode_options_t& options, const uncompressed_video_t& in,
                        compressed_video_t& out) = 0;
    virtual bool flush(compressed_video_t& out) = 0;
    virtual void close() = 0;
    virtual ~VideoEncoder() = default;
};

// Macroblock limits of a capability record at a frame rate. False, leaving
// `out` untouched, when the record holds nothing to derive them from or the
// step needed would divide by a zero part of the rate.
bool get_video_encoder_max_mbps(const VideoEncoder::capabilities_t& caps,
                                const video_frame_rate_t& rate, std::uint32_t& out);
bool get_video_encoder_max_fs(const VideoEncoder::capabilities_t& caps,
                              const video_frame_rate_t& rate, std::uint32_t& out);

}  // namespace zor::medialib
