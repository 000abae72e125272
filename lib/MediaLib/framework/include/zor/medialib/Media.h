/*
 * Describes stream formats as polymorphic values: a base with the clock rate and ticks per frame,
 * and one class per kind of media. Code that holds only a Media reference reads GetMediaType,
 * which returns the class's kType (0 to 4), to learn which class it may cast to. It copies through
 * Clone, compares through equals and prints through Write. Codec is a plain record outside that
 * hierarchy, from which a CompressedMedia can be built.
 */
#pragma once

#include "zor/medialib/CodecOption.h"
#include "zor/medialib/PayloadClass.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace zor::medialib {

// What the frames that follow look like; sent with OnMediaChange.
class Media {
public:
    virtual ~Media() = default;

    virtual unsigned GetMediaType() const = 0;
    // Returns a new heap object that the caller must delete. Overrides narrow the return type and
    // copy their own class, so a further derived class that doesn't override this would be cut
    // down to its parent.
    virtual Media* Clone() const = 0;
    // Stays 0 for the kinds that don't override it: compressed, camera control and text.
    virtual unsigned GetFrameSize() const { return 0; }
    // Virtual because CompressedMedia keeps values derived from the rate. Assigning the public
    // field directly bypasses its override and leaves those values as they were.
    virtual void SetClockRate(unsigned rate) { clock_rate = rate; }
    virtual void SetTicksPerFrame(unsigned ticks) { ticks_per_frame = ticks; }
    virtual bool equals(const Media& other) const;
    virtual std::ostream& Write(std::ostream& os) const = 0;

    std::uint32_t clock_rate = 0;
    std::uint32_t ticks_per_frame = 0;

protected:
    Media() = default;
    Media(std::uint32_t clockRate, std::uint32_t ticksPerFrame)
        : clock_rate(clockRate), ticks_per_frame(ticksPerFrame) {}
    // Copying is protected so that a Media reference can't be copied or assigned on its own, which
    // would lose the derived fields.
    Media(const Media&) = default;
    Media& operator=(const Media&) = default;
};

std::ostream& operator<<(std::ostream& os, const Media& media);

class AudioMedia : public Media {
public:
    enum Format : std::uint32_t { PCM_S16LE = 0, FLOAT32 = 1 };
    static constexpr unsigned kType = 0;

    AudioMedia() = default;
    AudioMedia(unsigned channelCount, unsigned clockRate, unsigned ticksPerFrame,
               Format sampleFormat)
        : Media(clockRate, ticksPerFrame), channels(channelCount), format(sampleFormat) {}

    static const char* ToString(Format format);

    unsigned GetMediaType() const override { return kType; }
    AudioMedia* Clone() const override { return new AudioMedia(*this); }
    unsigned GetFrameSize() const override;
    bool equals(const Media& other) const override;
    std::ostream& Write(std::ostream& os) const override;

    std::uint32_t channels = 0;
    Format format = PCM_S16LE;
};

class VideoMedia : public Media {
public:
    enum SourceType : std::uint32_t {
        UNKNOWN_SOURCE_TYPE = 0,
        LIVE = 1,
        SCREEN = 2,
        STORED = 3,
        DECODED = 4,
    };
    enum YUVFormat : std::int32_t { UYVY = 1, YUY2 = 2, YV12 = 3, YV16 = 4, H264MJPG = 5 };
    enum RGBFormat : std::int32_t { RGB16 = 1, RGB24 = 2, RGB32 = 3 };
    enum ColorKind : std::int32_t { COLOR_NONE = 0, COLOR_YUV = 1, COLOR_RGB = 2 };
    static constexpr unsigned kType = 1;

    // 3003 ticks of a 90000 Hz clock give 90000 / 3003, about 29.97 frames per second, until the
    // setters change them.
    explicit VideoMedia(SourceType source = UNKNOWN_SOURCE_TYPE)
        : Media(90000, 3003), source_type(source) {}

    static const char* NameofSourceType(SourceType type);
    static const char* ToString(YUVFormat format);
    static const char* ToString(RGBFormat format);
    static unsigned bitsPerPixel(RGBFormat format);
    static unsigned bytesPerPixel(unsigned bits);
    static RGBFormat RGBFormatFromBpp(unsigned bpp);

