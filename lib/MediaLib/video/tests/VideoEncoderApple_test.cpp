/*
 * Checks the H.264 encoder on top of a simulated platform: what the capability probe answers,
 * which properties a new session gets, and how encoding, reconfiguring and recovery behave.
 * SetH264PlatformForTesting swaps in a changed platform for the whole process, so tests that set
 * one put it back or run in a child process. Session properties are not read from the encoder
 * directly; EncoderLog records its log category and the tests look for exact lines. A test that
 * probes does so before it opens the encoder, since what the probe learnt is kept for the process.
 * One round trip compares decoded pictures with the source by PSNR.
 */
#include "zor/medialib/VideoEncoderApple.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "RecordingAppender.h"
#include "TestFiles.h"
#include "zor/log/Category.h"
#include "zor/medialib/GenericVideoDecoder.h"
#include "zor/medialib/GenericVideoEncoder.h"
#include "zor/medialib/VideoDecoderImpl_Apple.h"
#include "zor/platform/H264SessionProperties.h"

namespace zor::medialib {
namespace {

using zor::mediadescription::VideoResolution;
using zor::platform::H264Platform;
using zor::platform::SetH264PlatformForTesting;
using Caps = VideoEncoder::capabilities_t;

// The probe's flags live for the process; each case runs in a fresh one.
void InFreshProcess(const std::function<void()>& body) {
    // The threadsafe style starts the test binary again and reruns the current test up to this
    // point, so statements a test places before InFreshProcess are executed in the child as well.
    // Without it the child would be a plain fork and inherit the flags the probe has already
    // learnt.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in the child are not seen by the parent, so they are turned into the
    // exit code: 1 after a failure, 0 otherwise. An ASSERT inside the body leaves just the body
    // and still reaches the exit.
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Both bits are set together once at least one resolution passes the probe, and both are missing
// when none does.
constexpr std::uint8_t kMinMax =
    VideoEncoder::has_min_resolution | VideoEncoder::has_max_resolution;
// What a session can change while it runs. The probe tests remove these bits one by one by
// switching off the matching platform ability.
constexpr std::uint8_t kDynamic =
    VideoEncoder::pm0_supported | VideoEncoder::frame_rate_change | VideoEncoder::bitrate_change;

// One simulated platform and the answer expected from the probe. An empty min and max mean that
// the resolutions stay at their defaults.
struct ProbeCase {
    const char* name;
    H264Platform platform;
    bool result;
    VideoResolution min, max;
    std::uint8_t flags;  // besides the caller's has_max_fs
};

// Starts from the default platform, so a case names just the abilities in which it differs.
H264Platform Platform(std::function<void(H264Platform&)> change) {
    H264Platform p;
    change(p);
    return p;
}

class VideoEncoderAppleProbe : public ::testing::TestWithParam<ProbeCase> {};

// The caller's max_fs and its flag are filled in beforehand to show that the probe adds its own
// bits and leaves these alone, also when it answers false.
TEST_P(VideoEncoderAppleProbe, AnswersFromThePlatform) {
    const ProbeCase c = GetParam();
    InFreshProcess([&c] {
        SetH264PlatformForTesting(c.platform);
        Caps caps;
        caps.max_fs = 99;
        caps.flags = VideoEncoder::has_max_fs;
        EXPECT_EQ(VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, caps), c.result);
        EXPECT_EQ(caps.min_resolution, c.min);
        EXPECT_EQ(caps.max_resolution, c.max);
        EXPECT_EQ(caps.flags, c.flags | VideoEncoder::has_max_fs);
        EXPECT_EQ(caps.max_fs, 99u);
        Caps last = VideoEncoderApple::last_capabilities();
        // A successful probe leaves the full set of flags, the caller's bit included, as the last
        // capabilities. After a refusal they stay 0, because the child process had no earlier
        // success to remember.
        EXPECT_EQ(last.flags, c.result ? caps.flags : 0);
    });
}

// The default platform reports 352x288 to 4096x3072, and limits on the platform narrow that range
// from either end. The last three cases answer false with nothing filled in, whether the encoder
// is software only, not listed, or the listing itself fails.
INSTANTIATE_TEST_SUITE_P(
    Platforms, VideoEncoderAppleProbe,
    ::testing::Values(
        ProbeCase{"Libx264", H264Platform{}, true, {352, 288}, {4096, 3072}, kMinMax | kDynamic},
        ProbeCase{"UpTo1080p",
                  Platform([](auto& p) {
                      p.encoder_max_width = 1920;
                      p.encoder_max_height = 1080;
                  }),
                  true,
                  {352, 288},
                  {1920, 1080},
                  kMinMax | kDynamic},
        ProbeCase{"From720p",
                  Platform([](auto& p) {
                      p.encoder_min_width = 1280;
                      p.encoder_min_height = 720;
                  }),
                  true,
                  {1280, 720},
                  {4096, 3072},
                  kMinMax | kDynamic},
        ProbeCase{"NoRowPasses",
                  Platform([](auto& p) {
                      // A ceiling of 320x240 lies below 352x288, the smallest size reported
                      // elsewhere, so no size passes. The answer is still true, but with neither
                      // resolutions nor dynamic flags.
                      p.encoder_max_width = 320;
                      p.encoder_max_height = 240;
                  }),
                  true,
                  {},
                  {},
                  0},
        ProbeCase{"NoSliceBytes",
                  Platform([](auto& p) { p.encoder_slice_bytes = false; }),
                  true,
                  {352, 288},
                  {4096, 3072},
                  kMinMax | VideoEncoder::frame_rate_change | VideoEncoder::bitrate_change},
        ProbeCase{"FixedRates",
                  Platform([](auto& p) {
                      p.encoder_frame_rate = false;
                      p.encoder_bitrate = false;
                  }),
                  true,
                  {352, 288},
                  {4096, 3072},
                  kMinMax | VideoEncoder::pm0_supported},
        ProbeCase{"SoftwareOnly",
                  Platform([](auto& p) { p.encoder_hardware = false; }),
                  false,
                  {},
                  {},
                  0},
        ProbeCase{
            "NotListed", Platform([](auto& p) { p.encoder_listed = false; }), false, {}, {}, 0},
        ProbeCase{
            "ListFails", Platform([](auto& p) { p.encoder_list_fails = true; }), false, {}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal must leave the caller's flags as they were, here 0. The case needs no fresh process
// because its outcome does not depend on what earlier tests learnt.
TEST(VideoEncoderApple, OtherFormatIsRefusedWithoutProbing) {
    Caps caps;
    EXPECT_FALSE(VideoEncoderApple::get_capabilities(static_cast<compressed_video_format_t>(2),
                                                     VideoEncoder::normal, caps));
    EXPECT_EQ(caps.flags, 0);
}

TEST(VideoEncoderApple, ListIsAskedAgainUntilItShowsTheEncoderAndLearntChangesCarryOver) {
    // The steps depend on their order: two refusals while the encoder is not listed, then a
    // success with the default platform, then a platform that lacks everything. In the last step
    // the flags still hold both rate changes but no pm0_supported.
    InFreshProcess([] {
        SetH264PlatformForTesting(Platform([](auto& p) { p.encoder_listed = false; }));
        Caps caps;
        EXPECT_FALSE(VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, caps));
        EXPECT_FALSE(VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, caps));
        SetH264PlatformForTesting(H264Platform{});
        EXPECT_TRUE(VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, caps));
        EXPECT_EQ(caps.flags, kMinMax | kDynamic);
        // Once seen the encoder is not looked for again; rate changes learnt
        // once stay, slice bytes are asked each time.
        SetH264PlatformForTesting(Platform([](auto& p) {
            p.encoder_listed = false;
            p.encoder_frame_rate = false;
            p.encoder_bitrate = false;
            p.encoder_slice_bytes = false;
        }));
        // A new object is used so that the flags can come from this call alone and not from the
        // one before.
        Caps again;
        EXPECT_TRUE(VideoEncoderApple::get_capabilities(h264, VideoEncoder::high, again));
        EXPECT_EQ(again.flags,
                  kMinMax | VideoEncoder::frame_rate_change | VideoEncoder::bitrate_change);
    });
}

// Logs of the encoder category for one test.
class EncoderLog {
public:
    // The category is shared by the whole process, so one EncoderLog may live at a time: the
    // destructor of a second one would remove the appender of the first. Tests that probe create
    // it after the probe, which keeps the probe's lines out of the record.
    EncoderLog() : m_category(zor::log::Category::GetInstance("VideoEncoder_Apple")) {
        auto r = std::make_unique<zor::log::test::RecordingAppender>();
        // The pointer is taken before ownership moves to the category. It stays usable until the
        // destructor removes the appenders.
        m_rec = r.get();
        m_category.SetPriority(zor::log::Priority::Info);
        m_category.AddAppender(std::move(r));
    }
    ~EncoderLog() {
        m_category.remove_all_appenders();
        m_category.set_default_priority();
    }
    // Compares whole messages, not parts of them, so the expected texts must match to the last
    // space and full stop.
    bool Has(const std::string& text) const {
        auto m = m_rec->Messages();
        return std::any_of(m.begin(), m.end(), [&text](const std::string& s) { return s == text; });
    }
    // Serves as the failure text, so that a missing line can be compared with what was really
    // logged.
    std::string All() const {
        std::string out;
        for (const auto& s : m_rec->Messages()) {
            out += s + "\n";
        }
        return out;
    }

private:
    zor::log::Category& m_category;
    zor::log::test::RecordingAppender* m_rec = nullptr;
};

// A flat 320x180 picture in one contiguous buffer.
struct FlatPicture {
    // The buffer holds 86400 bytes: 57600 of luma, then 14400 for each chroma plane, all at the
    // same level. The plane pointers refer to the object's own vector, so a copy of the struct
    // would still point into the buffer of the original.
    explicit FlatPicture(std::uint8_t level) : planes(320 * 180 * 3 / 2, level) {
        in.width = 320;
        in.height = 180;
        in.y = planes.data();
        in.u = planes.data() + 320 * 180;
        in.v = in.u + 160 * 90;
        in.y_stride = 320;
        in.u_stride = in.v_stride = 160;
    }
    std::vector<std::uint8_t> planes;
    uncompressed_video_t in;
};

// Opening arguments of a 320x180 session at `kbps`.
VideoEncoder::open_arg_t Small(std::uint32_t kbps) {
    VideoEncoder::open_arg_t a;
    // Fields not set here keep their defaults; tests overwrite the ones they are about before
    // opening.
    a.resolution = {320, 180};
    a.bitrate = kbps;
    return a;
}

// One set of opening arguments with the values that should show up in the log. Rates are in kbps,
// except limit_bytes, which is bytes for one second.
struct SessionCase {
    const char* name;
    std::uint32_t profile;
    // Levels are written as ten times their number, so 31 is level 3.1 and 62 is level 6.2. This
    // is the ceiling for the choice: High31CappedAt30 would need 31 and gets 30.
    int max_level;
    VideoResolution size;
    video_frame_rate_t rate;
    // A maximum of 0 means none was given. A maximum equal to the target gives the same result as
    // none, as MaxEqualsTarget shows.
    std::uint32_t kbps, max_kbps;
    int level;              // chosen level
    // The constant may name a higher level than the chosen one where the profile has no closer
    // entry: level 13 becomes H264_Main_3_0 for profile 77 and H264_Extended_5_0 for profile 88.
    const char* constant;   // profile-level constant asked for
    const char* read_back;  // what the session holds afterwards; null: refused
    // With a maximum above the target the average is the target itself. Otherwise it is three
    // quarters of the target, so 1000 kbps becomes 750.
    int average_kbps;
    // The larger rate turned into bytes per second: a maximum of 2000 kbps gives 2000 * 1000 / 8 =
    // 250000, and 1000 kbps without a maximum gives 125000.
    int limit_bytes;
    // The rate pair divided as a fraction and printed with two decimals, so 90000/3003 reads
    // 29.97.
    const char* fps;
};

class VideoEncoderAppleSession : public ::testing::TestWithParam<SessionCase> {
protected:
    // Runs after a failed ASSERT too, so a platform set by one case cannot leak into the next.
    ~VideoEncoderAppleSession() override { SetH264PlatformForTesting(std::nullopt); }
};

TEST_P(VideoEncoderAppleSession, PropertiesOfANewSession) {
    const SessionCase& c = GetParam();
    Caps caps;
    ASSERT_TRUE(VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, caps));
    EncoderLog log;
    VideoEncoderApple e;
    VideoEncoder::open_arg_t a;
    a.profile = c.profile;
    a.max_level = static_cast<zor::sip::SdpH264Parameters::Level>(c.max_level);
    a.resolution = c.size;
    a.frame_rate = c.rate;
    a.bitrate = c.kbps;
    a.max_bitrate = c.max_kbps;
    a.max_nal_size = 1200;
    ASSERT_TRUE(e.open(a));
    auto line = [](const char* name, const std::string& rest) {
        return std::string(name) + ": " + rest;
    };
    // The chosen level and the constant asked for are logged before the session answers, so this
    // line is expected even where the session then refuses the constant.
    EXPECT_TRUE(log.Has(
        line("set_encoder_properties_on_init",
             "Min profile level to set " + std::to_string(c.level) + " for profile " + c.constant)))
        << log.All();
    // The read-back shows what the session accepted. For a refused constant there is nothing to
    // compare, and the error line is looked for instead; opening succeeds in both cases.
    if (c.read_back != nullptr) {
        EXPECT_TRUE(log.Has(
            line("log_encoder_properties_on_init", std::string("ProfileLevel: ") + c.read_back)))
            << log.All();
    } else {
        EXPECT_TRUE(
            log.Has("set_session_property: Failed to set session property ProfileLevel. Error code "
                    "is -12902."))
            << log.All();
    }
    // The fallback is reported when a known profile has no constant for the level. Profile 110
    // also ends at AutoLevel but without a message, and the comparison below checks that this line
    // is absent wherever it is not expected.
    bool fallback = std::string(c.constant) == "H264_Baseline_AutoLevel" && c.profile != 110;
    EXPECT_EQ(log.Has(line("level_as_string", "Requested level " + std::to_string(c.level) +
                                                  " for profile " + std::to_string(c.profile) +
                                                  " wasn't found. Using H264_Baseline_AutoLevel")),
              fallback);
    EXPECT_TRUE(log.Has(line("log_bitrate_properties",
                             "AverageBitRate: " + std::to_string(c.average_kbps) + " kbps")));
    EXPECT_TRUE(
        log.Has(line("log_bitrate_properties",
                     "DataRateLimits: bytes: " + std::to_string(c.limit_bytes) + ", time: 1 sec")));
    EXPECT_TRUE(log.Has(line("log_expected_framerate_property",
                             std::string("ExpectedFrameRate: ") + c.fps + " fps")));
    EXPECT_TRUE(log.Has("log_max_slice_bytes_property: MaxH264SliceBytes: 1200"));
    // These properties do not depend on the opening arguments, so the same list has to hold for
    // every case of the suite.
    for (const char* fixed :
         {"RealTime: 1", "AllowFrameReordering: 0", "AllowTemporalCompression: 1",
          "EncoderUsage: 4", "H264EntropyMode: CAVLC", "Quality: 0.80", "MaxFrameDelayCount: 0",
          "MaxKeyFrameInterval: 0", "UsingHardwareAcceleratedVideoEncoder: 1",
          "EncoderID: zor.platform.x264"}) {
        EXPECT_TRUE(log.Has(line("log_encoder_properties_on_init", fixed))) << fixed;
    }
}

// The chosen level follows from picture size and rate in macroblocks. 1280x720 is 80x45 = 3600
// macroblocks, at 30 fps 108000 a second, exactly what level 3.1 permits. 320x180 rounds up to
// 20x12 = 240, at 30 fps 7200 a second, which is above the 6000 of level 1.2 and within level 1.3.
// Its 768 kbps maximum also just fits level 1.3. 3840x2160 needs level 5.1, for which profile 88
// has no constant, so it falls back.
INSTANTIATE_TEST_SUITE_P(
    Rules, VideoEncoderAppleSession,
    ::testing::Values(SessionCase{"High31",
                                  100,
                                  62,
                                  {1280, 720},
                                  {30, 1},
                                  1000,
                                  2000,
                                  31,
                                  "H264_High_3_1",
                                  "H264_High_3_1",
                                  1000,
                                  250000,
                                  "30.00"},
                      SessionCase{"High31CappedAt30",
                                  100,
                                  30,
                                  {1280, 720},
                                  {30, 1},
                                  1000,
                                  0,
                                  30,
                                  "H264_High_3_0",
                                  "H264_High_3_0",
                                  750,
                                  125000,
                                  "30.00"},
                      SessionCase{"MaxEqualsTarget",
                                  100,
                                  62,
                                  {1280, 720},
                                  {30, 1},
                                  1000,
                                  1000,
                                  31,
                                  "H264_High_3_1",
                                  "H264_High_3_1",
                                  750,
                                  125000,
                                  "30.00"},
                      SessionCase{"Baseline13",
                                  66,
                                  62,
                                  {320, 180},
                                  {30, 1},
                                  512,
                                  768,
                                  13,
                                  "H264_Baseline_1_3",
                                  "H264_Baseline_1_3",
                                  512,
                                  96000,
                                  "30.00"},
                      SessionCase{"NtscRateLevelAt29",
                                  77,
                                  62,
                                  {320, 180},
                                  {90000, 3003},
                                  512,
                                  768,
                                  13,
                                  "H264_Main_3_0",
                                  "H264_Main_3_0",
                                  512,
                                  96000,
                                  "29.97"},
                      // libx264 does not code Extended profile: the session refuses it.
                      SessionCase{"Extended13",
                                  88,
                                  62,
                                  {320, 180},
                                  {30, 1},
                                  512,
                                  768,
                                  13,
                                  "H264_Extended_5_0",
                                  nullptr,
                                  512,
                                  96000,
                                  "30.00"},
                      SessionCase{"Extended51FallsBack",
                                  88,
                                  62,
                                  {3840, 2160},
                                  {30, 1},
                                  8000,
                                  0,
                                  51,
                                  "H264_Baseline_AutoLevel",
                                  "H264_Baseline_AutoLevel",
                                  6000,
                                  1000000,
                                  "30.00"},
                      SessionCase{"NoLevelFits",
                                  100,
                                  62,
                                  {320, 180},
                                  {30, 1},
                                  1000000,
                                  0,
                                  62,
                                  "H264_Baseline_AutoLevel",
                                  "H264_Baseline_AutoLevel",
                                  750000,
                                  125000000,
                                  "30.00"},
                      SessionCase{"OtherProfileSilent",
                                  110,
                                  62,
                                  {320, 180},
                                  {30, 1},
                                  512,
                                  768,
                                  13,
                                  "H264_Baseline_AutoLevel",
                                  "H264_Baseline_AutoLevel",
                                  512,
                                  96000,
                                  "30.00"}),
    [](const auto& info) { return std::string(info.param.name); });

// Slice bytes are asked for in each probe, so this works in the shared process even when an
// earlier test has seen them supported. Opening still succeeds with max_nal_size given; the limit
// is just not applied.
TEST(VideoEncoderApple, SliceSizeIsLeftAloneWithoutPm0) {
    SetH264PlatformForTesting(Platform([](auto& p) { p.encoder_slice_bytes = false; }));
    Caps caps;
    ASSERT_TRUE(VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, caps));
    EncoderLog log;
    VideoEncoderApple e;
    VideoEncoder::open_arg_t a = Small(300);
    a.max_nal_size = 1200;
    ASSERT_TRUE(e.open(a));
    EXPECT_TRUE(log.Has("set_max_nal_unit_size: Slice bytes is not supported.")) << log.All();
    EXPECT_FALSE(log.Has("log_max_slice_bytes_property: MaxH264SliceBytes: 1200"));
    SetH264PlatformForTesting(std::nullopt);
}

