// JPEG decoding and encoding against libjpeg-turbo's cjpeg/djpeg and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestFiles.h"
#include "zor/log/Category.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/JPEGDecoder.h"
#include "zor/medialib/JPEGEncoder.h"
#include "zor/medialib/JPEGToYV12Filter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {
namespace {

using zor::net::test::LogCapture;
using zor::test::RunTool;
using zor::test::ShellQuote;
using zor::test::TempDir;

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A colourful picture with smooth areas and sharp edges, as packed R, G, B.
Bytes TestPicture(int w, int h) {
    // The size is widened to size_t before multiplying, so the product is not computed in int.
    // Rows are packed without padding, which is why callers can pass 3 * w as the stride.
    Bytes rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            // Strict bounds and integer division place the box: at 320x180 it covers x 107 to 159
            // and y 46 to 134. Its edges cut through the ramps below and give the codec sharp
            // steps in both luma and chroma.
            const bool box = x > w / 3 && x < w / 2 && y > h / 4 && y < 3 * h / 4;
            // The ramps stay within a byte: at w = 320 the last column gives 255 * 319 / 320 =
            // 254. The sine channel runs from 28 to 228, so no clamp is needed.
            p[0] = static_cast<std::uint8_t>(box ? 230 : 255 * x / w);
            p[1] = static_cast<std::uint8_t>(box ? 40 : 255 * y / h);
            p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + 2 * y) / 9.0));
        }
    }
    return rgb;
}

// Builds a binary PPM in memory: a text header, one newline after the maximum value 255, then the
// raw bytes. The length of rgb is not checked against w * h * 3, so the caller must pass a
// matching buffer.
std::string Ppm(int w, int h, const Bytes& rgb) {
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    s.append(rgb.begin(), rgb.end());
    return s;
}

// The pixel bytes of a binary PGM or PPM as djpeg writes them.
Bytes PnmPixels(const std::string& file, int& w, int& h) {
    int fields = 0;
    // Skips the two-byte magic, P5 or P6, then reads width, height and maximum value as decimal
    // fields. A field without digits makes stoi throw. An empty string, which Djpeg returns when
    // the tool fails, makes substr throw std::out_of_range, so the test still fails.
    std::size_t pos = 2;
    int values[3] = {};
    while (fields < 3) {
        while (pos < file.size() && std::isspace(static_cast<unsigned char>(file[pos]))) {
            ++pos;
        }
        std::size_t end = pos;
        while (end < file.size() && std::isdigit(static_cast<unsigned char>(file[end]))) {
            ++end;
        }
        values[fields++] = std::stoi(file.substr(pos, end - pos));
        pos = end;
    }
    w = values[0];
    h = values[1];
    // Exactly one whitespace byte separates the maximum value from the pixels. Skipping a run of
    // whitespace here would swallow leading pixels whose value happens to be a space or newline
    // code.
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(pos + 1), file.end());
}

// Flat PSNR over n bytes, in dB. The mean square error is sum / n, here folded into the logarithm.
// An error of 4 in each byte gives 10 * log10(65025 / 16), about 36.1 dB, so a limit of 36 allows
// a root mean square error of about 4, a limit of 30 about 8 and one of 28 about 10.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Equal inputs would divide by zero. They report 99 instead, which lies above every limit used
    // in these tests; n = 0 ends here too.
    if (sum == 0) {
        return 99.0;
    }
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// Planes of one I420 picture, without padding.
struct Planes {
    int w = 0;
    int h = 0;
    Bytes y, u, v;

    // Chroma sides round down: 161x91 gives 80x45, or 3600 bytes per plane. The initialiser of v
    // reads u.size(), which works because members are initialised in declaration order and u is
    // declared before v.
    Planes(int width, int height)
        : w(width),
          h(height),
          y(static_cast<std::size_t>(width) * height),
          u(static_cast<std::size_t>(width / 2) * (height / 2)),
          v(u.size()) {}

    // Points the block at this object's own buffers without copying. The Planes object must
    // outlive the block's use and its vectors must not be resized meanwhile. Pitches equal the
    // plane widths, so rows follow each other without gaps.
    void Fill(YUV420Block& b) {
        b.width = static_cast<std::uint32_t>(w);
        b.height = static_cast<std::uint32_t>(h);
        b.y = y.data();
        b.u = u.data();
        b.v = v.data();
        b.y_pitch = static_cast<std::uint32_t>(w);
        b.u_pitch = b.v_pitch = static_cast<std::uint32_t>(w / 2);
    }
};

