/*
 * Sends pictures through the kit's H.264 encoder and decoder, with RTP packetizing and its reverse
 * in between as on a real call. Quality is measured against the originals, and the same stream
 * also goes through libavcodec, so an encoder and decoder that merely share a mistake would not
 * pass. Smaller tests cover units that exist only for transport, refused formats and use without
 * the kit. The kit has to be loaded before a coder is opened, which the fixture does around each
 * test except the one for the unloaded state.
 */
#include "zor/medialib/VideoDecoderImpl_Beamr4.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

#include "KitCodecTestSupport.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/GenericVideoDecoder.h"
#include "zor/medialib/GenericVideoEncoder.h"
#include "zor/medialib/VideoEncoderImpl_Beamr4.h"

namespace zor::medialib {
namespace {

using kit_test::KitPicture;

// libavcodec's H.264 decoder as the oracle of the kit encoder's stream: the
// pictures of Annex B access units (one packet each), in output order.
std::vector<std::vector<std::uint8_t>> avcodec_luma_planes(
    const std::vector<std::vector<std::uint8_t>>& units, int width, int height) {
    std::vector<std::vector<std::uint8_t>> planes;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // If the decoder does not open, the list stays empty and the caller's check on the number of
    // planes fails.
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        // A packet may yield no frame or several, so frames are read until the decoder has none
        // ready. Frames of another size are left out, which also shows up as a wrong count.
        auto drain = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                if (frame->width == width && frame->height == height) {
                    std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height);
                    for (int r = 0; r < height; ++r) {
                        // libavcodec's rows may be longer than the picture, so each row is copied
                        // on its own into a tightly packed plane.
                        std::memcpy(&y[static_cast<std::size_t>(r) * width],
                                    frame->data[0] + r * frame->linesize[0],
                                    static_cast<std::size_t>(width));
                    }
                    planes.push_back(std::move(y));
                }
                av_frame_unref(frame);
            }
        };
        for (const auto& unit : units) {
            std::vector<std::uint8_t> copy(unit);
            // libavcodec may read past the end of its input and requires this zeroed padding. The
            // packet size below leaves it out, so it is not taken as stream data.
            copy.resize(copy.size() + AV_INPUT_BUFFER_PADDING_SIZE);
            packet->data = copy.data();
            packet->size = static_cast<int>(unit.size());
            avcodec_send_packet(ctx, packet);
            drain();
        }
        // A null packet signals the end of the stream and makes the decoder release the frames it
        // still holds.
        avcodec_send_packet(ctx, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return planes;
}

class KitDecoder : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // kit.
    void SetUp() override { ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR)); }
    void TearDown() override { Codecs::unload(); }
};

struct RoundTripCase {
    const char* name;
    uncompressed_video_format_t format;
    std::uint32_t max_nal_size;  // 0: single slices, cut into FU-A
    std::uint32_t profile;
};

// Joins the loading and unloading of the kit with the parameters that TEST_P needs.
class KitRoundTrip : public KitDecoder, public ::testing::WithParamInterface<RoundTripCase> {};