TEST(VideoEncoderApple, OpenRefusesOtherInputAndKeepsARunningSession) {
    EncoderLog log;
    VideoEncoderApple e;
    VideoEncoder::open_arg_t a;
    a.resolution = {320, 180};
    // The refused format comes first, so the following open also shows that a failed attempt does
    // not stand in the way of a good one.
    a.input_format = nv12;
    EXPECT_FALSE(e.open(a));
    EXPECT_TRUE(log.Has("open_with_saving_open_arg: unsupported input format 1"));
    a.input_format = i420;
    EXPECT_TRUE(e.open(a));
    // Opening again while a session runs answers true and logs that the session is already there.
    EXPECT_TRUE(e.open(a));
    EXPECT_TRUE(
        log.Has("initialize_compression_session: Compression session has already initialized."));
}

// Raw pictures of ffmpeg's testsrc2, planar 4:2:0.
std::string RawClip(const zor::test::TempDir& dir, int w, int h, int frames) {
    // The file is bare samples without headers, one picture of w * h * 3 / 2 bytes after the
    // other, which is what Picture relies on to find picture k. The ffmpeg program has to be
    // installed.
    std::string yuv = dir.Path("clip.yuv");
    std::ostringstream cmd;
    cmd << "ffmpeg -hide_banner -nostdin -loglevel error -f lavfi -i testsrc2=s=" << w << "x" << h
        << ":r=30 -frames:v " << frames << " -pix_fmt yuv420p -f rawvideo "
        << zor::test::ShellQuote(yuv);
    auto r = zor::test::RunTool(cmd.str());
    // An ASSERT cannot be used in a function that returns a value. The caller checks the size of
    // the clip instead and stops there if the tool failed.
    EXPECT_EQ(r.status, 0) << r.output;
    return zor::test::ReadWholeFile(yuv);
}