// Runs the external codecs on files in a directory of its own and hands results back as bytes.
// File names are fixed, so a later call overwrites the files of an earlier one; the returned bytes
// are unaffected. A failing cjpeg throws, while a failing djpeg or ffmpeg gives an empty result
// that the caller has to notice.
class JpegTools {
public:
    // Options go to cjpeg unquoted, so one string can carry several switches. The name picks the
    // .ppm and .jpg files, letting one JpegTools keep several inputs side by side.
    std::string Encode(const std::string& options, int w, int h, const Bytes& rgb,
                       const std::string& name = "in") const {
        const std::string ppm = dir.Write(name + ".ppm", Ppm(w, h, rgb));
        const std::string jpg = dir.Path(name + ".jpg");
        const auto r =
            RunTool("cjpeg " + options + " -outfile " + ShellQuote(jpg) + " " + ShellQuote(ppm));
        if (r.status != 0) {
            throw std::runtime_error("cjpeg failed: " + options);
        }
        return zor::test::ReadWholeFile(jpg);
    }
    // Runs djpeg on JPEG bytes and returns its output file.
    std::string Djpeg(const std::string& options, const Bytes& jpeg) const {
        const std::string in = dir.Write("d.jpg", std::string(jpeg.begin(), jpeg.end()));
        const std::string out = dir.Path("d.pnm");
        const auto r =
            RunTool("djpeg " + options + " -outfile " + ShellQuote(out) + " " + ShellQuote(in));
        if (r.status != 0) {
            return {};
        }
        return zor::test::ReadWholeFile(out);
    }
    // ffmpeg's own decode of a JPEG into full-range 4:2:0 planes.
    Bytes FfmpegI420(const Bytes& jpeg) const {
        const std::string in = dir.Write("f.jpg", std::string(jpeg.begin(), jpeg.end()));
        const std::string out = dir.Path("f.yuv");
        const auto r = RunTool("ffmpeg -v error -y -i " + ShellQuote(in) +
                               " -f rawvideo -pix_fmt yuvj420p " + ShellQuote(out));
        if (r.status != 0) {
            return {};
        }
        return ToBytes(zor::test::ReadWholeFile(out));
    }

    TempDir dir;
};

// --- decoding ---

struct SamplingCase {
    // Argument of cjpeg's -sample switch: luma's horizontal and vertical factors relative to
    // chroma. 2x2 is 4:2:0, 2x1 is 4:2:2, 1x2 is 4:4:0 and 1x1 is 4:4:4.
    const char* sample;
    int width;
    int height;
    // libswscale maps an odd side onto ceil(side / 2) chroma samples, a
    // slightly different grid from ours.
    double chroma_floor;
};

class JpegSamplingDecode : public ::testing::TestWithParam<SamplingCase> {};

