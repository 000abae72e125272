// The layered UC encoder filter without a kit: input rules, stored settings,
// the stream-layout SEI and how access units are packed and flagged.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CodecTestSinks.h"
#include "zor/medialib/H264UCEncoderFilter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/RFC6190.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;
using zor::medialib::test::CodecChainSink;
using zor::medialib::test::CodecConnect;
using zor::medialib::test::CodecIn;

namespace {

// A picture format the filter accepts; tests spoil one property at a time. 3000 ticks of the 90
// kHz clock stand for 30 pictures a second.
VideoMedia Raw(unsigned w, unsigned h) {
    VideoMedia m(VideoMedia::LIVE);
    m.color_kind = VideoMedia::COLOR_YUV;
    m.pixel_format = VideoMedia::YV12;
    m.width = w;
    m.height = h;
    m.ticks_per_frame = 3000;
    return m;
}

// Builds the type 14 NAL unit that precedes a base-layer slice and carries its layer data. The
// temporal id fills the top three bits of the last byte: id 0 gives 0x07, id 1 gives 0x27.
byte_string Prefix(unsigned tid, bool idr) {
    return {0x6E, static_cast<std::uint8_t>(0x80 | (idr ? 0x40 : 0)), 0x80,
            static_cast<std::uint8_t>((tid << 5) | 0x07)};
}

// The size has to be at least 1, because the header overwrites the first filler byte.
byte_string Nal(std::uint8_t header, std::size_t size) {
    byte_string n(size, 0x33);
    n[0] = header;
    return n;
}

// A connected filter that has its media but is not started. The payload type is set before the
// media change, since the media announced to the sink carries it.
struct UcEnc {
    UcEnc() {
        CodecConnect(filter, sink);
        filter.SetPType(117);
        EXPECT_EQ(CodecIn(filter).OnMediaChange(Raw(640, 360)), Error::Success);
    }
    H264UCEncoderFilter filter;
    CodecChainSink sink;
};

}  // namespace

TEST(H264UCEncoderFilter, InputRulesAndOutputMedia) {
    UcEnc e;
    // This media reached the sink during the fixture's constructor, before any encoder was opened.
    const auto& out = static_cast<const CompressedMedia&>(*e.sink.media);
    EXPECT_EQ(out.payload_class, PayloadClass::H264UC);
    EXPECT_EQ(out.payload_type, 117u);
    EXPECT_EQ(out.clock_rate, 90000u);
    EXPECT_EQ(out.ticks_per_frame, 3000u);
    VideoMedia rgb = Raw(640, 360);
    rgb.color_kind = VideoMedia::COLOR_RGB;
    EXPECT_EQ(CodecIn(e.filter).OnMediaChange(rgb), Error::MediaNotSupported);
    EXPECT_EQ(CodecIn(e.filter).OnMediaChange(Raw(0, 360)), Error::MediaNotSupported);
    EXPECT_EQ(CodecIn(e.filter).OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
}

TEST(H264UCEncoderFilter, WithoutAKitNothingOpens) {
    UcEnc e;
    // The rate is set in bits and kept in whole kilobits, rounded down: 499999 becomes 499. No
    // open encoder is needed for that.
    e.filter.set_bitrate(499999);
    EXPECT_EQ(e.filter.bitrate_kbps(), 499u);
    EXPECT_EQ(e.filter.OpenEncoder(), Error::EncoderOpenFailed);
    EXPECT_EQ(CodecIn(e.filter).OnStart(), Error::EncoderOpenFailed);
    EXPECT_FALSE(e.filter.is_open());
    yuv420_block_buffer picture(16, 16);
    // Without an open encoder a picture is turned away with its own result code, not the one for a
    // failed open.
    EXPECT_EQ(e.filter.EncodeFrame(&picture, true), Error::NotPassedOn);
}

TEST(H264UCEncoderFilter, StreamLayoutOfTwoLayers) {
    byte_string sei;
    H264UCEncoderFilter::build_stream_layout(
        sei, 1280, 720, 1000, 2, H264UCEncoderFilter::LAYER_BITRATE_WEIGHT, {0, 1, 0, 1});
    // Three leading bytes, the third giving the size of the rest: 16 + 8 + 2 bytes ahead of the
    // layers and two entries of 16 make 58.
    ASSERT_EQ(sei.size(), 3u + 58u);
    EXPECT_EQ(sei[2], 58);
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{sei[at]} << 24) | (sei[at + 1] << 16) | (sei[at + 2] << 8) |
               sei[at + 3];
    };
    // Offset 29 is where the first layer entry starts; the second follows 16 bytes later, at 45.
    constexpr std::size_t kFirst = 3 + 16 + 8 + 2;
    EXPECT_EQ(be32(kFirst + 8), 400000u);
    EXPECT_EQ(be32(kFirst + 16 + 8), 200000u);
    EXPECT_EQ(sei[kFirst + 12], 0x10);
    EXPECT_EQ(sei[kFirst + 13], 0x00);
    EXPECT_EQ(sei[kFirst + 16 + 12], 0x21);
    EXPECT_EQ(sei[kFirst + 16 + 13], 0x04);
    EXPECT_EQ((sei[kFirst] << 8) | sei[kFirst + 1], 1280);
    EXPECT_EQ((sei[kFirst + 2] << 8) | sei[kFirst + 3], 720);
}