// The returned picture points into the clip, so the string must outlive it and must not be resized
// meanwhile.
uncompressed_video_t Picture(std::string& clip, int k, int w, int h) {
    uncompressed_video_t p;
    p.format = i420;
    p.width = static_cast<std::uint32_t>(w);
    p.height = static_cast<std::uint32_t>(h);
    // The cast comes first so that the whole product is computed in size_t and a long clip cannot
    // overflow int.
    auto* base =
        reinterpret_cast<std::uint8_t*>(clip.data()) + static_cast<std::size_t>(w) * h * 3 / 2 * k;
    p.y = base;
    p.u = base + w * h;
    p.v = p.u + (w / 2) * (h / 2);
    p.y_stride = w;
    p.u_stride = w / 2;
    p.v_stride = w / 2;
    // The start is not zero and the step is uneven, so picture 7 gets 1233566669. Equal stamps
    // after encoding and decoding therefore show that the value was carried through.
    p.timestamp = 1000000000LL + k * 33366667LL;
    return p;
}

// Strides are separate for the two planes because the decoder may pad its rows while the clip has
// none. If every sample is off by one, the mean square error is 1 and the result is about 48.1 dB.
double Psnr(const std::uint8_t* a, std::int64_t as, const std::uint8_t* b, std::int64_t bs, int w,
            int h) {
    double sse = 0;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            double d = double(a[r * as + c]) - double(b[r * bs + c]);
            sse += d * d;
        }
    }
    double mse = sse / (double(w) * h);
    // Identical planes would divide by zero, so they count as 99 dB. The 32 dB asked for in the
    // round trip corresponds to a mean square error of about 41.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The low five bits of the first byte are the H.264 unit type, so 0x67 gives 7, a sequence
