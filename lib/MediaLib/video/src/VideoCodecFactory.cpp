/*
 * Gives the rest of the library one entry point for opening video codecs and asking for their
 * capabilities. Callers work with the VideoEncoder and VideoDecoder interfaces, while the Factory
 * alias binds the four concrete classes and gets the hardware argument to choose with. The logging
 * helpers turn a capability set into one line of text, listing only values whose flag is set.
 */
#include "zor/medialib/VideoCodecFactory.h"

#include <cstdio>

#include "zor/medialib/VideoDecoderImpl_Apple.h"
#include "zor/medialib/VideoDecoderImpl_Beamr4.h"
#include "zor/medialib/VideoEncoderApple.h"
#include "zor/medialib/VideoEncoderImpl_Beamr4.h"

namespace zor::medialib {

namespace {

using Factory = VideoCodecFactory<VideoEncoderApple, VideoDecoderImpl_Apple,
                                  VideoEncoderImpl_Beamr4, VideoDecoderImpl_Beamr4>;

// The flag masks are parameters because encoder and decoder capabilities each define their own
// constants. Items are joined by semicolons, as in "max-res=1920x1080;max-fs=8160", and with no
// flag set the result is empty.
template <class Caps>
std::string capability_items(const Caps& caps, std::uint8_t min_flag, std::uint8_t max_flag,
                             std::uint8_t fs_flag, std::uint8_t mbps_flag) {
    std::string text;
    // Each item is formatted into this buffer and appended before the next one overwrites it.
    // snprintf cuts off anything that would not fit.
    char item[64];
    auto add = [&](const char* s) {
        if (!text.empty()) {
            text += ';';
        }
        text += s;
    };
    if ((caps.flags & min_flag) != 0) {
        std::snprintf(item, sizeof(item), "min-res=%ux%u", caps.min_resolution.width,
                      caps.min_resolution.height);
        add(item);
    }
    if ((caps.flags & max_flag) != 0) {
        std::snprintf(item, sizeof(item), "max-res=%ux%u", caps.max_resolution.width,
                      caps.max_resolution.height);
        add(item);
    }
    if ((caps.flags & fs_flag) != 0) {
        std::snprintf(item, sizeof(item), "max-fs=%u", caps.max_fs);
        add(item);
    }
    if ((caps.flags & mbps_flag) != 0) {
        std::snprintf(item, sizeof(item), "max-mbps=%u", caps.max_mbps);
        add(item);
    }
    return text;
}

}  // namespace

// Orders by area first and by width when the areas match. 960x960 and 1280x720 both have 921600
// pixels, so 960x960 comes first. Only sizes with the same width and height are then equivalent,
// as long as the products fit in 32 bits.
bool video_resolution_less(const zor::mediadescription::VideoResolution& a,
                           const zor::mediadescription::VideoResolution& b) {
    const std::uint32_t pa = a.width * a.height;
    const std::uint32_t pb = b.width * b.height;
    return pa != pb ? pa < pb : a.width < b.width;
}

void log_video_encoder_capabilities(zor::log::Category& log, const char* name,
                                    const VideoEncoder::capabilities_t& caps) {
    std::string text =
        capability_items(caps, VideoEncoder::has_min_resolution, VideoEncoder::has_max_resolution,
                         VideoEncoder::has_max_fs, VideoEncoder::has_max_mbps);
    if ((caps.flags & VideoEncoder::pm0_supported) != 0) {
        // Added here rather than in capability_items because only encoders have this flag. The
        // semicolon is left out when nothing comes before it.
        text += text.empty() ? "PM0-supported" : ";PM0-supported";
    }
    log.Info("Using %s video encoder caps: %s", name, text.c_str());
}

void log_video_decoder_capabilities(zor::log::Category& log, const char* name,
                                    const VideoDecoder::capabilities_t& caps) {
    const std::string text =
        capability_items(caps, VideoDecoder::has_min_resolution, VideoDecoder::has_max_resolution,
                         VideoDecoder::has_max_fs, VideoDecoder::has_max_mbps);
    log.Info("Using %s video decoder caps: %s", name, text.c_str());
}

bool open_video_encoder(bool hardware, const VideoEncoder::open_arg_t& arg,
                        std::unique_ptr<VideoEncoder>& encoder,
                        VideoEncoder::capabilities_t& caps) {
    return Factory::open_encoder(hardware, arg, encoder, caps);
}

bool open_video_decoder(bool hardware, const VideoDecoder::open_arg_t& arg,
                        std::unique_ptr<VideoDecoder>& decoder) {
    return Factory::open_decoder(hardware, arg, decoder);
}

// A false result means no capabilities were obtained, so callers must test it before they use
// caps.
bool get_video_encoder_capabilities(bool hardware, compressed_video_format_t format,
                                    VideoEncoder::quality_preset_t preset,
                                    VideoEncoder::capabilities_t& caps) {
    return Factory::encoder_capabilities(hardware, format, preset, caps);
}

bool get_video_decoder_capabilities(bool hardware, compressed_video_format_t format,
                                    VideoDecoder::capabilities_t& caps) {
    return Factory::decoder_capabilities(hardware, format, caps);
}

}  // namespace zor::medialib
