/*
 * Chooses between a platform and a kit implementation of video coding and hands back an opened
 * coder behind the generic interface. The open functions of the template try the platform class
 * first if hardware is allowed, then the kit class; a refusal at any step of an attempt simply
 * leads to the next candidate. An attempt works on local objects and writes the caller's variables
 * after its last check, so a failed platform attempt leaves nothing behind for the kit attempt.
 * The capability queries follow the same order without opening anything.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "zor/log/Category.h"
#include "zor/medialib/GenericVideoDecoder.h"
#include "zor/medialib/GenericVideoEncoder.h"

namespace zor::medialib {

// Opens the platform codec when the caller allows hardware coding and falls
// back to the codec kit. On success the pointer holds the new, opened coder
// (a previous one destroyed) and caps the chosen implementation's answer; on
// failure both are left as they were.
bool open_video_encoder(bool hardware, const VideoEncoder::open_arg_t& arg,
                        std::unique_ptr<VideoEncoder>& encoder, VideoEncoder::capabilities_t& caps);
bool open_video_decoder(bool hardware, const VideoDecoder::open_arg_t& arg,
                        std::unique_ptr<VideoDecoder>& decoder);
// A true answer does not promise that opening picks the same implementation: no picture size is
// passed here, while opening an encoder also checks the size and can still fall through to the
// kit.
bool get_video_encoder_capabilities(bool hardware, compressed_video_format_t format,
                                    VideoEncoder::quality_preset_t preset,
                                    VideoEncoder::capabilities_t& caps);
bool get_video_decoder_capabilities(bool hardware, compressed_video_format_t format,
                                    VideoDecoder::capabilities_t& caps);
void log_video_encoder_capabilities(zor::log::Category& log, const char* name,
                                    const VideoEncoder::capabilities_t& caps);
void log_video_decoder_capabilities(zor::log::Category& log, const char* name,
                                    const VideoDecoder::capabilities_t& caps);

// "a < b" of the size checks: by pixel count, equal counts by width.
bool video_resolution_less(const zor::mediadescription::VideoResolution& a,
                           const zor::mediadescription::VideoResolution& b);

// The choice itself, over the two implementations of each direction; the
// free functions above use the platform and the kit classes.
template <class PlatformEncoder, class PlatformDecoder, class KitEncoder, class KitDecoder>
struct VideoCodecFactory {
    // These names go into log lines; the implementation itself is picked by the template argument.
    static constexpr const char* kPlatformName = "Apple";
    static constexpr const char* kKitName = "Beamr4";

    static zor::log::Category& encoder_log() {
        return zor::log::Category::GetInstance("medialib.VideoEncoderFactory");
    }
    static zor::log::Category& decoder_log() {
        return zor::log::Category::GetInstance("medialib.VideoDecoderFactory");
    }

    // Runs one encoder candidate through query, size limits, allocation and open, in that order,
    // so that the cheap refusals come before anything is built. False means that encoder and caps
    // were not touched.
    template <class Impl>
    static bool try_encoder(const char* name, const VideoEncoder::open_arg_t& arg,
                            std::unique_ptr<VideoEncoder>& encoder,
                            VideoEncoder::capabilities_t& caps) {
        auto& log = encoder_log();
        // Value-initialised, so the flags start at zero and a limit the implementation does not
        // announce is not applied.
        VideoEncoder::capabilities_t found{};
        if (!Impl::get_capabilities(arg.output_format, arg.quality_preset, found)) {
            log.Info("%s video encoder not supported", name);
            return false;
        }
        // A limit counts when its flag is set. Sizes compare by pixel count, then width, not side
        // by side: with a minimum of 320x180, a request for 180x320 has the same 57600 pixels but
        // the smaller width, so it is refused.
        if ((found.flags & VideoEncoder::has_min_resolution) != 0 &&
            video_resolution_less(arg.resolution, found.min_resolution)) {
            log.Info("%s video encoder minimal resolution %ux%u is greater than requested %ux%u",
                     name, found.min_resolution.width, found.min_resolution.height,
                     arg.resolution.width, arg.resolution.height);
            return false;
        }
        // With a maximum of 1920x1080, a request for 1080x1920 passes: the pixel counts are equal
        // and 1920 is not less than 1080. A request equal to the limit passes too.
        if ((found.flags & VideoEncoder::has_max_resolution) != 0 &&
            video_resolution_less(found.max_resolution, arg.resolution)) {
            log.Info("%s video encoder maximal resolution %ux%u is less than requested %ux%u", name,
                     found.max_resolution.width, found.max_resolution.height, arg.resolution.width,
                     arg.resolution.height);
            return false;
        }
        // The nothrow form turns a failed allocation of the wrapper into a null pointer, so the
        // caller can go on to the next candidate instead of unwinding. An exception from the
        // constructor would still propagate.
        std::unique_ptr<VideoEncoder> wrapper(new (std::nothrow) GenericVideoEncoder<Impl>());
        if (!wrapper) {
            log.Warn("%s video encoder not instantiated", name);
            return false;
        }
        // The request is const and is used again for the kit if this candidate fails, so the limit
        // goes into a copy. Without the flag, the caller's own max_resolution stays in force.
        VideoEncoder::open_arg_t copy = arg;
        if ((found.flags & VideoEncoder::has_max_resolution) != 0) {
            copy.max_resolution = found.max_resolution;
        }
        // On failure the wrapper is destroyed on return, and the caller keeps the encoder it had.
        if (!wrapper->open(copy)) {
            log.Debug("%s video encoder not opened", name);
            return false;
        }
        log.Info("using %s video encoder", name);
        // The previous encoder is destroyed here, after the new one has opened, so the two exist
        // side by side for a moment.
        encoder = std::move(wrapper);
        caps = found;
        return true;
    }

    // Unlike try_encoder, this asks for no capabilities and checks no size; the result of open
    // alone decides. The decoder pointer is replaced after a successful open.
    template <class Impl>
    static bool try_decoder(const char* name, const VideoDecoder::open_arg_t& arg,
                            std::unique_ptr<VideoDecoder>& decoder) {
        auto& log = decoder_log();
        std::unique_ptr<VideoDecoder> wrapper(new (std::nothrow) GenericVideoDecoder<Impl>());
        if (!wrapper) {
            log.Error("%s video decoder not instantiated", name);
            return false;
        }
        if (!wrapper->open(arg)) {
            log.Debug("%s video decoder not opened", name);
            return false;
        }
        log.Info("using %s video decoder", name);
        decoder = std::move(wrapper);
        return true;
    }

    static bool open_encoder(bool hardware, const VideoEncoder::open_arg_t& arg,
                             std::unique_ptr<VideoEncoder>& encoder,
                             VideoEncoder::capabilities_t& caps) {
        // Without hardware the platform class is skipped silently. With it, the short-circuit
        // means that the kit is reached after a platform refusal, using the same unchanged arg.
        if (hardware && try_encoder<PlatformEncoder>(kPlatformName, arg, encoder, caps)) {
            return true;
        }
        if (try_encoder<KitEncoder>(kKitName, arg, encoder, caps)) {
            return true;
        }
        encoder_log().Error("failed to open video encoder");
        return false;
    }

    static bool open_decoder(bool hardware, const VideoDecoder::open_arg_t& arg,
                             std::unique_ptr<VideoDecoder>& decoder) {
        if (hardware && try_decoder<PlatformDecoder>(kPlatformName, arg, decoder)) {
            return true;
        }
        if (try_decoder<KitDecoder>(kKitName, arg, decoder)) {
            return true;
        }
        decoder_log().Error("failed to open video decoder");
        return false;
    }

    // Here caps goes straight to the implementation, without the local copy try_encoder makes, so
    // the kit query receives whatever the platform query left in it. Callers should read caps
    // after a true result.
    static bool encoder_capabilities(bool hardware, compressed_video_format_t format,
                                     VideoEncoder::quality_preset_t preset,
                                     VideoEncoder::capabilities_t& caps) {
        if (hardware && PlatformEncoder::get_capabilities(format, preset, caps)) {
            log_video_encoder_capabilities(encoder_log(), kPlatformName, caps);
            return true;
        }
        if (KitEncoder::get_capabilities(format, preset, caps)) {
            log_video_encoder_capabilities(encoder_log(), kKitName, caps);
            return true;
        }
        // No implementation answered. Unlike the open functions, this logs nothing, so reporting
        // is up to the caller.
        return false;
    }

    // Same order as for encoders, but without a quality preset, since the decoder query takes the
    // format alone.
    static bool decoder_capabilities(bool hardware, compressed_video_format_t format,
                                     VideoDecoder::capabilities_t& caps) {
        if (hardware && PlatformDecoder::get_capabilities(format, caps)) {
            log_video_decoder_capabilities(decoder_log(), kPlatformName, caps);
            return true;
        }
        if (KitDecoder::get_capabilities(format, caps)) {
            log_video_decoder_capabilities(decoder_log(), kKitName, caps);
            return true;
        }
        return false;
    }
};

}  // namespace zor::medialib