// parameter set. The units must come without start codes. An empty unit gives -1, which matches no
// real type.
int Type(const std::string& nal) {
    return nal.empty() ? -1 : nal[0] & 0x1F;
}

TEST(VideoEncoderApple, RoundTripThroughThePlatformDecoderAbove32dB) {
    constexpr int W = 320, H = 180, N = 12;
    zor::test::TempDir dir;
    std::string clip = RawClip(dir, W, H, N);
    // Fatal, because the loop takes pointers into the clip: 86400 bytes for each of 12 pictures,
    // 1036800 in all.
    ASSERT_EQ(clip.size(), std::size_t(W) * H * 3 / 2 * N);
    Caps caps;
    ASSERT_TRUE(VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, caps));
    GenericVideoEncoder<VideoEncoderApple> enc;
    VideoEncoder::open_arg_t a;
    a.resolution = {W, H};
    a.frame_rate = {30, 1};
    a.bitrate = 800;
    a.max_bitrate = 1000;
    // At 800 kbps and 30 fps a picture has about 3333 bytes on average, so a limit of 400 forces
    // it into several slices.
    a.max_nal_size = 400;
    a.max_level = zor::sip::SdpH264Parameters::LEVEL_3;
    ASSERT_TRUE(enc.open(a));
    GenericVideoDecoder<VideoDecoderImpl_Apple> dec;
    ASSERT_TRUE(dec.open({}));
    // Starts at the value Psnr gives for identical planes and then keeps the minimum over planes
    // and pictures, so one bad plane cannot hide behind good ones.
    double worst = 99;
    for (int k = 0; k < N; ++k) {
        uncompressed_video_t in = Picture(clip, k, W, H);
        compressed_video_t au;
        VideoEncoder::encode_options_t options;
        options.force_idr = k == 7;
        ASSERT_TRUE(enc.encode(options, in, au)) << k;
        ASSERT_FALSE(au.nal_units.empty()) << k;  // the session holds nothing back
        EXPECT_EQ(au.timestamp, in.timestamp);
        // The first picture is an IDR by itself and picture 7 because it was forced. These must
        // start with the parameter sets, types 7 and 8, before the first IDR slice of type 5; the
        // other pictures start with a plain slice of type 1.
        bool idr = k == 0 || k == 7;
        EXPECT_EQ(Type(au.nal_units.front()), idr ? 7 : 1) << k;
        if (idr) {
            ASSERT_GE(au.nal_units.size(), 3u);
            EXPECT_EQ(Type(au.nal_units[1]), 8);
            EXPECT_EQ(Type(au.nal_units[2]), 5);
        }
        for (const auto& nal : au.nal_units) {
            EXPECT_LE(nal.size(), 400u);  // the slice-size limit holds
            // For ordinary pictures this rules out a sequence parameter set anywhere in the access
            // unit. For the two IDR pictures, which do carry one, comparing with -1 checks instead
            // that no unit is empty.
            EXPECT_NE(Type(nal), k == 0 || k == 7 ? -1 : 7);
        }
        uncompressed_video_t out;
        ASSERT_TRUE(dec.decode(au, out)) << k;
        EXPECT_EQ(out.timestamp, in.timestamp);
        // The size checks are fatal since Psnr reads W by H samples from the output and would run
        // past a smaller picture.
        ASSERT_EQ(out.width, unsigned(W));
        ASSERT_EQ(out.height, unsigned(H));
        worst = std::min(worst, Psnr(in.y, in.y_stride, out.y, out.y_stride, W, H));
        worst = std::min(worst, Psnr(in.u, in.u_stride, out.u, out.u_stride, W / 2, H / 2));
        worst = std::min(worst, Psnr(in.v, in.v_stride, out.v, out.v_stride, W / 2, H / 2));
    }
    std::cout << "worst plane PSNR " << worst << " dB over " << N << " pictures\n";
    EXPECT_GT(worst, 32.0);
    compressed_video_t rest;
    EXPECT_FALSE(enc.flush(rest));  // drained: nothing left
}