// Luma is libjpeg's own output exactly; chroma is 4:2:0 whatever the
// sampling and agrees with ffmpeg's decode converted by libswscale.
TEST_P(JpegSamplingDecode, MatchesDjpegLumaAndFfmpegChroma) {
    const SamplingCase c = GetParam();
    JpegTools tools;
    const Bytes jpeg = ToBytes(tools.Encode(std::string("-quality 95 -sample ") + c.sample, c.width,
                                            c.height, TestPicture(c.width, c.height)));
    JPEGDecoder decoder;
    ASSERT_EQ(decoder.UploadImage(jpeg.data(), static_cast<std::uint32_t>(jpeg.size())),
              Error::Success);
    EXPECT_EQ(decoder.width(), c.width);
    EXPECT_EQ(decoder.height(), c.height);
    Planes planes(c.width, c.height);
    YUV420Block block;
    planes.Fill(block);
    ASSERT_EQ(decoder.DecodeToYV12(&block), Error::Success);

    int gw = 0;
    int gh = 0;
    // With -grayscale djpeg writes only the decoded Y component as a PGM, one byte per pixel. No
    // colour conversion takes part, so the comparison below can demand equality rather than a
    // PSNR.
    const Bytes gray = PnmPixels(tools.Djpeg("-grayscale", jpeg), gw, gh);
    ASSERT_EQ(gw, c.width);
    ASSERT_EQ(gh, c.height);
    EXPECT_EQ(planes.y, gray);

    const Bytes ff = tools.FfmpegI420(jpeg);
    const std::size_t ySize = planes.y.size();
    // ffmpeg rounds odd chroma sizes up.
    const int fcw = (c.width + 1) / 2;
    const int fch = (c.height + 1) / 2;
    // For 161x91 ffmpeg's chroma planes are 81x46, so the file holds 14651 + 2 * 3726 = 22103
    // bytes. This check also catches the empty result of a failed ffmpeg run before the loop below
    // takes pointers into it.
    ASSERT_EQ(ff.size(), ySize + 2 * static_cast<std::size_t>(fcw) * fch);
    Bytes ffU;
    Bytes ffV;
    // Crops ffmpeg's chroma to the rounded-down size: at 161x91 it takes 80 of 81 samples from 45
    // of 46 rows. The source step remains fcw; stepping by the cropped width would skew each
    // following row.
    for (int r = 0; r < c.height / 2; ++r) {
        const std::uint8_t* u = ff.data() + ySize + static_cast<std::size_t>(r) * fcw;
        // The V plane starts one whole uncropped U plane after U, so the offset uses fcw * fch and
        // not the cropped size.
        const std::uint8_t* v = u + static_cast<std::size_t>(fcw) * fch;
        ffU.insert(ffU.end(), u, u + c.width / 2);
        ffV.insert(ffV.end(), v, v + c.width / 2);
    }
    EXPECT_GT(Psnr(planes.u.data(), ffU.data(), ffU.size()), c.chroma_floor);
    EXPECT_GT(Psnr(planes.v.data(), ffV.data(), ffV.size()), c.chroma_floor);

    // The contiguous form gives the same picture.
    Bytes contiguous(ySize + planes.u.size() * 2);
    mem_block out;
    out.data = contiguous.data();
    out.length = static_cast<std::uint32_t>(contiguous.size());
    ASSERT_EQ(decoder.UploadImage(jpeg.data(), static_cast<std::uint32_t>(jpeg.size())),
              Error::Success);
    ASSERT_EQ(decoder.DecodeToYV12(&out), Error::Success);
    // The single buffer is expected to hold luma, then the u plane, then the v plane, with no
    // gaps. At 161x91 that is 14651 + 3600 + 3600 = 21851 bytes, and it must equal the separately
    // decoded planes byte for byte.
    Bytes expected = planes.y;
    expected.insert(expected.end(), planes.u.begin(), planes.u.end());
    expected.insert(expected.end(), planes.v.begin(), planes.v.end());
    EXPECT_EQ(contiguous, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Samplings, JpegSamplingDecode,
    ::testing::Values(SamplingCase{"2x2", 320, 180, 36.0}, SamplingCase{"2x1", 320, 180, 36.0},
                      SamplingCase{"1x2", 320, 180, 36.0}, SamplingCase{"1x1", 320, 180, 36.0},
                      SamplingCase{"2x2", 161, 91, 28.0}, SamplingCase{"2x1", 161, 91, 28.0},
                      SamplingCase{"1x2", 161, 91, 28.0}, SamplingCase{"1x1", 161, 91, 28.0}));

// Encodes one picture with four chroma samplings, decodes each into 4:2:0 planes and compares the
// last three with the 2x2 result. Chroma placed in the wrong position or scaled wrongly would pull
// u or v below 38 dB, a root mean square error of about 3.
TEST(JpegDecoder, OtherSamplingsGiveTheLayoutOf420) {
    JpegTools tools;
    const Bytes rgb = TestPicture(320, 180);
    std::vector<Planes> decoded;
    for (const char* sample : {"2x2", "2x1", "1x2", "1x1"}) {
        const Bytes jpeg =
            ToBytes(tools.Encode(std::string("-quality 98 -sample ") + sample, 320, 180, rgb));
        JPEGDecoder decoder;
        ASSERT_EQ(decoder.UploadImage(jpeg.data(), static_cast<std::uint32_t>(jpeg.size())),
                  Error::Success);
        // The block is filled only after the new element is in the vector, and anew in each round,
        // so no pointer is carried over from one picture to the next.
        decoded.emplace_back(320, 180);
        YUV420Block block;
        decoded.back().Fill(block);
        ASSERT_EQ(decoder.DecodeToYV12(&block), Error::Success) << sample;
    }
    for (std::size_t i = 1; i < decoded.size(); ++i) {
        EXPECT_GT(Psnr(decoded[0].y.data(), decoded[i].y.data(), decoded[0].y.size()), 38.0);
        EXPECT_GT(Psnr(decoded[0].u.data(), decoded[i].u.data(), decoded[0].u.size()), 38.0);
        EXPECT_GT(Psnr(decoded[0].v.data(), decoded[i].v.data(), decoded[0].v.size()), 38.0);
    }
}

struct RefusedCase {
    const char* options;
    Error expected;
};

class JpegRefusedPicture : public ::testing::TestWithParam<RefusedCase> {};

// The refusal must come from UploadImage itself, which reads the header, so a caller learns of an
// unsupported picture before providing any output.
TEST_P(JpegRefusedPicture, HeaderGivesCode) {
    JpegTools tools;
    const Bytes jpeg = ToBytes(tools.Encode(GetParam().options, 64, 48, TestPicture(64, 48)));
    JPEGDecoder decoder;
    EXPECT_EQ(decoder.UploadImage(jpeg.data(), static_cast<std::uint32_t>(jpeg.size())),
              GetParam().expected);
}

// The first case gives luma four times the horizontal chroma resolution, and the second gives Cb
// and Cr different factors. The last two have a single component, or RGB components stored without
// conversion to YCbCr.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JpegRefusedPicture,
    ::testing::Values(RefusedCase{"-sample 4x1", Error::JpegUnsupportedSampling},
                      RefusedCase{"-sample 2x2,2x2,1x1", Error::JpegUnsupportedSampling},
                      RefusedCase{"-grayscale", Error::JpegUnsupportedColor},
                      RefusedCase{"-rgb", Error::JpegUnsupportedColor}));

