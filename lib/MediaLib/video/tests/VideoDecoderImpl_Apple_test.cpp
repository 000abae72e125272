/*
 * Checks the platform H.264 decoder against ffmpeg, used as an independent reader of the same
 * streams. Parameter sets used for capability probing are parsed by both sides, and a simulated
 * platform then decides how far up that ladder the probe gets. Decoding tests make short clips,
 * split them into access units, feed these to the decoder and compare pictures byte for byte with
 * ffmpeg's output. Others cover status codes, pictures held back until flush, and recovery from a
 * session that becomes invalid. The simulated platform and the log category are global, so tests
 * put them back when they finish.
 */
#include "zor/medialib/VideoDecoderImpl_Apple.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "RecordingAppender.h"
#include "TestFiles.h"
#include "zor/log/Category.h"
#include "zor/medialib/GenericVideoDecoder.h"
#include "zor/medialib/H264BitStream.h"
#include "zor/platform/H264FormatDescription.h"
#include "zor/platform/H264SessionProperties.h"

namespace zor::medialib {
namespace {

using zor::mediadescription::VideoResolution;

std::string AnnexB(const std::vector<std::string>& units) {
    std::string out;
    for (const auto& u : units) {
        // The length is given because the start code begins with zero bytes; built from the bare
        // literal, the string would be empty.
        out += std::string("\0\0\0\1", 4) + u;
    }
    return out;
}

// Size from ffmpeg's trace of the SPS fields (pic size in macroblocks, frame
// mbs, cropping in chroma units of 4:2:0).
VideoResolution OracleSize(const std::string& trace) {
    // Finds a line such as "name   bits = value" and returns the decimal value. A field missing
    // from the trace gives 0, which is right for the crop offsets, as they are written only when
    // cropping is on.
    auto field = [&trace](const char* name) -> long {
        std::regex re(std::string(name) + R"(\s+[01]+ = (\d+))");
        std::smatch m;
        return std::regex_search(trace, m, re) ? std::stol(m[1]) : 0;
    };
    // When this is 0 the height is counted in units of 32 rows instead of 16, so both the height
    // and the vertical crop double through the factor (2 - mbs_only).
    long mbs_only = field("frame_mbs_only_flag");
    long w = (field("pic_width_in_mbs_minus1") + 1) * 16;
    long h = (field("pic_height_in_map_units_minus1") + 1) * 16 * (2 - mbs_only);
    // Worked for 1920x1080: 119 gives (119 + 1) * 16 = 1920 columns, and 67 gives 68 * 16 = 1088
    // rows. A bottom crop of 4 chroma rows removes 2 * 1 * 4 = 8, leaving 1080.
    w -= 2 * (field("frame_crop_left_offset") + field("frame_crop_right_offset"));
    h -= 2 * (2 - mbs_only) * (field("frame_crop_top_offset") + field("frame_crop_bottom_offset"));
    return VideoResolution(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
}

TEST(VideoDecoderImplApple, ProbePairsParseToTheirSizesAsFfmpegReadsThem) {
    zor::test::TempDir dir;
    std::ostringstream table;
    table << "row | stated    | ffmpeg    | ours\n";
    int row = 1;
    const auto& pairs = VideoDecoderImpl_Apple::probe_pairs();
    ASSERT_EQ(pairs.size(), 7u);
    // The list runs from smallest to largest; its two ends are the limits that the AllRows case
    // below expects from the probe.
    EXPECT_EQ(pairs.front().size, VideoResolution(512, 288));
    EXPECT_EQ(pairs.back().size, VideoResolution(4096, 2160));
    // The probe's own pairs, so a mistyped byte there is caught.
    for (const auto& p : pairs) {
        const std::string& sps = p.sps;
        const std::string& pps = p.pps;
        std::string file = dir.Write("pair" + std::to_string(row) + ".h264", AnnexB({sps, pps}));
        // The bitstream filter prints each header field while the stream is only copied. The trace
        // is log output on stderr, hence the redirection into the captured text.
        auto trace = zor::test::RunTool("ffmpeg -hide_banner -nostdin -f h264 -i " +
                                        zor::test::ShellQuote(file) +
                                        " -c copy -bsf:v trace_headers -f null - 2>&1");
        // ffmpeg stops at the missing picture size, after tracing the headers.
        ASSERT_NE(trace.output.find("pic_width_in_mbs_minus1"), std::string::npos) << trace.output;
        VideoResolution oracle = OracleSize(trace.output);
        std::shared_ptr<const zor::platform::H264FormatDescription> format;
        ASSERT_EQ(zor::platform::H264FormatDescription::CreateFromH264ParameterSets({sps, pps}, 4,
                                                                                    format),
                  0);
        VideoResolution ours(format->width(), format->height());
        table << row << "   | " << p.size << " | " << oracle << " | " << ours << "\n";
        // Three sources have to agree: the size stated beside the pair, ffmpeg's reading and our
        // own parser. Checking each against the stated size shows which one is off.
        EXPECT_EQ(oracle, p.size) << "row " << row;
        EXPECT_EQ(ours, p.size) << "row " << row;
        ++row;
    }
    std::cout << table.str();
}

// One simulated platform and the record expected from it. The return value and the sizes are
// separate expectations, because a platform can answer true and still state no sizes.
struct CapsCase {
    const char* name;
    std::uint32_t max_w, max_h;
    bool hardware;
    bool result;
    VideoResolution min, max;
    std::uint8_t flags;
};

class VideoDecoderImplAppleCaps : public ::testing::TestWithParam<CapsCase> {
protected:
    // The simulated platform is global and must go away after each case, also when an assertion
    // ends the body early; nullopt removes it.
    ~VideoDecoderImplAppleCaps() override {
        zor::platform::SetH264PlatformForTesting(std::nullopt);
    }
};

TEST_P(VideoDecoderImplAppleCaps, ProbesTheLadder) {
    const CapsCase& c = GetParam();
    zor::platform::H264Platform p;
    p.decoder_max_width = c.max_w;
    p.decoder_max_height = c.max_h;
    p.decoder_hardware = c.hardware;
    zor::platform::SetH264PlatformForTesting(p);
    VideoDecoder::capabilities_t caps;
    // Filled in beforehand to show that the probe adds its limits to the caller's record and
    // leaves other fields and flag bits alone.
    caps.max_fs = 77;
    caps.flags = VideoDecoder::has_max_fs;
    EXPECT_EQ(VideoDecoderImpl_Apple::get_capabilities(h264, caps), c.result);
    EXPECT_EQ(caps.min_resolution, c.min);
    EXPECT_EQ(caps.max_resolution, c.max);
    EXPECT_EQ(caps.flags, c.flags);
    EXPECT_EQ(caps.max_fs, 77u);
}

// Includes has_max_fs because the test sets that bit before the call and it has to survive.
constexpr std::uint8_t kBoth =
    VideoDecoder::has_min_resolution | VideoDecoder::has_max_resolution | VideoDecoder::has_max_fs;

// UpTo1080p stops at the largest pair that fits, 1920x1080. No720p has room for the 512x288 pair,
// yet it gets no sizes while the answer stays true. NoHardware has the same limits as AllRows and
// differs only in the hardware switch, which alone turns the answer to false.
INSTANTIATE_TEST_SUITE_P(
    Platforms, VideoDecoderImplAppleCaps,
    ::testing::Values(
        CapsCase{"AllRows", 8192, 4320, true, true, {512, 288}, {4096, 2160}, kBoth},
        CapsCase{"UpTo1080p", 1920, 1080, true, true, {512, 288}, {1920, 1080}, kBoth},
        CapsCase{"No720p", 640, 360, true, false, {}, {}, VideoDecoder::has_max_fs},
        CapsCase{"NoHardware", 8192, 4320, false, false, {}, {}, VideoDecoder::has_max_fs}),
    [](const auto& info) { return std::string(info.param.name); });

// A format other than h264 is refused with the record unchanged, so the flags keep their initial
// 0.
TEST(VideoDecoderImplApple, OtherFormatIsNotProbed) {
    VideoDecoder::capabilities_t caps;
    EXPECT_FALSE(
        VideoDecoderImpl_Apple::get_capabilities(static_cast<compressed_video_format_t>(2), caps));
    EXPECT_EQ(caps.flags, 0);
}

// Walks one decoder through its states in order, and each step depends on the one before. The
// status is that of the latest operation and is replaced by the next.
TEST(VideoDecoderImplApple, LifecycleStatuses) {
    VideoDecoderImpl_Apple d;
    compressed_video_t in;
    uncompressed_video_t out;
    d.close();  // never started: nothing
    EXPECT_FALSE(d.decode(in, out));
    EXPECT_EQ(d.status(), -12902);
    VideoDecoder::open_arg_t bad;
    bad.format = static_cast<compressed_video_format_t>(2);
    EXPECT_FALSE(d.open(bad));
    EXPECT_EQ(d.status(), -12900);
    // Opening works after a failed open and again on an already open decoder, and success clears
    // the earlier error to 0.
    EXPECT_TRUE(d.open({}));
    EXPECT_TRUE(d.open({}));
    EXPECT_EQ(d.status(), 0);
    EXPECT_FALSE(d.decode(in, out));  // no NAL units: no block buffer
    in.format = static_cast<compressed_video_format_t>(3);
    // The low five bits of 0x65 are 5, an IDR slice, so this unit would need a session.
    in.nal_units = {std::string("\x65\x88", 2)};
    // The format is checked on every access unit too, not just when the decoder is opened.
    EXPECT_FALSE(d.decode(in, out));
    EXPECT_EQ(d.status(), -12910);
    in.format = h264;
    EXPECT_FALSE(d.decode(in, out));  // a slice before any SPS and PPS
    EXPECT_EQ(d.status(), -12902);
    EXPECT_FALSE(d.flush(out));
}

// Access units of an Annex B stream: each ends with its one slice.
std::vector<compressed_video_t> AccessUnits(const std::string& stream) {
    // Parameter sets and other units gather in au until a slice arrives, which closes the unit.
    // This holds only for streams with one slice per picture; with more, each slice would become
    // its own access unit. Units after the last slice are dropped.
    std::vector<compressed_video_t> units;
    compressed_video_t au;
    const auto* cursor = reinterpret_cast<const std::uint8_t*>(stream.data());
    const auto* end = cursor + stream.size();
    byte_string nal;
    while (H264::split_annexb(cursor, end, nal)) {
        if (nal.empty()) {
            continue;
        }
        au.nal_units.emplace_back(nal.begin(), nal.end());
        // The NAL type is in the low five bits: 0x41 gives 1, a non-IDR slice, and 0x65 gives 5,
        // an IDR slice.
        int type = nal[0] & 0x1F;
        if (type == 1 || type == 5) {
            // The size is read before the push, so it is this unit's own index: 0, 500000000,
            // 1000000000 and so on.
            au.timestamp = static_cast<std::int64_t>(units.size()) * 500000000;
            units.push_back(std::move(au));
            // A moved-from unit has unspecified contents; assigning a fresh one gives the next
            // picture a clean start.
            au = {};
        }
    }
    return units;
}

struct Clip {
    std::string stream;
    std::string yuv;  // ffmpeg's own decode, planar 4:2:0
};

Clip MakeClip(const zor::test::TempDir& dir, const char* name, int w, int h, int frames,
              const char* extra) {
    std::string h264 = dir.Path(std::string(name) + ".h264");
    std::string yuv = dir.Path(std::string(name) + ".yuv");
    std::ostringstream cmd;
    // The first command encodes a test pattern and the second decodes that result to raw planes,
    // so both files come from one stream. A group length of 5 puts IDR pictures at frames 0 and 5.
    // The extra options come after -bf 0 and can therefore override it.
    cmd << "ffmpeg -hide_banner -nostdin -loglevel error -f lavfi -i testsrc2=s=" << w << "x" << h
        << ":r=30 -frames:v " << frames << " -c:v libx264 -preset veryfast -bf 0 -g 5 " << extra
        << " -f h264 " << zor::test::ShellQuote(h264) << " && ffmpeg -hide_banner -nostdin "
        << "-loglevel error -f h264 -i " << zor::test::ShellQuote(h264)
        << " -f rawvideo -pix_fmt yuv420p " << zor::test::ShellQuote(yuv);
    auto r = zor::test::RunTool(cmd.str());
    EXPECT_EQ(r.status, 0) << r.output;
    return {zor::test::ReadWholeFile(h264), zor::test::ReadWholeFile(yuv)};
}

// Compares a picture with frame k of a planar 4:2:0 file.
void ExpectPicture(const uncompressed_video_t& out, const std::string& yuv, int k, int w, int h) {
    // The assertions here end only this helper; the calling test is marked failed but goes on to
    // its next statement.
    ASSERT_EQ(out.format, i420);
    ASSERT_EQ(out.width, static_cast<std::uint32_t>(w));
    ASSERT_EQ(out.height, static_cast<std::uint32_t>(h));
    // Luma plus two quarter-size chroma planes: 320 * 180 * 3 / 2 = 86400 bytes, so frame k starts
    // at k * 86400.
    std::size_t frame = static_cast<std::size_t>(w) * h * 3 / 2;
    ASSERT_GE(yuv.size(), frame * (k + 1));
    const char* base = yuv.data() + frame * k;
    for (int r = 0; r < h; ++r) {
        // Row by row, because the decoder's rows may be padded up to a stride while the file has
        // none.
        ASSERT_EQ(std::memcmp(out.y + r * out.y_stride, base + r * w, w), 0) << "luma row " << r;
    }
    // For 320x180 the Cb plane starts 57600 bytes into the frame and Cr another 160 * 90 = 14400
    // bytes later.
    const char* u = base + w * h;
    const char* v = u + (w / 2) * (h / 2);
    for (int r = 0; r < h / 2; ++r) {
        ASSERT_EQ(std::memcmp(out.u + r * out.u_stride, u + r * (w / 2), w / 2), 0)
            << "Cb row " << r;
        ASSERT_EQ(std::memcmp(out.v + r * out.v_stride, v + r * (w / 2), w / 2), 0)
            << "Cr row " << r;
    }
}

TEST(VideoDecoderImplApple, DecodesLikeFfmpegThroughASizeChange) {
    zor::test::TempDir dir;
    Clip big = MakeClip(dir, "big", 320, 180, 6, "");
    // Access unit delimiters go in too: logged, kept in the sample, decoded.
    Clip small = MakeClip(dir, "small", 160, 90, 4, "-bsf:v h264_metadata=aud=insert");
    GenericVideoDecoder<VideoDecoderImpl_Apple> d;
    ASSERT_TRUE(d.open({}));
    auto recorder = std::make_unique<zor::log::test::RecordingAppender>();
    // The category takes ownership of the appender below; this pointer stays usable until the
    // appenders are removed at the end.
    auto* rec = recorder.get();
    auto& category = zor::log::Category::GetInstance("medialib.VideoDecoder_Apple");
    category.SetPriority(zor::log::Priority::Trace);
    category.AddAppender(std::move(recorder));
    auto units = AccessUnits(big.stream);
    ASSERT_EQ(units.size(), 6u);
    for (std::size_t k = 0; k < units.size(); ++k) {
        uncompressed_video_t out;
        ASSERT_TRUE(d.decode(units[k], out)) << k;
        EXPECT_EQ(out.timestamp, static_cast<std::int64_t>(k) * 500000000);
        ExpectPicture(out, big.yuv, static_cast<int>(k), 320, 180);
        EXPECT_EQ(out.u_stride, out.v_stride);
    }
    // Goes into the same decoder without reopening it, so the new parameter sets in the stream
    // have to bring about the change of size.
    auto small_units = AccessUnits(small.stream);
    ASSERT_EQ(small_units.size(), 4u);
    for (std::size_t k = 0; k < small_units.size(); ++k) {
        uncompressed_video_t out;
        ASSERT_TRUE(d.decode(small_units[k], out)) << k;
        ExpectPicture(out, small.yuv, static_cast<int>(k), 160, 90);
        // Chroma rows of 80 pairs are padded to 192 bytes: stride 96.
        EXPECT_EQ(out.u_stride, 96);
    }
    uncompressed_video_t out;
    EXPECT_FALSE(d.flush(out));  // nothing held back
    auto messages = rec->Messages();
    auto count = [&messages](const std::string& text) {
        return std::count_if(messages.begin(), messages.end(), [&text](const std::string& m) {
            return m.find(text) != std::string::npos;
        });
    };
    // One rebuild for the switch from 320x180 to 160x90, and one first start further down. A
    // higher count would mean sessions are being recreated within a clip.
    EXPECT_EQ(count("processNalUnit: reinitializing session for new format"), 1);
    // Type 9 is the access unit delimiter, inserted once for each of the 4 small pictures.
    EXPECT_EQ(count("processNalUnit: Unknown NALU type: 9."), 4);
    EXPECT_EQ(count("processNalUnit: initializing new session"), 1);
    // The category outlives the test, so the recorder and the Trace priority must not stay behind
    // for others.
    category.remove_all_appenders();
    category.set_default_priority();
}

TEST(VideoDecoderImplApple, HeldBackPicturesComeOutOfFlush) {
    zor::test::TempDir dir;
    // B-frames: the decoder holds pictures back until later units arrive.
    Clip clip = MakeClip(dir, "reordered", 320, 180, 8, "-bf 2 -x264-params b-pyramid=none");
    GenericVideoDecoder<VideoDecoderImpl_Apple> d;
    ASSERT_TRUE(d.open({}));
    int pictures = 0;
    for (auto& au : AccessUnits(clip.stream)) {
        uncompressed_video_t out;
        if (d.decode(au, out)) {
            ++pictures;
        }
    }
    // With reordering, some decode calls return false without being failures: the picture is
    // waiting for its place in output order.
    EXPECT_LT(pictures, 8);
    uncompressed_video_t out;
    // Each call hands out one held picture, and false means none is left. Together with the
    // earlier ones they must make up all 8, so none is lost or doubled.
    while (d.flush(out)) {
        ++pictures;
        EXPECT_EQ(out.width, 320u);
    }
    EXPECT_EQ(pictures, 8);
}

}  // namespace
}  // namespace zor::medialib

namespace zor::medialib {
namespace {

TEST(VideoDecoderImplApple, AnInvalidSessionIsRebuiltByTheNextSlice) {
    zor::test::TempDir dir;
    Clip clip = MakeClip(dir, "clip", 320, 180, 6, "");
    zor::platform::H264Platform p;
    // Counted from 1: units 0 to 2 decode, and the fourth call, for unit 3, finds the session
    // invalid.
    p.decoder_invalid_at_call = 4;
    zor::platform::SetH264PlatformForTesting(p);
    GenericVideoDecoder<VideoDecoderImpl_Apple> d;
    ASSERT_TRUE(d.open({}));
    auto units = AccessUnits(clip.stream);
    ASSERT_EQ(units.size(), 6u);
    uncompressed_video_t out;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(d.decode(units[k], out)) << k;
    }
    EXPECT_FALSE(d.decode(units[3], out));
    EXPECT_EQ(d.implementation().status(), -12903);
    // The result is ignored on purpose, as the picture before it never reached the new session and
    // the output is not predictable.
    d.decode(units[4], out);               // a new session; the picture lacks its reference
    ASSERT_TRUE(d.decode(units[5], out));  // the IDR picture decodes as ffmpeg's
    // Frame 5 starts a new group and needs no earlier picture, so an exact match is possible
    // again.
    ExpectPicture(out, clip.yuv, 5, 320, 180);
    zor::platform::SetH264PlatformForTesting(std::nullopt);
}

}  // namespace
}  // namespace zor::medialib