TEST(VideoEncoderApple, ReconfigureChangesRatesTheProbeAllows) {
    Caps caps;
    ASSERT_TRUE(VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, caps));
    EncoderLog log;
    VideoEncoderApple e;
    ASSERT_TRUE(e.open(Small(500)));
    VideoEncoder::reconfigure_arg_t r;
    // A resolution change is asked for along with the two rates to show that its refusal neither
    // fails the call nor holds back the others.
    r.changes = VideoEncoder::change_bitrate | VideoEncoder::change_frame_rate |
                VideoEncoder::change_resolution;
    // With a maximum of 400 kbps above the target, the average stays 200 and the limit becomes 400
    // * 1000 / 8 = 50000 bytes.
    r.bitrate = 200;
    r.max_bitrate = 400;
    r.frame_rate = {90000, 3003};
    r.resolution = {640, 360};
    EXPECT_TRUE(e.reconfigure(r));
    // The two spaces in the message are part of the text and must stay, as Has compares exactly.
    EXPECT_TRUE(log.Has("reconfigure: dynamic resolution change not  supported")) << log.All();
    EXPECT_TRUE(log.Has("reconfigure: Changing resolution on the fly is not possible."));
    EXPECT_TRUE(log.Has("log_bitrate_properties: AverageBitRate: 200 kbps")) << log.All();
    EXPECT_TRUE(log.Has("log_bitrate_properties: DataRateLimits: bytes: 50000, time: 1 sec"));
    // The quotient is taken in whole numbers: 90000/3003 gives 29.
    EXPECT_TRUE(log.Has("log_expected_framerate_property: ExpectedFrameRate: 29.00 fps"));
}