TEST(JpegDecoder, TruncatedPictureFailsWithLibjpegMessage) {
    JpegTools tools;
    const Bytes jpeg = ToBytes(tools.Encode("-sample 2x2", 320, 180, TestPicture(320, 180)));
    LogCapture log("JPEGDecompressor");
    JPEGDecoder decoder;

    // Cut inside the entropy-coded data: the header reads, the decode fails.
    ASSERT_EQ(decoder.UploadImage(jpeg.data(), static_cast<std::uint32_t>(jpeg.size() / 2)),
              Error::Success);
    Planes planes(320, 180);
    YUV420Block block;
    planes.Fill(block);
    EXPECT_EQ(decoder.DecodeToYV12(&block), Error::JpegLibraryError);
    // One failure is logged both in libjpeg's own words and by the decoder's method. The counts
    // are lower bounds, so repeated messages do not fail the test.
    EXPECT_GE(log.Count("Buffer passed to JPEG library is too small"), 1u);
    EXPECT_GE(log.Count("Decompress() : an error occurred in the jpeg lib"), 1u);

    // Cut inside the header.
    EXPECT_EQ(decoder.UploadImage(jpeg.data(), 100), Error::JpegLibraryError);
    EXPECT_GE(log.Count("ReadHeader() : an error occurred in the jpeg lib"), 1u);

    // The decompressor serves the next whole picture.
    ASSERT_EQ(decoder.UploadImage(jpeg.data(), static_cast<std::uint32_t>(jpeg.size())),
              Error::Success);
    EXPECT_EQ(decoder.DecodeToYV12(&block), Error::Success);
}

TEST(JpegDecoder, OutputsNotOfThePictureSizeAreRefused) {
    JpegTools tools;
    const Bytes jpeg = ToBytes(tools.Encode("-sample 1x1", 64, 48, TestPicture(64, 48)));
    JPEGDecoder decoder;
    ASSERT_EQ(decoder.UploadImage(jpeg.data(), static_cast<std::uint32_t>(jpeg.size())),
              Error::Success);
    // Half the picture's width with the right height, so a check of the height alone would let it
    // pass.
    Planes small(32, 48);
    YUV420Block block;
    small.Fill(block);
    EXPECT_EQ(decoder.DecodeToYV12(&block), Error::PictureSizeMismatch);
    // A block too short for the contiguous picture.
    Bytes buffer(64 * 48);
    mem_block out;
    out.data = buffer.data();
    out.length = static_cast<std::uint32_t>(buffer.size());
    EXPECT_EQ(decoder.DecodeToYV12(&out), Error::PictureSizeMismatch);
    EXPECT_EQ(decoder.DecodeToRGB(&out), Error::PictureSizeMismatch);
    // The header stays read: a fitting output decodes.
    Planes fits(64, 48);
    fits.Fill(block);
    EXPECT_EQ(decoder.DecodeToYV12(&block), Error::Success);
}

// With replicated chroma (djpeg -nosmooth) libjpeg's colour conversion is
// the same BT.601 full-range one, up to its fixed-point rounding.
TEST(JpegDecoder, RgbAgreesWithDjpegWithoutSmoothing) {
    JpegTools tools;
    const Bytes jpeg = ToBytes(tools.Encode("-sample 2x2", 320, 180, TestPicture(320, 180)));
    JPEGDecoder decoder;
    ASSERT_EQ(decoder.UploadImage(jpeg.data(), static_cast<std::uint32_t>(jpeg.size())),
              Error::Success);
    Bytes rgb(320 * 180 * 3);
    mem_block out;
    out.data = rgb.data();
    out.length = static_cast<std::uint32_t>(rgb.size());
    ASSERT_EQ(decoder.DecodeToRGB(&out), Error::Success);
    int w = 0;
    int h = 0;
    // Without -nosmooth djpeg interpolates chroma between samples, and the result would differ
    // visibly around the box edges. A PPM stores R, G, B, so this comparison also fixes the byte
    // order of DecodeToRGB.
    const Bytes reference = PnmPixels(tools.Djpeg("-nosmooth -ppm", jpeg), w, h);
    ASSERT_EQ(reference.size(), rgb.size());
    int worst = 0;
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // Tracks the largest single difference instead of a mean, so one badly wrong pixel fails
        // the test even when the rest match.
        worst = std::max(worst, std::abs(int(rgb[i]) - int(reference[i])));
    }
    EXPECT_LE(worst, 2);
}

// --- the filter ---

class JpegSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "JpegSink"; }
    // The call is recorded before the verdict is returned, so a refused description still shows up
    // in calls. The description is cloned so that tests can inspect it after the call; the cast
    // relies on the filter passing a VideoMedia.
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        calls.push_back("media");
        media_seen.reset(static_cast<VideoMedia*>(media.Clone()));
        return refuse_media;
    }
    Error OnStart(IMediaPin*) override {
        calls.push_back("start");
        return Error::Success;
    }
    void OnStop(IMediaPin*) override { calls.push_back("stop"); }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        calls.push_back("frame");
        // A block of another type is still counted in calls but leaves widths, times and
        // first_luma alone.
        auto* picture = dynamic_cast<YUV420Block*>(block);
        if (picture != nullptr) {
            widths.push_back(picture->width);
            times.push_back(picture->time);
            // Copies the luma so that tests can read it after OnFrame returns. Taking width *
            // height bytes in one run relies on a luma pitch equal to the width. Each picture
            // overwrites the copy, so it holds the latest one received.
            first_luma = Bytes(picture->y, picture->y + picture->width * picture->height);
        }
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }

    // What OnMediaChange answers; a test sets an error here to play a downstream filter that
    // rejects the format.
    Error refuse_media = Error::Success;
    std::vector<std::string> calls;
    std::unique_ptr<VideoMedia> media_seen;
    std::vector<std::uint32_t> widths;
    std::vector<std::int64_t> times;
    Bytes first_luma;
};

