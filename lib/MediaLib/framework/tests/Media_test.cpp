/*
 * Pins down how media descriptors compute their derived values, print themselves, copy and
 * compare, and how a change of descriptor travels through a filter. The descriptor tests are
 * mostly tables whose rows include values outside the enumerations, so the fallback texts and
 * results are fixed too. The last test joins a filter to a recording listener and a refusing sink,
 * to show that reporting a change and forwarding it are separate steps.
 */
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaChangeFilter.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

// The stream operator is called through the base reference, so this gives the text of the derived
// descriptor.
std::string Text(const Media& m) {
    std::ostringstream os;
    os << m;
    return os.str();
}

// Lays out the planes as Y, V, U without gaps. For 640x480 the Y plane takes 307200 bytes, V
// starts there, U starts at 384000, and the whole is 460800. Width and height must be even, or the
// halved pitches and plane sizes no longer add up to the total.
VideoMedia Yv12(unsigned w, unsigned h) {
    VideoMedia v(VideoMedia::LIVE);
    v.width = w;
    v.height = h;
    v.size = w * h * 3 / 2;
    v.color_kind = VideoMedia::COLOR_YUV;
    v.pixel_format = VideoMedia::YV12;
    v.y_pitch = w;
    v.v_offset = w * h;
    v.v_pitch = w / 2;
    v.u_offset = w * h + h * (w / 2) / 2;
    v.u_pitch = w / 2;
    return v;
}

// A tick is expressed in units of 2^-32 second, rounded to nearest: 2^32 / 90000 is 47721.86,
// stored as 47722. The frame value multiplies the rounded tick, so 3000 ticks give 143166000.
// Clock rates 0 and 1 have no value that fits in 32 bits and give -1 for both; rate 2 gives 2^31,
// which shows as the most negative signed number.
TEST(CompressedMedia, TickFractions) {
    struct {
        unsigned clockRate;
        unsigned ticksPerFrame;
        std::int32_t perTick;
        std::int32_t perFrame;
    } const cases[] = {
        {90000, 0, 47722, 0},
        {8000, 0, 536871, 0},
        {0, 3000, -1, -1},
        {1, 3000, -1, -1},
        {90000, 3000, 47722, 143166000},
        {48000, 960, 89478, 89478 * 960},
        {2, 1, static_cast<std::int32_t>(0x80000000u), static_cast<std::int32_t>(0x80000000u)},
    };
    for (const auto& c : cases) {
        CompressedMedia m(true, PayloadClass::H264, 96, c.clockRate, 0);
        m.SetTicksPerFrame(c.ticksPerFrame);
        EXPECT_EQ(m.ntp_per_tick, c.perTick) << c.clockRate;
        EXPECT_EQ(m.ntp_per_frame, c.perFrame) << c.clockRate;
        EXPECT_EQ(m.recalculate(), c.perTick);
    }
    // Starting with no clock and setting one later must bring the tick value up to date without a
    // call to recalculate.
    CompressedMedia m(true, PayloadClass::PCMU, 0, 0, 0);
    m.SetClockRate(8000);
    EXPECT_EQ(m.ntp_per_tick, 536871);
    EXPECT_EQ(m.GetFrameSize(), 0u);
}

// The encoding name depends on the current clock rate for G7221: 32000 gives the "C" form and
// 16000 the plain one, even after construction. SIREN keeps its name at 32000. The options pointer
// is shared with the codec record, not cloned.
TEST(CompressedMedia, FromCodecRecord) {
    Codec codec;
    codec.payload_class = PayloadClass::G7221;
    codec.clock_rate = 32000;
    codec.bitrate = 48000;
    codec.payload_type = 115;
    codec.options = std::make_shared<G7221Option>(G7221_ENDIAN_NATIVE);
    CompressedMedia m(false, codec);
    EXPECT_EQ(m.payload_type, 115u);
    EXPECT_EQ(m.bitrate, 48000u);
    EXPECT_FALSE(m.for_rtp);
    EXPECT_EQ(m.options, codec.options);
    EXPECT_EQ(m.ticks_per_frame, 0u);
    EXPECT_EQ(m.get_encoding_friendly_name(), "G.722.1C");
    m.SetClockRate(16000);
    EXPECT_EQ(m.get_encoding_friendly_name(), "G.722.1");
    EXPECT_EQ(CompressedMedia(true, PayloadClass::SIREN, 0, 32000, 0).get_encoding_friendly_name(),
              "Siren7");
}