TEST(VideoEncoderApple, ReconfigureReportsARefusedChange) {
    SetH264PlatformForTesting(Platform([](auto& p) {
        p.encoder_frame_rate = false;
        p.encoder_bitrate = false;
    }));
    // Support for rate changes is remembered once learnt, so a process in which another test has
    // probed the default platform would still allow them. The platform set above is in force here
    // because the child runs those lines again.
    InFreshProcess([] {
        Caps caps;
        ASSERT_TRUE(VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, caps));
        EncoderLog log;
        VideoEncoderApple e;
        ASSERT_TRUE(e.open(Small(500)));
        VideoEncoder::reconfigure_arg_t r;
        r.changes = VideoEncoder::change_bitrate | VideoEncoder::change_frame_rate;
        r.bitrate = 200;
        r.frame_rate = {15, 1};
        // The call answers true although both changes were turned down; the refusals show in the
        // log alone.
        EXPECT_TRUE(e.reconfigure(r));
        EXPECT_TRUE(log.Has("reconfigure: Changing bitrate on the fly is not possible."));
        EXPECT_TRUE(log.Has("reconfigure: Changing frame rate on the fly is not possible."));
        EXPECT_FALSE(log.Has("log_bitrate_properties: AverageBitRate: 200 kbps"));
    });
    SetH264PlatformForTesting(std::nullopt);
}