class JpegFilterTest : public ::testing::Test {
protected:
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // connection is only recorded. GoogleTest builds a new fixture for each test, so every test
    // starts with an unstarted filter and an empty call list.
    JpegFilterTest() {
        EXPECT_EQ(connect_out_to_in(&filter, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
        big = ToBytes(tools.Encode("-sample 2x2", 320, 180, TestPicture(320, 180), "big"));
        other = ToBytes(tools.Encode("-sample 2x1", 160, 90, TestPicture(160, 90), "other"));
        gray = ToBytes(tools.Encode("-grayscale", 160, 90, TestPicture(160, 90), "gray"));
    }

    // Feeds one whole JPEG to the filter as a single block. The sink is called before OnFrame
    // returns, so tests can look at its records straight away. The block only borrows the vector's
    // bytes.
    Error Push(Bytes& jpeg, std::int64_t time = 0) {
        mem_block block;
        block.data = jpeg.data();
        block.length = static_cast<std::uint32_t>(jpeg.size());
        block.time = time;
        return filter.OnFrame(nullptr, &block);
    }

    JpegTools tools;
    JPEGToYV12Filter filter;
    JpegSink sink;
    Bytes big, other, gray;
};

TEST_F(JpegFilterTest, DescribesAndStartsOutputOncePerSize) {
    filter.source_type = VideoMedia::LIVE;
    VideoMedia input;
    // 6000 ticks at a 90000 Hz clock is 15 pictures per second. The duration must reach the output
    // description, although that description is built later from the JPEG header.
    input.SetClockRate(90000);
    input.SetTicksPerFrame(6000);
    ASSERT_EQ(filter.OnMediaChange(nullptr, input), Error::Success);
    ASSERT_EQ(filter.OnStart(nullptr), Error::Success);
    // Neither the input description nor the start is passed on by itself: the output size is known
    // only once a JPEG header has been read.
    EXPECT_TRUE(sink.calls.empty());

    EXPECT_EQ(Push(big, 11), Error::Success);
    EXPECT_EQ(Push(big, 22), Error::Success);
    // Even the first picture sends a stop ahead of the new description. The second has the same
    // size and passes as a bare frame.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"stop", "media", "start", "frame", "frame"}));
    ASSERT_TRUE(sink.media_seen);
    const VideoMedia& m = *sink.media_seen;
    EXPECT_EQ(m.source_type, VideoMedia::LIVE);
    EXPECT_EQ(m.width, 320u);
    EXPECT_EQ(m.height, 180u);
    EXPECT_EQ(m.size, 320u * 180 * 3 / 2);
    EXPECT_EQ(m.color_kind, VideoMedia::COLOR_YUV);
    EXPECT_EQ(m.pixel_format, VideoMedia::YV12);
    EXPECT_EQ(m.y_pitch, 320u);
    EXPECT_EQ(m.v_offset, 320u * 180);
    // One chroma plane is 160x90 = 14400 bytes. v therefore starts at 57600, u at 72000, and u
    // ends at the total size of 86400.
    EXPECT_EQ(m.u_offset, 320u * 180 + 160 * 180 / 2);
    EXPECT_EQ(m.u_pitch, 160u);
    EXPECT_EQ(m.ticks_per_frame, 6000u);
    EXPECT_EQ(sink.times, (std::vector<std::int64_t>{11, 22}));

    // Clearing the record leaves only what the next picture causes. Going from 320x180 to 160x90
    // must repeat the whole sequence without a call to OnStop or OnStart from outside.
    sink.calls.clear();
    EXPECT_EQ(Push(other), Error::Success);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"stop", "media", "start", "frame"}));
    EXPECT_EQ(sink.widths.back(), 160u);

    // Decoded luma is libjpeg's own.
    int w = 0;
    int h = 0;
    EXPECT_EQ(sink.first_luma, PnmPixels(tools.Djpeg("-grayscale", other), w, h));
}