// raw 320x180 -> kit encoder -> RFC 6184 payloads -> NAL units -> kit decoder.
TEST_P(KitRoundTrip, DecodesEveryPictureAbove32dB) {
    const RoundTripCase& c = GetParam();
    GenericVideoEncoder<VideoEncoderImpl_Beamr4> encoder;
    VideoEncoder::open_arg_t a;
    a.input_format = c.format;
    a.resolution = {320, 180};
    a.max_level = zor::sip::SdpH264Parameters::LEVEL_3_1;
    // 90000 / 3000 is 30 frames a second, which matches the 33'333'333 ns between the timestamps
    // used below.
    a.frame_rate = {90000, 3000};
    a.bitrate = 1500;
    a.max_nal_size = c.max_nal_size;
    a.profile = c.profile;
    ASSERT_TRUE(encoder.open(a));
    GenericVideoDecoder<VideoDecoderImpl_Beamr4> decoder;
    ASSERT_TRUE(decoder.open({}));
    constexpr int kFrames = 12;
    int decoded = 0;
    std::vector<std::vector<std::uint8_t>> annexb;
    std::vector<KitPicture> originals;
    for (int i = 0; i < kFrames; ++i) {
        KitPicture picture(320, 180, i);
        // Kept for the second comparison, since libavcodec runs only after the whole stream has
        // been collected.
        originals.push_back(picture);
        std::vector<std::uint8_t> interleaved;
        uncompressed_video_t in = picture.view(i * 33'333'333LL);
        if (c.format == nv12) {
            // Half of the luma size: 160 * 90 samples each of Cb and Cr make 320 * 90 = 28800
            // bytes, stored as Cb, Cr, Cb, Cr. The picture only points at this buffer, so it has
            // to live until encode returns.
            interleaved.resize(320 * 90);
            for (std::size_t k = 0; k < picture.u.size(); ++k) {
                interleaved[2 * k] = picture.u[k];
                interleaved[2 * k + 1] = picture.v[k];
            }
            in.format = nv12;
            in.uv = interleaved.data();
            in.stride = 320;
        }
        compressed_video_t au;
        ASSERT_TRUE(encoder.encode({}, in, au)) << i;
        // Without a slice limit a NAL unit can exceed 1200 bytes and must be split. In the case
        // with a limit of 1000, units fit whole, so both routes get used.
        const byte_string_list payloads = kit_test::packetize(au, 1200);
        for (const byte_string& p : payloads) {
            ASSERT_LE(p.size(), 1200u);
        }
        compressed_video_t received;
        received.timestamp = au.timestamp;
        ASSERT_TRUE(kit_test::depacketize(payloads, received)) << i;
        // Transport must be lossless: the rebuilt units equal the encoder's byte for byte and in
        // order. Any quality loss measured below then comes from the codec alone.
        EXPECT_EQ(received.nal_units, au.nal_units) << i;
        annexb.emplace_back();
        for (const std::string& nal : received.nal_units) {
            // libavcodec gets Annex B, so each unit needs a start code, whereas the kit decoder is
            // given the bare units.
            annexb.back().insert(annexb.back().end(), {0, 0, 0, 1});
            annexb.back().insert(annexb.back().end(), nal.begin(), nal.end());
        }
        uncompressed_video_t out;
        // Each access unit must return its picture at once; a delay of even one frame would fail
        // here.
        ASSERT_TRUE(decoder.decode(received, out)) << i;
        ++decoded;
        EXPECT_EQ(out.format, i420);
        ASSERT_EQ(out.width, 320u);
        ASSERT_EQ(out.height, 180u);
        EXPECT_EQ(out.timestamp, i * 33'333'333LL);
        // By the usual formula for 8-bit samples, 32 dB is a mean squared error of about 41.
        EXPECT_GT(kit_test::luma_psnr(picture, out), 32.0) << c.name << " frame " << i;
    }
    EXPECT_EQ(decoded, kFrames);
    // The same stream through libavcodec: every picture, the same quality.
    const auto planes = avcodec_luma_planes(annexb, 320, 180);
    ASSERT_EQ(planes.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        uncompressed_video_t view;
        // The view's pointers are not const, but the comparison only reads. Luma alone is set
        // because only luma is measured.
        view.y = const_cast<std::uint8_t*>(planes[i].data());
        view.y_stride = 320;
        EXPECT_GT(kit_test::luma_psnr(originals[i], view), 32.0) << "libavcodec frame " << i;
    }
}