TEST(VideoEncoderApple, PicturesThatDoNotFitThePixelBufferAreRefused) {
    EncoderLog log;
    VideoEncoderApple e;
    ASSERT_TRUE(e.open(Small(300)));
    FlatPicture picture(128);
    uncompressed_video_t& in = picture.in;
    // The buffer still holds 180 rows, so reading it would do no harm; it is the mismatch with the
    // 180 rows of the session that makes the encoder refuse.
    in.height = 176;  // one size, the session another
    compressed_video_t out;
    EXPECT_FALSE(e.encode({}, in, out));
    in.height = 180;
    in.u_stride = 168;  // chroma strides must be equal
    EXPECT_FALSE(e.encode({}, in, out));
    EXPECT_TRUE(log.Has("Couldn't fill PixelBuffer from input video data.")) << log.All();
    EXPECT_TRUE(out.nal_units.empty());
    // With both chroma strides back at 160 the same session encodes the picture, so the refusals
    // before have not damaged it.
    in.u_stride = 160;
    EXPECT_TRUE(e.encode({}, in, out));
    EXPECT_FALSE(out.nal_units.empty());
}

TEST(VideoEncoderApple, ZeroRatePartsAreNotDividedBy) {
    EncoderLog log;
    VideoEncoderApple e;
    VideoEncoder::open_arg_t a = Small(300);
    // A zero in the second part would be a division by zero. The rate is logged as 0.00 and the
    // session opens all the same.
    a.frame_rate = {30, 0};
    ASSERT_TRUE(e.open(a));
    EXPECT_TRUE(log.Has("log_expected_framerate_property: ExpectedFrameRate: 0.00 fps"));
    VideoEncoder::reconfigure_arg_t r;
    r.changes = VideoEncoder::change_frame_rate;
    // The same rule during a running session, now with both parts zero. The picture encoded
    // afterwards shows that the session is still usable.
    r.frame_rate = {0, 0};
    EXPECT_TRUE(e.reconfigure(r));
    FlatPicture picture(100);
    compressed_video_t out;
    EXPECT_TRUE(e.encode({}, picture.in, out));
    EXPECT_FALSE(out.nal_units.empty());
}