TEST_F(JpegFilterTest, RefusesPicturesBeforeStartAndUnparsable) {
    EXPECT_EQ(Push(big), Error::RequestCancelled);
    ASSERT_EQ(filter.OnStart(nullptr), Error::Success);
    LogCapture log("medialib.jpegtoyv12");
    EXPECT_EQ(Push(gray), Error::JpegUnsupportedColor);
    EXPECT_GE(log.Count("Unable to parse JPEG image"), 1u);
    // A picture refused at its header must leave the sink untouched: no stop, no description and
    // no frame.
    EXPECT_TRUE(sink.calls.empty());

    EXPECT_EQ(Push(big), Error::Success);
    filter.OnStop(nullptr);
    EXPECT_EQ(sink.calls.back(), "stop");
    EXPECT_EQ(Push(big), Error::RequestCancelled);
    // After a new start the first picture describes the output again.
    ASSERT_EQ(filter.OnStart(nullptr), Error::Success);
    // Drops the earlier calls, including the stop forwarded by OnStop. The picture has the same
    // size as before, so the full sequence below shows that stopping makes the filter forget the
    // size it had described.
    sink.calls.clear();
    EXPECT_EQ(Push(big), Error::Success);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"stop", "media", "start", "frame"}));
}

TEST_F(JpegFilterTest, RefusedMediaChangeIsRetriedWithNextPicture) {
    ASSERT_EQ(filter.OnStart(nullptr), Error::Success);
    LogCapture log("medialib.jpegtoyv12");
    sink.refuse_media = Error::MediaNotSupported;
    EXPECT_EQ(Push(big), Error::MediaNotSupported);
    EXPECT_GE(log.Count("A downstream filter failed to accept the media change"), 1u);
    sink.refuse_media = Error::Success;
    // The retried picture has the same size as the refused one. If the filter recorded a size
    // before the sink accepted it, the media call would be missing from this second attempt.
    sink.calls.clear();
    EXPECT_EQ(Push(big), Error::Success);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"stop", "media", "start", "frame"}));
}

// --- encoding ---

Planes PlanesOf(int w, int h, const Bytes& rgb) {
    // BT.601 full range, as JFIF stores it.
    Planes p(w, h);
    auto at = [&](int x, int y, int c) {
        return double(rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c]);
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The three weights add up to 1, so the rounded luma stays within 0 to 255 without a
            // clamp.
            p.y[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(
                std::lround(0.299 * at(x, y, 0) + 0.587 * at(x, y, 1) + 0.114 * at(x, y, 2)));
        }
    }
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            double r = 0, g = 0, b = 0;
            // Averages a 2x2 group of pixels: k = 0 to 3 visits the offsets (0,0), (1,0), (0,1)
            // and (1,1). With an odd width or height the last column or row adds nothing to
            // chroma, which also keeps these reads inside the picture.
            for (int k = 0; k < 4; ++k) {
                r += at(2 * x + k % 2, 2 * y + k / 2, 0) / 4;
                g += at(2 * x + k % 2, 2 * y + k / 2, 1) / 4;
                b += at(2 * x + k % 2, 2 * y + k / 2, 2) / 4;
            }
            const std::size_t i = static_cast<std::size_t>(y) * (w / 2) + x;
            // The clamp matters at full saturation: pure blue gives 128 + 127.5 = 255.5, which
            // rounds to 256 and would wrap to 0 in a byte.
            p.u[i] = static_cast<std::uint8_t>(
                std::clamp(std::lround(128 - 0.168736 * r - 0.331264 * g + 0.5 * b), 0L, 255L));
            p.v[i] = static_cast<std::uint8_t>(
                std::clamp(std::lround(128 + 0.5 * r - 0.418688 * g - 0.081312 * b), 0L, 255L));
        }
    }
    return p;
}

// Copies out the encoder's current JPEG, sized by GetJPEGSize. The checks are EXPECT because the
// ASSERT macros cannot be used in a function that returns a value.
Bytes Fetch(const JPEGEncoder& encoder) {
    Bytes out(encoder.GetJPEGSize());
    std::uint64_t written = 0;
    EXPECT_EQ(encoder.GetJPEGData(out.data(), out.size(), written), Error::Success);
    EXPECT_EQ(written, out.size());
    return out;
}

struct EncodeCase {
    int width;
    int height;
};

class JpegEncodeYV12 : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(JpegEncodeYV12, ReadsInDjpegFfprobeAndOurDecoder) {
    const auto [w, h] = GetParam();
    Planes source = PlanesOf(w, h, TestPicture(w, h));
    YUV420Block block;
    source.Fill(block);
    JPEGEncoder encoder;
    ASSERT_EQ(encoder.EncodeYV12(&block), Error::Success);
    const Bytes jpeg = Fetch(encoder);
    ASSERT_GT(jpeg.size(), 100u);

    JpegTools tools;
    int dw = 0;
    int dh = 0;
    const Bytes pixels = PnmPixels(tools.Djpeg("-ppm", jpeg), dw, dh);
    // The size read back must be the exact one, also for 161x91, whose sides are not multiples of
    // the coding blocks.
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(pixels.size(), static_cast<std::size_t>(w) * h * 3);

    const std::string file = tools.dir.Write("e.jpg", std::string(jpeg.begin(), jpeg.end()));
    const auto probe = RunTool(
        "ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 " +
        ShellQuote(file));
    ASSERT_EQ(probe.status, 0);
    // Besides codec and size, this pins the encoder's output format: full-range 4:2:0.
    EXPECT_EQ(probe.output, "mjpeg," + std::to_string(w) + "," + std::to_string(h) + ",yuvj420p\n");