TEST(Media, TextForms) {
    VideoMedia rgb(VideoMedia::SCREEN);
    rgb.width = 1920;
    rgb.height = 1080;
    rgb.color_kind = VideoMedia::COLOR_RGB;
    rgb.pixel_format = VideoMedia::RGB32;
    // For RGB the printed pitch comes from y_offset, here 1920 pixels of 4 bytes, while y_pitch is
    // left alone.
    rgb.y_offset = 7680;
    VideoMedia odd = Yv12(4, 2);
    // A colour kind that is neither YUV nor RGB prints an empty format, which leaves two spaces in
    // "4x2  video".
    odd.color_kind = 7;
    TextMedia text(TextMedia::T140);
    text.clock_rate = 1000;
    struct {
        std::unique_ptr<Media> media;
        const char* text;
    } cases[] = {
        {std::make_unique<AudioMedia>(1, 16000, 320, AudioMedia::PCM_S16LE),
         "1 channel 16-bit little endian 16000Hz audio"},
        {std::make_unique<AudioMedia>(2, 48000, 960, AudioMedia::FLOAT32),
         "2 channel 32-bit floating point 48000Hz audio"},
        {std::make_unique<AudioMedia>(1, 8000, 160, static_cast<AudioMedia::Format>(9)),
         "1 channel ??? 8000Hz audio"},
        {std::make_unique<VideoMedia>(Yv12(640, 480)),
         "640x480 YV12/IYUV y_pitch:640 u_pitch:320 v_pitch:320 video"},
        {std::make_unique<VideoMedia>(rgb), "1920x1080 RGB32 pitch:7680 video"},
        {std::make_unique<VideoMedia>(), "0x0 unknown video"},
        {std::make_unique<VideoMedia>(odd), "4x2  video"},
        {std::make_unique<CompressedMedia>(true, PayloadClass::H264, 96, 90000, 0),
         "H264/90000 on ptype 96"},
        {std::make_unique<CompressedMedia>(true, PayloadClass::OPUS, 111, 48000, 0),
         "opus/48000 on ptype 111"},
        {std::make_unique<CompressedMedia>(true, static_cast<PayloadClass>(11), 255, 0, 0),
         "N/A/0 on ptype 255"},
        {std::make_unique<FECCMedia>(), "0Hz FECC"},
        {std::make_unique<TextMedia>(text), "1000Hz text"},
    };
    // Each row is also cloned through the base pointer. The clone belongs to the caller and must
    // keep the derived type, or its text and media type would differ.
    for (const auto& c : cases) {
        EXPECT_EQ(Text(*c.media), c.text);
        std::unique_ptr<Media> copy(c.media->Clone());
        EXPECT_EQ(Text(*copy), c.text);
        EXPECT_TRUE(copy->equals(*c.media)) << c.text;
        EXPECT_EQ(copy->GetMediaType(), c.media->GetMediaType());
    }
}

// Audio size is samples times channels times bytes per sample: 960 * 2 * 4 is 7680 and 320 * 1 * 2
// is 640. Video reports its size field, and text has no fixed frame size.
TEST(Media, FrameSizes) {
    EXPECT_EQ(AudioMedia(2, 48000, 960, AudioMedia::FLOAT32).GetFrameSize(), 7680u);
    EXPECT_EQ(AudioMedia(1, 16000, 320, AudioMedia::PCM_S16LE).GetFrameSize(), 640u);
    EXPECT_EQ(Yv12(640, 480).GetFrameSize(), 460800u);
    EXPECT_EQ(TextMedia(TextMedia::T140).GetFrameSize(), 0u);
    VideoMedia v(VideoMedia::DECODED);
    EXPECT_EQ(v.clock_rate, 90000u);
    // 90000 / 3003 is about 29.97 frames per second.
    EXPECT_EQ(v.ticks_per_frame, 3003u);
}