TEST(VideoEncoderApple, AnInvalidSessionIsTornDownAndReopenedWithTheSavedArguments) {
    H264Platform p;
    // The third encode call reports an invalid session, which is k == 2 in the loop below.
    p.encoder_invalid_at_call = 3;
    SetH264PlatformForTesting(p);
    EncoderLog log;
    VideoEncoderApple e;
    ASSERT_TRUE(e.open(Small(300)));
    FlatPicture picture(90);
    for (int k = 0; k < 4; ++k) {
        compressed_video_t out;
        bool ok = e.encode({}, picture.in, out);
        // The failing call tears the session down and loses its picture. The next one opens a
        // session from the arguments saved at open, without the caller having to open again.
        EXPECT_EQ(ok, k != 2) << k;
        if (k == 3) {
            ASSERT_FALSE(out.nal_units.empty());
            EXPECT_EQ(out.nal_units[0][0] & 0x1F, 7);  // the new session starts with an IDR
        }
    }
    EXPECT_TRUE(
        log.Has("encode: Encode frame fails because session is invalidate. Compression "
                "session will be teardown."));
    EXPECT_TRUE(
        log.Has("convertOSStatusToVTEStatus: Failed to convert to VTE status with "
                "kVTEInvalidSessionError"));
    SetH264PlatformForTesting(std::nullopt);
}

}  // namespace
}  // namespace zor::medialib