    JPEGDecoder decoder;
    ASSERT_EQ(decoder.UploadImage(jpeg.data(), static_cast<std::uint32_t>(jpeg.size())),
              Error::Success);
    Planes back(w, h);
    YUV420Block out;
    back.Fill(out);
    ASSERT_EQ(decoder.DecodeToYV12(&out), Error::Success);
    // The planes are compared with the encoder's input and not with the RGB picture, so the loss
    // from chroma averaging in PlanesOf does not count here.
    EXPECT_GT(Psnr(source.y.data(), back.y.data(), source.y.size()), 30.0);
    EXPECT_GT(Psnr(source.u.data(), back.u.data(), source.u.size()), 30.0);
    EXPECT_GT(Psnr(source.v.data(), back.v.data(), source.v.size()), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, JpegEncodeYV12,
                         ::testing::Values(EncodeCase{320, 180}, EncodeCase{640, 360},
                                           EncodeCase{162, 92}, EncodeCase{161, 91}));

// Rows below the picture repeat its last luma and chroma rows: a picture whose
// last rows differ from the padding must still round-trip at its bottom edge.
TEST(JpegEncoder, BottomStripRepeatsLastRows) {
    // 4:2:0 is coded in units of 16 luma rows, so 40 rows grow to 48: luma rows 40 to 47 and
    // chroma rows 20 to 23 are padding. Chroma row 19 shares its 8x8 blocks with that padding, so
    // wrong padding would disturb it when the block is quantised.
    Planes source(64, 40);
    std::fill(source.y.begin(), source.y.end(), 40);
    std::fill(source.u.begin(), source.u.end(), 128);
    std::fill(source.v.begin(), source.v.end(), 128);
    std::fill(source.y.end() - 64, source.y.end(), 220);  // row 39
    std::fill(source.u.end() - 32, source.u.end(), 60);   // chroma row 19
    YUV420Block block;
    source.Fill(block);
    JPEGEncoder encoder;
    ASSERT_EQ(encoder.EncodeYV12(&block), Error::Success);
    const Bytes jpeg = Fetch(encoder);
    JPEGDecoder decoder;
    ASSERT_EQ(decoder.UploadImage(jpeg.data(), static_cast<std::uint32_t>(jpeg.size())),
              Error::Success);
    Planes back(64, 40);
    YUV420Block out;
    back.Fill(out);
    ASSERT_EQ(decoder.DecodeToYV12(&out), Error::Success);
    // Samples column 10 of the last luma and chroma rows. The tolerance of 12 covers the coding
    // loss but is far from the values of the rows above, 40 and 128.
    EXPECT_NEAR(back.y[39 * 64 + 10], 220, 12);
    EXPECT_NEAR(back.u[19 * 32 + 10], 60, 12);
}

TEST(JpegEncoder, DataComesOutInWholeChunks) {
    // Noise compresses badly: well over one 4096-byte chunk.
    const std::string noise = zor::test::RandomBytes(320 * 180 * 3 / 2, 7);
    Planes source(320, 180);
    std::memcpy(source.y.data(), noise.data(), source.y.size());
    std::memcpy(source.u.data(), noise.data() + source.y.size(), source.u.size());
    std::memcpy(source.v.data(), noise.data() + source.y.size() + source.u.size(), source.v.size());
    YUV420Block block;
    source.Fill(block);
    JPEGEncoder encoder;
    ASSERT_EQ(encoder.EncodeYV12(&block), Error::Success);
    const std::uint64_t size = encoder.GetJPEGSize();
    ASSERT_GT(size, 3u * 4096);

    Bytes out(size);
    std::uint64_t written = 0;
    EXPECT_EQ(encoder.GetJPEGData(out.data(), size, written), Error::Success);
    EXPECT_EQ(written, size);
    // The stream must begin with the JPEG start marker FF D8 and end with the end marker FF D9,
    // which shows that the chunks were joined in order and the last one was cut to its used
    // length.
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);
    EXPECT_EQ(out[size - 2], 0xFF);
    EXPECT_EQ(out[size - 1], 0xD9);

    EXPECT_EQ(encoder.GetJPEGData(out.data(), size - 1, written), Error::InvalidDestination);
    // A buffer one byte short receives only the 4096-byte chunks that fit, and written reports
    // them despite the error. For a 50000-byte JPEG, 49999 / 4096 is 12, so 49152 bytes are
    // copied.
    EXPECT_EQ(written, (size - 1) / 4096 * 4096);
    EXPECT_EQ(encoder.GetJPEGData(nullptr, size, written), Error::InvalidDestination);

    // A second encode replaces the first entirely.
    Planes flat(64, 64);
    std::fill(flat.y.begin(), flat.y.end(), 100);
    std::fill(flat.u.begin(), flat.u.end(), 128);
    std::fill(flat.v.begin(), flat.v.end(), 128);
    YUV420Block small;
    flat.Fill(small);
    ASSERT_EQ(encoder.EncodeYV12(&small), Error::Success);
    // The flat picture fits in one chunk where the noise needed more than three, so leftover
    // chunks of the first encode would show up in the size.
    EXPECT_LT(encoder.GetJPEGSize(), 4096u);
    const Bytes second = Fetch(encoder);
    JPEGDecoder decoder;
    ASSERT_EQ(decoder.UploadImage(second.data(), static_cast<std::uint32_t>(second.size())),
              Error::Success);
    EXPECT_EQ(decoder.width(), 64);
}