TEST(H264UCEncoderFilter, BaseLayerPFrameIsOneStapA) {
    UcEnc e;
    const byte_string slice = Nal(0x41, 600);
    // The units go in as if the encoder had produced them, so packing can be tested without a kit.
    ASSERT_EQ(e.filter.HandleNalUnits({Prefix(0, false), slice}, 55), Error::Success);
    ASSERT_EQ(e.sink.blocks.size(), 1u);
    EXPECT_EQ(e.sink.flags[0], MEMBLK_FLAG_MARKER | MEMBLK_FLAG_PRIORITY);
    EXPECT_EQ(e.sink.payload_types[0], 117);
    byte_string_list units;
    ASSERT_TRUE(RFC6184::split_stap_a(e.sink.blocks[0], units));
    ASSERT_EQ(units.size(), 2u);
    // Type 30 is the PACSI unit, which takes the place of the prefix unit: two units went in and
    // two come out, but the prefix itself is not among them.
    EXPECT_EQ(units[0][0] & 0x1F, 30);
    EXPECT_EQ(units[1], slice);
}

TEST(H264UCEncoderFilter, IdrFrameGoesAsPacsiParameterSetsAndFragments) {
    UcEnc e;
    // The 3000-byte IDR slice exceeds this limit and has to be fragmented, while the two small
    // parameter sets share one packet.
    e.filter.max_payload_size = 1380;
    const byte_string sps = Nal(0x67, 12);
    const byte_string pps = Nal(0x68, 4);
    ASSERT_EQ(e.filter.HandleNalUnits({sps, pps, Prefix(0, true), Nal(0x65, 3000)}, 1),
              Error::Success);
    // One PACSI packet, one with the parameter sets and at least two fragments.
    ASSERT_GE(e.sink.blocks.size(), 4u);
    EXPECT_EQ(e.sink.blocks[0][0] & 0x1F, 30);
    std::uint16_t donc = 0;
    byte_string_list seis;
    ASSERT_TRUE(RFC6190::split_pacsi(e.sink.blocks[0], donc, seis));
    EXPECT_EQ(seis.size(), 2u);
    byte_string_list sets;
    ASSERT_TRUE(RFC6184::split_stap_a(e.sink.blocks[1], sets));
    EXPECT_EQ(sets, (byte_string_list{sps, pps}));
    for (std::size_t i = 2; i < e.sink.blocks.size(); ++i) {
        // Type 28 is FU-A; everything after the parameter sets belongs to the fragmented slice.
        EXPECT_EQ(e.sink.blocks[i][0] & 0x1F, 28);
    }
    for (std::size_t i = 0; i < e.sink.flags.size(); ++i) {
        EXPECT_EQ((e.sink.flags[i] & MEMBLK_FLAG_MARKER) != 0, i + 1 == e.sink.flags.size());
    }
    // An enhancement-layer frame is flagged for SSRC + 1; a slice without a
    // prefix NAL unit before it is not sent.
    e.sink.blocks.clear();
    // Both lists are indexed together, so they are emptied together; otherwise index 0 would still
    // describe the IDR frame.
    e.sink.flags.clear();
    ASSERT_EQ(e.filter.HandleNalUnits({Prefix(1, false), Nal(0x01, 200), Nal(0x01, 200)}, 2),
              Error::Success);
    ASSERT_EQ(e.sink.blocks.size(), 1u);
    // The priority flag seen on the base layer is absent here. The single payload also shows that
    // the prefix covers only the slice directly behind it.
    EXPECT_EQ(e.sink.flags[0], MEMBLK_FLAG_MARKER | MEMBLK_FLAG_SECONDARY_STREAM);
}