// Fixes which fields take part in equals and which are ignored. A field added to a descriptor
// needs a decision here, because two descriptors that compare equal may still differ in the
// ignored fields.
TEST(Media, Equality) {
    VideoMedia a = Yv12(640, 480);
    VideoMedia b = Yv12(640, 480);
    // Where the pictures come from is not part of the comparison.
    b.source_type = VideoMedia::STORED;
    EXPECT_TRUE(a.equals(b));

    VideoMedia rgb1(VideoMedia::SCREEN), rgb2(VideoMedia::SCREEN);
    for (VideoMedia* v : {&rgb1, &rgb2}) {
        v->width = 800;
        v->height = 600;
        v->size = 800 * 600 * 4;
        v->color_kind = VideoMedia::COLOR_RGB;
        v->y_offset = 3200;
    }
    // The RGB pixel format is not compared by itself; the two differ as soon as the row length in
    // y_offset does, 3200 against 2400.
    rgb1.pixel_format = VideoMedia::RGB32;
    rgb2.pixel_format = VideoMedia::RGB24;
    rgb2.y_pitch = 99;  // not read for RGB
    EXPECT_TRUE(rgb1.equals(rgb2));
    rgb2.y_offset = 2400;
    EXPECT_FALSE(rgb1.equals(rgb2));

    // U and V positions count only for YV12.
    VideoMedia yuy2a = Yv12(320, 240), yuy2b = Yv12(320, 240);
    yuy2a.pixel_format = yuy2b.pixel_format = VideoMedia::YUY2;
    yuy2b.u_pitch = 1;
    EXPECT_TRUE(yuy2a.equals(yuy2b));
    VideoMedia c = Yv12(320, 240);
    c.v_offset += 16;
    EXPECT_FALSE(c.equals(Yv12(320, 240)));
    VideoMedia d = Yv12(320, 240);
    d.clock_rate = 1000;
    EXPECT_FALSE(d.equals(Yv12(320, 240)));
    d.clock_rate = 90000;
    d.ticks_per_frame = 1500;
    EXPECT_FALSE(d.equals(Yv12(320, 240)));

    // Clock rate and ticks match the defaults of decoded video, so the descriptor's type is what
    // has to tell the two apart. Both directions are tried, as each class has its own comparison.
    AudioMedia audio(1, 90000, 3003, AudioMedia::PCM_S16LE);
    EXPECT_FALSE(a.equals(audio));
    EXPECT_FALSE(audio.equals(a));
    EXPECT_FALSE(audio.equals(AudioMedia(2, 90000, 3003, AudioMedia::PCM_S16LE)));
    EXPECT_FALSE(audio.equals(AudioMedia(1, 90000, 3003, AudioMedia::FLOAT32)));

    CompressedMedia h264(true, PayloadClass::H264, 96, 90000, 0);
    CompressedMedia other = h264;
    other.options = std::make_shared<OpusOption>(3);  // options are not compared
    EXPECT_TRUE(h264.equals(other));
    // Lambdas without captures convert to plain function pointers. Each one alters a single
    // property of a fresh copy, so a failure points to that property.
    for (auto change : std::vector<void (*)(CompressedMedia&)>{
             [](CompressedMedia& m) { m.payload_type = 97; },
             [](CompressedMedia& m) { m.for_rtp = false; },
             [](CompressedMedia& m) { m.bitrate = 1; },
             [](CompressedMedia& m) { m.payload_class = PayloadClass::H264_SVC; },
             [](CompressedMedia& m) { m.SetTicksPerFrame(3000); },
         }) {
        CompressedMedia changed = h264;
        change(changed);
        EXPECT_FALSE(h264.equals(changed));
    }
    EXPECT_FALSE(FECCMedia().equals(TextMedia(TextMedia::T140)));
    EXPECT_TRUE(FECCMedia().equals(FECCMedia()));
    EXPECT_FALSE(TextMedia(TextMedia::T140).equals(TextMedia(static_cast<TextMedia::Format>(2))));
}