TEST(JpegEncoder, RefusesMissingAndMisfitInput) {
    JPEGEncoder encoder;
    EXPECT_EQ(encoder.EncodeYV12(nullptr), Error::InvalidInput);
    EXPECT_EQ(encoder.EncodeRGB24(static_cast<const RGBBlock*>(nullptr)), Error::InvalidInput);
    Bytes pixels(16 * 16 * 4);
    RGBBlock block;
    block.width = 16;
    block.height = 16;
    // The stride of 64 is right for 16 pixels of 4 bytes, so the depth is the one thing left to
    // refuse in this block.
    block.bits_per_pixel = 32;
    block.stride = 64;
    block.data = pixels.data();
    EXPECT_EQ(encoder.EncodeRGB24(&block), Error::UnsupportedPixelDepth);
    EXPECT_EQ(encoder.EncodeRGB24(16, 16, nullptr, 48), Error::InvalidDestination);
    EXPECT_EQ(encoder.EncodeBGR24(16, 16, nullptr, 48), Error::InvalidDestination);
    EXPECT_EQ(encoder.EncodeARGB32(16, 16, nullptr, 64), Error::InvalidDestination);
    EXPECT_EQ(encoder.GetJPEGSize(), 0u);

    // libjpeg refuses a picture wider than 65500: its message is logged and
    // the encode fails without output.
    LogCapture log("JPEGEncoder");
    // A single row of 70000 pixels exceeds libjpeg's limit while keeping the buffer at 210000
    // bytes.
    Bytes wide(70000 * 3);
    EXPECT_EQ(encoder.EncodeRGB24(70000, 1, wide.data(), 70000 * 3), Error::NotCarriedOut);
    EXPECT_EQ(encoder.GetJPEGSize(), 0u);
    EXPECT_GE(log.Count("Maximum supported image dimension is 65500 pixels"), 1u);
    // The encoder serves the next picture.
    EXPECT_EQ(encoder.EncodeRGB24(16, 16, pixels.data(), 48), Error::Success);
    EXPECT_GT(encoder.GetJPEGSize(), 0u);
}

// The three packed layouts carry the same picture.
TEST(JpegEncoder, PackedLayoutsDecodeToTheSamePicture) {
    const int w = 96;
    const int h = 64;
    const Bytes rgb = TestPicture(w, h);
    Bytes bgr(rgb.size());
    Bytes bgra(static_cast<std::size_t>(w) * h * 4);
    for (int i = 0; i < w * h; ++i) {
        bgr[3 * i] = rgb[3 * i + 2];
        bgr[3 * i + 1] = rgb[3 * i + 1];
        bgr[3 * i + 2] = rgb[3 * i];
        // EncodeARGB32 takes its bytes in memory order B, G, R, A, which is a 32-bit ARGB value on
        // a little-endian machine.
        bgra[4 * i] = rgb[3 * i + 2];
        bgra[4 * i + 1] = rgb[3 * i + 1];
        bgra[4 * i + 2] = rgb[3 * i];
        bgra[4 * i + 3] = 255;
    }
    JpegTools tools;
    std::vector<Bytes> decoded;
    JPEGEncoder encoder;
    RGBBlock block;
    block.width = w;
    block.height = h;
    block.bits_per_pixel = 24;
    block.stride = 3 * w;
    // The block's data pointer is not const, so the cast is needed to pass the const picture. The
    // later comparison with rgb relies on the encoder only reading it.
    block.data = const_cast<std::uint8_t*>(rgb.data());
    ASSERT_EQ(encoder.EncodeRGB24(&block), Error::Success);
    decoded.push_back(Fetch(encoder));
    ASSERT_EQ(encoder.EncodeBGR24(w, h, bgr.data(), 3 * w), Error::Success);
    decoded.push_back(Fetch(encoder));
    ASSERT_EQ(encoder.EncodeARGB32(w, h, bgra.data(), 4 * w), Error::Success);
    decoded.push_back(Fetch(encoder));
    for (const Bytes& jpeg : decoded) {
        // The layouts differ only in byte order, so the JPEGs must be identical to the byte; a
        // swapped red and blue would fail here. The decode below then checks the shared result
        // against the original, since three equally wrong files would also match each other.
        EXPECT_EQ(jpeg, decoded[0]);
        int dw = 0;
        int dh = 0;
        const Bytes pixels = PnmPixels(tools.Djpeg("-ppm", jpeg), dw, dh);
        ASSERT_EQ(pixels.size(), rgb.size());
        EXPECT_GT(Psnr(pixels.data(), rgb.data(), rgb.size()), 28.0);
    }
}

}  // namespace
}  // namespace zor::medialib
