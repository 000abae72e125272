/*
 * Implements comparison, printing and derived values for the media format descriptions. Each
 * equals override first checks the other object's dynamic type, then its own fields, and leaves
 * the shared fields to Media::equals. Printing goes through one stream operator that calls the
 * virtual Write, so a new format needs only its own override. CompressedMedia also caches tick
 * lengths derived from the clock rate, which have to be recalculated whenever their inputs change.
 */
#include "zor/medialib/Media.h"

#include <ostream>

namespace zor::medialib {

bool Media::equals(const Media& other) const {
    return GetMediaType() == other.GetMediaType() && clock_rate == other.clock_rate &&
           ticks_per_frame == other.ticks_per_frame;
}

std::ostream& operator<<(std::ostream& os, const Media& media) {
    return media.Write(os);
}

// Audio.

const char* AudioMedia::ToString(Format f) {
    switch (f) {
        case PCM_S16LE:
            return "16-bit little endian";
        case FLOAT32:
            return "32-bit floating point";
    }
    return "???";
}

unsigned AudioMedia::GetFrameSize() const {
    // Size in bytes of one frame over all channels: 2 channels of 960 ticks in 16-bit samples take
    // 2 * 960 * 2 = 3840.
    return channels * ticks_per_frame * (format == FLOAT32 ? 4u : 2u);
}

bool AudioMedia::equals(const Media& other) const {
    // The cast gives null for another kind of media, which then compares as unequal.
    const auto* audio = dynamic_cast<const AudioMedia*>(&other);
    return audio != nullptr && audio->channels == channels && audio->format == format &&
           Media::equals(other);
}

std::ostream& AudioMedia::Write(std::ostream& os) const {
    return os << channels << " channel " << ToString(format) << ' ' << clock_rate << "Hz audio";
}

// Video.

const char* VideoMedia::NameofSourceType(SourceType type) {
    switch (type) {
        case UNKNOWN_SOURCE_TYPE:
            return "UNKNOWN_SOURCE_TYPE";
        case LIVE:
            return "LIVE";
        case SCREEN:
            return "SCREEN";
        case STORED:
            return "STORED";
        case DECODED:
            return "DECODED";
    }
    // Reached for a value outside the enumeration, for example one cast from an integer.
    return "<undefined>";
}

const char* VideoMedia::ToString(YUVFormat f) {
    switch (f) {
        case UYVY:
            return "UYVY";
        case YUY2:
            return "YUY2";
        case YV12:
            return "YV12/IYUV";
        case YV16:
            return "YV16";
        case H264MJPG:
            return "H264MJPG";
    }
    return "Unknown";
}

const char* VideoMedia::ToString(RGBFormat f) {
    switch (f) {
        case RGB16:
            return "RGB16";
        case RGB24:
            return "RGB24";
        case RGB32:
            return "RGB32";
    }
    return "unknown";
}

unsigned VideoMedia::bitsPerPixel(RGBFormat f) {
    // Relies on RGB16, RGB24 and RGB32 being numbered 1, 2 and 3: 8 * 2 + 8 gives 24. Values
    // outside that range give 0.
    return f >= RGB16 && f <= RGB32 ? 8u * static_cast<unsigned>(f) + 8u : 0u;
}

unsigned VideoMedia::bytesPerPixel(unsigned bits) {
    // Rounds up to whole bytes, so 15 bits take 2 bytes and 0 bits take none.
    return (bits + 7) / 8;
}

VideoMedia::RGBFormat VideoMedia::RGBFormatFromBpp(unsigned bpp) {
    switch (bpp) {
        case 16:
            return RGB16;
        case 24:
            return RGB24;
        case 32:
            return RGB32;
        default:
            // An unsupported depth yields 0 instead of a named format, so callers have to check
            // for it.
            return static_cast<RGBFormat>(0);
    }
}

// Compares the common layout first, then the fields that matter for the colour kind, so that
// leftover values in unused fields do not make two formats differ.
bool VideoMedia::not_equals(const VideoMedia& o) const {
    if (ticks_per_frame != o.ticks_per_frame || size != o.size || width != o.width ||
        height != o.height || color_kind != o.color_kind) {
        return true;
    }
    if (color_kind == COLOR_RGB) {
        return y_offset != o.y_offset;
    }
    if (color_kind == COLOR_YUV) {
        if (pixel_format != o.pixel_format || y_offset != o.y_offset || y_pitch != o.y_pitch) {
            return true;
        }
        // The chroma offsets and pitches are compared for YV12 alone; for the other YUV formats
        // they have no influence.
        if (pixel_format == YV12) {
            return u_offset != o.u_offset || u_pitch != o.u_pitch || v_offset != o.v_offset ||
                   v_pitch != o.v_pitch;
        }
    }
    return false;
}

bool VideoMedia::equals(const Media& other) const {
    const auto* video = dynamic_cast<const VideoMedia*>(&other);
    if (video == nullptr) {
        return false;
    }
    if (video == this) {
        return true;
    }
    // not_equals does not look at the clock rate, so the base comparison is still needed.
    return !not_equals(*video) && Media::equals(other);
}

std::ostream& VideoMedia::Write(std::ostream& os) const {
    os << width << 'x' << height << ' ';
    if (color_kind == COLOR_NONE) {
        os << "unknown";
    } else if (color_kind == COLOR_RGB) {
        os << ToString(static_cast<RGBFormat>(pixel_format)) << " pitch:" << y_offset;
    } else if (color_kind == COLOR_YUV) {
        os << ToString(static_cast<YUVFormat>(pixel_format)) << " y_pitch:" << y_pitch
           << " u_pitch:" << u_pitch << " v_pitch:" << v_pitch;
    }
    return os << " video";
}

// Compressed.

CompressedMedia::CompressedMedia(bool forRtp, PayloadClass payloadClass, unsigned payloadType,
                                 unsigned clockRate, unsigned bitRate)
    : Media(clockRate, 0),
      payload_class(payloadClass),
      for_rtp(forRtp),
      payload_type(payloadType),
      bitrate(bitRate) {
    // Sets the derived tick lengths, which depend on the base class fields initialised above.
    recalculate();
}

CompressedMedia::CompressedMedia(bool forRtp, const Codec& codec)
    : CompressedMedia(forRtp, codec.payload_class, codec.payload_type, codec.clock_rate,
                      codec.bitrate) {
    options = codec.options;
}

std::int32_t CompressedMedia::recalculate() {
    // A rate of 0 or 1 would make the divisor clock_rate / 2 zero; -1 marks both lengths as
    // unknown.
    if (clock_rate < 2) {
        ntp_per_tick = -1;
        ntp_per_frame = -1;
        return ntp_per_tick;
    }
    // 2^32 / clock_rate, rounded, in 32-bit arithmetic.
    std::uint32_t tick = (0x80000000u + clock_rate / 4) / (clock_rate / 2);
    // At 8000 Hz this is (2147483648 + 2000) / 4000 = 536871, in units of 2^-32 seconds. A frame
    // of 160 ticks then gets 85899360, about 20 ms.
    ntp_per_tick = static_cast<std::int32_t>(tick);
    ntp_per_frame = static_cast<std::int32_t>(tick * ticks_per_frame);
    return ntp_per_tick;
}

// Change the rate through this method, not by writing clock_rate directly, or the cached tick
// lengths go stale.
void CompressedMedia::SetClockRate(unsigned rate) {
    clock_rate = rate;
    recalculate();
}

void CompressedMedia::SetTicksPerFrame(unsigned ticks) {
    ticks_per_frame = ticks;
    recalculate();
}

bool CompressedMedia::equals(const Media& other) const {
    const auto* c = dynamic_cast<const CompressedMedia*>(&other);
    if (c == nullptr) {
        return false;
    }
    if (c == this) {
        return true;
    }
    // The cached tick lengths need no test, as they follow from the clock rate and ticks compared
    // by the base class. The codec options are not compared.
    return c->payload_class == payload_class && c->for_rtp == for_rtp && c->bitrate == bitrate &&
           c->payload_type == payload_type && Media::equals(other);
}

std::ostream& CompressedMedia::Write(std::ostream& os) const {
    return os << get_encoding_name(payload_class) << '/' << clock_rate << " on ptype "
              << payload_type;
}

const std::string& CompressedMedia::get_encoding_friendly_name() const {
    // Static because the method returns a reference, which must outlive the call.
    static const std::string kG7221C = "G.722.1C";
    // The same payload class covers both variants, so the 32 kHz clock rate tells them apart.
    if (payload_class == PayloadClass::G7221 && clock_rate == 32000) {
        return kG7221C;
    }
    return zor::medialib::get_encoding_friendly_name(payload_class);
}

// Camera control and text.

std::ostream& FECCMedia::Write(std::ostream& os) const {
    return os << clock_rate << "Hz FECC";
}

bool TextMedia::equals(const Media& other) const {
    const auto* text = dynamic_cast<const TextMedia*>(&other);
    return text != nullptr && text->format == format && Media::equals(other);
}

std::ostream& TextMedia::Write(std::ostream& os) const {
    return os << clock_rate << "Hz text";
}

}  // namespace zor::medialib