// The other three cases each change one thing from the I420 case: the input layout, the slice
// limit or the profile. A single failing case therefore points at its own path.
INSTANTIATE_TEST_SUITE_P(Paths, KitRoundTrip,
                         ::testing::Values(RoundTripCase{"I420", i420, 0, 66},
                                           RoundTripCase{"NV12", nv12, 0, 66},
                                           RoundTripCase{"SliceLimit", i420, 1000, 66},
                                           RoundTripCase{"HighProfile", i420, 0, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KitDecoder, NoPictureWithoutASlice) {
    VideoDecoderImpl_Beamr4 decoder;
    ASSERT_TRUE(decoder.open({}));
    compressed_video_t au;  // nothing fed
    uncompressed_video_t out;
    EXPECT_FALSE(decoder.decode(au, out));
    // Transport-only units (PACSI, type 0) never reach the decoder.
    au.nal_units = {std::string("\x7e\x80\x80", 3), std::string("\x00\x01", 2)};
    // 0x7e has 30 in its low five bits and 0x00 has 0. With both skipped nothing is left to
    // decode, which gives the same result as an empty access unit.
    EXPECT_FALSE(decoder.decode(au, out));
    EXPECT_FALSE(decoder.flush(out));
}

TEST_F(KitDecoder, TransportUnitsInsideAnAccessUnitAreSkipped) {
    GenericVideoEncoder<VideoEncoderImpl_Beamr4> encoder;
    VideoEncoder::open_arg_t a;
    a.resolution = {320, 180};
    a.max_level = zor::sip::SdpH264Parameters::LEVEL_3_1;
    a.bitrate = 800;
    ASSERT_TRUE(encoder.open(a));
    KitPicture picture(320, 180, 0);
    compressed_video_t au;
    ASSERT_TRUE(encoder.encode({}, picture.view(7), au));
    // A PACSI (type 30) and a type 0 unit ahead of the slices, as an RTP
    // receiver may leave them.
    au.nal_units.insert(au.nal_units.begin(), std::string("\x7e\x80\x80\x2f\x22", 5));
    // Placed second, so both odd units come before the parameter sets and slices. The explicit
    // length keeps the leading zero byte in the string.
    au.nal_units.insert(au.nal_units.begin() + 1, std::string("\x00\x01\x02", 3));
    VideoDecoderImpl_Beamr4 decoder;
    ASSERT_TRUE(decoder.open({}));
    uncompressed_video_t out;
    ASSERT_TRUE(decoder.decode(au, out));
    EXPECT_EQ(out.timestamp, 7);
    // Checks the pixels and not just success, since a stray unit passed on to the decoder could
    // also spoil the picture.
    EXPECT_GT(kit_test::luma_psnr(picture, out), 32.0);
}

TEST_F(KitDecoder, RefusesOtherFormats) {
    VideoDecoderImpl_Beamr4 decoder;
    VideoDecoder::open_arg_t a;
    a.format = static_cast<compressed_video_format_t>(2);
    EXPECT_FALSE(decoder.open(a));
    VideoDecoder::capabilities_t caps;
    // The static query refuses the same format as open(), so a caller can rule it out without
    // creating a decoder.
    EXPECT_FALSE(VideoDecoderImpl_Beamr4::get_capabilities(a.format, caps));
    ASSERT_TRUE(VideoDecoderImpl_Beamr4::get_capabilities(h264, caps));
    EXPECT_EQ(caps.max_resolution, (zor::mediadescription::VideoResolution{8192, 6144}));
    // An exact comparison: only the two size limits are stated, and the refused query before it
    // left no bits in the same record.
    EXPECT_EQ(caps.flags, VideoDecoder::has_min_resolution | VideoDecoder::has_max_resolution);
}

// Uses no fixture, so nothing loads the kit. Capabilities are still answered, which means a
// positive answer does not promise that open() will succeed.
TEST(KitDecoderUnloaded, RefusesWithoutTheKitButAnswersCapabilities) {
    Codecs::unload();
    VideoDecoderImpl_Beamr4 decoder;
    EXPECT_FALSE(decoder.open({}));
    VideoDecoder::capabilities_t caps;
    EXPECT_TRUE(VideoDecoderImpl_Beamr4::get_capabilities(h264, caps));
}

}  // namespace
}  // namespace zor::medialib