// Values outside an enumeration must still give a string, and its spelling differs between the
// functions: "<undefined>", "Unknown" and "unknown".
TEST(VideoMedia, NameFunctions) {
    EXPECT_STREQ(VideoMedia::NameofSourceType(VideoMedia::SCREEN), "SCREEN");
    EXPECT_STREQ(VideoMedia::NameofSourceType(static_cast<VideoMedia::SourceType>(5)),
                 "<undefined>");
    EXPECT_STREQ(VideoMedia::ToString(VideoMedia::H264MJPG), "H264MJPG");
    EXPECT_STREQ(VideoMedia::ToString(static_cast<VideoMedia::YUVFormat>(0)), "Unknown");
    EXPECT_STREQ(VideoMedia::ToString(static_cast<VideoMedia::RGBFormat>(4)), "unknown");
    EXPECT_STREQ(VideoMedia::ToString(VideoMedia::RGB16), "RGB16");
    struct {
        int format;
        unsigned bits;
    } const bpp[] = {{0, 0}, {1, 16}, {2, 24}, {3, 32}, {4, 0}, {-1, 0}};
    for (const auto& c : bpp) {
        EXPECT_EQ(VideoMedia::bitsPerPixel(static_cast<VideoMedia::RGBFormat>(c.format)), c.bits);
    }
    // Bits are rounded up to whole bytes, so 12 bits need 2 bytes. A depth with no matching
    // format, such as 8, gives format 0.
    EXPECT_EQ(VideoMedia::bytesPerPixel(0), 0u);
    EXPECT_EQ(VideoMedia::bytesPerPixel(12), 2u);
    EXPECT_EQ(VideoMedia::bytesPerPixel(24), 3u);
    EXPECT_EQ(VideoMedia::RGBFormatFromBpp(24), VideoMedia::RGB24);
    EXPECT_EQ(VideoMedia::RGBFormatFromBpp(8), 0);
}

// A listener set that records what its listeners saw.
struct Graph : MediaChangeListenerSet, MediaChangeListener {
    // The set holds plain pointers and owns nothing. Graph serves as both the set and a listener
    // in it, so it has to outlive any filter call that may report to it.
    const std::set<MediaChangeListener*>& GetMediaChangeListeners() const override {
        return listeners;
    }
    void OnMediaChanged(const Media& media) override { seen.push_back(media.GetMediaType()); }
    std::set<MediaChangeListener*> listeners;
    std::vector<unsigned> seen;
};

// End of the chain whose results are unusual on purpose: MediaNotSupported and NotPassedOn can be
// told from the filter's own NotConnected, which proves that the sink's answer came back through
// the filter.
class Sink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "Sink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::MediaNotSupported; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block*) override { return Error::NotPassedOn; }
    PutBufferPin& input() { return in_pin; }
};

TEST(MediaChangeFilter, ReportsVideoDescriptorsToTheGraphsListeners) {
    MediaChangeFilter f;
    EXPECT_STREQ(f.GetFilterName(), "MediaChangeEventGenerator");
    // The two pins are cast to different types because the input is driven as an interface, while
    // the output must offer connect.
    auto* in = static_cast<IPutBufferPin*>(f.find_pin(IN_PIN_NAME));
    auto* out = static_cast<PutBufferOutputPin*>(f.find_pin(OUT_PIN_NAME));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);

    Graph graph;
    graph.listeners.insert(&graph);
    VideoMedia video = Yv12(320, 240);
    AudioMedia audio(1, 8000, 160, AudioMedia::PCM_S16LE);
    EXPECT_EQ(in->OnMediaChange(video), Error::NotConnected);  // no graph: only forwards
    EXPECT_TRUE(graph.seen.empty());

    f.SetCodecGraph(&graph);
    // Audio is forwarded but not reported, so the listener's record stays empty although a graph
    // is set.
    EXPECT_EQ(in->OnMediaChange(audio), Error::NotConnected);
    EXPECT_TRUE(graph.seen.empty());
    EXPECT_EQ(in->OnMediaChange(video), Error::NotConnected);
    // One entry, holding the media type number of video. The report was made even though
    // forwarding failed for lack of a connection.
    EXPECT_EQ(graph.seen, std::vector<unsigned>{1});

    Sink sink;
    ASSERT_EQ(out->connect(&sink.input()), Error::Success);
    // The listeners hear of the change although the next filter refuses it, and the refusal is
    // what the caller gets.
    EXPECT_EQ(in->OnMediaChange(video), Error::MediaNotSupported);
    EXPECT_EQ(graph.seen.size(), 2u);
    mem_block b;
    EXPECT_EQ(in->OnFrame(&b), Error::NotPassedOn);
    EXPECT_EQ(in->OnStart(), Error::Success);
}

}  // namespace
}  // namespace zor::medialib