    unsigned GetMediaType() const override { return kType; }
    VideoMedia* Clone() const override { return new VideoMedia(*this); }
    // Returns the stored size, which doesn't follow width, height or pixel_format; whoever changes
    // those must set it too.
    unsigned GetFrameSize() const override { return size; }
    bool equals(const Media& other) const override;
    bool not_equals(const VideoMedia& other) const;
    std::ostream& Write(std::ostream& os) const override;

    SourceType source_type = UNKNOWN_SOURCE_TYPE;
    std::uint32_t size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t color_kind = COLOR_NONE;
    // Read together with color_kind, because the two format enums overlap: 1 is UYVY for COLOR_YUV
    // but RGB16 for COLOR_RGB. Both start at 1, so the default 0 names no format.
    std::int32_t pixel_format = 0;
    std::uint32_t y_offset = 0;  // RGB: the line pitch
    std::uint32_t y_pitch = 0;
    std::uint32_t u_offset = 0;
    std::uint32_t u_pitch = 0;
    std::uint32_t v_offset = 0;
    std::uint32_t v_pitch = 0;
};

// The codec record the filter graphs pass around.
struct Codec {
    PayloadClass payload_class = PayloadClass::NONE;
    std::uint32_t clock_rate = 0;
    std::uint32_t bitrate = 0;
    // RTP payload types have 7 bits (0 to 127), so 255 can't be mistaken for a real one.
    std::uint8_t payload_type = 255;
    std::uint32_t flags = 0;
    std::shared_ptr<CodecOption> options;
};

class CompressedMedia : public Media {
public:
    static constexpr unsigned kType = 2;

    CompressedMedia(bool forRtp, PayloadClass payloadClass, unsigned payloadType,
                    unsigned clockRate, unsigned bitRate);
    CompressedMedia(bool forRtp, const Codec& codec);

    unsigned GetMediaType() const override { return kType; }
    // The copy shares the object behind options with the original, so a change made through one
    // shows in the other.
    CompressedMedia* Clone() const override { return new CompressedMedia(*this); }
    void SetClockRate(unsigned rate) override;
    void SetTicksPerFrame(unsigned ticks) override;
    bool equals(const Media& other) const override;
    std::ostream& Write(std::ostream& os) const override;

    // Recomputes both fractions; returns ntp_per_tick.
    std::int32_t recalculate();
    const std::string& get_encoding_friendly_name() const;

    PayloadClass payload_class = PayloadClass::NONE;
    bool for_rtp = false;
    std::uint32_t payload_type = 255;
    std::uint32_t bitrate = 0;
    // At 90000 Hz a tick is 2^32 / 90000, about 47722. Being signed, the field only reaches just
    // under half a second; -1 is the value before any calculation.
    std::int32_t ntp_per_tick = -1;  // one tick as a 32-bit binary fraction of a second
    std::int32_t ntp_per_frame = -1;
    std::shared_ptr<CodecOption> options;
};

// Far-end camera control.
class FECCMedia : public Media {
public:
    static constexpr unsigned kType = 3;

    unsigned GetMediaType() const override { return kType; }
    FECCMedia* Clone() const override { return new FECCMedia(*this); }
    std::ostream& Write(std::ostream& os) const override;
};

class TextMedia : public Media {
public:
    enum Format : std::uint32_t { T140 = 1 };
    static constexpr unsigned kType = 4;

    explicit TextMedia(Format textFormat) : format(textFormat) {}

    unsigned GetMediaType() const override { return kType; }
    TextMedia* Clone() const override { return new TextMedia(*this); }
    bool equals(const Media& other) const override;
    std::ostream& Write(std::ostream& os) const override;

    // Has no default value: the only constructor besides copying requires a format.
    Format format;
};

// Told of video format changes outside the chain.
class MediaChangeListener {
public:
    virtual ~MediaChangeListener() = default;
    // Gets the base type, so an implementation has to check GetMediaType before casting to a
    // concrete class.
    virtual void OnMediaChanged(const Media& media) = 0;
};

}  // namespace zor::medialib
